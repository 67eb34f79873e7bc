// The desktop program in the test process: settings and their clamps,
// restoring a stored image (and the dialog after a damaged one), opening a
// source file, the window placement and number format kept at close, and
// quit closing through the normal path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>

#include "app/handlers/command_prompt.h"
#include "app/handlers/host_interface.h"
#include "app/store/instance_values.h"
#include "app/store/name_table.h"
#include "engine/core/value_access.h"
#include "graphics/render/scale_transforms.h"
#include "engine/core/values.h"
#include "app/store/instances.h"
#include "host/platform/abort_key.h"
#include "host/platform/figure_view.h"
#include "host/platform/main_frame.h"
#include "host/platform/zv_document.h"
#include "tests/host/platform/desktop_fixture.h"

namespace kvx::testing {
namespace {

using DesktopAppTest = DesktopTest;

// The document's instance's point p = [x, y] (NaNs when it is not one).
std::pair<double, double> Point(DesktopApp* app) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::pair<double, double> v{nan, nan};
  int32_t variable = 0;
  if (FindNameId(BlockNameTable(app->block()), "p", -1, &variable) != 0) return v;
  const int32_t id = app->document()->instance_id();
  if (PushVariableValue(app->block(), id, 0, variable) != 0) return v;
  int32_t m = 0, n = 0;
  double* re = nullptr;
  EngineContext* ctx = BlockEngine(app->block());
  if (GetMatrix(ctx, 0, &m, &n, &re, nullptr) == 0 && m * n == 2) v = {re[0], re[1]};
  PopValue(ctx);
  return v;
}

TEST_F(DesktopAppTest, StartupSettingsAreClamped) {
  struct Case {
    long long mem_min, mem_max;
    int32_t want_min, want_max;
  } cases[] = {
      {0, -1, 0x800000, 0x800000},                      // both pulled up
      {0x7fffffff, 0x7fffffff, 0x7ff00000, 0x7ff00000},  // both pulled down
      {0x1000000, 0x900000, 0x1000000, 0x1000000},       // max below min becomes min
      {0x1000000, 0x2000000, 0x1000000, 0x2000000},      // in range
  };
  for (const Case& c : cases) {
    auto s = Settings();
    s->setValue("MemMin", c.mem_min);
    s->setValue("MemMax", c.mem_max);
    const StartupSettings got = ReadStartupSettings(*s);
    EXPECT_EQ(got.mem_min, c.want_min) << c.mem_min;
    EXPECT_EQ(got.mem_max, c.want_max) << c.mem_max;
  }
  auto s = Settings();
  s->remove("MemMin");
  s->remove("MemMax");
  const StartupSettings defaults = ReadStartupSettings(*s);
  EXPECT_EQ(defaults.mem_min, 0x800000);
  EXPECT_EQ(defaults.mem_max, 0x8000000);
  EXPECT_EQ(defaults.code_optimization, 1);
  EXPECT_EQ(defaults.interactive_hilight, 1);
  EXPECT_EQ(defaults.bk_color, 0xE5E5E5u);
}

TEST_F(DesktopAppTest, NumberFormatLettersFallBack) {
  struct Case {
    const char* type;
    const char* imag;
    char letter, imaginary;
  } cases[] = {
      {"", "", 'g', 'j'}, {"5e", "k", 'g', 'j'}, {"Short", "i", 'S', 'i'}, {"e", "jx", 'e', 'j'},
  };
  for (const Case& c : cases) {
    auto s = Settings();
    s->setValue("FormatType", c.type);
    s->setValue("FormatImagSymbol", c.imag);
    const NumberFormatSettings f = ReadNumberFormat(*s);
    EXPECT_EQ(f.letter, c.letter) << c.type;
    EXPECT_EQ(f.imaginary, c.imaginary) << c.imag;
  }
}

TEST_F(DesktopAppTest, RestoresAStoredImageAndPaintsIt) {
  const QString image = WriteImage("point.img");
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(image));
  EXPECT_EQ(dialogs_, 0);
  EXPECT_TRUE(messages_.empty());
  const int32_t id = app->document()->instance_id();
  ASSERT_GE(id, 0);
  ASSERT_NE(FindInstance(app->block(), id), nullptr);
  EXPECT_EQ(app->frame()->windowTitle(), "Draggable point");
  EXPECT_EQ(app->host()->credit, "Credit");
  EXPECT_EQ(app->about_text(), "Draggable point\r\nCredit\r\nDraggable point 1.0");
  // The first paint fills the figure with the background colour.
  const QImage shot = app->view()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.pixel(1, 1) & 0xffffff, 0xE5E5E5u);
  EXPECT_EQ(app->view()->surface().last_width, app->view()->width());
  // The blue line and the red point are drawn.
  int red = 0, blue = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      if (qRed(p) > 160 && qGreen(p) < 90 && qBlue(p) < 90) ++red;
      if (qBlue(p) > 160 && qRed(p) < 90 && qGreen(p) < 90) ++blue;
    }
  EXPECT_GT(red, 4);
  EXPECT_GT(blue, 50);
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, TheSavedWindowSizeAndBackgroundComeBack) {
  const QString image = WriteImage("sized.img", nullptr, QSize(430, 310));
  Settings()->setValue("BkColor", 0x0000FF);  // red in the low byte
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(image));
  QCoreApplication::processEvents();
  EXPECT_EQ(app->view()->size(), QSize(430, 310));
  const QImage shot = app->view()->grab().toImage();
  EXPECT_EQ(shot.pixel(1, 1) & 0xffffff, 0xFF0000u);
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, AnApplicationCanHideTheToolBarAndFixTheSize) {
  const QString image =
      WriteImage("fixed.img", nullptr, QSize(), "userinterface notoolbar noresize\n" + PointSource());
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(image));
  EXPECT_TRUE(app->frame()->tool_bar()->isHidden());
  EXPECT_EQ(app->frame()->minimumSize(), app->frame()->maximumSize());
  EXPECT_FALSE(app->frame()->windowFlags() & Qt::WindowMaximizeButtonHint);
  (void)app->ExitInstance();

  // Without the options both stay.
  auto plain = MakeApp();
  ASSERT_TRUE(plain->InitInstance(WriteImage("plain.img")));
  EXPECT_FALSE(plain->frame()->tool_bar()->isHidden());
  EXPECT_NE(plain->frame()->minimumSize(), plain->frame()->maximumSize());
  (void)plain->ExitInstance();
}

