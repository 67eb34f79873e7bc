// The drawing slots checked by the pixels they leave in a QImage.
#include "host/platform/drawing_device.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QColorDialog>
#include <QFontMetrics>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

#include "tests/host/platform/qt_test_app.h"

namespace kvx {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// A white image with a painter and a device over it.
struct Canvas {
  DrawingHost host;
  QImage image;
  std::unique_ptr<QPainter> painter;
  std::unique_ptr<PaintDevice> device;

  explicit Canvas(int w = 100, int h = 60) {
    testing::EnsureQtApplication();
    image = QImage(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    Begin();
  }
  void Begin() {
    painter = std::make_unique<QPainter>(&image);
    device = std::make_unique<PaintDevice>(&host, painter.get(), host.default_font);
  }
  // Ends painting so the pixels can be read.
  const QImage& Done() {
    device.reset();
    if (painter) painter->end();
    painter.reset();
    return image;
  }
  void* dev() { return device.get(); }
};

// The bounding box of the pixels that are not white (empty when none).
QRect Ink(const QImage& img) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != kWhite) box |= QRect(x, y, 1, 1);
  return box;
}

int CountInk(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != kWhite;
  return n;
}

StyleRecord Line(uint8_t line_style = kLineSolid, int32_t width = 0, uint8_t flags = 0) {
  StyleRecord s;
  InitStyleRecord(&s);
  s.lineStyle = line_style;
  s.lineWidth = width;
  s.flags = flags;
  s.color = ColorWord(0, 0, 0, 255);
  s.fillColor = ColorWord(255, 0, 0, 255);
  return s;
}

TEST(DrawingDevice, PolylineEdgeCases) {
  const StyleRecord solid = Line();
  {  // One point draws nothing; neither does a marker-only style.
    Canvas c;
    const double x[] = {10, 50}, y[] = {10, 10};
    DrawLines(x, y, 1, &solid, c.dev());
    StyleRecord marker = Line(kLineNone);
    marker.marker = 'o';
    DrawLines(x, y, 2, &marker, c.dev());
    EXPECT_EQ(CountInk(c.Done()), 0);
  }
  {  // The far segment is skipped; the next one starts at its end. The
     // line has a slanted segment, so it is smoothed: it ends at 30.7,
     // inking pixel 31 in part.
    Canvas c;
    const double x[] = {-30000, -25000, 30.7}, y[] = {5, 9, 9};
    DrawLines(x, y, 3, &solid, c.dev());
    const QImage& img = c.Done();
    EXPECT_EQ(Ink(img), QRect(0, 9, 32, 1));
  }
  {  // Gentle slopes and short slanted segments lie where they are, not on
     // whole pixels: the ink of each column centres on the exact line.
    struct Case {
      const char* what;
      std::vector<double> x, y;
    } cases[] = {
        {"one gentle segment", {10, 90}, {20.2, 23.9}},
        {"short segments", {10, 23.3, 36.6, 49.9, 63.2, 76.5, 90}, {30, 30.6, 31.2, 31.8, 32.4, 33, 33.6}},
    };
    for (const Case& k : cases) {
      Canvas c;
      DrawLines(k.x.data(), k.y.data(), static_cast<int32_t>(k.x.size()), &solid, c.dev());
      const QImage& img = c.Done();
      const double slope = (k.y.back() - k.y.front()) / (k.x.back() - k.x.front());
      double worst = 0;
      for (int col = 20; col < 80; ++col) {
        double ink = 0, moment = 0;
        for (int row = 0; row < img.height(); ++row) {
          const double w = 255 - qGray(img.pixel(col, row));
          ink += w;
          moment += w * (row + 0.5);
        }
        ASSERT_GT(ink, 0) << k.what << " column " << col;
        const double exact = k.y.front() + slope * (col + 0.5 - k.x.front()) + 0.5;
        worst = std::max(worst, std::abs(moment / ink - exact));
      }
      EXPECT_LT(worst, 0.3) << k.what;
    }
  }
  {  // A line longer than one piece of the paint engine stays whole.
    Canvas c;
    const int32_t n = 300000;
    std::vector<double> x(n), y(n, 30.5);
    for (int32_t i = 0; i < n; ++i) x[i] = 10 + 80.0 * i / (n - 1);
    DrawLines(x.data(), y.data(), n, &solid, c.dev());
    EXPECT_EQ(Ink(c.Done()), QRect(10, 30, 80, 1));
  }
  {  // Coordinates are truncated toward zero, also when negative.
    Canvas c;
    const double x[] = {-0.9, 10.9}, y[] = {20.99, 20.99};
    DrawLines(x, y, 2, &solid, c.dev());
    EXPECT_EQ(Ink(c.Done()), QRect(0, 20, 10, 1));
  }
}

