// Line drawing, three rows in one run. The device row: a polyline of 10^6
// points through the drawing device's polyline slot into a 1000 x 1000
// image against QPainter::drawPolyline of the same points with the same pen.
// The figure rows: a figure of one line of 10^6 points, y = sin(x / 10^4),
// exported to a 640 x 480 PNG, and to a PDF, with its display list in place
// (no draw handler runs), less the same export of a 2-point line: the
// drawing alone, against matplotlib doing the same with savefig of a
// 6.4 x 4.8 inch figure at 100 dpi to a PNG (Agg) and to a PDF where
// /usr/bin/python3 has it (else "-"). Times are process CPU times, each the
// best of several runs; goal: each figure row <= matplotlib.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "bench/kvx_timing.h"
#include "host/platform/drawing_device.h"
#include "host/platform/figure_export.h"
#include "plotting/builtins/graphics_tables.h"

namespace {

using namespace kvx;

constexpr int kPoints = 1000000;
constexpr int kRepeats = 7;
constexpr int kWidth = 640, kHeight = 480;

bool Accept(ZvMemoryBlock*, int32_t, void**, void*) { return true; }

enum Picture { kPng, kPdf };
const char* const kSuffix[] = {"png", "pdf"};
const char* const kName[] = {"PNG", "PDF"};

// A figure whose draw handler plots x = 1:n against sin(x / 10^4), laid
// out and drawn once, so that each export after draws the list as it stands.
struct LineFigure {
  explicit LineFigure(int n) : host(Options()) {
    if (host.init_result() != 0 ||
        SetWindowCallbacks(host.block(), &Accept, nullptr, nullptr,
                           RegisterGraphicsCommandTables().figure_table) != 0)
      return;
    const std::string source = "title \"Line\"\nfigure \"Line\"\ndraw drawIt\nfunction {@\n"
                               "function drawIt\n  x = 1:" + std::to_string(n) +
                               ";\n  plot(x, sin(x / 10000));\nendfunction\n@}\n";
    ZvParseRequest request;
    request.name = "line.zv";
    request.text = source.data();
    request.text_length = static_cast<int32_t>(source.size());
    if (LoadApplicationWithRetry(host.block_ref(), &id, request) != 0 ||
        InitializeInstance(host.block_ref(), id) != 0) {
      id = -1;
      return;
    }
    // Names of this run's own in the temporary folder.
    const std::string base =
        (std::filesystem::temp_directory_path() /
         ("kvx_bench_device_polyline_" + std::to_string(getpid()) + "_" + std::to_string(n)))
            .string();
    path = base + ".png";
    pdf_path = base + ".pdf";
    if (!Export(kPng)) id = -1;
  }
  ~LineFigure() {
    std::remove(path.c_str());
    std::remove(pdf_path.c_str());
  }

  static ApplicationHostOptions Options() {
    // As the zvrun driver has it: the block over the whole reservation.
    ApplicationHostOptions o;
    o.block_bytes = 0;
    o.max_bytes = 0;
    o.main_table = RegisterGraphicsCommandTables().main_table;
    return o;
  }
  bool Export(Picture picture) {
    if (picture == kPdf) return ExportFigurePdf(host.block_ref(), id, pdf_path.c_str()) == 0;
    return ExportFigurePng(host.block_ref(), id, path.c_str(), kWidth, kHeight) == 0;
  }

  ApplicationHost host;
  int32_t id = -1;
  std::string path, pdf_path;
};

// matplotlib's savefig of the same line less that of a 2-point line, to
// the picture's kind of file, in seconds, or negative without matplotlib.
double MatplotlibLineSeconds(Picture picture) {
  if (std::system("/usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1") != 0) return -1;
  const std::string repeats = std::to_string(kRepeats), points = std::to_string(kPoints);
  const std::string script =
      "import os, tempfile, time\n"
      "import matplotlib\n"
      "matplotlib.use('Agg')\n"
      "import matplotlib.pyplot as plt\n"
      "import numpy as np\n"
      "def figure(n):\n"
      "    x = np.arange(1, n + 1, dtype=float)\n"
      "    fig = plt.figure(figsize=(6.4, 4.8), dpi=100)\n"
      "    fig.add_subplot().plot(x, np.sin(x / 1e4))\n"
      "    return fig\n"
      "def best(fig, path):\n"
      "    t = 1e30\n"
      "    for r in range(" + repeats + "):\n"
      "        t0 = time.process_time()\n"
      "        fig.savefig(path)\n"
      "        t = min(t, time.process_time() - t0)\n"
      "    return t\n"
      "folder = tempfile.mkdtemp()\n"
      "path = os.path.join(folder, 'line." + std::string(kSuffix[picture]) + "')\n"
      "big, small = figure(" + points + "), figure(2)\n"
      "best(small, path)\n"
      "print(best(big, path) - best(small, path))\n"
      "os.remove(path)\n"
      "os.rmdir(folder)\n";
  return kvx_bench::RunScriptForNumber(script, ".py", "/usr/bin/python3");
}

void DeviceRow() {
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
  DrawingHost host;
  StyleRecord style;
  InitStyleRecord(&style);
  QImage image(1000, 1000, QImage::Format_RGB32);
  const double device = kvx_bench::BestSeconds(5, [&] {
    image.fill(Qt::white);
    QPainter p(&image);
    PaintDevice dev(&host, &p, host.default_font);
    DrawLines(x.data(), y.data(), kPoints, &style, &dev);
  });
  const QPen pen = StylePen(host, style);
  const double reference = kvx_bench::BestSeconds(5, [&] {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(pen);
    p.drawPolyline(points.data(), kPoints);
  });
  std::printf("polyline 10^6 points   DrawLines %8.2f ms   drawPolyline %8.2f ms   ratio %.2f\n",
              device * 1e3, reference * 1e3, device / reference);
}

bool FigureRow(Picture picture) {
  LineFigure big(kPoints), small(2);
  if (big.id < 0 || small.id < 0) {
    std::printf("figure set-up failed\n");
    return false;
  }
  // In turns, so that both meet the same load of the machine.
  double big_time = 1e30, small_time = 1e30;
  bool ok = true;
  for (int r = 0; r < kRepeats; ++r) {
    big_time = std::min(big_time, kvx_bench::BestSeconds(1, [&] { ok &= big.Export(picture); }));
    small_time =
        std::min(small_time, kvx_bench::BestSeconds(1, [&] { ok &= small.Export(picture); }));
  }
  if (!ok) {
    std::printf("figure export failed\n");
    return false;
  }
  const double line = big_time - small_time;
  const double peer = MatplotlibLineSeconds(picture);
  std::printf("10^6-point line to %s, over a 2-point one   %7.1f ms (%.1f - %.1f)",
              kName[picture], line * 1e3, big_time * 1e3, small_time * 1e3);
  if (peer > 0) {
    std::printf("   matplotlib %7.1f ms   ratio %.2f (goal <= 1)\n", peer * 1e3, line / peer);
  } else {
    std::printf("   matplotlib -   (goal <= 1)\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  DeviceRow();
  const bool png = FigureRow(kPng);
  const bool pdf = FigureRow(kPdf);
  return png && pdf ? 0 : 1;
}
