// The right chart's files: "Load file…", drops and "Follow file".
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <filesystem>
#include <new>

#include "app/decimal_separator.h"
#include "app/file_follower.h"
#include "app/load_progress.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "chart_data/appended_lines.h"
#include "chart_data/data_loading.h"

namespace chartfile {

QString TForm1::chart2File() const { return QFile::decodeName(QByteArray::fromStdString(chart2Path_)); }

void TForm1::loadChart2(const std::string& path) {
  dropAppendRead();  // what it reads is of the chart emptied now
  followedEnd_.reset();
  LineSeries1 = nullptr;  // the chart is emptied before anything can fail
  while (Chart2->seriesCount() > 0) Chart2->freeSeries(0);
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
  addRecentFile(chart2File());
  if (follower_ != nullptr && follower_->path() != chart2Path_) setFollowingFile(true);
  // The worker gets copies: nothing of the window's is read off its thread.
  // The load also tells where its bytes end, so that a file followed now or
  // later has only what is appended read.
  auto end = std::make_shared<std::optional<ReadEnd>>();
  load_ = std::make_unique<LoadProgress>(
      this, QFileInfo(chart2File()).fileName(),
      [path, separator = currentDecimalSeparator(), end](const LoadOptions& options) {
        FollowedLoad load = readFollowedDataFile(path, separator, options);
        *end = std::move(load.end);
        return std::move(load.result);
      },
      [this, end](LoadResult result) {
        loadEnded(std::move(result));
        if (*end && static_cast<std::size_t>(Chart2->seriesCount()) == (*end)->seriesCount) {
          followedEnd_ = std::make_shared<const ReadEnd>(std::move(**end));
          followedRevision_ = Chart2->revision();
        }
        if (follower_ != nullptr) follower_->readEnded();
      });
}

void TForm1::offerFilesOnChart2() {
  view2_->addMenuEntries([this](QMenu* menu) { addFileEntries(menu); });
  view2_->acceptFileDrops([this](const QString& path) { loadFile(path); });
}

void TForm1::addFileEntries(QMenu* menu) {
  // Queued: the file dialog lets events in, and the menu is deleted once it
  // has closed.
  QAction* load =
      menu->addAction(QStringLiteral("Load file\u2026"), this, [this] { askAndLoadFile(); }, Qt::QueuedConnection);
  load->setEnabled(!busy_);  // a file chosen during a load could not be loaded
  QMenu* recent = menu->addMenu(QStringLiteral("Recent files"));
  for (const QString& file : recentFiles())
    recent->addAction(QDir::toNativeSeparators(file), this, [this, file] { loadFile(file); }, Qt::QueuedConnection);
  recent->setEnabled(!busy_ && !recent->isEmpty());
  QAction* follow = menu->addAction(QStringLiteral("Follow file"));
  follow->setCheckable(true);
  follow->setChecked(followingFile());
  follow->setEnabled(!chart2Path_.empty());
  connect(follow, &QAction::toggled, this, [this](bool on) { setFollowingFile(on); }, Qt::QueuedConnection);
}

void TForm1::askAndLoadFile() {
  if (busy_) return;  // a load began before the queued entry came
  // Where a file was chosen last, else beside the file loaded last.
  QString folder = programSettings()->value(QStringLiteral("directories/load")).toString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir())
    folder = chart2Path_.empty() ? QDir::currentPath() : QFileInfo(chart2File()).absolutePath();
  QFileDialog dialog(this, QStringLiteral("Load file"), folder);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  rememberDirectory(QStringLiteral("load"), dialog.selectedFiles().constFirst());
  loadFile(dialog.selectedFiles().constFirst());
}

void TForm1::loadFile(const QString& path) {
  const std::string file = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
  run([this, &file] { loadChart2(file); }, Failure::Box);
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
