// Figures of small applications laid out, drawn by their draw handlers and
// painted through the Qt device offscreen, compared pixel by pixel with the
// reference images in figures/ (a few channel steps of tolerance per pixel,
// for the grey edges of text, and at most one pixel off).
//
// To write the references again, run the test with the variable set:
//   KVX_UPDATE_FIGURE_IMAGES=1 ctest --test-dir build/check -R test_host_platform
// and look at every image before committing it. CTest gives the test the
// folder in KVX_FIGURE_IMAGES. A failing comparison writes the painted image
// as NAME.actual.png in the test's working folder.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"
#include "graphics/render/scale_record.h"
#include "host/platform/figure_painting.h"
#include "plotting/builtins/graphics_tables.h"
#include "tests/host/platform/figure_app.h"

namespace kvx {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 150;
// A pixel differs when one of its channels is off by more than this.
constexpr int kChannelTolerance = 24;
// Pixels allowed to differ in one image: fewer than a short tick mark.
constexpr int kMaxDifferingPixels = 1;
// 3-D scenes need room for the box and its labels.
const QSize kSceneSize(320, 240);

// The shared application, painted at the references' size by default.
struct FigureApp : testing::FigureApp {
  using testing::FigureApp::FigureApp;
  QImage Paint(QSize size = QSize(kWidth, kHeight)) { return testing::FigureApp::Paint(size); }
};

std::string ImagePath(const char* name) {
  const char* folder = std::getenv("KVX_FIGURE_IMAGES");
  return std::string(folder != nullptr ? folder : ".") + "/" + name + ".png";
}

// Pixels of this colour, so that a reference written again from a broken
// drawing does not pass unseen. Lines are smoothed: a pixel counts when each
// channel is within 100 steps of the colour's.
int CountColor(const QImage& image, QRgb color) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      n += std::max({std::abs(qRed(p) - qRed(color)), std::abs(qGreen(p) - qGreen(color)),
                     std::abs(qBlue(p) - qBlue(color))}) <= 100;
    }
  return n;
}

// Compares the image with its reference, or writes the reference when
// asked to.
void ExpectLikeReference(const QImage& painted, const char* name,
                         QSize size = QSize(kWidth, kHeight)) {
  ASSERT_EQ(painted.size(), size);
  const QString path = QString::fromStdString(ImagePath(name));
  if (std::getenv("KVX_UPDATE_FIGURE_IMAGES") != nullptr) {
    ASSERT_TRUE(painted.convertToFormat(QImage::Format_RGB888).save(path, "PNG"))
        << path.toStdString();
    return;
  }
  const QImage reference(path);
  ASSERT_FALSE(reference.isNull()) << "no reference image " << path.toStdString()
                                   << " (KVX_FIGURE_IMAGES names the folder)";
  ASSERT_EQ(reference.size(), painted.size());
  int differing = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const QRgb a = painted.pixel(x, y), b = reference.pixel(x, y);
      const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
      if (d <= kChannelTolerance) continue;
      if (differing++ == 0) first_x = x, first_y = y;
    }
  if (differing > kMaxDifferingPixels) painted.save(QString(name) + ".actual.png", "PNG");
  EXPECT_LE(differing, kMaxDifferingPixels)
      << name << ": first difference at (" << first_x << ", " << first_y << ")";
}

// The text of an application with one figure drawn by one handler.
std::string OneFigure(const char* figure, const char* handler, const std::string& body) {
  return std::string("title \"Images\"\nfigure \"") + figure + "\"\ndraw " + handler +
         "\nfunction {@\nfunction " + handler + "\n" + body + "endfunction\n@}\n";
}

// A figure drawn by a handler body, one statement a line.
std::string Drawing(const std::string& body) { return OneFigure("Raster", "drawIt", body + "\n"); }

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 0x80, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kMagenta = qRgb(255, 0, 255);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kGridGrey = qRgb(204, 204, 204);

// A colour the picture shows in more than this many pixels.
struct ColourCount {
  QRgb colour;
  int more_than;
};

// One figure painted and compared with its reference image, after its
// colours are counted so that a reference written again from a broken
// drawing does not pass unseen.
struct ImageCase {
  const char* name;  // the reference figures/NAME.png; names the test case
  std::string application;
  QSize size = QSize(kWidth, kHeight);
  std::vector<ColourCount> colours = {};
  std::function<void(FigureApp&)> prepare = nullptr;     // before painting
  std::function<void(const QImage&)> check = nullptr;  // more about the picture
};