TEST_F(DesktopAppTest, DamagedImagesBringUpTheDialog) {
  std::vector<StoredItem> items;
  const QString good = WriteImage("good.img", &items);
  const std::string bytes = ReadFile(good);
  // The largest framed item is damaged three ways.
  StoredItem big{0, 0};
  for (const StoredItem& item : items)
    if (item.size > big.size) big = item;
  ASSERT_GT(big.size, 8u);
  uint32_t stored = 0;
  std::memcpy(&stored, bytes.data() + big.offset, 4);
  const size_t stream = static_cast<size_t>(big.offset) + 4;

  std::string cut = bytes;  // half of its stream removed, the rest in place
  cut.erase(stream + stored / 4, stored / 2);
  std::string wrong_size = bytes.substr(0, static_cast<size_t>(big.offset));
  {
    const std::vector<unsigned char> plain(big.size - 2, 0);
    uLongf n = compressBound(plain.size());
    std::vector<unsigned char> packed(n);
    ASSERT_EQ(compress(packed.data(), &n, plain.data(), plain.size()), Z_OK);
    const uint32_t length = static_cast<uint32_t>(n);
    wrong_size.append(reinterpret_cast<const char*>(&length), 4);
    wrong_size.append(reinterpret_cast<const char*>(packed.data()), n);
    wrong_size += bytes.substr(stream + stored);
  }
  std::string huge = bytes;
  const uint32_t huge_length = 0xFFFFFFF0u;
  std::memcpy(huge.data() + big.offset, &huge_length, 4);

  const std::pair<const char*, const std::string*> damaged[] = {
      {"cut.img", &cut}, {"size.img", &wrong_size}, {"huge.img", &huge}};
  for (const auto& [name, content] : damaged) {
    const QString path = WriteFile(name, *content);
    dialogs_ = 0;
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(path, false)) << name;
    EXPECT_EQ(dialogs_, 1) << name;
    EXPECT_TRUE(messages_.empty()) << name;
    EXPECT_EQ(app->document()->instance_id(), -1) << name;
    // The cancelled load leaves a fresh, usable block.
    ASSERT_NE(app->block(), nullptr);
    EXPECT_EQ(app->block()->instance_count, 0) << name;
    (void)app->ExitInstance();
  }

  // Picking a good image in the dialog restores it into a fresh block.
  dialogs_ = 0;
  choices_ = {Path("cut.img"), good};
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(Path("huge.img"), false));
  EXPECT_EQ(dialogs_, 2);
  ASSERT_GE(app->document()->instance_id(), 0);
  EXPECT_EQ(app->block()->instance_count, 1);
  (void)app->ExitInstance();
}

