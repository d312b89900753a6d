#include "app/error_box.h"

#include <QApplication>
#include <QMessageBox>

#include "chart_data/data_loading.h"

namespace chartfile {

namespace {

constexpr qsizetype kShownLength = 400;

QString withFullStop(QString message) {
  if (message.isEmpty() || message.back() > QLatin1Char('.')) message += QLatin1Char('.');
  return message;
}

// Shortened, and breakable every so often, so that a megabyte-long field still
// gives a box that fits on the screen. Ordinary messages are shown as they are.
QString forDisplay(const QString& text) {
  if (text.size() <= kShownLength / 2) return text;
  QString shown = text.size() <= kShownLength
                      ? text
                      : text.left(kShownLength * 3 / 4) + QStringLiteral(" \u2026 ") + text.right(kShownLength / 4);
  QString broken;
  int run = 0;
  for (const QChar c : shown) {
    broken += c;
    run = c.isSpace() ? 0 : run + 1;
    if (run == 60) {
      broken += QChar(0x200B);  // zero-width space: a place to wrap
      run = 0;
    }
  }
  return broken;
}

}  // namespace

QString errorBoxText(const std::exception& error) {
  QString text = withFullStop(QString::fromLocal8Bit(error.what()));
  if (const auto* fault = dynamic_cast<const DataFileError*>(&error)) {
    text += QStringLiteral("\nLine %1, field %2 of %3")
                .arg(fault->line())
                .arg(fault->field())
                .arg(QString::fromLocal8Bit(fault->file().string()));
  }
  return text;
}

void showErrorBox(QWidget* parent, const std::exception_ptr& error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = errorBoxText(e);
  } catch (...) {
    text = QStringLiteral("Unknown error.");
  }
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), forDisplay(text), QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);
  if (text.size() > kShownLength) box.setDetailedText(text);
  box.exec();
}

}  // namespace chartfile
