/*
 * Checks the drawing of a figure stored as a flat array of cells, in which a header opens each
 * subplot and plot elements follow it. The fixture builds a list with two subplots, fills the
 * instance record that points at it and passes one cursor through successive Draw calls, each
 * taking up where the previous one stopped. What was drawn is read back as text lines from a
 * recording device, whose slots can be switched off to reach the fallbacks. The later tests need
 * no fixture and cover background clearing, section lookup and the joining of list items.
 */
#include "graphics/render/subplot_drawing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "graphics/render/display_list_renderer.h"
#include "render_test_support.h"

namespace kvx {
namespace {

// Two subplots, the second one 300 pixels lower (another grid row).
class SubplotDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 2; ++k) {
      // Both records start out equal. Only the y bounds and y offset of subplot 1 then move, so
      // its plot area spans 350 to 550 where subplot 0 has 50 to 250.
      SetUpTestScale(&subplots[k].scale);
      if (k == 1)
        for (double* v : {&subplots[1].scale.plotRect[2], &subplots[1].scale.plotRect[3],
                          &subplots[1].scale.outerRect[2], &subplots[1].scale.outerRect[3],
                          &subplots[1].scale.yOffset})
          *v += 300;
    }
    GetDefaultFigureStyles(styles);
    list.Header(0);
    list.Polyline(nullptr, {0, 10}, {0, 1});
    // Taken between the two subplots, so it is the cell index at which the second header begins.
    second = list.fill();
    list.Header(1);
    list.Polyline(nullptr, {0, 10}, {1, 0});
    // Address and length are taken after the last append, so both describe the finished list.
    in.list = list.data();
    in.list_cells = list.fill();
    in.scratch = list.scratch();
    in.scratch_cells = list.scratchCells();
    in.subplots = subplots;
    in.subplot_count = 2;
    in.styles = styles;
  }
  // True means that another subplot follows, so the call that draws the last subplot already
  // returns false.
  bool Draw(SubplotCursor* cursor) {
    return DrawSubplot(in, cursor, false, dev.callbacks(), dev.device());
  }
  std::vector<std::string> Matching(const std::string& prefix) const {
    std::vector<std::string> out;
    // With start position 0, rfind can match only at the beginning of the line, which makes this a
    // prefix test.
    for (const std::string& l : dev.lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  SubplotRecord subplots[2]{};
  StyleRecord styles[8];
  TestList list;
  int32_t second = 0;
  InstanceDrawing in;
  RecordingDevice dev;
};

TEST_F(SubplotDrawingTest, WalksTheFigureWithOneCursor) {
  SubplotCursor cursor;
  EXPECT_TRUE(Draw(&cursor));
  EXPECT_EQ(cursor.position, second);
  EXPECT_EQ(Matching("clip 100 500 50 250").size(), 1u);
  EXPECT_FALSE(Draw(&cursor));
  EXPECT_EQ(cursor.position, list.fill());
  // The last subplot was drawn although its call returned false; a caller must not read false as
  // "nothing drawn".
  EXPECT_EQ(Matching("clip 100 500 350 550").size(), 1u);
  // At the end, or on an element that is not a header: false, nothing drawn.
  dev.Clear();
  EXPECT_FALSE(Draw(&cursor));
  // The first header fills cells 0 to 4, so cell 5 is where its polyline begins.
  cursor.position = 5;
  EXPECT_FALSE(Draw(&cursor));
  EXPECT_TRUE(dev.lines().empty());
  // A kind cell that only truncates to 76 is no header.
  list.cells[static_cast<size_t>(second)] = 76.5;
  cursor.position = second;
  EXPECT_FALSE(Draw(&cursor));
  // The kind is valid again, so the next rejection can only come from the subplot number in the
  // header's fifth cell.
  list.cells[static_cast<size_t>(second)] = 76;
  // A header naming a subplot the instance does not have.
  list.cells[static_cast<size_t>(second) + 4] = 7;
  cursor.position = second;
  EXPECT_FALSE(Draw(&cursor));
  EXPECT_TRUE(dev.lines().empty());
}

TEST_F(SubplotDrawingTest, HighlightedSubplotsUseTheSixthStyle) {
  // Frame colour of each subplot for the setting and the interactive mask.
  struct Case {
    bool highlight;
    // Bit k stands for subplot k: 2 marks the second subplot alone, 3 marks both. The first case
    // shows that the mask has no effect while the setting is off.
    uint32_t interactive;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {false, 3, "c=ff000000", "c=ff000000"},
      {true, 0, "c=ff000000", "c=ff000000"},
      {true, 2, "c=ff000000", "c=ff0000ff"},
      {true, 3, "c=ff0000ff", "c=ff0000ff"},
  };
  for (const Case& c : cases) {
    in.highlight = c.highlight;
    in.interactive = c.interactive;
    dev.Clear();
    SubplotCursor cursor;
    Draw(&cursor);
    Draw(&cursor);
    // A frame is a closed outline of five points. It starts at (100,250) for subplot 0 and 300
    // lower for subplot 1, so the prefix tells the two frames apart.
    const std::vector<std::string> first = Matching("polyline 5 (100,250)");
    const std::vector<std::string> second = Matching("polyline 5 (100,550)");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].find(c.first), std::string::npos) << c.highlight << c.interactive;
    EXPECT_NE(second[0].find(c.second), std::string::npos) << c.highlight << c.interactive;
  }
}