// The program started without a file and without an image of its own (the
// test program's last 4 bytes are zeros, as an executable's often are)
// shows its empty window, with no dialog asking for an image.
TEST_F(DesktopAppTest, AProgramWithoutAnImageStartsEmptyWithoutADialog) {
  dialogs_ = 0;
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(QString(), false));
  EXPECT_EQ(dialogs_, 0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(app->document()->instance_id(), -1);
  ASSERT_NE(app->block(), nullptr);
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, ASourceFileOpensAsTheApplication) {
  const QString source = WriteFile("point.zv", PointSource());
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source, false));
  EXPECT_EQ(dialogs_, 0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_GE(app->document()->instance_id(), 0);
  EXPECT_EQ(app->document()->title_text(), "Draggable point");
  // The About box names the application as for a stored image (no credit).
  EXPECT_EQ(app->about_text(), "Draggable point\r\n\r\nDraggable point 1.0");
  (void)app->ExitInstance();

  // A source the framework refuses is reported with its message.
  const QString broken = WriteFile("broken.zv", "figure \"F\"\ndraw\n");
  auto second = MakeApp();
  ASSERT_TRUE(second->InitInstance(broken, false));
  EXPECT_EQ(second->document()->instance_id(), -1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_FALSE(messages_[0].isEmpty());
  (void)second->ExitInstance();
}

// A termination request (what SIGTERM and SIGINT do) while a handler loops
// stops it through the abort test, shows no dialog, and the program then
// closes through its normal path; its terminate handlers are not stopped.
// The request comes once the handler says, through a pipe, that it loops.
TEST_F(DesktopAppTest, TerminationStopsALoopingHandlerAndCloses) {
  const QString note = Path("looping");
  ASSERT_EQ(mkfifo(note.toLocal8Bit().constData(), 0600), 0);
  // Held open for reading and writing, so that neither end waits to open.
  const int pipe_end = open(note.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(pipe_end, 0);
  const QString source = WriteFile("loop.zv",
                                   "title \"Loop\"\n"
                                   "variables v\n"
                                   "function {@\n"
                                   "function drawL(v)\n"
                                   "  plot(1:3);\n"
                                   "endfunction\n"
                                   "function v = spin(v)\n"
                                   "  fd = fopen('" + note.toStdString() + "', 'w');\n"
                                   "  fprintf(fd, 'l');\n"
                                   "  fclose(fd);\n"
                                   "  while true\n"
                                   "    v = v + 1;\n"
                                   "  end\n"
                                   "endfunction\n"
                                   "@}\n"
                                   "init v = spin(0)\n"
                                   "figure \"L\"\n"
                                   "draw drawL(v)\n");
  auto app = MakeApp();
  std::atomic<char> said{0};
  std::thread signal([pipe_end, &said] {
    char c = 0;
    if (read(pipe_end, &c, 1) == 1) said = c;
    if (c == 'l') RequestTermination();
  });
  const bool opened = app->InitInstance(source);
  // A handler that never said so leaves the reader waiting: end it.
  if (said == 0) (void)!write(pipe_end, "x", 1);
  signal.join();
  close(pipe_end);
  EXPECT_EQ(said.load(), 'l');
  EXPECT_TRUE(opened);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(TerminationPending());
  ASSERT_TRUE(TakeTerminationRequest());
  EXPECT_FALSE(TakeTerminationRequest());
  EXPECT_TRUE(EngineAbortKeyTest(0));  // handlers still stop until the end
  app->RequestClose();
  QCoreApplication::processEvents();
  EXPECT_FALSE(app->frame()->isVisible());
  EXPECT_EQ(app->ExitInstance(), 0);
  EXPECT_FALSE(EngineAbortKeyTest(0));  // the end's terminate handlers run
}

// A source that does not compile is reported with its file and line.
TEST_F(DesktopAppTest, SourceErrorsNameTheirFileAndLine) {
  const QString source = WriteFile("typo.zv",
                                   "title \"Typo\"\n"
                                   "function {@\n"
                                   "function drawT\n"
                                   "  x = 3 e 4;\n"
                                   "endfunction\n"
                                   "@}\n"
                                   "figure \"T\"\n"
                                   "draw drawT\n");
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source, false));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Syntax error (typo.zv;4)");
  (void)app->ExitInstance();
}

