/*
 * Drives the figure and subplot commands as script text and checks the returned code, the cells of
 * the display list and the state kept in the memory block. Each test starts from its own
 * GraphicsFixture, and the commands within a test share its block, so a later line depends on what
 * the earlier ones left behind. State that a script can read back is checked by assert inside the
 * script, so a wrong value shows up as an unexpected return code. Where the call context itself
 * matters, the test sets it by hand and calls the builtin directly.
 */
#include "plotting/builtins/figure_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/store/framework_errors.h"
#include "engine/core/value_access.h"
#include "graphics/render/scale_zoom.h"
#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::GraphicsFixture;
using Cells = std::vector<double>;

struct Expect {
  const char* command;
  int code;
};

// Runs the lines in order on one fixture, so reordering them can change their results. EXPECT_EQ
// lets the list go on after a mismatch, and one early failure may therefore cause others further
// down.
void ExpectCodes(GraphicsFixture& f, const std::vector<Expect>& lines) {
  for (const Expect& e : lines) EXPECT_EQ(f.Run(e.command), e.code) << e.command;
}

TEST(Subplot, SelectsAndAppendsItsHeader) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("plot(1:3)"), 0);
  // The three digits are rows, columns and position, so 221 is the first place of a 2 by 2 grid.
  ASSERT_EQ(f.Run("subplot(221)"), 0);
  EXPECT_EQ(f.Figure()->rows, 2);
  EXPECT_EQ(f.Figure()->columns, 2);
  // The grid changed: the earlier list is gone.
  EXPECT_EQ(f.Cells(), (Cells{76, -1, -1, 1, 0}));
  // The grid stays 2 by 2, so the list is kept and a second header is appended. Positions count
  // from 1 in the command and from 0 in the block, hence 4 becomes 3 here and in the header's last
  // cell. DataCells leaves out the first header and the style cells, so after the polyline's
  // length of 11 come only its count 1, x 1 and y 5.
  ASSERT_EQ(f.Run("subplot(2, 2, 4); plot(5)"), 0);
  EXPECT_EQ(f.block()->current_subplot, 3);
  EXPECT_EQ(f.DataCells(), (Cells{76, -1, -1, 1, 3, 1, -1, 1, 11, 1, 1, 5}));
  ASSERT_EQ(f.Run("subplot('222')"), 0);
  EXPECT_EQ(f.block()->current_subplot, 1);
  // Refused places are a position past the grid, position 0 in 110, text that is not exactly three
  // digits, and five rows. Two inputs fit neither form and give a different code.
  ExpectCodes(f, {{"subplot(2, 2, 5)", 107},
                  {"subplot(110)", 107},
                  {"subplot('23a')", 107},
                  {"subplot('2233')", 107},
                  {"subplot(5, 1, 1)", 107},
                  {"subplot(1000)", 107},
                  {"subplot(1, 2)", 124}});
}

// subplot needs a subplot being drawn of the running instance, whatever the
// call context's figure-context flag (0 in a draw handler).
TEST(Subplot, NeedsASubplotBeingDrawn) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("figure;"), 0);
  ZvMemoryBlock* block = f.block();
  SetCallContext(&block->call_context, block->current_figure, block, false);
  BeginDisplayList(block, block->current_figure, true);
  // The list is open, yet with -1 no subplot is being drawn, and that alone must make the call
  // fail.
  block->subplot_being_drawn = -1;
  EXPECT_EQ(BuiltinSubplot(f.ctx(), 0, 0, reinterpret_cast<uintptr_t>(&block->call_context)),
            kErrBadContext);
  SetCurrentSubplot(block, 0);
  // The builtin takes its single input from the stack. 212 means two rows, one column, second
  // place, so the index expected afterwards is 1.
  ASSERT_EQ(PushReal(f.ctx(), 212), kOk);
  EXPECT_EQ(BuiltinSubplot(f.ctx(), 1, 0, reinterpret_cast<uintptr_t>(&block->call_context)), kOk);
  EXPECT_EQ(block->subplot_being_drawn, 1);
  EndDisplayList(block);
}

