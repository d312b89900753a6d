#pragma once
#include <QPushButton>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chart_view.h"
#include "chart/chart.h"

class QMenu;

namespace chartfile {

class AppendRead;
class FileFollower;
class LoadProgress;
struct AppendedLines;
struct LoadResult;
struct ReadEnd;

// The main window: three buttons above two charts, at the positions of its
// stored layout. The fields are references to parts the window owns.
class TForm1 : public QWidget {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  TChart* Chart1;
  TLineSeries* Series1;  // the first "create" frees it
  TChart* Chart2;
  TLineSeries* LineSeries1;  // the first "load" frees it

  // "create", "save" and "load". They throw on failure; a click runs them
  // through the window's error handler. "load" empties Chart2 and starts
  // reading on worker threads; Chart2 gets what was read, and a failure
  // shows, once the reading has ended.
  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);

  // "load" on another file, with the same progress and the same box on failure.
  void loadFile(const QString& path);
  // "Open data file…": a user's own file, named in the right chart's menu
  // (Ctrl+O there), dropped on it or given on the command line, read with the
  // import's grammar (one titled series per Y column, in file order) on the
  // load's pipeline, with its progress, Cancel and boxes. Fields that are not
  // numbers stop nothing: the chart's notice counts them and names the first.
  // `columns`: as ImportOptions::columns, kept for the reloads of Follow file.
  void openDataFile(const QString& path, std::vector<std::string> columns = {});
  // How Chart2's file was read, which Follow file reads it again with:
  // "load" and loadFile() read the program's data file, openDataFile() a user's.
  enum class Chart2Reading { dataFile, import };
  Chart2Reading chart2Reading() const { return chart2Reading_; }
  // Whether X of Chart2's series is time, seconds since 1970 UTC (ISO 8601
  // date-times in the file's first column), from the last open that applied.
  bool chart2XIsTime() const { return Chart2->xIsTime(); }
  // A command runs, a load until Chart2 has what it read and its box has
  // closed: the window refuses other commands meanwhile.
  bool busy() const { return busy_; }
  // The absolute path of the file last loaded into Chart2; "" before the first.
  QString chart2File() const;
  // "Follow file": while on, Chart2 shows what is written to that file: lines
  // appended to the file it read are read alone and added, off the window's
  // thread; any other change loads it again, one read at a time and never
  // while another command runs. A file removed keeps the chart, with a
  // notice, until it is back. The chart's corner says "following". The
  // file is named by its path's bytes, which need not be text. A reload that
  // fails shows a notice in the chart instead of a box, and a view the user
  // zoomed or panned keeps its axes; so does a watch that cannot be set, and
  // following stays off. Needs a file loaded first.
  void setFollowingFile(bool on);
  bool followingFile() const { return follower_ != nullptr; }
  const FileFollower* follower() const { return follower_; }
  // Reads of the followed file that added its appended lines alone.
  int appendsApplied() const { return appendsApplied_; }
  static constexpr const char* kFollowingStatus = "following";

  // Each command's end, once a load has been applied, with its failure (null
  // for none) instead of the box: for a window that is never shown, drawing a
  // picture from the command line.
  void reportCommandsTo(std::function<void(std::exception_ptr)> ended) { commandEnded_ = std::move(ended); }

  ChartView* chartView1() const { return view1_; }
  ChartView* chartView2() const { return view2_; }
  // The right chart's corner after a cancelled load.
  static constexpr const char* kCancelledNotice = "Cancelled: only the start of the file is shown";

  // The stored layout's outer window size and screen position.
  static constexpr QRect kOuterGeometry{197, 106, 961, 472};
  // The charts' places in the stored layout, and the least a chart shrinks to
  // when the window is made smaller.
  static constexpr QRect kChart1Geometry{20, 65, 410, 293};
  static constexpr QRect kChart2Geometry{452, 65, 410, 293};
  static constexpr QSize kChartMinimumSize{160, 120};

 protected:
  void showEvent(QShowEvent* event) override;
  // While a load runs, closing cancels it (keeping what was read) and closes
  // once it has stopped.
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  using Handler = void (TForm1::*)(QObject*);
  QPushButton* addButton(const QString& caption, QRect geometry, Handler handler);
  void runCommand(Handler handler, QObject* sender);
  // How a failure shows: in the modal box, or as a notice in the right chart.
  enum class Failure { Box, Notice };
  void run(const std::function<void()>& command, Failure failure);
  // The end of every command, once a load has been applied.
  void end(std::exception_ptr error, Failure failure);
  void loadEnded(LoadResult result);
  void importEnded(LoadResult result);
  // `path`: absolute, as the system names it; read as chart2Reading_ says.
  void loadChart2(const std::string& path);
  void offerFilesOnChart2();
  void addFileEntries(QMenu* menu);
  void askAndOpenDataFile();
  void reloadFollowedFile();
  // After a load or an open: where its bytes end, where Chart2 holds them.
  void followRead(std::optional<ReadEnd>& end);
  void appendedLinesRead(AppendedLines lines);
  // Drops the read of appended lines that runs.
  void dropAppendRead();
  void fitOuterGeometry(int triesLeft);
  QRect fittedToScreen(QSize frame) const;
  // The client size of the stored layout, at which the charts have their stored places.
  void setStoredClientSize(QSize size);
  void layOutCharts();

  TChart chart1_;
  TChart chart2_;
  std::string chart2Path_;  // chart2File() as the system names it
  Chart2Reading chart2Reading_ = Chart2Reading::dataFile;
  std::vector<std::string> chart2Columns_;  // of an import
  FileFollower* follower_ = nullptr;  // a child, while following chart2Path_
  std::unique_ptr<AppendRead> appendRead_;  // reading what was appended to it
  // Where the bytes of chart2Path_ that Chart2 shows end, while it holds
  // them alone: its revision then.
  std::shared_ptr<const ReadEnd> followedEnd_;
  std::uint64_t followedRevision_ = 0;
  int appendsApplied_ = 0;
  bool busy_ = false;                 // a command runs: one at a time
  std::unique_ptr<LoadProgress> load_;  // the load that runs
  Failure loadFailure_ = Failure::Box;  // how its failure shows
  bool closeWanted_ = false;          // closed during a load: close once it has stopped
  ChartView* view1_;  // children, deleted before the charts they draw
  ChartView* view2_;
  bool placed_ = false;  // the outer size has been set once; the user may change it since
  bool shown_ = false;        // a window never shown (an export) keeps no Last choice
  bool lastOffered_ = false;  // the run before's Last choice, given back at the first Follow file
  QSize storedClient_;
  std::function<void(std::exception_ptr)> commandEnded_;
};

// The one main window, while it exists.
extern TForm1* Form1;

}  // namespace chartfile
