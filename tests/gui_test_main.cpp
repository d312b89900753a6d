#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  // No display is needed: the window draws into memory, on a desktop-sized screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" CHARTFILE_TEST_SCREEN);
  testing::InitGoogleTest(&argc, argv);
  // Settings the tests make go to a folder of their own, never the user's.
  const QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
