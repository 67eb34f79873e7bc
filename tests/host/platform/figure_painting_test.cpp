// Painting an instance's figure through the kept back buffer, printing it
// and writing its vector form: the layout follows the size only when it
// changes, and no device stays in the framework afterwards.
#include "host/platform/figure_painting.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "app/builtins/application_host.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "app/handlers/host_interface.h"
#include "plotting/builtins/graphics_tables.h"
#include "host/platform/figure_export.h"
#include "tests/host/platform/accepting_windows.h"
#include "tests/host/platform/desktop_fixture.h"
#include "tests/host/platform/figure_app.h"
#include "tests/host/platform/qt_test_app.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

const char kSource[] =
    "title \"Painted\"\n"
    "figure \"Plot\"\n"
    "draw drawPlot\n"
    "function {@\n"
    "function drawPlot\n"
    "endfunction\n"
    "@}\n";

struct PaintedApp {
  DrawingHost drawing;
  ApplicationHost host{ApplicationHostOptions{}};
  int32_t id = -1;

  PaintedApp() {
    testing::EnsureQtApplication();
    EXPECT_EQ(host.init_result(), kOk);
    ZvParseRequest request;
    request.name = "painted.zv";
    request.text = kSource;
    request.text_length = static_cast<int32_t>(sizeof kSource - 1);
    EXPECT_EQ(LoadApplicationWithRetry(host.block_ref(), &id, request), kOk);
    EXPECT_EQ(InitializeInstance(host.block_ref(), id), kOk);
  }
  ZvMemoryBlock* block() { return host.block(); }
  void Paint(QImage* window, FigureSurface* surface) {
    PaintInstanceFigure(&drawing, host.block_ref(), id, window, FallbackFigureFont(),
                        window->rect(), surface);
  }
  const double* rect() { return FindInstance(host.block(), id)->figure_rect; }
  // The framework holds the screen table and no device.
  void ExpectScreenInstalled() {
    EXPECT_EQ(block()->device, &drawing.screen_table);
    EXPECT_EQ(block()->device_argument, nullptr);
    EXPECT_EQ(drawing.screen_table.marginTop, 2.0);
    EXPECT_EQ(drawing.screen_table.marginBottom, 2.0);
    EXPECT_EQ(drawing.screen_table.unitStepX, 8.0);
  }
};

TEST(FigurePainting, RelayoutOnlyOnASizeChange) {
  PaintedApp app;
  SetFigureBackgroundColor(&app.drawing, 0x0000FF);
  FigureSurface surface;
  QImage window(200, 100, QImage::Format_RGB32);
  window.fill(Qt::white);
  app.Paint(&window, &surface);
  app.ExpectScreenInstalled();
  EXPECT_EQ(app.rect()[1], 200);
  EXPECT_EQ(app.rect()[3], 100);
  ASSERT_NE(surface.kept, nullptr);
  EXPECT_EQ(window.pixel(0, 0), qRgb(255, 0, 0));  // the figure background
  const QImage* kept = surface.kept.get();

  // The same size again: the kept buffer stays, and a rectangle that a
  // picture left at another size is laid out back at the window's.
  FindInstance(app.block(), app.id)->figure_rect[1] = 50;
  app.Paint(&window, &surface);
  EXPECT_EQ(surface.kept.get(), kept);
  EXPECT_EQ(app.rect()[1], 200);

  // One pixel wider: a new layout and a new buffer.
  QImage wider(201, 100, QImage::Format_RGB32);
  app.Paint(&wider, &surface);
  EXPECT_EQ(app.rect()[1], 201);
  ASSERT_NE(surface.kept, nullptr);
  EXPECT_EQ(surface.kept->width(), 201);
  app.ExpectScreenInstalled();
}

TEST(FigurePainting, PrintingLeavesTheScreenTableAndTheWindowLayout) {
  PaintedApp app;
  FigureSurface surface;
  QImage window(200, 100, QImage::Format_RGB32);
  app.Paint(&window, &surface);
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&pdf);
    const QRect page(0, 0, writer.width(), writer.height());
    PrintInstanceFigure(&app.drawing, app.host.block_ref(), app.id, &writer, page, &surface);
  }
  EXPECT_TRUE(pdf.data().startsWith("%PDF-"));
  app.ExpectScreenInstalled();
  // The window's size and layout stand; the next paint draws afresh.
  EXPECT_EQ(surface.last_width, 200);
  EXPECT_EQ(surface.last_height, 100);
  EXPECT_EQ(surface.kept, nullptr);
  EXPECT_EQ(app.rect()[1], 200);
  EXPECT_EQ(app.rect()[3], 100);
  app.Paint(&window, &surface);
  EXPECT_EQ(app.rect()[1], 200);
}