TEST(DrawingDevice, PenWidthsAndDashes) {
  struct Case {
    int32_t width_field;
    uint8_t line_style;
    uint8_t flags;
    bool thick_lines;
    int pixels;   // rows the line covers
    bool broken;  // the line has gaps
  } cases[] = {
      {1500000, kLineDotted, 0, false, 1, true},
      {2500000, kLineDashed, 0, false, 2, false},
      {0, kLineSolid, StyleFlags::Thick, false, 2, false},
      {0, kLineSolid, StyleFlags::Thick, true, 4, false},
      {0, kLineDashed, 0, false, 1, true},
      {0, kLineDashDot, 0, false, 1, true},
      {0, kLineDashed, 0, true, 2, false},    // thick lines: 2 pixels, solid
      {500000, kLineDotted, 0, false, 1, false},  // width 0: solid one pixel
      {1000000, 'x', 0, false, 1, false},     // unknown characters draw solid
  };
  for (const Case& k : cases) {
    Canvas c;
    c.host.thick_lines = k.thick_lines;
    const StyleRecord s = Line(k.line_style, k.width_field, k.flags);
    const double x[] = {10, 90}, y[] = {30, 30};
    DrawLines(x, y, 2, &s, c.dev());
    const QImage& img = c.Done();
    int rows = 0;
    for (int yy = 0; yy < img.height(); ++yy) {
      bool any = false;
      for (int xx = 20; xx < 80; ++xx) any |= img.pixel(xx, yy) != kWhite;
      rows += any;
    }
    EXPECT_EQ(rows, k.pixels) << k.width_field << " " << k.line_style;
    int gaps = 0;
    for (int xx = 20; xx < 80; ++xx) gaps += img.pixel(xx, 30) == kWhite;
    EXPECT_EQ(gaps > 0, k.broken) << k.width_field << " " << k.line_style;
  }
}

// A smoothed line on an image leaves the pixels the painter's drawPolyline
// leaves for its points (each through the pixel centre): under the
// device's nested clips, broken where a segment lies beyond the limits, in
// every pen, and on a painter that was clipped before the device was made.
TEST(DrawingDevice, SmoothLinesAsThePainterDrawsThem) {
  std::vector<double> x, y;
  for (int i = 0; i < 3000; ++i) {
    x.push_back(-5 + i * 0.04);
    y.push_back(30 + 25 * std::sin(i / 200.0));
  }
  x.insert(x.end(), {60, -30000, -25000, 70, 80.25}), y.insert(y.end(), {20, 5, 9, 40, 12.5});
  const int32_t n = static_cast<int32_t>(x.size());
  const int32_t broken_at = n - 3;  // the segment from -30000 to -25000
  struct Case {
    const char* what;
    StyleRecord style;
    bool clipped_before;
  } cases[] = {
      {"one pixel", Line(), false},
      {"one pixel, painter clipped before", Line(), true},
      {"dashed", Line(kLineDashed), false},
      {"two pixels", Line(kLineSolid, 2000000), false},
  };
  for (const Case& k : cases) {
    Canvas device, painter;
    const QRect outer(3, 4, 90, 50), inner(20, 0, 100, 40);
    if (k.clipped_before) {
      device.device.reset();
      device.painter->setClipRect(QRect(0, 0, 50, 60));
      device.device = std::make_unique<PaintDevice>(&device.host, device.painter.get(),
                                                    device.host.default_font);
      painter.painter->setClipRect(QRect(0, 0, 50, 60));
    }
    BeginDeviceClip(outer.left(), outer.left() + outer.width(), outer.top(),
                    outer.top() + outer.height(), device.dev());
    BeginDeviceClip(inner.left(), inner.left() + inner.width(), inner.top(),
                    inner.top() + inner.height(), device.dev());
    DrawLines(x.data(), y.data(), n, &k.style, device.dev());
    EndDeviceClip(device.dev());
    EndDeviceClip(device.dev());

    const double centre = StylePenWidth(painter.host, k.style) % 2 != 0 ? 0.5 : 0;
    std::vector<QPointF> points;
    for (int32_t i = 0; i < n; ++i) points.emplace_back(x[i] + centre, y[i] + centre);
    QPainter* p = painter.painter.get();
    p->setClipRect(outer, k.clipped_before ? Qt::IntersectClip : Qt::ReplaceClip);
    p->setClipRect(inner, Qt::IntersectClip);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(StylePen(painter.host, k.style));
    p->drawPolyline(points.data(), broken_at);
    p->drawPolyline(points.data() + broken_at, n - broken_at);
    EXPECT_TRUE(device.Done() == painter.Done()) << k.what;
  }
}

