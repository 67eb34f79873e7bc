#include "plotting/interaction/layout_editing.h"

#include <gtest/gtest.h>

#include "app/figures/figure_state.h"
#include "app/store/instance_texts.h"
#include "graphics/render/scale_mapping.h"
#include "tests/plotting/interaction/interaction_fixture.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

using testing::InteractionFixture;

// A 2 x 2 grid whose cells are told apart by their x limits (10 k to
// 10 k + 5 in cell k), saved as the figure state of the press.
struct GridMove : ::testing::Test, InteractionFixture {
  GridMove() {
    InstanceRecord* r = Record();
    r->rows = r->columns = 2;
    for (int k = 0; k < 4; ++k) {
      r->subplots[k].figure = kSubplotNoFigure;
      SetExactScaleLimits(Scale(k), 10 * k, 10 * k + 5, 0, 1);
    }
    StoreFigureStateVariables(testing::CallHandle(block_ref(), instance));
  }
  double Shown(int k) { return Scale(k)->lowerLimit[0] / 10; }
};

TEST_F(GridMove, SubplotDraggedOntoTheOppositeCell) {
  MoveSubplotContents(Handle(), 1u << 0, 1, 1, false);
  EXPECT_EQ(Shown(3), 0);  // the moved subplot
  EXPECT_EQ(Shown(0), 3);  // the displaced one takes the freed cell
  EXPECT_EQ(Shown(1), 1);
  EXPECT_EQ(Shown(2), 2);
  // Every move starts from the saved state: moving back restores it.
  MoveSubplotContents(Handle(), 1u << 0, 0, 0, false);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Shown(k), k);
}

TEST_F(GridMove, ShiftKeepsTheOldCell) {
  MoveSubplotContents(Handle(), 1u << 0, 1, 1, true);
  EXPECT_EQ(Shown(3), 0);
  EXPECT_EQ(Shown(0), 0);
  EXPECT_EQ(Shown(1), 1);
  EXPECT_EQ(Shown(2), 2);
}

// A free-layout subplot at outer (16, 116) x (16, 116), selected and
// pressed at (100, 100) in select mode.
struct FreeLayout : ::testing::Test, InteractionFixture {
  InteractionHostRecord* host = nullptr;
  FreeLayout() {
    InstanceRecord* r = Record();
    r->free_layout = 1;
    r->selection = 1;
    r->initialised = 1;  // a redraw of this record-less instance does nothing
    SetTextMetrics(Scale(0), 6, 10);
    SetPlotMargins(Scale(0), 2, 2, 1, 1);
    SetSubplotRect(Scale(0), 16, 116, 16, 116);
    host = BlockInteractionHost(block());
    InteractionState& st = block()->interaction;
    st.activeSubplot = 0;
    st.action = 5;
    st.followMask = 1;
    host->anchorX = host->cornerX = 100;
    host->anchorY = host->cornerY = 100;
  }
  void Outer(double* r) { GetSubplotRect(Scale(0), &r[0], &r[1], &r[2], &r[3]); }
};

TEST_F(FreeLayout, MovesSnapToTheLayoutUnits) {
  ASSERT_NE(host, nullptr);
  host->layoutHandle = 0;
  ASSERT_EQ(DragLayout(Handle(), 105, 103, false), kOk);
  double r[4];
  Outer(r);
  EXPECT_EQ(r[0], 24);  // 16 + 5 snaps to 24
  EXPECT_EQ(r[1], 124);
  EXPECT_EQ(r[2], 16);  // 16 + 3 snaps back to 16
  EXPECT_EQ(r[3], 116);
  EXPECT_EQ(host->cornerX, 108);
}

TEST_F(FreeLayout, ResizeStopsAtTheMargins) {
  double mx = 0, my = 0;
  GetMarginSizes(Scale(0), &mx, &my);
  ASSERT_GT(mx, 0);
  ASSERT_GT(my, 0);
  host->layoutHandle = 4;  // the (x1, y1) corner
  ASSERT_EQ(DragLayout(Handle(), -500, -500, false), kOk);
  double r[4];
  Outer(r);
  EXPECT_EQ(r[0], 16);
  EXPECT_EQ(r[1] - r[0], mx);
  EXPECT_EQ(r[3] - r[2], my);
}

}  // namespace
}  // namespace kvx