// A handler's error is shown whole, as zvrun prints it (the message, the
// function and line, the handler's kind), for a mousedown handler as for
// the others; the dialog's text goes to standard error too.
TEST_F(DesktopAppTest, HandlerErrorsShowTheirWholeMessage) {
  const std::string source =
      "title \"Errors\"\n"
      "variables v\n"
      "function {@\n"
      "function drawE(v)\n"
      "  plot(1:3, [1 2 3], id = 1);\n"
      "endfunction\n"
      "function v = pressed(v)\n"
      "  v = nosuch(3);\n"
      "endfunction\n"
      "function v = released(v)\n"
      "  a = [1 2];\n"
      "  v = a(5);\n"
      "endfunction\n"
      "@}\n"
      "init v = 1\n"
      "figure \"E\"\n"
      "draw drawE(v)\n"
      "mousedown v = pressed(v)\n"
      "mouseup v = released(v)\n";
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(WriteFile("errors.zv", source)));
  ASSERT_TRUE(messages_.empty());
  (void)app->view()->grab();
  const QPointF p(app->view()->width() / 2.0, app->view()->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, p, app->view()->mapToGlobal(p), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(app->view(), &press);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].startsWith("Undefined function 'nosuch'")) << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].contains("pressed")) << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].endsWith("in mousedown handler")) << messages_[0].toStdString();
  (void)app->ExitInstance();
}

// Line ends are LF on this system: a file an application writes with
// fprintf holds LF, not CR LF.
TEST_F(DesktopAppTest, FilesWrittenByApplicationsEndLinesWithLf) {
  const std::string out = Path("written.txt").toStdString();
  const std::string text = "title \"Writer\"\nvariable a = writeIt()\nfigure \"F\"\n"
                           "draw plot(a)\nfunction {@\nfunction a = writeIt\n"
                           "  fd = fopen('" + out + "', 'w');\n"
                           "  fprintf(fd, '%d\\n', 5);\n  fclose(fd);\n  a = 1;\n"
                           "endfunction\n@}\n";
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(WriteFile("writer.zv", text), false));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ReadFile(Path("written.txt")), "5\n");
  (void)app->ExitInstance();
}

