/*
 * Puts the rejected index into the text that what() returns.
 */
#include "chart/list_index_error.h"

#include <string>

namespace chartfile {

ListIndexError::ListIndexError(long long index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

}  // namespace chartfile
