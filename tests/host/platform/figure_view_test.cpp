// The figure view's side of the mouse, wheel and keys (through a recording
// table of input entries), the cursor shapes, the abort keys, the tool bar
// and the commands routed to the view, the document and the frame.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QClipboard>
#include <QKeyEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/handlers/draw_dispatch.h"
#include "app/store/instances.h"
#include "plotting/interaction/interaction_modes.h"
#include "host/platform/abort_key.h"
#include "host/platform/cursor_shapes.h"
#include "host/platform/figure_view.h"
#include "host/platform/main_frame.h"
#include "host/platform/zv_document.h"
#include "tests/host/platform/desktop_fixture.h"
#include "tests/support/call_handle.h"

namespace kvx::testing {
namespace {

// What the view called, and what the next mouse call answers.
struct InputLog {
  // One line for each call, in the order they came. The tests compare the whole list, so an extra
  // call or a missing one fails just like a wrong position.
  std::vector<std::string> calls;
  // Returned by Down and Drag alone; the other entries answer 0 whatever it holds. A value stays
  // in force until a test sets another, so it has to be set before the event it is meant for.
  int answer = 0;
};
// The entries are plain function pointers without a context argument, so they reach the running
// test's log through this global. SetUp points it at the fixture's log_ and TearDown clears it; a
// recording entry must not be called outside that span.
InputLog* g_log = nullptr;

// The casts cut the coordinates to whole pixels, so a press at (10.0, 20.0) without shift reads
// "down 10,20 0". The last digit is the shift state.
std::string At(const char* what, double x, double y, bool shift) {
  return std::string(what) + " " + std::to_string(static_cast<int>(x)) + "," +
         std::to_string(static_cast<int>(y)) + " " + (shift ? "1" : "0");
}
// The block and the instance are ignored: the recording entries note what the view passes on and
// do not reach the framework, so no figure changes under a gesture.
int Down(ZvMemoryBlock**, int32_t, double x, double y, bool shift) {
  g_log->calls.push_back(At("down", x, y, shift));
  return g_log->answer;
}
// Shares the answer with Down, which lets a test change the reply in the middle of a gesture.
int Drag(ZvMemoryBlock**, int32_t, double x, double y, bool shift) {
  g_log->calls.push_back(At("drag", x, y, shift));
  return g_log->answer;
}
int Over(ZvMemoryBlock**, int32_t, double x, double y, bool shift) {
  g_log->calls.push_back(At("over", x, y, shift));
  return 0;
}
// A release carries no position in this table, so its line holds just the shift digit.
int Up(ZvMemoryBlock**, int32_t, bool shift) {
  g_log->calls.push_back(std::string("up ") + (shift ? "1" : "0"));
  return 0;
}
// std::to_string writes six decimals, hence "-1.000000" for one step. The position is left out of
// the line.
int Scroll(ZvMemoryBlock**, int32_t, double, double, double dx, double dy, bool) {
  g_log->calls.push_back("scroll " + std::to_string(dx) + " " + std::to_string(dy));
  return 0;
}
// The 16-bit code is written in decimal, so that characters and the codes of the arrow keys read
// alike.
int Key(ZvMemoryBlock**, int32_t, uint16_t key) {
  g_log->calls.push_back("key " + std::to_string(key));
  return 0;
}

// Loads a real application with its window and replaces six of its input entries. Whatever else
// the table holds stays as the application set it, so the command, copy and print tests can use
// the same fixture.
class FigureViewTest : public DesktopTest {
 protected:
  // The ASSERT ends the set-up when the application does not load, so the entries are installed
  // and the view fetched only over a loaded one.
  void SetUp() override {
    DesktopTest::SetUp();
    g_log = &log_;
    source_ = WriteFile("point.zv", PointSource());
    app_ = MakeApp();
    ASSERT_TRUE(app_->InitInstance(source_));
    // It must be a reference: the assignments below have to change the application's own table,
    // not a copy of it.
    ViewInputEntries& in = app_->input();
    in.mouse_down = &Down;
    in.mouse_drag = &Drag;
    in.mouse_over = &Over;
    in.mouse_up = &Up;
    in.mouse_scroll = &Scroll;
    in.keydown = &Key;
    view_ = app_->view();
  }
  // The application is closed before the log is let go, so an entry called while the window goes
  // down still has a log to write to.
  void TearDown() override {
    (void)app_->ExitInstance();
    g_log = nullptr;
  }
  // sendEvent delivers at once, so the log is complete on return. button is the one that changed
  // and held those down after the event: a move passes NoButton, and a release leaves its own
  // button out of held.
  void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(p), QPointF(view_->mapToGlobal(p)), button, held, modifiers);
    QApplication::sendEvent(view_, &event);
  }

