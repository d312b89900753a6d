// The chart's pictures: PNG, JPEG, PDF and SVG files, and the clipboard's image.
#include <QBuffer>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfWriter>
#include <QSpinBox>
#include <QSvgGenerator>
#include <stdexcept>

#include "app/chart_view.h"
#include "app/error_box.h"
#include "app/settings.h"
#include "chart_data/data_file.h"

namespace chartfile {
namespace {

struct KnownType {
  ChartView::ImageType type;
  const char* filter;
  const char* suffix;  // the one the dialog adds
  // Bound in place by aggregate initialisation, so the lists live as long as the static table.
  std::initializer_list<const char*> extensions;
};
// The first row doubles as the fallback of knownTypeOfFilter(), so PNG must stay first. The dialog
// offers the filters in this order.
const KnownType kKnownTypes[] = {
    {ChartView::ImageType::Png, ChartView::kPngFilter, "png", {".png"}},
    {ChartView::ImageType::Jpeg, ChartView::kJpegFilter, "jpg", {".jpg", ".jpeg"}},
    {ChartView::ImageType::Pdf, ChartView::kPdfFilter, "pdf", {".pdf"}},
    {ChartView::ImageType::Svg, ChartView::kSvgFilter, "svg", {".svg"}},
};

const KnownType& knownTypeOfFilter(const QString& nameFilter) {
  for (const KnownType& known : kKnownTypes)
    if (nameFilter == QLatin1String(known.filter)) return known;
  return kKnownTypes[0];
}

bool isRaster(ChartView::ImageType type) {
  return type == ChartView::ImageType::Png || type == ChartView::ImageType::Jpeg;
}

// Qt's own dialog, for the size row the desktop's cannot hold. It adds the
// chosen type's extension to a bare name itself, so that it asks before
// replacing that file; imageFileName covers the rest.
class ImageFileDialog : public QFileDialog {
 public:
  ImageFileDialog(QWidget* parent, QSize size)
      : QFileDialog(parent, QStringLiteral("Save image"),
                    lastDirectory(QStringLiteral("image")) + QStringLiteral("/chart.png")) {
    // Set before layout() is used: only Qt's own dialog has a widget layout that can take another
    // row.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const KnownType& known : kKnownTypes) filters << QLatin1String(known.filter);
    setNameFilters(filters);
    width_ = sizeBox(size.width(), QStringLiteral("imageWidth"));
    height_ = sizeBox(size.height(), QStringLiteral("imageHeight"));
    auto* row = new QHBoxLayout;
    row->addWidget(width_);
    row->addWidget(new QLabel(QStringLiteral("\u00d7")));
    row->addWidget(height_);
    row->addWidget(new QLabel(QStringLiteral("pixels (PNG and JPEG)")));
    row->addStretch();
    // The dialog's inner layout is not a documented part of Qt, hence the checked cast. The row
    // goes below the last one present.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
      const int at = grid->rowCount();
      auto* label = new QLabel(QStringLiteral("Size:"));
      label->setBuddy(width_);
      grid->addWidget(label, at, 0);
      grid->addLayout(row, at, 1);
    }
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& filter) { showSizeFor(filter); });
    // The signal comes only when the user picks a filter, so the first state is set by hand.
    showSizeFor(selectedNameFilter());
  }
  QSize imageSize() const { return {width_->value(), height_->value()}; }

 protected:
  void accept() override {
    // Set at the last moment, so it follows the filter chosen last: "chart" with the JPEG filter
    // becomes "chart.jpg" before the base class looks for an existing file.
    setDefaultSuffix(QLatin1String(knownTypeOfFilter(selectedNameFilter()).suffix));
    QFileDialog::accept();
  }

 private:
  QSpinBox* sizeBox(int value, const QString& name) {
    auto* box = new QSpinBox(this);
    box->setObjectName(name);
    box->setRange(1, ChartView::kMaxImagePixels);
    box->setValue(value);
    return box;
  }
  void showSizeFor(const QString& filter) {
    const bool raster = isRaster(knownTypeOfFilter(filter).type);
    width_->setEnabled(raster);
    height_->setEnabled(raster);
  }

  QSpinBox* width_;
  QSpinBox* height_;
};

}  // namespace

