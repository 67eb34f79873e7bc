#include "plotting/interaction/hit_test.h"

#include <gtest/gtest.h>

#include "plotting/interaction/pointer_tracking.h"
#include "tests/plotting/interaction/interaction_fixture.h"

namespace kvx {
namespace {

using testing::InteractionFixture;

struct HitTest : ::testing::Test, InteractionFixture {
  HitRecord hit{};
  bool Test(double px, double py, double pick = 20, bool modifier = false, bool down = false) {
    return HitTestDisplayList(block(), Record(), 0, Scale(), px, py, pick, modifier, down, &hit);
  }
  bool Has(uint32_t bits) const { return (hit.flags & bits) == bits; }
};

TEST_F(HitTest, PrecedenceOfPointsCurvesAndAreas) {
  struct Case {
    const char* name;
    void (*build)(HitTest*);
    double px, py;
    int id;  // -1: nothing hit
  };
  const Case cases[] = {
      {"a point 15 px away after a line 2 px away wins",
       [](HitTest* f) {
         f->AddStyled(kLineEquationElement, 1, 1, 4, {1, 0, 52});
         f->Points(2, 1, {65}, {12});
       },
       50, 10, 2},
      {"a line after a point never wins",
       [](HitTest* f) {
         f->Points(2, 1, {65}, {12});
         f->AddStyled(kLineEquationElement, 1, 1, 4, {1, 0, 50});
       },
       50, 10, 2},
      {"a point inside an image listed after it wins",
       [](HitTest* f) {
         f->Add(kImageElement8, 3, 1, {0, 0, 0, 0, 0, 60, 60});
         f->Points(2, 1, {45}, {12});
       },
       50, 10, 2},
      {"a curve after an image leaves the image",
       [](HitTest* f) {
         f->Add(kImageElement8, 3, 1, {0, 0, 0, 0, 0, 60, 60});
         f->AddStyled(kLineEquationElement, 1, 1, 4, {1, 0, 50});
       },
       50, 10, 3},
      {"equal distances: the earlier point wins",
       [](HitTest* f) { f->Points(4, 1, {45, 55}, {10, 10}); f->Points(5, 1, {50}, {15}); },
       50, 10, 4},
      {"id -1 is never hit", [](HitTest* f) { f->Points(-1, 1, {50}, {10}); }, 50, 10, -1},
      {"an area's last two points are never hit",
       [](HitTest* f) { f->Points(6, 1, {0, 50, 51}, {0, 10, 10}, kAreaElement); }, 50, 10, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cells.clear();
    Header(0);
    c.build(this);
    Commit();
    ASSERT_TRUE(Test(c.px, c.py));
    EXPECT_EQ(Has(kHitId) ? hit.id : -1, c.id);
  }
}

TEST_F(HitTest, PointRecordAndPickZero) {
  Header(0);
  Points(7, 3, {10, 50}, {10, 40});
  Add(kImageElement8, 8, 1, {0, 0, 0, 0, 0, 90, 90});
  Commit();
  ASSERT_TRUE(Test(52, 41, 20, true));
  EXPECT_TRUE(Has(kHitX | kHitY | kHitX1 | kHitY1 | kHitX0 | kHitY0 | kHitId | kHitNb | kHitIx |
                  kHitModifier));
  EXPECT_EQ(hit.id, 7);  // an image after a point is not looked at
  cells.clear();
  Header(0);
  Add(kImageElement8, 8, 1, {0, 0, 0, 0, 0, 90, 90});
  Points(7, 3, {10, 50}, {10, 40});
  Commit();
  ASSERT_TRUE(Test(52, 41));
  EXPECT_EQ(hit.id, 7);
  EXPECT_EQ(hit.nb, 3);
  EXPECT_EQ(hit.ix, 2);
  EXPECT_EQ(hit.x0, 50);
  EXPECT_EQ(hit.y0, 40);
  // Pick distance 0: no point, but the image.
  ASSERT_TRUE(Test(50, 40, 0));
  EXPECT_EQ(hit.id, 8);
}

TEST_F(HitTest, CircleGivesItsNumberAndNoIndex) {
  Header(0);
  AddStyled(kCircleElement, 9, 1, 4, {2, 20, 60, 20, 60, 10, 10});
  Commit();
  ASSERT_TRUE(Test(60, 71));
  EXPECT_EQ(hit.id, 9);
  EXPECT_EQ(hit.nb, 2);
  EXPECT_FALSE(Has(kHitIx));
  EXPECT_NEAR(hit.y0, 70, 1e-12);
}

TEST_F(HitTest, BasedBarsRecordTheNearerEnd) {
  // Two vertical bars at x 20 and 60, width 10, values 80 and 50, bases 30 and 10.
  Header(0);
  AddStyled(kBarElement, 4, 5, 4, {2, 10, 2, 20, 60, 80, 50, 30, 10});
  Commit();
  ASSERT_TRUE(Test(61, 12));
  EXPECT_EQ(hit.nb, 5);
  EXPECT_EQ(hit.ix, 2);
  EXPECT_EQ(hit.x0, 60);
  EXPECT_EQ(hit.y0, 10);
  ASSERT_TRUE(Test(22, 77));
  EXPECT_EQ(hit.nb, 6);
  EXPECT_EQ(hit.ix, 1);
  EXPECT_EQ(hit.y0, 80);
  ASSERT_TRUE(Test(40, 77));  // between the bars
  EXPECT_FALSE(Has(kHitId));
}

TEST_F(HitTest, RegionAndGridCells) {
  Header(0);
  Add(kActiveRegionElement, 11, 1, {4, 0, 40, 40, 0, 0, 0, 40, 40});
  // A 3 x 4 grid with the default coordinates 1..4 and 1..3, scaled x 10.
  AddStyled(kPcolorElement, 12, 1, 4, {5, 3, 4, 10, 20, 30, 40, 10, 20, 30});
  Commit();
  ASSERT_TRUE(Test(5, 5));
  EXPECT_EQ(hit.id, 11);
  ASSERT_TRUE(Test(35, 25));  // in both: the last area wins
  EXPECT_EQ(hit.id, 12);
  EXPECT_EQ(hit.ix, 4 * (2 - 1) + 3);  // row 2, column 3
}

TEST_F(HitTest, LegendStopsTheWalkWithoutModifier) {
  Scale()->figureOptions |= kOptionLegend;
  Header(0);
  Add(kLegendElement, -1, 0, {0, 0, 50, 50, 10, 5});
  Points(1, 1, {50}, {50});
  Commit();
  ASSERT_TRUE(Test(52, 51, 20, true));
  EXPECT_TRUE(Has(kHitLegend | kHitX0 | kHitY0));
  EXPECT_FALSE(Has(kHitModifier));
  EXPECT_FALSE(Has(kHitId));
  EXPECT_EQ(hit.x0, 40);
  EXPECT_EQ(hit.y0, 45);  // y0 < y1: the lower edge is c - hh
  EXPECT_EQ(hit.dx, -2);
}

TEST_F(HitTest, ControlsAndTheirGeometry) {
  // A check box row of 3 buttons, value 5, between y 10 and 20; columns of
  // 80 pixels in a 100-wide plot rectangle: column 0 is the label.
  Header(0);
  Add(kCheckBoxElement, 20, 1, {5, 3, 10, 20});
  Commit();
  ASSERT_TRUE(Test(85, 15, 20, false, true));
  EXPECT_EQ(hit.x, 4);   // button 1 (b = 0): 5 xor 1
  EXPECT_EQ(hit.x0, 5);
  cells.clear();
  Header(0);
  Add(kTabsElement, -1, 0, {3, 10, 20, 30});
  Add(kCheckBoxElement, 20, 1, {5, 3, 10, 20});
  Commit();
  ASSERT_TRUE(Test(25, 15, 20, false, true));  // column 2: button 2 (b = 1)
  EXPECT_EQ(hit.x, 7);
  EXPECT_EQ(hit.x0, 5);
  TrackPointer(block(), instance, 0, Scale(), 25, 50, false, &hit, nullptr);
  EXPECT_EQ(hit.x1, 5);  // off the row
  TrackPointer(block(), instance, 0, Scale(), 25, 12, false, &hit, nullptr);
  EXPECT_EQ(hit.x1, 7);
  // An empty control ends the test even when the pointer is elsewhere.
  cells.clear();
  Header(0);
  Points(1, 1, {50}, {50});
  Add(kCheckBoxElement, 20, 1, {5, 3, 10, 10});
  Commit();
  EXPECT_FALSE(Test(50, 50));
  EXPECT_EQ(hit.id, 1);
  EXPECT_FALSE(Has(kHitModifier));
}

TEST_F(HitTest, SliderThumbs) {
  // Range 0..10 over pixels 0..100, across 40..60, thumbs 2 and 6.
  Header(0);
  Add(kSliderElement, 30, 1, {0, 10, 0, 0, 100, 40, 60, 2, 2, 6});
  Add(kLogSliderElement, 31, 1, {1, 100, 0, 0, 100, 70, 90, 1, 10});
  Commit();
  ASSERT_TRUE(Test(40, 50, 20, false, true));  // the middle: the first thumb
  EXPECT_EQ(hit.ix, 1);
  EXPECT_EQ(hit.x, 2);
  EXPECT_EQ(hit.x0, 2);
  TrackPointer(block(), instance, 0, Scale(), 150, 50, false, &hit, nullptr);
  EXPECT_EQ(hit.x1, 10);  // clamped to the range
  ASSERT_TRUE(Test(25, 80, 20, false, true));
  EXPECT_EQ(hit.id, 31);
  EXPECT_NEAR(hit.x, std::pow(10.0, 0.5), 1e-12);  // the value under the pointer
}

TEST_F(HitTest, NoListOrNoSection) {
  HitRecord h{};
  EXPECT_FALSE(HitTestDisplayList(block(), Record(), 0, Scale(), 1, 1, 20, false, false, &h));
  Header(0);
  Commit();
  EXPECT_FALSE(HitTestDisplayList(block(), Record(), 1, Scale(), 1, 1, 20, false, false, &h));
  EXPECT_EQ(h.subplotIndex, 1);
}

}  // namespace
}  // namespace kvx