  InputLog log_;
  QString source_;
  std::unique_ptr<DesktopApp> app_;
  // Borrowed from app_, which has to outlive each use of it.
  FigureView* view_ = nullptr;
};

// The press captures the mouse, the moves made while it is captured go to mouse_drag, and the
// release ends the capture and calls mouse_up.
TEST_F(FigureViewTest, PressDragReleaseGesture) {
  Mouse(QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton);
  // The answer is still 0 here, which the view takes as a handled press.
  EXPECT_TRUE(view_->capturing());
  Mouse(QEvent::MouseMove, {12, 22}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  log_.answer = kNothingToDo;  // neither repaints nor releases
  Mouse(QEvent::MouseMove, {13, 23}, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(view_->capturing());
  Mouse(QEvent::MouseButtonRelease, {13, 23}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(view_->capturing());
  // The flag cannot come from a changed figure, since the recording entries touch none.
  EXPECT_TRUE(app_->document()->IsModified());
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"down 10,20 0", "drag 12,22 1", "drag 13,23 0",
                                                  "up 0"}));
}

TEST_F(FigureViewTest, AnUnhandledPressDoesNotCapture) {
  // With this answer the press is not taken as handled, so the view does not capture. The move
  // then goes to mouse_over instead of mouse_drag, and the release calls no entry, which is why
  // the log ends after two lines.
  log_.answer = 10200;
  Mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(view_->capturing());
  Mouse(QEvent::MouseMove, {6, 6}, Qt::NoButton, Qt::LeftButton);  // a hover then
  Mouse(QEvent::MouseButtonRelease, {6, 6}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"down 5,5 0", "over 6,6 0"}));
}

TEST_F(FigureViewTest, TheMiddleButtonIsShiftAndLeft) {
  // No keyboard modifier is sent in this test, yet each line ends with 1: the view adds the shift
  // itself. The move and the release need it as much as the press, or the gesture would change its
  // meaning halfway.
  Mouse(QEvent::MouseButtonPress, {30, 40}, Qt::MiddleButton, Qt::MiddleButton);
  Mouse(QEvent::MouseMove, {31, 41}, Qt::NoButton, Qt::MiddleButton);
  Mouse(QEvent::MouseButtonRelease, {31, 41}, Qt::MiddleButton, Qt::NoButton);
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"down 30,40 1", "drag 31,41 1", "up 1"}));
}

TEST_F(FigureViewTest, WheelAndKeys) {
  // The view turns the sign round: +120, one notch of an ordinary wheel turned away from the user,
  // gives a step of -1, and -120 gives +1.
  for (const int delta : {120, -120}) {
    // Only the angle is filled in. The pixel delta is a null point, as with a plain wheel mouse,
    // so the step has to come from the angle.
    QWheelEvent wheel(QPointF(8, 8), QPointF(view_->mapToGlobal(QPoint(8, 8))), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_, &wheel);
  }
  // Arrow keys type nothing, so the view has to go by the key. Up, Down, Left and Right become
  // 63232 to 63235 (0xF700 to 0xF703), a range apart from typed characters.
  for (const int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view_, &press);
  }
  // A typed key goes by its text and not by its Qt code: "a" gives 97, while Qt::Key_A is 65.
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(view_, &a);
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"scroll 0.000000 -1.000000",
                                                  "scroll 0.000000 1.000000", "key 63232",
                                                  "key 63233", "key 63234", "key 63235",
                                                  "key 97"}));
}