// The example restored from its stored image: press, drag and release on
// the point move it and its variable; the figure follows.
TEST_F(DesktopAppTest, DraggingThePointMovesItsVariables) {
  const QString image = WriteImage("point.img");
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(image));
  ASSERT_TRUE(messages_.empty());
  const QImage before = app->view()->grab().toImage();  // the first paint lays the figure out
  const ScaleObject* scale =
      &FindInstance(app->block(), app->document()->instance_id())->subplots[0].scale;
  const double xs[2] = {1.0, 2.5}, ys[2] = {2.0, 1.5};
  double px[2], py[2];
  DataToPixel(scale, xs, ys, nullptr, 2, px, py, nullptr);
  // The red circle is painted around p (within 8 pixels).
  auto red_at = [](const QImage& shot, double x, double y) {
    int red = 0;
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    for (int v = cy - 8; v <= cy + 8; ++v)
      for (int u = cx - 8; u <= cx + 8; ++u) {
        if (!shot.valid(u, v)) continue;
        const QRgb c = shot.pixel(u, v);
        if (qRed(c) > 160 && qGreen(c) < 90 && qBlue(c) < 90) ++red;
      }
    return red > 4;
  };
  EXPECT_TRUE(red_at(before, px[0], py[0]));
  EXPECT_FALSE(red_at(before, px[1], py[1]));
  auto send = [&](QEvent::Type type, double x, double y, Qt::MouseButton button,
                  Qt::MouseButtons held) {
    const QPointF p(x, y);
    QMouseEvent event(type, p, app->view()->mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(app->view(), &event);
  };
  send(QEvent::MouseButtonPress, px[0], py[0], Qt::LeftButton, Qt::LeftButton);
  ASSERT_TRUE(app->view()->capturing());
  for (int step = 1; step <= 4; ++step) {
    QThread::msleep(30);  // moves closer together than the drag interval are dropped
    const double t = step / 4.0;
    send(QEvent::MouseMove, px[0] + t * (px[1] - px[0]), py[0] + t * (py[1] - py[0]),
         Qt::NoButton, Qt::LeftButton);
  }
  send(QEvent::MouseButtonRelease, px[1], py[1], Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(app->view()->capturing());
  const auto [x, y] = Point(app.get());
  EXPECT_NEAR(x, 2.5, 1e-12);  // the handler rounds to 0.1
  EXPECT_NEAR(y, 1.5, 1e-12);
  const QImage after = app->view()->grab().toImage();
  EXPECT_FALSE(red_at(after, px[0], py[0]));
  EXPECT_TRUE(red_at(after, px[1], py[1]));
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, ArrowKeysReachTheApplication) {
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(WriteFile("point.zv", PointSource())));
  const std::pair<int, std::pair<double, double>> keys[] = {
      {Qt::Key_Up, {1.0, 2.1}}, {Qt::Key_Right, {1.1, 2.1}}, {Qt::Key_Left, {1.0, 2.1}},
      {Qt::Key_Down, {1.0, 2.0}}};
  for (const auto& [key, want] : keys) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(app->view(), &press);
    const auto [x, y] = Point(app.get());
    EXPECT_NEAR(x, want.first, 1e-12) << key;
    EXPECT_NEAR(y, want.second, 1e-12) << key;
  }
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, HandlerMessagesGoToTheStatusBar) {
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(WriteFile("point.zv", PointSource())));
  // The framework's status-message callback, as a handler's _msg output calls it.
  const auto& message = app->block()->status_message;
  ASSERT_NE(message.function, nullptr);
  message.function(app->block(), app->document()->instance_id(), "Halfway th\xC3\xA8re",
                   message.argument);
  EXPECT_EQ(app->frame()->message_pane()->text(), QString::fromUtf8("Halfway th\xC3\xA8re"));
  // The module-handle block of the engine stays zero.
  void* handle = nullptr;
  ASSERT_EQ(GetNamedEngineBlock(app->block(), "winInstanceHandle", 4, &handle), 0);
  uint32_t word = 1;
  std::memcpy(&word, handle, 4);
  EXPECT_EQ(word, 0u);
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, PreferenceCommandsToggleAndAreSaved) {
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(QString(), false));
  for (const auto& [command, key, first] :
       {std::tuple{int{kCmdThickLines}, "ThickLines", 1}, std::tuple{int{kCmdInteractiveHighlight}, "InteractiveHilight", 0}}) {
    app->frame()->RouteCommand(command);
    EXPECT_EQ(Settings()->value(key).toInt(), first) << key;
    CommandState state;
    EXPECT_TRUE(app->OnUpdateCommand(command, &state));
    EXPECT_EQ(state.checked, first != 0) << key;
    app->frame()->RouteCommand(command);
    EXPECT_EQ(Settings()->value(key).toInt(), 1 - first) << key;
  }
  EXPECT_EQ(app->block()->interactive_highlight, 1);
  EXPECT_FALSE(app->drawing().thick_lines);
  // Without a help file beside the program its command is disabled.
  CommandState help;
  EXPECT_TRUE(app->OnUpdateCommand(kCmdHelp, &help));
  EXPECT_FALSE(help.enabled);
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, WebSiteCommandOpensTheConfiguredAddress) {
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(QString(), false));
  QList<QUrl> opened;
  app->open_url = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  struct Case {
    const char* setting;  // null: none stored
    const char* opens;    // null: disabled, nothing opened
  } cases[] = {
      {nullptr, nullptr},
      {"https://example.org/runtime", "https://example.org/runtime"},
      {"HTTP://example.org", "http://example.org"},
      {"file:///etc/passwd", nullptr},  // only web addresses
      {"javascript:alert(1)", nullptr},
      {"https://", nullptr},
      {"not an address", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "(none)");
    if (c.setting != nullptr)
      app->settings().setValue("WebSite", QString::fromUtf8(c.setting));
    else
      app->settings().remove("WebSite");
    opened.clear();
    CommandState state;
    EXPECT_TRUE(app->OnUpdateCommand(kCmdVisitWebSite, &state));
    EXPECT_EQ(state.enabled, c.opens != nullptr);
    app->frame()->RouteCommand(kCmdVisitWebSite);
    ASSERT_EQ(opened.size(), c.opens != nullptr ? 1 : 0);
    if (c.opens != nullptr) {
      EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(c.opens)));
    }
  }
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, ADataFileOpensItsApplicationBesideIt) {
  WriteFile("dapp.zv", ReadWholeFile(KVX_SOURCE_DIR "/tests/zv/dapp.zv"));
  const QString data = WriteFile("values.zvd", "%ZV dapp.zv\n\na = [7 8];\n");
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(data, false));
  EXPECT_TRUE(messages_.empty()) << (messages_.empty() ? "" : messages_[0].toStdString());
  ASSERT_GE(app->document()->instance_id(), 0);
  EXPECT_EQ(app->document()->title_text(), "Data app");
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, WindowPlacementIsKeptBetweenRuns) {
  {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(QString()));
    app->frame()->setGeometry(50, 60, 500, 400);
    app->frame()->close();
    (void)app->ExitInstance();
  }
  auto s = Settings();
  EXPECT_EQ(s->value("WindowLeft").toInt(), 50);
  EXPECT_EQ(s->value("WindowRight").toInt(), 550);
  EXPECT_EQ(s->value("WindowBottom").toInt(), 460);
  EXPECT_TRUE(s->contains("BarSettings"));
  {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(QString()));
    EXPECT_EQ(app->frame()->geometry(), QRect(50, 60, 500, 400));
    EXPECT_EQ(app->frame()->minimumSize(), QSize(320, 240));
    (void)app->ExitInstance();
  }
  // A rectangle reaching past 1000 is saved but not used.
  s->setValue("WindowRight", 1200);
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(QString()));
  EXPECT_FALSE(app->frame()->RestoreWindowPlacement());
  EXPECT_NE(app->frame()->geometry().width(), 1150);
  (void)app->ExitInstance();
}

