#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "chart_data/import_layout.h"
#include "chart_data/line_grammar.h"

namespace chartfile {

// Which columns of a user's file make the chart, by position from 0: X (none:
// the row's place, 0, 1, 2, ...) and one series per Y column, a column
// possibly picked twice.
struct ColumnChoice {
  std::optional<std::size_t> x;
  std::vector<std::size_t> y;
};

// The import's lines on the load's pipeline: every data line gives one row, X
// and a value per Y column, NaN for a gap (a missing value, a field that is
// not a number, one the line lacks); comment and blank lines give none. The
// fields that are not numbers are counted (out.notNumbers) and the first is
// kept (out.firstNotNumber, its line from 0 in the chunk, its field in the
// file's columns from 1); nothing faults but a NUL, which ends the text. Rows
// keep file order. Where X is the row's place, out.points.x holds zeros.
class ImportLineGrammar final : public LineGrammar {
 public:
  ImportLineGrammar(const ImportLayout& layout, ColumnChoice columns);
  void parse(std::string_view text, ParsedChunk& out) const override;
  bool sortsByX() const override { return false; }

  // Columns a chunk parses: those up to the last one picked.
  std::size_t columnsRead() const { return layout_.columnCount; }

 private:
  ImportLayout layout_;  // as sniffed, but no columns beyond the last one picked
  ColumnChoice columns_;
};

}  // namespace chartfile