// Every key the framework takes reaches it, control keys included: the
// characters by what they type, Backspace, Return, Enter, Esc and
// Delete by their codes; a key that types nothing (Shift) stays in the view.
TEST_F(FigureViewTest, ControlKeysReachTheFramework) {
  struct Case {
    // Return and Enter are two different keys to Qt, but both must arrive as 13.
    int key;
    // Delete is listed with the text 0x7f and with none, and must give 127 both times, so its code
    // cannot depend on the text being there.
    const char* text;
    int code;  // -1: the framework is not called
  } cases[] = {
      {Qt::Key_Backspace, "\b", 8},  {Qt::Key_Return, "\r", 13},
      {Qt::Key_Enter, "\r", 13},     {Qt::Key_Escape, "\x1b", 27}, {Qt::Key_Delete, "\x7f", 127},
      {Qt::Key_Delete, "", 127},     {Qt::Key_5, "5", '5'},         {Qt::Key_Plus, "+", '+'},
      {Qt::Key_Shift, "", -1},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty log, so a wrong key does not spoil the comparisons after it.
    log_.calls.clear();
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
    QApplication::sendEvent(view_, &press);
    std::vector<std::string> want;
    // For -1 the wanted list stays empty, and the comparison then shows that the view made no
    // call.
    if (c.code >= 0) want.push_back("key " + std::to_string(c.code));
    EXPECT_EQ(log_.calls, want) << c.key;
  }
}

// A key held with Alt is the menu bar's and the window's: it types nothing
// for the application (Alt+Z must not undo, Alt+Up must not move a point);
// with Ctrl as well (AltGr on some keyboards) a typed character still goes.
TEST_F(FigureViewTest, AltKeysStayOutOfTheApplication) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    // The Alt cases carry text too, as a key event may have it in spite of Alt. The view has to
    // look at the modifiers; an empty text would not be a sufficient test.
    const char* text;
    int code;  // -1: the framework is not called
  } cases[] = {
      {Qt::Key_Z, Qt::AltModifier, "z", -1},
      {Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier, "S", -1},
      {Qt::Key_2, Qt::AltModifier, "2", -1},
      {Qt::Key_Up, Qt::AltModifier, "", -1},
      {Qt::Key_Backspace, Qt::AltModifier, "\b", -1},
      {Qt::Key_Q, Qt::AltModifier | Qt::ControlModifier, "@", '@'},
      {Qt::Key_Z, Qt::ShiftModifier, "Z", 'Z'},
      {Qt::Key_Up, Qt::ShiftModifier, "", 63232},
  };
  // Alt alone holds back typed characters and coded keys alike. Ctrl with Alt lets "@" through,
  // and Shift alone leaves Up at 63232, so it is Alt without Ctrl that decides and not just any
  // modifier.
  for (const Case& c : cases) {
    log_.calls.clear();
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
    QApplication::sendEvent(view_, &press);
    std::vector<std::string> want;
    if (c.code >= 0) want.push_back("key " + std::to_string(c.code));
    EXPECT_EQ(log_.calls, want) << c.key << " " << c.text;
  }
}

TEST_F(FigureViewTest, DefaultEntriesReachTheFramework) {
  // The default table is called directly, because the fixture has put the recording entries into
  // the application's own.
  const ViewInputEntries entries = DefaultViewInputEntries();
  const int32_t id = app_->document()->instance_id();
  // 999 is not a loaded instance, as has_figures confirms below. The entry answers with a code of
  // its own, different from the one the valid instance gets for 'x'.
  EXPECT_EQ(entries.mouse_down(app_->block_ref(), 999, 1, 1, false), 10042);
  EXPECT_EQ(entries.keydown(app_->block_ref(), id, 'x'), 10041);
  EXPECT_TRUE(entries.has_figures(app_->block(), id));
  EXPECT_FALSE(entries.has_figures(app_->block(), 999));
  // Neither call takes an instance id: the mode is written and read back on the block.
  entries.set_interaction_mode(app_->block(), 3);
  EXPECT_EQ(entries.get_interaction_mode(app_->block()), 3);
}

