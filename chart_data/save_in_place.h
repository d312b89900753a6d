#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "chart_data/save_place.h"

namespace chartfile::saving {

// Writes the text over the file that `old` describes, or into a new file at
// `place` where `old` is null, once room for all of it is sure.
void writeInPlace(const Place& place, const std::filesystem::path& shown, const struct stat* old,
                  std::string_view text);

}  // namespace chartfile::saving
