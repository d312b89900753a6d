// The right chart's files: "Open data file…", drops and "Follow file".
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <filesystem>

#include "app/decimal_separator.h"
#include "app/file_follower.h"
#include "app/load_progress.h"
#include "app/main_window.h"
#include "chart_data/data_loading.h"
#include "chart_data/import_loading.h"

namespace chartfile {

QString TForm1::chart2File() const { return QFile::decodeName(QByteArray::fromStdString(chart2Path_)); }

void TForm1::loadChart2(const std::string& path) {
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
  if (follower_ != nullptr && follower_->path() != chart2Path_) setFollowingFile(true);
  chart2XIsTime_ = false;
  // The worker gets copies: nothing of the window's is read off its thread.
  if (chart2Reading_ == Chart2Reading::import) {
    load_ = std::make_unique<LoadProgress>(
        this, QFileInfo(chart2File()).fileName(),
        [path, import = ImportOptions{chart2Columns_}](const LoadOptions& options) {
          return readImportedFile(path, import, options);
        },
        [this](LoadResult result) { importEnded(std::move(result)); });
    return;
  }
  load_ = std::make_unique<LoadProgress>(
      this, QFileInfo(chart2File()).fileName(),
      [path, separator = currentDecimalSeparator()](const LoadOptions& options) {
        return readDataFile(path, separator, options);
      },
      [this](LoadResult result) { loadEnded(std::move(result)); });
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
  chart2XIsTime_ = added.xIsTime;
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
  QAction* follow = menu->addAction(QStringLiteral("Follow file"));
  follow->setCheckable(true);
  follow->setChecked(followingFile());
  follow->setEnabled(!chart2Path_.empty());
  connect(follow, &QAction::toggled, this, [this](bool on) { setFollowingFile(on); }, Qt::QueuedConnection);
}

void TForm1::askAndOpenDataFile() {
  if (busy_) return;  // a load began before the queued entry came
  const QString folder = chart2Path_.empty() ? QDir::currentPath() : QFileInfo(chart2File()).absolutePath();
  QFileDialog dialog(this, QStringLiteral("Open data file"), folder);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Data files (*.csv *.tsv *.txt *.dat)"), QStringLiteral("All files (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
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
      },
      Failure::Box);
}

void TForm1::setFollowingFile(bool on) {
  delete follower_;
  follower_ = nullptr;
  if (!on || chart2Path_.empty()) return;
  follower_ = new FileFollower(chart2Path_, [this] { reloadFollowedFile(); }, this);
  if (follower_->failure().isEmpty()) return;
  view2_->setNotice(follower_->failure());
  delete follower_;
  follower_ = nullptr;
}

void TForm1::reloadFollowedFile() {
  // The command, load or box that runs now comes first; a modal dialog of the
  // chart's own (a file dialog, say) counts as one.
  if (busy_ || QApplication::activeModalWidget() != nullptr) {
    follower_->retryLater();
    return;
  }
  run([this, file = chart2Path_] { loadChart2(file); }, Failure::Notice);
}

}  // namespace chartfile