TEST_F(FigureViewTest, ToolBarAndCommandUpdates) {
  std::vector<int> ids;
  for (QAction* action : app_->frame()->tool_bar()->actions()) {
    // Stays 0 for a button that is none of the listed commands, so an unexpected button shows in
    // the comparison instead of being skipped.
    int id = 0;
    // Compares pointers, not texts: the button has to be the very action that the frame returns
    // for the command, so enabling or renaming the command reaches the button as well.
    for (int c : {int{kCmdUndo}, int{kCmdRedo}, 10020, 10021, 10022, 10023, 10024})
      if (app_->frame()->action(c) == action) id = c;
    // A separator becomes -1, which pins its place between Redo and the first of the other
    // buttons.
    ids.push_back(action->isSeparator() ? -1 : id);
  }
  EXPECT_EQ(ids, (std::vector<int>{kCmdUndo, kCmdRedo, -1, 10020, 10021, 10022, 10023, 10024}));
  EXPECT_EQ(app_->frame()->action(kCmdRedo)->shortcut(),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  // The states are read after an update pass. Nothing has been done since loading, so Undo must be
  // off.
  app_->frame()->UpdateCommandUi();
  EXPECT_FALSE(app_->frame()->action(kCmdUndo)->isEnabled());
  EXPECT_TRUE(app_->frame()->action(kCmdSelectAll)->isEnabled());
  // The item's text is built from the title of the loaded application.
  EXPECT_EQ(app_->frame()->action(kCmdHelpApplication)->text(), "Draggable point Help");
  EXPECT_TRUE(app_->frame()->action(kCmdHelpApplication)->isEnabled());
}

TEST_F(FigureViewTest, AboutWindowShowsTheVersionText) {
  app_->frame()->RouteCommand(kCmdAboutApplication);
  TextFrame* about = app_->document()->about_window();
  // Stops here if the command made no window, as the lines below dereference it.
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), "About Draggable point");
  EXPECT_EQ(about->Text(), "Draggable point 1.0");
  EXPECT_TRUE(about->isVisible());
}

TEST_F(FigureViewTest, CopyPutsSvgAndPngOnTheClipboard) {
  (void)view_->grab();  // a first paint gives the layout its size
  app_->frame()->RouteCommand(kCmdCopy);
  // The data belongs to the clipboard and is not deleted here.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->data("image/svg+xml").startsWith("<?xml"));
  // The cast gives a null image of size 0 by 0 when the clipboard holds none, so the size check
  // below also proves that there is an image.
  const QImage image = qvariant_cast<QImage>(data->imageData());
  EXPECT_EQ(image.size(), view_->size());
}

