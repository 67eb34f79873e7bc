// The text window (its flags, plain and formatted text, tabs, face, lines,
// hiding on close) and the About box (its picture, where its texts go, its
// size, and how the modal and modeless forms close).
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/platform/about_box.h"
#include "host/platform/text_frame.h"
#include "tests/host/platform/qt_test_app.h"

namespace kvx::testing {
namespace {

// Drives the TextFrame window and the AboutBox as real widgets, and their helper functions
// directly, then compares widget state, document formats, text positions and painted pixels with
// expected values. The fixture makes sure a Qt application exists before each test body, because
// widgets cannot be created without one. Keys and clicks are sent as synchronous events, so their
// effect can be checked on the next line. A box that deletes itself goes only when its deferred
// delete is delivered, so those tests deliver it themselves and watch the box through a QPointer.
class TextWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureQtApplication(); }
};

// Qt leaves deferred deletes pending when processEvents is called outside a running event loop, so
// they are delivered here explicitly, for all receivers.
void DeleteLaterObjects() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// sendEvent returns only after the widget has handled the key and does not take the event over, so
// a stack object is enough. No release follows the press.
void SendKey(QWidget* widget, int key, const QString& text) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &event);
}

TEST_F(TextWindowsTest, TextFrameKeepsItsConstructionFlags) {
  const std::vector<TextFrameOptions> cases = {
      {.read_only = true, .formatted = true, .word_wrap = true, .topmost = true, .maximize_box = false},
      {.read_only = false, .formatted = false, .word_wrap = false, .topmost = false, .maximize_box = true},
  };
  // The two cases differ in every flag, so each flag is seen both on and off and a constant in
  // place of an option fails one of them.
  for (const TextFrameOptions& o : cases) {
    TextFrame frame(QStringLiteral("Title"), o, nullptr);
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(frame.windowTitle(), "Title");
    EXPECT_EQ(frame.read_only(), o.read_only);
    EXPECT_EQ(frame.edit()->isReadOnly(), o.read_only);
    EXPECT_EQ(frame.formatted(), o.formatted);
    EXPECT_EQ(frame.word_wrap(), o.word_wrap);
    EXPECT_EQ(frame.edit()->lineWrapMode(),
              o.word_wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    EXPECT_EQ(frame.edit()->horizontalScrollBarPolicy(),
              o.word_wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    EXPECT_EQ(frame.face_name(), "Arial");
    EXPECT_EQ(frame.face_name_utf8(), "Arial");
    EXPECT_EQ(frame.size(), QSize(500, 300));
    const Qt::WindowFlags flags = frame.windowFlags();
    EXPECT_TRUE(flags & Qt::Window);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(bool(flags & Qt::WindowMaximizeButtonHint), o.maximize_box);
    EXPECT_EQ(bool(flags & Qt::WindowStaysOnTopHint), o.topmost);
    // 11 points in screen pixels, truncated.
    const QFont font = frame.edit()->document()->defaultFont();
    // The product is formed before the integer division: at 96 dpi, 96 * 11 / 72 = 1056 / 72 gives
    // 14, not 15.
    EXPECT_EQ(font.pixelSize(), frame.edit()->logicalDpiY() * 11 / 72);
    EXPECT_EQ(font.family(), "Arial");
    EXPECT_EQ(font.weight(), QFont::Normal);
    // The flag can change after construction, and the frame's own value and the edit's state must
    // change together.
    frame.SetReadOnly(!o.read_only);
    EXPECT_EQ(frame.read_only(), !o.read_only);
    EXPECT_EQ(frame.edit()->isReadOnly(), !o.read_only);
  }
}

TEST_F(TextWindowsTest, CloseHidesAndShowBringsBackTheSameWindow) {
  TextFrame frame(QStringLiteral("Help"), TextFrameOptions{}, nullptr);
  QString text;
  // 200 lines are far taller than the 260-pixel frame set below, which gives the scroll bar the
  // range beyond 40 that the test needs.
  for (int k = 1; k <= 200; ++k) text += QStringLiteral("line %1\r\n").arg(k);
  frame.SetText(text, true);
  frame.SetSize(420, 260);
  const QPoint place = frame.pos();
  frame.ShowFrame();
  EXPECT_EQ(frame.pos(), place);  // a size change does not move it
  QScrollBar* bar = frame.edit()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 40);
  bar->setValue(40);
  // The frame is a stack object and bar points into it, so closing may only hide the window. The
  // scroll position read after the second show proves that the view was kept, not rebuilt.
  frame.close();
  EXPECT_FALSE(frame.isVisible());
  frame.ShowFrame();
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(frame.size(), QSize(420, 260));
  EXPECT_EQ(frame.edit()->geometry(), frame.rect());  // the view fills the frame
  EXPECT_EQ(bar->value(), 40);
  // Each "\r\n" of the input comes back as a single "\n".
  EXPECT_TRUE(frame.Text().startsWith("line 1\nline 2\n"));
  // A minimised frame comes back restored.
  frame.setWindowState(Qt::WindowMinimized);
  frame.ShowFrame();
  EXPECT_FALSE(frame.windowState() & Qt::WindowMinimized);
  frame.HideFrame();
  EXPECT_FALSE(frame.isVisible());
}

TEST_F(TextWindowsTest, PlainTextAlignsTabsOnStopsOf480Twips) {
  TextFrame frame(QStringLiteral("t"), TextFrameOptions{}, nullptr);
  // 480 twips are 480 / 1440 = 1/3 inch, hence a third of the dots per inch: 32 pixels at 96 dpi.
  const double stop = frame.edit()->logicalDpiX() / 3.0;
  EXPECT_DOUBLE_EQ(frame.edit()->tabStopDistance(), stop);
  frame.SetText(QStringLiteral("a\tb\tc\nabcdefghijklmnopq\tz"), true);
  frame.ShowFrame();
  QTextCursor cursor(frame.edit()->document());
  // Gives the caret's x in viewport pixels. It includes the document's margin, so callers subtract
  // the x of position 0. It is a whole number, hence the tolerance of one pixel below.
  const auto x_at = [&](int position) {
    cursor.setPosition(position);
    return frame.edit()->cursorRect(cursor).x();
  };
  const int origin = x_at(0);
  EXPECT_NEAR(x_at(2) - origin, stop, 1.0);      // "b" at the first stop
  EXPECT_NEAR(x_at(4) - origin, 2 * stop, 1.0);  // "c" at the second
  const QTextBlock second = frame.edit()->document()->findBlockByNumber(1);
  // The 17 letters a to q take positions 0 to 16 and the tab 17, so "z" is at 18. Their width
  // depends on the font, so the check asks only for a whole multiple of the stop, not for a
  // particular one.
  const int z = x_at(second.position() + 18) - origin;
  EXPECT_NEAR(z / stop, std::round(z / stop), 0.02);  // a later stop
  frame.HideFrame();
}

TEST_F(TextWindowsTest, SetTextOnAFormattedFrame) {
  TextFrame frame(QStringLiteral("About"),
                  TextFrameOptions{.read_only = true, .formatted = true}, nullptr);
  frame.SetFaceName(QStringLiteral("Courier New"));
  // The plain flag shows markup characters as they stand, in the face.
  const QString markup = QStringLiteral("= Title\r\n**bold** //italic// ##code##\r\n* item");
  frame.SetText(markup, true);
  EXPECT_EQ(frame.Text(), "= Title\n**bold** //italic// ##code##\n* item");
  QTextCursor cursor(frame.edit()->document());
  // charFormat() describes the character before the cursor, here the "T" at position 2.
  cursor.setPosition(3);
  EXPECT_EQ(cursor.charFormat().font().family(), "Courier New");
  EXPECT_TRUE(frame.edit()->isReadOnly());
  // Formatted, no text is lost and the caret is at the start.
  frame.SetText(markup, false);
  // Only the survival of the words is checked here; the exact text and styles have their own test
  // below.
  for (const char* word : {"Title", "bold", "italic", "code", "item"})
    EXPECT_TRUE(frame.Text().contains(word)) << word;
  EXPECT_EQ(frame.edit()->textCursor().position(), 0);
  // The document's UTF-8 texts are formatted too.
  frame.SetText(std::string("Version 1.0\r\nby us"));
  EXPECT_TRUE(frame.Text().contains("Version 1.0"));
  EXPECT_TRUE(frame.Text().contains("by us"));
}

// A formatted help text: the style runs become bold, italic, monospace,
// heading sizes and anchors; a click on a link opens its target only when
// the target passes the URL check.
TEST_F(TextWindowsTest, FormattedHelpTextShowsItsStyleRuns) {
  TextFrame frame(QStringLiteral("Help"), TextFrameOptions{.read_only = true, .formatted = true},
                  nullptr);
  std::vector<QUrl> opened;
  // The opener records the URLs in place of opening them, so the clicks below can be counted and
  // nothing leaves the test.
  frame.SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
  frame.SetText(QStringLiteral("= Help =\r\n**bold** //italic// ##code##\r\n* item\r\n\r\n"
                               "[[https://example.org/|the site]] [[javascript:alert(1)|bad]]"),
                false);
  // The markers are gone, the bullet has become "- " and the empty line leaves no block. That
  // fixes the block numbers used below: 0 heading, 1 styles, 2 item, 3 links.
  EXPECT_EQ(frame.Text(), "Help\nbold italic code\n- item\nthe site bad");
  frame.resize(400, 300);
  frame.ShowFrame();
  QTextDocument* doc = frame.edit()->document();
  const auto format_at = [&](int position) {
    QTextCursor c(doc);
    c.setPosition(position + 1);  // the format of the character before the cursor
    return c.charFormat();
  };
  const QTextBlock heading = doc->findBlockByNumber(0);
  EXPECT_EQ(heading.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_DOUBLE_EQ(format_at(0).fontPointSize(), 18);
  // In "bold italic code" the words start at offsets 0, 5 and 12, and offset 4 is the space, which
  // must not carry the bold run on.
  const int line = doc->findBlockByNumber(1).position();
  EXPECT_EQ(format_at(line).fontWeight(), QFont::Bold);
  EXPECT_NE(format_at(line + 4).fontWeight(), QFont::Bold);
  EXPECT_TRUE(format_at(line + 5).fontItalic());
  EXPECT_TRUE(format_at(line + 12).fontFixedPitch());
  EXPECT_FALSE(format_at(line).fontFixedPitch());
  // "the site" covers offsets 0 to 7 of this block, 8 is the space between the links and 9 starts
  // "bad".
  const int links = doc->findBlockByNumber(3).position();
  EXPECT_EQ(format_at(links).anchorHref(), "https://example.org/");
  EXPECT_FALSE(format_at(links + 8).isAnchor());
  EXPECT_FALSE(format_at(links + 9).isAnchor());  // a script target is no link
  // Sends a press and a release at the same point to the viewport, which is where a QTextEdit
  // takes its mouse events. The 3 pixels to the right move the point off the caret's edge and onto
  // the character after it.
  const auto click = [&](int position) {
    QTextCursor c(doc);
    c.setPosition(position);
    const QPoint at = frame.edit()->cursorRect(c).center() + QPoint(3, 0);
    QMouseEvent press(QEvent::MouseButtonPress, at, frame.edit()->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame.edit()->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, frame.edit()->viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame.edit()->viewport(), &release);
  };
  click(links + 2);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://example.org/"));
  click(links + 10);  // a script target is never opened
  EXPECT_EQ(opened.size(), 1u);
  // Saves a picture of the window for viewing when the variable is set; no check depends on it.
  if (const char* png = std::getenv("KVX_TEXT_WINDOW_PNG")) frame.grab().save(QString::fromUtf8(png));
  frame.HideFrame();
}

TEST_F(TextWindowsTest, FaceNameChangesTheWholeTextAndKeepsTheSelection) {
  TextFrame frame(QStringLiteral("t"), TextFrameOptions{.read_only = false}, nullptr);
  frame.SetText(QStringLiteral("first line\nsecond line"), true);
  QTextCursor bold(frame.edit()->document());
  // Makes "first" bold, so the text has a run of its own format that the face change has to
  // replace as well.
  bold.setPosition(0);
  bold.setPosition(5, QTextCursor::KeepAnchor);
  QTextCharFormat heavy;
  heavy.setFontWeight(QFont::Bold);
  bold.mergeCharFormat(heavy);
  QTextCursor selection(frame.edit()->document());
  selection.setPosition(2);
  selection.setPosition(8, QTextCursor::KeepAnchor);
  frame.edit()->setTextCursor(selection);
  frame.SetFaceName(QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(frame.face_name(), "DejaVu Serif");
  EXPECT_EQ(frame.face_name_utf8(), "DejaVu Serif");
  // The characters before these positions are one in the bold run outside the selection, one in
  // both, and one on the second line, so the change must reach beyond the selection.
  for (int position : {1, 3, 15}) {
    QTextCursor at(frame.edit()->document());
    at.setPosition(position);
    EXPECT_EQ(at.charFormat().fontFamilies().toStringList(), QStringList{"DejaVu Serif"}) << position;
    EXPECT_NE(at.charFormat().fontWeight(), QFont::Bold) << position;
  }
  EXPECT_EQ(frame.edit()->document()->defaultFont().family(), "DejaVu Serif");
  EXPECT_EQ(frame.edit()->textCursor().selectionStart(), 2);
  EXPECT_EQ(frame.edit()->textCursor().selectionEnd(), 8);
}

TEST_F(TextWindowsTest, TextLengthGetTextAndSelectLine) {
  TextFrame frame(QStringLiteral("t"), TextFrameOptions{}, nullptr);
  frame.SetText(QString::fromUtf8("\xc3\xa9t\xc3\xa9\tb\r\nline two\rthree"), true);
  const QString expected = QString::fromUtf8("\xc3\xa9t\xc3\xa9\tb\nline two\nthree");
  // The length counts UTF-16 units after the line ends are folded: 5 + 1 + 8 + 1 + 5 = 20. Each
  // accented letter counts once, though it takes two bytes in the UTF-8 source.
  ASSERT_EQ(frame.TextLength(), expected.size());
  // The two extra units keep their "#" only if GetText writes exactly TextLength() units.
  std::u16string buffer(static_cast<size_t>(frame.TextLength()) + 2, u'#');
  frame.GetText(buffer.data());
  EXPECT_EQ(buffer, expected.toStdU16String() + u"##");  // no terminating zero
  struct Case {
    int line;
    int start, end;  // -1: nothing selected
  };
  const std::vector<Case> cases = {{1, 0, 6}, {2, 6, 15}, {3, 15, 20}, {0, -1, -1}, {4, -1, -1}};
  for (const Case& c : cases) {
    QTextCursor none(frame.edit()->document());
    // Clears the selection of the case before, which would otherwise hide a call that selects
    // nothing.
    frame.edit()->setTextCursor(none);
    frame.SelectLine(c.line);
    const QTextCursor s = frame.edit()->textCursor();
    if (c.start < 0) {
      EXPECT_FALSE(s.hasSelection()) << c.line;
    } else {
      EXPECT_EQ(s.selectionStart(), c.start) << c.line;
      EXPECT_EQ(s.selectionEnd(), c.end) << c.line;
    }
  }
}

TEST_F(TextWindowsTest, FileNamePartOfPaths) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"C:\\apps\\demo.zv", u"demo.zv"}, {u"/home/u/demo.zvd", u"demo.zvd"},
      {u"a\\b/c.zv", u"c.zv"},           {u"a/b\\c", u"c"},
      {u"name", u"name"},                {u"folder/", u""},
      {u"", u""},
  };
  // The name starts after the last separator of either kind, so "a/b\c" gives "c", and a path
  // ending in a separator gives an empty name.
  for (const auto& [path, name] : cases) EXPECT_EQ(FileNamePart(path), name);
}