void PrintTo(const ImageCase& k, std::ostream* out) { *out << k.name; }

// Orange in many shades (red above green above blue): the facets' brightness
// follows the light.
void ExpectLitOrange(const QImage& image) {
  std::set<QRgb> shades;
  int orange = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) > qGreen(c) + 40 && qGreen(c) > qBlue(c) + 20) ++orange, shades.insert(c);
    }
  EXPECT_GT(orange, 2000);
  EXPECT_GT(shades.size(), 12u);
}

std::vector<ImageCase> ImageCases() {
  return {
      // The frame with its linear ticks and labels, a red line through the
      // points and blue circles on them (six), the figure's title above.
      {"line_markers",
       OneFigure("Markers", "drawMarkers",
                 "  x = 0:5;\n"
                 "  y = [1 3 2 5 4 6];\n"
                 "  plot(x, y, 'r');\n"
                 "  plot(x, y, 'bo');\n"),
       QSize(kWidth, kHeight), {{kRed, 120}, {kBlue, 50}}},
      // A title in TeX notation and formulas at data points, typeset: the
      // fraction bars and the radical are lines, the red formula is red.
      {"math_text",
       OneFigure("Formulas", "drawFormulas",
                 "  title('$\\\\alpha^2+\\\\frac{1}{\\\\beta}$');\n"
                 "  plot([0 1], [0 1], 'b');\n"
                 "  math(0.3, 0.7, '$\\\\sqrt{x^2+1}$', fontset(Size=14));\n"
                 "  math(0.7, 0.3, '<mfrac><mn>1</mn><mi>n</mi></mfrac>', 'l', "
                 "fontset(Size=14, Color='red'));\n"),
       QSize(kWidth, kHeight), {{kRed, 10}}},
      // Both axes logarithmic over decades with their labels, a power law as
      // a straight line.
      {"log_axes",
       OneFigure("Decades", "drawDecades",
                 "  x = [1 10 100 1000];\n"
                 "  plot(x, x .^ 2, 'b');\n"),
       QSize(kWidth, kHeight), {{kBlue, 100}},
       [](FigureApp& app) {
         ScaleObject* s = app.Scale(0);
         s->scaleType = kScaleLogX | kScaleLogY;
         SetAxisLabels(s, "f", 1, "gain", 4, nullptr, 0);
       }},
      // A filled area under a curve and a filled green polygon over it.
      {"filled_areas",
       OneFigure("Areas", "drawAreas",
                 "  area([0; 1; 2; 3; 4], [1; 3; 2; 4; 3]);\n"
                 "  plot([1 1 2 2; 3 3 4 4], [0 2 2 0; 0 1 1 0], 'gf');\n"),
       QSize(kWidth, kHeight), {{kBlue, 5000}, {kGreen, 1500}}},
      // Two figures side by side, each in its own frame with its own scale;
      // the right one, chosen for the selected subplot, keeps its dotted
      // selection frame.
      {"two_subplots",
       "title \"Images\"\n"
       "figure \"Left\"\n"
       "draw drawLeft\n"
       "figure \"Right\"\n"
       "draw drawRight\n"
       "function {@\n"
       "function drawLeft\n"
       "  plot([0 1 2], [0 1 0], 'k');\n"
       "endfunction\n"
       "function drawRight\n"
       "  plot([0 10], [5 -5], 'm');\n"
       "endfunction\n"
       "@}\n",
       QSize(kWidth, kHeight), {{kMagenta, 60}},
       [](FigureApp& app) {
         ASSERT_EQ(SetLayoutGrid(app.host.block_ref(), app.id, 1, 2), kOk);
         FindInstance(app.host.block(), app.id)->selection = 1u << 1;
         // The second figure declaration goes to the selected subplot.
         int32_t header = 0, at = -1;
         ASSERT_EQ(FindInstanceHeader(app.host.block(), app.id, &header), kOk);
         ASSERT_EQ(FindNextRecord(app.host.block(), app.id, &at, kRecordFigure), kOk);
         ASSERT_EQ(FindNextRecord(app.host.block(), app.id, &at, kRecordFigure), kOk);
         ASSERT_EQ(ChoosePlot(app.host.block_ref(), app.id, at - header), kOk);
       }},
      // A helix in a 3-D box: its red segments and a blue marker at its axis,
      // drawn farthest first over the box's far faces.
      {"helix_3d",
       OneFigure("Helix", "drawHelix",
                 "  t = (0:48) * pi / 12;\n"
                 "  plot3(cos(t), sin(t), t / (4 * pi), 'r');\n"
                 "  plot3(0, 0, 0.5, 'bo');\n"),
       kSceneSize, {{kRed, 200}, {kBlue, 10}}},
      // A saddle as a wire grid: black outlines of every face.
      {"wire_grid",
       OneFigure("Wire", "drawWire",
                 "  [x, y] = meshgrid(-1:0.25:1, -1:0.25:1);\n"
                 "  mesh(x, y, x .^ 2 - y .^ 2);\n"),
       kSceneSize, {{kBlack, 400}}},
      // An orange bump lit from one side: the facets' brightness follows the
      // light, nearer ones over farther ones.
      {"lit_surface",
       OneFigure("Surface", "drawSurface",
                 "  [x, y] = meshgrid(-2:0.25:2, -2:0.25:2);\n"
                 "  lightangle(-pi / 4, pi / 4);\n"
                 "  surf(x, y, exp(-(x .^ 2 + y .^ 2)), reshape([1 0.6 0.2], 1, 1, 3));\n"),
       kSceneSize, {}, nullptr, ExpectLitOrange},
      // Red, green, blue and yellow samples filling the plot through the
      // image slot.
      {"rgb_image",
       Drawing("  image(cat(3, [1 0; 0 1], [0 1; 0 1], [0 0; 1 0]), [0 2 0 2]);"),
       QSize(kWidth, kHeight),
       {{kRed, 1500}, {qRgb(0, 255, 0), 1500}, {kBlue, 1500}, {qRgb(255, 255, 0), 1500}}},
      // Pseudocolour cells through a two-entry colour map, with grid lines.
      {"pcolor_cells",
       Drawing("  colormap([0 0 1; 1 0 0]);\n"
               "  pcolor([0 0 1; 0 1 1; 1 1 1], 'k-');"),
       QSize(kWidth, kHeight), {{kBlue, 1500}, {kRed, 1500}}},
      // Two grouped series of filled bars in the default series colours.
      {"grouped_bars", Drawing("  bar([1 2 3; 3 2 1]);"), QSize(kWidth, kHeight),
       {{kBlue, 800}, {kRed, 800}}},
      // A rotating field of blue arrows.
      {"vector_field",
       Drawing("  [x, y] = meshgrid(-1:0.5:1);\n"
               "  quiver(x, y, -y, x, 1, 'b');"),
       QSize(kWidth, kHeight), {{kBlue, 150}}},
      // Circles of a paraboloid in the level colours: level 2 blue, level 3
      // red.
      {"contour_lines",
       Drawing("  [x, y] = meshgrid(-2:0.2:2);\n"
               "  contour(x .^ 2 + y .^ 2, [-2 2 -2 2], [1 2 3]);"),
       QSize(kWidth, kHeight), {{kBlue, 100}, {kRed, 100}}},
      // The default bands of the root-perturbation map of s^2 + 2 s + 2
      // around its roots -1 +- j, mirrored about the real axis.
      {"erlocus_map",
       Drawing("  scale([-3 1 -2 2]);\n"
               "  erlocus([1 2 2], eye(2));"),
       QSize(kWidth, kHeight), {{kBlue, 300}, {kGridGrey, 300}}},
      // The step response of 1/(s + 1) in red and the impulse response of
      // 1/(s^2 + 0.6 s + 1) in blue over their automatic time range. The
      // step's flat top lies between two pixel rows, each half red.
      {"step_impulse",
       Drawing("  step(1, [1 1], 'r');\n"
               "  impulse(1, [1 0.6 1], 'b');"),
       QSize(kWidth, kHeight), {{kRed, 15}, {kBlue, 120}}},
      // The Nyquist curve of 2/(s^2 + 0.8 s + 1) in blue over the full Hall
      // chart: unit circle, M and N circles in grey.
      {"nyquist_hall",
       Drawing("  plotoption('fullgrid');\n"
               "  scale([-3 3 -3 3]);\n"
               "  hgrid;\n"
               "  nyquist(2, [1 0.8 1], 'b');"),
       QSize(kWidth, kHeight), {{kBlue, 60}, {kGridGrey, 200}}},
      // The root locus of (s + 1)/(s (s + 2)(s + 3)) in blue over the full
      // s-plane grid, the open-loop poles as red crosses.
      {"rlocus_sgrid",
       Drawing("  plotoption('fullgrid');\n"
               "  scale([-4 1 -3 3]);\n"
               "  sgrid;\n"
               "  rlocus([1 1], [1 5 6 0], 'b');\n"
               "  plotroots([1 5 6 0], 'rx');"),
       QSize(kWidth, kHeight), {{kBlue, 100}, {kRed, 10}}},
      // The full z-plane grid with the discrete step response's poles.
      {"zgrid",
       Drawing("  plotoption('fullgrid');\n"
               "  scale([-1.2 1.2 -1.2 1.2]);\n"
               "  zgrid([], 0.3);\n"
               "  zgrid;\n"
               "  plotroots([1 -1 0.5], 'rx');"),
       QSize(kWidth, kHeight), {{kGridGrey, 200}}},
      // The Nichols curve of 1/(s (s + 1)) over the Nichols chart.
      {"nichols_chart",
       Drawing("  plotoption('fullgrid');\n"
               "  scale([-7 0 0 3]);\n"
               "  ngrid;\n"
               "  nichols(1, [1 1 0], 'b');"),
       QSize(kWidth, kHeight), {{kBlue, 60}}},
  };
}

class FigureImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(FigureImage, LikeItsReference) {
  const ImageCase& k = GetParam();
  FigureApp app(k.application);
  if (k.prepare) k.prepare(app);
  if (HasFatalFailure()) return;
  const QImage image = app.Paint(k.size);
  for (const ColourCount& c : k.colours)
    EXPECT_GT(CountColor(image, c.colour), c.more_than) << "colour " << std::hex << c.colour;
  if (k.check) k.check(image);
  ExpectLikeReference(image, k.name, k.size);
}

INSTANTIATE_TEST_SUITE_P(FigureImages, FigureImage, ::testing::ValuesIn(ImageCases()),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                           return std::string(info.param.name);
                         });

// A draw handler that lays out a 2 x 2 grid with subplot draws its red line
// in the top left cell and its blue one in the bottom right, redraw after
// redraw.
TEST(FigureImages, SubplotGridFromADrawHandler) {
  FigureApp app(
      "title \"Images\"\n"
      "figure \"Grid\"\n"
      "draw drawGrid\n"
      "function {@\n"
      "function drawGrid\n"
      "  subplot(221);\n"
      "  plot(1:3, 'r');\n"
      "  subplot(2, 2, 4);\n"
      "  plot(3:-1:1, 'b');\n"
      "endfunction\n"
      "@}\n");
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(DispatchDraw(app.host.block_ref(), app.id), kOk);
    const QImage image = app.Paint();
    const QImage top_left = image.copy(0, 0, kWidth / 2, kHeight / 2);
    const QImage bottom_right = image.copy(kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2);
    EXPECT_GT(CountColor(top_left, qRgb(255, 0, 0)), 40) << pass;
    EXPECT_EQ(CountColor(bottom_right, qRgb(255, 0, 0)), 0) << pass;
    EXPECT_GT(CountColor(bottom_right, qRgb(0, 0, 255)), 40) << pass;
    EXPECT_EQ(CountColor(top_left, qRgb(0, 0, 255)), 0) << pass;
  }
}