// Page Setup sets up the printer that Print Preview and Print use: the
// preview lays out the same page, and the page printed to a PDF file holds
// the figure.
TEST_F(FigureViewTest, PageSetupPreviewAndPrintShareThePrinter) {
  // Both File menu items are offered.
  int offered = 0;
  for (QAction* top : app_->frame()->menuBar()->actions()) {
    if (top->menu() == nullptr) continue;
    // Item states are worked out for a menu when it is about to be used. No menu opens in this
    // test, so the update has to be run by hand before isEnabled means anything.
    app_->frame()->UpdateMenuItems(top->menu());
    for (QAction* item : top->menu()->actions())
      if (item->text() == "Print Pre&view" || item->text() == "Page Setup...") {
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        ++offered;
      }
  }
  // Without the count, a changed item text would let the loop pass with nothing checked.
  EXPECT_EQ(offered, 2);
  std::vector<std::string> shown;
  // The starting values here and in previewed differ from the expected results, so a preview that
  // is not reached fails the checks below.
  int preview_pages = -1;
  QPageLayout::Orientation previewed = QPageLayout::Portrait;
  const QString pdf = Path("figure.pdf");
  // Takes the place of running the dialog on the screen: true stands for an accepted dialog, false
  // for a cancelled one. It holds references to the locals above, so it may be called only while
  // this test runs.
  view_->run_print_dialog = [&](QDialog& dialog) {
    if (auto* setup = qobject_cast<QPageSetupDialog*>(&dialog)) {
      shown.push_back("page setup");
      // Landscape differs from the default, so finding it in the preview and in the view's printer
      // proves that all of them use one printer.
      setup->printer()->setPageOrientation(QPageLayout::Landscape);
      return true;
    }
    if (auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog)) {
      shown.push_back("preview");
      // The dialog offers no page count, so the widget inside it is looked up among its children.
      auto* widget = preview->findChild<QPrintPreviewWidget*>();
      if (widget == nullptr) return false;
      // The dialog is not shown, so nothing has laid out its pages yet; this does it at once, and
      // pageCount then counts real pages.
      widget->updatePreview();
      preview_pages = widget->pageCount();
      previewed = preview->printer()->pageLayout().orientation();
      return false;
    }
    if (auto* print = qobject_cast<QPrintDialog*>(&dialog)) {
      shown.push_back("print");
      // Sends the output to a file, so the test needs no printer.
      print->printer()->setOutputFormat(QPrinter::PdfFormat);
      print->printer()->setOutputFileName(pdf);
      return true;
    }
    return false;
  };
  // The order matters: the page has to be set up before the preview and the print, which are to
  // pick up its orientation.
  app_->frame()->RouteCommand(kCmdPageSetup);
  app_->frame()->RouteCommand(kCmdPrintPreview);
  app_->frame()->RouteCommand(kCmdPrint);
  EXPECT_EQ(shown, (std::vector<std::string>{"page setup", "preview", "print"}));
  EXPECT_EQ(preview_pages, 1);
  EXPECT_EQ(previewed, QPageLayout::Landscape);
  EXPECT_EQ(view_->printer().pageLayout().orientation(), QPageLayout::Landscape);
  const std::string bytes = ReadFile(pdf);
  // rfind from position 0 can match only at the very start, so the result is 0 exactly when the
  // file begins with "%PDF".
  EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
  // A bare header would pass the line above; the size asks for content behind it.
  EXPECT_GT(bytes.size(), 1000u);
}

