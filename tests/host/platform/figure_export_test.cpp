// Pictures exported from an application's figure: the SVG of a lit surface
// holds each facet once, in a few bytes each, and shows what the PNG of the
// same figure shows.
#include "host/platform/figure_export.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/error_codes.h"
#include "tests/host/platform/figure_app.h"

namespace kvx {
namespace {

// The source of an application whose figure is a lit surface over an
// n x n grid: 2 (n - 1)^2 triangles.
std::string SurfaceSource(int n) {
  return "title \"Surface\"\nfigure \"Surface\"\ndraw drawSurface\nfunction {@\n"
         "function drawSurface\n"
         "  t = (0:" + std::to_string(n - 1) + ") / " + std::to_string(n - 1) + " * 4 - 2;\n"
         "  [x, y] = meshgrid(t, t);\n"
         "  surf(x, y, exp(-x .^ 2 - y .^ 2));\n"
         "endfunction\n@}\n";
}

int CountOf(const QByteArray& text, const char* what) {
  return static_cast<int>(text.count(what));
}

// Each facet is one path (its fill and the outline that closes the seams
// between facets), written in well under a hundred bytes. The picture is
// the PNG's: the figure's background and the surface's shades where they
// are, the edges within a renderer's smoothing.
TEST(FigureExport, SvgWritesEachFacetOnceInFewBytes) {
  constexpr int kGrid = 40, kFacets = 2 * (kGrid - 1) * (kGrid - 1);
  constexpr int kW = 400, kH = 300;
  testing::FigureApp app(SurfaceSource(kGrid));
  const std::string base = (QDir::tempPath() + "/kvx_export_surface").toStdString();
  const std::string svg_path = base + ".svg", png_path = base + ".png";
  ASSERT_EQ(ExportFigureSvg(app.host.block_ref(), app.id, svg_path.c_str(), kW, kH), kOk);
  ASSERT_EQ(ExportFigurePng(app.host.block_ref(), app.id, png_path.c_str(), kW, kH), kOk);
  QFile file(QString::fromStdString(svg_path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray svg = file.readAll();
  const int paths = CountOf(svg, "<path");
  EXPECT_GE(paths, kFacets);
  EXPECT_LE(paths, kFacets + 100);  // and the frame, ticks and grid
  EXPECT_LT(svg.size(), 80 * kFacets);
  EXPECT_LT(CountOf(svg, "<g"), 20);

  const QImage png = QImage(QString::fromStdString(png_path)).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(png.size(), QSize(kW, kH));
  QSvgRenderer renderer(svg);
  ASSERT_TRUE(renderer.isValid());
  QImage back(kW, kH, QImage::Format_RGB32);
  back.fill(Qt::white);
  {
    QPainter painter(&back);
    renderer.render(&painter);
  }
  EXPECT_EQ(back.pixel(3, 3), png.pixel(3, 3));  // the figure's background
  EXPECT_LT(testing::CountDifferent(png, back, 24), kW * kH / 40);
  EXPECT_LT(testing::CountDifferent(png, back, 64), kW * kH / 80);
  for (const std::string& f : {svg_path, png_path}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kvx
