#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "chart_data/data_loading.h"
#include "chart_data/import_chunk.h"
#include "chart_data/import_layout.h"
#include "chart_data/import_line_grammar.h"
#include "chart_data/import_series.h"

namespace chartfile {

// How a user's own file is read: the columns that make the chart, each a
// number from 1 or a header name, X first and then every Y; empty: the first
// column is X and every other one a Y (a file of one column: X is the row's place).
struct ImportOptions {
  std::vector<std::string> columns;
};

// A column named that the file does not have.
class UnknownColumnError : public ImportError {
 public:
  explicit UnknownColumnError(const std::string& column);
  const std::string& column() const { return column_; }

 private:
  std::string column_;
};

// The columns `columns` names in a file laid out as `layout`; a number is a
// position before it is a name. Throws UnknownColumnError for one it lacks.
ColumnChoice chooseColumns(const ImportLayout& layout, const std::vector<std::string>& columns);

// The layout of `file` from its first lines, reading nothing else; throws as
// readImportedFile() does where the file cannot be opened. For a FIFO or
// another stream, which reading would use up: none.
std::optional<ImportLayout> readImportLayout(const std::filesystem::path& file);

// What the import read besides the columns of a LoadResult: the layout of its
// series (names, one per column read: X's, unless X is the row's place, then
// each Y's) and the fields that were not numbers. `file` and `columns` are
// how the file was read: ImportLineGrammar(file, columns) reads lines appended
// to it from LoadResult::bytesRead on, a chunk's lines after file.dataOffset.
struct ImportedColumns {
  ImportLayout layout;
  ImportLayout file;
  ColumnChoice columns;
  std::size_t notNumbers = 0;
  std::optional<NotANumber> firstNotANumber;  // line and field in the file, from 1
  // The first lines the layout was found from reach the file's end, so lines
  // added to it may make another layout of it; else the same lines give it
  // however the file grows.
  bool layoutFromWholeFile = false;
};

// The layout readImportedFile() finds in the regular file open as `fd` were it
// `size` bytes long (the first lines, read with pread), and whether those first
// lines reach `size`. Throws ImportError (UTF-16 text) and "Stream read error".
struct FirstLinesLayout {
  ImportLayout layout;
  bool reachesEnd = false;
};
FirstLinesLayout readImportLayout(int fd, std::size_t size);

// A user's own file read on the load's pipeline, as readDataFile() reads the
// data file and with its byte sources, chunks, threads, progress, cancel and
// out-of-memory rule: the layout from the first lines (sniffLayout), then every
// chunk after the header (parseImportChunk) on the load's threads, rows in
// file order. The result has result.imported set, its series and columns
// those `import` chooses. Touches nothing but the file, on any thread. What
// stops it, in result.error: "Cannot open file ..." as for the data file,
// ImportError (UTF-16 text, UnknownColumnError), LoadCancelled, std::bad_alloc,
// "Stream read error"; never a field.
LoadResult readImportedFile(const std::filesystem::path& file, const ImportOptions& import = {},
                            const LoadOptions& options = {});

// The end of an import, on the chart's thread: `chart` gets one series per Y
// column (addImportedSeries: titled, in file order, sharing X, uncopied), with
// every row read before a cancel or memory that ran out; `added` says what
// was attached, whether X is time and the notice of fields that were not
// numbers. Then what stopped the reading is thrown, as applyLoad() throws it.
void applyImport(TChart& chart, LoadResult result, ImportedSeries& added);

// "Open data file…" without a window: empties `chart`, reads `file` and
// applies it, throwing as applyImport() does.
void importDataFile(TChart& chart, const std::filesystem::path& file);
void importDataFile(TChart& chart, const std::filesystem::path& file, const ImportOptions& import,
                    ImportedSeries& added);

}  // namespace chartfile
