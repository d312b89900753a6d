// The command line: chartfile run as a child process, and FILE opened into a window.
#include "app/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImageReader>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/main_window.h"
#include "gui_support.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Ran {
  int status = -1;
  std::string out, err;
};

// chartfile in `dir`, with no display to reach and the C regional setting.
Ran runChartfile(const TempDir& dir, const QStringList& arguments, bool runtimeFolder = true) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_NUMERIC", "LANG"})
    environment.remove(name);
  environment.insert("LC_ALL", "C.UTF-8");
  environment.remove("XDG_RUNTIME_DIR");
  if (runtimeFolder) {  // a window's session has one, and Qt warns without it
    const fs::path runtime = dir / ".runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
  }
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  child.start(QStringLiteral(CHARTFILE_BINARY), arguments);
  Ran ran;
  if (!child.waitForFinished(60000)) {
    child.kill();
    child.waitForFinished();
    ADD_FAILURE() << "chartfile did not end";
    return ran;
  }
  ran.status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1000 + child.exitCode();
  ran.out = child.readAllStandardOutput().toStdString();
  ran.err = child.readAllStandardError().toStdString();
  return ran;
}

int lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

TEST(CommandLine, RunsAsAskedAndSaysWhatWentWrong) {
  const struct {
    QStringList arguments;
    int status;
    const char* out;                // the start of standard output
    const char* err;                // found in standard error, which is one line unless "" (then empty)
    const char* picture = nullptr;  // written into the folder, of this type
    QSize size = {};                // as a reader sees it, for PNG and JPEG
  } cases[] = {
      {{"--help"}, 0, "Usage: chartfile [OPTION]... [FILE]\n", ""},
      {{"-h"}, 0, "Usage: chartfile [OPTION]... [FILE]\n", ""},
      {{"--version"}, 0, "chartfile " CHARTFILE_VERSION "\n", ""},
      {{"-v"}, 0, "chartfile " CHARTFILE_VERSION "\n", ""},
      {{"-platform", "xcb", "--version"}, 0, "chartfile ", ""},  // Qt's options are Qt's
      {{"--frob"}, 2, "", "chartfile: Unknown option 'frob'. Try 'chartfile --help'."},
      {{"-x", "d.txt"}, 2, "", "Unknown option 'x'"},
      {{"nosuch.txt"}, 2, "", "chartfile: nosuch.txt: No such file or directory"},
      {{"--", "--help"}, 2, "", "chartfile: --help: No such file or directory"},
      {{"d.txt", "d.txt"}, 2, "", "one FILE at most"},
      {{"--export", "o.png"}, 2, "", "--export needs a FILE"},
      {{"--follow"}, 2, "", "--follow needs a FILE"},
      {{"d.txt", "--export"}, 2, "", "Missing value after '--export'"},
      {{"d.txt", "--export=o.gif"}, 2, "", "'o.gif' names no picture type"},
      {{"d.txt", "--export=o.png", "--size=9000x10"}, 2, "", "--size takes WxH, from 1x1 to 8192x8192"},
      {{"d.txt", "--export=o.png", "--size=0x10"}, 2, "", "--size takes WxH"},
      {{"d.txt", "--export=o.png", "--size=big"}, 2, "", "--size takes WxH"},
      {{"d.txt", "--export=o.svg", "--size=10x10"}, 2, "", "--size is for PNG and JPEG"},
      {{"d.txt", "--size=10x10"}, 2, "", "--size is for --export"},
      {{"d.txt", "--follow", "--export=o.png"}, 2, "", "--follow is for the window"},
      {{"d.txt", "--export=o.png"}, 0, "", "", "png", {410, 293}},
      {{"d.txt", "--export", "o.PNG", "--size", "1600x900"}, 0, "", "", "png", {1600, 900}},
      {{"--size=640x480", "--export=o.jpg", "d.txt"}, 0, "", "", "jpeg", {640, 480}},
      {{"d.txt", "--export=o.jpeg"}, 0, "", "", "jpeg", {410, 293}},
      {{"d.txt", "--export=o.pdf"}, 0, "", "", "pdf"},
      {{"d.txt", "--export=o.svg"}, 0, "", "", "svg"},
      // FILE is a user's file: a word is a gap, told on standard error, and an empty file an empty chart.
      {{"bad.txt", "--export=o.png"}, 0, "", "chartfile: 1 field is not a number: line 2, field 2, 'x'", "png",
       {410, 293}},
      {{"empty.txt", "--export=o.png"}, 0, "", "", "png", {410, 293}},
      {{"t.csv", "--export=o.svg"}, 0, "", "", "svg"},
      // The columns to draw, by number or header name; one FILE lacks is a wrong command line.
      {{"t.csv", "--columns=3,a", "--export=o.png"}, 0, "", "", "png", {410, 293}},
      {{"t.csv", "--columns", "time,b,b", "--export=o.png"}, 0, "", "", "png", {410, 293}},
      {{"d.txt", "--columns=3,1", "--export=o.pdf"}, 0, "", "", "pdf"},
      {{"t.csv", "--columns=time,nope", "--export=o.png"}, 2, "", "chartfile: t.csv has no column 'nope'."},
      {{"t.csv", "--columns=1,4"}, 2, "", "chartfile: t.csv has no column '4'."},
      {{"d.txt", "--columns=1,a"}, 2, "", "chartfile: d.txt has no column 'a'."},
      {{"--columns=1,2"}, 2, "", "--columns needs a FILE"},
      {{"d.txt", "--columns=1"}, 2, "", "--columns takes X,Y1[,Y2...], each a column's number from 1 or its name"},
      {{"d.txt", "--columns=1,,2"}, 2, "", "--columns takes X,Y1[,Y2...]"},
      {{"d.txt", "--columns"}, 2, "", "Missing value after '--columns'"},
      {{"d.txt", "--export=no/o.png"}, 1, "", "/no/o.png\". No such file or directory.\n"},
      // The data is not drawn over, by its own name or a link to it.
      {{"o.svg", "--export=o.svg"}, 2, "", "chartfile: --export=o.svg would replace FILE itself."},
      {{"o.svg", "--export=./o.svg"}, 2, "", "would replace FILE itself"},
      // A platform asked for by name that cannot start: a line, not Qt's abort.
      {{"-platform", "xcb", "d.txt", "--export=o.png"}, 1, "", "the platform named by -platform could not start"},
      // No display: one line on how to draw without one.
      {{},
       1,
       "",
       "the window needs a display, and none could be reached; to draw a chart without one: chartfile FILE "
       "--export=OUT.png"},
      {{"d.txt"}, 1, "", "chartfile FILE --export=OUT.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    TempDir dir;
    test::writeBytes(dir / "d.txt", "1 2 3 \r\n2 4 1 \r\n3 1 2 \r\n");
    test::writeBytes(dir / "bad.txt", "1 2 \r\n2 x \r\n");
    test::writeBytes(dir / "empty.txt", "");
    if (c.arguments.contains("o.svg")) test::writeBytes(dir / "o.svg", "1 2 3 \r\n");
    test::writeBytes(dir / "t.csv", "time,a,b\n1,2,3\n2,4,1\n");
    const Ran ran = runChartfile(dir, c.arguments);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_TRUE(ran.out.starts_with(c.out)) << ran.out;
    if (*c.out == '\0') {
      EXPECT_EQ(ran.out, "");
    }
    if (*c.err == '\0') {
      EXPECT_EQ(ran.err, "");
    } else {
      EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
      if (c.status != 1 || c.arguments.size() < 2) {
        EXPECT_EQ(lines(ran.err), 1) << ran.err;
      }
    }
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("o.")) written.push_back(entry.path().filename());
    if (c.arguments.contains("o.svg")) {
      EXPECT_EQ(test::readBytes(dir / "o.svg"), "1 2 3 \r\n") << "the data is left whole";
      continue;
    }
    if (c.picture == nullptr) {
      EXPECT_EQ(written, std::vector<std::string>{}) << "nothing drawn";
      continue;
    }
    ASSERT_EQ(written.size(), 1u);
    const QString path = QString::fromStdString((dir / written[0]).string());
    const std::string bytes = test::readBytes(dir / written[0]);
    if (std::string(c.picture) == "pdf") {
      EXPECT_TRUE(bytes.starts_with("%PDF-"));
    } else if (std::string(c.picture) == "svg") {
      EXPECT_TRUE(bytes.starts_with("<?xml"));
      EXPECT_NE(bytes.find("viewBox=\"0 0 410 293\""), std::string::npos);
    } else {
      QImageReader reader(path);
      EXPECT_EQ(reader.format().toStdString(), c.picture);
      EXPECT_EQ(reader.size(), c.size);
    }
  }
}