// Dark pixels (lines and texts) and their bounding box.
std::pair<int, QRect> DarkInk(const QImage& image) {
  int n = 0;
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 160) ++n, box |= QRect(x, y, 1, 1);
  return {n, box};
}

// On a printer of three times the screen's resolution the figure is three
// times the window's size, its lines and texts too: also the texts drawn
// after mathematical text, which once fell back to the window's font in
// printer pixels, a third of their size.
TEST(FigurePainting, PrintKeepsTheFiguresProportionsAtThePrintersResolution) {
  testing::EnsureQtApplication();
  DrawingHost drawing;
  ApplicationHostOptions options;
  options.main_table = RegisterGraphicsCommandTables().main_table;
  ApplicationHost host(options);
  ASSERT_EQ(SetWindowCallbacks(host.block(), &testing::AcceptFigure, &testing::AcceptWindowRequest, nullptr,
                               RegisterGraphicsCommandTables().figure_table),
            kOk);
  const std::string source =
      "title \"Printed\"\nfigure \"Plot\"\ndraw drawPlot\nfunction {@\n"
      "function drawPlot\n"
      "  plot(1:10, (1:10) .^ 2);\n"
      "  math(5, 50, '$\\frac{1}{3}$');\n"
      "endfunction\n@}\n";
  ZvParseRequest request;
  request.name = "printed.zv";
  request.text = source.data();
  request.text_length = static_cast<int32_t>(source.size());
  int32_t id = -1;
  ASSERT_EQ(LoadApplicationWithRetry(host.block_ref(), &id, request), kOk);
  ASSERT_EQ(InitializeInstance(host.block_ref(), id), kOk);
  FigureSurface surface;
  QImage window(200, 150, QImage::Format_RGB32);
  window.fill(Qt::white);
  PaintInstanceFigure(&drawing, host.block_ref(), id, &window, FallbackFigureFont(),
                      window.rect(), &surface);
  // A page with a margin of 30 printer pixels around the figure's place.
  QImage page(660, 510, QImage::Format_RGB32);
  const int dots_per_metre = static_cast<int>(3 * 96 / 0.0254 + 0.5);
  page.setDotsPerMeterX(dots_per_metre);
  page.setDotsPerMeterY(dots_per_metre);
  page.fill(Qt::white);
  EXPECT_DOUBLE_EQ(PrintScale(QRect(30, 30, 600, 450), 200, 150, page.logicalDpiX()), 3);
  EXPECT_DOUBLE_EQ(PrintScale(QRect(0, 0, 300, 450), 200, 150, page.logicalDpiX()), 1.5);
  PrintInstanceFigure(&drawing, host.block_ref(), id, &page, QRect(30, 30, 600, 450), &surface);
  const auto [screen_ink, screen_box] = DarkInk(window);
  const auto [page_ink, page_box] = DarkInk(page);
  ASSERT_GT(screen_ink, 100);
  // Ink of lines three times as wide and long, and of texts three times as
  // large: nine times as much.
  EXPECT_GT(page_ink, 7 * screen_ink);
  EXPECT_LT(page_ink, 11 * screen_ink);
  EXPECT_NEAR(page_box.left(), 30 + 3 * screen_box.left(), 6);
  EXPECT_NEAR(page_box.right(), 30 + 3 * screen_box.right() + 2, 6);
  // The printer's margins in lines differ a little from the screen's.
  EXPECT_GE(page_box.top(), 30);
  EXPECT_LE(page_box.bottom(), 480);
  EXPECT_GT(page_box.height(), 0.9 * 3 * screen_box.height());
}

