#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/column.h"
#include "chart_data/data_loading.h"

namespace chartfile {

// Where the bytes of a data file read so far end, so that only what is
// appended after them is read next: the file (device and inode), the offset
// just past the last line end read, and the bytes before it, which must be
// found again for the file to count as the same one grown.
struct ReadEnd {
  static constexpr std::size_t kCheckBytes = 4096;

  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t offset = 0;
  bool afterCr = false;  // the bytes end with CR: an LF next ends the same line
  std::string lastBytes;  // up to kCheckBytes ending at `offset`
  std::size_t seriesCount = 0;
  std::string decimalSeparator;  // of the grammar the lines were read with
};

// A whole load that `readEndOfLoad` can carry on from: readDataFile() with the
// file held open from before it, so that the end found after it is of the file
// that was read. `end` is set only where the load read every line of a
// regular file without a fault, its last line ended by a line end, and no NUL
// cut the text short: then what follows `end` is the file's next line.
struct FollowedLoad {
  LoadResult result;
  std::optional<ReadEnd> end;
};
FollowedLoad readFollowedDataFile(const std::filesystem::path& file, std::string_view decimalSeparator,
                                  const LoadOptions& options = {});

// What reading past a ReadEnd found.
struct AppendedLines {
  enum class Outcome {
    unchanged,  // nothing after the end, or only the start of a line not yet ended
    appended,   // whole lines came: `x`, `y`
    removed,    // no file of that name: the chart is kept until it is back
    reload,     // anything else (another file, shorter, other bytes before the end, a fault, a NUL): read it whole
  };
  Outcome outcome = Outcome::reload;
  // The points of the new lines in line order, X shared by the series, Y
  // raised by the series' position, as a load makes them.
  Column x;
  std::vector<Column> y;
  ReadEnd end;  // where the lines now read end, with `appended` and `unchanged`
  std::uint64_t bytesRead = 0;
};

// Reads what was appended to `file` after `end`, on any thread: the whole
// lines only (a line is whole at its CR or LF; an LF just after a CR read
// before belongs to that line), parsed with the data file's grammar for
// end.seriesCount series, on up to `threads` threads when they are many.
// Without `end`, only tells whether the file is there (removed or reload).
AppendedLines readAppendedLines(const std::filesystem::path& file, const std::optional<ReadEnd>& end,
                                unsigned threads = 0);

// Adds the points of `lines` (appended) to the series of `chart`, as a load
// of the whole file would have them: point (X, Y_k + k) in colour 255 + k,
// X ascending, equal X in file order. False, changing nothing, where the
// chart does not hold the series the lines were read for.
bool applyAppendedLines(TChart& chart, const AppendedLines& lines);

// Whole lines read past an end (`text`) parsed with `grammar` into `x` and
// `seriesCount` columns `y`, in pieces of about 1 MB on up to `threads`
// threads (0: one a core) when they are many: appended, unchanged (no line),
// or reload (a fault or a NUL, which a whole load reports and stops at).
class LineGrammar;
AppendedLines::Outcome parseAppendedText(std::string_view text, const LineGrammar& grammar, std::size_t seriesCount,
                                         unsigned threads, Column& x, std::vector<Column>& y);

}  // namespace chartfile
