#pragma once
#include <cstddef>
#include <string>

#include "chart_data/import_chunk.h"

namespace chartfile {

// What a user is told when some fields were not numbers, which opened as gaps:
// "2 fields are not numbers; the first: line 12, field 3, 'n/a'". Empty when
// `count` is 0. A long field is cut to its first 40 bytes, at a character's
// start, with "…".
std::string notNumbersNotice(std::size_t count, const NotANumber& first);

}  // namespace chartfile