TEST_F(TextWindowsTest, AboutPictureIsOurOwnIndexedImage) {
  const QImage picture = AboutPicture();
  EXPECT_EQ(picture.size(), QSize(520, 355));
  EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
  EXPECT_EQ(picture.colorCount(), 30);
  // The right part where texts go is light.
  for (int y = 80; y < 355; y += 9)
    for (int x = 300; x < 520; x += 11) EXPECT_GT(qGray(picture.pixel(x, y)), 200);
}

TEST_F(TextWindowsTest, AboutTextsArePlacedOverThePicture) {
  // A stand-alone measure makes the positions independent of fonts: 6 units a character, and a
  // height of 13, or 14 for an odd length. "one" is 18 by 14, "Head" 24 by 13.
  const auto measure = [](const QString& text) { return QSize(6 * text.size(), 13 + text.size() % 2); };
  struct Case {
    const char* what;
    QSize picture;
    QString heading, body, bottom;
    std::vector<AboutTextLine> lines;
  };
  // Over the normal picture texts end at x = 505 and the body starts at 150, stepping by each
  // line's height: 150, 164, 178. With the small pictures texts are centred in 520 and follow the
  // picture's height: 120 + 20 for the heading, 120 + 40 for the body, and 199 + 40 = 239. The
  // bottom line stays at 335, and blank lines take no room.
  const std::vector<Case> cases = {
      {"normal picture", {520, 355}, "Head", "one\r\n\r\ntwo\n\nthree\r", "Bottom",
       {{"Head", 505 - 24, 95},
        {"one", 505 - 18, 150},
        {"two", 505 - 18, 164},
        {"three", 505 - 30, 178},
        {"Bottom", 505 - 36, 335}}},
      {"small picture", {200, 120}, "Head", "\r\nab\r\r\ncd", "Bottom",
       {{"Head", (520 - 24) / 2, 140},
        {"ab", (520 - 12) / 2, 160},
        {"cd", (520 - 12) / 2, 173},
        {"Bottom", (520 - 36) / 2, 335}}},
      {"only a body", {520, 199}, "", "x", "", {{"x", (520 - 6) / 2, 239}}},
      {"nothing", {520, 355}, "", "\r\n\r\n", "", {}},
  };
  for (const Case& c : cases) {
    const std::vector<AboutTextLine> got = LayOutAboutTexts(c.picture, c.heading, c.body, c.bottom, measure);
    // Stops the test on a wrong count, since the loop indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.lines.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.lines[i].text) << c.what << " " << i;
      EXPECT_EQ(got[i].x, c.lines[i].x) << c.what << " " << i;
      EXPECT_EQ(got[i].y, c.lines[i].y) << c.what << " " << i;
    }
  }
}