// The help or version that cannot be written is a failure, said on standard error.
TEST(CommandLine, AnOutputThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* option : {"--help", "--version"}) {
    QProcess child;
    child.setStandardOutputFile(QStringLiteral("/dev/full"));
    child.start(QStringLiteral(CHARTFILE_BINARY), {QString::fromLatin1(option)});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), kFailureStatus) << option;
    EXPECT_EQ(child.readAllStandardError().toStdString(), "chartfile: write error: No space left on device\n");
  }
}

// Bytes that do not decode would name another file, made or not found.
TEST(CommandLine, NamesThatDoNotDecodeAreRefused) {
  TempDir dir;
  const std::string bad = (dir / "d\xff.txt").string();
  test::writeBytes(bad, "1 2 3 \r\n");
  const std::string good = (dir / "d.txt").string();
  test::writeBytes(good, "1 2 3 \r\n");
  const struct {
    std::vector<std::string> arguments;
    const char* refusal;  // "" when taken
  } cases[] = {
      {{bad}, "' is not a name in the locale's character set; rename it."},
      {{bad, "--export=o.png"}, "is not a name in the locale's character set"},
      {{good, "--export=o\xff.png"}, "chartfile: 'o\xef\xbf\xbd.png' is not a name in the locale's"},
      {{good, "--export", "o\xfe.svg"}, "is not a name"},
      {{good, "--export=o.png"}, ""},
      {{good, "-title", "\xff"}, ""},  // Qt's own, not a name
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"chartfile"};
    for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
    SCOPED_TRACE(c.arguments.back());
    const CommandLine line = parseArguments(int(argv.size()), argv.data());
    if (*c.refusal == '\0') {
      EXPECT_NE(line.run, CommandLine::Run::Refused) << line.refusal.toStdString();
    } else {
      EXPECT_EQ(line.run, CommandLine::Run::Refused);
      EXPECT_NE(line.refusal.toStdString().find(c.refusal), std::string::npos) << line.refusal.toStdString();
    }
  }
}