TEST(DrawingDevice, FilledPolygons) {
  {  // A fill without a line is outlined in its fill colour.
    Canvas c;
    const StyleRecord s = Line(kLineNone, 0, StyleFlags::Fill);
    const double x[] = {10, 30, 30, 10}, y[] = {10, 10, 30, 30};
    DrawLines(x, y, 4, &s, c.dev());
    const QImage& img = c.Done();
    EXPECT_EQ(Ink(img), QRect(10, 10, 21, 21));
    for (const QPoint p : {QPoint(10, 10), QPoint(20, 20), QPoint(30, 30), QPoint(30, 15)})
      EXPECT_EQ(img.pixel(p), qRgb(255, 0, 0)) << p.x() << "," << p.y();
  }
  {  // Odd-even fill leaves the centre of a star empty; the line is drawn over it.
    Canvas c(100, 100);
    const StyleRecord s = Line(kLineSolid, 0, StyleFlags::Fill);
    const double x[] = {50, 79, 3, 97, 21, 50}, y[] = {2, 92, 36, 36, 92, 2};
    DrawLines(x, y, 6, &s, c.dev());
    const QImage& img = c.Done();
    EXPECT_EQ(img.pixel(50, 55), kWhite);
    EXPECT_EQ(img.pixel(50, 20), qRgb(255, 0, 0));
    EXPECT_LE(qGray(img.pixel(50, 2)), 16);  // the apex, smoothed
  }
}

TEST(DrawingDevice, Ellipses) {
  struct Case {
    double rx, ry;
    QRect ink;  // around centre (40, 30)
  } cases[] = {
      {0.5, 0.5, QRect(40, 30, 1, 1)},   // one pixel
      {0.8, 0.8, QRect(39, 29, 2, 2)},   // a 2 x 2 square
      {0.3, 4, QRect(40, 26, 1, 8)},     // vertical segment 26 .. 33
      {4, 0.3, QRect(36, 30, 8, 1)},     // horizontal segment
      {6000, 3, QRect()},                // too large: nothing
      {10, 5, QRect(30, 25, 20, 10)},    // rectangle 30 .. 49, 25 .. 34
  };
  for (const Case& k : cases) {
    Canvas c;
    const StyleRecord s = Line(kLineSolid, 0, StyleFlags::Fill);
    DrawDeviceEllipse(40.5, 30.5, k.rx, k.ry, &s, c.dev());
    EXPECT_EQ(Ink(c.Done()), k.ink) << k.rx << " " << k.ry;
  }
  Canvas c;  // neither a line nor a fill: nothing
  const StyleRecord none = Line(kLineNone);
  DrawDeviceEllipse(40, 30, 10, 10, &none, c.dev());
  EXPECT_EQ(CountInk(c.Done()), 0);
}

