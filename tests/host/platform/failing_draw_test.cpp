// A draw handler that fails in the desktop program: its message is shown
// once per failure, not again for every paint, tick or click that redraws
// the same figure over the same data; a change of the data or of the
// figure shows it again. A termination signal closes a message box that
// is open and ends the program's event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include <csignal>

#include "host/platform/abort_key.h"
#include "host/platform/commands.h"
#include "host/platform/figure_view.h"
#include "host/platform/main_frame.h"
#include "host/platform/zv_document.h"
#include "tests/host/platform/desktop_fixture.h"

namespace kvx::testing {
namespace {

// A draw handler that fails whatever the data: `a` is drawn, and the name
// after it is neither a variable nor a function. "k" changes the data.
constexpr char kFailingDraw[] =
    "title \"Failing\"\n"
    "variable a = 1\n"
    "figure \"F\"\n"
    "draw plot(1:3, a + undefinedvar)\n"
    "keydown \"k\" a = a + 1\n";

class FailingDrawTest : public DesktopTest {
 protected:
  // Paints, runs the view's and the frame's ticks and lets queued events
  // run: everything that redraws the figure without changing it.
  void Settle(DesktopApp* app) {
    (void)app->view()->grab();
    for (int k = 0; k < 3; ++k) {
      app->view()->Tick();
      app->frame()->Tick();
      QCoreApplication::processEvents();
    }
  }

  void Click(DesktopApp* app) {
    const QPointF p(app->view()->width() / 2.0, app->view()->height() / 2.0);
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, p, app->view()->mapToGlobal(p), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(app->view(), &event);
    }
    Settle(app);
  }
};

TEST_F(FailingDrawTest, OneMessagePerFailureUntilDataOrFigureChange) {
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(WriteFile("failing.zv", kFailingDraw)));
  Settle(app.get());
  ASSERT_EQ(messages_.size(), 1u);
  // The handler is inline code: its line in the application's file.
  EXPECT_TRUE(messages_[0].startsWith("Undefined function 'undefinedvar' (4)\n"))
      << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].endsWith("in draw handler")) << messages_[0].toStdString();
  // Clicks on the figure redraw it over the same data: nothing new.
  for (int k = 0; k < 12; ++k) Click(app.get());
  EXPECT_EQ(messages_.size(), 1u);
  // New data that fails the same way is a new failure.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QStringLiteral("k"));
  QApplication::sendEvent(app->view(), &key);
  Settle(app.get());
  EXPECT_EQ(messages_.size(), 2u);
  Click(app.get());
  EXPECT_EQ(messages_.size(), 2u);
  // So is another figure layout, once.
  app->frame()->RouteCommand(10153);  // Layout 2 x 2
  Settle(app.get());
  Click(app.get());
  EXPECT_EQ(messages_.size(), 3u);
  (void)app->ExitInstance();
}

// The message box of the failure is open, in the program's event loop,
// when SIGTERM arrives: the box closes, the frame closes through its normal
// path and the loop ends; no other box is shown. The signal is raised from
// the box's own event loop, once the box is shown; a box or a loop that
// does not end is caught by the suite's hang limit.
TEST_F(FailingDrawTest, TerminationSignalClosesTheOpenMessageBox) {
  InstallTerminationSignals();
  auto app = MakeApp();
  const auto watcher = WatchTerminationSignals([&app] { app->CloseForTermination(); });
  ASSERT_NE(watcher, nullptr);
  int boxes = 0;
  bool shown = false;
  app->show_message = [&](const QString& text) {
    ++boxes;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Failing"), text);
    // A timer runs only in an event loop: this one in the box's, after exec
    // has shown it.
    QTimer::singleShot(0, &box, [&box, &shown] {
      shown = box.isVisible();
      std::raise(SIGTERM);
    });
    (void)box.exec();
  };
  QEventLoop program;
  app->end_event_loop = [&program] { program.exit(0); };
  bool opened = false;
  QTimer::singleShot(0, [&] { opened = app->InitInstance(WriteFile("failing.zv", kFailingDraw)); });
  EXPECT_EQ(program.exec(), 0);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(opened);
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(app->closing());
  EXPECT_FALSE(app->frame()->isVisible());
  EXPECT_EQ(app->ExitInstance(), 0);
  EXPECT_FALSE(EngineAbortKeyTest(0));
}

}  // namespace
}  // namespace kvx::testing
