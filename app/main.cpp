#include <QApplication>

#include "app/main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  chartfile::TForm1 window;
  window.show();
  return application.exec();
}
