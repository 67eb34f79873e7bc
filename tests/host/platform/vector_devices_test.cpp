// One list of slot calls drawn through the table into a QImage, the SVG
// writer (read back and compared with the image) and PDF writers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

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
    EXPECT_FALSE(dev.writes_points);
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
    EXPECT_TRUE(dev.writes_points);
    DrawCallList(host.print_table, &dev);
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(CountPages(file.readAll()), 1);
}

// The points of the PDF's path operators "x y m" and "x y l", in the order
// written, from every Flate stream of the file.
std::vector<QPointF> PdfPathPoints(const QByteArray& pdf) {
  std::vector<QPointF> points;
  for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at + 1)) {
    if (at >= 3 && pdf.mid(at - 3, 3) == "end") continue;
    const qsizetype start = at + 7, end = pdf.indexOf("endstream", start);
    if (end < 0) break;
    // qUncompress wants the length first; it grows its buffer when short.
    QByteArray packed(4, 0);
    packed[1] = 1;
    packed.append(pdf.mid(start, end - start));
    const QByteArray text = qUncompress(packed);
    for (const QByteArray& line : text.split('\n')) {
      const QList<QByteArray> words = line.simplified().split(' ');
      if (words.size() == 3 && (words[2] == "m" || words[2] == "l"))
        points.emplace_back(words[0].toDouble(), words[1].toDouble());
    }
  }
  return points;
}

double DistanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b) {
  const QPointF d = b - a;
  const double length2 = QPointF::dotProduct(d, d);
  const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0) : 0;
  const QPointF q = a + t * d;
  return std::hypot(p.x() - q.x(), p.y() - q.y());
}

// The PDF writes nine significant digits.
bool SamePoint(const QPointF& written, double x, double y) {
  return std::abs(written.x() - x) <= 1e-6 * std::max(1.0, std::abs(x)) * 10 &&
         std::abs(written.y() - y) <= 1e-6 * std::max(1.0, std::abs(y)) * 10;
}

// One line drawn through the print table on a 1200-dpi PDF writer, with
// the painter at `scale` device units a figure unit and moved by (dx, dy),
// as printing a figure has it; the path points read back, in figure units.
std::vector<QPointF> PdfLine(const std::vector<double>& x, const std::vector<double>& y,
                             const StyleRecord& style, double scale, double dx, double dy) {
  DrawingHost host;
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&pdf);
    writer.setResolution(1200);
    QPainter p(&writer);
    p.translate(dx, dy);
    p.scale(scale, scale);
    PaintDevice dev(&host, &p, host.default_font);
    EXPECT_TRUE(dev.writes_points);
    host.print_table.polyline(x.data(), y.data(), static_cast<int32_t>(x.size()), &style, &dev);
  }
  return PdfPathPoints(pdf.data());
}

// A dense line on a PDF writer is written as the points where it turns by
// more than 1/9600 inch (0.125 units of the writer's 1200 dpi): far fewer
// points than the line has, each a point of the line in its order, with its
// first and last; every point of the line within 0.125 units of the path
// written; and the path turning at a point by no more than the pen's miter
// joins allow for that distance (half width w / 2 = 6.25 units: a turn of
// 2 acos(1 / (1 + 0.125 / 6.25)) = 0.398 radians).
TEST(VectorDevices, PdfWritesADenseLineAsThePointsWhereItTurns) {
  testing::EnsureQtApplication();
  constexpr int kN = 200000;
  constexpr double kScale = 12.5, kDx = 241.5, kDy = 3299.5;
  std::vector<double> x(kN), y(kN);
  for (int i = 0; i < kN; ++i) {
    x[i] = 20 + 120.0 * i / (kN - 1);
    y[i] = 60 + 40 * std::sin(i * 6e-4);
  }
  const StyleRecord solid = Style(kLineSolid, 0, ColorWord(0, 0, 0, 255), 0);
  const std::vector<QPointF> path = PdfLine(x, y, solid, kScale, kDx, kDy);
  ASSERT_GE(path.size(), 2u);
  EXPECT_LT(path.size(), static_cast<size_t>(kN / 50)) << path.size();
  // Points of the line, in order, from the first to the last.
  int at = 0;
  for (const QPointF& q : path) {
    while (at < kN && !SamePoint(q, x[at], y[at])) ++at;
    ASSERT_LT(at, kN) << "not a point of the line: " << q.x() << ", " << q.y();
  }
  EXPECT_TRUE(SamePoint(path.front(), x[0], y[0]));
  EXPECT_TRUE(SamePoint(path.back(), x[kN - 1], y[kN - 1]));
  // Every point near the path, at the segment of the one before or a later one.
  size_t segment = 0;
  double worst = 0;
  for (int i = 0; i < kN; ++i) {
    const QPointF p(x[i], y[i]);
    double best = DistanceToSegment(p, path[segment], path[segment + 1]);
    for (size_t s = segment + 1; s + 1 < path.size() && s < segment + 64 && best > 0.01; ++s) {
      const double d = DistanceToSegment(p, path[s], path[s + 1]);
      if (d < best) {
        best = d;
        segment = s;
      }
    }
    worst = std::max(worst, best * kScale);
  }
  EXPECT_LE(worst, 0.125 + 1e-3);
  EXPECT_GT(worst, 0.05);  // the tolerance is used
  double sharpest = 0;
  for (size_t k = 1; k + 1 < path.size(); ++k) {
    const QPointF u = path[k] - path[k - 1], v = path[k + 1] - path[k];
    sharpest = std::max(sharpest, std::abs(std::atan2(u.x() * v.y() - u.y() * v.x(),
                                                      QPointF::dotProduct(u, v))));
  }
  EXPECT_LE(sharpest, 0.398 + 1e-3);
}