TEST(Figures, CreateSelectAndRequest) {
  GraphicsFixture f;
  // Ids count from 0 and a new figure becomes the current one. The refused calls in between must
  // leave the selection alone, as the title request at the end has to go to figure 1.
  ExpectCodes(f, {{"a = figure;", 0},
                  {"b = figure;", 0},
                  {"assert(a == 0 && b == 1 && currentfigure == 1)", 0},
                  {"figure(a);", 0},
                  {"assert(currentfigure == 0)", 0},
                  {"figure(7)", kZvInvalidFigureId},
                  {"figure('x')", kZvInvalidFigureId},
                  {"currentfigure(1);", 0},
                  {"assert(currentfigure == 1)", 0},
                  {"currentfigure(3)", kZvInvalidFigureId},
                  {"drawnow", 0},
                  {"drawnow(0)", 0},
                  {"drawnow({1})", kErrWrongType46},
                  {"drawnow(9)", kZvInvalidFigureId},
                  {"figuretitle('Some title')", 0},
                  {"figuretitle(3)", kErrWrongType46}});
  // Only figure(a), the two accepted drawnow calls and the accepted title leave a request.
  // Creating a figure, currentfigure and the failed calls add nothing.
  EXPECT_EQ(f.requests, (std::vector<std::string>{"f 0", "u 1", "u 0", "t 1 Some title"}));
  EXPECT_EQ(f.block()->current_figure, 1);
}

TEST(Figures, FigureReopensItsListForAppending) {
  GraphicsFixture f;
  // plot(2) goes to figure 1, and figure(0) then makes plot(3) land behind plot(1) instead of
  // replacing it.
  ASSERT_EQ(f.Run("figure; plot(1); figure; plot(2); figure(0); plot(3)"), 0);
  ASSERT_EQ(f.Run("currentfigure(0);"), 0);
  EXPECT_EQ(f.DataCells(), (Cells{1, -1, 1, 11, 1, 1, 1, 1, -1, 1, 11, 1, 1, 3}));
}

TEST(Figures, ClfAndRedraw) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("figure; subplot(2, 2, 3); plot(1:4)"), 0);
  ASSERT_EQ(f.Run("clf"), 0);
  EXPECT_EQ(f.Figure()->rows, 1);
  EXPECT_EQ(f.Figure()->columns, 1);
  EXPECT_TRUE(f.Cells().empty());
  EXPECT_EQ(f.block()->current_subplot, 0);
  ZvMemoryBlock* block = f.block();
  const uintptr_t selector = reinterpret_cast<uintptr_t>(&block->call_context);
  // Cleared first so that the exact comparison below proves redraw sets its own flag and no other.
  f.Figure()->flags = 0;
  SetCallContext(&block->call_context, block->current_figure, block, true);
  EXPECT_EQ(BuiltinRedraw(f.ctx(), 0, 0, selector), 0);
  EXPECT_EQ(f.Figure()->flags, kInstanceRedrawRequested);
  SetCallContext(&block->call_context, block->current_figure, block, false);
  EXPECT_EQ(BuiltinRedraw(f.ctx(), 0, 0, selector), kErrBadContext);
  EXPECT_EQ(BuiltinClf(f.ctx(), 0, 0, selector), kErrBadContext);
  // With the figure context flag set but no figure, both commands succeed and have nothing to act
  // on.
  SetCallContext(&block->call_context, -1, block, true);
  EXPECT_EQ(BuiltinRedraw(f.ctx(), 0, 0, selector), 0);
  EXPECT_EQ(BuiltinClf(f.ctx(), 0, 0, selector), 0);
}

TEST(FigureState, SetAndReadBack) {
  GraphicsFixture f;
  // The 2 by 1 grid gives the matrices below their two rows, one per subplot. Springs read back
  // only as 0, 0.5 or 1: in the first row 0 0 0.3 returns as 0.5 0.5 1, and 1 1 1 as 1 1 0.
  ExpectCodes(f, {
      {"figure; subplot(2, 1, 1)", 0},
      // Sync groups.
      {"assert(isempty(subplotsync))", 0},
      {"subplotsync([1 4; 3 4])", 0},
      {"assert(isequal(subplotsync, [1 4; 3 4]))", 0},
      {"s = subplotsync([2 1; 0 0]); assert(isequal(s, [2 1; 0 0]))", 0},
      {"subplotsync([])", 0},
      {"assert(isempty(subplotsync))", 0},
      {"subplotsync([1 2 3])", 21},
      // Props: log x (1) and a fixed x range.
      {"subplotprops([1 2 3 0 0; 0 0 0 0 0])", 0},
      {"p = subplotprops; assert(mod(p(1, 1), 2) == 1 && mod(p(2, 1), 2) == 0)", 0},
      {"p = subplotprops; assert(all(all(abs(p(:, 2:5) - [2 3 0 0; 0 0 0 0]) < 1e-9)))", 0},
      {"p = subplotprops; assert(isequal(size(p), [2 5]))", 0},
      {"subplotprops(zeros(3, 9))", 21},
      {"subplotprops(zeros(2, 5), [5, zeros(1, 16)])", 29},
      {"subplotprops(zeros(2, 5), zeros(1, 3))", 21},
      {"[p, v] = subplotprops; assert(isempty(v) && size(p, 2) == 5)", 0},
      // Springs of a free layout.
      {"assert(isempty(subplotspring))", 0},
      {"subplotspring([0 0 0.3 1 1 1; 2 -1 0.5 0.2 0 0])", 0},
      {"assert(isequal(subplotspring, [0.5 0.5 1 1 1 0; 1 0 0.5 1 0.5 0.5]))", 0},
      // With one output the result is the springs stored, not the input.
      {"s = subplotspring([0 0 0.3 1 1 1; 1 1 1 0 0 0.3]); "
       "assert(isequal(s, [0.5 0.5 1 1 1 0; 1 1 0 0.5 0.5 1]))", 0},
      // Positions in layout units (8 pixels each on the default device).
      {"subplotpos([0 10 0 5; 10 20 5 10])", 0},
      {"assert(isequal(subplotpos, [0 10 0 5; 10 20 5 10]))", 0},
      {"subplotpos([1 2 3])", 21},
      // Parameters of each subplot.
      {"subplotparam({5, 'b'})", 0},
      {"assert(isequal(subplotparam, {5, 'b'}))", 0},
  });
}

