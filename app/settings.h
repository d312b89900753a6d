#pragma once
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

namespace chartfile {

// What the program keeps between runs, in the user's configuration folder
// (chartfile/chartfile.conf). Tests point QSettings::setPath elsewhere.
std::unique_ptr<QSettings> programSettings();

// The folder the file dialog named `dialog` showed a file in last; the
// current directory before the first.
QString lastDirectory(const QString& dialog);
void rememberDirectory(const QString& dialog, const QString& chosenFile);

// The files loaded last, newest first, as absolute paths; at most kRecentFiles.
inline constexpr int kRecentFiles = 8;
QStringList recentFiles();
void addRecentFile(const QString& path);

}  // namespace chartfile
