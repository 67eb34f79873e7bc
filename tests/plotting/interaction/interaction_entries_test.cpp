/*
 * Checks the entry points behind mouse and keyboard interaction: modes, the gesture and cursor
 * chosen from them, zooming with undo, the limit on the rate of moves, and typing in a text field.
 * The fixtures build a small display list by hand, and Commit must run before an entry point that
 * reads it. Tests on Entries that need the list commit it themselves, whereas TextField puts its
 * own element in the list and commits in its constructor. Interaction state is kept in the block
 * and its figure record, so steps within a test build on earlier ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plotting/interaction/cursor_keys.h"
#include "plotting/interaction/hit_test.h"
#include "plotting/interaction/interaction_modes.h"
#include "plotting/interaction/mouse_drag.h"
#include "plotting/interaction/mouse_hover.h"
#include "graphics/render/scale_zoom.h"
#include "tests/plotting/interaction/interaction_fixture.h"

namespace kvx {
namespace {

using testing::InteractionFixture;

// Prepares a subplot with one point at (50, 50) but does not commit it, so that a derived fixture
// can still replace the cells.
struct Entries : ::testing::Test, InteractionFixture {
  Entries() {
    Record()->subplots[0].drawHandler = 0;  // a drawn subplot
    Header(0);
    Points(1, 1, {50}, {50});
  }
};

TEST_F(Entries, ModesAreStoredAsTheToolsTheyName) {
  // Pairs of the mode set and the mode read back. Several modes share a tool: 9 and 10 come back
  // as 2, and 11, 12 and 15 as 4.
  const int32_t cases[][2] = {{1, 1}, {3, 3}, {8, 8}, {9, 2}, {10, 2}, {11, 4}, {12, 4}, {15, 4}, {16, 16}};
  for (const auto& c : cases) {
    SetInteractionMode(block(), c[0]);
    EXPECT_EQ(GetInteractionMode(block()), c[1]) << c[0];
  }
}

TEST_F(Entries, GestureChosenByModeShiftAndScale) {
  Commit();
  SubplotRecord* sp = &Record()->subplots[0];
  struct Case {
    int32_t mode;
    bool shift, is3d, perspective;
    int32_t action;
  } cases[] = {
      {2, false, false, false, 2}, {4, true, false, false, 4},  {3, false, true, true, 15},
      {7, false, true, false, 7},  {4, false, true, false, 11}, {8, true, true, false, 14},
      {5, false, true, false, 5},
  };
  // The mode alone does not fix the action. Mode 4 stays 4 in a flat subplot with shift but
  // becomes 11 in a 3-D one, and mode 3 becomes 15 in a 3-D subplot with perspective.
  for (const Case& c : cases) {
    SetInteractionMode(block(), c.mode);
    sp->scale.is3D = c.is3d;
    sp->scale.orthographic = c.perspective ? 0 : 1;
    EXPECT_EQ(ChooseMouseAction(block(), c.shift, Record(), 0, sp, 10, 10), c.action) << c.mode;
  }
  // The last case left the subplot 3-D, which would mix that choice into the checks for a control
  // panel.
  sp->scale.is3D = 0;
  sp->scale.mappingValid = 0;  // a control panel
  SetInteractionMode(block(), 5);
  EXPECT_EQ(ChooseMouseAction(block(), false, Record(), 0, sp, 10, 10), 5);
  SetInteractionMode(block(), 2);
  // Without a valid mapping mode 2 falls back to action 1, while mode 5 above is kept.
  EXPECT_EQ(ChooseMouseAction(block(), false, Record(), 0, sp, 10, 10), 1);
}

TEST_F(Entries, CursorCodes) {
  Commit();
  struct Case {
    int32_t mode;
    bool shift;
    int32_t code;
  } cases[] = {{2, false, 2}, {2, true, 3}, {6, false, 3}, {3, false, 4}, {7, true, 4},
               {4, false, 6}, {4, true, 7}, {8, false, 7}, {5, false, 9}, {1, false, 0}};
  for (const Case& c : cases) {
    SetInteractionMode(block(), c.mode);
    EXPECT_EQ(GetMouseCursor(block(), instance, 10, 10, c.shift), c.code) << c.mode << c.shift;
  }
  SetInteractionMode(block(), 2);
  EXPECT_EQ(GetMouseCursor(block(), instance, 150, 10, false), 0);  // no subplot
  // The overview rectangle 20..80 x 20..80 (pick distance 20: inner bounds
  // at the quarter points).
  SetOverviewRect(Scale(), 20, 80, 20, 80, 1);
  // Pointer x, pointer y and the expected code: the middle, the left and right edges, then two
  // opposite corners.
  const double at[][3] = {{50, 50, 6}, {21, 50, 12}, {79, 50, 13}, {79, 79, 15}, {21, 21, 16}};
  for (const auto& p : at) EXPECT_EQ(GetMouseCursor(block(), instance, p[0], p[1], false), p[2]);
  // The same as areas: nine zones of the overview rectangle, then the plot
  // rectangle with the zoom codes, then no more.
  int32_t code = 0, shifted = 0;
  double r[4];
  ASSERT_EQ(GetCursorArea(block(), instance, 0, &code, &shifted, &r[0], &r[1], &r[2], &r[3]), kOk);
  EXPECT_EQ(code, 6);
  // 20 + (80 - 20) / 4 = 35: the middle zone begins where the edge zone ends.
  EXPECT_EQ(r[0], 35);  // the quarter point of 20 .. 80
  ASSERT_EQ(GetCursorArea(block(), instance, 8, &code, &shifted, &r[0], &r[1], &r[2], &r[3]), kOk);
  EXPECT_EQ(code, 17);  // (x1, y0): y0 is the lower pixel edge here
  ASSERT_EQ(GetCursorArea(block(), instance, 9, &code, &shifted, &r[0], &r[1], &r[2], &r[3]), kOk);
  // Mode 2 is still set, so the plot rectangle carries the same codes as the point queries above,
  // 2 and with shift 3.
  EXPECT_EQ(code, 2);
  EXPECT_EQ(shifted, 3);
  EXPECT_EQ(r[1], 100);
  // Areas are numbered from 0, so 10 is the first index past the nine zones and the plot
  // rectangle; the error ends an enumeration.
  EXPECT_EQ(GetCursorArea(block(), instance, 10, &code, &shifted, &r[0], &r[1], &r[2], &r[3]), 29);
}

TEST_F(Entries, ZoomsAtAPointShareOneUndoLevel) {
  Commit();
  uint8_t* store = BlockVarStore(block());
  int32_t before = 0, after = 0, current = 0;
  ASSERT_TRUE(GetUndoLevels(store, instance, &before, &current));
  ASSERT_EQ(ZoomAtPoint(block_ref(), instance, 50, 50, 2), kOk);
  ASSERT_EQ(ZoomAtPoint(block_ref(), instance, 50, 50, 2), kOk);
  ASSERT_TRUE(GetUndoLevels(store, instance, &after, &current));
  // The second zoom at a point joins the undo level of the first, so that a run of zooms is undone
  // in one step. The count is compared with the one taken before, not with a fixed number.
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(GetUndoLevelTag(store, instance), 13u);
  // A zoom that finds no target is not an error, it returns kOk.
  EXPECT_EQ(ZoomAtPoint(block_ref(), instance, 500, 50, 2), kOk);  // no subplot there
  EXPECT_EQ(ZoomAtPoint(block_ref(), instance + 1, 50, 50, 2), kOk);  // no instance
}

// A clock the test sets: each slot keeps its mark, the time is `now`.
double g_now = 0;
// Returns the time since the slot's mark. The elapsed time is taken before a restart moves the
// mark, so a restarting call still reports the old interval.
double FakeClock(void* slot, int, int restart) {
  double* mark = static_cast<double*>(slot);
  const double elapsed = g_now - *mark;
  if (restart) *mark = g_now;
  return elapsed;
}

TEST_F(Entries, MovesFasterThanTheIntervalAreIgnored) {
  double slots[8] = {};
  g_now = 10;
  SetClockCallback(block(), &FakeClock, slots, sizeof(double));
  SetMouseDragInterval(block(), 0.05);
  // The slots start at 0 and the time is 10, so the first interval is far longer than 0.05.
  EXPECT_FALSE(MoveTooSoon(block()));  // the first move is processed
  g_now = 10.01;
  // Just 0.01 after the accepted move. This also shows that the accepted move restarted its clock,
  // since otherwise 10.01 would have elapsed.
  EXPECT_TRUE(MoveTooSoon(block()));
  g_now = 10.06;
  // 0.06 after the move accepted at 10, which is past the interval.
  EXPECT_FALSE(MoveTooSoon(block()));
  // slots is local to this test, so the block must not keep a pointer to it.
  SetClockCallback(block(), nullptr, nullptr, 0);
}

// Replaces the list of Entries by a single text field. The base constructor has already added its
// header and point, hence the clear before the new header.
struct TextField : Entries {
  int32_t field = 0;
  TextField() {
    cells.clear();
    Header(0);
    // The element's position has to be noted before its cells are appended.
    field = static_cast<int32_t>(cells.size());
    // Rectangle 10..90 x 40..50, then four cells, then "v\0" and "12\0" in
    // a 16-byte buffer: 18 bytes in 3 cells.
    char text[24] = {'v', 0, '1', '2', 0};
    std::vector<double> data = {10, 90, 40, 50, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      double cell;
      // The characters travel as the raw bytes of double cells, so they are copied, not converted.
      std::memcpy(&cell, text + 8 * i, 8);
      data.push_back(cell);
    }
    cells.push_back(kTextFieldElement);
    cells.push_back(4);
    cells.push_back(1);
    // The size counts the data without the four header cells: 8 numbers and 3 cells of text, 11.
    cells.push_back(static_cast<double>(data.size()));
    cells.insert(cells.end(), data.begin(), data.end());
    Commit();
  }
  std::string Value() {
    double* data = nullptr;
    int32_t n = 0;
    EXPECT_TRUE(FindPlotBlock(BlockPlotArena(block()), instance, &data, &n));
    // 4 header cells and 8 numbers precede the text, and the 2 bytes skipped are the name "v" with
    // its terminator. The block is looked up on each call, so no pointer is kept across an edit.
    return std::string(reinterpret_cast<const char*>(data + field + 12) + 2);
  }
  // A failed assertion leaves this function but not the calling test, which goes on to compare the
  // value.
  void Type(const char* keys) {
    for (const char* k = keys; *k; ++k)
      ASSERT_EQ(OnTextFieldKey(block_ref(), instance, static_cast<uint8_t>(*k)), kOk);
  }
};

TEST_F(TextField, KeySequences) {
  HitRecord hit{};
  // Pressing the button inside the rectangle is what opens the field for typing.
  ASSERT_TRUE(HitTestDisplayList(block(), Record(), 0, Scale(), 50, 45, 20, false, true, &hit));
  EXPECT_EQ(hit.id, 4);
  ASSERT_EQ(Record()->text_field[0], 0);
  // text_field[2] and [3] are the ends of the selection; 32000 lies beyond the longest text, so
  // the first key typed replaces the old value.
  EXPECT_EQ(Record()->text_field[3], 32000);  // the whole text selected
  Type("5");
  EXPECT_EQ(Value(), "5");
  Type("x");  // not a number character
  EXPECT_EQ(Value(), "5");
  Type("E-3");
  EXPECT_EQ(Value(), "5E-3");
  ASSERT_EQ(OnTextFieldKey(block_ref(), instance, 0xF702), kOk);  // left
  ASSERT_EQ(OnTextFieldKey(block_ref(), instance, 8), kOk);       // backspace
  // The caret stood after the 3; one step left puts it behind the minus sign, which backspace
  // removes.
  EXPECT_EQ(Value(), "5E3");
  // More steps than there are characters, to show that the caret stops at 0.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(OnTextFieldKey(block_ref(), instance, 0xF702), kOk);
  ASSERT_EQ(OnTextFieldKey(block_ref(), instance, 8), kOk);  // caret at 0: nothing
  EXPECT_EQ(Value(), "5E3");
  Type("1234567890123");  // 14 characters at most
  // The caret is in front of the 3 characters "5E3", so 11 of the 13 digits fit and the last two
  // are dropped.
  EXPECT_EQ(Value(), "123456789015E3");
  // Right arrow with a selection collapses it to its end.
  Record()->text_field[2] = 1;
  Record()->text_field[3] = 4;
  ASSERT_EQ(OnTextFieldKey(block_ref(), instance, 0xF703), kOk);
  EXPECT_EQ(Record()->text_field[2], 4);
  EXPECT_EQ(Record()->text_field[3], 4);
  // Enter closes the field (no mousedrag handler: nothing is committed).
  ASSERT_EQ(OnTextFieldKey(block_ref(), instance, 13), kOk);
  // -1 in text_field[0] means that no field is open.
  EXPECT_EQ(Record()->text_field[0], -1);
}

TEST_F(TextField, KeyIntoAnElementThatIsNoLongerATextField) {
  Record()->text_field[0] = 0;
  Record()->text_field[1] = 0;  // the subplot header
  // The record claims an open field, but the element at that position is of another kind, so the
  // key is refused with an error instead of being written into foreign cells.
  EXPECT_EQ(OnTextFieldKey(block_ref(), instance, '1'), 12);
}

}  // namespace
}  // namespace kvx