// A picture exported with a scale is the figure laid out in the given size
// and drawn larger, its texts too; the SVG gives a pixel 1/96 inch, as the
// PNG does.
TEST(FigurePainting, ExportScaleDrawsTheLayoutLarger) {
  PaintedApp app;
  const std::string one = (QDir::tempPath() + "/kvx_export_scale_1.png").toStdString();
  const std::string two = (QDir::tempPath() + "/kvx_export_scale_2.png").toStdString();
  const std::string svg = (QDir::tempPath() + "/kvx_export_scale.svg").toStdString();
  ASSERT_EQ(ExportFigurePng(app.host.block_ref(), app.id, one.c_str(), 200, 100), kOk);
  ASSERT_EQ(ExportFigurePng(app.host.block_ref(), app.id, two.c_str(), 200, 100, 2), kOk);
  ASSERT_EQ(ExportFigureSvg(app.host.block_ref(), app.id, svg.c_str(), 200, 100), kOk);
  EXPECT_EQ(ExportFigurePng(app.host.block_ref(), app.id, two.c_str(), 9000, 100, 2), kErrBadArg);
  const QImage small(QString::fromStdString(one)), large(QString::fromStdString(two));
  ASSERT_EQ(small.size(), QSize(200, 100));
  ASSERT_EQ(large.size(), QSize(400, 200));
  const auto [small_ink, small_box] = DarkInk(small);
  const auto [large_ink, large_box] = DarkInk(large);
  ASSERT_GT(small_ink, 20);  // the title
  EXPECT_GT(large_ink, 3 * small_ink);
  EXPECT_NEAR(large_box.left(), 2 * small_box.left(), 3);
  EXPECT_NEAR(large_box.width(), 2 * small_box.width(), 4);
  QFile file(QString::fromStdString(svg));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("width=\"52.9167mm\""));  // 200 px at 96 dpi
  for (const std::string& f : {one, two, svg}) std::remove(f.c_str());
}

// The page holds the figure with the window's aspect ratio, at its size
// when it fits, centred, on white and without the selection frame, which
// the window keeps.
TEST(FigurePainting, PrintedFigureKeepsTheWindowShape) {
  EXPECT_EQ(FitPageRect(QRect(0, 0, 400, 400), 200, 100), QRect(0, 100, 400, 200));
  EXPECT_EQ(FitPageRect(QRect(10, 20, 300, 100), 200, 100), QRect(60, 20, 200, 100));
  EXPECT_EQ(FitPageRect(QRect(0, 0, 300, 100), 0, 0), QRect(0, 0, 300, 100));
  PaintedApp app;
  FigureSurface surface;
  QImage window(200, 100, QImage::Format_RGB32);
  app.Paint(&window, &surface);
  FindInstance(app.block(), app.id)->selection = 1;
  QImage page(400, 400, QImage::Format_RGB32);
  page.fill(qRgb(0, 0, 255));
  PrintInstanceFigure(&app.drawing, app.host.block_ref(), app.id, &page, page.rect(), &surface);
  // The figure in the window's size on this page of the screen's
  // resolution, centred: x 100 .. 299, y 150 .. 249; around it nothing but
  // the white of the figure's background.
  const QRect figure(100, 150, 200, 100);
  int outside = 0, inside = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      if (figure.contains(x, y)) inside += page.pixel(x, y) != qRgb(255, 255, 255);
      else outside += page.pixel(x, y) != qRgb(0, 0, 255) && page.pixel(x, y) != qRgb(255, 255, 255);
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 50);  // the title
  EXPECT_EQ(page.pixel(102, 200), qRgb(255, 255, 255));  // the figure's background
  int framed = 0;
  for (int x = 101; x < 116; ++x) framed += page.pixel(x, 150) != qRgb(255, 255, 255);
  EXPECT_EQ(framed, 0);  // no selection frame along the figure's top
  EXPECT_EQ(FindInstance(app.block(), app.id)->selection, 1u);
}

