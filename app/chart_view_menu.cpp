// The chart's menu: its entries, the Last choices and the data export.
#include "app/chart_view.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include "app/decimal_separator.h"
#include "app/error_box.h"
#include "app/settings.h"
#include "chart_data/csv_export.h"
#include "chart_data/number_text.h"

namespace chartfile {

namespace {

// A count with its thousands apart, as "10,000" (or "10.000" where the decimal
// separator is a comma).
QString groupedCount(double count) {
  QString digits = QString::number(static_cast<qulonglong>(count));
  const QChar between = currentDecimalSeparator() == "," ? u'.' : u',';
  // Works from the right end, so an inserted separator never shifts the places still to come:
  // "1234567" becomes "1234,567" and then "1,234,567". The loop stops before 0, which keeps "100"
  // from starting with a separator.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, between);
  return digits;
}

// Picks the largest unit that divides the span exactly, so no rounding is hidden: 7200 gives "2
// h", 5400 gives "90 min" and 90 stays "90 s". The lower bounds matter for 0, whose remainder is 0
// for each unit; it comes out as "0 s".
QString spanText(double seconds) {
  const std::string separator = currentDecimalSeparator();
  if (seconds >= 3600 && std::fmod(seconds, 3600) == 0)
    return QString::fromStdString(numberToText(seconds / 3600, separator)) + QStringLiteral(" h");
  if (seconds >= 60 && std::fmod(seconds, 60) == 0)
    return QString::fromStdString(numberToText(seconds / 60, separator)) + QStringLiteral(" min");
  return QString::fromStdString(numberToText(seconds, separator)) + QStringLiteral(" s");
}

}  // namespace

QString ChartView::liveText() const {
  if (!scrolling()) return {};
  if (live_.kind == LiveRange::Kind::Points) {
    // Fractions are dropped and the count is at least one: 2.7 reads "last 2 points", 0.4 reads
    // "last point".
    const double count = std::max(1.0, std::floor(live_.amount));
    return count == 1 ? QStringLiteral("last point") : QStringLiteral("last %1 points").arg(groupedCount(count));
  }
  // A span is in the X axis's own unit, which is seconds only with time ticks; otherwise the bare
  // number is shown.
  if (timeTicks_) return QStringLiteral("last ") + spanText(live_.amount);
  return QStringLiteral("last %1 of X").arg(QString::fromStdString(numberToText(live_.amount, currentDecimalSeparator())));
}

void ChartView::addLiveMenu(QMenu* menu) {
  QMenu* last = menu->addMenu(QStringLiteral("Last"));
  auto* choices = new QActionGroup(last);
  QAction* checked = nullptr;
  const auto add = [&](const QString& text, std::function<void()> choose) {
    QAction* action = last->addAction(text);
    action->setCheckable(true);
    choices->addAction(action);
    // Queued: the menu deletes itself on closing, and a dialog lets events in.
    connect(action, &QAction::triggered, this, std::move(choose), Qt::QueuedConnection);
    return action;
  };
  // Adds a fixed choice and notes it if it equals the range in force, so that one entry can be
  // checked at the end.
  const auto offer = [&](const QString& text, LiveRange live) {
    QAction* action = add(text, [this, live] { setLiveRange(live); });
    if (live == live_) checked = action;
  };
  offer(QStringLiteral("All"), {});
  last->addSeparator();
  for (const double count : kPointCounts)
    offer(QStringLiteral("%1 points").arg(groupedCount(count)), {LiveRange::Kind::Points, count});
  QAction* typedCount = add(QStringLiteral("Points\u2026"), [this] { askLivePoints(); });
  last->addSeparator();
  if (timeTicks_)
    for (const double seconds : kTimeSpans) offer(spanText(seconds), {LiveRange::Kind::Span, seconds});
  QAction* typedSpan =
      add(timeTicks_ ? QStringLiteral("Seconds\u2026") : QStringLiteral("X span\u2026"), [this] { askLiveSpan(); });
  // No fixed choice matched, so the amount is a typed one: 1234 points checks the "Points" entry.
  // Without time ticks no spans are offered, and any span lands on the typed entry.
  if (checked == nullptr) checked = live_.kind == LiveRange::Kind::Points ? typedCount : typedSpan;
  // This emits toggled but not triggered, which the entries are connected to, so building the menu
  // chooses nothing. Triggered also comes when a checked entry is picked again, so a typed amount
  // can be changed.
  checked->setChecked(true);
}

void ChartView::askLivePoints() {
  // Without a point count in force the box starts at the second of the fixed choices, so
  // kPointCounts needs at least two.
  const double now = live_.kind == LiveRange::Kind::Points ? live_.amount : kPointCounts[1];
  bool ok = false;
  // The amount is capped before the cast, as a double beyond int's range has no defined
  // conversion; 2e9 still fits.
  const int count = QInputDialog::getInt(this, QStringLiteral("Last points"), QStringLiteral("Points:"),
                                         static_cast<int>(std::min(now, 2e9)), 1, 2'000'000'000, 1000, &ok);
  if (ok) setLiveRange({LiveRange::Kind::Points, static_cast<double>(count)});
}

void ChartView::askLiveSpan() {
  const bool seconds = timeTicks_;
  const double now = live_.kind == LiveRange::Kind::Span ? live_.amount : seconds ? 60 : 1;
  bool ok = false;
  const double amount =
      QInputDialog::getDouble(this, QStringLiteral("Last span of X"), seconds ? QStringLiteral("Seconds:")
                                                                              : QStringLiteral("Span of X:"),
                              now, 1e-300, 1e300, 6, &ok);
  // The box rounds its limits to six decimals, which turns 1e-300 into 0, so a zero can be entered
  // and is dropped here.
  if (ok && amount > 0 && std::isfinite(amount)) setLiveRange({LiveRange::Kind::Span, amount});
}

// The check marks are read once, while the menu is built, so each opening needs a new menu.
QMenu* ChartView::makeContextMenu(QWidget* parent) {
  // Every entry runs after the menu has closed (queued): a dialog or a load's
  // progress lets events in, and the menu deletes itself once closed.
  auto* menu = new QMenu(parent);
  menu->addAction(
      QStringLiteral("Fit to data"), this,
      [this] {
        // Recorded like a double click's fit, so that going back returns to the earlier view.
        fitAll();
        recordView();
      },
      Qt::QueuedConnection);
  menu->addAction(QStringLiteral("Save image\u2026"), this, [this] { askAndSaveImage(); }, Qt::QueuedConnection);
  menu->addAction(
      QStringLiteral("Copy image"), this, [this] { QGuiApplication::clipboard()->setPixmap(picture()); },
      Qt::QueuedConnection);
  menu->addAction(QStringLiteral("Export data\u2026"), this, [this] { askAndExportData(); }, Qt::QueuedConnection);
  for (const auto& [text, orientation] : {std::pair{"Logarithmic X axis", Qt::Horizontal},
                                         std::pair{"Logarithmic Y axis", Qt::Vertical}}) {
    QAction* log = menu->addAction(QString::fromLatin1(text));
    log->setCheckable(true);
    // Set before the connection is made: the toggled signal it may emit would otherwise queue a
    // needless change. The time and legend entries keep the same order.
    log->setChecked(logScale(orientation));
    connect(
        log, &QAction::toggled, this, [this, orientation = orientation](bool on) { setLogScale(orientation, on); },
        Qt::QueuedConnection);
  }
  QAction* time = menu->addAction(QStringLiteral("X as date and time"));
  time->setCheckable(true);
  time->setChecked(timeAxis());
  time->setEnabled(!logScale(Qt::Horizontal));
  connect(time, &QAction::toggled, this, [this](bool on) { setTimeAxis(on); }, Qt::QueuedConnection);
  addLiveMenu(menu);
  QAction* showLegend = menu->addAction(QStringLiteral("Show legend"));
  showLegend->setCheckable(true);
  showLegend->setChecked(!legendHidden_);
  connect(
      showLegend, &QAction::toggled, this,
      [this](bool on) {
        legendHidden_ = !on;
        legendPlacement_.reset();
        rebuildLegend();
        replot();
      },
      Qt::QueuedConnection);
  // The added entries come last, and the separator only appears when there is something to add
  // them.
  if (addMenuEntries_) {
    menu->addSeparator();
    addMenuEntries_(menu);
  }
  return menu;
}

// Writes what the chart shows: series that are visible and have points, within the X axis's
// present range, so zooming in narrows the export. A failure is thrown to the caller.
void ChartView::exportData(const QString& path) {
  std::vector<CsvColumn> columns;
  // Each column keeps its series' own index, not its place in the list: with series 0 hidden, the
  // first column still refers to series 1.
  for (int k = 0; k < chart_.seriesCount(); ++k)
    if (seriesShown(k) && chart_.series(k).count() > 0)
      columns.push_back({k, seriesName(chart_.series(k), k).toStdString()});
  const QCPRange x = xAxis->range();
  exportCsv(chart_, columns, x.lower, x.upper, QFile::encodeName(path).toStdString());
}

void ChartView::askAndExportData() {
  const QString dialogName = QStringLiteral("export");
  QFileDialog dialog(this, QStringLiteral("Export data"), lastDirectory(dialogName) + QStringLiteral("/chart.csv"),
                     QStringLiteral("CSV files (*.csv);;All files (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets this one: "run" becomes "run.csv".
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  // Remembered before writing, so a failed export still reopens in the chosen folder.
  rememberDirectory(dialogName, path);
  // This runs from the event loop, which Qt does not let exceptions pass through, so each failure
  // ends here in a box.
  try {
    exportData(path);
  } catch (...) {
    showErrorBox(this, std::current_exception());
  }
}

}  // namespace chartfile
