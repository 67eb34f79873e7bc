// Checks that need an X server (run under xvfb-run with the xcb platform;
// skipped on any other platform): the window as the X server shows it
// against the picture the view paints offscreen, Ctrl+Break held at a
// poll stopping a looping handler, keys typed into the window: into a
// text field, and a key's default action, and a removed figure leaving the
// window at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/figures/figure_layout.h"
#include "app/handlers/command_prompt.h"
#include "app/store/instance_values.h"
#include "app/store/name_table.h"
#include "engine/core/value_access.h"
#include "host/platform/figure_view.h"
#include "host/platform/main_frame.h"
#include "host/platform/zv_document.h"
#include "tests/host/platform/desktop_fixture.h"
#include "tests/support/call_handle.h"

namespace kvx::testing {
namespace {

bool OnXServer() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// Waits until the widget's window is exposed (a window that never is is
// given up, as hung).
void WaitExposed(QWidget* widget) {
  ProcessEventsUntil(
      [&] { return widget->windowHandle() != nullptr && widget->windowHandle()->isExposed(); });
  for (int k = 0; k < 10; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The view as the X server shows it.
QImage ShownPicture(FigureView* view) {
  return view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The number of pixels in which two pictures of one size differ visibly.
int DifferingPixels(const QImage& shown, const QImage& painted) {
  EXPECT_EQ(shown.size(), painted.size());
  if (shown.size() != painted.size()) return shown.width() * shown.height();
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = painted.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
          std::abs(qBlue(a) - qBlue(b)) > 24)
        ++differing;
    }
  return differing;
}

// Pixels in which the screen differs from what the view paints now: a
// stale window shows a picture the view no longer paints.
int StalePixels(FigureView* view) {
  return DifferingPixels(ShownPicture(view),
                         view->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

using XvfbTest = DesktopTest;

TEST_F(XvfbTest, ScreenPictureMatchesTheOffscreenOne) {
  if (!OnXServer()) GTEST_SKIP() << "needs an X server";
  const QString source = WriteFile("point.zv", PointSource());
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source));
  FigureView* view = app->view();
  WaitExposed(app->frame());
  EXPECT_LE(StalePixels(view), view->width() * view->height() / 100);
  (void)app->ExitInstance();
}

TEST_F(XvfbTest, ControlBreakStopsALoopingHandler) {
  if (!OnXServer()) GTEST_SKIP() << "needs an X server";
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  const QString source = WriteFile("spin.zv",
                                   "title \"Spin\"\n"
                                   "variable n = 0\n"
                                   "function {@\n"
                                   "function n = spin(n)\n"
                                   "  while true\n"
                                   "    n = n + 1;\n"
                                   "  end\n"
                                   "endfunction\n"
                                   "@}\n"
                                   "keydown \"s\" n = spin(n)\n");
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source));
  WaitExposed(app->frame());
  // The keys are held in the X server while the handler loops; no event is
  // processed meanwhile, so only the key map can tell.
  ASSERT_EQ(std::system("xdotool keydown ctrl keydown Pause"), 0);
  const int rc = app->input().keydown(app->block_ref(), app->document()->instance_id(), 's');
  ASSERT_EQ(std::system("xdotool keyup Pause keyup ctrl"), 0);
  EXPECT_EQ(rc, 501);
  // The command line's loop stops the same way.
  ASSERT_EQ(std::system("xdotool keydown ctrl keydown Pause"), 0);
  const char loop[] = "while true; end";
  const int loop_rc =
      ExecuteCommandText(app->block_ref(), loop, static_cast<int32_t>(std::strlen(loop)));
  ASSERT_EQ(std::system("xdotool keyup Pause keyup ctrl"), 0);
  EXPECT_EQ(loop_rc, 501);
  (void)app->ExitInstance();
}

// Runs xdotool with the arguments, then lets the window take the events.
bool XdoTool(const std::string& arguments) {
  const bool ok = std::system(("xdotool " + arguments).c_str()) == 0;
  for (int k = 0; k < 20; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return ok;
}

double VariableValue(DesktopApp* app, const char* name) {
  ZvMemoryBlock* block = app->block();
  const int32_t instance = app->document()->instance_id();
  int32_t id = 0;
  double x = -1;
  if (FindNameId(BlockNameTable(block), name, -1, &id) != kOk ||
      PushVariableValue(block, instance, 0, id) != kOk ||
      PopRealScalar(BlockEngine(block), &x) != kOk)
    return -1;
  return x;
}

TEST_F(XvfbTest, KeysTypedIntoTheWindow) {
  if (!OnXServer()) GTEST_SKIP() << "needs an X server";
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  const QString source = WriteFile("field.zv",
                                   "title \"Field\"\n"
                                   "variables v\n"
                                   "function {@\n"
                                   "function v = setv(x)\n"
                                   "  v = x;\n"
                                   "endfunction\n"
                                   "@}\n"
                                   "init v = 3\n"
                                   "figure \"F\"\n"
                                   "draw textfield('v', '%g', v, id = 1)\n"
                                   "mousedrag 1 v = setv(_x1)\n");
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source));
  WaitExposed(app->frame());
  FigureView* view = app->view();
  // The field fills the right half of the panel's row, which is centred.
  const QPoint field = view->mapTo(app->frame(), QPoint(view->width() * 3 / 4, view->height() / 2));
  const std::string window = std::to_string(app->frame()->winId());
  ASSERT_TRUE(XdoTool("mousemove --window " + window + " " + std::to_string(field.x()) + " " +
                      std::to_string(field.y()) + " click 1"));
  // The press selected the field's text: 5 replaces it, Backspace and 4 2
  // edit it, Return hands it over.
  ASSERT_TRUE(XdoTool("type 5"));
  ASSERT_TRUE(XdoTool("key BackSpace"));
  ASSERT_TRUE(XdoTool("type 42"));
  ASSERT_TRUE(XdoTool("key Return"));
  ProcessEventsUntil([&] { return VariableValue(app.get(), "v") == 42; });
  EXPECT_EQ(VariableValue(app.get(), "v"), 42);
  // No field has the focus now: "k" takes its default action, one row more.
  ASSERT_TRUE(XdoTool("type k"));
  int32_t rows = 0, columns = 0;
  ProcessEventsUntil([&] {
    GetSubplotGrid(testing::CallHandle(app->block_ref(), app->document()->instance_id()), &rows,
                   &columns);
    return rows != 1;
  });
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 1);
  (void)app->ExitInstance();
}

