#pragma once
#include <string>

namespace chartfile {

// What stopped the reading of a data file at a line, first by file order.
struct LoadFault {
  enum class Kind : unsigned char {
    notANumber,   // a field that is not number text
    overflow,     // a field beyond a double
    readError,    // the file could not be read on
    outOfMemory,  // the line's points found no room
  };
  Kind kind = Kind::notANumber;
  long long line = 0;   // from 1 in the file (from 0 within a chunk)
  long long field = 0;  // from 1; 1 is the X field; 0 when no field is to blame
  std::string text;     // the field's text, for notANumber
};

}  // namespace chartfile
