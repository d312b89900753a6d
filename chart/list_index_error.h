#pragma once
#include <stdexcept>

namespace chartfile {

// Thrown by every indexed chart operation given a position outside 0..count-1.
// Message: "List index out of bounds (<index>)".
class ListIndexError : public std::out_of_range {
 public:
  explicit ListIndexError(long long index);
};

}  // namespace chartfile