TEST_F(SubplotDrawingTest, GestureRectangleInEveryFollowerAndTheLastCall) {
  in.gesture.shown = true;
  in.gesture.subplot = 0;
  in.gesture.followers = 2;
  in.gesture.xa = 150;
  in.gesture.xb = 250;
  in.gesture.ya = 0;
  in.gesture.yb = 0;  // along x only: the band spans subplot 0's y bounds
  SubplotCursor cursor;
  // One call, the one for subplot 0, already gives both rectangles; the follower does not wait for
  // its own turn.
  Draw(&cursor);
  EXPECT_EQ(Matching("focusRect"),
            (std::vector<std::string>{"focusRect 150 50 250 250", "focusRect 150 50 250 250"}));
  dev.Clear();
  EXPECT_FALSE(Draw(&cursor));  // the last subplot draws them too
  EXPECT_EQ(Matching("focusRect").size(), 2u);
  // A rectangle moves with its follower; without slot 8 a dashed outline.
  in.gesture.ya = 60;
  in.gesture.yb = 100;
  // Without this slot the rectangle falls back to a closed polyline of five points, the last
  // repeating the first.
  dev.SetSlot(kSlotFocusRect, false);
  dev.Clear();
  cursor.position = 0;
  Draw(&cursor);
  const std::vector<std::string> outlines = Matching("polyline 5 (150,");
  ASSERT_EQ(outlines.size(), 2u);
  EXPECT_EQ(outlines[0],
            "polyline 5 (150,60) (250,60) (250,100) (150,100) (150,60) style{w=0 s=0 ls=- mk=0 "
            "f=0 c=ff000000 fc=00000000 me=00000000 mf=00000000}");
  // The y values are 60 and 100 plus the 300 between the subplots. The 58 characters end inside
  // the closing point, so the style is left out of this comparison.
  EXPECT_EQ(outlines[1].substr(0, 58),
            "polyline 5 (150,360) (250,360) (250,400) (150,400) (150,36");
  // With both slots gone there is no fallback left. The prefix also matches frames, so those must
  // be absent too.
  dev.SetSlot(kSlotPolyline, false);
  dev.Clear();
  cursor.position = 0;
  Draw(&cursor);
  EXPECT_TRUE(Matching("polyline").empty());
}

TEST_F(SubplotDrawingTest, LayoutDragOutlinesFollowTheGestureRectangle) {
  // The selected subplot 1's outer rectangle, displaced by (10, 5), drawn
  // dashed after the zoom rectangle.
  in.gesture.shown = true;
  in.gesture.subplot = 0;
  in.gesture.xa = 150, in.gesture.xb = 250, in.gesture.ya = 60, in.gesture.yb = 100;
  in.gesture.ghost = true;
  in.gesture.selection = 2;
  in.gesture.ghost_dx = 10;
  in.gesture.ghost_dy = 5;
  SubplotCursor cursor;
  Draw(&cursor);
  const double* r = in.subplots[1].scale.outerRect;
  char want[96];
  // outerRect holds both x bounds, then both y bounds. The text covers the first two corners of
  // the outline, each shifted by the drag, and serves as a prefix for the comparison below.
  std::snprintf(want, sizeof want, "polyline 5 (%g,%g) (%g,%g)", r[0] + 10, r[2] + 5, r[1] + 10, r[2] + 5);
  const std::vector<std::string> lines = dev.lines();
  ASSERT_GE(lines.size(), 2u);
  // The order matters here: the zoom rectangle is the last line but one and the dragged outline
  // comes after it.
  EXPECT_EQ(lines[lines.size() - 2], "focusRect 150 60 250 100");
  EXPECT_EQ(lines.back().substr(0, std::strlen(want)), want);
  EXPECT_NE(lines.back().find("ls=-"), std::string::npos);
}

