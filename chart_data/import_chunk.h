#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/column.h"
#include "chart_data/import_layout.h"

namespace chartfile {

// A field that was neither a number nor a missing value; line and field count from 1.
struct NotANumber {
  std::size_t line = 0;
  std::size_t field = 0;
  std::string text;
  bool operator==(const NotANumber&) const = default;
};

// What a run of whole lines gives: one column per column of the layout, one
// value per data line in each (NaN for a gap: a missing value, a field that is
// not a number, or a field the line lacks). The first column is X, as seconds
// since the epoch for date-times; with ImportXKind::lineNumber it is the only
// column, Y, and X is the row's place among all rows.
struct ImportChunk {
  std::vector<Column> columns;
  std::size_t rows = 0;
  std::size_t lines = 0;                   // every line read, comment and blank ones too
  std::size_t notNumbers = 0;              // fields that were not numbers
  std::optional<NotANumber> firstNotANumber;  // the first of them in the chunk
};

// Reads `lines`, whole lines of a file laid out as `layout` says (the last one
// may lack its line end), the first of them being line `firstLine` of the file,
// and appends to `into`, whose columns it makes when it has none. Comment and
// blank lines give no row. Numbers: integers, decimals, exponents, a leading
// '+' or '-', inf, infinity and nan in any case, read correctly rounded; NA
// and empty fields are missing values. Keeps no state between calls and
// allocates nothing per field, so chunks may be read on any threads at once.
void parseImportChunk(const ImportLayout& layout, std::string_view lines, std::size_t firstLine, ImportChunk& into);

// The line ends in `text` as parseImportChunk counts them (LF, CR LF, a lone
// CR): the first line of the chunk after `text` is firstLine plus this.
std::size_t importLineEnds(std::string_view text);

// Appends a later chunk's rows and counts to `into`; the first field that was
// not a number stays the earliest.
void appendImportChunk(ImportChunk& into, ImportChunk&& later);

// The value of one field as parseImportChunk reads it: a number, NaN for a
// missing value, none for a field that is not a number.
std::optional<double> readImportNumber(std::string_view field, bool decimalComma);

}  // namespace chartfile
