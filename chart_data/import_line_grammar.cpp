/*
 * Fits parseImportChunk to the load's chunk pipeline. The constructor cuts the sniffed layout down
 * to the columns that are needed, and parse() turns one piece of text into X, the Y columns and a
 * count of fields that are not numbers. The output's columns are lent to the parser and taken back
 * filled, so an output used again keeps its memory.
 */
#include "chart_data/import_line_grammar.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "chart_data/import_chunk.h"

namespace chartfile {

ImportLineGrammar::ImportLineGrammar(const ImportLayout& layout, ColumnChoice columns)
    : layout_(layout), columns_(std::move(columns)) {
  // X 2 with Y {0, 4} gives last = 4 and a columnCount of 5; columns in between are parsed too,
  // though nobody picked them.
  std::size_t last = columns_.x.value_or(0);
  for (const std::size_t c : columns_.y) last = std::max(last, c);
  layout_.columnCount = columns_.y.empty() ? 0 : last + 1;
  layout_.names.clear();
  // A file of one column read as X and Y: numbers, not rows.
  if (layout_.x == ImportXKind::lineNumber && columns_.x) layout_.x = ImportXKind::number;
}

void ImportLineGrammar::parse(std::string_view text, ParsedChunk& out) const {
  out.lines = 0;
  out.faulted = false;
  out.fault = {};
  out.notNumbers = 0;
  out.firstNotNumber = {};
  out.endsText = false;
  // Cut before anything is parsed, so lines after the NUL are not even counted. memchr is skipped
  // for an empty text, whose data() may be null.
  if (const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size())) {
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    out.endsText = true;
  }
  out.points.x.clear();
  out.points.y.resize(columns_.y.size());
  for (Column& y : out.points.y) y.clear();
  if (columns_.y.empty()) {  // no series: the lines are only counted
    ImportChunk lines;
    parseImportChunk(layout_, text, 0, lines);
    out.lines = static_cast<long long>(lines.lines);
    return;
  }
  ImportChunk read;
  read.columns.resize(layout_.columnCount);
  // The room out's columns hold goes to the columns they take again.
  std::vector<bool> given(layout_.columnCount, false);
  // A column picked twice takes the room of its first pick; moving in the second would throw that
  // room away.
  const auto lend = [&](std::size_t c, Column& from) {
    if (given[c]) return;
    read.columns[c] = std::move(from);
    read.columns[c].clear();
    given[c] = true;
  };
  if (columns_.x) lend(*columns_.x, out.points.x);
  for (std::size_t k = 0; k < columns_.y.size(); ++k) lend(columns_.y[k], out.points.y[k]);
  parseImportChunk(layout_, text, 0, read);
  out.lines = static_cast<long long>(read.lines);
  out.notNumbers = read.notNumbers;
  if (read.firstNotANumber) {
    out.firstNotNumber.kind = LoadFault::Kind::notANumber;
    out.firstNotNumber.line = static_cast<long long>(read.firstNotANumber->line);
    out.firstNotNumber.field = static_cast<long long>(read.firstNotANumber->field);
    out.firstNotNumber.text = std::move(read.firstNotANumber->text);
  }
  // Each column moves to the first place that picks it, and is copied to any other.
  std::vector<Column*> placed(layout_.columnCount, nullptr);
  // After the first move read.columns[c] no longer holds the values, so a later pick copies from
  // where they went: Y {1, 1} moves column 1 into y[0] and copies y[0] into y[1]. The pointers in
  // `placed` hold only while out.points.y is not resized.
  const auto take = [&](std::size_t c, Column& into) {
    if (placed[c] != nullptr) {
      into = *placed[c];
      return;
    }
    into = std::move(read.columns[c]);
    placed[c] = &into;
  };
  if (columns_.x)
    take(*columns_.x, out.points.x);
  else
    out.points.x.assign(read.rows, 0.0);
  for (std::size_t k = 0; k < columns_.y.size(); ++k) take(columns_.y[k], out.points.y[k]);
}

}  // namespace chartfile