TEST(FigureState, SizeInPixelsAndUnits) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("figure;"), 0);
  // A fixed rectangle makes the sizes predictable: 800 by 600 pixels, and in layout units (800 +
  // 7) / 8 = 100.875 by (600 + 7) / 8 = 75.875.
  f.Figure()->figure_rect[0] = 0;
  f.Figure()->figure_rect[1] = 800;
  f.Figure()->figure_rect[2] = 0;
  f.Figure()->figure_rect[3] = 600;
  ExpectCodes(f, {{"[w, h] = subplotsize; assert(w == 800 && h == 600)", 0},
                  {"assert(isequal(subplotsize, [100 + 7/8, 75 + 7/8]))", 0},
                  {"subplotsize(800, 600)", 0},
                  {"subplotsize([100 75])", 0},
                  {"subplotsize([])", 0},
                  {"subplotsize(0, 5)", 107},
                  {"subplotsize([1 2 3])", 21}});
}

TEST(ScaleSync, GroupsAndRefusals) {
  GraphicsFixture f;
  // In each row read back, the first number tells the axes, 3 when none is named and 1 for 'x',
  // and the second is the group, here the first subplot listed. [3 5] must fail as a whole,
  // leaving subplot 3 as it was although that number is valid.
  ExpectCodes(f, {{"figure; subplot(2, 2, 1)", 0},
                  {"scalesync([1 3])", 0},
                  {"assert(isequal(subplotsync, [3 1; 0 0; 3 1; 0 0]))", 0},
                  {"scalesync([2 4], 'x')", 0},
                  {"assert(isequal(subplotsync, [3 1; 1 2; 3 1; 1 2]))", 0},
                  {"scalesync(1, 'z')", 108},
                  // A number outside the grid changes nothing.
                  {"scalesync([3 5], 'y')", 29},
                  {"scalesync(0)", 29},
                  {"assert(isequal(subplotsync, [3 1; 1 2; 3 1; 1 2]))", 0}});
}

TEST(ScaleOverview, SetsTheRectangleOfTheSubplotDrawn) {
  GraphicsFixture f;
  ExpectCodes(f, {{"plot(1:10); scaleoverview([2 3 4 5])", 0},
                  {"scaleoverview([2 3], 'x')", 0},
                  {"scaleoverview([2 3 4], 'x')", 21},
                  {"scaleoverview([2 3], 'q')", 108}});
  double r[4];
  // The last accepted call gave an x range alone, and its ends 2 and 3 are what is compared.
  ASSERT_TRUE(GetOverviewRect(&f.Figure()->subplots[0].scale, &r[0], &r[1], &r[2], &r[3]));
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(r[1], 3);
  // A subplot with a 3D scale refuses the overview rectangle.
  ExpectCodes(f, {{"plot3(1, 2, 3); scaleoverview([2 3])", kErrBadContext}});
}

TEST(HandlerServices, IdleState) {
  GraphicsFixture f;
  // A new figure starts with the idle state on. It is off before the last line, so x being true
  // shows that a call with an input returns the new state.
  ExpectCodes(f, {{"figure;", 0},
                  {"assert(idlestate)", 0},
                  {"idlestate(false)", 0},
                  {"assert(~idlestate)", 0},
                  {"x = idlestate(true); assert(x)", 0}});
  EXPECT_EQ(f.Figure()->idle_enabled, 1);
}

}  // namespace
}  // namespace kvx
