#include "app/settings.h"

#include <QDir>
#include <QFileInfo>

namespace chartfile {

std::unique_ptr<QSettings> programSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("chartfile"),
                                     QStringLiteral("chartfile"));
}

QString lastDirectory(const QString& dialog) {
  const QString folder = programSettings()->value(QStringLiteral("directories/") + dialog).toString();
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath();
}

void rememberDirectory(const QString& dialog, const QString& chosenFile) {
  programSettings()->setValue(QStringLiteral("directories/") + dialog, QFileInfo(chosenFile).absolutePath());
}

QStringList recentFiles() {
  QStringList files = programSettings()->value(QStringLiteral("recentFiles")).toStringList();
  files.removeAll(QString());
  return files.mid(0, kRecentFiles);
}

void addRecentFile(const QString& path) {
  QStringList files = recentFiles();
  files.removeAll(path);
  files.prepend(path);
  programSettings()->setValue(QStringLiteral("recentFiles"), files.mid(0, kRecentFiles));
}

}  // namespace chartfile
