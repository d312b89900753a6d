#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace chartfile {

// How a user's own data file is laid out, as found from its first lines.
enum class ImportSeparator {
  whitespace,  // runs of spaces and tabs; leading and trailing ones too
  comma,       // one ',' between fields; an empty field is a missing value
  semicolon,   // one ';'
  tab,         // one tab
};

// What the first column holds.
enum class ImportXKind {
  number,      // X is the first column
  dateTime,    // ISO 8601 date-times in the first column, read as seconds since the epoch
  lineNumber,  // one column: X is the row's position, 0, 1, 2, ...
};

struct ImportLayout {
  ImportSeparator separator = ImportSeparator::whitespace;
  // ',' is the decimal point too ("1,5;2,75"); never with ImportSeparator::comma.
  bool decimalComma = false;
  bool skippedBom = false;  // a UTF-8 byte order mark, 3 bytes, opens the file
  ImportXKind x = ImportXKind::number;
  // Columns of the file, X's included: as many as the header or the first data
  // line has, whichever is more (0 for a text without data lines). A line with
  // more fields has the rest ignored.
  std::size_t columnCount = 0;
  // One per column: from the header, else "Column 1", "Column 2", ...
  std::vector<std::string> names;
  bool hasHeader = false;
  // Where the data lines start: the byte after the header line (or after the
  // BOM), and that line's number in the file, counted from 1.
  std::size_t dataOffset = 0;
  std::size_t dataFirstLine = 1;

  bool operator==(const ImportLayout&) const = default;
};

// A file that cannot be read as text of numbers at all (UTF-16); the message says why.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The layout of a file from its first lines (whole lines; a last one without
// its line end counts as whole). Lines starting with '#' or '%' are comments,
// blank lines are passed over. The separator is the one that splits every line
// into the same number of fields that read as numbers, preferring tab, then
// ';', then ','; none of them: whitespace. A first line that is not all numbers
// (or missing values) names the columns. Throws ImportError for UTF-16 text;
// otherwise a NUL ends the text.
ImportLayout sniffLayout(std::string_view firstLines);

}  // namespace chartfile
