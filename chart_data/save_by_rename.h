#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "chart_data/save_place.h"

namespace chartfile::saving {

// Removes the temporary files that saves which no longer run left beside `place`.
void removeAbandonedTemporaries(const Place& place);

// madeMeanwhile: there was no file, and another program made one before the rename.
enum class Replaced { done, inPlaceInstead, madeMeanwhile };

// Writes the text to a new file beside the target and renames it over the
// target; `old` is the target's status when it exists. inPlaceInstead where
// that cannot be done without losing something of the old file.
Replaced replaceByRename(const Place& place, const std::filesystem::path& shown, const struct stat* old,
                         std::string_view text);

}  // namespace chartfile::saving