TEST(FigurePainting, VectorCopyRestoresTheWindowLayout) {
  PaintedApp app;
  FigureSurface surface;
  QImage window(200, 100, QImage::Format_RGB32);
  app.Paint(&window, &surface);
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  GetCurrentSubplotRect(testing::CallHandle(app.host.block_ref(), app.id), &x0, &x1, &y0, &y1);
  QBuffer svg;
  svg.open(QIODevice::WriteOnly);
  WriteFigureSvg(&app.drawing, app.host.block_ref(), app.id, FallbackFigureFont(), &svg, &surface);
  QSvgRenderer renderer(svg.data());
  ASSERT_TRUE(renderer.isValid());
  // The current subplot's size, drawn from a layout at 0.95 of the window.
  EXPECT_EQ(renderer.viewBox(), QRect(0, 0, int(x1 - x0), int(y1 - y0)));
  EXPECT_GT(x1 - x0, 0);
  // A pixel is 1/96 inch, as in the SVG picture.
  char width[40];
  std::snprintf(width, sizeof width, "width=\"%gmm\"", int(x1 - x0) * 25.4 / 96);
  EXPECT_TRUE(svg.data().contains(width)) << svg.data().left(200).toStdString();
  EXPECT_EQ(app.rect()[1], 200);
  EXPECT_EQ(app.rect()[3], 100);
  app.ExpectScreenInstalled();

  // The offscreen image of the figure: the background preference in its corner.
  const QImage png = RenderFigureImage(&app.drawing, app.host.block_ref(), app.id, QSize(80, 60),
                                       FallbackFigureFont());
  EXPECT_EQ(png.size(), QSize(80, 60));
  EXPECT_EQ(png.pixel(0, 0), qRgb(0xE5, 0xE5, 0xE5));
  app.ExpectScreenInstalled();
}

// A draw handler that counts its runs in its title and turns the camera
// further at each run: the window, a PNG, an SVG, a PDF, a print and a copy
// of one state show one camera and one count, the PNG the window's very
// pixels and the SVG its picture, and the handler does not run for them.
TEST(FigurePainting, EveryPictureOfOneStateShowsTheSameFigure) {
  testing::FigureApp app(
      "title \"Orbit\"\nfigure \"Scene\"\ndraw drawScene\nfunction {@\n"
      "function drawScene\n"
      "  persistent runs\n"
      "  if isempty(runs)\n"
      "    runs = 0;\n"
      "  end\n"
      "  runs = runs + 1;\n"
      "  title(sprintf('run %d', runs));\n"
      "  [x, y] = meshgrid(-1:0.5:1, -1:0.5:1);\n"
      "  surf(x, y, x .* y);\n"
      "  camorbit(10, 0);\n"
      "endfunction\n@}\n");
  FigureSurface surface;
  QImage window(240, 180, QImage::Format_RGB32);
  window.fill(Qt::white);
  PaintInstanceFigure(&app.drawing, app.host.block_ref(), app.id, &window, app.drawing.default_font,
                      window.rect(), &surface);
  const ScaleObject drawn = *app.Scale(0);
  const auto same_camera = [&](const char* after) {
    const ScaleObject& now = *app.Scale(0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(now.cameraPosition[i], drawn.cameraPosition[i]) << after;
      EXPECT_EQ(now.cameraTarget[i], drawn.cameraTarget[i]) << after;
    }
  };
  const std::string png = (QDir::tempPath() + "/kvx_one_state.png").toStdString();
  const std::string svg = (QDir::tempPath() + "/kvx_one_state.svg").toStdString();
  const std::string pdf = (QDir::tempPath() + "/kvx_one_state.pdf").toStdString();
  ASSERT_EQ(ExportFigurePng(app.host.block_ref(), app.id, png.c_str(), 240, 180), kOk);
  same_camera("png");
  EXPECT_EQ(QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32), window);
  // The SVG at the window's size: its text names the first run, and
  // rendered it is the window's picture within a renderer's smoothing.
  const auto window_svg = [&] {
    EXPECT_EQ(ExportFigureSvg(app.host.block_ref(), app.id, svg.c_str(), 240, 180), kOk);
    return testing::ReadWholeFile(svg.c_str());
  };
  const std::string first_svg = window_svg();
  same_camera("svg at the window's size");
  EXPECT_NE(first_svg.find(">run 1<"), std::string::npos);
  QSvgRenderer renderer(QByteArray::fromStdString(first_svg));
  QImage rendered(240, 180, QImage::Format_RGB32);
  rendered.fill(Qt::white);
  {
    QPainter painter(&rendered);
    renderer.render(&painter);
  }
  EXPECT_LT(testing::CountDifferent(rendered, window, 64), 240 * 180 / 100);
  ASSERT_EQ(ExportFigureSvg(app.host.block_ref(), app.id, svg.c_str(), 320, 240), kOk);
  same_camera("svg");
  ASSERT_EQ(ExportFigurePdf(app.host.block_ref(), app.id, pdf.c_str()), kOk);
  same_camera("pdf");
  QImage page(500, 400, QImage::Format_RGB32);
  PrintInstanceFigure(&app.drawing, app.host.block_ref(), app.id, &page, page.rect(), &surface);
  same_camera("print");
  QBuffer copy;
  copy.open(QIODevice::WriteOnly);
  WriteFigureSvg(&app.drawing, app.host.block_ref(), app.id, app.drawing.default_font, &copy, &surface);
  same_camera("copy");
  EXPECT_TRUE(copy.data().contains(">run 1<"));
  // The SVG written after them all is the first one, byte for byte.
  EXPECT_EQ(window_svg(), first_svg);
  // The window afterwards: the same pixels as before the pictures.
  QImage again(240, 180, QImage::Format_RGB32);
  again.fill(Qt::white);
  PaintInstanceFigure(&app.drawing, app.host.block_ref(), app.id, &again, app.drawing.default_font,
                      again.rect(), &surface);
  EXPECT_EQ(again, window);
  ASSERT_EQ(ExportFigurePng(app.host.block_ref(), app.id, png.c_str(), 240, 180), kOk);
  EXPECT_EQ(QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32), window);
  // A changed state is drawn again: the camera turns, and the SVG shows it.
  ASSERT_EQ(DispatchDraw(app.host.block_ref(), app.id), kOk);
  EXPECT_NE(app.Scale(0)->cameraPosition[0], drawn.cameraPosition[0]);
  const std::string redrawn_svg = window_svg();
  EXPECT_NE(redrawn_svg.find(">run 2<"), std::string::npos);
  EXPECT_NE(redrawn_svg, first_svg);
  for (const std::string& f : {png, svg, pdf}) std::remove(f.c_str());
}

