/*
 * Checks how a subplot's limits and plot area turn into factors and offsets, where a linear axis
 * maps as pixel = factor * value + offset. Tests set limits through the fixture or the scale
 * functions, let the mapping be computed, then read the fields or convert values with DataToPixel
 * and PixelToData. The axis state decides who may change limits: data extends automatic axes,
 * commands set given ones, and user-fixed ones resist both. All cases of a test share the
 * fixture's scale s, so InitSubplotScale has to clear it where a case must not inherit state.
 */
#include "graphics/render/scale_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "graphics/render/scale_transforms.h"
#include "tests/graphics/render/scale_test_fixture.h"

namespace kvx {
namespace scale_mapping_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using ScaleMapping = ScaleFixture;

// Passes just the axis asked for; the other inputs and outputs are null and take no part in the
// conversion.
double PixelOf(const ScaleObject* s, int axis, double v) {
  double p;
  if (axis == kAxisX)
    DataToPixel(s, &v, nullptr, nullptr, 1, &p, nullptr, nullptr);
  else
    DataToPixel(s, nullptr, &v, nullptr, 1, nullptr, &p, nullptr);
  return p;
}

// A margin of 0.04 takes 4% of the 400 pixels, 16 in all and 8 at each end, so 0..10 lands on
// 108..492. On y the lower limit gets the larger pixel. Clamping a log axis raises the lower limit
// to six decades below the upper one, 1e-9 to 1e-6; without it all nine decades are mapped. Limits
// of 1e30 and -1e30 stand for an axis that has no data yet.
TEST_F(ScaleMapping, FactorsAndOffsetsOfThePlotArea) {
  struct Case {
    const char* name;
    int axis;
    double lo, hi;
    uint32_t type;
    uint8_t clamp;
    double margin;
    double data[2];
    double pixel[2];
  } cases[] = {
      {"linear x", kAxisX, 0, 10, 0, 1, 0.04, {0, 10}, {108, 492}},
      {"linear y grows upward", kAxisY, 0, 10, 0, 1, 0.04, {0, 10}, {492, 108}},
      {"single value spans +-1", kAxisX, 5, 5, 0, 1, 0.04, {4, 6}, {108, 492}},
      {"empty y spans -1..1", kAxisY, 1e30, -1e30, 0, 1, 0.04, {-1, 1}, {492, 108}},
      {"log x keeps six decades", kAxisX, 1e-9, 1, kScaleLogX, 1, 0, {1e-6, 1}, {100, 500}},
      {"log x unclamped", kAxisX, 1e-9, 1, kScaleLogX, 0, 0, {1e-9, 1}, {100, 500}},
      {"dB y maps like log", kAxisY, 10, 1000, kScaleDbY, 1, 0, {10, 1000}, {500, 100}},
      {"log of a single value", kAxisX, 10, 10, kScaleLogX, 1, 0, {10, 10 * 1.000001}, {100, 500}},
      {"linear span widened to 1e-6", kAxisX, 5, 5 + 1e-9, 0, 1, 0, {5, 5 + 1e-6}, {100, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitSubplotScale(s);
    Layout(100, 500, 100, 500);
    // x needs limits even in the y cases, because without x data the whole mapping stays empty. An
    // x case overwrites them on the next line.
    Limits(kAxisX, 0, 1, kAxisAutomatic);
    Limits(c.axis, c.lo, c.hi, kAxisAutomatic);
    s->scaleType = c.type;
    ComputeScaleMapping(s, c.clamp, c.margin);
    EXPECT_EQ(s->mappingValid, 1);
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(PixelOf(s, c.axis, c.data[i]), c.pixel[i], 1e-5) << "point " << i;
  }
  // The exact figures of the linear case.
  InitSubplotScale(s);
  Layout(100, 500, 100, 500);
  Limits(kAxisX, 0, 10, kAxisAutomatic);
  Limits(kAxisY, 0, 10, kAxisAutomatic);
  ComputeScaleMapping(s, 1, 0.04);
  // 400 * 0.96 / 10 = 38.4, with offsets 8 pixels inside the edges: 100+8 = 108 and 500-8 = 492.
  EXPECT_DOUBLE_EQ(s->xFactor, 38.4);
  EXPECT_DOUBLE_EQ(s->xOffset, 108);
  EXPECT_DOUBLE_EQ(s->yFactor, -38.4);
  EXPECT_DOUBLE_EQ(s->yOffset, 492);
}

TEST_F(ScaleMapping, DegenerateLimitsStillGiveFiniteFactors) {
  Layout(100, 500, 100, 500);
  // No x data: the empty mapping, validity untouched.
  s->mappingValid = 0;
  ComputeScaleMapping(s, 1, 0.04);
  EXPECT_EQ(s->xFactor, 1e-9);
  EXPECT_EQ(s->yFactor, 1e-9);
  EXPECT_EQ(s->xOffset, 0);
  EXPECT_EQ(s->altFactor, 0);
  EXPECT_EQ(s->mappingValid, 0);

  // A factor beyond the precision of doubles becomes 1e6 with offset 0.
  Limits(kAxisX, 0, 1e-20, kAxisAutomatic);
  // Clamping is off, since it would widen the span to 1e-6; the raw factor is 400 / 1e-20 = 4e22
  // and gets replaced.
  ComputeScaleMapping(s, 0, 0);
  EXPECT_EQ(s->xFactor, 1e6);
  EXPECT_EQ(s->xOffset, 0);
  EXPECT_EQ(s->mappingValid, 1);

  // A zero-width plot area gives a zero factor, replaced by 1e-30.
  Layout(100, 100, 100, 500);
  Limits(kAxisX, 0, 10, kAxisAutomatic);
  ComputeScaleMapping(s, 1, 0.04);
  EXPECT_EQ(s->xFactor, 1e-30);
}

TEST_F(ScaleMapping, EqualAspectAndPixelUnitsKeepThePlotCentre) {
  Layout(0, 200, 0, 300);
  Limits(kAxisX, 0, 100, kAxisAutomatic);
  Limits(kAxisY, 0, 100, kAxisAutomatic);
  ComputeScaleMapping(s, 1, 0);
  // 200 pixels over 100 units give 2, and 300 over 100 give 3; equal aspect below takes the
  // smaller, so that both ranges still fit.
  EXPECT_DOUBLE_EQ(s->xFactor, 2);
  EXPECT_DOUBLE_EQ(s->yFactor, -3);
  double x, y;
  s->scaleType = kScaleEqualAspect;
  ComputeScaleMapping(s, 1, 0);
  EXPECT_DOUBLE_EQ(s->xFactor, 2);
  EXPECT_DOUBLE_EQ(s->yFactor, -2);
  // The centre pixel of the plot area must still show the middle of both ranges, 50, after y
  // shrinks from 3 to 2.
  PixelToData(s, 100, 150, &x, &y);
  EXPECT_DOUBLE_EQ(x, 50);
  EXPECT_DOUBLE_EQ(y, 50);

  Layout(0, 400, 0, 300);  // now x is the larger one
  // No ComputeScaleMapping call comes between, so changing the layout alone has to refresh the
  // mapping and keep the aspect equal.
  EXPECT_DOUBLE_EQ(std::fabs(s->xFactor), std::fabs(s->yFactor));
  EXPECT_GT(s->xFactor, 0);
  PixelToData(s, 200, 150, &x, &y);
  EXPECT_NEAR(x, 50, 1e-12);

  s->scaleType = kScalePixelUnits;
  ComputeScaleMapping(s, 1, 0);
  // One data unit per pixel whatever the limits are; y stays negative because pixels grow
  // downward.
  EXPECT_EQ(s->xFactor, 1);
  EXPECT_EQ(s->yFactor, -1);
  PixelToData(s, 200, 150, &x, &y);
  EXPECT_NEAR(x, 50, 1e-12);
  EXPECT_NEAR(y, 50, 1e-12);

  // Not while an axis is fixed.
  s->scaleType = kScaleEqualAspect;
  s->axisState[kAxisX] = kAxisUserFixed;
  // A value that the limits would not give, so its survival shows that the fixed axis was not
  // recomputed.
  s->xFactor = 5;
  ComputeScaleMapping(s, 1, 0);
  EXPECT_EQ(s->xFactor, 5);
  EXPECT_NE(std::fabs(s->yFactor), 5);
}

TEST_F(ScaleMapping, ExtendAutoScaleLimits) {
  Layout(0, 100, 0, 100);
  const double x[4] = {1, 2, kNaN, 3};
  // NaN is skipped without ending the scan, so the 3 after it still counts. y has no data and
  // keeps its state.
  ExtendAutoScaleLimits(s, x, nullptr, nullptr, 4);
  EXPECT_EQ(s->lowerLimit[kAxisX], 1);
  EXPECT_EQ(s->upperLimit[kAxisX], 3);
  EXPECT_EQ(s->axisState[kAxisX], kAxisAutomatic);
  EXPECT_EQ(s->axisState[kAxisY], kAxisNoLimits);
  // Without z data a 2-D plot lies in z = 0.
  EXPECT_EQ(s->lowerLimit[kAxisZ], 0);
  EXPECT_EQ(s->upperLimit[kAxisZ], 0);
  EXPECT_EQ(s->axisState[kAxisZ], kAxisAutomatic);

  // With y given by a command, points outside its limits do not extend x.
  InitSubplotScale(s);
  Limits(kAxisY, 0, 1, kAxisGiven);
  const double px[3] = {0, 5, 10}, py[3] = {0.5, 2, 0.5};
  ExtendAutoScaleLimits(s, px, py, nullptr, 3);
  EXPECT_EQ(s->lowerLimit[kAxisX], 0);
  EXPECT_EQ(s->upperLimit[kAxisX], 10);
  EXPECT_EQ(s->upperLimit[kAxisY], 1);

  // Fixed x filters y the same way; the selected y axis is the alternate one.
  InitSubplotScale(s);
  Limits(kAxisX, 0, 6, kAxisGiven);
  // Must come before the data is added: it sends the y values to the alternate axis and leaves the
  // main y axis without limits.
  SetAltScaleActive(s, 1);
  ExtendAutoScaleLimits(s, px, py, nullptr, 3);
  EXPECT_EQ(s->lowerLimit[kAxisAltY], 0.5);
  EXPECT_EQ(s->upperLimit[kAxisAltY], 2);
  EXPECT_EQ(s->axisState[kAxisAltY], kAxisAutomatic);
  EXPECT_EQ(s->axisState[kAxisY], kAxisNoLimits);

  const double tight[3] = {0, 5, 10}, yy[3] = {3, 4, 5};
  InitSubplotScale(s);
  Limits(kAxisX, 0, 6, kAxisGiven);
  ExtendAutoScaleLimits(s, tight, yy, nullptr, 3);
  EXPECT_EQ(s->upperLimit[kAxisY], 4);  // the point at x = 10 is outside
}

// Long runs are scanned in several lanes: NaNs in some lanes, a lane of
// NaNs only, and empty starting limits must give what one pass gives.
TEST_F(ScaleMapping, ExtendAutoScaleLimitsOverLongRuns) {
  Layout(0, 100, 0, 100);
  // NaN fills the even places except the last. With four lanes, two of them would see nothing
  // else, and the odd length leaves a remainder that must be scanned too. The starting limits 5..5
  // take part, so the result is -2..9.
  const double x[11] = {kNaN, 4, kNaN, 7, kNaN, -2, kNaN, 9, kNaN, 3, 1};
  Limits(kAxisX, 5, 5, kAxisAutomatic);
  ExtendAutoScaleLimits(s, x, nullptr, nullptr, 11);
  EXPECT_EQ(s->lowerLimit[kAxisX], -2);
  EXPECT_EQ(s->upperLimit[kAxisX], 9);
  const double nans[8] = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  Limits(kAxisX, 1, 2, kAxisAutomatic);
  ExtendAutoScaleLimits(s, nans, nullptr, nullptr, 8);
  EXPECT_EQ(s->lowerLimit[kAxisX], 1);
  EXPECT_EQ(s->upperLimit[kAxisX], 2);
}

// Infinite values are skipped as NaN is, in the short run, in every lane of
// a long one and under the other axis' filter; data with no finite value
// leaves empty limits empty.
TEST_F(ScaleMapping, ExtendAutoScaleLimitsSkipsInfinities) {
  Layout(0, 100, 0, 100);
  // Each coordinate is judged by itself while both axes are automatic: the first point still gives
  // x = 1 although its y is infinite, and the second gives y = 2 although its x is.
  const double x[3] = {1, kInf, 3}, y[3] = {-kInf, 2, 5};
  ExtendAutoScaleLimits(s, x, y, nullptr, 3);
  EXPECT_EQ(s->lowerLimit[kAxisX], 1);
  EXPECT_EQ(s->upperLimit[kAxisX], 3);
  EXPECT_EQ(s->lowerLimit[kAxisY], 2);
  EXPECT_EQ(s->upperLimit[kAxisY], 5);
  // An infinite limit would carry on into the factor and the offset and spoil every later
  // conversion.
  EXPECT_TRUE(std::isfinite(s->yFactor) && std::isfinite(s->yOffset));

  const double run[9] = {kInf, 4, -kInf, 7, kInf, -2, -kInf, 9, kInf};
  InitSubplotScale(s);
  ExtendAutoScaleLimits(s, run, nullptr, nullptr, 9);
  EXPECT_EQ(s->lowerLimit[kAxisX], -2);
  EXPECT_EQ(s->upperLimit[kAxisX], 9);

  InitSubplotScale(s);
  // Given y limits switch on the filter for x. All y values lie inside 0..10, so just the check
  // for finite values can drop the first point.
  Limits(kAxisY, 0, 10, kAxisGiven);
  const double fx[3] = {kInf, 1, 2}, fy[3] = {5, 5, 5};
  ExtendAutoScaleLimits(s, fx, fy, nullptr, 3);
  EXPECT_EQ(s->lowerLimit[kAxisX], 1);
  EXPECT_EQ(s->upperLimit[kAxisX], 2);

  InitSubplotScale(s);
  // The limits are saved first and compared exactly, so the check holds whatever values mark an
  // empty axis.
  const double lower = s->lowerLimit[kAxisX], upper = s->upperLimit[kAxisX];
  const double infinite[2] = {kInf, -kInf};
  ExtendAutoScaleLimits(s, infinite, nullptr, nullptr, 2);
  EXPECT_EQ(s->lowerLimit[kAxisX], lower);
  EXPECT_EQ(s->upperLimit[kAxisX], upper);
}

TEST_F(ScaleMapping, IncludeOriginUsesOneOnLogAxes) {
  Layout(0, 100, 0, 100);
  s->scaleType = kScaleLogY;
  Limits(kAxisX, 5, 10, kAxisAutomatic);
  Limits(kAxisY, 10, 100, kAxisAutomatic);
  Limits(kAxisZ, 2, 3, kAxisGiven);
  // x is linear and extends down to 0. y is logarithmic, where 0 has no logarithm, so 1 serves as
  // its origin and 10..100 becomes 1..100.
  IncludeOriginInScale(s, 1, 1, 1);
  EXPECT_EQ(s->lowerLimit[kAxisX], 0);
  EXPECT_EQ(s->lowerLimit[kAxisY], 1);
  EXPECT_EQ(s->upperLimit[kAxisY], 100);
  EXPECT_EQ(s->lowerLimit[kAxisZ], 2);  // given by a command
}

TEST_F(ScaleMapping, ScaleLimitsLeaveAxesNotGivenAlone) {
  Layout(100, 500, 100, 500);
  const double x[2] = {0, 10}, y[2] = {3, 7};
  ExtendAutoScaleLimits(s, x, y, nullptr, 2);
  const double yOffset = s->yOffset, yFactor = s->yFactor;
  // Changed without recomputing, so the old y mapping no longer matches the limits; any
  // recomputation of y would show in the saved figures.
  Limits(kAxisY, -100, 100, kAxisAutomatic);  // would map differently
  s->spanBoundsSet[0] = s->spanBoundsSet[1] = 1;
  // A pair of equal limits means that the axis is not given. Just x is set, and just its span flag
  // is cleared.
  SetScaleLimits(s, 20, 40, 0, 0, 0, 0);
  EXPECT_EQ(s->axisState[kAxisX], kAxisGiven);
  EXPECT_EQ(s->spanBoundsSet[0], 0);
  EXPECT_EQ(s->spanBoundsSet[1], 1);
  EXPECT_DOUBLE_EQ(PixelOf(s, kAxisX, 20), 108);
  // Compared byte for byte, because even a recomputation that differs by rounding would count as
  // touching y.
  EXPECT_EQ(std::memcmp(&yOffset, &s->yOffset, 8), 0);
  EXPECT_EQ(std::memcmp(&yFactor, &s->yFactor, 8), 0);
  EXPECT_EQ(s->axisState[kAxisY], kAxisAutomatic);

  // A user-fixed axis ignores the command.
  s->axisState[kAxisX] = kAxisUserFixed;
  SetScaleLimits(s, 0, 1, 0, 0, 0, 0);
  EXPECT_EQ(s->lowerLimit[kAxisX], 20);

  // Exact limits override any state, without margin, and end fixed.
  SetExactScaleLimits(s, 0, 4, 1, 2);
  EXPECT_EQ(s->axisState[kAxisX], kAxisUserFixed);
  EXPECT_EQ(s->axisState[kAxisY], kAxisUserFixed);
  EXPECT_DOUBLE_EQ(PixelOf(s, kAxisX, 0), 100);
  EXPECT_DOUBLE_EQ(PixelOf(s, kAxisX, 4), 500);
  EXPECT_DOUBLE_EQ(PixelOf(s, kAxisY, 2), 100);

  SetExactScaleLimits3D(s, 0, 1, 0, 1, -1, 1);
  EXPECT_EQ(s->lowerLimit[kAxisZ], -1);
  EXPECT_EQ(s->axisState[kAxisZ], kAxisUserFixed);
}

TEST_F(ScaleMapping, SubplotRectDerivesThePlotArea) {
  SetPlotMargins(s, 5, 2, 1, 3);
  EXPECT_EQ(s->autoMargins, 0);
  SetSubplotRect(s, 0, 400, 0, 300);
  // Margins are in character units, 12 pixels wide and 20 high here: left 5*12 = 60, right
  // 400-2*12 = 376, top 1*20 = 20, bottom 300-3*20 = 240.
  EXPECT_EQ(s->plotRect[0], 60);
  EXPECT_EQ(s->plotRect[1], 376);
  EXPECT_EQ(s->plotRect[2], 20);
  EXPECT_EQ(s->plotRect[3], 240);
  double h, v;
  GetMarginSizes(s, &h, &v);
  EXPECT_EQ(h, 2 * 7 * 12);
  EXPECT_EQ(v, 2 * 4 * 20);
  EXPECT_TRUE(IsPixelYDownward(s));

  s->altAxisRight = 1;
  SetSubplotRect(s, 0, 400, 0, 300);
  // The axis on the right needs more room: the inset grows from 24 to 60 pixels, 400-60 = 340.
  EXPECT_EQ(s->plotRect[1], 340);

  // y growing upward: the line height turns negative and insets still go inward.
  SetSubplotRect(s, 0, 400, 300, 0);
  EXPECT_EQ(s->lineHeight, -20);
  // The same sums work with the sign turned: 300+1*(-20) = 280 and 0-3*(-20) = 60.
  EXPECT_EQ(s->plotRect[2], 280);
  EXPECT_EQ(s->plotRect[3], 60);
  EXPECT_FALSE(IsPixelYDownward(s));
  double ox0, oy1;
  GetSubplotRect(s, &ox0, nullptr, nullptr, &oy1);
  EXPECT_EQ(ox0, 0);
  EXPECT_EQ(oy1, 0);

  // With the margin option off, the plot area fills the outer rectangle from 0 to 400, without a
  // new SetSubplotRect call.
  SetFigureOptions(s, 0, kOptionMargin);
  double px0, px1;
  GetPlotRect(s, &px0, &px1, nullptr, nullptr);
  EXPECT_EQ(px0, 0);
  EXPECT_EQ(px1, 400);
}

TEST_F(ScaleMapping, FixedAxesScaleWithTheArea) {
  Layout(100, 300, 0, 200);
  SetExactScaleLimits(s, 0, 10, 0, 10);
  const double factor = s->xFactor;
  double x;
  PixelToData(s, 200, 0, &x, nullptr);
  EXPECT_DOUBLE_EQ(x, 5);
  Layout(100, 500, 0, 200);
  // Twice the width for the same 0..10 doubles the factor from 20 to 40, and the middle of the
  // area still shows 5.
  EXPECT_DOUBLE_EQ(s->xFactor, 2 * factor);
  PixelToData(s, 300, 0, &x, nullptr);
  EXPECT_DOUBLE_EQ(x, 5);

  // Laid out in a zero-size figure and back: the fixed axis keeps a finite
  // mapping instead of an infinite factor.
  Layout(0, 0, 0, 0);
  Layout(100, 500, 0, 200);
  EXPECT_TRUE(std::isfinite(s->xFactor));
  EXPECT_TRUE(std::isfinite(s->xOffset));
  EXPECT_TRUE(std::isfinite(s->yFactor));
  // The factor from before the collapse comes back, so passing through size zero loses nothing.
  EXPECT_DOUBLE_EQ(s->xFactor, 2 * factor);
}

TEST_F(ScaleMapping, BaseLimitsAndClamps) {
  SetAltScaleActive(s, 1);
  SetBaseScaleLimits(s, 0, 100, -1, 1);
  // With the alternate scale active, the y pair goes to the alternate axis, and the main y axis
  // keeps its empty base limit.
  EXPECT_EQ(s->baseUpperLimit[kAxisAltY], 1);
  EXPECT_EQ(s->baseUpperLimit[kAxisY], -1e30);
  // The span bounds follow from the base range: a twentieth of it at least, 100/20 = 5, and twenty
  // times it at most, 2*20 = 40.
  EXPECT_EQ(s->minSpan[0], 5);
  EXPECT_EQ(s->maxSpan[1], 40);
  s->axisState[kAxisZ] = kAxisUserFixed;
  // Brings back the base limits, makes the axes that are not user-fixed automatic and selects the
  // main y axis again.
  ResetScaleLimits(s, 1);
  EXPECT_EQ(s->lowerLimit[kAxisX], 0);
  EXPECT_EQ(s->axisState[kAxisX], kAxisAutomatic);
  EXPECT_EQ(s->lowerLimit[kAxisZ], 1e30);  // fixed: not reset
  EXPECT_EQ(s->axisState[kAxisZ], kAxisUserFixed);
  EXPECT_EQ(s->altAxisSelected, 0);

  ClampXLimits(s, 10, 50);
  EXPECT_EQ(s->lowerLimit[kAxisX], 10);
  EXPECT_EQ(s->upperLimit[kAxisX], 50);
  Limits(kAxisY, -5, 5, kAxisAutomatic);
  // Clamping only narrows: -5 rises to -1, while 5 already lies below 10 and stays.
  ClampYLimits(s, -1, 10);
  EXPECT_EQ(s->lowerLimit[kAxisY], -1);
  EXPECT_EQ(s->upperLimit[kAxisY], 5);
}

TEST_F(ScaleMapping, CompatibleScales) {
  SubplotRecord other{};
  ScaleObject* b = &other.scale;
  struct Case {
    const char* name;
    void (*change)(ScaleObject*);
    // Expected results with the last argument 0, where both axes must agree, and 1, where y is
    // ignored. Offsets count relative to the plot area, so moving the area and the offset together
    // by 50 stays compatible.
    bool both, xOnly;
  } cases[] = {
      {"same", [](ScaleObject*) {}, true, true},
      {"x factor within 0.1%", [](ScaleObject* t) { t->xFactor *= 1.0009; }, true, true},
      {"x factor off by 0.2%", [](ScaleObject* t) { t->xFactor *= 1.002; }, false, false},
      {"shifted plot area", [](ScaleObject* t) { t->plotRect[0] += 50; t->xOffset += 50; t->plotRect[2] += 9; t->yOffset += 9; }, true, true},
      {"x offset off by 0.2 px", [](ScaleObject* t) { t->xOffset += 0.2; }, false, false},
      {"log x", [](ScaleObject* t) { t->scaleType = kScaleDbX; }, false, false},
      {"equal aspect", [](ScaleObject* t) { t->scaleType = kScaleEqualAspect; }, false, false},
      {"log y", [](ScaleObject* t) { t->scaleType = kScaleLogY; }, false, true},
      {"y factor", [](ScaleObject* t) { t->yFactor *= 2; }, false, true},
      {"y offset", [](ScaleObject* t) { t->yOffset += 1; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitSubplotScale(s);
    Layout(0, 100, 0, 100);
    Limits(kAxisX, 0, 1, kAxisAutomatic);
    ComputeScaleMapping(s, 1, 0.04);
    // b starts as an exact copy of s, so the one change applied next is all that can make the two
    // scales differ.
    std::memcpy(static_cast<void*>(b), s, sizeof(ScaleObject));
    c.change(b);
    EXPECT_EQ(AreScalesCompatible(s, b, 0), c.both);
    EXPECT_EQ(AreScalesCompatible(s, b, 1), c.xOnly);
  }
}

}  // namespace
}  // namespace scale_mapping_test
}  // namespace kvx
