// The chart's pictures: each type, its size, and the save dialog's choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QMenu>
#include <QSpinBox>

#include "app/chart_view.h"
#include "chart_data/curve_generation.h"
#include "chart_view_support.h"
#include "gui_support.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

using test::CreatedView;
using test::TempDir;
using Type = ChartView::ImageType;

// Builds the path with std::filesystem and hands it on as the QString that Qt's file calls take.
QString pathIn(const TempDir& dir, const std::string& name) { return QString::fromStdString((dir / name).string()); }

// One view serves all the cases in turn, so a save that left the view laid out for its picture
// would spoil the ones after it.
TEST(ChartViewImage, EachTypeStartsAsItsFormatDoesAndRastersTakeTheirSize) {
  const struct {
    const char* name;
    Type type;
    // Left as {} it is QSize(), which is -1x-1, and the picture then takes the view's own size.
    QSize size;         // asked for
    const char* start;  // of the file
    QSize drawn;        // as a reader sees it; empty for vector types
  } cases[] = {
      {"a.png", Type::Png, {}, "\x89PNG\r\n\x1a\n", {410, 293}},
      {"a.png", Type::Png, {1200, 300}, "\x89PNG", {1200, 300}},
      {"a.jpg", Type::Jpeg, {}, "\xff\xd8\xff", {410, 293}},
      {"a.jpeg", Type::Jpeg, {8192, 64}, "\xff\xd8\xff", {8192, 64}},
      {"a.pdf", Type::Pdf, {}, "%PDF-", {}},
      {"a.svg", Type::Svg, {}, "<?xml", {}},
  };
  CreatedView v;
  // The 410x293 expected of the default-size rasters and of the SVG's viewBox comes from here.
  v.view.resize(410, 293);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size.width()));
    // A new directory for each case, because a.png is written twice and must not be a leftover of
    // the case before.
    TempDir dir;
    // Taken before the save, since a picture of 1200x300 needs a plot area unlike the one on
    // screen.
    const QRect plotted = v.view.axisRect()->rect();
    v.view.saveImage(pathIn(dir, c.name), c.type, c.size);
    EXPECT_EQ(v.view.axisRect()->rect(), plotted) << "the view is laid out for the screen again, for the mouse";
    const std::string bytes = test::readBytes(dir / c.name);
    // A file shorter than the signature gives a shorter substr and fails here without throwing.
    EXPECT_EQ(bytes.substr(0, std::strlen(c.start)), c.start);
    if (!c.drawn.isEmpty()) {
      // A file that cannot be decoded gives a null image of 0x0, which the size check catches.
      const QImage image(pathIn(dir, c.name));
      EXPECT_EQ(image.size(), c.drawn);
      if (c.type == Type::Png) {  // JPEG's colours are near, not exact
        EXPECT_GT(test::pixelsNear(image, QColor(0, 128, 0)), 20) << "the curves are drawn at any size";
        EXPECT_EQ(image.pixelColor(4, 4), QColor(Qt::white));
      }
    }
    if (c.type == Type::Svg) {
      EXPECT_NE(bytes.find("<svg"), std::string::npos);
      EXPECT_NE(bytes.find("viewBox=\"0 0 410 293\""), std::string::npos) << "the view's size";
    }
  }
}

TEST(ChartViewImage, ASizeOutOfRangeIsRefusedAndWritesNothing) {
  CreatedView v;
  TempDir dir;
  // One past the limit on either side, then zero and negative. QSize(0, 100) is empty to isEmpty()
  // just as QSize() is, yet it is refused and does not fall back to the view's size.
  for (const QSize size : {QSize(8193, 100), QSize(100, 8193), QSize(0, 100), QSize(100, -5)}) {
    EXPECT_EQ(test::thrownMessage([&] { v.view.saveImage(pathIn(dir, "a.png"), Type::Png, size); }),
              "The picture size " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                  " is not between 1x1 and 8192x8192");
  }
  // The directory is shared by all four sizes, so one look after the loop covers each of them.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
}

