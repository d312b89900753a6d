#include "app/error_box.h"

#include <langinfo.h>
#include <locale.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "chart_data/data_loading.h"

namespace chartfile {

namespace {

static_assert(sizeof(wchar_t) == 4, "wchar_t holds a whole code point");

QString withFullStop(QString message) {
  if (message.isEmpty() || message.back() > QLatin1Char('.')) message += QLatin1Char('.');
  return message;
}

QString fileText(const std::filesystem::path& file) { return decodeSystemText(file.native()); }

bool isMarked(char32_t c) {
  if (c == 0x200C || c == 0x200D) return false;  // the joiners shape scripts and emoji
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

QString markOf(char32_t c) {
  return QStringLiteral("<U+%1>").arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// The code point at i and how many code units it takes; a lone surrogate is one.
std::pair<char32_t, qsizetype> codePointAt(const QString& text, qsizetype i) {
  const QChar c = text[i];
  if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
    return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
  return {c.unicode(), 1};
}

// Where the code point that ends just before `end` starts.
qsizetype codePointBefore(const QString& text, qsizetype end) {
  if (end >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate()) return end - 2;
  return end - 1;
}

qsizetype shownLength(char32_t c, qsizetype units) { return isMarked(c) ? markOf(c).size() : units; }

// The message as the error gives it, before the full-stop rule.
QString messageOf(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error)) return QStringLiteral("Out of memory");
  return decodeSystemText(error.what());
}

}  // namespace

QString errorMessageText(const std::exception& error) { return withFullStop(messageOf(error)); }

QString errorHelpText(const std::exception& error) {
  if (const auto* fault = dynamic_cast<const DataFileError*>(&error))
    return QStringLiteral("Line %1, field %2 of %3").arg(fault->line()).arg(fault->field()).arg(fileText(fault->file()));
  if (const auto* empty = dynamic_cast<const EmptyDataFileError*>(&error)) {
    switch (empty->why()) {
      case EmptyDataFileError::Why::startsWithNul:
        return QStringLiteral("The file %1 starts with a NUL character.").arg(fileText(empty->file()));
      case EmptyDataFileError::Why::noWriter:
        return QStringLiteral("No program wrote to the FIFO %1.").arg(fileText(empty->file()));
      case EmptyDataFileError::Why::empty:
        break;
    }
    return QStringLiteral("The file %1 is empty.").arg(fileText(empty->file()));
  }
  return {};
}

QString decodeSystemText(std::string_view bytes) {
  // Qt 6 reads local 8-bit text as UTF-8 whatever the locale says; the C library
  // writes in the charset of LC_CTYPE. The C locale names none: read UTF-8 there,
  // as Qt and file names on this system do.
  struct Utf8InTheCLocale {
    locale_t utf8 = static_cast<locale_t>(nullptr);
    locale_t before = static_cast<locale_t>(nullptr);
    Utf8InTheCLocale() {
      if (std::strcmp(::nl_langinfo(CODESET), "ANSI_X3.4-1968") != 0) return;
      utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
      if (utf8 != static_cast<locale_t>(nullptr)) before = ::uselocale(utf8);
    }
    ~Utf8InTheCLocale() {
      if (utf8 == static_cast<locale_t>(nullptr)) return;
      ::uselocale(before);
      ::freelocale(utf8);
    }
    Utf8InTheCLocale(const Utf8InTheCLocale&) = delete;
    Utf8InTheCLocale& operator=(const Utf8InTheCLocale&) = delete;
  } charset;

  // In UTF-8 a byte below 0x80 is always that character: such runs are copied
  // as they are, which spares a long field a call a character.
  const bool utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  std::mbstate_t state{};
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (utf8 && static_cast<unsigned char>(bytes[i]) < 0x80) {
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      text += QLatin1StringView(bytes.data() + i, static_cast<qsizetype>(end - i));
      i = end;
      continue;
    }
    wchar_t c = 0;
    std::size_t used = std::mbrtowc(&c, bytes.data() + i, bytes.size() - i, &state);
    const auto point = static_cast<char32_t>(c);
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      text += QChar(QChar::ReplacementCharacter);
      state = std::mbstate_t{};
      ++i;
      continue;
    }
    if (used == 0) used = 1;  // a NUL byte
    text += QString::fromUcs4(&point, 1);
    i += used;
  }
  return text;
}

QString markedText(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    const auto [c, units] = codePointAt(text, i);
    if (isMarked(c))
      shown += markOf(c);
    else
      shown += QStringView(text).mid(i, units);
    i += units;
  }
  return shown;
}

