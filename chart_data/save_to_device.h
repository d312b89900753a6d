#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "chart_data/save_place.h"

namespace chartfile::saving {

// Writes `text` into the device, FIFO or socket that `old` describes.
void writeToDevice(const Place& place, const std::filesystem::path& shown, const struct stat& old,
                   std::string_view text);

}  // namespace chartfile::saving