// While it lives, the chart is drawn on white instead of the window's face.
class ChartView::WhiteGround {
 public:
  // The old brush is copied before the body replaces it, and the destructor puts it back on a
  // throw as well.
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
  // Zero width and height mean the plot's present size. The pixmap is complete before the white
  // ground goes.
  return toPixmap(0, 0, devicePixelRatioF());
}

QSize ChartView::defaultImageSize() const {
  const double ratio = devicePixelRatioF();
  // Each side is capped by itself: 800x600 at ratio 1.5 gives 1200x900, while 10000x5000 device
  // pixels give 8192x5000.
  return QSize(qRound(width() * ratio), qRound(height() * ratio)).boundedTo({kMaxImagePixels, kMaxImagePixels});
}

// Exactly `size` pixels, laid out at that size over the device pixel ratio, so
// that the default size gives what the screen shows.
QImage ChartView::imageOfSize(QSize size) {
  const WhiteGround white(*this);
  const double ratio = devicePixelRatioF();
  // The layout is in whole logical pixels, at least one each way. At ratio 1.5, 1201x900 is laid
  // out as 801x600.
  const QSize layout(std::max(1, qRound(size.width() / ratio)), std::max(1, qRound(size.height() / ratio)));
  QImage image(size, QImage::Format_RGB32);
  // QImage reports a failed allocation by being null, not by throwing.
  if (image.isNull()) throw std::bad_alloc();
  image.fill(Qt::white);
  const QRect oldViewport = viewport();
  // draw() lays the plot out for this viewport through updateLayout(), so a view still fitted is
  // fitted to the picture's size.
  setViewport(QRect(QPoint(0, 0), layout));
  QCPPainter painter;
  if (painter.begin(&image)) {
    // Cached pixmaps are made for the screen's resolution and would be scaled with the picture.
    painter.setMode(QCPPainter::pmNoCaching);
    // Taken from the rounded layout, not from the ratio, so the drawing fills the image to its
    // edge: 1201 / 801 is about 1.4994, not 1.5.
    const double scaleX = double(size.width()) / layout.width();
    const double scaleY = double(size.height()) / layout.height();
    // Cosmetic pens stay one pixel wide whatever the scale; enlarged pictures need lines that grow
    // along.
    if (scaleX > 1.0 || scaleY > 1.0) painter.setMode(QCPPainter::pmNonCosmetic);
    painter.scale(scaleX, scaleY);
    draw(&painter);
    painter.end();
  }
  setViewport(oldViewport);
  updateLayout();  // the mouse and the next frame work on the screen's layout, not the picture's
  return image;
}

QByteArray ChartView::vectorBytes(const std::function<std::unique_ptr<QPaintDevice>(QBuffer&)>& makeDevice) {
  const WhiteGround white(*this);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const QRect oldViewport = viewport();
  setViewport(QRect(QPoint(0, 0), size()));
  bool drawn = false;
  {  // a device writes its last bytes as it goes
    // The painter is declared after the device and so is destroyed before it. The device must be
    // gone before the buffer is read below, or the end of the document could be lacking.
    const std::unique_ptr<QPaintDevice> device = makeDevice(buffer);
    QCPPainter painter;
    if (painter.begin(device.get())) {
      painter.setMode(QCPPainter::pmVectorized);
      painter.setMode(QCPPainter::pmNoCaching);
      // Maps the view's logical pixels onto the whole device, whatever its resolution, so the
      // device makers need not scale anything.
      painter.setWindow(mViewport);
      draw(&painter);
      drawn = painter.end();
    }
  }
  setViewport(oldViewport);
  // Checked after the viewport is back, so a failed drawing leaves the screen's layout alone.
  if (!drawn || buffer.data().isEmpty()) throw std::runtime_error("Stream write error");
  return buffer.data();
}

