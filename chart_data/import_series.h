#pragma once
#include <string>

#include "chart/chart.h"
#include "chart_data/import_chunk.h"
#include "chart_data/import_layout.h"

namespace chartfile {

inline constexpr const char* kEndedAtNulNotice = "The text ends at a NUL byte; nothing after it is read";

struct ImportedSeries {
  int added = 0;        // series attached
  bool xIsTime = false;  // X is seconds since the epoch, UTC
  std::string notice;    // of fields that were not numbers, and of a NUL that ended the text; empty when none
};

// Attaches to `chart` one series per Y column of what was read, in file order
// (XOrder::none), named from the layout and coloured from the palette by its
// place; the points keep clAutomatic, so lines and legend show the series
// colour. All share one X column, taken without a copy: the first column, or
// 0, 1, 2, ... for a file of one column. The chunk's columns are moved from.
ImportedSeries addImportedSeries(TChart& chart, const ImportLayout& layout, ImportChunk&& read);

}  // namespace chartfile
