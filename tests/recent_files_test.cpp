// The right chart's recent files and the folders of the file dialogs, kept
// with QSettings in a folder of the tests' own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <filesystem>
#include <memory>

#include "app/main_window.h"
#include "app/settings.h"
#include "gui_support.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;

QString text(const fs::path& file) { return QString::fromStdString(file.string()); }

// The entries of the right chart's "Recent files".
QStringList recentEntries(ChartView& view) {
  // The menu has no parent, so the pointer owns it and its actions; the texts are copied out
  // before it goes.
  std::unique_ptr<QMenu> menu(view.makeContextMenu(nullptr));
  for (QAction* action : menu->actions()) {
    if (action->text() != QStringLiteral("Recent files")) continue;
    QStringList texts;
    for (QAction* entry : action->menu()->actions()) texts << entry->text();
    return texts;
  }
  // Marks the test as failed, since the empty list returned next would otherwise pass for an empty
  // submenu.
  ADD_FAILURE() << "no Recent files";
  return {};
}

TEST(RecentFiles, AreTheLastEightOpenedNewestFirstAndOpenAgainFromTheMenu) {
  EXPECT_FALSE(programSettings()->fileName().startsWith(QDir::homePath() + QStringLiteral("/.config")))
      << "tests keep away from the user's settings: " << programSettings()->fileName().toStdString();
  // Entries left by another test would break the check for an empty list below.
  programSettings()->clear();
  test::TempDir dir;
  TForm1 form;
  EXPECT_TRUE(recentEntries(*form.chartView2()).isEmpty());
  // Ten files against a limit of eight: f0 and f1 drop out, leaving f9 down to f2.
  for (int i = 0; i < 10; ++i) {
    const fs::path file = dir / QStringLiteral("f%1.txt").arg(i).toStdString();
    // File i holds one point with X = i, so the chart's first X tells which file was loaded.
    test::writeBytes(file, QStringLiteral("%1 1 \r\n").arg(i).toStdString());
    form.openDataFile(text(file));
    ASSERT_TRUE(test::waitUntilIdle(form));
  }
  form.openDataFile(text(dir / "f5.txt"));  // again: to the front, once
  ASSERT_TRUE(test::waitUntilIdle(form));
  // f5 moves from fifth place to the front; as it was already listed, f2 is not pushed out.
  const QStringList expected = {text(dir / "f5.txt"), text(dir / "f9.txt"), text(dir / "f8.txt"),
                                text(dir / "f7.txt"), text(dir / "f6.txt"), text(dir / "f4.txt"),
                                text(dir / "f3.txt"), text(dir / "f2.txt")};
  EXPECT_EQ(recentFiles(), expected);
  EXPECT_EQ(recentEntries(*form.chartView2()), expected);

  // Chosen in the menu, after it has closed.
  {
    std::unique_ptr<QMenu> menu(form.chartView2()->makeContextMenu(nullptr));
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Recent files")) action->menu()->actions().at(3)->trigger();
    // Still the old file straight after the trigger: the opening is put off until events run,
    // which the wait below allows.
    EXPECT_EQ(form.chart2File(), text(dir / "f5.txt")) << "ran inside the menu's handler";
  }
  ASSERT_TRUE(test::waitUntilIdle(form));
  EXPECT_EQ(form.chart2File(), text(dir / "f7.txt"));
  // Entry 3 of f5, f9, f8, f7 is f7, whose only X is 7.
  EXPECT_EQ(form.Chart2->series(0).xValue(0), 7);
  EXPECT_EQ(recentFiles().constFirst(), text(dir / "f7.txt"));
}

TEST(RecentFiles, EachFileDialogOpensInTheFolderChosenInItLast) {
  programSettings()->clear();
  test::TempDir dir;
  fs::create_directory(dir / "data");
  test::writeBytes(dir / "data" / "a.txt", "1 2 \r\n");
  TForm1 form;
  // Open data file…: chosen in data/, the next one opens there.
  test::onNextModal<QFileDialog>(
      [&](QFileDialog* dialog) { test::typeFileNameAndAccept(dialog, text(dir / "data" / "a.txt")); });
  {
    std::unique_ptr<QMenu> menu(form.chartView2()->makeContextMenu(nullptr));
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Open data file\u2026")) action->trigger();
  }
  ASSERT_TRUE(test::waitUntilIdle(form));
  // The first dialog has to be gone before the next handler is set, or that handler could meet it
  // instead of the second.
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 10000));
  EXPECT_EQ(lastDirectory(QStringLiteral("load")), text(dir / "data"));
  // Doubles as the sign that the second dialog appeared: it stays empty until the handler fills
  // it.
  QString opened;
  test::onNextModal<QFileDialog>([&](QFileDialog* dialog) {
    opened = dialog->directory().absolutePath();
    dialog->reject();
  });
  {
    std::unique_ptr<QMenu> menu(form.chartView2()->makeContextMenu(nullptr));
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Open data file\u2026")) action->trigger();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
  EXPECT_EQ(opened, text(dir / "data"));
  // Each key has its own folder: "load" already points to data/, while "export" still falls back
  // to the current directory.
  EXPECT_EQ(lastDirectory(QStringLiteral("export")), QDir::currentPath()) << "before any choice";
  // out.csv is never created; what is remembered is the folder part of the path.
  rememberDirectory(QStringLiteral("export"), text(dir / "data" / "out.csv"));
  EXPECT_EQ(lastDirectory(QStringLiteral("export")), text(dir / "data"));
  fs::remove_all(dir / "data");
  EXPECT_EQ(lastDirectory(QStringLiteral("export")), QDir::currentPath()) << "a folder that is gone";
}

}  // namespace
}  // namespace chartfile