// A line that turns at every point keeps all its points; one that goes
// back along itself keeps where it turns, and under a pen of miter joins
// the point after the turn (a turn sharper than the joins allow is kept as
// the line has it); a
// line that stays within the tolerance of its first point is its first and
// last points; a spike keeps where it turns, and the parts of a line broken
// where it runs beyond the page keep their ends; a dashed line, whose dashes are laid along its length,
// keeps every point.
TEST(VectorDevices, PdfKeepsEveryTurnOfALine) {
  testing::EnsureQtApplication();
  const StyleRecord solid = Style(kLineSolid, 0, ColorWord(0, 0, 0, 255), 0);
  constexpr int kN = 1001;
  std::vector<double> x(kN), y(kN);
  for (int i = 0; i < kN; ++i) {
    x[i] = 10 + 0.1 * i;
    y[i] = 50 + (i % 2 == 0 ? 0 : 0.3) + (i % 4 == 1 ? 0.2 : 0);
  }
  const std::vector<QPointF> path = PdfLine(x, y, solid, 10, 0, 0);
  ASSERT_EQ(path.size(), static_cast<size_t>(kN));
  for (int i = 0; i < kN; ++i) EXPECT_TRUE(SamePoint(path[i], x[i], y[i])) << i;

  const std::vector<double> back_x = {10, 12, 14, 20, 17, 15}, back_y(6, 5);
  const std::vector<QPointF> back = PdfLine(back_x, back_y, solid, 10, 0, 0);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0], QPointF(10, 5));
  EXPECT_EQ(back[1], QPointF(20, 5));
  EXPECT_EQ(back[2], QPointF(17, 5));
  EXPECT_EQ(back[3], QPointF(15, 5));

  // Under a pen of round joins, which allows any turn, the same: out to the
  // far end and back; and out, back to within the tolerance of the start,
  // and up.
  StyleRecord round = solid;
  round.lineWidth = 2000000;
  const std::vector<QPointF> round_back = PdfLine(back_x, back_y, round, 10, 0, 0);
  ASSERT_EQ(round_back.size(), 3u);
  EXPECT_EQ(round_back[0], QPointF(10, 5));
  EXPECT_EQ(round_back[1], QPointF(20, 5));
  EXPECT_EQ(round_back[2], QPointF(15, 5));
  const std::vector<double> hook_x = {10, 20, 10.001, 10.001}, hook_y = {5, 5, 5, 15};
  const std::vector<QPointF> hook = PdfLine(hook_x, hook_y, round, 10, 0, 0);
  ASSERT_EQ(hook.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(SamePoint(hook[k], hook_x[k], hook_y[k])) << k;

  std::vector<double> still_x(50), still_y(50, 40.02);
  for (int i = 0; i < 50; ++i) still_x[i] = 30 + 1e-4 * i;
  const std::vector<QPointF> still = PdfLine(still_x, still_y, solid, 10, 0, 0);
  ASSERT_EQ(still.size(), 2u);
  EXPECT_TRUE(SamePoint(still[0], still_x[0], 40.02));
  EXPECT_TRUE(SamePoint(still[1], still_x[49], 40.02));

  // A spike far beyond the page keeps where it turns; two points beyond it
  // on one side break the line in two, and each part keeps its ends.
  std::vector<double> spike_x(2001), spike_y(2001, 20);
  for (int i = 0; i < 2001; ++i) spike_x[i] = 10 + 1e-3 * i;
  spike_x[1000] = 1e6;
  const std::vector<QPointF> spike = PdfLine(spike_x, spike_y, solid, 10, 0, 0);
  // Out along the line and back: the far end, and the point after each
  // reversal (at 1001 and at 1002, where the line goes on outwards).
  const auto holds = [&](const std::vector<QPointF>& path, std::initializer_list<int> kept) {
    for (const int k : kept)
      EXPECT_TRUE(std::any_of(path.begin(), path.end(),
                              [&](const QPointF& q) { return SamePoint(q, spike_x[k], 20); }))
          << k;
  };
  ASSERT_EQ(spike.size(), 5u);
  holds(spike, {0, 1000, 1001, 1002, 2000});
  spike_x[1001] = 1e6;
  const std::vector<QPointF> broken = PdfLine(spike_x, spike_y, solid, 10, 0, 0);
  ASSERT_EQ(broken.size(), 6u);
  holds(broken, {0, 1000, 1002, 1003, 2000});

  std::vector<double> dense_x(5000), dense_y(5000);
  for (int i = 0; i < 5000; ++i) dense_x[i] = 10 + 1e-3 * i, dense_y[i] = 20 + 1e-3 * i;
  const StyleRecord dashed = Style(kLineDashed, 0, ColorWord(0, 0, 0, 255), 0);
  EXPECT_EQ(PdfLine(dense_x, dense_y, dashed, 10, 0, 0).size(), 5000u);
  EXPECT_EQ(PdfLine(dense_x, dense_y, solid, 10, 0, 0).size(), 2u);
}

}  // namespace
}  // namespace kvx
