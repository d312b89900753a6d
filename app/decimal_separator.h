#pragma once
#include <string>

namespace chartfile {

// The decimal separator of the user's regional setting as the C library resolves
// it now (LC_ALL, then LC_NUMERIC, then LANG); "." when unset or not installed.
std::string currentDecimalSeparator();

}  // namespace chartfile
