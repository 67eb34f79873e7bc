// The segment writer against the painter it stands in for: the same
// polylines drawn by QPainter::drawPolyline and by DrawRasterSegment into
// two copies of one image must leave the same pixels, for every direction,
// length, position, clip, image format and colour; and the painters and
// pens the writer does not draw like are refused.
#include "host/platform/raster_lines.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/host/platform/qt_test_app.h"

namespace kvx {
namespace {

// Both drawings and the comparison use this size, and the cases below place their points by it: x
// from -40 to 160, for instance, crosses the left and right edges.
constexpr int kImageWidth = 120, kImageHeight = 90;

// The kind of pen the writer accepts; the refusal test starts from it and changes one property at
// a time.
QPen OnePixelPen(const QColor& color) {
  return QPen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// A polyline drawn both ways over one background.
struct TwoWayDrawing {
  // Neighbouring points make the segments, so a closed shape has to repeat its first point at the
  // end.
  std::vector<QPointF> points;
  QColor color = QColor(20, 40, 200);
  std::vector<QRect> clips;  // nested, the first replacing, the rest intersecting
  QImage::Format format = QImage::Format_RGB32;
  QRgb background = qRgb(255, 255, 255);
};

// The reference picture. It sets up the painter in the same way as DrawnByWriter, so that a
// differing pixel can come only from how the lines are drawn; a change to the setup here belongs
// there too.
QImage DrawnByPainter(const TwoWayDrawing& w) {
  QImage image(kImageWidth, kImageHeight, w.format);
  image.fill(w.background);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  for (size_t k = 0; k < w.clips.size(); ++k)
    p.setClipRect(w.clips[k], k == 0 ? Qt::ReplaceClip : Qt::IntersectClip);
  p.setPen(OnePixelPen(w.color));
  p.drawPolyline(w.points.data(), static_cast<int>(w.points.size()));
  return image;
}

// Empty when the writer refused the painter.
QImage DrawnByWriter(const TwoWayDrawing& w) {
  QImage image(kImageWidth, kImageHeight, w.format);
  image.fill(w.background);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The painter's clip worked out by hand, because the writer is handed it as a rectangle. For the
  // nested clips, x 10 to 89 and y 10 to 69 meet x 40 to 109 and y 0 to 39, leaving x 40 to 89 and
  // y 10 to 39.
  QRect clip;
  for (size_t k = 0; k < w.clips.size(); ++k) {
    p.setClipRect(w.clips[k], k == 0 ? Qt::ReplaceClip : Qt::IntersectClip);
    clip = k == 0 ? w.clips[k] : clip & w.clips[k];
  }
  RasterLineTarget target;
  // A null clip means that none was set. Clips that do not meet still pass a rectangle, an empty
  // one, and then nothing may be drawn.
  if (!RasterLineTargetOf(&p, OnePixelPen(w.color), w.clips.empty() ? nullptr : &clip, &target))
    return QImage();
  // One call for each pair of neighbours, while the painter gets the whole polyline at once; the
  // pixels around a shared point must come out the same all the same.
  for (size_t i = 1; i < w.points.size(); ++i)
    DrawRasterSegment(target, w.points[i - 1].x(), w.points[i - 1].y(), w.points[i].x(),
                      w.points[i].y());
  return image;
}

// The first pixel where the two pictures differ, or "" when they agree.
std::string FirstPixelApart(const QImage& a, const QImage& b) {
  // Not the empty string, so a refusal fails the comparison instead of passing as agreement.
  if (b.isNull()) return "refused";
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": painter " +
               std::to_string(a.pixel(x, y)) + ", writer " + std::to_string(b.pixel(x, y));
  return "";
}

// Takes x and y in turn, so the list needs an even count: 10.5, 20.5, 90.5, 20.5 gives two points.
std::vector<QPointF> PointList(std::initializer_list<double> xy) {
  std::vector<QPointF> points;
  for (auto it = xy.begin(); it != xy.end(); it += 2) points.emplace_back(*it, *(it + 1));
  return points;
}

TEST(RasterLines, SegmentsAsThePainterDrawsThem) {
  testing::EnsureQtApplication();
  // The sub-pixel case moves by 0.008 and 0.011, a length of about 0.0136, below 1/64 = 0.0156.
  // Two clips in a case are applied one inside the other.
  struct Case {
    const char* what;
    std::vector<QPointF> points;
    std::vector<QRect> clips;
  } cases[] = {
      {"horizontal on a pixel centre", PointList({10.5, 20.5, 90.5, 20.5}), {}},
      {"vertical between pixel centres", PointList({30.2, 5, 30.2, 80}), {}},
      {"diagonal", PointList({5, 5, 85, 85}), {}},
      {"shallow, right to left", PointList({100.3, 40.7, 7.9, 52.1}), {}},
      {"steep, bottom to top", PointList({60.6, 88.2, 55.1, 3.3}), {}},
      {"shorter than a 64th of a pixel", PointList({40.001, 40.001, 40.009, 40.012}), {}},
      {"within one pixel", PointList({40.1, 40.2, 40.8, 40.6}), {}},
      {"ends inside pixels", PointList({20.3, 30.9, 23.7, 31.2, 23.9, 34.8}), {}},
      {"many short steps over the same pixels",
       [] {
         // Fifty points to each pixel across, x from 10 to just under 90 and y between 15 and 75,
         // so the whole curve stays inside the image and a small error in each step would pile up
         // on the same pixels.
         std::vector<QPointF> p;
         for (int i = 0; i < 4000; ++i)
           p.emplace_back(10 + i * 0.02, 45 + 30 * std::sin(i / 300.0));
         return p;
       }(),
       {}},
      {"closed square",
       PointList({20.5, 20.5, 60.5, 20.5, 60.5, 60.5, 20.5, 60.5, 20.5, 20.5}),
       {}},
      {"negative coordinates", PointList({-5.5, -3.25, 30.5, 40.75}), {}},
      {"across every edge of the image",
       PointList({-40, 45, 160, 50, 60, -30, 65, 130, -10, -10, 130, 100}),
       {}},
      {"far outside on both sides",
       PointList({-1e6, 10, 1e6, 80, 50, -16777216, 51, 16777216}),
       {}},
      {"wholly outside", PointList({-50, -50, -10, -60, 200, 10, 300, 80}), {}},
      {"clipped to a rectangle",
       PointList({5, 5, 110, 80, 5, 80, 110, 5}),
       {QRect(20, 15, 60, 50)}},
      {"nested clips",
       PointList({5, 5, 110, 80, 5, 80, 110, 5}),
       {QRect(10, 10, 80, 60), QRect(40, 0, 70, 40)}},
      {"clip reaching beyond the image", PointList({5, 5, 110, 80}), {QRect(-20, 30, 400, 400)}},
      {"empty clip", PointList({5, 5, 110, 80}), {QRect(10, 10, 20, 20), QRect(50, 50, 10, 10)}},
  };
  for (const Case& k : cases)
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
      TwoWayDrawing w;
      w.points = k.points;
      w.clips = k.clips;
      w.format = format;
      // Three different channel values, so that blending which mixes up channels shows.
      w.background = qRgb(230, 229, 228);
      EXPECT_EQ(FirstPixelApart(DrawnByPainter(w), DrawnByWriter(w)), "")
          << k.what << ", format " << format;
    }
}

TEST(RasterLines, RandomPolylinesAsThePainterDrawsThem) {
  testing::EnsureQtApplication();
  // A fixed seed repeats the same trials on each run, so a reported trial number can be looked up
  // again. Adding or removing a draw from `rng` changes all that follow it.
  std::mt19937_64 rng(83);
  std::uniform_real_distribution<double> unit(0, 1);
  // Steps from a 64th of a pixel to far beyond the image; some points on
  // whole or half pixels, where the fixed-point steps meet pixel edges.
  const double steps[] = {0.02, 0.3, 1.5, 7, 40, 300, 30000};
  for (int trial = 0; trial < 700; ++trial) {
    TwoWayDrawing w;
    // Each of the seven step sizes gets 100 of the 700 trials.
    const double step = steps[trial % 7];
    // Starts up to 20 pixels outside the image: x from -20 to 140, y from -20 to 110.
    double x = -20 + unit(rng) * (kImageWidth + 40), y = -20 + unit(rng) * (kImageHeight + 40);
    // From 2 to 31 points, so there is at least one segment.
    const int n = 2 + static_cast<int>(unit(rng) * 30);
    for (int i = 0; i < n; ++i) {
      // About one point in five has x on a half or whole pixel: 10.3 doubles to 20.6, rounds to 21
      // and gives 10.5. The rounded value is also where the next step starts.
      if (unit(rng) < 0.2) x = std::round(x * 2) / 2;
      if (unit(rng) < 0.2) y = std::round(y);
      w.points.emplace_back(x, y);
      x += (2 * unit(rng) - 1) * step;
      y += (2 * unit(rng) - 1) * step;
    }
    w.color = QColor(static_cast<int>(unit(rng) * 256), static_cast<int>(unit(rng) * 256),
                     static_cast<int>(unit(rng) * 256));
    w.background = qRgb(static_cast<int>(unit(rng) * 256), static_cast<int>(unit(rng) * 256),
                        static_cast<int>(unit(rng) * 256));
    // Every third trial is clipped. The corner may lie up to 10 pixels outside, and a width or
    // height of 0 makes an empty clip.
    if (trial % 3 == 0)
      w.clips.emplace_back(static_cast<int>(unit(rng) * kImageWidth) - 10,
                           static_cast<int>(unit(rng) * kImageHeight) - 10,
                           static_cast<int>(unit(rng) * kImageWidth),
                           static_cast<int>(unit(rng) * kImageHeight));
    // Alternates the format; as 7, 3 and 2 share no factor, each step size meets both formats with
    // and without a clip.
    w.format = trial % 2 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    // Stops at the first trial that differs, unlike the fixed cases, which all run.
    ASSERT_EQ(FirstPixelApart(DrawnByPainter(w), DrawnByWriter(w)), "") << "trial " << trial;
  }
}

TEST(RasterLines, PaintersAndPensDrawnOtherwiseAreRefused) {
  testing::EnsureQtApplication();
  const QPen pen = OnePixelPen(Qt::black);
  struct Case {
    const char* what;
    QImage::Format format;
    // The width alone; the height is 2 throughout. The limit lies between 16384, accepted, and
    // 16385, refused.
    int side;
    // Changes one thing on a painter and pen that would otherwise be accepted, so a refusal can be
    // put down to that change. A plain function pointer suffices as the lambdas capture nothing.
    void (*set_up)(QPainter* painter, QPen* pen);
    bool accepted;
  } cases[] = {
      {"a one-pixel pen, smoothed", QImage::Format_RGB32, 50, [](QPainter*, QPen*) {}, true},
      {"premultiplied alpha", QImage::Format_ARGB32_Premultiplied, 50, [](QPainter*, QPen*) {},
       true},
      {"the largest image", QImage::Format_RGB32, 1 << 14, [](QPainter*, QPen*) {}, true},
      {"an image too wide for the fixed point", QImage::Format_RGB32, (1 << 14) + 1,
       [](QPainter*, QPen*) {}, false},
      {"unpremultiplied alpha", QImage::Format_ARGB32, 50, [](QPainter*, QPen*) {}, false},
      {"24-bit pixels", QImage::Format_RGB888, 50, [](QPainter*, QPen*) {}, false},
      {"not smoothed", QImage::Format_RGB32, 50,
       [](QPainter* p, QPen*) { p->setRenderHint(QPainter::Antialiasing, false); }, false},
      {"scaled", QImage::Format_RGB32, 50, [](QPainter* p, QPen*) { p->scale(2, 2); }, false},
      {"moved", QImage::Format_RGB32, 50, [](QPainter* p, QPen*) { p->translate(0.5, 0); }, false},
      {"translucent painter", QImage::Format_RGB32, 50,
       [](QPainter* p, QPen*) { p->setOpacity(0.5); }, false},
      {"another composition", QImage::Format_RGB32, 50,
       [](QPainter* p, QPen*) { p->setCompositionMode(QPainter::CompositionMode_Multiply); },
       false},
      {"dashed pen", QImage::Format_RGB32, 50,
       [](QPainter*, QPen* q) { q->setStyle(Qt::DashLine); }, false},
      {"two-pixel pen", QImage::Format_RGB32, 50, [](QPainter*, QPen* q) { q->setWidth(2); },
       false},
      {"cosmetic pen", QImage::Format_RGB32, 50, [](QPainter*, QPen* q) { q->setCosmetic(true); },
       false},
      {"translucent colour", QImage::Format_RGB32, 50,
       [](QPainter*, QPen* q) { q->setColor(QColor(0, 0, 0, 128)); }, false},
      {"patterned pen", QImage::Format_RGB32, 50,
       [](QPainter*, QPen* q) { q->setBrush(QBrush(Qt::black, Qt::Dense4Pattern)); }, false},
  };
  for (const Case& k : cases) {
    QImage image(k.side, 2, k.format);
    QPainter p(&image);
    // Set before set_up runs, so that the "not smoothed" case can switch it off again.
    p.setRenderHint(QPainter::Antialiasing, true);
    // A fresh copy, so one case's change to the pen does not reach the next.
    QPen q = pen;
    k.set_up(&p, &q);
    RasterLineTarget target;
    EXPECT_EQ(RasterLineTargetOf(&p, q, nullptr, &target), k.accepted) << k.what;
  }
}

}  // namespace
}  // namespace kvx
