#include "app/command_line.h"

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/chart_view.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "chart_data/import_loading.h"

namespace chartfile {
namespace {

void print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, bytes.size(), stream);
}

CommandLine refused(const QString& why) {
  CommandLine line;
  line.run = CommandLine::Run::Refused;
  line.refusal = QStringLiteral("chartfile: %1").arg(why);
  return line;
}

const QString kTryHelp = QStringLiteral(" Try 'chartfile --help'.");

std::vector<std::string> columnNames(const QStringList& columns) {
  std::vector<std::string> names;
  for (const QString& column : columns) names.push_back(column.toStdString());
  return names;
}

std::optional<QSize> sizeOf(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})[xX]([0-9]{1,5})$"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

}  // namespace

QStringList withoutQtOptions(const QStringList& arguments) {
  static const QStringList withValue =
      QStringLiteral(
          "platform platformpluginpath platformtheme plugin qwindowgeometry geometry qwindowtitle title "
          "qwindowicon icon session display name style stylesheet visual qmljsdebugger")
          .split(QLatin1Char(' '));
  static const QStringList alone =
      QStringLiteral("reverse widgetcount nograb dograb sync cmap testability").split(QLatin1Char(' '));
  QStringList kept;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--")) {
      kept += arguments.mid(i);
      break;
    }
    QString name = argument.startsWith(QLatin1String("--")) ? argument.mid(2)
                   : argument.startsWith(QLatin1Char('-'))  ? argument.mid(1)
                                                            : QString();
    const bool joined = name.contains(QLatin1Char('='));
    name = name.section(QLatin1Char('='), 0, 0);
    if (withValue.contains(name)) {
      if (!joined) ++i;  // and its value
    } else if (!alone.contains(name) || joined) {
      kept << argument;
    }
  }
  return kept;
}

namespace {

// The options and FILE, FILE not looked at yet.
CommandLine parseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
  const QCommandLineOption follow(QStringLiteral("follow"), QString());
  const QCommandLineOption exportTo(QStringLiteral("export"), QString(), QStringLiteral("OUT"));
  const QCommandLineOption size(QStringLiteral("size"), QString(), QStringLiteral("WxH"));
  const QCommandLineOption columns(QStringLiteral("columns"), QString(), QStringLiteral("LIST"));
  parser.addOptions({help, version, follow, exportTo, size, columns});
  if (!parser.parse(QStringList(QStringLiteral("chartfile")) + arguments))
    return refused(parser.errorText() + kTryHelp);
  CommandLine line;
  if (parser.isSet(help)) {
    line.run = CommandLine::Run::Help;
    return line;
  }
  if (parser.isSet(version)) {
    line.run = CommandLine::Run::Version;
    return line;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) return refused(QStringLiteral("one FILE at most, not %1.").arg(files.size()) + kTryHelp);
  if (!files.isEmpty()) line.file = files.constFirst();
  line.follow = parser.isSet(follow);
  if (parser.isSet(exportTo)) {
    line.run = CommandLine::Run::Export;
    line.exportPath = parser.value(exportTo);
    if (line.follow) return refused(QStringLiteral("--follow is for the window, not for --export.") + kTryHelp);
    const auto type = ChartView::imageTypeOf(line.exportPath);
    if (!type)
      return refused(
          QStringLiteral("'%1' names no picture type: .png, .jpg, .jpeg, .pdf or .svg.").arg(line.exportPath));
    if (parser.isSet(size)) {
      if (*type != ChartView::ImageType::Png && *type != ChartView::ImageType::Jpeg)
        return refused(QStringLiteral("--size is for PNG and JPEG pictures.") + kTryHelp);
      const auto wanted = sizeOf(parser.value(size));
      const int most = ChartView::kMaxImagePixels;
      if (!wanted || wanted->isEmpty() || wanted->width() > most || wanted->height() > most)
        return refused(
            QStringLiteral("--size takes WxH, from 1x1 to %1x%1, not '%2'.").arg(most).arg(parser.value(size)));
      line.size = *wanted;
    }
  } else if (parser.isSet(size)) {
    return refused(QStringLiteral("--size is for --export.") + kTryHelp);
  }
  if (parser.isSet(columns)) {
    line.columns = parser.value(columns).split(QLatin1Char(','));
    if (line.columns.size() < 2 || line.columns.contains(QString()))
      return refused(QStringLiteral("--columns takes X,Y1[,Y2...], each a column's number from 1 or its name, not "
                                    "'%1'.")
                         .arg(parser.value(columns)) +
                     kTryHelp);
  }
  if (line.file.isEmpty()) {
    if (!line.columns.isEmpty()) return refused(QStringLiteral("--columns needs a FILE to read.") + kTryHelp);
    if (line.run == CommandLine::Run::Export)
      return refused(QStringLiteral("--export needs a FILE to draw.") + kTryHelp);
    if (line.follow) return refused(QStringLiteral("--follow needs a FILE to follow.") + kTryHelp);
  }
  return line;
}

