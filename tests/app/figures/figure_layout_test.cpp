/*
 * Checks how an instance's subplots are arranged, stretched, selected, synchronised and tied to
 * figure handlers. Each test that needs an instance makes its own fixture block, writes fields of
 * the instance record directly to set up a state, calls the layout functions through a handle and
 * then reads the same record back. The record is therefore the state that setup, code under test
 * and checks share, and flags are zeroed just before a call whose effect on them is to be seen.
 * Small helpers mark each subplot with a recognisable figure number and spring value, so that a
 * moved record can be traced to its old place. Handles to ids that were not created exercise the
 * error returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/menus/menus.h"
#include "app/store/instance_texts.h"
#include "app/store/name_table.h"
#include "app/store/ui_options.h"
#include "graphics/render/device.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "tests/app/instance_fixture.h"

namespace kvx {
namespace {

using testing::InstanceFixture;
using V = std::vector<double>;

// Returns the rectangle as x0, x1, y0, y1, so one comparison covers all four edges. The comparison
// is exact, so the cases use sizes whose results come out as whole numbers.
V Rect(const InstanceRecord* r, int32_t k) {
  double v[4];
  GetSubplotRect(&r->subplots[k].scale, &v[0], &v[1], &v[2], &v[3]);
  return V(v, v + 4);
}

// Figures of the grid's subplots, in index order.
std::vector<int32_t> Figures(const InstanceRecord* r) {
  std::vector<int32_t> out;
  for (int32_t k = 0; k < InstanceSubplotCount(r); ++k) out.push_back(r->subplots[k].figure);
  return out;
}

// A grid of rows x columns whose subplot k shows the marker figure 100 + k
// and has springs k, k, k, k, k, k.
InstanceRecord* MarkedGrid(InstanceFixture& f, int32_t id, int32_t rows, int32_t columns) {
  // The grid size is written straight into the record, not through SetSubplotGrid, so selection,
  // flags, layout kind and sync fields keep whatever they held. Tests that depend on those set
  // them afterwards.
  InstanceRecord* r = FindInstance(f.block, id);
  r->rows = rows, r->columns = columns;
  for (int32_t k = 0; k < rows * columns; ++k) {
    InitSubplotScale(&r->subplots[k].scale);
    r->subplots[k].figure = 100 + k;
    // The spring equals the subplot's original index, as does figure - 100. After a reorder the
    // two must still agree, which shows whether the springs travelled with their subplot.
    for (double& s : r->springs[k]) s = k;
  }
  return r;
}

// The two shares tell which part of a size change the near and the far edge move by. With three
// segments of 100 and equal springs of 0.5 each segment takes a third, so the near edge moves by
// 1/3 and the far edge by 2/3. A spring of 1 makes its segment rigid and 0 lets it stretch. In the
// last case nothing can give, as the free margin has length 0, and the expected shares 0 and 1
// hand the whole change to the subplot.
TEST(FigureLayout, SpringSharesAgainstHandComputedSegments) {
  const struct Case {
    const char* name;
    double s0, s1, s2, a, b, w;
    double near, far;
  } cases[] = {
      {"fixed", 1, 1, 0, 50, 150, 300, 0, 0},
      {"free, middle third", 0.5, 0.5, 0.5, 100, 200, 300, 1.0 / 3, 2.0 / 3},
      {"near margin takes it all", 0, 1, 1, 100, 200, 300, 1, 1},
      {"rigid subplot between free margins", 0.5, 1, 0.5, 100, 200, 300, 0.5, 0.5},
      {"far margin takes it all", 1, 1, 0, 100, 200, 300, 0, 0},
      {"subplot takes it all", 1, 0, 1, 100, 200, 300, 0, 1},
      {"no compliance anywhere", 0.5, 1, 1, 0, 300, 300, 0, 1},
  };
  for (const Case& c : cases) {
    const SpringShares s = SpringEdgeShares(c.s0, c.s1, c.s2, c.a, c.b, c.w);
    EXPECT_NEAR(s.near, c.near, 1e-12) << c.name;
    EXPECT_NEAR(s.far, c.far, 1e-12) << c.name;
  }
}

// Springs 0 to 2 govern x and 3 to 5 govern y. In the doubling case the width grows from 300 to
// 600: edges 100 and 200 move by 1/3 and 2/3 of 300, to 200 and 400. In y the segments are 50, 100
// and 50 of 200, so the edges move by 1/4 and 3/4 of the added 200, from 50 and 150 to 100 and
// 300.
TEST(FigureLayout, FreeSubplotsFollowTheirSprings) {
  const struct Case {
    const char* name;
    double springs[6];
    V before, figure, want;
    bool y_up;
  } cases[] = {
      {"fixed keeps size and distance from x0", {1, 1, 0, 1, 1, 0}, {50, 150, 20, 80},
       {0, 600, 0, 400}, {50, 150, 20, 80}, false},
      {"free doubles every segment", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {100, 200, 50, 150},
       {0, 600, 0, 400}, {200, 400, 100, 300}, false},
      {"the near margin takes all", {0, 1, 1, 0, 1, 1}, {100, 200, 50, 150}, {0, 400, 0, 300},
       {200, 300, 150, 250}, false},
      // x is anchored at the new x0, y at the old y0.
      {"moved figure", {1, 1, 0, 1, 1, 0}, {50, 150, 20, 80}, {100, 400, 50, 250},
       {150, 250, 20, 80}, false},
      // y up: near edge y1, springs s5, s4, s3.
      {"y up, fixed", {1, 1, 0, 1, 1, 0}, {50, 150, 80, 20}, {0, 300, 400, 0}, {50, 150, 280, 220},
       true},
  };
  for (const Case& c : cases) {
    InstanceFixture f;
    const int32_t id = f.NewInstance();
    InstanceRecord* r = FindInstance(f.block, id);
    // The block stores only a pointer to this local, so it has to outlive the MoveFigureRect call
    // below.
    DeviceCallbacks device = EmptyDeviceCallbacks();
    device.yAxisUp = c.y_up ? 1 : 0;
    f.block->device = &device;
    r->figure_rect[0] = 0, r->figure_rect[1] = 300;
    // The starting figure measures 300 x 200 in both orientations; with y up, y0 holds the larger
    // value. In the y-up case the height grows by 200 and the margin at y1 takes it all, so 80 and
    // 20 become 280 and 220.
    r->figure_rect[2] = c.y_up ? 200 : 0, r->figure_rect[3] = c.y_up ? 0 : 200;
    r->free_layout = 1;
    for (int i = 0; i < 6; ++i) r->springs[0][i] = c.springs[i];
    SetSubplotRect(&r->subplots[0].scale, c.before[0], c.before[1], c.before[2], c.before[3]);
    ASSERT_EQ(MoveFigureRect(f.block, FindInstance(f.block, id), c.figure[0], c.figure[1], c.figure[2], c.figure[3]), kOk);
    EXPECT_EQ(Rect(r, 0), c.want) << c.name;
    // The new rectangle must also be stored in the record, since the next move measures its change
    // from it.
    EXPECT_EQ(V(r->figure_rect, r->figure_rect + 4), c.figure) << c.name;
  }
}

// The size passed in is the one the subplot rectangles were made for, while the figure itself
// stays 600 x 400. In free layout the rectangles are stretched from the former to the latter; in
// grid layout the call just records the size.
TEST(FigureLayout, ResizeToTheApplicationsFigureSize) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = FindInstance(f.block, id);
  r->figure_rect[0] = 0, r->figure_rect[1] = 600, r->figure_rect[2] = 0, r->figure_rect[3] = 400;
  // Grid layout: only the saved size changes.
  ASSERT_EQ(ResizeSubplotsWithSprings(f.Handle(id), 300, 200), kOk);
  double w = 0, h = 0;
  EXPECT_TRUE(GetSavedWindowSize(f.Handle(id), &w, &h));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  // Free layout: rectangles given for 300 x 200 stretch to 600 x 400.
  r->free_layout = 1;
  // Equal springs make the stretch proportional: from 300 x 200 to 600 x 400 both axes double, so
  // 100, 200, 50, 150 becomes 200, 400, 100, 300.
  for (double& s : r->springs[0]) s = 0.5;
  SetSubplotRect(&r->subplots[0].scale, 100, 200, 50, 150);
  ASSERT_EQ(ResizeSubplotsWithSprings(f.Handle(id), 300, 200), kOk);
  EXPECT_EQ(Rect(r, 0), (V{200, 400, 100, 300}));
  // The same size again changes nothing.
  ASSERT_EQ(ResizeSubplotsWithSprings(f.Handle(id), 600, 400), kOk);
  EXPECT_EQ(Rect(r, 0), (V{200, 400, 100, 300}));
  // A width of 0 is no saved size.
  ASSERT_EQ(ResizeSubplotsWithSprings(f.Handle(id), 0, 400), kOk);
  EXPECT_FALSE(GetSavedWindowSize(f.Handle(id), &w, &h));
  // Without a saved size both outputs are set to 1, even though the height passed was a valid 400.
  EXPECT_EQ(w, 1.0);
  EXPECT_EQ(h, 1.0);
  EXPECT_EQ(ResizeSubplotsWithSprings(f.Handle(9), 1, 1), kZvNonexistentInstance);
  // Null output pointers are accepted here, together with an id that has no instance.
  EXPECT_FALSE(GetSavedWindowSize(f.Handle(9), nullptr, nullptr));
}

// A grid is limited to 5 rows and 25 subplots in these cases: 6 x 6 becomes 5 x 5 and 1 x 30
// becomes 1 x 25. Otherwise a subplot keeps its row and column, so going from 2 x 3 to 3 x 2 drops
// the third column (102 and 105) and moves 103 from index 3 to index 2. A selection decides what
// survives when a grid shrinks, and free layouts are packed in index order because they have no
// rows and columns to keep.
TEST(FigureLayout, GridChanges) {
  const struct Case {
    const char* name;
    int32_t rows, columns;   // before
    // One bit per subplot, bit 0 for index 0: 0x6 selects subplots 1 and 2, whose marker figures
    // are 101 and 102.
    uint32_t selection;
    bool free_layout;
    int32_t new_rows, new_columns;
    int32_t want_rows, want_columns;
    // An empty list skips the comparison of figures; the size and the followed index are still
    // checked.
    std::vector<int32_t> figures;
  } cases[] = {
      {"6 x 6", 1, 1, 0, false, 6, 6, 5, 5, {}},
      {"1 x 30", 1, 1, 0, false, 1, 30, 1, 25, {}},
      {"2 x 2 to 2 x 3 keeps rows and columns", 2, 2, 0, false, 2, 3, 2, 3,
       {100, 101, -3, 102, 103, -3}},
      {"2 x 3 to 3 x 2", 2, 3, 0, false, 3, 2, 3, 2, {100, 101, 103, 104, -3, -3}},
      {"2 x 2 to 1 x 2 without selection", 2, 2, 0, false, 1, 2, 1, 2, {100, 101}},
      {"2 x 2 to 1 x 2 keeps the selection", 2, 2, 0x6, false, 1, 2, 1, 2, {101, 102}},
      {"growing keeps positions despite a selection", 1, 2, 0x2, false, 2, 2, 2, 2,
       {100, 101, -3, -3}},
      {"free layout packs all", 3, 1, 0, true, 2, 2, 2, 2, {100, 101, 102, -3}},
      {"free layout packs the selection", 3, 1, 0x5, true, 1, 3, 1, 3, {100, 102, -3}},
  };
  for (const Case& c : cases) {
    InstanceFixture f;
    const int32_t id = f.NewInstance();
    InstanceRecord* r = MarkedGrid(f, id, c.rows, c.columns);
    r->selection = c.selection;
    r->free_layout = c.free_layout;
    r->flags = 0;
    // Any value but 0 will do: it shows that changing the grid sets the current subplot back to 0.
    f.block->current_subplot = 2;
    // The old grid's last subplot is followed to wherever its record goes.
    const int32_t last = c.rows * c.columns - 1;
    // The index is passed in and updated in place. Going from 2 x 2 to 2 x 3, the last subplot is
    // 3 with figure 103, which ends up at index 4; when its record is dropped the result is -1.
    int32_t follow = last;
    ASSERT_EQ(SetSubplotGrid(f.Handle(id), c.new_rows, c.new_columns, &follow), kOk) << c.name;
    EXPECT_EQ(r->rows, c.want_rows) << c.name;
    EXPECT_EQ(r->columns, c.want_columns) << c.name;
    if (!c.figures.empty()) {
      EXPECT_EQ(Figures(r), c.figures) << c.name;
    }
    const std::vector<int32_t> now = Figures(r);
    // The expected index is found through the marker figure rather than tabulated, so it holds for
    // each case, including those that list no figures.
    const auto at = std::find(now.begin(), now.end(), 100 + last);
    EXPECT_EQ(follow, at == now.end() ? -1 : static_cast<int32_t>(at - now.begin())) << c.name;
    EXPECT_EQ(r->selection, 0u) << c.name;
    EXPECT_EQ(r->free_layout, 0) << c.name;
    EXPECT_EQ(r->flags, kInstanceRedrawRequested) << c.name;
    EXPECT_EQ(f.block->current_subplot, 0) << c.name;
    // Records past the new grid must be emptied too, or a later, larger grid could bring old
    // figures back.
    for (int32_t k = c.want_rows * c.want_columns; k < kMaxSubplots; ++k)
      ASSERT_EQ(r->subplots[k].figure, kSubplotNoFigure) << c.name << " " << k;
  }
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = MarkedGrid(f, id, 2, 2);
  r->flags = 0;
  int32_t follow = 3;
  // An unchanged size returns early: no redraw is requested and the followed index stays as it
  // was.
  ASSERT_EQ(SetSubplotGrid(f.Handle(id), 2, 2, &follow), kOk);  // the same grid: nothing
  EXPECT_EQ(r->flags, 0u);
  EXPECT_EQ(follow, 3);
  EXPECT_EQ(SetSubplotGrid(f.Handle(7), 1, 1), kZvNonexistentInstance);
}

// Switching to free layout turns the 1 x 2 grid into a single column of 2 subplots. The kind is
// reported by comparing the springs with the fixed and the loose pattern, so a layout can be free
// and yet be neither.
TEST(FigureLayout, FreeLayoutKinds) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = MarkedGrid(f, id, 1, 2);
  // Both start as true to show that a grid layout clears them rather than leaving them untouched.
  bool fixed = true, loose = true;
  EXPECT_FALSE(GetFreeLayoutKind(f.Handle(id), &fixed, &loose));
  EXPECT_FALSE(fixed);
  EXPECT_FALSE(loose);
  ASSERT_EQ(SetFreeLayout(f.Handle(id), true), kOk);
  EXPECT_EQ(r->rows, 2);
  EXPECT_EQ(r->columns, 1);
  EXPECT_TRUE(GetFreeLayoutKind(f.Handle(id), &fixed, &loose));
  EXPECT_TRUE(fixed);
  EXPECT_FALSE(loose);
  EXPECT_NE(r->flags & kInstanceRedrawRequested, 0u);
  EXPECT_EQ(GetUndoLevelTag(BlockVarStore(f.block), id), kUndoTagLayout);
  // Two leading values plus ten for each of the two subplots make 22.
  EXPECT_EQ(f.Matrix(id, kVarFigureState).size(), 2u + 2 * 10);  // records with rectangles
  ASSERT_EQ(SetFreeLayout(f.Handle(id), false), kOk);
  EXPECT_TRUE(GetFreeLayoutKind(f.Handle(id), &fixed, &loose));
  EXPECT_FALSE(fixed);
  EXPECT_TRUE(loose);
  // One changed spring of one subplot is enough to lose the loose kind.
  r->springs[1][5] = 0.25;  // s5 is not looked at for fixed springs
  EXPECT_TRUE(GetFreeLayoutKind(f.Handle(id), nullptr, &loose));
  EXPECT_FALSE(loose);
}

// Records are appended in order, and a figure owns those between its own record and the next
// figure record. Positions are taken relative to the instance header, as the layout functions
// expect them.
TEST(FigureLayout, FindFigureHandlersOverridesAndFighandler) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, id, &header), kOk);
  const int32_t fig = f.AddString(kRecordFigure, "first") - header;
  const int32_t draw = f.AddHandler(kRecordDraw, kHandlerNoFunction) - header;
  const int32_t down_any = f.Add(kRecordMouseDown, {-1, kHandlerNoFunction, 0, 0}) - header;
  const int32_t down_7 = f.Add(kRecordMouseDown, {7, kHandlerNoFunction, 0, 0}) - header;
  const int32_t over_7 = f.Add(kRecordMouseOver, {7, kHandlerNoFunction, 0, 0}) - header;
  const int32_t out = f.AddHandler(kRecordMouseOut, kHandlerNoFunction) - header;
  const int32_t fig2 = f.AddString(kRecordFigure, "second") - header;
  const int32_t draw2 = f.AddHandler(kRecordDraw, kHandlerNoFunction) - header;
  const int32_t all = f.Add(kRecordFigHandler, {kHandlerNoFunction, 0, 1, 0}) - header;
  f.AddString(kRecordFigure, "third");
  f.AddHandler(kRecordMouseUp, kHandlerNoFunction);

  FigureHandlers h;
  ASSERT_EQ(FindFigureHandlers(f.Handle(id), fig, -1, &h), kOk);
  // A slot holds the position of the function cell, not of the record: two cells past the record's
  // start, or three for the mouse records that carry an object id first.
  EXPECT_EQ(h.draw, draw + 2);
  EXPECT_EQ(h.mouse[kHandlerMouseDown], down_any + 3);
  // The only mouseover record is for id 7, so with id -1 the slot stays empty and mouseover_has_id
  // is false.
  EXPECT_EQ(h.mouse[kHandlerMouseOver], kSubplotNoHandler);
  EXPECT_EQ(h.mouse[kHandlerMouseOut], out + 2);
  EXPECT_EQ(h.mouse[kHandlerMouseUp], kSubplotNoHandler);
  EXPECT_FALSE(h.mouseover_has_id);
  EXPECT_TRUE(h.fighandler_has_outputs);
  ASSERT_EQ(FindFigureHandlers(f.Handle(id), fig, 7, &h), kOk);
  EXPECT_EQ(h.mouse[kHandlerMouseDown], down_7 + 3);  // the later record wins
  EXPECT_EQ(h.mouse[kHandlerMouseOver], over_7 + 3);
  EXPECT_TRUE(h.mouseover_has_id);
  // A fighandler record after the draw record fills every slot.
  ASSERT_EQ(FindFigureHandlers(f.Handle(id), fig2, -1, &h), kOk);
  // Guards the next check: the two positions differ, so finding the fighandler's proves that it
  // replaced the earlier draw record.
  EXPECT_NE(draw2 + 2, all + 2);
  EXPECT_EQ(h.draw, all + 2);
  for (int32_t slot : h.mouse) EXPECT_EQ(slot, all + 2);
  EXPECT_TRUE(h.fighandler_has_outputs);  // one output
  // A negative figure has no records to walk; the call still succeeds and leaves the handlers
  // empty.
  ASSERT_EQ(FindFigureHandlers(f.Handle(id), -3, -1, &h), kOk);
  EXPECT_EQ(h.draw, kSubplotNoHandler);
  EXPECT_TRUE(FigureHasMouseHandlers(f.Handle(id), fig));
  EXPECT_FALSE(FigureHasMouseHandlers(f.Handle(id), fig2));  // the next figure's mouseup is not its
  // A handler naming an unknown function stops the walk with the lookup's error.
  const int32_t fig3 = f.AddString(kRecordFigure, "fourth") - header;
  uint8_t* names = BlockNameTable(f.block);
  int32_t name_id = 0;
  ASSERT_EQ(AddNameAutoId(names, "noSuchHandlerFunction", -1, &name_id), kOk);
  // The record lands after the "fourth" figure record and so belongs to it. The name is in the
  // table but no function goes by it.
  f.AddHandler(kRecordDraw, name_id);
  EXPECT_NE(FindFigureHandlers(f.Handle(id), fig3, -1, &h), kOk);
}

// Assigning a figure looks up its handlers, copies its name into the scale title and takes the
// subplot out of its sync group. Row and column pick one subplot; -1, -1 stands for the selected
// ones.
TEST(FigureLayout, AssignFigureSetsHandlersAndTitles) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, id, &header), kOk);
  const int32_t fig = f.AddString(kRecordFigure, "Step response") - header;
  const int32_t draw = f.AddHandler(kRecordDraw, kHandlerNoFunction) - header;
  const int32_t bare = f.AddString(kRecordFigure, "no draw") - header;
  InstanceRecord* r = MarkedGrid(f, id, 1, 2);
  // Non-default values, so that the checks for kSyncNone and group 0 below prove a reset.
  r->subplots[1].syncMode = kSyncX, r->subplots[1].syncGroup = 4;
  ASSERT_EQ(AssignFigureToSubplots(f.Handle(id), 0, 1, fig, false), kOk);
  EXPECT_EQ(r->subplots[1].figure, fig);
  EXPECT_EQ(r->subplots[1].drawHandler, draw + 2);
  EXPECT_EQ(std::string(r->subplots[1].scale.title), "Step response");
  EXPECT_EQ(GetSubplotFigureTitle(f.Handle(id), 0, 1).length, 13);
  EXPECT_EQ(r->subplots[1].syncMode, kSyncNone);
  EXPECT_EQ(r->subplots[1].syncGroup, 0);
  EXPECT_EQ(r->subplots[0].figure, 100);
  // Without a single current subplot each selected one gets the title too.
  r->selection = 3;
  ASSERT_EQ(AssignFigureToSubplots(f.Handle(id), -1, -1, fig, true), kOk);
  EXPECT_EQ(Figures(r), (std::vector<int32_t>{fig, fig}));
  EXPECT_EQ(std::string(r->subplots[0].scale.title), "Step response");
  EXPECT_EQ(std::string(r->subplots[1].scale.title), "Step response");
  EXPECT_EQ(GetSubplotFigure(f.Handle(id), 0, 0), fig);
  // -1 means that there is no such subplot, or no single current one, and -2 that the instance
  // does not exist.
  EXPECT_EQ(GetSubplotFigure(f.Handle(id), -1, 0), -1);  // no current subplot
  EXPECT_EQ(GetSubplotFigure(f.Handle(id), 0, 2), -1);
  EXPECT_EQ(GetSubplotFigure(f.Handle(9), 0, 0), -2);
  r->selection = 2;
  EXPECT_EQ(CurrentSubplotIndex(FindInstance(f.block, id)), 1);
  ASSERT_EQ(AssignFigureToSubplots(f.Handle(id), -1, -1, kSubplotUnsetFigure, true), kOk);
  EXPECT_EQ(std::string(r->subplots[1].scale.title), "???");
  // The explicit row and column name subplot 1. Its figure has no draw record, so the draw slot is
  // emptied instead of keeping the previous figure's, and the title text is null although the
  // figure has a name.
  ASSERT_EQ(AssignFigureToSubplots(f.Handle(id), 0, 1, bare, true), kOk);
  EXPECT_EQ(r->subplots[1].drawHandler, kSubplotNoHandler);
  EXPECT_EQ(GetSubplotFigureTitle(f.Handle(id), 0, 1).text, nullptr);
  EXPECT_EQ(FindSubplotOfFigure(f.Handle(id), bare, nullptr), 1);
  EXPECT_EQ(FindSubplotOfFigure(f.Handle(id), 12345, nullptr), -1);
}

// A subplot is current when it is the only one in the grid or the only one selected. With four
// subplots, both no selection and a full one (0xF) give -1.
TEST(FigureLayout, SelectionAndCurrentSubplot) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = MarkedGrid(f, id, 1, 1);
  EXPECT_EQ(CurrentSubplotIndex(FindInstance(f.block, id)), 0);
  r = MarkedGrid(f, id, 2, 2);
  EXPECT_EQ(CurrentSubplotIndex(FindInstance(f.block, id)), -1);
  r->flags = 0;
  ASSERT_EQ(SelectAllSubplots(f.Handle(id), true), kOk);
  EXPECT_EQ(r->selection, 0xFu);
  EXPECT_EQ(r->flags, kInstanceFigureChanged);
  EXPECT_EQ(CurrentSubplotIndex(FindInstance(f.block, id)), -1);
  ASSERT_EQ(SelectAllSubplots(f.Handle(id), false), kOk);
  EXPECT_EQ(r->selection, 0u);
  r->ui_options = 0x8;  // select-all hidden
  EXPECT_FALSE(IsSelectAllEnabled(f.Handle(id)));
  // With the command hidden the call still reports success but leaves the selection alone.
  ASSERT_EQ(SelectAllSubplots(f.Handle(id), true), kOk);
  EXPECT_EQ(r->selection, 0u);
  EXPECT_EQ(SelectAllSubplots(f.Handle(9), true), kZvNonexistentInstance);
  // The Layout menu: hidden by 0x2, else there when a figure is declared.
  r->ui_options = 0;
  EXPECT_FALSE(IsLayoutCommandEnabled(f.Handle(id)));
  f.AddString(kRecordFigure, "f");
  EXPECT_TRUE(IsLayoutCommandEnabled(f.Handle(id)));
  r->ui_options = 0x2;
  EXPECT_FALSE(IsLayoutCommandEnabled(f.Handle(id)));
}

TEST(FigureLayout, SyncGroups) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = MarkedGrid(f, id, 1, 3);
  // MarkedGrid does not touch the sync fields, and the first free group is only 1 if no subplot is
  // in a group.
  for (int k = 0; k < 3; ++k) r->subplots[k].syncMode = kSyncNone, r->subplots[k].syncGroup = 0;
  EXPECT_EQ(NextSyncGroup(f.Handle(id)), 1);
  SetSubplotSyncGroup(f.Handle(id), 1, 5, kSyncX);
  SetSubplotSyncGroup(f.Handle(id), 2, 9, 0);  // mode 0: group 0
  SetSubplotSyncGroup(f.Handle(id), 3, 7, kSyncX);  // outside the grid
  EXPECT_EQ(r->subplots[1].syncGroup, 5);
  EXPECT_EQ(r->subplots[2].syncGroup, 0);
  EXPECT_EQ(r->subplots[2].syncMode, 0);
  EXPECT_EQ(r->subplots[3].syncGroup, 0);
  // The next group is one above the highest in use: groups 0, 5 and 0 give 6, without filling the
  // gap from 1 to 4.
  EXPECT_EQ(NextSyncGroup(f.Handle(id)), 6);
  EXPECT_EQ(NextSyncGroup(f.Handle(9)), 0);
  // Copying limits: x only with mode 2.
  ScaleObject& from = r->subplots[0].scale;
  SetSubplotRect(&from, 0, 100, 100, 0);
  SetExactScaleLimits(&from, 1, 2, 3, 4);
  r->flags = 0;
  // The limits 1 and 2 must arrive while the y limits stay the target's own; the target is then
  // marked for redrawing.
  CopySubplotScale(FindInstance(f.block, id), 0, 1, kSyncX);
  const ScaleObject& to = r->subplots[1].scale;
  EXPECT_EQ(to.lowerLimit[kAxisX], 1);
  EXPECT_EQ(to.upperLimit[kAxisX], 2);
  EXPECT_NE(to.lowerLimit[kAxisY], 3);
  EXPECT_EQ(r->flags, kInstanceRedrawRequested);
  r->flags = 0;
  // Neither call may copy: the first has no axis to synchronise and the second aims at index 3,
  // outside the 1 x 3 grid. The flags staying 0 shows that no redraw was requested either.
  CopySubplotScale(FindInstance(f.block, id), 0, 2, kSyncNone);
  CopySubplotScale(FindInstance(f.block, id), 0, 3, kSyncXY);
  EXPECT_EQ(r->flags, 0u);
  CopySubplotScale(FindInstance(f.block, id), 0, 2, kSyncXY);
  EXPECT_EQ(r->subplots[2].scale.upperLimit[kAxisY], 4);
}

// Selected subplots go to the end and both groups keep their inner order: 100, 101, 102, 103 with
// the first two selected becomes 102, 103, 100, 101. The selection bits move along, from 0x3 to
// 0xC, and the current index follows figure 101 from 1 to 3.
TEST(FigureLayout, MovingAndRemovingFreeSubplotsTakesTheirSprings) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = MarkedGrid(f, id, 4, 1);
  r->free_layout = 1;
  r->selection = 0x3;  // subplots 0 and 1
  int32_t current = 1;
  MoveSelectedSubplotsToEnd(f.Handle(id), &current);
  EXPECT_EQ(Figures(r), (std::vector<int32_t>{102, 103, 100, 101}));
  EXPECT_EQ(r->selection, 0xCu);
  EXPECT_EQ(current, 3);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(r->springs[k][0], r->subplots[k].figure - 100) << k;
  // A grid layout is left alone.
  r->free_layout = 0;
  r->selection = 1;
  MoveSelectedSubplotsToEnd(f.Handle(id), nullptr);
  EXPECT_EQ(Figures(r), (std::vector<int32_t>{102, 103, 100, 101}));
  r->free_layout = 1;
  r->selection = 0x5;  // 102 and 100
  RemoveSelectedFreeSubplots(f.Handle(id));
  EXPECT_EQ(Figures(r), (std::vector<int32_t>{103, 101}));
  // The remaining subplots close up over the gaps, and the springs shift with them: figure 103
  // brings its 3 and figure 101 its 1.
  EXPECT_EQ(r->springs[0][5], 3);
  EXPECT_EQ(r->springs[1][5], 1);
  EXPECT_EQ(r->selection, 0u);
  // Every subplot selected: the last stays, showing nothing.
  r->selection = 0x3;
  RemoveSelectedFreeSubplots(f.Handle(id));
  EXPECT_EQ(Figures(r), (std::vector<int32_t>{kSubplotNoFigure}));
  // The value 1 shows that the survivor is the former last subplot, which loses its figure but
  // keeps its springs.
  EXPECT_EQ(r->springs[0][5], 1);
}

TEST(FigureLayout, ResetAllAndMargins) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = MarkedGrid(f, id, 2, 2);
  SetAllPlotMargins(f.Handle(id), 1, 2, 3, 4);
  EXPECT_TRUE(HasExplicitMargins(&r->subplots[3].scale));
  InvalidateSubplotScales(FindInstance(f.block, id));
  EXPECT_FALSE(HasExplicitMargins(&r->subplots[3].scale));
  // Subplot 24 lies outside the 2 x 2 grid, so the loop below passes only if the reset covers the
  // whole array and not just the visible subplots.
  r->subplots[24].figure = 5;
  r->subplots[24].drawHandler = 9;
  ResetAllSubplots(f.Handle(id));
  for (const SubplotRecord& s : r->subplots) {
    EXPECT_EQ(s.figure, kSubplotNoFigure);
    EXPECT_EQ(s.drawHandler, kSubplotNoHandler);
  }
  double x0 = 0, y1 = 0;
  r->figure_rect[0] = 3, r->figure_rect[3] = 9;
  // A caller may pass null for the edges it does not need.
  ASSERT_EQ(GetFigureRect(f.Handle(id), &x0, nullptr, nullptr, &y1), kOk);
  EXPECT_EQ(x0, 3);
  EXPECT_EQ(y1, 9);
  EXPECT_EQ(GetFigureRect(f.Handle(9), nullptr, nullptr, nullptr, nullptr), kZvNonexistentInstance);
}

// Option bits hide elements, so with no bits set a known element is enabled, while the numbers 0
// and 13 name none and give false. One bit may hide several elements: 0x20 takes away both the
// File and the View menu. The figure context menu survives 0x10 alone but not 0x11. Unlike
// IsLayoutCommandEnabled, this check reports the Layout menu as enabled although no figure is
// declared.
TEST(FigureLayout, UserInterfaceElements) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = FindInstance(f.block, id);
  const struct {
    uint32_t options;
    int32_t element;
    bool enabled;
  } cases[] = {
      {0, kUIFileMenu, true},          {0x20, kUIFileMenu, false},   {0x20, kUIViewMenu, false},
      {0x2, kUILayoutMenu, false},     {0x20, kUILayoutMenu, true},  {0x1, kUIPlotChoice, false},
      {0x10, kUIFigureOptions, false}, {0x10, kUIFigureContextMenu, true},
      {0x11, kUIFigureContextMenu, false}, {0x8, kUISelectAll, false}, {0x40, kUIToolBar, false},
      {0x80, kUIResizing, false},      {0, 0, false},                {0, 13, false},
  };
  for (const auto& c : cases) {
    r->ui_options = c.options;
    EXPECT_EQ(IsUIElementEnabled(f.block, id, c.element), c.enabled) << c.options << " " << c.element;
  }
  EXPECT_FALSE(IsUIElementEnabled(f.block, 9, kUIFileMenu));
}

}  // namespace
}  // namespace kvx