TEST_F(DesktopAppTest, NumberFormatIsWrittenBackAtClose) {
  const QString source = WriteFile("point.zv", PointSource());
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source, false));
  for (const char* line : {"format long", "format i"})
    ASSERT_EQ(ExecuteCommandText(app->block_ref(), line, static_cast<int32_t>(std::strlen(line))), 0);
  (void)app->ExitInstance();
  auto s = Settings();
  EXPECT_EQ(s->value("FormatType").toString(), "f");
  EXPECT_EQ(s->value("FormatNDigits").toInt(), 15);
  EXPECT_EQ(s->value("FormatImagSymbol").toString(), "i");
  // The next start reads it back.
  auto next = MakeApp();
  ASSERT_TRUE(next->InitInstance(QString(), false));
  uint8_t letter = 0;
  int32_t digits = 0;
  GetNumberFormat(next->block(), &letter, &digits, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(letter, 'f');
  EXPECT_EQ(digits, 15);
  (void)next->ExitInstance();
}

TEST_F(DesktopAppTest, QuitClosesThroughTheNormalPath) {
  const QString source = WriteFile("point.zv", PointSource());
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source));
  ASSERT_TRUE(app->frame()->isVisible());
  EXPECT_EQ(ExecuteCommandText(app->block_ref(), "quit", 4), 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(app->frame()->isVisible());
  EXPECT_TRUE(Settings()->contains("WindowShowCmd"));
  (void)app->ExitInstance();
  // The file on disk holds the placement and the number format once the
  // program is gone.
  const QString file = Settings()->fileName();
  app.reset();
  const std::string ini = ReadFile(file);
  EXPECT_NE(ini.find("WindowShowCmd=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FormatType=g"), std::string::npos) << ini;
}