CommandLine withFileLookedAt(CommandLine line) {
  if (line.run == CommandLine::Run::Refused || line.file.isEmpty()) return line;
  std::error_code error;
  const std::filesystem::path file = QFile::encodeName(line.file).toStdString();
  if (!std::filesystem::exists(file, error) && !error)
    return refused(QStringLiteral("%1: No such file or directory").arg(line.file));
  // The picture would take the place of the data it was drawn from.
  if (line.run == CommandLine::Run::Export &&
      std::filesystem::equivalent(file, QFile::encodeName(line.exportPath).toStdString(), error))
    return refused(QStringLiteral("--export=%1 would replace FILE itself.").arg(line.exportPath) + kTryHelp);
  // A column the file lacks is a wrong command line, where a regular file's
  // first lines tell; a FIFO is not even opened (its writer would see the
  // reader go), and a file that cannot be read fails when it is opened.
  if (!line.columns.isEmpty() && std::filesystem::is_regular_file(file, error)) {
    try {
      if (const std::optional<ImportLayout> layout = readImportLayout(file))
        chooseColumns(*layout, columnNames(line.columns));
    } catch (const UnknownColumnError& unknown) {
      return refused(QStringLiteral("%1 has no column '%2'.").arg(line.file, QString::fromStdString(unknown.column())));
    } catch (const std::exception&) {
    }
  }
  return line;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) { return withFileLookedAt(parseOptions(arguments)); }

QString versionText() { return QStringLiteral("chartfile " CHARTFILE_VERSION "\n"); }

QString helpText() {
  return QStringLiteral(
      "Usage: chartfile [OPTION]... [FILE]\n"
      "Draw curves, save them to a text file and load them back as line charts.\n"
      "\n"
      "With FILE, the right chart shows FILE, as its \"Open data file\u2026\" entry opens it:\n"
      "columns of numbers or ISO dates, split by spaces, tabs, commas or semicolons,\n"
      "a header line naming them, comments starting with # or %.\n"
      "\n"
      "      --columns=LIST   the columns of FILE to draw, X first and then a curve\n"
      "                         for each Y, by number from 1 or header name:\n"
      "                         1,3 or time,temp (default: the first column is X,\n"
      "                         every other one a curve)\n"
      "      --follow         read FILE again whenever it changes on disk (Follow file)\n"
      "      --export=OUT     draw FILE's chart into OUT and exit, with no window and no\n"
      "                         display; OUT's extension gives the type: .png, .jpg,\n"
      "                         .jpeg, .pdf or .svg\n"
      "      --size=WxH       the size of a PNG or JPEG picture in pixels, at most\n"
      "                         8192x8192 (default: the chart's, 410x293)\n"
      "  -h, --help           display this help and exit\n"
      "  -v, --version        output version information and exit\n"
      "\n"
      "Qt's own options, such as -platform NAME and -display NAME, apply too.\n"
      "\n"
      "Exit status: 0 if OK, 1 if FILE could not be drawn or no window could be\n"
      "opened, 2 for a wrong command line.\n"
      "\n"
      "Examples:\n"
      "  chartfile data.txt                     show data.txt in the right chart\n"
      "  chartfile data.txt --export=a.png      draw it into a.png\n"
      "  chartfile log.csv --columns=time,temp  draw the temp column over time\n"
      "\n"
      "See chartfile(1) for the menus, the mouse and keys, and the file format.\n");
}

void openCommandLineFile(TForm1& window, const CommandLine& line) {
  if (line.file.isEmpty()) return;
  window.openDataFile(line.file, columnNames(line.columns));
  if (line.follow) window.setFollowingFile(true);
}

