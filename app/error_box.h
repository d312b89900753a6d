#pragma once
#include <QString>
#include <exception>

class QWidget;

namespace chartfile {

// The text a failed command shows: the message with "." appended unless it ends
// in "." or a character that sorts before it, and, for a fault in the data file,
// a second line saying where it is.
QString errorBoxText(const std::exception& error);

// The one modal box for a failed command: error icon, OK, the application's
// title as caption. Very long messages are shown shortened, in full under
// "Show Details...".
void showErrorBox(QWidget* parent, const std::exception_ptr& error);

}  // namespace chartfile