TEST(DrawingDevice, TextAnchors) {
  const char* text = "Hg";
  for (uint32_t flags : {1u, 2u, 4u, 5u, 6u, 8u, 9u, 0u}) {
    Canvas c(200, 100);
    const QFontMetrics fm(c.device->font, &c.image);
    const int cx = fm.horizontalAdvance(QStringLiteral("Hg"));
    const int cy = fm.ascent() + fm.descent();
    DrawDeviceText(100.7, 50.7, text, 2, flags, nullptr, c.dev());
    const QRect ink = Ink(c.Done());
    ASSERT_FALSE(ink.isEmpty()) << flags;
    // The text cell: its bottom at y + dy, its left at x + dx.
    const int dy = (flags & 4) ? cy + 1 : (flags & 8) ? -1 : cy / 2;
    const int dx = (flags & 1) ? 0 : (flags & 2) ? -cx - 1 : -cx / 2;
    const QRect cell(100 + dx, 50 + dy - cy, cx, cy);
    EXPECT_TRUE(cell.adjusted(-1, 0, 1, 0).contains(ink)) << flags;
    if (flags & 4) {
      EXPECT_GE(ink.top(), 51) << flags;
    }
    if (flags == 8 || flags == 9) {
      EXPECT_LE(ink.bottom(), 48) << flags;
    }
    if (flags == 2 || flags == 6) {
      EXPECT_LE(ink.right(), 99) << flags;
    }
    if (flags & 1) {
      EXPECT_LE(std::abs(ink.left() - 100), 2) << flags;
    }
  }
}

TEST(DrawingDevice, TextColours) {
  Canvas c(300, 60);
  const unsigned char red[] = {255, 0, 0};
  DrawDeviceText(10, 10, "M", 1, 5, red, c.dev());
  DrawDeviceText(60, 10, "M", 1, 5, nullptr, c.dev());  // black after a coloured text
  const unsigned char blue[] = {0, 0, 255};
  SelectDeviceFont("Arial", 14, 0, blue, c.dev());
  DrawDeviceText(110, 10, "M", 1, 5, nullptr, c.dev());  // the override
  SelectDeviceFont(nullptr, 0, 0, nullptr, c.dev());
  DrawDeviceText(160, 10, "M", 1, 5, nullptr, c.dev());  // override off
  const QImage& img = c.Done();
  const auto colour_in = [&](int x0) {
    // The darkest pixel of the letter: its full colour.
    QRgb best = kWhite;
    for (int y = 0; y < 60; ++y)
      for (int x = x0; x < x0 + 40; ++x)
        if (qGray(img.pixel(x, y)) < qGray(best)) best = img.pixel(x, y);
    return best;
  };
  EXPECT_EQ(colour_in(10), qRgb(255, 0, 0));
  EXPECT_EQ(colour_in(60), qRgb(0, 0, 0));
  EXPECT_EQ(colour_in(110), qRgb(0, 0, 255));
  EXPECT_EQ(colour_in(160), qRgb(0, 0, 0));
}

TEST(DrawingDevice, MeasureText) {
  Canvas c;
  SelectDeviceFont("Arial", 10, 0, nullptr, c.dev());
  const QFontMetrics fm(c.device->font, &c.image);
  double w = 0, h = 0, desc = 0, mid = 0;
  MeasureDeviceText("0", 1, &w, &h, &desc, &mid, c.dev());
  const int cy = fm.ascent() + fm.descent();
  EXPECT_EQ(w, fm.horizontalAdvance(QChar('0')));
  EXPECT_DOUBLE_EQ(h, cy * 1.1);
  const double ratio = static_cast<double>(cy) / (cy + fm.leading());
  EXPECT_DOUBLE_EQ(desc, -ratio * fm.descent());
  EXPECT_LT(desc, 0);
  EXPECT_DOUBLE_EQ(mid, fm.ascent() * ratio * 0.4);
  MeasureDeviceText("0", 1, nullptr, &h, nullptr, nullptr, c.dev());  // outs may be null
  // Without a device the fallback figure font measures.
  QImage scratch(1, 1, QImage::Format_RGB32);
  const QFontMetrics fallback(FallbackFigureFont(), &scratch);
  MeasureDeviceText("00", 2, &w, &h, &desc, &mid, nullptr);
  EXPECT_EQ(w, fallback.horizontalAdvance(QStringLiteral("00")));
  EXPECT_DOUBLE_EQ(h, (fallback.ascent() + fallback.descent()) * 1.1);
}

