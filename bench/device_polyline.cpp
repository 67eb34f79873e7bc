// A polyline of 10^6 points through the drawing device's polyline slot into
// a 1000 x 1000 image against QPainter::drawPolyline of the same points with
// the same pen, in the same run.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/kvx_timing.h"
#include "host/platform/drawing_device.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  constexpr int kPoints = 1000000;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> step(-4.0, 4.0);
  std::vector<double> x(kPoints), y(kPoints);
  std::vector<QPointF> points(kPoints);
  double px = 500, py = 500;
  for (int i = 0; i < kPoints; ++i) {
    px = std::clamp(px + step(rng), 0.0, 999.0);
    py = std::clamp(py + step(rng), 0.0, 999.0);
    x[i] = px;
    y[i] = py;
    points[i] = QPointF(px, py);
  }
  kvx::DrawingHost host;
  kvx::StyleRecord style;
  kvx::InitStyleRecord(&style);
  QImage image(1000, 1000, QImage::Format_RGB32);
  const double device = kvx_bench::BestSeconds(5, [&] {
    image.fill(Qt::white);
    QPainter p(&image);
    kvx::PaintDevice dev(&host, &p, host.default_font);
    kvx::DrawLines(x.data(), y.data(), kPoints, &style, &dev);
  });
  const QPen pen = kvx::StylePen(host, style);
  const double reference = kvx_bench::BestSeconds(5, [&] {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(pen);
    p.drawPolyline(points.data(), kPoints);
  });
  std::printf("polyline 10^6 points   DrawLines %8.2f ms   drawPolyline %8.2f ms   ratio %.2f\n",
              device * 1e3, reference * 1e3, device / reference);
  return 0;
}
