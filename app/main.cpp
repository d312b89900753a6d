#include <QApplication>
#include <QIcon>

#include "app/main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Task bars and docks take the icon from here and group the window with its menu entry.
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("chartfile")));
  QGuiApplication::setDesktopFileName(QStringLiteral("chartfile"));
  chartfile::TForm1 window;
  window.show();
  return application.exec();
}