// A script or a service often runs without a session's runtime folder: the
// picture is drawn all the same, and nothing is said.
TEST(CommandLine, AnExportWithoutARuntimeFolderSaysNothing) {
  TempDir dir;
  test::writeBytes(dir / "d.txt", "1 2 3 \r\n2 4 1 \r\n");
  const Ran ran = runChartfile(dir, {"d.txt", "--export=o.png"}, false);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  EXPECT_TRUE(fs::exists(dir / "o.png"));
}

TEST(CommandLine, QtsOwnOptionsAreLeftToQt) {
  const struct {
    QStringList given, kept;
  } cases[] = {
      {{"-platform", "offscreen", "d.txt"}, {"d.txt"}},
      {{"--platform", "offscreen", "-reverse", "d.txt"}, {"d.txt"}},
      {{"-style=fusion", "-display", ":1", "--follow"}, {"--follow"}},
      {{"--", "-platform", "x"}, {"--", "-platform", "x"}},
      {{"--export", "o.png", "-h"}, {"--export", "o.png", "-h"}},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutQtOptions(c.given), c.kept) << c.given.join(' ').toStdString();
}

// Every option of --help and every entry of the charts' menus is in the manual page.
TEST(CommandLine, TheManualPageNamesEveryOptionAndMenuEntry) {
  const std::string page = test::readBytes(CHARTFILE_MAN_PAGE);
  const std::size_t from = page.find(".SH OPTIONS\n");
  ASSERT_NE(from, std::string::npos);
  const std::string options = page.substr(from, page.find(".SH ", from + 1) - from);
  static const QRegularExpression option(QStringLiteral("--[a-z]+"));
  int found = 0;
  for (const QRegularExpressionMatch& match : option.globalMatch(helpText())) {
    ++found;
    const std::string quoted = match.captured().replace(QStringLiteral("-"), QStringLiteral("\\-")).toStdString();
    EXPECT_NE(options.find(quoted), std::string::npos) << quoted;
  }
  EXPECT_GE(found, 5);
  // The entries as the menus have them, so that a new one is not forgotten.
  TForm1 form;
  int entries = 0;
  for (ChartView* view : {form.chartView1(), form.chartView2()}) {
    const std::unique_ptr<QMenu> menu(view->makeContextMenu(nullptr));
    for (const QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      ++entries;
      const std::string entry = action->text().replace(QStringLiteral("\u2026"), QStringLiteral("\\&...")).toStdString();
      EXPECT_NE(page.find(std::string(".B ") + entry), std::string::npos) << entry;
    }
  }
  EXPECT_GE(entries, 10);
}