// A draw handler that fills every cell of its grid, a damped response in
// the last: each panel shows its own colour, and only its own, at every
// redraw.
TEST(FigureImages, EveryPanelOfAGridFromADrawHandler) {
  struct Case {
    int rows, columns;
  } cases[] = {{2, 1}, {2, 2}, {3, 1}, {2, 3}};
  // Green comes last: the grey edges of the texts pass for it, so no panel
  // is checked for its absence.
  const QRgb colours[] = {qRgb(255, 0, 0),   qRgb(0, 0, 255),   qRgb(255, 0, 255),
                          qRgb(0, 255, 255), qRgb(255, 255, 0), qRgb(0, 0x80, 0)};
  const char* letters = "rbmcyg";
  for (const Case& k : cases) {
    const int n = k.rows * k.columns;
    std::string draw;
    for (int i = 1; i <= n; ++i) {
      const std::string cell = "  subplot(" + std::to_string(k.rows) + ", " +
                               std::to_string(k.columns) + ", " + std::to_string(i) + ");\n";
      const std::string style = std::string("'") + letters[i - 1] + "'";
      draw += cell + (i == n ? "  t = 0:0.1:20; plot(t, 1 - exp(-t / 4) .* cos(t), " + style + ");\n"
                             : "  plot(1:3, " + style + ");\n");
    }
    FigureApp app("title \"Images\"\nfigure \"Grid\"\ndraw drawGrid\nfunction {@\n"
                  "function drawGrid\n" + draw + "endfunction\n@}\n");
    const QSize size(300, 240);
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(DispatchDraw(app.host.block_ref(), app.id), kOk);
      const QImage image = app.Paint(size);
      const int w = size.width() / k.columns, h = size.height() / k.rows;
      for (int i = 0; i < n; ++i) {
        const QImage panel = image.copy(i % k.columns * w, i / k.columns * h, w, h);
        for (int j = 0; j < n; ++j)
          if (j == i) {
            EXPECT_GT(CountColor(panel, colours[j]), 20)
                << k.rows << "x" << k.columns << " panel " << i + 1 << " pass " << pass;
          } else if (j < 5) {
            EXPECT_EQ(CountColor(panel, colours[j]), 0)
                << k.rows << "x" << k.columns << " panel " << i + 1 << " colour of " << j + 1;
          }
      }
    }
  }
}