QString shownErrorText(const QString& text, qsizetype limit) {
  qsizetype total = 0;
  for (qsizetype i = 0; i < text.size() && total <= limit;) {
    const auto [c, units] = codePointAt(text, i);
    total += shownLength(c, units);
    i += units;
  }
  if (total <= limit) return markedText(text);

  // Cut between code points, never inside one or inside a mark.
  const qsizetype head = limit * 3 / 4;
  const qsizetype tail = limit / 4;
  qsizetype headEnd = 0;
  for (qsizetype shown = 0; headEnd < text.size();) {
    const auto [c, units] = codePointAt(text, headEnd);
    shown += shownLength(c, units);
    if (shown > head) break;
    headEnd += units;
  }
  qsizetype tailStart = text.size();
  for (qsizetype shown = 0; tailStart > headEnd;) {
    const qsizetype start = codePointBefore(text, tailStart);
    const auto [c, units] = codePointAt(text, start);
    shown += shownLength(c, units);
    if (shown > tail) break;
    tailStart = start;
  }
  return markedText(text.left(headEnd)) + QStringLiteral(" \u2026 ") + markedText(text.mid(tailStart));
}

namespace {

// QMessageBox's own Ctrl+C copies the caption, texts and buttons between rules,
// and a focused label copies only its selection of the marked text. Either way
// the message itself is lost; this puts it on the clipboard instead.
class CopyMessage : public QObject {
 public:
  CopyMessage(QString message, QObject* parent) : QObject(parent), message_(std::move(message)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Copy)) {
        if (event->type() == QEvent::KeyPress) QGuiApplication::clipboard()->setText(message_);
        key->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QString message_;
};

// As wide as a line of the box's text can be, as QMessageBox sizes itself: the
// screen's width up to 1024 pixels, else 480 less and at most 1000, less the icon
// and margins.
int widestLine(const QWidget& box) {
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  const int limit = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
  return std::max(limit - 100, 100);
}

// QMessageBox wraps only where a line may break; a run with no such place that
// is wider than a line would be cut off, so it shows as head and tail around "…".
QString elideUnbreakableRuns(const QString& text, const QFontMetrics& metrics, int widest) {
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  QString shown;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = breaks.toNextBoundary();
    if (end <= start) end = text.size();
    const QString run = text.mid(start, end - start);
    shown += metrics.horizontalAdvance(run) <= widest ? run : metrics.elidedText(run, Qt::ElideMiddle, widest);
    start = end;
  }
  return shown;
}

}  // namespace

ErrorTexts errorTexts(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return {errorMessageText(e), errorHelpText(e)};
  } catch (...) {
  }
  return {QStringLiteral("Unknown error."), {}};
}

std::unique_ptr<QMessageBox> makeErrorBox(QWidget* parent, const std::exception_ptr& error) {
  const auto [message, help] = errorTexts(error);
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(QMessageBox::Critical);
  box->setWindowTitle(QApplication::applicationDisplayName());
  box->setStandardButtons(QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  const QFontMetrics metrics(box->font());
  const int widest = widestLine(*box);
  // Marked, a text is at least as long as it is: one longer than the box shows
  // is shortened without marking all of it.
  const auto shortened = [](const QString& text, const QString& shown) {
    return text.size() > kShownTextLength || markedText(text) != shown;
  };
  const QString shown = elideUnbreakableRuns(shownErrorText(message), metrics, widest);
  box->setText(shown);
  QStringList details;
  if (shortened(message, shown)) details << shownErrorText(message, kShownDetailsLength);
  if (!help.isEmpty()) {
    const QString shownHelp = elideUnbreakableRuns(shownErrorText(help), metrics, widest);
    box->setInformativeText(shownHelp);
    if (shortened(help, shownHelp)) details << shownErrorText(help, kShownDetailsLength);
  }
  if (!details.isEmpty()) box->setDetailedText(details.join(QLatin1Char('\n')));
  // Both labels; the informative one is made with the style's defaults, rich text allowed.
  for (auto* label : box->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;  // the icon
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  auto* copy = new CopyMessage(message, box.get());
  box->installEventFilter(copy);
  for (auto* child : box->findChildren<QWidget*>()) child->installEventFilter(copy);
  return box;
}

void showErrorBox(QWidget* parent, const std::exception_ptr& error) { makeErrorBox(parent, error)->exec(); }

QString errorNoticeText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    const QString message = messageOf(e);
    const auto* fault = dynamic_cast<const DataFileError*>(&e);
    if (fault == nullptr) return shownErrorText(message);
    return shownErrorText(QStringLiteral("Line %1, field %2: %3").arg(fault->line()).arg(fault->field()).arg(message));
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace chartfile
