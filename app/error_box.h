#pragma once
#include <QString>
#include <exception>
#include <memory>
#include <string_view>

class QMessageBox;
class QWidget;

namespace chartfile {

// The exact message of a failed command: what() read in the C library's
// character set, with "." appended unless it ends in "." or a character that
// sorts before it. std::bad_alloc says "Out of memory.".
QString errorMessageText(const std::exception& error);

// Where the fault is, or "" when there is nothing to add:
//   DataFileError       "Line L, field F of <file>"
//   EmptyDataFileError  "The file <file> is empty.", "The file <file> starts
//                       with a NUL character." or "No program wrote to the FIFO <file>."
QString errorHelpText(const std::exception& error);

// Both texts of what a command threw: "Unknown error." for what is no std::exception.
struct ErrorTexts {
  QString message;
  QString help;
};
ErrorTexts errorTexts(const std::exception_ptr& error);

// Bytes from the C library (strerror, file names) as text, in the character set
// of the current LC_CTYPE. A byte that is not valid there becomes one U+FFFD;
// the rest is still read.
QString decodeSystemText(std::string_view bytes);

// The text with every character that could change how the text around it reads
// shown as a mark like "<U+202E>": control and format characters (bidirectional
// overrides and isolates among them) and line and paragraph separators, but not
// the joiners that scripts and emoji need.
QString markedText(const QString& text);

// Longer than this on screen, a text is shortened; under Show Details, longer
// than kShownDetailsLength (a text edit takes seconds to lay out a line of a
// few hundred kilobytes).
inline constexpr qsizetype kShownTextLength = 500;
inline constexpr qsizetype kShownDetailsLength = 4000;

// How a text shows in the box: markedText(), and when that is longer than
// `limit`, its head and tail around " … ". Takes time in proportion to the
// part shown, not to the whole text.
QString shownErrorText(const QString& text, qsizetype limit = kShownTextLength);

// The one modal box for a failed command: error icon, OK, the application's
// display name as caption. For an error e, with m = errorMessageText(e) and
// h = errorHelpText(e):
//   text()             shownErrorText(m), where a run that cannot wrap and is
//                      wider than the box can be shows as head "…" tail. So m
//                      itself whenever m has no marked character and fits.
//   informativeText()  h shown the same way, or none when h is "".
//   detailedText()     only when text() or informativeText() is shortened:
//                      shownErrorText(x, kShownDetailsLength) of each x of m
//                      and h that is, a line each.
//   Ctrl+C             copies m itself, whichever part of the box has focus.
// Both texts are plain text and selectable with the mouse. An exception that
// is not a std::exception is "Unknown error.".
std::unique_ptr<QMessageBox> makeErrorBox(QWidget* parent, const std::exception_ptr& error);

// makeErrorBox(), run until closed.
void showErrorBox(QWidget* parent, const std::exception_ptr& error);

// A failed command in one line, for a notice rather than a box:
// "Line L, field F: <message>" for a DataFileError, else the message alone,
// shown as shownErrorText() shows it and without the full stop.
QString errorNoticeText(const std::exception_ptr& error);

}  // namespace chartfile
