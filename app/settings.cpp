/*
 * Keeps the dialog folders, recent files and live ranges in the user's settings. Each function
 * opens its own QSettings, which writes its changes out when it is destroyed. What is read back is
 * checked, as the stored text may be outdated or edited by hand.
 */
#include "app/settings.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace chartfile {

std::unique_ptr<QSettings> programSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("chartfile"),
                                     QStringLiteral("chartfile"));
}

QString lastDirectory(const QString& dialog) {
  const QString folder = programSettings()->value(QStringLiteral("directories/") + dialog).toString();
  // A folder deleted or unmounted since then gives the current directory too.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath();
}

void rememberDirectory(const QString& dialog, const QString& chosenFile) {
  // Stores the folder, not the file: data/run.txt chosen while in /work gives /work/data.
  programSettings()->setValue(QStringLiteral("directories/") + dialog, QFileInfo(chosenFile).absolutePath());
}

QStringList recentFiles() {
  QStringList files = programSettings()->value(QStringLiteral("recentFiles")).toStringList();
  // Empty entries go before the cut, so that they take up none of the kRecentFiles places.
  files.removeAll(QString());
  return files.mid(0, kRecentFiles);
}

void addRecentFile(const QString& path) {
  QStringList files = recentFiles();
  // A file opened again moves to the front instead of appearing twice: A, B, C and then B gives B,
  // A, C. The match is by exact text.
  files.removeAll(path);
  files.prepend(path);
  programSettings()->setValue(QStringLiteral("recentFiles"), files.mid(0, kRecentFiles));
}

LiveRange storedLiveRange(const QString& chart) {
  const std::unique_ptr<QSettings> settings = programSettings();
  const QString kind = settings->value(QStringLiteral("charts/%1/last").arg(chart)).toString();
  bool ok = false;
  const double amount = settings->value(QStringLiteral("charts/%1/lastAmount").arg(chart)).toDouble(&ok);
  if (!ok || !std::isfinite(amount) || amount <= 0) return {};
  // At least 1, so that rounding down cannot give 0 points, and at most 2e9, which still fits a
  // 32-bit int. 250.7 becomes 250.
  if (kind == QLatin1String("points") && amount >= 1 && amount <= 2e9)
    return {LiveRange::Kind::Points, std::floor(amount)};
  if (kind == QLatin1String("span")) return {LiveRange::Kind::Span, amount};
  return {};
}

void storeLiveRange(const QString& chart, const LiveRange& live) {
  const std::unique_ptr<QSettings> settings = programSettings();
  const QString kind = !live.on() ? QStringLiteral("all")
                       : live.kind == LiveRange::Kind::Points ? QStringLiteral("points")
                                                              : QStringLiteral("span");
  settings->setValue(QStringLiteral("charts/%1/last").arg(chart), kind);
  settings->setValue(QStringLiteral("charts/%1/lastAmount").arg(chart), live.on() ? live.amount : 0.0);
}

}  // namespace chartfile
