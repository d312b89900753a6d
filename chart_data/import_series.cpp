/*
 * Turns parsed columns into chart series. The notice is made first, so it is returned even when
 * there is no column to attach; then one X is counted out or moved, and every series holds it
 * together with its own Y.
 */
#include "chart_data/import_series.h"

#include <memory>

#include "chart_data/import_notice.h"

namespace chartfile {

ImportedSeries addImportedSeries(TChart& chart, const ImportLayout& layout, ImportChunk&& read) {
  ImportedSeries result;
  result.xIsTime = layout.x == ImportXKind::dateTime;
  if (read.firstNotANumber) result.notice = notNumbersNotice(read.notNumbers, *read.firstNotANumber);
  if (read.columns.empty() || layout.columnCount == 0) return result;  // no data line: no column
  // A single column is drawn as Y whatever the layout says, against its row numbers; the loop
  // below then starts at column 0.
  const bool byLine = layout.x == ImportXKind::lineNumber || read.columns.size() == 1;
  std::shared_ptr<Column> x;
  if (byLine) {
    x = std::make_shared<Column>(read.rows);
    for (std::size_t i = 0; i < read.rows; ++i) (*x)[i] = static_cast<double>(i);
  } else {
    x = std::make_shared<Column>(std::move(read.columns.front()));
  }
  for (std::size_t c = byLine ? 0 : 1; c < read.columns.size(); ++c) {
    auto series = std::make_unique<TLineSeries>(XOrder::none);
    series->setTitle(c < layout.names.size() ? layout.names[c] : "Column " + std::to_string(c + 1));
    series->assignInOrder(x, std::move(read.columns[c]), clAutomatic);
    chart.attach(std::move(series));
    ++result.added;
  }
  return result;
}

}  // namespace chartfile
