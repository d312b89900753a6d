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
#include "chart_data/import_chunk.h"
#include "chart_data/import_layout.h"
#include "chart_data/import_line_grammar.h"
#include "chart_data/import_loading.h"

namespace chartfile {

// How a user's own file was opened ("Open data file…"), for its appended lines
// to be read as a whole open of the grown file would read them: the layout and
// column choice of the open, and what the rows so far have made.
struct ImportedEnd {
  ImportLayout file;     // as found from the first lines
  ColumnChoice columns;  // as chosen at the open
  // The first lines the layout came from end before the lines appended, so
  // those cannot change it; until then, each read finds it again and a
  // different one is a reload.
  bool layoutSettled = false;
  std::uint64_t rows = 0;  // read so far: X of a file read by rows goes on from it
  std::size_t notNumbers = 0;  // every field so far that was not a number
  std::optional<NotANumber> firstNotANumber;  // the first of them by file order
  // The number (from 1) of the line that starts at the end, once counted:
  // only the first field that is not a number needs it.
  std::optional<std::uint64_t> nextLine;
};

// Where the bytes of a file read so far end, so that only what is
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
  std::optional<ImportedEnd> imported;  // set: read with the import's grammar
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
// The same for "Open data file…": readImportedFile(), and `end`, with
// `imported` set, on the same terms.
FollowedLoad readFollowedImportedFile(const std::filesystem::path& file, const ImportOptions& import = {},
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
  // raised by the series' position, as a load makes them; for an import, as
  // its open makes them (gaps as NaN, X going on from the rows before where
  // X is the row's place).
  Column x;
  std::vector<Column> y;
  // Where the lines now read end, with `appended` and `unchanged`; for an
  // import, with the fields that were not numbers counted up to there.
  ReadEnd end;
  std::uint64_t bytesRead = 0;
};

// Reads what was appended to `file` after `end`, on any thread: the whole
// lines only (a line is whole at its CR or LF; an LF just after a CR read
// before belongs to that line), parsed with the data file's grammar for
// end.seriesCount series, or with end.imported the import's of the open, on
// up to `threads` threads when they are many. An import reloads where the
// file's first lines up to the new end give another layout than the open's.
// Without `end`, only tells whether the file is there (removed or reload).
AppendedLines readAppendedLines(const std::filesystem::path& file, const std::optional<ReadEnd>& end,
                                unsigned threads = 0);

// Adds the points of `lines` (appended) to the series of `chart`, as a load
// of the whole file would have them: point (X, Y_k + k) in colour 255 + k,
// X ascending, equal X in file order; for an import, after the others in
// file order, in clAutomatic. False, changing nothing, where the chart does
// not hold the series the lines were read for.
bool applyAppendedLines(TChart& chart, const AppendedLines& lines);

// What parseAppendedText() read besides the points: the lines, and the fields
// a grammar read as gaps (the import's), the first of them with its line
// counted from 0 in the text.
struct AppendedText {
  std::uint64_t lines = 0;
  std::size_t notNumbers = 0;
  std::optional<LoadFault> firstNotNumber;
};

// Whole lines read past an end (`text`) parsed with `grammar` into `x` and
// `seriesCount` columns `y`, in pieces of about 1 MB on up to `threads`
// threads (0: one a core) when they are many: appended, unchanged (no line),
// or reload (a fault or a NUL, which a whole load reports and stops at).
class LineGrammar;
AppendedLines::Outcome parseAppendedText(std::string_view text, const LineGrammar& grammar, std::size_t seriesCount,
                                         unsigned threads, Column& x, std::vector<Column>& y,
                                         AppendedText* read = nullptr);

}  // namespace chartfile