TEST(ChartViewImage, TheTypeComesFromTheExtensionInAnyCase) {
  const struct {
    const char* name;
    // Only the last extension counts, so a.jpg.x has no type, and neither has a bare "png" without
    // its dot.
    std::optional<Type> type;
  } cases[] = {
      {"a.png", Type::Png},      {"a.PNG", Type::Png}, {"a.jpg", Type::Jpeg},   {"a.JPEG", Type::Jpeg},
      {"a.pdf", Type::Pdf},      {"a.Svg", Type::Svg}, {"a.txt", std::nullopt}, {"png", std::nullopt},
      {"a.jpg.x", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ChartView::imageTypeOf(c.name), c.type) << c.name;
  // A known extension in the name wins over the filter; a name without one gets the filter's,
  // which for JPEG is .jpg.
  EXPECT_EQ(ChartView::imageFileName("/d/plot.jpg", ChartView::kPngFilter), "/d/plot.jpg");
  EXPECT_EQ(ChartView::imageFileName("/d/plot", ChartView::kJpegFilter), "/d/plot.jpg");
  EXPECT_EQ(ChartView::imageFileName("/d/plot", ChartView::kSvgFilter), "/d/plot.svg");
  EXPECT_EQ(ChartView::imageFileName("/d/plot.svg", ChartView::kPdfFilter), "/d/plot.svg");
}

// "Save image…" as the user types and chooses in it.
TEST(ChartViewImage, TheDialogTakesTheTypedOrChosenTypeAndTheSize) {
  const struct {
    const char* typed;
    const char* filter;
    QSize size;  // typed into the size row; empty: left as offered
    const char* written;
    const char* start;
    QSize drawn;  // empty for vector types
  } cases[] = {
      {"plot.jpg", ChartView::kPngFilter, {}, "plot.jpg", "\xff\xd8\xff", {410, 293}},
      {"plot", ChartView::kJpegFilter, {640, 480}, "plot.jpg", "\xff\xd8\xff", {640, 480}},
      {"plot", ChartView::kPngFilter, {2000, 1000}, "plot.png", "\x89PNG", {2000, 1000}},
      {"plot", ChartView::kSvgFilter, {}, "plot.svg", "<?xml", {}},
      {"plot.svg", ChartView::kPngFilter, {}, "plot.svg", "<?xml", {}},
      {"plot.PNG", ChartView::kPdfFilter, {}, "plot.PNG", "\x89PNG", {410, 293}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " as " + c.filter);
    CreatedView v;
    v.view.resize(410, 293);
    TempDir dir;
    QSize offered;
    bool sizeEnabled = false;
    // Set up before the menu runs, because the modal dialog holds runMenu until it is closed; the
    // lambda fills the locals above meanwhile.
    test::onNextModal<QFileDialog>([&](QFileDialog* dialog) {
      // Selecting the filter from code does not send textActivated, so the signal is emitted by
      // hand further down.
      dialog->selectNameFilter(QString::fromLatin1(c.filter));
      auto* width = dialog->findChild<QSpinBox*>(QStringLiteral("imageWidth"));
      auto* height = dialog->findChild<QSpinBox*>(QStringLiteral("imageHeight"));
      if (width == nullptr || height == nullptr) {
        // The failure does not leave the lambda: the dialog is still accepted below, so runMenu
        // can return.
        ADD_FAILURE() << "no size row";
      } else {
        // Read before anything is chosen or typed, to be compared with the view's default size.
        offered = {width->value(), height->value()};
        // As the user picks a type from the list.
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
          emit types->textActivated(c.filter);
        // Read after the signal, so that it shows the state for the chosen type.
        sizeEnabled = width->isEnabled();
        if (!c.size.isEmpty()) {
          width->setValue(c.size.width());
          height->setValue(c.size.height());
        }
      }
      test::typeFileNameAndAccept(dialog, pathIn(dir, c.typed));
    });
    v.runMenu("Save image\u2026");
    EXPECT_EQ(offered, v.view.defaultImageSize());
    // As a std::string it is compared by its text, not by the address of the literal.
    const std::string filter = c.filter;
    // The size row follows the chosen filter, not the typed name: plot.PNG under the PDF filter
    // has it disabled, and the PNG is written at 410x293.
    EXPECT_EQ(sizeEnabled, filter == ChartView::kPngFilter || filter == ChartView::kJpegFilter)
        << "the size is for PNG and JPEG";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().filename());
    // The whole listing is compared, so a second file, or one with an extension added to plot.svg,
    // fails too.
    EXPECT_EQ(files, std::vector<std::string>{c.written});
    const std::string bytes = test::readBytes(dir / c.written);
    EXPECT_EQ(bytes.substr(0, std::strlen(c.start)), c.start);
    if (!c.drawn.isEmpty()) {
      EXPECT_EQ(QImage(pathIn(dir, c.written)).size(), c.drawn);
    }
  }
}

}  // namespace
}  // namespace chartfile