TEST(DrawingDevice, SelectFont) {
  Canvas c;
  SelectDeviceFont("Times", 13.9, FontStyle::Bold | FontStyle::Italic | FontStyle::Underline,
                   nullptr, c.dev());
  EXPECT_EQ(c.device->font.pixelSize(), 13);
  EXPECT_TRUE(c.device->font.bold());
  EXPECT_TRUE(c.device->font.italic());
  EXPECT_TRUE(c.device->font.underline());
  EXPECT_EQ(QFontInfo(c.device->font).family(), QStringLiteral("DejaVu Serif"));
  SelectDeviceFont("Courier", 12, 0, nullptr, c.dev());  // replaces the created font
  ASSERT_NE(c.device->created_font, nullptr);
  EXPECT_EQ(c.device->created_font->family(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_FALSE(c.device->font.bold());
  SelectDeviceFont(nullptr, 30, 1, nullptr, c.dev());
  EXPECT_EQ(c.device->created_font, nullptr);
  EXPECT_EQ(c.device->font, c.host.default_font);
  EXPECT_FALSE(c.device->override_enabled);
  {  // A device drawing in a font of its own (a printer, a file) returns to
     // it after a named font, as the texts after mathematical text do.
    QFont own(QStringLiteral("DejaVu Serif"));
    own.setPixelSize(23);
    PaintDevice printer(&c.host, c.painter.get(), own);
    SelectDeviceFont("Times", 9, 0, nullptr, &printer);
    SelectDeviceFont(nullptr, 0, 0, nullptr, &printer);
    EXPECT_EQ(printer.font, own);
  }

  struct Face {
    const char* name;
    const char* family;
  } faces[] = {{"Arial", "DejaVu Sans"},           {"Helvetica", "DejaVu Sans"},
               {"MS Sans Serif", "DejaVu Sans"},   {"Times New Roman", "DejaVu Serif"},
               {"Courier New", "DejaVu Sans Mono"}, {"No Such Face", "DejaVu Sans"}};
  for (const Face& f : faces)
    EXPECT_EQ(MapFontFace(QString::fromUtf8(f.name)), QString::fromUtf8(f.family)) << f.name;
}

TEST(DrawingDevice, FillKindsAndClip) {
  Canvas c;
  SetFigureBackgroundColor(&c.host, 0x0000FF);  // red in the low byte
  EXPECT_EQ(GetFigureBackgroundColor(&c.host), 0x0000FFu);
  FillDeviceRect(0, 0, 100, 60, kFillPlotArea, c.dev());
  FillDeviceRect(20, 20, 10, 10, kFillFigure, c.dev());  // normalised: 10 .. 19
  FillDeviceRect(30, 10, 40, 20, kFillBackground, c.dev());
  BeginDeviceClip(50, 60, 10, 20, c.dev());  // left, right, top, bottom
  FillDeviceRect(0, 0, 100, 60, kFillFigure, c.dev());
  EndDeviceClip(c.dev());
  EndDeviceClip(c.dev());  // unbalanced: ignored
  const QImage& img = c.Done();
  const QRgb red = qRgb(255, 0, 0);
  EXPECT_EQ(img.pixel(10, 10), red);
  EXPECT_EQ(img.pixel(19, 19), red);
  EXPECT_EQ(img.pixel(20, 19), kWhite);
  EXPECT_EQ(img.pixel(19, 20), kWhite);
  EXPECT_EQ(img.pixel(35, 15), red);
  EXPECT_EQ(img.pixel(50, 10), red);
  EXPECT_EQ(img.pixel(59, 19), red);
  EXPECT_EQ(img.pixel(60, 15), kWhite);
  EXPECT_EQ(img.pixel(55, 20), kWhite);
  EXPECT_EQ(img.pixel(0, 0), kWhite);
}

TEST(DrawingDevice, Images) {
  Canvas c;
  const unsigned char r[] = {10, 20, 30, 40}, g[] = {50, 60, 70, 80}, b[] = {90, 100, 110, 120};
  DrawDeviceImage(5.9, 7.2, 2, 2, 2, 3, r, g, b, c.dev());
  DrawDeviceImage(50, 7, 2, 2, 1, 1, r, nullptr, b, c.dev());  // grey from the red plane
  DrawDeviceImage(70, 7, 2, 2, 0, 1, r, g, b, c.dev());        // zoom 0: nothing
  const QImage& img = c.Done();
  EXPECT_EQ(Ink(img), QRect(5, 7, 4, 6) | QRect(50, 7, 2, 2));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 4; ++x) {
      const int i = (y / 3) * 2 + x / 2;
      EXPECT_EQ(img.pixel(5 + x, 7 + y), qRgb(r[i], g[i], b[i])) << x << "," << y;
    }
  EXPECT_EQ(img.pixel(51, 8), qRgb(40, 40, 40));
  double sx = 0, sy = 0;
  GetDeviceScaleFactors(&sx, &sy, nullptr);
  EXPECT_EQ(sx, 1.0);
  EXPECT_EQ(sy, 1.0);
}

TEST(DrawingDevice, FocusFrameDrawnAndErased) {
  Canvas c;
  FillDeviceRect(0, 0, 100, 60, kFillFigure, c.dev());
  const QImage before = c.Done().copy();
  c.Begin();
  DrawDeviceFocusRect(-10, 5, -1, 40, c.dev());  // wholly left of 0: nothing
  EXPECT_EQ(c.Done(), before);
  c.Begin();
  DrawDeviceFocusRect(30, 40, 10, 5, c.dev());  // normalised: 10 .. 29, 5 .. 39
  const QImage framed = c.Done().copy();
  EXPECT_EQ(Ink(framed), QRect(0, 0, 100, 60));  // the grey background
  QRect changed;
  int inverted = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      if (framed.pixel(x, y) != before.pixel(x, y)) {
        changed |= QRect(x, y, 1, 1);
        EXPECT_EQ(framed.pixel(x, y) & 0xFFFFFF, ~before.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ((x + y) % 2, 0);
        EXPECT_TRUE(x == 10 || x == 29 || y == 5 || y == 39);
        ++inverted;
      }
  EXPECT_EQ(changed, QRect(10, 5, 20, 35));
  EXPECT_EQ(inverted, (20 + 20 + 33 + 33) / 2);
  c.Begin();
  DrawDeviceFocusRect(10, 5, 30, 40, c.dev());  // the same frame erases it
  EXPECT_EQ(c.Done(), before);
  c.Begin();
  DrawDeviceFocusRect(-10, 5, 10, 40, c.dev());  // crosses 0: drawn
  EXPECT_NE(c.Done(), before);
}

// The threads of this process, from /proc.
int CountThreads() {
  std::error_code ec;
  const std::filesystem::directory_iterator tasks("/proc/self/task", ec);
  return ec ? -1 : static_cast<int>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// A frame round a whole picture is thousands of pixels: Qt would fill them
// in its thread pool, whose threads stay to the exit, where LeakSanitizer
// failed on them now and then ("Tracer caught signal 11").
TEST(DrawingDevice, AWideFocusFrameIsDrawnOnTheCallingThread) {
  Canvas c(640, 480);
  const QImage before = c.Done().copy();
  const int threads = CountThreads();
  ASSERT_GT(threads, 0);
  c.Begin();
  DrawDeviceFocusRect(2, 2, 638, 478, c.dev());
  const QImage framed = c.Done().copy();
  EXPECT_EQ(CountThreads(), threads);
  int inverted = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (framed.pixel(x, y) != before.pixel(x, y)) ++inverted;
  EXPECT_EQ(inverted, (636 + 636 + 474 + 474) / 2);  // every other pixel, each once
}

TEST(DrawingDevice, NullDeviceDrawsNothing) {
  testing::EnsureQtApplication();
  const StyleRecord s = Line(kLineSolid, 0, StyleFlags::Fill);
  const double x[] = {1, 2, 3}, y[] = {1, 2, 3};
  const unsigned char plane[] = {1, 2, 3, 4};
  BeginDeviceClip(0, 1, 0, 1, nullptr);
  EndDeviceClip(nullptr);
  DrawLines(x, y, 3, &s, nullptr);
  DrawDeviceEllipse(1, 1, 3, 3, &s, nullptr);
  DrawDeviceText(1, 1, "a", 1, 5, nullptr, nullptr);
  SelectDeviceFont("Arial", 12, 0, plane, nullptr);
  DrawDeviceFocusRect(0, 0, 10, 10, nullptr);
  DrawDeviceImage(0, 0, 2, 2, 1, 1, plane, plane, plane, nullptr);
  FillDeviceRect(0, 0, 10, 10, 1, nullptr);
  double w = -1, h = -1;
  MeasureDeviceText("0", 1, &w, &h, nullptr, nullptr, nullptr);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
}

TEST(DrawingDevice, Tables) {
  testing::EnsureQtApplication();
  DrawingHost host;
  for (const DeviceCallbacks* t : {&host.screen_table, &host.print_table}) {
    EXPECT_EQ(t->reserved, nullptr);
    EXPECT_EQ(t->polyline, &DrawLines);
    EXPECT_EQ(t->fillRect, &FillDeviceRect);
    EXPECT_EQ(t->marginLeft, 5.0);
    EXPECT_EQ(t->marginRight, 0.5);
    EXPECT_EQ(t->marginTop, 1.5);
    EXPECT_EQ(t->marginBottom, 1.5);
    EXPECT_EQ(t->pickDistance, 20.0);
    EXPECT_EQ(t->yAxisUp, 0);
    EXPECT_EQ(t->linesOnly, 0);
  }
  EXPECT_EQ(host.screen_table.unitStepX, 8.0);
  EXPECT_EQ(host.print_table.unitStepX, 24.0);
  EXPECT_EQ(host.print_table.unitStepY, 24.0);
  EXPECT_EQ(StylePenWidth(host, Line(kLineSolid, 3999999)), 3);
  EXPECT_EQ(TruncCoord(-2.7), -2);
  EXPECT_EQ(TruncCoord(1e300), 16777216);
  EXPECT_EQ(TruncCoord(std::nan("")), 0);
  EXPECT_EQ(GdiColor(0x3020FF), QColor(255, 32, 48));
  EXPECT_EQ(ToGdiColor(QColor(255, 32, 48)), 0x3020FFu);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Answers the colour dialog once it is up: picks the colour and confirms,
// or cancels when no colour is given.
void AnswerColorDialog(QColor pick) {
  QTimer::singleShot(10, [pick] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return AnswerColorDialog(pick);  // not shown yet
    if (pick.isValid()) {
      dialog->setCurrentColor(pick);
      dialog->accept();
    } else {
      dialog->reject();
    }
  });
}

TEST(DrawingDevice, ChooseBackgroundColor) {
  testing::EnsureQtApplication();
  DrawingHost host;
  AnswerColorDialog(QColor(10, 20, 30));
  EXPECT_TRUE(ChooseBackgroundColor(&host));
  EXPECT_EQ(GetFigureBackgroundColor(&host), 0x1E140Au);  // red in the low byte
  AnswerColorDialog(QColor());
  EXPECT_FALSE(ChooseBackgroundColor(&host));
  EXPECT_EQ(GetFigureBackgroundColor(&host), 0x1E140Au);
}

}  // namespace
}  // namespace kvx
