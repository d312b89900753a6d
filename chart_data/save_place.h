#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "chart_data/system_files.h"

// The pieces of a save, each in its file; data_file.cpp chooses among them.
namespace chartfile::saving {

// "Cannot create file "<shown>". <system text for error>"
[[noreturn]] void cannotCreate(const std::filesystem::path& shown, int error);
// "Stream write error"
[[noreturn]] void streamWriteError();

bool sameFile(const struct stat& a, const struct stat& b);

// A file as a directory held open and a name in it. Everything after finding
// it works relative to the directory, so that a path longer than the system
// takes does not matter, and a directory on the way cannot be swapped meanwhile.
struct Place {
  Descriptor directory;
  std::string name;
  int at() const { return directory.get(); }
};

// The place that saving `file` writes, at the end of its links.
Place locate(const std::filesystem::path& file, const std::filesystem::path& shown);

}  // namespace chartfile::saving