// A PDF of a figure laid out at 640 x 480 holds the PNG's layout of that
// size, a 2-D plot's and a surface's: the same plot rectangle and mapping,
// so the same ticks (the print table's thinner margins once gave the PDF a
// plot 3.4% taller, with other ticks).
TEST(FigurePainting, APdfHoldsTheLayoutOfAPngOfItsSize) {
  const char* const draws[] = {
      "  title('step'); t = 0:0.1:20; plot(t, 1 - exp(-t / 3) .* cos(t));\n",
      "  [x, y] = meshgrid(-3:0.5:3, -3:0.5:3); surf(x, y, 6 * sin(x) .* cos(y));\n",
  };
  const std::string png = (QDir::tempPath() + "/kvx_pdf_layout.png").toStdString();
  const std::string pdf = (QDir::tempPath() + "/kvx_pdf_layout.pdf").toStdString();
  for (const char* draw : draws) {
    testing::FigureApp app(std::string("title \"Layout\"\nfigure \"Plot\"\ndraw drawPlot\n"
                                       "function {@\nfunction drawPlot\n") +
                           draw + "endfunction\n@}\n");
    ASSERT_EQ(ExportFigurePng(app.host.block_ref(), app.id, png.c_str(), 640, 480), kOk);
    const ScaleObject drawn = *app.Scale(0);
    ASSERT_EQ(ExportFigurePdf(app.host.block_ref(), app.id, pdf.c_str()), kOk);
    const ScaleObject& paged = *app.Scale(0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(paged.plotRect[i], drawn.plotRect[i]) << draw << i;
    EXPECT_EQ(paged.xFactor, drawn.xFactor) << draw;
    EXPECT_EQ(paged.yFactor, drawn.yFactor) << draw;
  }
  std::remove(png.c_str());
  std::remove(pdf.c_str());
}

// The window's paint runs the draw handler at each new size, so that a
// figure drawn from _width follows the window; at the same size it runs
// nothing, nor do the pictures between paints, after which the paint lays
// the figure out back at the window's size.
TEST(FigurePainting, AWindowPaintRunsTheDrawHandlerAtANewSizeOnly) {
  testing::FigureApp app(
      testing::ReadWholeFile(KVX_SOURCE_DIR "/tests/host/platform/sized_draw.zv"));
  const std::string png = (QDir::tempPath() + "/kvx_sized.png").toStdString();
  FigureSurface surface;
  const auto paint = [&](int width, int height) {
    QImage window(width, height, QImage::Format_RGB32);
    PaintInstanceFigure(&app.drawing, app.host.block_ref(), app.id, &window, app.drawing.default_font,
                        window.rect(), &surface);
  };
  const auto print = [&] {
    QImage page(500, 400, QImage::Format_RGB32);
    PrintInstanceFigure(&app.drawing, app.host.block_ref(), app.id, &page, page.rect(), &surface);
  };
  const auto copy = [&] {
    QBuffer svg;
    svg.open(QIODevice::WriteOnly);
    WriteFigureSvg(&app.drawing, app.host.block_ref(), app.id, app.drawing.default_font, &svg, &surface);
  };
  const auto export_png = [&] {
    ASSERT_EQ(ExportFigurePng(app.host.block_ref(), app.id, png.c_str(), 400, 300), kOk);
  };
  struct Step {
    const char* what;
    std::function<void()> run;
    double width;  // the width the draw handler last received
    double runs;
  };
  const Step steps[] = {
      {"first paint", [&] { paint(200, 100); }, 200, 1},
      {"wider", [&] { paint(300, 100); }, 300, 2},
      {"same size", [&] { paint(300, 100); }, 300, 2},
      {"png", export_png, 300, 2},
      {"same size after the png", [&] { paint(300, 100); }, 300, 2},
      {"print", print, 300, 2},
      {"copy", copy, 300, 2},
      {"same size after print and copy", [&] { paint(300, 100); }, 300, 2},
      {"taller", [&] { paint(300, 150); }, 300, 3},
      {"narrower", [&] { paint(120, 150); }, 120, 4},
  };
  for (const Step& step : steps) {
    step.run();
    const ScaleObject& s = *app.Scale(0);
    EXPECT_EQ(s.upperLimit[0], step.width) << step.what;
    EXPECT_EQ(s.upperLimit[1], step.runs) << step.what;
    EXPECT_EQ(app.host.block()->device_argument, nullptr) << step.what;
  }
  // The figure stands at the window's last size.
  const double* rect = FindInstance(app.host.block(), app.id)->figure_rect;
  EXPECT_EQ(rect[1], 120);
  EXPECT_EQ(rect[3], 150);
  std::remove(png.c_str());
}

// A figure printed (or written as PDF) before any paint is laid out at a
// new window's 640 x 480, not at the 1 x 1 of a figure never laid out.
TEST(FigurePainting, APrintBeforeAnyPaintTakesTheDefaultSize) {
  testing::FigureApp app(
      "title \"Unpainted\"\nfigure \"Plot\"\ndraw drawPlot\nfunction {@\n"
      "function drawPlot\n"
      "  title('unpainted'); plot(1:10, (1:10) .^ 2);\n"
      "endfunction\n@}\n");
  ASSERT_EQ(DispatchDraw(app.host.block_ref(), app.id), kOk);
  const double* rect = FindInstance(app.host.block(), app.id)->figure_rect;
  ASSERT_LE(std::abs(rect[1] - rect[0]), 1);
  // A page of the screen's resolution with room for the figure at its size.
  QImage page(800, 600, QImage::Format_RGB32);
  page.fill(Qt::white);
  FigureSurface surface;
  PrintInstanceFigure(&app.drawing, app.host.block_ref(), app.id, &page, page.rect(), &surface);
  const auto [ink, box] = DarkInk(page);
  EXPECT_GT(ink, 500);
  // Frame, ticks and title spread over most of the 640 x 480 centred on it.
  EXPECT_GT(box.width(), 500);
  EXPECT_GT(box.height(), 350);
  EXPECT_GE(box.left(), 80);
  EXPECT_LE(box.right(), 720);
}

TEST(FigurePainting, AttachAndDetach) {
  PaintedApp app;
  QImage scratch(10, 10, QImage::Format_RGB32);
  QPainter painter(&scratch);
  PaintDevice device(&app.drawing, &painter, FallbackFigureFont());
  app.drawing.screen_table.marginTop = 7;  // rewritten by every attach
  AttachDevice(&app.drawing, app.block(), &device);
  EXPECT_EQ(app.block()->device_argument, &device);
  EXPECT_EQ(app.block()->device, &app.drawing.screen_table);
  EXPECT_EQ(app.drawing.screen_table.marginTop, 2.0);
  DetachDevice(app.block());
  app.ExpectScreenInstalled();
  // A redraw that reaches the slots without a device (a timer, the wheel)
  // measures and draws nothing, and does not fail.
  EXPECT_EQ(DispatchDraw(app.host.block_ref(), app.id), kOk);
  DrawFigure(app.block(), app.id);
  app.ExpectScreenInstalled();
}

}  // namespace
}  // namespace kvx
