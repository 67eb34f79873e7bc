/*
 * Checks how an instance's figure layout goes into its stored variables and comes back: style and
 * rectangle setup first, then storing, then applying, and both ways over random layouts. Storing
 * tests change an InstanceRecord directly, call StoreFigureStateVariables and read
 * kVarFigureState, kVarSync and kVar3D as matrices; applying tests write those matrices with
 * SetMatrix, call ApplyState and look at the record. The main row holds the row count, the column
 * count and then one equally long record per subplot. Fixture, instance and variables are shared
 * through one block, so a variable has to be written before ApplyState reads it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/store/instance_texts.h"
#include "engine/core/containers.h"
#include "engine/core/text_value.h"
#include "engine/core/values.h"
#include "graphics/render/camera_view.h"
#include "graphics/render/recording_device.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_zoom.h"
#include "tests/app/instance_fixture.h"

namespace kvx {
namespace {

// The figure state applied as undo and redo apply it, through the handle an
// entry makes.
void ApplyState(testing::InstanceFixture& f, int32_t id) {
  // The handle is built from the block's address and the id, and lives only for this call. Storing
  // in the tests goes through f.Handle instead.
  InstanceHandle h(&f.block, id);
  ApplyFigureStateVariables(h);
}

using testing::InstanceFixture;

// A new instance gets eight styles derived from the block's first three. The expected values are
// read from the block where a field is inherited and written out where the instance sets its own,
// so the table shows which fields must follow a change of the block styles.
TEST(FigureState, InstanceStylesFromTheBlockStyles) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  const StyleRecord* s = FindInstance(f.block, id)->styles;
  const StyleRecord& a = f.block->style[0];
  // `second` is compared with the `reserved` field. Styles 4 to 6 keep the bits of block style 0
  // and add 3 to them by OR, so a block value that already has those bits stays unchanged.
  const struct {
    int index;
    uint8_t flags, second;
    uint32_t color, fill;
  } cases[] = {
      {0, a.flags, a.reserved, a.color, a.fillColor},
      {1, StyleFlags::Fill, 1, 0, kColorWhite},
      {2, f.block->style[1].flags, f.block->style[1].reserved, f.block->style[1].color,
       f.block->style[1].fillColor},
      {3, f.block->style[2].flags, 0, 0xFFCCCCCCu, f.block->style[2].fillColor},
      {4, a.flags, static_cast<uint8_t>(a.reserved | 3), a.color, a.fillColor},
      {5, a.flags, static_cast<uint8_t>(a.reserved | 3), 0xFF0000FFu, a.fillColor},
      {6, 5, static_cast<uint8_t>(a.reserved | 3), a.color, kColorWhite},
      {7, StyleFlags::Fill, 1, 0, 0xFFCCCCCCu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s[c.index].flags, c.flags) << c.index;
    EXPECT_EQ(s[c.index].reserved, c.second) << c.index;
    EXPECT_EQ(s[c.index].color, c.color) << c.index;
    EXPECT_EQ(s[c.index].fillColor, c.fill) << c.index;
  }
  // Style 1 takes nothing from block style 0: its line width, line style and marker face are plain
  // zeros. Styles 5 and 6 differ from it in a colour or fill but still inherit the remaining
  // fields checked here.
  EXPECT_EQ(s[1].lineWidth, 0);
  EXPECT_EQ(s[1].lineStyle, 0);
  EXPECT_EQ(s[1].markerFaceColor, 0u);
  EXPECT_EQ(s[5].lineStyle, a.lineStyle);
  EXPECT_EQ(s[6].markerFaceColor, a.markerFaceColor);
}

TEST(FigureState, GridLayouts) {
  const struct Case {
    int32_t rows, columns;
    double x0, x1, y0, y1;
    int32_t k;
    double want[4];
  } cases[] = {
      {2, 3, 0, 600, 400, 0, 4, {200, 400, 200, 0}},
      {2, 3, 0, 600, 400, 0, 0, {0, 200, 400, 200}},
      {2, 3, 0, 600, 0, 400, 4, {200, 400, 200, 400}},
      {2, 3, 0, 600, 0, 400, 2, {400, 600, 0, 200}},
      {1, 1, 10, 110, 50, 0, 0, {10, 110, 50, 0}},
      {3, 1, 0, 90, 0, 300, 2, {0, 90, 200, 300}},
  };
  for (const Case& c : cases) {
    InstanceFixture f;
    // Each case needs a fresh fixture because LayoutSubplots writes the rectangles into the
    // record, and a former grid would otherwise still be there.
    InstanceRecord* r = FindInstance(f.block, f.NewInstance());
    r->rows = c.rows, r->columns = c.columns;
    r->figure_rect[0] = c.x0, r->figure_rect[1] = c.x1;
    r->figure_rect[2] = c.y0, r->figure_rect[3] = c.y1;
    LayoutSubplots(r);
    double got[4];
    GetSubplotRect(&r->subplots[c.k].scale, &got[0], &got[1], &got[2], &got[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << c.rows << "x" << c.columns << " " << c.k;
  }
}

// With free_layout set, the rectangles belong to the subplots, not to the grid. The figure
// rectangle is enlarged before LayoutSubplots runs, so a layout that divided it by rows would
// overwrite 60, 90, 30, 0.
TEST(FigureState, FreeLayoutKeepsEachSubplotsRectangle) {
  InstanceFixture f;
  InstanceRecord* r = FindInstance(f.block, f.NewInstance());
  r->rows = 2, r->columns = 1, r->free_layout = 1;
  InitSubplotScale(&r->subplots[1].scale);
  SetSubplotRect(&r->subplots[0].scale, 5, 50, 40, 10);
  SetSubplotRect(&r->subplots[1].scale, 60, 90, 30, 0);
  r->figure_rect[1] = 1000, r->figure_rect[2] = 1000;
  LayoutSubplots(r);
  double got[4];
  GetSubplotRect(&r->subplots[1].scale, &got[0], &got[1], &got[2], &got[3]);
  EXPECT_EQ(std::vector<double>(got, got + 4), (std::vector<double>{60, 90, 30, 0}));
}

// A frame is drawn by the device's focus rectangle if that slot is set, else by a polyline, else
// not at all. The arguments are x0, x1, y0, y1 while the device takes corner points, so 1, 2, 3, 4
// is logged as 1 3 2 4. The polyline needs five points, the last repeating the first, to close the
// outline.
TEST(FigureState, FramesThroughTheDevice) {
  const std::string focus = "focusRect 1 3 2 4\n";
  const std::string polyline =
      "polyline 5 (1,3) (2,3) (2,4) (1,4) (1,3) " + FormatStyle(FrameStyle()) + "\n";
  const struct {
    bool focus, polyline;
    std::string log;
  } cases[] = {{true, true, focus}, {false, true, polyline}, {true, false, focus}, {false, false, ""}};
  for (const auto& c : cases) {
    RecordingDevice device;
    device.SetSlot(kSlotFocusRect, c.focus);
    device.SetSlot(kSlotPolyline, c.polyline);
    DrawFrameRectangle(1, 2, 3, 4, device.callbacks(), device.device());
    EXPECT_EQ(device.Log(), c.log) << c.focus << c.polyline;
  }
  // Null callbacks must be accepted and draw nothing; the call only has to return.
  DrawFrameRectangle(1, 2, 3, 4, nullptr, nullptr);
  const StyleRecord frame = FrameStyle();
  EXPECT_EQ(frame.lineStyle, '-');
  EXPECT_EQ(frame.color, kColorBlack);
  EXPECT_EQ(frame.lineWidth, 0);
  EXPECT_EQ(frame.fillColor, 0u);
}

// The frame is the subplot's rectangle moved by the drawing offset. Subplot 1 of a 1 x 2 grid over
// x 0..200, y 100..0 covers 100..200 and 100..0; the offset 5, 7 turns that into 105 107 205 7.
TEST(FigureState, SubplotFramesWithOffsetAndHandles) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = FindInstance(f.block, id);
  r->rows = 1, r->columns = 2;
  r->figure_rect[0] = 0, r->figure_rect[1] = 200, r->figure_rect[2] = 100, r->figure_rect[3] = 0;
  InitSubplotScale(&r->subplots[1].scale);
  LayoutSubplots(r);
  RecordingDevice device;
  f.block->device = device.callbacks();
  f.block->device_argument = device.device();
  f.block->drawing_offset_set = 1;
  f.block->drawing_offset[0] = 5, f.block->drawing_offset[1] = 7;
  DrawSubplotFrame(f.block, FindInstance(f.block, id), 1);
  EXPECT_EQ(device.Log(), "focusRect 105 107 205 7\n");
  device.Clear();
  DrawSubplotFrame(f.block, FindInstance(f.block, id), 2);  // outside the grid
  DrawSubplotFrame(f.block, FindInstance(f.block, 9), 0);
  EXPECT_EQ(device.Log(), "");
  r->free_layout = 1;
  // Clearing the flag alone must switch the offset off, since 5 and 7 are still stored in
  // drawing_offset. A free layout also gets four handles after the frame, each a square reaching 3
  // to either side of a corner: the corner 100, 100 gives 97 97 103 103.
  f.block->drawing_offset_set = 0;
  DrawSubplotFrame(f.block, FindInstance(f.block, id), 1);
  EXPECT_EQ(device.Log(),
            "focusRect 100 100 200 0\n"
            "focusRect 97 97 103 103\n"
            "focusRect 197 97 203 103\n"
            "focusRect 97 -3 103 3\n"
            "focusRect 197 -3 203 3\n");
}

// Records in the main row have 6, 10 or 14 values: figure, flags and four limits, then four
// overview values if some subplot has an overview, then four rectangle values in a free layout.
// The width is common to the whole row, so a subplot without an overview stores zeros there when
// another one has it.
TEST(FigureState, StateVariablesForGridsFreeLayoutsAndOverviews) {
  const double fresh = 0x8000 | 0x10000 | 0x40000;  // no frame or label yet; legend; margin
  using V = std::vector<double>;
  // An empty `pl` means the main row is not compared in that case, while an empty `ssync` is a
  // real expectation: no matrix and 0 rows.
  const struct Case {
    const char* name;
    std::function<void(InstanceRecord*)> setup;
    V pl, ssync;
    int32_t ssync_rows;
  } cases[] = {
      {"1 x 1", [](InstanceRecord*) {}, V{1, 1, -3, fresh, 0, 0, 0, 0}, V{}, 0},
      {"2 x 1, selected log scale",
       [](InstanceRecord* r) {
         // The second subplot is filled by hand because raising `rows` does not initialise its
         // scale. A selection of 2 marks the second subplot, which shows up as flag 0x20000 in its
         // record only.
         r->rows = 2;
         InitSubplotScale(&r->subplots[1].scale);
         r->subplots[1].figure = 12;
         r->subplots[1].syncMode = kSyncNone;
         SetScaleType(&r->subplots[1].scale, kScaleLogX | kScaleLogY, ~0u);
         SetFigureOptions(&r->subplots[1].scale, kOptionGridX, kOptionGridX);
         r->selection = 2;
       },
       V{2, 1, -3, fresh, 0, 0, 0, 0, 12, fresh + (0x1 | 0x40 | 0x20 | 0x20000), 0, 0, 0, 0}, V{}, 0},
      {"overview",
       [](InstanceRecord* r) {
         r->columns = 2;
         InitSubplotScale(&r->subplots[1].scale);
         r->subplots[1].figure = -3;
         r->subplots[1].syncMode = kSyncNone;
         SetOverviewRect(&r->subplots[1].scale, 1, 2, 3, 4, 1);
       },
       V{1, 2, -3, fresh, 0, 0, 0, 0, 0, 0, 0, 0, -3, fresh + 0x800000, 0, 0, 0, 0, 1, 2, 3, 4}, V{},
       0},
      {"free layout",
       [](InstanceRecord* r) {
         r->free_layout = 1;
         SetSubplotRect(&r->subplots[0].scale, 10, 20, 30, 40);
       },
       V{1, 1, -3, fresh, 0, 0, 0, 0, 10, 20, 30, 40}, V{}, 0},
      {"free layout with an overview",
       [](InstanceRecord* r) {
         r->free_layout = 1;
         SetSubplotRect(&r->subplots[0].scale, 10, 20, 30, 40);
         SetOverviewRect(&r->subplots[0].scale, 5, 6, 7, 8, 1);
       },
       V{1, 1, -3, fresh + 0x800000, 0, 0, 0, 0, 5, 6, 7, 8, 10, 20, 30, 40}, V{}, 0},
      {"synchronised",
       [](InstanceRecord* r) {
         // One subplot with a sync mode is enough for all three to get a row of mode and group,
         // the first one as 0, 0. kSyncX | kSyncY and kSyncXY are both stored as 3.
         r->columns = 3;
         for (int k = 1; k < 3; ++k) InitSubplotScale(&r->subplots[k].scale);
         r->subplots[1].syncMode = kSyncX | kSyncY, r->subplots[1].syncGroup = 3;
         r->subplots[2].syncMode = kSyncXY, r->subplots[2].syncGroup = 1;
       },
       V{}, V{0, 0, 3, 3, 3, 1}, 3},
      {"x only", [](InstanceRecord* r) { r->subplots[0].syncMode = kSyncX; }, V{}, V{1, 0}, 1},
  };
  for (const Case& c : cases) {
    InstanceFixture f;
    const int32_t id = f.NewInstance();
    c.setup(FindInstance(f.block, id));
    StoreFigureStateVariables(f.Handle(id));
    if (!c.pl.empty()) {
      EXPECT_EQ(f.Matrix(id, kVarFigureState), c.pl) << c.name;
    }
    int32_t rows = 0;
    EXPECT_EQ(f.Matrix(id, kVarSync, &rows), c.ssync) << c.name;
    EXPECT_EQ(rows, c.ssync_rows) << c.name;
    // No case turns a scale to 3D, so the camera variable has to stay empty whatever else is
    // stored.
    EXPECT_EQ(f.Variable(id, kVar3D), "[]") << c.name;
  }
}

// The _pl option bits through the byte tables every redraw uses, against
// the bit table read row by row: each single bit of either word, none, all,
// and random words.
TEST(FigureState, OptionBitsFromByteTablesMatchTheRows) {
  // The table starts with the four combinations of empty and full words, then takes each bit alone
  // in either word. A single bit shows a wrong table entry directly; the random pairs show entries
  // that are right alone but combined wrongly.
  std::vector<std::pair<uint32_t, uint32_t>> words = {{0, 0}, {~0u, 0}, {0, ~0u}, {~0u, ~0u}};
  for (int b = 0; b < 32; ++b) {
    words.push_back({1u << b, 0});
    words.push_back({0, 1u << b});
  }
  // The fixed seed gives the same pairs in each run, so a reported failure can be repeated.
  std::mt19937 random(28);
  for (int i = 0; i < 2000; ++i) words.push_back({random(), random()});
  for (const auto& [type, options] : words)
    ASSERT_EQ(OptionRowBits(type, options), OptionRowBitsOneByOne(type, options))
        << std::hex << "type 0x" << type << " options 0x" << options;
}

// Storing covers two things here: limits of a locked scale in the main row and a 3D camera in its
// own matrix. They sit on different subplots of a 1 x 3 grid, so a value filed under the wrong
// subplot is noticed.
TEST(FigureState, LockedLimitsAndCameraState) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = FindInstance(f.block, id);
  r->columns = 3;
  for (int k = 1; k < 3; ++k) InitSubplotScale(&r->subplots[k].scale);
  ScaleObject& s0 = r->subplots[0].scale;
  SetSubplotRect(&s0, 0, 100, 100, 0);
  SetExactScaleLimits(&s0, 0, 10, 0, 5);
  LockScale(&s0);
  double locked[4];
  GetLockedScaleLimits(&s0, &locked[0], &locked[1], &locked[2], &locked[3]);
  // An unlocked scale stores zeros, so a locked upper limit of 0 would let the comparison below
  // pass without proving anything.
  ASSERT_NE(locked[1], 0);
  ScaleObject& s2 = r->subplots[2].scale;
  SetScale3D(&s2, 1);
  s2.cameraZoom = 1.5;
  StoreFigureStateVariables(f.Handle(id));
  const std::vector<double> pl = f.Matrix(id, kVarFigureState);
  // Two counts and three records of six make 20 values. The first record begins at index 2 with
  // figure and flags, so its limits are at 4 to 7.
  ASSERT_EQ(pl.size(), 2u + 3 * 6);
  EXPECT_EQ(std::vector<double>(pl.begin() + 4, pl.begin() + 8),
            std::vector<double>(locked, locked + 4));
  int32_t rows = 0, columns = 0;
  const std::vector<double> d3 = f.Matrix(id, kVar3D, &rows, &columns);
  // Only 3D subplots get a camera row, so three subplots with one 3D scale give a single row. It
  // starts with the zero-based subplot index, here 2, followed by three settings, position,
  // target, up vector, zoom and data aspect: 1 + 3 + 3 + 3 + 3 + 1 + 3 = 17.
  ASSERT_EQ(rows, 1);
  ASSERT_EQ(columns, 17);
  const std::vector<double> want = {2, static_cast<double>(s2.cameraFlags), s2.orthographic ? 1.0 : 0.0,
                                    s2.autoAspect ? 1.0 : 0.0, s2.cameraPosition[0],
                                    s2.cameraPosition[1], s2.cameraPosition[2], s2.cameraTarget[0],
                                    s2.cameraTarget[1], s2.cameraTarget[2], s2.cameraUp[0],
                                    s2.cameraUp[1], s2.cameraUp[2], 1.5, s2.dataAspect[0],
                                    s2.dataAspect[1], s2.dataAspect[2]};
  EXPECT_EQ(d3, want);
}

// Subplot parameters are kept as one list indexed by subplot. Storing past the end fills the gap
// with empty values, reading past the end or at a negative index gives an empty value, and storing
// at a negative index reports success but changes nothing.
TEST(FigureState, SubplotParameters) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  EngineContext* ctx = f.ctx();
  auto store = [&](int32_t k, const char* text) {
    EXPECT_EQ(PushUtf8Text(ctx, -1, text), kOk);
    EXPECT_EQ(StoreSubplotParam(f.block, id, k), kOk);
    return f.Variable(id, kVarSubplotParams);
  };
  auto param = [&](int32_t k, bool previous) {
    EXPECT_EQ(PushSubplotParam(f.block, id, k, previous), kOk);
    return f.DumpTop();
  };
  // The stack depth is compared again at the end, so each helper must take off what it pushed.
  // That includes the text for index -1, which is dropped from the list but must still leave the
  // stack.
  const int32_t depth = ctx->descriptor_top;
  EXPECT_EQ(param(0, false), "[]");
  EXPECT_EQ(store(3, "d"), "{[], [], [], 'd'}");
  EXPECT_EQ(param(3, false), "'d'");
  EXPECT_EQ(param(1, false), "[]");
  EXPECT_EQ(param(10, false), "[]");
  EXPECT_EQ(param(-1, false), "[]");
  EXPECT_EQ(store(1, "b"), "{[], 'b', [], 'd'}");
  EXPECT_EQ(store(0, "a"), "{'a', 'b', [], 'd'}");
  EXPECT_EQ(store(3, "e"), "{'a', 'b', [], 'e'}");
  EXPECT_EQ(store(5, "f"), "{'a', 'b', [], 'e', [], 'f'}");
  EXPECT_EQ(store(-1, "dropped"), "{'a', 'b', [], 'e', [], 'f'}");
  // The level before keeps the old parameter.
  ASSERT_EQ(PushUndoLevel(BlockVarStore(f.block), id, kUndoTagMouseFirst), kOk);
  // After a new undo level, the store must change only the current list. Reading with `previous`
  // set then gives 'a' from the level before, and without it 'new'.
  EXPECT_EQ(store(0, "new"), "{'new', 'b', [], 'e', [], 'f'}");
  EXPECT_EQ(param(0, true), "'a'");
  EXPECT_EQ(param(0, false), "'new'");
  // A _ppl that is no list is replaced.
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(StoreValueToVariable(f.block, id, 0, kVarSubplotParams, 0), kOk);
  PopValue(ctx);
  EXPECT_EQ(param(0, false), "[]");
  EXPECT_EQ(store(1, "x"), "{[], 'x'}");
  EXPECT_EQ(ctx->descriptor_top, depth);
}

// Stores a matrix of `rows` rows (row by row) into a standard variable.
void SetMatrix(InstanceFixture& f, int32_t id, int32_t variable, int32_t rows,
               const std::vector<double>& v) {
  // Zero rows are handled apart to avoid dividing by zero; they give a 0 x 0 matrix. Otherwise
  // v.size() should be a multiple of `rows`, since the division drops a remainder and the copy
  // loop still writes each value of `v`.
  const int32_t columns = rows == 0 ? 0 : static_cast<int32_t>(v.size()) / rows;
  double* data = nullptr;
  // A failed ASSERT in a helper ends only the helper, so the calling test goes on after reporting
  // it.
  ASSERT_EQ(PushMatrix(f.ctx(), rows, columns, &data, nullptr), kOk);
  for (size_t i = 0; i < v.size(); ++i) data[i] = v[i];
  ASSERT_EQ(StoreValueToVariable(f.block, id, 0, variable, 0), kOk);
  PopValue(f.ctx());
}

// Each round applies a random layout, stores it, replaces the figure by a 2 x 2 grid, applies the
// stored row and stores again. The two stored rows are compared with each other, not with the
// random input, because what is demanded is that a stored state comes back. Only the figures and
// the layout kind are checked against the input.
TEST(FigureState, StoredStateAppliedBackOverRandomLayouts) {
  std::mt19937 random(28);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  // The figure-option and selection bits; the scale types change which
  // limits are visible, so stored limits would not come back unchanged.
  const uint32_t kStateBits[] = {0x20,    0x800,    0x2000,   0x4000,  0x8000,  0x10000,
                                 0x40000, 0x80000, 0x100000, 0x200000, 0x20000};
  for (int round = 0; round < 60; ++round) {
    InstanceFixture f;
    const int32_t id = f.NewInstance();
    int32_t header = 0;
    ASSERT_EQ(FindInstanceHeader(f.block, id, &header), kOk);
    // Figures are stored as offsets from the instance header, so the header position is subtracted
    // from what AddString returns.
    const int32_t figures[] = {kSubplotNoFigure, f.AddString(kRecordFigure, "a") - header,
                               f.AddString(kRecordFigure, "b") - header};
    const bool free_layout = pick(2) == 1, overview = pick(3) == 0;
    // A free layout is always one column here, with up to 6 rows; a grid goes up to 5 x 5. The
    // record width follows as 6, 10 or 14.
    const int32_t rows = 1 + pick(free_layout ? 6 : 5), columns = free_layout ? 1 : 1 + pick(5);
    const int32_t width = 6 + (overview ? 4 : 0) + (free_layout ? 4 : 0);
    std::vector<double> pl = {double(rows), double(columns)};
    for (int32_t k = 0; k < rows * columns; ++k) {
      uint32_t flags = 0;
      for (uint32_t bit : kStateBits)
        if (pick(3) == 0) flags |= bit;
      // The first subplot always takes the overview when the round has one. Without flag 0x800000
      // in some record, a record of ten would be read as a free layout and its overview values as
      // rectangles.
      const bool has_overview = overview && (k == 0 || pick(2) == 0);
      if (has_overview) flags |= 0x800000;
      pl.push_back(figures[pick(3)]);
      pl.push_back(flags);
      // Both axes fixed or neither: the visible limits that are stored need
      // a mapping, which takes both.
      const bool limits = pick(2) == 0;
      for (int axis = 0; axis < 2; ++axis) {
        // The upper limit is at least one above the lower, so a fixed range is never empty. Zero
        // for both ends stands for limits that are not fixed.
        const double lo = limits ? 1 + pick(50) : 0;
        pl.push_back(lo);
        pl.push_back(limits ? lo + 1 + pick(50) : 0);
      }
      // The step per index is larger than the random part, which keeps the values rising: overview
      // values fall in 1..9, 11..19, 21..29 and 31..39, rectangle values in 0..98, 100..198 and so
      // on. No rectangle can therefore have its ends swapped or equal.
      if (overview)
        for (int i = 0; i < 4; ++i) pl.push_back(has_overview ? 10 * i + 1 + pick(9) : 0);
      if (free_layout)
        for (int i = 0; i < 4; ++i) pl.push_back(100 * i + pick(99));
    }
    ASSERT_EQ(pl.size(), 2u + size_t(rows * columns) * width);
    SetMatrix(f, id, kVarFigureState, 1, pl);
    ApplyState(f, id);
    StoreFigureStateVariables(f.Handle(id));
    const std::vector<double> stored = f.Matrix(id, kVarFigureState);
    ASSERT_EQ(stored.size(), pl.size()) << round;
    // A different figure in between, then the stored state back.
    ResetFigureLayout(f.Handle(id), false);
    // The grid in between has to differ in figures and options, or leftovers of the first apply
    // could hide values that the second one fails to set.
    ASSERT_EQ(SetSubplotGrid(f.Handle(id), 2, 2), kOk);
    SetMatrix(f, id, kVarFigureState, 1, stored);
    ApplyState(f, id);
    StoreFigureStateVariables(f.Handle(id));
    // The limits come back through the pixel mapping: equal to rounding.
    const std::vector<double> again = f.Matrix(id, kVarFigureState);
    ASSERT_EQ(again.size(), stored.size()) << round;
    for (size_t i = 0; i < again.size(); ++i) {
      // Past the two counts, positions 2 to 5 of a record are limits. With a width of 10, index 14
      // gives 12 % 10 = 2, the lower x limit of the second record. All other values must match
      // exactly.
      const bool limit = i >= 2 && (i - 2) % width >= 2 && (i - 2) % width < 6;
      if (limit) EXPECT_NEAR(again[i], stored[i], 1e-9 * (1 + std::abs(stored[i]))) << round << " " << i;
      else EXPECT_EQ(again[i], stored[i]) << round << " " << i;
    }
    const InstanceRecord* r = FindInstance(f.block, id);
    EXPECT_EQ(r->free_layout, free_layout ? 1 : 0) << round;
    for (int32_t k = 0; k < rows * columns; ++k)
      EXPECT_EQ(r->subplots[k].figure, pl[2 + k * width]) << round << " " << k;
  }
}

// One instance goes through a chain of applies, so each step starts from the layout the former one
// left. The order matters: the refused values are checked against the free layout applied just
// before them.
TEST(FigureState, AppliedLayoutsFromHandWrittenValues) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, id, &header), kOk);
  const int32_t f1 = f.AddString(kRecordFigure, "one") - header;
  const int32_t f2 = f.AddString(kRecordFigure, "two") - header;
  // This pointer is used after each ApplyState below, so the test counts on the record staying in
  // place while variables are stored and applied.
  InstanceRecord* r = FindInstance(f.block, id);
  // Two records of six: a 2 x 1 grid showing f1 and f2, the second selected.
  SetMatrix(f, id, kVarFigureState, 1, {2, 1, double(f1), 0, 0, 0, 0, 0, double(f2), 0x20000, 1, 2, 3, 4});
  ApplyState(f, id);
  EXPECT_EQ(r->rows, 2);
  EXPECT_EQ(r->columns, 1);
  EXPECT_EQ(r->subplots[0].figure, f1);
  EXPECT_EQ(r->subplots[1].figure, f2);
  EXPECT_EQ(r->selection, 2u);
  EXPECT_EQ(r->subplots[1].scale.lowerLimit[kAxisX], 1);
  EXPECT_EQ(r->subplots[1].scale.upperLimit[kAxisY], 4);
  EXPECT_EQ(r->free_layout, 0);
  // Scale types and figure options from the flags.
  const struct {
    uint32_t flags, type, options, not_options;
  } bits[] = {
      {0x1 | 0x40 | 0x80, kScaleLogX | kScaleLogY, kOptionGridNone | kOptionFrame, kOptionGridBasic},
      {0x80 | 0x1000 | 0x400000, kScaleDbY | kScaleEqualAspect | kScalePixelUnits, kOptionLabel, 0},
      {0x2000 | 0x4000 | 0x8000, 0, kOptionGridFull, kOptionGridBasic | kOptionFrame},
      {0x2000 | 0x10000 | 0x80000, 0, kOptionGridBasic, kOptionLabel | kOptionMargin | kOptionGridNone},
      {0x20 | 0x800 | 0x40000 | 0x100000 | 0x200000, 0,
       kOptionGridX | kOptionGridY | kOptionLegend | kOptionLegendCorner, 0},
  };
  // Some flags work by being absent: frame, label and margin are on unless 0x8000, 0x10000 and
  // 0x80000 are set. The grid is none without 0x2000, basic with it and full when 0x4000 is added.
  // In the first row 0x80 stands beside 0x40 and the y axis is logarithmic only; in the second,
  // without 0x40, it is kScaleDbY.
  for (const auto& b : bits) {
    SetMatrix(f, id, kVarFigureState, 1, {1, 1, double(f1), double(b.flags), 0, 0, 0, 0});
    ApplyState(f, id);
    const ScaleObject& s = r->subplots[0].scale;
    uint32_t type = 0;
    GetScaleType(&s, &type);
    EXPECT_EQ(type & 0x253, b.type) << b.flags;
    EXPECT_EQ(s.figureOptions & b.options, b.options) << b.flags;
    EXPECT_EQ(s.figureOptions & b.not_options, 0u) << b.flags;
    EXPECT_EQ(s.optionsExplicit, 1) << b.flags;
    EXPECT_EQ(s.scaleInitialised, 1) << b.flags;
  }
  // Records of ten without an overview: a free layout with the last four values as rectangles.
  SetMatrix(f, id, kVarFigureState, 1,
            {2, 1, double(f2), 0, 0, 0, 0, 0, 10, 20, 30, 40, double(f1), 0, 0, 0, 0, 0, 50, 60, 70, 80});
  ApplyState(f, id);
  EXPECT_EQ(r->free_layout, 1);
  EXPECT_EQ(r->rows, 2);
  double v[4];
  GetSubplotRect(&r->subplots[1].scale, &v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{50, 60, 70, 80}));
  EXPECT_EQ(r->subplots[0].figure, f2);
  EXPECT_EQ(r->selection, 0u);
  // Values that cannot be a layout leave the figure as it is.
  const std::vector<std::vector<double>> refused = {
      {1}, {0.5, 2, -3, 0, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0}, {-1, 1, -3, 0, 0, 0, 0, 0},
      {0, 2, 1, 2, 3, 4, 5, 6}, {2, 2, 1, 2, 3, 4, 5}, {1, 1, -3, 0, 0, 0, 0}};
  // The refused rows are, in order: too short for two counts, a fractional count, a negative
  // count, zero rows with records present, five values shared by four subplots, and a record of
  // five where six are needed. The fifth also has two rows, so for it only the layout kind and the
  // figure can show a wrong change.
  for (const std::vector<double>& value : refused) {
    SetMatrix(f, id, kVarFigureState, 1, value);
    ApplyState(f, id);
    EXPECT_EQ(r->rows, 2) << value[0];
    EXPECT_EQ(r->free_layout, 1) << value[0];
    EXPECT_EQ(r->subplots[0].figure, f2) << value[0];
  }
  // A figure offset that names no figure declaration shows nothing.
  SetMatrix(f, id, kVarFigureState, 1, {1, 2, 2147483000.0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0});
  // The first offset is only 647 below the largest 32-bit integer, so adding a header position to
  // it can leave the range. The number is kept in the record, but no handler is chosen and no
  // title is found.
  ApplyState(f, id);
  EXPECT_EQ(r->subplots[0].figure, 2147483000);
  EXPECT_EQ(r->subplots[0].drawHandler, kSubplotNoHandler);
  EXPECT_EQ(GetSubplotFigureTitle(f.Handle(id), 0, 0).text, nullptr);
  EXPECT_EQ(r->subplots[1].drawHandler, kSubplotNoHandler);
  // Only the grid: [R, C] sets it and reads no record.
  SetMatrix(f, id, kVarFigureState, 1, {1, 3});
  ApplyState(f, id);
  EXPECT_EQ(r->rows, 1);
  EXPECT_EQ(r->columns, 3);
  EXPECT_EQ(r->free_layout, 0);
  // An empty _pl: a 0 x 0 grid.
  SetMatrix(f, id, kVarFigureState, 0, {});
  // Unlike the refused rows, an empty matrix is a valid layout and takes the subplots away.
  ApplyState(f, id);
  EXPECT_EQ(r->rows, 0);
  EXPECT_EQ(r->columns, 0);
}

// Camera rows name their subplot, so they may come in any order and may name one that is not
// there; sync rows belong to subplots by position. Both kinds must be ignored where no subplot
// matches.
TEST(FigureState, CamerasAndSyncRowsOnlyForExistingSubplots) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  InstanceRecord* r = FindInstance(f.block, id);
  SetMatrix(f, id, kVarFigureState, 1, {1, 3});
  ApplyState(f, id);
  ASSERT_EQ(r->columns, 3);
  for (int k = 0; k < 3; ++k) SetScale3D(&r->subplots[k].scale, 1);
  // This is a copy, taken to show that subplot 1 is left alone: an index of 1.5 cut down to an
  // integer would land on it and bring in the zoom of 9.
  const ScaleObject before = r->subplots[1].scale;
  auto row = [](double k, double zoom) {
    return std::vector<double>{k, 0, 1, 0, 5, 6, 7, 0, 0, 0, 0, 0, 1, zoom, 1, 2, 3};
  };
  std::vector<double> d3 = row(2, 2.5);
  // The indexes are beyond the grid, fractional, negative and too large for 32 bits. The good row
  // comes first, so a bad one written to subplot 2 would replace its zoom of 2.5.
  for (double k : {7.0, 1.5, -1.0, 1e12}) {
    const std::vector<double> bad = row(k, 9);
    d3.insert(d3.end(), bad.begin(), bad.end());
  }
  SetMatrix(f, id, kVarFigureState, 1, {1, 3});  // the grid stays
  SetMatrix(f, id, kVar3D, 5, d3);
  ApplyState(f, id);
  const ScaleObject& s2 = r->subplots[2].scale;
  EXPECT_EQ(s2.cameraZoom, 2.5);
  EXPECT_EQ(s2.cameraPosition[2], 7);
  EXPECT_EQ(s2.dataAspect[2], 3);
  EXPECT_EQ(s2.orthographic, 1);
  // Applying a camera must also bring the view matrix up to date. Computing it again on a copy
  // gives the expected matrix without changing the record under test.
  ScaleObject expected = s2;
  ComputeView3D(&expected);
  EXPECT_EQ(std::vector<double>(s2.viewMatrix, s2.viewMatrix + 16),
            std::vector<double>(expected.viewMatrix, expected.viewMatrix + 16));
  EXPECT_EQ(r->subplots[1].scale.cameraZoom, before.cameraZoom);
  EXPECT_EQ(r->subplots[1].scale.cameraPosition[0], before.cameraPosition[0]);
  // Sync rows beyond the grid are left out.
  SetMatrix(f, id, kVarSync, 5, {1, 4, 2, 4, 3, 9, 1, 5, 1, 6});
  ApplyState(f, id);
  EXPECT_EQ(r->subplots[0].syncMode, kSyncX);
  EXPECT_EQ(r->subplots[1].syncMode, kSyncY);
  EXPECT_EQ(r->subplots[2].syncMode, kSyncXY);
  EXPECT_EQ(r->subplots[2].syncGroup, 9);
  EXPECT_EQ(r->subplots[3].syncGroup, 0);
  SetMatrix(f, id, kVarSync, 1, {1, 2, 3});  // not two columns: no change
  ApplyState(f, id);
  EXPECT_EQ(r->subplots[0].syncMode, kSyncX);
}

// Applying the main row assigns each subplot's figure, and that would clear the parameters stored
// beside it. The list must be the same afterwards, with nothing left on the value stack.
TEST(FigureState, ParametersSurviveTheFiguresBeingAssignedAgain) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, id, &header), kOk);
  const int32_t f1 = f.AddString(kRecordFigure, "one") - header;
  InstanceRecord* r = FindInstance(f.block, id);
  r->initialised = 1;  // assigning a figure then drops the subplot's parameter
  EngineContext* ctx = f.ctx();
  ASSERT_EQ(PushUtf8Text(ctx, -1, "a"), kOk);
  ASSERT_EQ(PushUtf8Text(ctx, -1, "b"), kOk);
  // Packs the two texts on the stack into one list, so a single PopValue after the store clears it
  // before the depth is noted.
  ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), kOk);
  ASSERT_EQ(StoreValueToVariable(f.block, id, 0, kVarSubplotParams, 0), kOk);
  PopValue(ctx);
  const int32_t depth = ctx->descriptor_top;
  SetMatrix(f, id, kVarFigureState, 1, {1, 2, double(f1), 0, 0, 0, 0, 0, double(f1), 0, 0, 0, 0, 0});
  ApplyState(f, id);
  EXPECT_EQ(r->subplots[1].figure, f1);
  EXPECT_EQ(f.Variable(id, kVarSubplotParams), "{'a', 'b'}");
  EXPECT_EQ(ctx->descriptor_top, depth);
}

}  // namespace
}  // namespace kvx
