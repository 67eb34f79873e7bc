#include "graphics/render/interaction/layout_editing.h"

#include <gtest/gtest.h>

#include "app/figure_state.h"
#include "app/instance_texts.h"
#include "graphics/render/scale_mapping.h"
#include "tests/graphics/render/interaction/interaction_fixture.h"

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
    StoreFigureStateVariables(block(), instance);
  }
  double Shown(int k) { return Scale(k)->lowerLimit[0] / 10; }
};

TEST_F(GridMove, SubplotDraggedOntoTheOppositeCell) {
  MoveSubplotContents(block(), instance, 1u << 0, 1, 1, false);
  EXPECT_EQ(Shown(3), 0);  // the moved subplot
  EXPECT_EQ(Shown(0), 3);  // the displaced one takes the freed cell
  EXPECT_EQ(Shown(1), 1);
  EXPECT_EQ(Shown(2), 2);
  // Every move starts from the saved state: moving back restores it.
  MoveSubplotContents(block(), instance, 1u << 0, 0, 0, false);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Shown(k), k);
}

TEST_F(GridMove, ShiftKeepsTheOldCell) {
  MoveSubplotContents(block(), instance, 1u << 0, 1, 1, true);
  EXPECT_EQ(Shown(3), 0);
  EXPECT_EQ(Shown(0), 0);
  EXPECT_EQ(Shown(1), 1);
  EXPECT_EQ(Shown(2), 2);
}

}  // namespace
}  // namespace kvx