QByteArray ChartView::pdfBytes() {
  // One page the size of the view, in points.
  return vectorBytes([this](QBuffer& buffer) {
    auto writer = std::make_unique<QPdfWriter>(&buffer);
    // A view 640 wide makes a page of 640 points, which at 96 dots per inch is about 853 device
    // units; the painter's window in vectorBytes() spreads the 640 over them.
    writer->setResolution(logicalDpiX());
    // ExactMatch keeps Qt from snapping a view of nearly a standard paper size to that paper, and
    // the empty margins leave the whole page to the chart.
    writer->setPageLayout(QPageLayout(QPageSize(size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF()));
    return writer;
  });
}

QByteArray ChartView::svgBytes() {
  return vectorBytes([this](QBuffer& buffer) {
    auto generator = std::make_unique<QSvgGenerator>();
    generator->setOutputDevice(&buffer);
    generator->setSize(size());
    // With the view box equal to the size, one SVG unit is one logical pixel of the view.
    generator->setViewBox(QRect(QPoint(0, 0), size()));
    generator->setResolution(logicalDpiX());
    generator->setTitle(QStringLiteral("TChart"));
    return generator;
  });
}

std::optional<ChartView::ImageType> ChartView::imageTypeOf(const QString& path) {
  for (const KnownType& known : kKnownTypes)
    for (const char* extension : known.extensions)
      if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) return known.type;
  return std::nullopt;
}

void ChartView::saveImage(const QString& path) { saveImage(path, imageTypeOf(path).value_or(ImageType::Png)); }

void ChartView::saveImage(const QString& path, ImageType type, QSize size) {
  // Drawn in memory first and written as z.txt is, so that a failure leaves
  // the file that was there whole.
  QByteArray bytes;
  if (type == ImageType::Pdf) {
    bytes = pdfBytes();
  } else if (type == ImageType::Svg) {
    bytes = svgBytes();
  } else {
    // QSize() is -1x-1 and alone means that no size was asked for; 0x0 goes on to the range check
    // and is refused. PDF and SVG never look at the size.
    if (size == QSize()) size = defaultImageSize();
    if (size.width() < 1 || size.height() < 1 || size.width() > kMaxImagePixels || size.height() > kMaxImagePixels)
      throw std::runtime_error("The picture size " + std::to_string(size.width()) + "x" +
                               std::to_string(size.height()) + " is not between 1x1 and " +
                               std::to_string(kMaxImagePixels) + "x" + std::to_string(kMaxImagePixels));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool jpeg = type == ImageType::Jpeg;
    // JPEG is saved at quality 90; -1 leaves PNG at Qt's default. A failed encoding throws before
    // the file is touched.
    if (!imageOfSize(size).save(&buffer, jpeg ? "JPG" : "PNG", jpeg ? 90 : -1))
      throw std::runtime_error("Stream write error");
  }
  writeWholeFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()));
}

QString ChartView::imageFileName(const QString& typed, const QString& nameFilter) {
  // A known extension wins over the filter: "a.svg" stays so with the PDF filter chosen.
  // "chart.v2" with the JPEG filter becomes "chart.v2.jpg".
  if (imageTypeOf(typed).has_value()) return typed;
  return typed + QLatin1Char('.') + QLatin1String(knownTypeOfFilter(nameFilter).suffix);
}

void ChartView::askAndSaveImage() {
  ImageFileDialog dialog(this, defaultImageSize());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = imageFileName(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
  // Done before saving, so the next dialog opens there even if the write fails.
  rememberDirectory(QStringLiteral("image"), path);
  try {
    saveImage(path, imageTypeOf(path).value_or(ImageType::Png), dialog.imageSize());
  } catch (...) {
    showErrorBox(this, std::current_exception());
  }
}

}  // namespace chartfile
