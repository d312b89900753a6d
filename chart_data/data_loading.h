#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart.h"
#include "chart/list_index_error.h"
#include "chart/column.h"
#include "chart_data/load_fault.h"

namespace chartfile {

struct ImportedColumns;  // chart_data/import_loading.h

// A field of the data file that is not number text, or beyond a double. what()
// is the reader's own message; line() and field() count from 1, field 1 being
// the X field.
class DataFileError : public std::runtime_error {
 public:
  DataFileError(const std::string& message, long long line, long long field, std::filesystem::path file);
  long long line() const { return line_; }
  long long field() const { return field_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  long long line_;
  long long field_;
  std::filesystem::path file_;
};

// A data file that holds no line: "List index out of bounds (0)", the file,
// and why it holds none.
class EmptyDataFileError : public ListIndexError {
 public:
  enum class Why {
    empty,          // no byte at all
    startsWithNul,  // a NUL, which ends the text, comes first
    noWriter,       // a FIFO that no program wrote to
  };
  explicit EmptyDataFileError(std::filesystem::path file, Why why = Why::empty)
      : ListIndexError(0), file_(std::move(file)), why_(why) {}
  const std::filesystem::path& file() const { return file_; }
  Why why() const { return why_; }

 private:
  std::filesystem::path file_;
  Why why_;
};

// "load": frees every series of `chart`, reads `file` (a regular file up to its
// size once locked), makes one series per field of the first line after its X
// field, and adds to series k, for every
// line, the point (X, Y_k + k) with colour 255 + k, keeping X ascending.
// Lines end at CR LF, LF or CR; a NUL ends the text; a field is a run of
// characters followed by a space (0x20), and what follows the last space of a
// line is ignored. Throws, keeping every point added so far:
//   "Cannot open file \"<full path>\". <system text>";
//   EmptyDataFileError "List index out of bounds (0)" for an empty file;
//   DataFileError for a field: "'<field>' is not a valid floating point value"
//   or "Floating point overflow";
//   "Stream read error" when reading the file fails;
//   std::bad_alloc when memory runs out;
//   LoadCancelled (with the options below).
// It empties the chart, then applies what readDataFile() below makes of the file.
void loadChart(TChart& chart, const std::filesystem::path& file, std::string_view decimalSeparator);

// The load was cancelled through LoadOptions::progress.
class LoadCancelled : public std::runtime_error {
 public:
  LoadCancelled();
};

// What a caller sees of a load while it runs.
struct LoadOptions {
  // Called on the calling thread after every chunk read, and every few tenths
  // of a second while a FIFO gives nothing, with the bytes read so far and the
  // file's size (0 when it has none). Returning false ends the load as an error
  // would, with LoadCancelled, keeping every point read.
  std::function<bool(std::uint64_t read, std::uint64_t size)> progress = {};
};
void loadChart(TChart& chart, const std::filesystem::path& file, std::string_view decimalSeparator,
               const LoadOptions& options);

// What reading a data file made of it, for a chart on another thread to
// take: columns, in no series yet.
struct LoadResult {
  std::size_t seriesCount = 0;  // one per field of the first line after its X field
  // Every point read before whatever stopped the reading, sorted by X (equal
  // X in file order): X, shared by the series, and the raised Y of each
  // series, `y` holding seriesCount columns. Or, when the first line alone
  // gave points, X holds its X and `y` is empty: `firstLineY` holds a Y for
  // each series before the line's faulty field, if any. Or no X: no point.
  std::shared_ptr<Column> x;
  std::vector<Column> y;
  std::vector<double> firstLineY;
  // The points that the faulty line gave the series before its faulty field,
  // which come after all the others; empty when chunks before it were let go.
  double cutShortX = 0;
  std::vector<double> cutShortY;
  // The first fault by file order: what loadChart() throws, unless `error`.
  std::optional<LoadFault> fault;
  // What else stopped the reading, which loadChart() throws first: a cancel,
  // memory that ran out beyond the chunks, a read error of a stream, a file
  // that cannot be opened or holds no line. Null with no fault: the whole file was read.
  std::exception_ptr error;
  std::filesystem::path file;  // as messages name it
  std::uint64_t bytesRead = 0;
  bool endedAtNul = false;  // a NUL ended the text: nothing after it is read, however the file grows
  // Read with the import's grammar (readImportedFile): how the series are
  // named, what X is, the fields that were not numbers. Null for the data file.
  std::shared_ptr<ImportedColumns> imported;
};

// loadChart() without a chart: touches nothing but the file, on any thread.
LoadResult readDataFile(const std::filesystem::path& file, std::string_view decimalSeparator,
                        const LoadOptions& options = {});

// The end of a load, on the chart's thread: `chart` gets one series per
// series of the result, each with every point read before a fault, memory
// that ran out, or a cancel, in colour 255 + its position; then the error or
// the fault is thrown. The columns become the series' own, uncopied. The
// chart is emptied before the file is read, not here.
void applyLoad(TChart& chart, LoadResult result);

}  // namespace chartfile