TEST_F(TextWindowsTest, AboutBoxHasItsTemplateSizeAndDrawsItsTexts) {
  AboutBox box(QString(), QStringLiteral("Bottom notice"), QStringLiteral("Body line"));
  EXPECT_EQ(box.size(), QSize(520, 355));
  EXPECT_EQ(box.windowTitle(), "About This Application");
  EXPECT_TRUE(box.modal_box());
  // grab() paints the box into a pixmap without showing it.
  const QImage shot = box.grab().toImage();
  ASSERT_EQ(shot.size(), QSize(520, 355));
  // Dark text pixels end at x = 505 on the rows of the body and the bottom line.
  for (const auto& [top, bottom] : {std::pair{150, 168}, std::pair{335, 353}}) {
    // Both start at white and keep the lowest grey found. Columns 506 and 507 belong to neither
    // side, so a smoothed glyph edge there does not count.
    int darkest_left = 255, darkest_right = 255;
    for (int y = top; y < bottom; ++y) {
      for (int x = 300; x < 506; ++x) darkest_left = std::min(darkest_left, qGray(shot.pixel(x, y)));
      for (int x = 508; x < 520; ++x) darkest_right = std::min(darkest_right, qGray(shot.pixel(x, y)));
    }
    EXPECT_LT(darkest_left, 120) << top;
    EXPECT_GT(darkest_right, 180) << top;
  }
}

