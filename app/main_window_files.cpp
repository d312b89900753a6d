// The right chart's files: "Open data file…", drops and "Follow file".
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <new>

#include "app/decimal_separator.h"
#include "app/file_follower.h"
#include "app/load_progress.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "chart_data/appended_lines.h"
#include "chart_data/data_loading.h"
#include "chart_data/import_loading.h"
#include "chart_data/import_notice.h"

namespace chartfile {

QString TForm1::chart2File() const { return QFile::decodeName(QByteArray::fromStdString(chart2Path_)); }

void TForm1::loadChart2(const std::string& path) {
  dropAppendRead();  // what it reads is of the chart emptied now
  followedEnd_.reset();
  LineSeries1 = nullptr;  // the chart is emptied before anything can fail
  // Freed by the worker before it reads: a hundred million points take the
  // system a good part of a second to give back, and memory is the read's.
  auto old = std::make_shared<std::deque<std::unique_ptr<TLineSeries>>>(Chart2->takeAllSeries());
  view2_->setNotice({});
  // Emptied until the load is applied, as the chart now is.
  if (loadFailure_ == Failure::Notice)
    view2_->syncKeepingView();
  else
    view2_->sync();
  // As the system names it, whole: the current directory's name need not be
  // text, and may be gone.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  chart2Path_ = ec ? path : absolute.native();
  if (follower_ != nullptr && follower_->path() != chart2Path_) setFollowingFile(true);
  Chart2->setXIsTime(false);
  // The worker gets copies: nothing of the window's is read off its thread.
  std::function<FollowedLoad(const LoadOptions&)> read;
  void (TForm1::*ended)(LoadResult) = &TForm1::loadEnded;
  if (chart2Reading_ == Chart2Reading::import) {
    read = [path, import = ImportOptions{chart2Columns_}](const LoadOptions& options) {
      return readFollowedImportedFile(path, import, options);
    };
    ended = &TForm1::importEnded;
  } else {
    read = [path, separator = currentDecimalSeparator()](const LoadOptions& options) {
      return readFollowedDataFile(path, separator, options);
    };
  }
  // The load also tells where its bytes end, so that a file followed now or
  // later has only what is appended read.
  auto end = std::make_shared<std::optional<ReadEnd>>();
  load_ = std::make_unique<LoadProgress>(
      this, QFileInfo(chart2File()).fileName(),
      [read = std::move(read), end, old](const LoadOptions& options) {
        old->clear();
        FollowedLoad load = read(options);
        *end = std::move(load.end);
        return std::move(load.result);
      },
      [this, end, ended](LoadResult result) {
        (this->*ended)(std::move(result));
        followRead(*end);
        if (follower_ != nullptr) follower_->readEnded();
      });
}

void TForm1::followRead(std::optional<ReadEnd>& end) {
  if (end && static_cast<std::size_t>(Chart2->seriesCount()) == end->seriesCount) {
    followedEnd_ = std::make_shared<const ReadEnd>(std::move(*end));
    followedRevision_ = Chart2->revision();
  }
}

// As loadEnded(), with the import's series, their time axis and the notice of
// fields that were not numbers.
void TForm1::importEnded(LoadResult result) {
  load_.release()->deleteLater();  // its handler is still on the stack
  std::exception_ptr error;
  ImportedSeries added;
  try {
    applyImport(*Chart2, std::move(result), added);
  } catch (...) {
    error = std::current_exception();
  }
  Chart2->setXIsTime(added.xIsTime);
  // A failure's own notice, for a reload, comes instead.
  view2_->setNotice(QString::fromStdString(added.notice));
  end(error, loadFailure_);
}

void TForm1::offerFilesOnChart2() {
  view2_->addMenuEntries([this](QMenu* menu) { addFileEntries(menu); });
  view2_->acceptFileDrops([this](const QString& path) { openDataFile(path); });
  // Ctrl+O while the right chart has the focus, as its menu's entry.
  auto* open = new QAction(QStringLiteral("Open data file\u2026"), view2_);
  open->setShortcut(QKeySequence::Open);
  open->setShortcutContext(Qt::WidgetShortcut);
  connect(open, &QAction::triggered, this, [this] { askAndOpenDataFile(); }, Qt::QueuedConnection);
  view2_->addAction(open);
}

void TForm1::addFileEntries(QMenu* menu) {
  // Queued: the file dialog lets events in, and the menu is deleted once it
  // has closed.
  QAction* open = menu->addAction(QStringLiteral("Open data file\u2026"), this, [this] { askAndOpenDataFile(); },
                                  Qt::QueuedConnection);
  open->setShortcut(QKeySequence::Open);  // shown; the chart's own action takes the key
  open->setShortcutContext(Qt::WidgetShortcut);
  open->setEnabled(!busy_);  // a file chosen during a load could not be opened
  QMenu* recent = menu->addMenu(QStringLiteral("Recent files"));
  for (const QString& file : recentFiles())
    recent->addAction(QDir::toNativeSeparators(file), this, [this, file] { openDataFile(file); },
                      Qt::QueuedConnection);
  recent->setEnabled(!busy_ && !recent->isEmpty());
  QAction* follow = menu->addAction(QStringLiteral("Follow file"));
  follow->setCheckable(true);
  follow->setChecked(followingFile());
  follow->setEnabled(!chart2Path_.empty());
  connect(follow, &QAction::toggled, this, [this](bool on) { setFollowingFile(on); }, Qt::QueuedConnection);
}

void TForm1::askAndOpenDataFile() {
  if (busy_) return;  // a load began before the queued entry came
  // Where a file was chosen last, else beside the file read last.
  QString folder = programSettings()->value(QStringLiteral("directories/load")).toString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir())
    folder = chart2Path_.empty() ? QDir::currentPath() : QFileInfo(chart2File()).absolutePath();
  QFileDialog dialog(this, QStringLiteral("Open data file"), folder);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Data files (*.csv *.tsv *.txt *.dat)"), QStringLiteral("All files (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  rememberDirectory(QStringLiteral("load"), dialog.selectedFiles().constFirst());
  openDataFile(dialog.selectedFiles().constFirst());
}

void TForm1::loadFile(const QString& path) {
  const std::string file = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
  run(
      [this, &file] {
        chart2Reading_ = Chart2Reading::dataFile;
        loadChart2(file);
      },
      Failure::Box);
}

void TForm1::openDataFile(const QString& path, std::vector<std::string> columns) {
  const std::string file = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
  run(
      [this, &file, &columns] {
        chart2Reading_ = Chart2Reading::import;
        chart2Columns_ = std::move(columns);
        loadChart2(file);
        addRecentFile(chart2File());
      },
      Failure::Box);
}

void TForm1::setFollowingFile(bool on) {
  dropAppendRead();
  delete follower_;
  follower_ = nullptr;
  view2_->setStatus({});
  if (!on || chart2Path_.empty()) return;
  follower_ = new FileFollower(chart2Path_, [this] { reloadFollowedFile(); }, this);
  if (follower_->failure().isEmpty()) {
    view2_->setStatus(QString::fromLatin1(kFollowingStatus));
    // Not at start-up: the buttons' charts show all their points, as ever.
    if (!lastOffered_) {
      lastOffered_ = true;
      if (const LiveRange live = storedLiveRange(QStringLiteral("right")); live.on() && !view2_->liveRange().on())
        view2_->setLiveRange(live);
    }
    return;
  }
  view2_->setNotice(follower_->failure());
  delete follower_;
  follower_ = nullptr;
}

void TForm1::dropAppendRead() {
  const bool reading = appendRead_ != nullptr;
  appendRead_.reset();
  if (reading && follower_ != nullptr) follower_->readEnded();
}

void TForm1::reloadFollowedFile() {
  // The command, load or box that runs now comes first; a modal dialog of the
  // chart's own (a file dialog, say) counts as one.
  if (busy_ || QApplication::activeModalWidget() != nullptr) {
    follower_->retryLater();
    return;
  }
  // Where Chart2 still holds just the bytes read, only what came after them is
  // read; else the worker only looks whether the file is there.
  std::optional<ReadEnd> end;
  if (followedEnd_ != nullptr && Chart2->revision() == followedRevision_) end = *followedEnd_;
  appendRead_ = std::make_unique<AppendRead>(
      nullptr, [path = chart2Path_, end = std::move(end)] { return readAppendedLines(path, end); },
      [this](AppendedLines lines) { appendedLinesRead(std::move(lines)); });
}

void TForm1::appendedLinesRead(AppendedLines lines) {
  appendRead_.release()->deleteLater();  // its handler is still on the stack
  using Outcome = AppendedLines::Outcome;
  if (lines.outcome == Outcome::removed) {
    // The chart keeps what it shows until the file is back, then loads it.
    followedEnd_.reset();
    view2_->setNotice(QStringLiteral("%1 was removed; waiting for it").arg(QFileInfo(chart2File()).fileName()));
    follower_->readEnded();
    return;
  }
  const bool same = followedEnd_ != nullptr && Chart2->revision() == followedRevision_;
  if (same && lines.outcome == Outcome::unchanged) {
    followedEnd_ = std::make_shared<const ReadEnd>(std::move(lines.end));
    follower_->readEnded();
    return;
  }
  bool applied = false;
  if (same && lines.outcome == Outcome::appended) {
    try {
      applied = applyAppendedLines(*Chart2, lines);
    } catch (const std::bad_alloc&) {  // a whole load keeps what fits, and says so
      applied = false;
    }
  }
  if (applied) {
    // The count grows, and the first by file order stays the first.
    if (lines.end.imported && lines.end.imported->firstNotANumber &&
        lines.end.imported->notNumbers != followedEnd_->imported->notNumbers)
      view2_->setNotice(QString::fromStdString(
          notNumbersNotice(lines.end.imported->notNumbers, *lines.end.imported->firstNotANumber)));
    followedEnd_ = std::make_shared<const ReadEnd>(std::move(lines.end));
    followedRevision_ = Chart2->revision();
    ++appendsApplied_;
    view2_->syncKeepingView();
    follower_->readEnded();
    return;
  }
  followedEnd_.reset();
  if (busy_ || QApplication::activeModalWidget() != nullptr) {
    follower_->retryLater();
    return;
  }
  run([this, file = chart2Path_] { loadChart2(file); }, Failure::Notice);
  if (load_ == nullptr) follower_->readEnded();  // it failed before reading
}

}  // namespace chartfile
