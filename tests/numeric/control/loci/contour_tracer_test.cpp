#include "numeric/control/loci/contour_tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kvx {
namespace {

using Points = std::vector<std::pair<double, double>>;

// Every curve of level c over the grid, in start order.
std::vector<Points> Curves(const std::vector<double>& z, int32_t m, int32_t n, double c,
                           bool close = false, double x0 = 1, double x1 = 0, double y0 = 1,
                           double y1 = 0) {
  ContourGrid g;
  g.z = z.data();
  g.m = m;
  g.n = n;
  g.x0 = x0;
  g.x1 = x1 > x0 ? x1 : n;
  g.y0 = y0;
  g.y1 = y1 > y0 ? y1 : m;
  std::vector<uint8_t> marks(z.size(), 0);
  std::vector<Points> out;
  const int32_t room = 4096;
  std::vector<double> x(room), y(room);
  ForEachContourStart(g, c, marks.data(), [&](ContourStart s) {
    int32_t count = 0;
    EXPECT_TRUE(TraceContour(g, c, close, s, marks.data(), x.data(), y.data(), room, &count));
    Points p;
    for (int32_t k = 0; k < count; ++k) p.emplace_back(x[k], y[k]);
    out.push_back(p);
  });
  return out;
}

TEST(ContourTracer, SmallGridsAndSaddles) {
  struct Case {
    const char* what;
    std::vector<double> z;
    int32_t m, n;
    double level;
    std::vector<Points> curves;
  };
  const Case cases[] = {
      // Level equal to grid values: crossings at the grid points; started
      // on the right column.
      {"corner", {0, 1, 1, 2}, 2, 2, 1, {{{2, 1}, {1, 2}}}},
      // One bump: started inside at C(1, 1); the start edge is marked only
      // when the curve first comes back, so the loop runs twice.
      {"bump", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 3, 3, 0.5,
       {{{2, 2.5}, {2.5, 2}, {2, 1.5}, {1.5, 2}, {2, 2.5}, {2.5, 2}, {2, 1.5}, {1.5, 2},
         {2, 2.5}}}},
      // A saddle cell: the first matching step cuts off each high corner.
      {"saddle", {1, 0, 0, 1}, 2, 2, 0.5, {{{1, 1.5}, {1.5, 1}}, {{2, 1.5}, {1.5, 2}}}},
      // A level outside the values crosses nothing.
      {"none", {0, 1, 2, 3}, 2, 2, 5, {}},
      // One row or one column has no cells.
      {"row", {0, 1, 2}, 1, 3, 0.5, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Points> got = Curves(c.z, c.m, c.n, c.level);
    ASSERT_EQ(got.size(), c.curves.size()) << c.what;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], c.curves[k]) << c.what << " " << k;
  }
}

TEST(ContourTracer, FilledCurvesCloseAlongTheBorder) {
  // Only the corner (1, 1) is low: the polygon of the high part runs from
  // the top crossing along the left, bottom and right borders back to it.
  const std::vector<Points> got = Curves({0, 1, 1, 2}, 2, 2, 0.5, true);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Points{{1.5, 1}, {1, 1.5}, {1, 2}, {2, 2}, {2, 1}}));
  std::vector<double> x, y;
  for (const auto& p : got[0]) x.push_back(p.first), y.push_back(p.second);
  EXPECT_DOUBLE_EQ(NegativePolygonArea(x.data(), y.data(), 5), -0.875);
  // A curve that leaves and re-enters: low values along the middle column.
  const std::vector<Points> split = Curves({1, 0, 1, 1, 0, 1}, 2, 3, 0.5, true);
  ASSERT_FALSE(split.empty());
  for (const Points& p : split) EXPECT_GE(p.size(), 3u);
}

TEST(ContourTracer, ParaboloidLevelsAreCircles) {
  // z = x^2 + y^2 on [-2, 2] x [-2, 2], step 0.1: the level r^2 is the
  // circle of radius r, up to the error of linear interpolation.
  const int32_t n = 41;
  std::vector<double> z(static_cast<size_t>(n) * n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const double x = -2 + 0.1 * j, y = -2 + 0.1 * i;
      z[static_cast<size_t>(i) * n + j] = x * x + y * y;
    }
  for (double r : {0.55, 1.05, 1.65}) {
    const std::vector<Points> got = Curves(z, n, n, r * r, false, -2, 2, -2, 2);
    ASSERT_EQ(got.size(), 1u) << r;
    // One loop all the way round (and on to the next marked edge).
    std::vector<double> angles;
    for (const auto& p : got[0]) {
      EXPECT_NEAR(std::hypot(p.first, p.second), r, 0.005) << r;
      angles.push_back(std::atan2(p.second, p.first));
    }
    std::sort(angles.begin(), angles.end());
    double gap = angles.front() + 2 * M_PI - angles.back();
    for (size_t k = 1; k < angles.size(); ++k) gap = std::max(gap, angles[k] - angles[k - 1]);
    EXPECT_LT(gap, 0.2) << r;
  }
}

TEST(ContourTracer, NaNCellsAndRoom) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The bump with a NaN beside it: the curve stops at the NaN cells and no
  // point is NaN.
  const std::vector<Points> got = Curves({0, 0, 0, 0, 1, nan, 0, 0, 0}, 3, 3, 0.5);
  ASSERT_FALSE(got.empty());
  for (const Points& p : got)
    for (const auto& q : p) EXPECT_TRUE(std::isfinite(q.first) && std::isfinite(q.second));
  // Too little room: the curve is cut and reported.
  const std::vector<double> z{0, 0, 0, 0, 1, 0, 0, 0, 0};
  ContourGrid g{z.data(), 3, 3, 1, 3, 1, 3};
  std::vector<uint8_t> marks(9, 0);
  double x[8], y[8];
  int32_t count = -1;
  EXPECT_FALSE(TraceContour(g, 0.5, false, {1, 1, 0}, marks.data(), x, y, 8, &count));
  EXPECT_GT(count, 0);
  EXPECT_LT(count, 9);
}

TEST(ContourTracer, AutomaticLevels) {
  double lo = 0, hi = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> z{nan, 3, -1, 7};
  ASSERT_TRUE(ContourRange(z.data(), 4, &lo, &hi));
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 7);
  EXPECT_EQ(AutomaticContourLevel(lo, hi, 0, 7), 0);
  EXPECT_EQ(AutomaticContourLevel(lo, hi, 6, 7), 6);
  const std::vector<double> none{nan};
  EXPECT_FALSE(ContourRange(none.data(), 1, &lo, &hi));
}

}  // namespace
}  // namespace kvx
