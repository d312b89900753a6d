#pragma once
#include <QSize>
#include <QString>
#include <QStringList>

namespace chartfile {

class TForm1;

// What the command line asks for: GNU style, `chartfile [OPTION]... [FILE]`.
struct CommandLine {
  enum class Run {
    Window,   // the window, with FILE in the right chart when one is named
    Export,   // FILE's chart drawn into exportPath, no window
    Help,     // helpText() on standard output
    Version,  // versionText() on standard output
    Refused,  // refusal on standard error, status kUsageStatus
  };
  Run run = Run::Window;
  QString file;  // "" for none
  bool follow = false;
  QString exportPath;
  QSize size;       // --size; QSize() for the chart's own
  QString refusal;  // one line, for Run::Refused
  // How FILE is read, applied in openCommandLineFile(): --columns, the
  // columns that make the chart, X first, each a number from 1 or a header
  // name (empty: X and every other column).
  QStringList columns;
};

inline constexpr int kFailureStatus = 1;  // a load or picture failed, or no display
inline constexpr int kUsageStatus = 2;

// The arguments after the program's name, with Qt's own options (see
// withoutQtOptions) already taken out. A FILE that does not exist is refused.
CommandLine parseCommandLine(const QStringList& arguments);

// parseCommandLine of argv[1..argc), decoded in the locale; a FILE or OUT whose
// bytes do not decode is refused, since Qt would open another name.
CommandLine parseArguments(int argc, const char* const* argv);

// `arguments` without the options QApplication takes for itself (-platform
// NAME, -style NAME, -display NAME, -reverse and the like, with one dash or
// two), up to a "--".
QStringList withoutQtOptions(const QStringList& arguments);

QString helpText();
QString versionText();

// FILE into the right chart, as the right chart's "Open data file…" opens
// it, with the columns asked for, and Follow file on for it when asked. Runs
// as a command of the window: its failure shows as any open's does.
void openCommandLineFile(TForm1& window, const CommandLine& line);

// The whole program: parses argv, then opens the window, draws the picture
// without one, or prints; returns the exit status.
int runChartfile(int& argc, char** argv);

}  // namespace chartfile