// getfile, putfile and launchurl of KVX code run in the program: the real
// Qt file dialog set up as the call asks, answered by a script, and the
// addresses the desktop's opener gets.
TEST_F(DesktopAppTest, FileDialogsAndTheUrlOpenerOfKvxCode) {
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(QString(), false));
  struct Seen {
    QString title;
    QFileDialog::AcceptMode mode;
    QFileDialog::FileMode file_mode;
    QStringList filters;
    QString chosen_name;
  };
  std::vector<Seen> seen;
  QString answer;  // empty: Cancel
  app->run_file_dialog = [&](QFileDialog& dialog) {
    seen.push_back({dialog.windowTitle(), dialog.acceptMode(), dialog.fileMode(),
                    dialog.nameFilters(), dialog.selectedFiles().value(0)});
    if (answer.isEmpty()) return false;
    dialog.selectFile(answer);
    return true;
  };
  const QString existing = WriteFile("picked.gif", "GIF89a");
  auto run = [&](const std::string& code) {
    return ExecuteCommandText(app->block_ref(), code.data(), static_cast<int32_t>(code.size()));
  };
  answer = existing;
  const std::string expected = existing.toStdString();
  EXPECT_EQ(run("if ~strcmp(getfile('Pick one', sprintf('image/gif\\nimage/jpeg')), '" + expected +
                "'), error('wrong path'), end"),
            kOk);
  answer.clear();
  EXPECT_EQ(run("if ~isempty(getfile()), error('not cancelled'), end"), kOk);
  EXPECT_EQ(run("if ~isempty(putfile('Save it', 'out.txt')), error('not cancelled'), end"), kOk);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].title, "Pick one");
  EXPECT_EQ(seen[0].mode, QFileDialog::AcceptOpen);
  EXPECT_EQ(seen[0].file_mode, QFileDialog::ExistingFile);
  EXPECT_EQ(seen[0].filters, (QStringList{"gif/jpeg (*.gif *.jpeg)", "All files (*)"}));
  EXPECT_EQ(seen[2].title, "Save it");
  EXPECT_EQ(seen[2].mode, QFileDialog::AcceptSave);
  EXPECT_TRUE(seen[2].chosen_name.endsWith("/out.txt")) << seen[2].chosen_name.toStdString();

  // A failing check fails the command line.
  EXPECT_NE(run("error('checked')"), kOk);
  opened_urls_.clear();
  EXPECT_EQ(run("if ~launchurl('mailto:someone@example.org'), error('not opened'), end"), kOk);
  EXPECT_EQ(run("if launchurl('MAILTO:someone@example.org'), error('opened'), end"), kOk);
  EXPECT_EQ(run("if launchurl('https://example.org'), error('opened'), end"), kOk);
  EXPECT_EQ(run("if launchurl('/usr/bin/xterm'), error('opened'), end"), kOk);
  // A text whose scheme Qt reads otherwise than the check did is refused.
  EXPECT_EQ(run("if launchurl('http:// bad address'), error('opened'), end"), kOk);
  EXPECT_EQ(run("launchurl('file:///tmp/notes.txt');"), kOk);
  ASSERT_EQ(opened_urls_.size(), 2u);
  EXPECT_EQ(opened_urls_[0], QUrl("mailto:someone@example.org"));
  EXPECT_EQ(opened_urls_[1], QUrl("file:///tmp/notes.txt"));
  (void)app->ExitInstance();
}


}  // namespace
}  // namespace kvx::testing
