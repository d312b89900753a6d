#pragma once
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/chart_fit.h"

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

// The Last choice of the chart named `chart` when the window closed last;
// All before the first, or where what is kept makes no choice.
LiveRange storedLiveRange(const QString& chart);
void storeLiveRange(const QString& chart, const LiveRange& live);

}  // namespace chartfile