TEST(ClearFigureBackground, ClipFillRestore) {
  RecordingDevice dev;
  ClearFigureBackground(0, 640, 0, 480, dev.callbacks(), dev.device());
  EXPECT_EQ(dev.lines(), (std::vector<std::string>{"clip 0 640 0 480", "fillRect 0 0 640 480 0",
                                                   "restore"}));
  dev.Clear();
  dev.SetSlot(kSlotClip, false);
  dev.SetSlot(kSlotRestore, false);
  // Clip and restore are optional: without them the fill is still made, just not bracketed.
  ClearFigureBackground(0, 640, 0, 480, dev.callbacks(), dev.device());
  EXPECT_EQ(dev.lines(), (std::vector<std::string>{"fillRect 0 0 640 480 0"}));
  dev.Clear();
  dev.SetSlot(kSlotFillRect, false);
  // Clip is available again, so an empty log proves that a missing fill slot stops the function
  // before it clips.
  dev.SetSlot(kSlotClip, true);
  ClearFigureBackground(0, 640, 0, 480, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
  // Null callbacks must be accepted; the check is simply that the call returns.
  ClearFigureBackground(0, 640, 0, 480, nullptr, nullptr);
}

TEST(FindSectionPosition, CountsSectionsByPosition) {
  TestList withHeader;
  // The first header names subplot 3 and yet starts section 0, because sections are counted by
  // their place in the list and not by the number they carry.
  withHeader.Header(3);
  withHeader.Polyline(nullptr, {0}, {0});
  const int32_t h2 = withHeader.fill();
  withHeader.Header(0);
  const int32_t end = withHeader.fill();
  TestList without;
  // Elements ahead of the first header form section 0 themselves, so the header after them starts
  // section 1.
  without.Polyline(nullptr, {0}, {0});
  const int32_t first = without.fill();
  without.Header(0);
  struct Case {
    TestList* list;
    int32_t k;
    bool found;
    int32_t position;
  };
  // An index of -1 asks for the end of the list and yields its fill. A section that does not exist
  // leaves the position at -9, the value set before the call.
  const Case cases[] = {{&withHeader, 0, true, 0},  {&withHeader, 1, true, h2},
                        {&withHeader, 2, false, -9}, {&withHeader, -1, true, end},
                        {&without, 0, true, 0},     {&without, 1, true, first},
                        {&without, 2, false, -9},   {&without, -1, true, without.fill()}};
  for (const Case& c : cases) {
    int32_t pos = -9;
    EXPECT_EQ(FindSectionPosition({c.list->data(), c.list->fill()}, c.k, &pos), c.found) << c.k;
    EXPECT_EQ(pos, c.position) << c.k;
  }
  TestList empty;
  int32_t pos = -9;
  EXPECT_FALSE(FindSectionPosition({empty.data(), 0}, 0, &pos));
  // An empty list has no section 0, but its end still exists, at position 0.
  EXPECT_TRUE(FindSectionPosition({empty.data(), 0}, -1, &pos));
  EXPECT_EQ(pos, 0);
}

TEST(JoinListItem, ItemsSuffixesAndSeparators) {
  char buffer[kJoinedItemBytes];
  int32_t length = -1;
  const char* list = "a,b\r\nc";
  struct Case {
    int32_t n;
    const char* suffix;
    char sep;
    const char* want;  // null: no such item
  };
  // The item n of the list is put in front of the suffix. "\r\n" counts as one break, so item 2 is
  // "c" and not an empty text. A suffix that already starts with the separator does not get a
  // second one, and a separator of 0 joins the texts directly.
  const Case cases[] = {{0, "f", '/', "a/f"}, {1, "f", '/', "b/f"}, {2, "f", '/', "c/f"},
                        {3, "f", '/', nullptr}, {2, "/f", '/', "c/f"}, {2, "f", 0, "cf"}};
  for (const Case& c : cases) {
    const char* got = JoinListItem(c.suffix, list, c.n, &length, c.sep, buffer);
    if (!c.want) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.want);
    EXPECT_EQ(length, static_cast<int32_t>(std::string(c.want).size()));
  }
  // The item already ends in the separator, so none is added. The length output may be null.
  EXPECT_STREQ(JoinListItem("x", "dir/,y", 0, nullptr, '/', buffer), "dir/x");
  EXPECT_STREQ(JoinListItem("x", ",y", 0, nullptr, '/', buffer), "x");  // empty item
  // Long texts stop at 511 bytes.
  const std::string longItem(600, 'q'), longSuffix(600, 's');
  // The item is cut to 510 bytes so that the separator still fits as byte 511, which leaves no
  // room for the suffix.
  JoinListItem(longSuffix.c_str(), longItem.c_str(), 0, &length, '/', buffer);
  EXPECT_EQ(length, 511);
  EXPECT_EQ(std::string(buffer).size(), 511u);
  EXPECT_EQ(std::string(buffer).substr(509, 2), "q/");  // 510 item bytes and the separator
}

}  // namespace
}  // namespace kvx