// A y label wider than the left margin widens it and keeps half a
// character from the window's left edge: no dark pixel in the first columns.
TEST(FigureImages, WideYLabelKeepsAMarginFromTheEdge) {
  FigureApp app(
      "title \"Images\"\n"
      "figure \"Labels\"\n"
      "draw drawLabels\n"
      "function {@\n"
      "function drawLabels\n"
      "  plot(0:0.1:6, sin(0:0.1:6), 'k');\n"
      "  label('x (rad)', 'amplitude');\n"
      "endfunction\n"
      "@}\n");
  const QImage image = app.Paint();
  int darkest = 255, dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width() / 4; ++x) {
      const int g = qGray(image.pixel(x, y));
      if (x < 2) darkest = std::min(darkest, g);
      dark += g < 128;
    }
  EXPECT_GT(darkest, 200) << "text touches the left edge";
  EXPECT_GT(dark, 100);  // the label and tick labels are there
}

// A bump with NaN at two vertices: a hole where the faces around them
// were, and no face in the colour a NaN looks up (the first entry of the
// colour map, red here, which no finite face reaches: the lowest z, at
// one corner, keeps every face mean well above it). Such faces used to
// be drawn half, in that colour.
TEST(FigureImages, SurfaceWithNaNHasAHole) {
  auto paint = [](const char* holes) {
    FigureApp app(std::string("title \"Images\"\nfigure \"Hole\"\ndraw drawHole\n"
                              "function {@\nfunction drawHole\n"
                              "  [x, y] = meshgrid(-2:0.5:2, -2:0.5:2);\n"
                              "  z = exp(-(x .^ 2 + y .^ 2));\n"
                              "  z(1, 1) = -1;\n") +
                  holes +
                  "  grey = 0.3 + 0.6 * (0:62)' / 62;\n"
                  "  colormap([1 0 0; grey, grey, grey]);\n"
                  "  surf(x, y, z);\n"
                  "endfunction\n@}\n");
    return app.Paint(kSceneSize);
  };
  const QImage whole = paint(""), holed = paint("  z(4, 4) = NaN;\n  z(6, 7) = 0 / 0;\n");
  EXPECT_EQ(CountColor(whole, qRgb(255, 0, 0)), 0);
  EXPECT_EQ(CountColor(holed, qRgb(255, 0, 0)), 0);
  // The plot's white shows through the holes.
  auto white = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(255, 255, 255);
    return n;
  };
  EXPECT_GT(white(holed), white(whole) + 100);
}

}  // namespace
}  // namespace kvx