// --columns is checked against a regular file's header; a FIFO is left
// unopened, as its writer would see the reader go, and fails when opened.
TEST(CommandLine, ColumnsOfAFifoAreLeftForTheOpen) {
  TempDir dir;
  const fs::path fifo = dir / "live.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
    writerIn = true;
    if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer waits in open() by now
  const CommandLine line =
      parseCommandLine({QString::fromStdString(fifo.string()), QStringLiteral("--columns=1,nope")});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(writerIn) << "the FIFO was opened";
  EXPECT_EQ(line.run, CommandLine::Run::Window);
  EXPECT_EQ(line.columns, QStringList({"1", "nope"}));
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets the writer go
  writer.join();
  ::close(reader);
}

// chartfile FILE: the right chart opens it as "Open data file…" does, with
// the columns asked for, and Follow file when asked.
TEST(CommandLine, FileOpensIntoTheRightChart) {
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "--follow" : "");
    TempDir dir;
    test::writeBytes(dir / "d.txt", "1 2 3 \r\n2 4 1 \r\n");
    const QString file = QString::fromStdString((fs::canonical(dir.path()) / "d.txt").string());
    QStringList arguments = {file};
    if (follow) arguments << "--follow" << "--columns=3,2,1";
    const CommandLine line = parseCommandLine(arguments);
    ASSERT_EQ(line.run, CommandLine::Run::Window);
    TForm1 form;
    form.show();
    openCommandLineFile(form, line);
    ASSERT_TRUE(test::waitUntilIdle(form));
    EXPECT_EQ(form.chart2File(), file);
    EXPECT_EQ(form.chart2Reading(), TForm1::Chart2Reading::import);
    ASSERT_EQ(form.Chart2->seriesCount(), 2);
    EXPECT_EQ(form.Chart2->series(1).count(), 2);
    EXPECT_EQ(form.Chart2->series(1).title(), follow ? "Column 1" : "Column 3");
    EXPECT_EQ(form.Chart2->series(1).xValue(0), follow ? 3 : 1);
    EXPECT_EQ(form.followingFile(), follow);
  }
}

}  // namespace
}  // namespace chartfile
