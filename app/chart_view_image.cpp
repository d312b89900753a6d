// The chart's pictures: PNG and PDF files, and the clipboard's image.
#include <QBuffer>
#include <QFileDialog>
#include <QPdfWriter>
#include <stdexcept>

#include "app/chart_view.h"
#include "app/error_box.h"
#include "app/settings.h"
#include "chart_data/data_file.h"

namespace chartfile {
namespace {

// The save dialog adds the chosen type's extension to a bare name itself, so
// that it asks before replacing that file. Dialogs of the desktop that do not
// are covered by imageFileName.
class ImageFileDialog : public QFileDialog {
 public:
  ImageFileDialog(QWidget* parent, const QString& filters)
      : QFileDialog(parent, QStringLiteral("Save image"),
                    lastDirectory(QStringLiteral("image")) + QStringLiteral("/chart.png"), filters) {
    setAcceptMode(QFileDialog::AcceptSave);
  }

 protected:
  void accept() override {
    setDefaultSuffix(selectedNameFilter() == QLatin1String(ChartView::kPdfFilter) ? QStringLiteral("pdf")
                                                                                 : QStringLiteral("png"));
    QFileDialog::accept();
  }
};

}  // namespace

// While it lives, the chart is drawn on white instead of the window's face.
class ChartView::WhiteGround {
 public:
  explicit WhiteGround(ChartView& view) : view_(view), face_(view.mBackgroundBrush) {
    view_.setBackground(QBrush(Qt::white));
  }
  ~WhiteGround() { view_.setBackground(face_); }
  WhiteGround(const WhiteGround&) = delete;
  WhiteGround& operator=(const WhiteGround&) = delete;

 private:
  ChartView& view_;
  QBrush face_;
};

QPixmap ChartView::picture() {
  const WhiteGround white(*this);
  return toPixmap(0, 0, devicePixelRatioF());
}

QByteArray ChartView::pdfBytes() {
  // As savePdf() draws, but into memory: one page the size of the view, in points.
  const WhiteGround white(*this);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const QRect oldViewport = viewport();
  setViewport(QRect(QPoint(0, 0), size()));
  bool drawn = false;
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(logicalDpiX());
    writer.setPageLayout(QPageLayout(QPageSize(viewport().size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF()));
    QCPPainter painter;
    if (painter.begin(&writer)) {
      painter.setMode(QCPPainter::pmVectorized);
      painter.setMode(QCPPainter::pmNoCaching);
      painter.setWindow(mViewport);
      draw(&painter);
      drawn = painter.end();
    }
  }
  setViewport(oldViewport);
  if (!drawn || buffer.data().isEmpty()) throw std::runtime_error("Stream write error");
  return buffer.data();
}

void ChartView::saveImage(const QString& path) {
  // Drawn in memory first and written as z.txt is, so that a failure leaves
  // the file that was there whole.
  QByteArray bytes;
  if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
    bytes = pdfBytes();
  } else {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture().toImage().save(&buffer, "PNG")) throw std::runtime_error("Stream write error");
  }
  writeWholeFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()));
}

QString ChartView::imageFileName(const QString& typed, const QString& nameFilter) {
  for (const char* known : {".png", ".pdf"})
    if (typed.endsWith(QLatin1String(known), Qt::CaseInsensitive)) return typed;
  return typed + (nameFilter == QLatin1String(kPdfFilter) ? QStringLiteral(".pdf") : QStringLiteral(".png"));
}

void ChartView::askAndSaveImage() {
  ImageFileDialog dialog(this, QStringLiteral("%1;;%2").arg(QLatin1String(kPngFilter), QLatin1String(kPdfFilter)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = imageFileName(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
  rememberDirectory(QStringLiteral("image"), path);
  try {
    saveImage(path);
  } catch (...) {
    showErrorBox(this, std::current_exception());
  }
}

}  // namespace chartfile
