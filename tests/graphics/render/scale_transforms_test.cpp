/*
 * Checks the conversions between data and pixel coordinates, and the ranges read back through
 * them. The 2-D tests set the mapping by hand, so an expected pixel is offset + factor * value,
 * with the natural logarithm of the value on a log axis. The 3-D test sets limits and a camera
 * instead, and DataToPixel projects through those. Each test starts from a fresh record, but
 * within a test later checks build on the scale type, factors and alternate axis left by earlier
 * ones.
 */
#include "graphics/render/scale_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/render/camera_view.h"
#include "tests/graphics/render/scale_test_fixture.h"

namespace kvx {
namespace scale_transforms_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using ScaleTransforms = ScaleFixture;

TEST_F(ScaleTransforms, LogAxisRepeatsThePixelOfValuesWithoutLogarithm) {
  Map(10, 100, 0, 1);
  s->scaleType = kScaleLogX;
  const double x[5] = {10, 0, -5, kNaN, 100};
  double px[5];
  DataToPixel(s, x, nullptr, nullptr, 5, px, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(px[0], 10 + 100 * std::log(10.0));
  // Compared exactly, because 0, -5 and NaN must repeat the pixel of 10 and not a nearby value.
  EXPECT_EQ(px[1], px[0]);
  EXPECT_EQ(px[2], px[0]);
  EXPECT_EQ(px[3], px[0]);
  EXPECT_DOUBLE_EQ(px[4], 10 + 100 * std::log(100.0));

  // The first value is always mapped: 0 gives a pixel the renderer clips.
  const double first[2] = {0, 5};
  double out[2];
  DataToPixel(s, first, nullptr, nullptr, 2, out, nullptr, nullptr);
  EXPECT_FALSE(std::isfinite(out[0]));
  EXPECT_TRUE(std::isfinite(out[1]));

  // In place, with depth zeros.
  double inout[3] = {1, -1, 1};
  double depth[3] = {7, 7, 7};
  // Input and output share one array, so each value must be read before its slot is overwritten.
  // The 1 gives 10 + 100 * ln 1 = 10 and the -1 repeats it. The 7s in depth show that zeros are
  // really written.
  DataToPixel(s, inout, nullptr, nullptr, 3, inout, nullptr, depth);
  EXPECT_EQ(inout[0], 10);
  EXPECT_EQ(inout[1], 10);
  EXPECT_EQ(depth[2], 0);
}

TEST_F(ScaleTransforms, PixelToDataInvertsDataToPixel) {
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t altDrawing;
    double points[3][2];
  } cases[] = {
      {"linear", 0, 0, {{-3, 2}, {0.25, 1e5}, {7, -7}}},
      {"log x, dB y", kScaleLogX | kScaleDbY, 0, {{1e-5, 3}, {1, 1}, {2e6, 0.01}}},
      {"alternate log y", kScaleLogAltY, 1, {{-3, 3e-3}, {4, 1}, {5, 70}}},
      {"alternate linear over log y", kScaleLogY, 1, {{1, -3}, {2, 0}, {3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Map(120, 37.5, 480, -12.25);
    s->altOffset = 300;
    s->altFactor = -80;
    s->scaleType = c.type;
    // In the last case the alternate axis stays linear although kScaleLogY is set: -3 and 0 have
    // no logarithm and would not survive the round trip.
    s->altAxisDrawing = c.altDrawing;
    for (const auto& p : c.points) {
      double px, py, x, y;
      DataToPixel(s, &p[0], &p[1], nullptr, 1, &px, &py, nullptr);
      PixelToData(s, px, py, &x, &y);
      // The absolute part of the tolerance is needed for the point with y = 0, where the relative
      // part vanishes.
      EXPECT_NEAR(x, p[0], 1e-12 * std::fabs(p[0]) + 1e-13);
      EXPECT_NEAR(y, p[1], 1e-12 * std::fabs(p[1]) + 1e-13);
    }
  }
}

TEST_F(ScaleTransforms, DeltasLengthsAndLines) {
  Map(0, 2, 100, -4);
  double dx, dy;
  // Offsets play no part in a difference: 10 / 2 = 5 and 8 / -4 = -2.
  PixelDeltaToData(s, 10, 8, &dx, &dy);
  EXPECT_EQ(dx, 5);
  EXPECT_EQ(dy, -2);
  s->scaleType = kScaleLogX;
  s->xFactor = 10;
  // On a log axis a pixel step becomes a ratio with the sign reversed, exp(-10 / 10), the factor
  // that a pan applies to the limits.
  PixelDeltaToData(s, 10, 0, &dx, nullptr);
  EXPECT_DOUBLE_EQ(dx, std::exp(-1.0));

  double lx[2], ly[2];
  const double len[2] = {std::exp(2.0), 1};
  // Lengths keep the sign of the factor and leave out the offset: 10 * ln(e^2) = 20 on log x, -4 *
  // e^2 on linear y.
  DataLengthToPixel(s, len, len, nullptr, 2, lx, ly);
  EXPECT_DOUBLE_EQ(lx[0], 20);
  EXPECT_EQ(lx[1], 0);
  EXPECT_DOUBLE_EQ(ly[0], -4 * std::exp(2.0));

  // Lines: horizontal and vertical through the (log) mapping, oblique
  // through the linear mapping.
  s->scaleType = kScaleLogY;
  double pa, pb, pc;
  // The line is a * x + b * y = c. Here y = e, so the pixel is 100 - 4 * 1 = 96, and the
  // coefficients come back scaled to b = 1.
  LineToPixel(s, 0, 2, 2 * std::exp(1.0), &pa, &pb, &pc);
  EXPECT_EQ(pa, 0);
  EXPECT_EQ(pb, 1);
  EXPECT_DOUBLE_EQ(pc, 96);
  s->scaleType = 0;
  s->xFactor = 2;
  LineToPixel(s, 4, 0, 12, &pa, &pb, &pc);
  EXPECT_EQ(pa, 1);
  EXPECT_EQ(pb, 0);
  EXPECT_EQ(pc, 6);
  LineToPixel(s, 1, 1, 3, &pa, &pb, &pc);  // x + y = 3
  for (double x : {-1.0, 0.5, 4.0}) {
    const double y = 3 - x;
    double px, py;
    DataToPixel(s, &x, &y, nullptr, 1, &px, &py, nullptr);
    EXPECT_NEAR(pa * px + pb * py, pc, 1e-12);
  }
  s->altAxisDrawing = 1;
  s->altOffset = 50;
  s->altFactor = -1;
  LineToPixel(s, 0, 1, 5, &pa, &pb, &pc);
  EXPECT_EQ(pc, 45);
  // With a and b both 0 there is no line, which the caller can tell only from a c that is not
  // finite.
  LineToPixel(s, 0, 0, 1, &pa, &pb, &pc);
  EXPECT_FALSE(std::isfinite(pc));
}

TEST_F(ScaleTransforms, VisibleRanges) {
  Layout(100, 500, 100, 500);
  Limits(kAxisX, 3, 4, kAxisAutomatic);
  Limits(kAxisY, -1, 1, kAxisAutomatic);
  Map(0, 1e-9, 0, 1e-9);  // the empty mapping
  double lo, hi;
  GetVisibleXRange(s, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 100e9);
  EXPECT_DOUBLE_EQ(hi, 500e9);
  // A factor this large, or an offset that is NaN, makes the range fall back to the stored limits
  // 3..4.
  s->xFactor = 2e9;
  GetVisibleXRange(s, &lo, &hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 4);
  s->xFactor = 1;
  s->xOffset = kNaN;
  GetVisibleXRange(s, &lo, nullptr);
  EXPECT_EQ(lo, 3);

  // Log x: exp of the edges.
  Map(100, 400 / std::log(100.0), 0, 1);
  s->scaleType = kScaleLogX;
  GetVisibleXRange(s, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 1);
  EXPECT_DOUBLE_EQ(hi, 100);

  // y: low at the bottom edge; the alternate axis when commands select it,
  // while PixelToData follows the drawing selector.
  s->scaleType = 0;
  Map(0, 1, 500, -2);
  s->altOffset = 300;
  s->altFactor = -1;
  GetVisibleYRange(s, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 200);
  SetAltScaleActive(s, 1);
  // Through the alternate mapping the bottom edge 500 gives (500 - 300) / -1 = -200 and the top
  // edge 100 gives 200.
  GetVisibleYRange(s, &lo, &hi);
  EXPECT_EQ(lo, -200);
  EXPECT_EQ(hi, 200);
  double y;
  PixelToData(s, 0, 100, nullptr, &y);
  EXPECT_EQ(y, 200);
}

TEST_F(ScaleTransforms, LimitsAndTranslation) {
  Limits(kAxisX, 1, 2, 1);
  Limits(kAxisY, 3, 4, 1);
  Limits(kAxisZ, 5, 6, 1);
  Limits(kAxisAltY, 7, 8, 1);
  double v[6];
  GetScaleLimits(s, &v[0], &v[1], &v[2], &v[3], nullptr, &v[5]);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[3], 4);
  EXPECT_EQ(v[5], 6);

  SubplotRecord other{};
  InitSubplotScale(&other.scale);
  SetSubplotRect(&other.scale, 300, 600, 50, 200);
  Layout(10, 100, 20, 100);
  double px = 15, py = 25;
  // The point keeps its pixel distance from the corner and is not scaled to the other size: 15 -
  // 10 + 300 = 305.
  TranslatePointBetweenSubplots(s, &other.scale, &px, &py);
  EXPECT_EQ(px, 305);
  EXPECT_EQ(py, 55);
}

TEST_F(ScaleTransforms, ThreeDPointsBehindAPerspectiveCameraHaveNoPixel) {
  Layout(0, 400, 0, 400);
  SetScale3D(s, 1);
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  for (int i = 0; i < 3; ++i) Limits(i, lo[i], hi[i], kAxisAutomatic);
  SetOrthographic(s, 0);
  const double* pos = s->cameraPosition;
  // Beyond the camera, seen from the target; the camera point itself; the target.
  const double xs[3] = {0.5 + 2 * (pos[0] - 0.5), pos[0], 0.5};
  const double ys[3] = {0.5 + 2 * (pos[1] - 0.5), pos[1], 0.5};
  const double zs[3] = {0.5 + 2 * (pos[2] - 0.5), pos[2], 0.5};
  double px[3], py[3], depth[3];
  DataToPixel(s, xs, ys, zs, 3, px, py, depth);
  EXPECT_TRUE(std::isnan(px[0]) && std::isnan(py[0]) && std::isnan(depth[0]));
  EXPECT_TRUE(std::isnan(px[1]));
  EXPECT_NEAR(px[2], 200, 1e-9);
  EXPECT_NEAR(py[2], 200, 1e-9);
  EXPECT_LT(depth[2], 0);

  // A parallel projection has no region behind the camera, so the point that gave NaN above now
  // gets a pixel.
  SetOrthographic(s, 1);
  DataToPixel(s, xs, ys, zs, 3, px, py, depth);
  EXPECT_TRUE(std::isfinite(px[0]) && std::isfinite(py[0]));
  EXPECT_NEAR(px[2], 200, 1e-9);
  // Without z the points lie in z = 0; nothing is written without y.
  double qx = -1;
  DataToPixel(s, xs, nullptr, nullptr, 1, &qx, nullptr, nullptr);
  EXPECT_EQ(qx, -1);
  const double flat[2] = {0.5, 0.5}, zero[2] = {0, 0};
  double a[2], b[2];
  DataToPixel(s, flat, flat, nullptr, 1, &a[0], &b[0], nullptr);
  DataToPixel(s, flat, flat, zero, 1, &a[1], &b[1], nullptr);
  EXPECT_DOUBLE_EQ(a[0], a[1]);
  EXPECT_DOUBLE_EQ(b[0], b[1]);
}

}  // namespace
}  // namespace scale_transforms_test
}  // namespace kvx