// Removing the figure of a 1 x 1 layout shows at once, whether by a key
// (Backspace or Delete, the keys' default action) or by Plots > Remove.
TEST_F(XvfbTest, RemovedFigureLeavesTheWindowAtOnce) {
  if (!OnXServer()) GTEST_SKIP() << "needs an X server";
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  const QString source = WriteFile("point.zv", PointSource());
  for (const char* how : {"key BackSpace", "key Delete", "menu"}) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(source));
    WaitExposed(app->frame());
    FigureView* view = app->view();
    const int32_t id = app->document()->instance_id();
    const QImage before = ShownPicture(view);
    if (std::strcmp(how, "menu") == 0) {
      QAction* remove = nullptr;
      for (QAction* a : app->frame()->menuBar()->actions())
        if (a->text() == QStringLiteral("&Plots") && a->menu() != nullptr)
          for (QAction* item : a->menu()->actions())
            if (item->text() == QStringLiteral("&Remove")) remove = item;
      ASSERT_NE(remove, nullptr);
      remove->trigger();
      for (int k = 0; k < 20; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } else {
      // Keys go to the window under the pointer.
      const QPoint inside = view->mapTo(app->frame(), QPoint(view->width() / 2, 5));
      ASSERT_TRUE(XdoTool("mousemove --window " + std::to_string(app->frame()->winId()) + " " +
                          std::to_string(inside.x()) + " " + std::to_string(inside.y())));
      ASSERT_TRUE(XdoTool(how));
    }
    ProcessEventsUntil([&] {
      return GetSubplotFigure(testing::CallHandle(app->block_ref(), id), 0, 0) < 0 &&
             StalePixels(view) <= view->width() * view->height() / 100;
    });
    EXPECT_LT(GetSubplotFigure(testing::CallHandle(app->block_ref(), id), 0, 0), 0) << how;
    const QImage painted = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(DifferingPixels(before, painted), 100) << how << ": the figure was not drawn";
    EXPECT_LE(StalePixels(view), view->width() * view->height() / 100) << how;
    (void)app->ExitInstance();
  }
}

}  // namespace
}  // namespace kvx::testing