TEST_F(TextWindowsTest, ModelessAboutBoxClosesAndDeletesItself) {
  struct Case {
    const char* how;
    int timeout;
  };
  for (const Case c : {Case{"key", 0}, Case{"cancel", 0}, Case{"time-out", 15}}) {
    QPointer<AboutBox> box = ShowAboutBoxModeless("H", "B", "Body", c.timeout);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->modal_box());
    EXPECT_TRUE(box->isVisible());
    // A timer runs only when a positive time-out was given.
    EXPECT_EQ(box->timer_id() != 0, c.timeout > 0) << c.how;
    if (std::string(c.how) == "key") SendKey(box, Qt::Key_Q, "q");
    if (std::string(c.how) == "cancel") box->reject();
    // A box that never goes is given up, as hung.
    ProcessEventsUntil([&] {
      DeleteLaterObjects();
      return box.isNull();
    });
    EXPECT_FALSE(box) << c.how;
  }
  // Without a time-out it stays until a key or cancel.
  QPointer<AboutBox> stays = ShowAboutBoxModeless("H", "B", "Body", 0);
  // Gives the box several rounds of events in which a wrongly started close would show.
  for (int k = 0; k < 5; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  DeleteLaterObjects();
  ASSERT_TRUE(stays);
  // Shift alone carries no text, and only a key that gives a character may close the box.
  SendKey(stays, Qt::Key_Shift, QString());  // no character
  DeleteLaterObjects();
  EXPECT_TRUE(stays);
  stays->close();
  DeleteLaterObjects();
  EXPECT_FALSE(stays);
}

TEST_F(TextWindowsTest, ModalAboutBoxEndsOnAKeyWithCancel) {
  for (const auto& [key, text] : {std::pair{int{Qt::Key_A}, QString("a")},
                                  std::pair{int{Qt::Key_Escape}, QString("\x1b")}}) {
    AboutBox box(QString(), QStringLiteral("B"), QStringLiteral("Body"));
    // exec() blocks, so the input is queued first and runs once the box's own event loop has
    // started.
    QTimer::singleShot(0, &box, [&box, key = key, text = text] {
      // A timer of the modal box is ignored.
      QTimerEvent tick(box.startTimer(1000));
      QCoreApplication::sendEvent(&box, &tick);
      SendKey(&box, key, text);
      // The key was handled as it was sent: a box it did not close ends
      // now, with a result the test refuses.
      if (box.isVisible()) box.done(5);
    });
    // Both a letter and Escape must end the box as cancelled. The fallback's 5 differs from
    // Rejected, so an ignored key fails here and does not hang the test.
    EXPECT_EQ(box.exec(), QDialog::Rejected);
  }
}

}  // namespace
}  // namespace kvx::testing