namespace {

// What a failed command says in its box, on standard error.
void printFailure(const std::exception_ptr& error) {
  const auto [message, help] = errorTexts(error);
  print(stderr, QStringLiteral("chartfile: %1\n").arg(markedText(message)));
  if (!help.isEmpty()) print(stderr, QStringLiteral("chartfile: %1\n").arg(markedText(help)));
}

int exportPicture(const CommandLine& line) {
  TForm1 window;  // never shown: the load and the drawing are the window's own
  std::exception_ptr failure;
  bool ended = false;
  window.reportCommandsTo([&](std::exception_ptr error) {
    failure = std::move(error);
    ended = true;
    QCoreApplication::quit();
  });
  openCommandLineFile(window, line);
  if (!ended) QApplication::exec();
  // What the chart's notice says (fields that were not numbers) goes to
  // standard error, not into the picture; what the view says of values left
  // out of its axes goes to both.
  if (const QString notice = window.chartView2()->shownNotice(); !notice.isEmpty()) {
    print(stderr, QStringLiteral("chartfile: %1\n").arg(notice));
    window.chartView2()->setNotice({});
  }
  if (!failure) {
    // At its place in the stored layout, whatever room the screen there is has.
    window.chartView2()->resize(TForm1::kChart2Geometry.size());
    try {
      window.chartView2()->saveImage(line.exportPath, *ChartView::imageTypeOf(line.exportPath), line.size);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!failure) return 0;
  printFailure(failure);
  return kFailureStatus;
}

// Qt ends the program when no platform can start, with a hint to reinstall
// it. Until then its messages are held back; if it comes to that, one line
// says what is wrong instead.
QtMessageHandler qtHandler = nullptr;
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<HeldMessage>* heldMessages = nullptr;
const char* fatalLine = nullptr;  // said instead of Qt's fatal message

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(fatalLine, stderr);
    std::fflush(stderr);
    ::_exit(kFailureStatus);
  }
  heldMessages->push_back({type, QByteArray(context.category ? context.category : ""), text});
}

void holdMessages(std::vector<HeldMessage>& held, const char* fatal) {
  heldMessages = &held;
  fatalLine = fatal;
  qtHandler = qInstallMessageHandler(holdMessage);
}

// `drawingOnly`: no window opens, and Qt's note that the session has no
// runtime folder, which only a display uses, would be noise in a script.
void releaseMessages(bool drawingOnly = false) {
  qInstallMessageHandler(qtHandler);
  for (const HeldMessage& message : *heldMessages) {
    if (drawingOnly && message.text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) continue;
    const QMessageLogContext context(nullptr, 0, nullptr,
                                     message.category.isEmpty() ? nullptr : message.category.constData());
    qtHandler(message.type, context, message.text);
  }
  heldMessages = nullptr;
}

int runWindow(int& argc, char** argv, const CommandLine& line) {
  std::vector<HeldMessage> held;
  holdMessages(held,
               "chartfile: the window needs a display, and none could be reached; to draw a chart "
               "without one: chartfile FILE --export=OUT.png\n");
  QApplication application(argc, argv);
  releaseMessages();
  // Task bars and docks take the icon from here and group the window with its menu entry.
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("chartfile")));
  QGuiApplication::setDesktopFileName(QStringLiteral("chartfile"));
  TForm1 window;
  window.show();
  // From the event loop, as a dropped file is: a failure's box is not shown before the window.
  if (!line.file.isEmpty()) QTimer::singleShot(0, &window, [&window, &line] { openCommandLineFile(window, line); });
  return application.exec();
}

}  // namespace

CommandLine parseArguments(int argc, const char* const* argv) {
  QStringList arguments;
  bool lossy = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray bytes(argv[i]);
    arguments << QString::fromLocal8Bit(bytes);
    lossy = lossy || arguments.constLast().toLocal8Bit() != bytes;
  }
  const CommandLine line = parseOptions(withoutQtOptions(arguments));
  // Bytes the locale cannot decode come back as U+FFFD: the name of another file.
  if (lossy && line.run != CommandLine::Run::Refused &&
      (line.file.contains(QChar::ReplacementCharacter) || line.exportPath.contains(QChar::ReplacementCharacter)))
    return refused(QStringLiteral("'%1' is not a name in the locale's character set; rename it.")
                       .arg(line.file.contains(QChar::ReplacementCharacter) ? line.file : line.exportPath));
  return withFileLookedAt(line);
}

int runChartfile(int& argc, char** argv) {
  const CommandLine line = parseArguments(argc, argv);
  switch (line.run) {
    case CommandLine::Run::Help:
    case CommandLine::Run::Version:
      print(stdout, line.run == CommandLine::Run::Help ? helpText() : versionText());
      // A full disk or a closed output is a failure, as for any GNU program.
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        print(stderr, QStringLiteral("chartfile: write error: %1\n").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kFailureStatus;
      }
      return 0;
    case CommandLine::Run::Refused:
      print(stderr, line.refusal + QLatin1Char('\n'));
      return kUsageStatus;
    case CommandLine::Run::Export: {
      // No display is needed: the picture is drawn in memory.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      std::vector<HeldMessage> held;
      // Only a -platform NAME given on the command line can fail here.
      holdMessages(held,
                   "chartfile: the platform named by -platform could not start; --export needs none, "
                   "leave -platform out\n");
      QApplication application(argc, argv);
      releaseMessages(true);
      return exportPicture(line);
    }
    case CommandLine::Run::Window:
      break;
  }
  return runWindow(argc, argv, line);
}

}  // namespace chartfile
