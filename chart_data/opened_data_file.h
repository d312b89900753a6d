#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>

#include "chart_data/system_files.h"

namespace chartfile {

// A data file opened to load, closed at the end of the scope. A regular file
// has a size and is read by ranges; anything else (a FIFO, a terminal) is a
// stream read a chunk at a time.
class OpenedDataFile {
 public:
  // Opened without waiting, and anything but a regular file read so, so that
  // a FIFO with no writer reads as empty and one whose writer is silent can be
  // cancelled instead of freezing the window; a regular file is held under a shared lock,
  // so that a save of another copy of the program in place is never seen half
  // done. Throws "Cannot open file "<shown>". <system text>".
  OpenedDataFile(const std::filesystem::path& file, const std::filesystem::path& shown);

  int fd() const { return fd_.get(); }
  // The size of a regular file once locked: what is read of it.
  const std::optional<std::size_t>& size() const { return size_; }
  bool fifo() const { return fifo_; }

 private:
  Descriptor fd_;
  std::optional<std::size_t> size_;  // a regular file's
  bool fifo_ = false;
};

}  // namespace chartfile
