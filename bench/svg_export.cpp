// The SVG export against the PNG export of the same figure, in the same run:
// a lit 200 x 200 surface (79,202 facets) and a line of 10^5 points, each
// exported at 640 x 480 through the export calls the zvrun driver makes.
// Rows give the wall-clock time (best of kRuns) and the file's size of
// each, and the SVG's ratios against the PNG. Targets: the SVG written no
// slower than the PNG (time ratio <= 1), and the surface's SVG no larger
// than 6.8 MB, the size of another plotting library's SVG of that figure.
// Each export lays the figure out at its size; the draw handler runs once,
// for the first PNG, and every later export draws the display list it left.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/builtins/application_host.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "bench/kvx_timing.h"
#include "host/platform/figure_export.h"
#include "plotting/builtins/graphics_tables.h"

namespace {

using namespace kvx;

constexpr int kWidth = 640, kHeight = 480;
constexpr double kSurfaceSvgTarget = 6.8e6;

bool Accept(ZvMemoryBlock*, int32_t, void**, void*) { return true; }

double FileBytes(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : -1;
}

struct Case {
  const char* name;
  const char* draw;  // the draw handler's body
  double svg_target_bytes;  // 0: none
};

}  // namespace

int main() {
  ApplicationHostOptions options;
  options.block_bytes = size_t{256} << 20;
  options.main_table = RegisterGraphicsCommandTables().main_table;
  const Case cases[] = {
      {"surf 200 x 200",
       "  t = (0:199) / 199 * 4 - 2;\n  [x, y] = meshgrid(t, t);\n"
       "  surf(x, y, exp(-x .^ 2 - y .^ 2));\n",
       kSurfaceSvgTarget},
      {"plot of 10^5 points", "  x = 1:100000;\n  plot(x, sin(x / 1000));\n", 0},
  };
  std::printf("%-22s %12s %12s %8s   %10s %10s %8s\n", "figure", "PNG time", "SVG time", "ratio",
              "PNG size", "SVG size", "ratio");
  for (const Case& c : cases) {
    ApplicationHost host(options);
    if (host.init_result() != 0 ||
        SetWindowCallbacks(host.block(), &Accept, nullptr, nullptr,
                           RegisterGraphicsCommandTables().figure_table) != 0)
      return 1;
    const std::string source = std::string("title \"Export\"\nfigure \"Export\"\ndraw drawIt\n"
                                           "function {@\nfunction drawIt\n") +
                               c.draw + "endfunction\n@}\n";
    ZvParseRequest request;
    request.name = "export.zv";
    request.text = source.data();
    request.text_length = static_cast<int32_t>(source.size());
    int32_t id = -1;
    if (LoadApplicationWithRetry(host.block_ref(), &id, request) != 0 ||
        InitializeInstance(host.block_ref(), id) != 0) {
      std::printf("%s: set-up failed\n", c.name);
      return 1;
    }
    const std::string png = "/tmp/kvx_bench_svg_export.png", svg = "/tmp/kvx_bench_svg_export.svg";
    bool failed = false;
    // In turns, so that both meet the same load of the machine.
    double png_time = 1e30, svg_time = 1e30;
    for (int r = 0; r < kvx_bench::kRuns; ++r) {
      png_time = std::min(png_time, kvx_bench::BestTime(1, [&] {
        failed |= ExportFigurePng(host.block_ref(), id, png.c_str(), kWidth, kHeight) != 0;
      }));
      svg_time = std::min(svg_time, kvx_bench::BestTime(1, [&] {
        failed |= ExportFigureSvg(host.block_ref(), id, svg.c_str(), kWidth, kHeight) != 0;
      }));
    }
    if (failed) {
      std::printf("%s: export failed\n", c.name);
      return 1;
    }
    const double png_bytes = FileBytes(png), svg_bytes = FileBytes(svg);
    std::printf("%-22s %9.1f ms %9.1f ms %8.2f   %7.0f KB %7.0f KB %8.1f  (time target <= 1",
                c.name, png_time * 1e3, svg_time * 1e3, svg_time / png_time, png_bytes / 1e3,
                svg_bytes / 1e3, svg_bytes / png_bytes);
    if (c.svg_target_bytes > 0)
      std::printf("; SVG %.2f MB, target <= %.1f MB", svg_bytes / 1e6, c.svg_target_bytes / 1e6);
    std::printf(")\n");
    std::remove(png.c_str());
    std::remove(svg.c_str());
  }
  return 0;
}
