// One list of slot calls drawn through the table into a QImage, the SVG
// writer (read back and compared with the image) and PDF writers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cstdlib>

#include "host/platform/drawing_device.h"
#include "host/platform/svg_writer.h"
#include "tests/host/platform/qt_test_app.h"

namespace kvx {
namespace {

constexpr int kW = 160, kH = 120;

StyleRecord Style(uint8_t line, uint8_t flags, uint32_t color, uint32_t fill) {
  StyleRecord s;
  InitStyleRecord(&s);
  s.lineStyle = line;
  s.flags = flags;
  s.color = color;
  s.fillColor = fill;
  return s;
}

// What a figure draw sends: background, a clipped plot area, a filled
// polygon, a curve, a marker, an image and text.
void DrawCallList(const DeviceCallbacks& t, void* dev) {
  t.clip(0, kW, 0, kH, dev);
  t.fillRect(0, 0, kW, kH, kFillFigure, dev);
  t.restore(dev);
  t.clip(20, 150, 10, 100, dev);
  t.fillRect(20, 10, 150, 100, kFillPlotArea, dev);
  const StyleRecord area = Style(kLineNone, StyleFlags::Fill, 0, ColorWord(0, 128, 255, 255));
  const double ax[] = {30, 70, 70, 30}, ay[] = {20, 20, 60, 60};
  t.polyline(ax, ay, 4, &area, dev);
  const StyleRecord curve = Style(kLineSolid, StyleFlags::Thick, ColorWord(200, 0, 0, 255), 0);
  const double cx[] = {20, 60, 100, 149}, cy[] = {90, 70, 85, 30};
  t.polyline(cx, cy, 4, &curve, dev);
  const StyleRecord marker =
      Style(kLineSolid, StyleFlags::Fill, ColorWord(0, 0, 0, 255), ColorWord(0, 160, 0, 255));
  t.ellipse(120, 50, 8, 8, &marker, dev);
  const unsigned char grey[] = {0, 80, 160, 240};
  for (int row = 0; row < 2; ++row) t.rgbImage(90, 15 + 5 * row, 4, 1, 5, 5, grey + 0, nullptr, nullptr, dev);
  t.restore(dev);
  t.selectFont("Arial", 12, 0, nullptr, dev);
  t.drawText(80, 115, "Title", 5, 8, nullptr, dev);
  t.selectFont(nullptr, 0, 0, nullptr, dev);
}

QImage DrawRaster(DrawingHost* host) {
  QImage img(kW, kH, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  PaintDevice dev(host, &p, host->default_font);
  DrawCallList(host->screen_table, &dev);
  return img;
}

// Pixels whose channels differ by more than a quarter of the range.
int CountDifferent(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::abs(qRed(p) - qRed(q)) > 64 || std::abs(qGreen(p) - qGreen(q)) > 64 ||
           std::abs(qBlue(p) - qBlue(q)) > 64;
    }
  return n;
}

int CountPages(const QByteArray& pdf) {
  return static_cast<int>(
      QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

TEST(VectorDevices, SvgMatchesTheImage) {
  testing::EnsureQtApplication();
  DrawingHost host;
  const QImage raster = DrawRaster(&host);
  QBuffer svg;
  svg.open(QIODevice::WriteOnly);
  {
    SvgDocument document;
    document.out = &svg;
    document.size = QSize(kW, kH);
    SvgWriter gen(document);
    QPainter p(&gen);
    PaintDevice dev(&host, &p, host.default_font);
    EXPECT_FALSE(dev.raster);
    DrawCallList(host.screen_table, &dev);
  }
  QSvgRenderer renderer(svg.data());
  ASSERT_TRUE(renderer.isValid());
  QImage back(kW, kH, QImage::Format_RGB32);
  back.fill(Qt::white);
  {
    QPainter p(&back);
    renderer.render(&p, QRectF(0, 0, kW, kH));
  }
  // Interiors agree exactly; edges and text may be smoothed.
  for (const QPoint at : {QPoint(5, 5), QPoint(25, 15), QPoint(50, 40), QPoint(120, 50),
                          QPoint(92, 17), QPoint(107, 22)})
    EXPECT_EQ(back.pixel(at), raster.pixel(at)) << at.x() << "," << at.y();
  EXPECT_LT(CountDifferent(raster, back), kW * kH / 40);
}

// The SVG keeps fractional coordinates, and what is drawn inside a clip
// stays inside it (the SVG engine writes no clip of its own): a dashed line
// that runs out of its clip is cut at the clip's edge, a filled area is cut
// to it, and an ellipse or a text wholly outside is left out.
TEST(VectorDevices, SvgKeepsFractionsAndClips) {
  testing::EnsureQtApplication();
  DrawingHost host;
  QBuffer svg;
  svg.open(QIODevice::WriteOnly);
  {
    SvgDocument document;
    document.out = &svg;
    document.size = QSize(kW, kH);
    SvgWriter gen(document);
    QPainter p(&gen);
    PaintDevice dev(&host, &p, host.default_font);
    const DeviceCallbacks& t = host.screen_table;
    t.clip(20, 80, 10, 60, &dev);
    const StyleRecord dashed = Style(kLineDashed, 0, ColorWord(0, 0, 255, 255), 0);
    const double lx[] = {30.25, 140.5}, ly[] = {20.75, 20.75};
    t.polyline(lx, ly, 2, &dashed, &dev);
    const StyleRecord area = Style(kLineNone, StyleFlags::Fill, 0, ColorWord(0, 200, 0, 255));
    const double ax[] = {70, 110, 110, 70}, ay[] = {40, 40, 50, 50};
    t.polyline(ax, ay, 4, &area, &dev);
    t.ellipse(130, 30, 5, 5, &area, &dev);
    t.drawText(150, 30, "gone", 4, 1, nullptr, &dev);
    t.restore(&dev);
  }
  const QString text = QString::fromUtf8(svg.data());
  // From 30.25, 20.75 to the clip's edge at 80; the area from 70 to 80.
  EXPECT_TRUE(text.contains(QStringLiteral("d=\"M30.25 20.75l49.75 0\""))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("d=\"M70 40l10 0 0 10-10 0z\"")));
  EXPECT_FALSE(text.contains(QStringLiteral("140.5")));
  EXPECT_FALSE(text.contains(QStringLiteral("110")));
  EXPECT_FALSE(text.contains(QStringLiteral("gone")));
  EXPECT_FALSE(text.contains(QStringLiteral("<ellipse")) || text.contains(QStringLiteral("<circle")));
}

TEST(VectorDevices, PdfAndPrinterHoldOnePage) {
  testing::EnsureQtApplication();
  DrawingHost host;
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&pdf);
    QPainter p(&writer);
    PaintDevice dev(&host, &p, host.default_font);
    DrawCallList(host.print_table, &dev);
  }
  EXPECT_TRUE(pdf.data().startsWith("%PDF-"));
  EXPECT_EQ(CountPages(pdf.data()), 1);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("figure.pdf"));
  {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QPainter p(&printer);
    PaintDevice dev(&host, &p, host.default_font);
    DrawCallList(host.print_table, &dev);
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(CountPages(file.readAll()), 1);
}

}  // namespace
}  // namespace kvx
