// Painting an instance's figure through the kept back buffer, printing it
// and writing its vector form: the layout follows the size only when it
// changes, and no device stays in the framework afterwards.
#include "host/platform/figure_painting.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPdfWriter>
#include <QSvgRenderer>

#include <string>

#include "app/builtins/application_host.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "tests/host/platform/qt_test_app.h"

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

  // The same size again: the kept buffer stays and the layout is not redone.
  FindInstance(app.block(), app.id)->figure_rect[1] = 50;
  app.Paint(&window, &surface);
  EXPECT_EQ(surface.kept.get(), kept);
  EXPECT_EQ(app.rect()[1], 50);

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

// The page holds the figure with the window's aspect ratio, fitted and
// centred, on white and without the selection frame, which the window keeps.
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
  // Nothing but the white background above and below the fitted figure.
  int outside = 0, inside = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      const bool ink = page.pixel(x, y) != qRgb(255, 255, 255);
      (y < 100 || y >= 300 ? outside : inside) += ink;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 50);  // the title
  EXPECT_EQ(page.pixel(2, 150), qRgb(255, 255, 255));  // the figure's background
  int framed = 0;
  for (int x = 1; x < 16; ++x) framed += page.pixel(x, 100) != qRgb(255, 255, 255);
  EXPECT_EQ(framed, 0);  // no selection frame along the figure's top
  EXPECT_EQ(FindInstance(app.block(), app.id)->selection, 1u);
}

TEST(FigurePainting, VectorCopyRestoresTheWindowLayout) {
  PaintedApp app;
  FigureSurface surface;
  QImage window(200, 100, QImage::Format_RGB32);
  app.Paint(&window, &surface);
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  GetCurrentSubplotRect(app.block(), app.id, &x0, &x1, &y0, &y1);
  QBuffer svg;
  svg.open(QIODevice::WriteOnly);
  WriteFigureSvg(&app.drawing, app.host.block_ref(), app.id, FallbackFigureFont(), &svg, &surface);
  QSvgRenderer renderer(svg.data());
  ASSERT_TRUE(renderer.isValid());
  // The current subplot's size, drawn from a layout at 0.95 of the window.
  EXPECT_EQ(renderer.viewBox(), QRect(0, 0, int(x1 - x0), int(y1 - y0)));
  EXPECT_GT(x1 - x0, 0);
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