// A print into a file replaces an earlier file only once the page is
// written: the file is the new PDF, with the earlier one's mode and nothing
// left beside it; a file that cannot be written is reported with the reason.
TEST_F(FigureViewTest, PrintIntoAFileReplacesItWholeOrReportsWhy) {
  const QString pdf = Path("printed.pdf");
  // The directory "none" is not created, so opening the output must fail.
  const QString missing = Path("none/printed.pdf");
  WriteFile("printed.pdf", "earlier");
  // Narrowed to the owner, so that a mode carried over can be told from a usual default for new
  // files.
  ASSERT_TRUE(QFile::setPermissions(pdf, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  // The hook reads it by reference at each print, so one hook serves both the good and the bad
  // path.
  QString target;
  view_->run_print_dialog = [&](QDialog& dialog) {
    auto* print = qobject_cast<QPrintDialog*>(&dialog);
    if (print == nullptr) return false;
    print->printer()->setOutputFormat(QPrinter::PdfFormat);
    print->printer()->setOutputFileName(target);
    return true;
  };
  // Hidden entries are listed as well, so a temporary file left under a dot name would show.
  const QStringList before = QDir(Path("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  target = pdf;
  app_->frame()->RouteCommand(kCmdPrint);
  EXPECT_EQ(ReadFile(pdf).rfind("%PDF", 0), 0u);
  // For a file of the running user Qt also reports the user's rights beside the owner's, so the
  // two flags set above read back as four.
  EXPECT_EQ(QFile::permissions(pdf), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_EQ(QDir(Path("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
  EXPECT_TRUE(messages_.empty());
  target = missing;
  app_->frame()->RouteCommand(kCmdPrint);
  // Stops before the index below if no message came. The count also shows that one failure is
  // reported once.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Cannot write " + missing + ": No such file or directory");
}

// A Copy after a Print gives the window's figure: a PNG of the view's size
// and an SVG of the window's subplot, not of the page. The document's path
// is known for the print file's default name.
TEST_F(FigureViewTest, CopyAfterPrintGivesTheWindowsFigure) {
  (void)view_->grab();
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // Taken before the print, so the expected size is that of the window's layout and not of the
  // page's.
  GetCurrentSubplotRect(testing::CallHandle(app_->block_ref(), app_->document()->instance_id()), &x0, &x1, &y0, &y1);
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  {
    // The writer completes the PDF when it is destroyed, so its scope must end before the buffer
    // is read.
    QPdfWriter writer(&pdf);
    // At the writer's resolution the page is many times larger than the window. A copy that kept
    // the page's layout would therefore miss the sizes checked below.
    view_->PrintOn(&writer, QRect(0, 0, writer.width(), writer.height()));
  }
  ASSERT_TRUE(pdf.data().startsWith("%PDF-"));
  app_->frame()->RouteCommand(kCmdCopy);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), view_->size());
  QSvgRenderer svg(data->data("image/svg+xml"));
  ASSERT_TRUE(svg.isValid());
  // The edges are doubles and the view box is whole: a width of 400.7 would be expected as 400.
  EXPECT_EQ(svg.viewBox(), QRect(0, 0, int(x1 - x0), int(y1 - y0)));
  EXPECT_EQ(app_->document_path(), QFileInfo(source_).absoluteFilePath());
}

TEST_F(FigureViewTest, WindowRequestsAndBusyText) {
  // Width first, then height; 'S' sets the size from such a pair and 's' reads it into one.
  int32_t size[2] = {400, 300};
  EXPECT_TRUE(app_->WindowRequest('S', nullptr, size));
  // The new size reaches the view through the event loop, so the pending events have to run before
  // it is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(view_->size(), QSize(400, 300));
  int32_t got[2] = {0, 0};
  EXPECT_TRUE(app_->WindowRequest('s', nullptr, got));
  EXPECT_EQ(got[0], 400);
  // A title request without a text is refused, while the same request with one succeeds.
  EXPECT_FALSE(app_->WindowRequest('t', nullptr, nullptr));
  EXPECT_TRUE(app_->WindowRequest('t', "New", nullptr));
  EXPECT_EQ(app_->frame()->windowTitle(), "New");
  EXPECT_FALSE(app_->WindowRequest('f', nullptr, nullptr));
  app_->host()->ShowBusy(1, 0.6);
  EXPECT_EQ(app_->frame()->busy_pane()->text(), "Running");
  app_->host()->ShowBusy(0, 0);
  EXPECT_EQ(app_->frame()->busy_pane()->text(), "");
  // The pane keeps its width even with an empty text.
  EXPECT_EQ(app_->frame()->busy_pane()->width(), 64);
}

TEST_F(FigureViewTest, ADroppedFileNamesTheWindowOnly) {
  // The drag events merely point at this data, so it must outlive both of them and is deleted at
  // the end.
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(source_)});
  // In a real drag Qt sends the drop only to a widget that accepted the enter, so acceptance is
  // checked for both events.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(app_->frame(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(app_->frame(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(app_->frame()->windowTitle(), "point.zv");
  EXPECT_EQ(app_->document()->title_text(), "Draggable point");  // the application stays
  delete data;
}

// A window resized by the user: its paint at each new size runs the draw
// handler again, which draws from _width (the x limit) and counts its runs
// (the y limit); a paint at the same size runs nothing, nor does a copy.
TEST_F(DesktopTest, AResizedWindowDrawsFromItsNewWidth) {
  std::unique_ptr<DesktopApp> app = MakeApp();
  ASSERT_TRUE(app->InitInstance(WriteFile(
      "sized.zv", ReadWholeFile(KVX_SOURCE_DIR "/tests/host/platform/sized_draw.zv"))));
  FigureView* view = app->view();
  // An ASSERT in here leaves the lambda and not the test. It is still worth having, since a size
  // that the window did not take would make the limits below meaningless.
  const auto resize = [&](int width, int height) {
    int32_t size[2] = {width, height};
    ASSERT_TRUE(app->WindowRequest('S', nullptr, size));
    QCoreApplication::processEvents();
    ASSERT_EQ(view->size(), QSize(width, height));
  };
  const auto limits = [&] {
    // Looked up at each call, so the limits are those of the latest run of the handler.
    const InstanceRecord* record = FindInstance(app->block(), app->document()->instance_id());
    const ScaleObject& s = record->subplots[0].scale;
    return std::pair(s.upperLimit[0], s.upperLimit[1]);
  };
  // grab paints the view at once, without waiting for the event loop.
  const auto paint = [&] { ASSERT_EQ(view->grab().size(), view->size()); };
  resize(500, 300);
  paint();
  // Loading may already have run the handler, so the count is taken as it stands and later checks
  // are relative to it.
  const double runs = limits().second;
  EXPECT_EQ(limits().first, 500);
  resize(640, 300);
  paint();
  EXPECT_EQ(limits(), std::pair(640.0, runs + 1));
  paint();
  app->frame()->RouteCommand(kCmdCopy);
  paint();
  EXPECT_EQ(limits(), std::pair(640.0, runs + 1));
  // Only the height changes. The x limit stays at 640, yet the count goes up, so a change in
  // either dimension runs the handler.
  resize(640, 360);
  paint();
  EXPECT_EQ(limits(), std::pair(640.0, runs + 2));
  (void)app->ExitInstance();
}

TEST(CursorShapes, CodesMapToShapes) {
  // Several codes may share a shape, as 0 and 9 do. Qt reports BitmapCursor for a cursor made from
  // an image, so codes 2, 5, 20 and 23 are checked for their kind and not for their picture.
  const std::pair<int32_t, Qt::CursorShape> shapes[] = {
      {0, Qt::ArrowCursor},        {9, Qt::ArrowCursor},      {1, Qt::PointingHandCursor},
      {6, Qt::OpenHandCursor},     {7, Qt::ClosedHandCursor}, {12, Qt::SizeHorCursor},
      {11, Qt::SizeVerCursor},     {16, Qt::SizeBDiagCursor}, {14, Qt::SizeFDiagCursor},
      {22, Qt::SizeAllCursor},     {2, Qt::BitmapCursor},     {5, Qt::BitmapCursor},
      {20, Qt::BitmapCursor},      {23, Qt::BitmapCursor},
  };
  EnsureQtApplication();
  for (const auto& [code, shape] : shapes) {
    QCursor cursor;
    ASSERT_TRUE(CursorForCode(code, &cursor)) << code;
    EXPECT_EQ(cursor.shape(), shape) << code;
  }
  // The wait cursor is none of the shapes above, so a write to the cursor for an unknown code
  // would show.
  QCursor unchanged(Qt::WaitCursor);
  EXPECT_FALSE(CursorForCode(24, &unchanged));
  EXPECT_FALSE(CursorForCode(-1, &unchanged));
  EXPECT_EQ(unchanged.shape(), Qt::WaitCursor);
}

TEST(AbortKey, ControlWithPauseOrBreak) {
  AbortKeyCodes codes;
  // Two slots for each role, and either control key will do: {37, 127} and {105, 127} both count
  // as the abort key.
  codes.control[0] = 37;
  codes.control[1] = 105;
  codes.pause[0] = 127;
  // A slot of 0 must not match anything: the case {37, 0} sets bit 0 of the key map and still
  // expects false.
  codes.pause[1] = 0;  // no Break key mapped
  struct Case {
    std::vector<int> down;
    bool want;
  } cases[] = {{{37, 127}, true}, {{105, 127}, true}, {{127}, false}, {{37}, false}, {{}, false},
               {{37, 0}, false}};
  for (const Case& c : cases) {
    uint8_t keymap[32] = {};
    // One bit for each of 256 keys, the lowest bit of a byte first. Key 37 is bit 5 of byte 4 (4 *
    // 8 + 5), and key 127 is bit 7 of byte 15.
    for (int k : c.down) keymap[k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
    EXPECT_EQ(AbortKeysDown(keymap, codes), c.want);
  }
  // Offscreen there is no X server: the key is never down.
  EnsureQtApplication();
  EXPECT_FALSE(AbortKeyHeld());
}

}  // namespace
}  // namespace kvx::testing
