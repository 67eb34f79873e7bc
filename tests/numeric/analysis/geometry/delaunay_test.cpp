// The triangulation seen from C++: the empty-circumsphere property on
// random point sets, the hull flags, the capacity limit of the free data
// stack and the circumsphere of a flat simplex.
#include "numeric/analysis/geometry/delaunay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "numeric/analysis/geometry/circumsphere.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

class DelaunayTest : public ::testing::Test, protected ContextFixture {
 protected:
  DelaunayTest() : ContextFixture(size_t{8} << 20) {}

  void PushPoints(const std::vector<double>& p, int32_t d) {
    double* re = nullptr;
    ASSERT_EQ(PushMatrix(ctx, static_cast<int32_t>(p.size() / d), d, &re, nullptr), kOk);
    for (size_t i = 0; i < p.size(); ++i) re[i] = p[i];
  }
  // T on top as 0-based vertex lists.
  std::vector<std::vector<int32_t>> PopTriangles() {
    int32_t k = 0, c = 0;
    double* t = nullptr;
    EXPECT_EQ(PopMatrix(ctx, &k, &c, &t, nullptr), kOk);
    std::vector<std::vector<int32_t>> out(static_cast<size_t>(k));
    for (int32_t r = 0; r < k; ++r)
      for (int32_t j = 0; j < c; ++j) out[r].push_back(static_cast<int32_t>(t[r * c + j]) - 1);
    return out;
  }
};

// Twice the signed area of (a, b, c), and whether d lies strictly inside
// the circle through a, b, c, in long double.
long double Orient(const double* a, const double* b, const double* c) {
  return (static_cast<long double>(b[0]) - a[0]) * (c[1] - a[1]) -
         (static_cast<long double>(b[1]) - a[1]) * (c[0] - a[0]);
}
long double InCircle(const double* a, const double* b, const double* c, const double* d) {
  long double m[3][3];
  const double* p[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const long double x = static_cast<long double>(p[i][0]) - d[0];
    const long double y = static_cast<long double>(p[i][1]) - d[1];
    m[i][0] = x, m[i][1] = y, m[i][2] = x * x + y * y;
  }
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

TEST_F(DelaunayTest, RandomSetsHaveEmptyCircumcircles) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {3, 10, 60, 250}) {
    std::vector<double> p(2 * static_cast<size_t>(n));
    for (double& v : p) v = u(gen);
    PushPoints(p, 2);
    ASSERT_EQ(DelaunayTriangulate(ctx, true), kOk);
    const auto tris = PopTriangles();
    uint8_t* hull = nullptr;
    ASSERT_EQ(GetIntArray(ctx, 0, DimsOut{}, nullptr, nullptr, &hull), kOk);
    // A planar triangulation of n points with h on the hull has 2n - h - 2 triangles.
    int h = 0;
    for (int i = 0; i < n; ++i) h += hull[i];
    EXPECT_EQ(static_cast<int>(tris.size()), 2 * n - h - 2) << n;
    PopValue(ctx);
    double total_area = 0.0;
    for (const auto& t : tris) {
      ASSERT_EQ(t.size(), 3u);
      EXPECT_LT(t[0], t[1]);
      EXPECT_LT(t[1], t[2]);
      const double* a = &p[2 * t[0]];
      const double* b = &p[2 * t[1]];
      const double* c = &p[2 * t[2]];
      const long double o = Orient(a, b, c);
      total_area += static_cast<double>(fabsl(o)) / 2.0;
      for (int i = 0; i < n; ++i) {
        if (i == t[0] || i == t[1] || i == t[2]) continue;
        // Inside means the in-circle determinant has the orientation's sign.
        const long double ic = InCircle(a, b, c, &p[2 * i]) * (o > 0 ? 1 : -1);
        EXPECT_LE(ic, 1e-12L) << "point " << i << " inside a circumcircle, n = " << n;
      }
    }
    EXPECT_GT(total_area, 0.0);
    EXPECT_EQ(ctx->descriptor_top, 0);
  }
}

TEST_F(DelaunayTest, SquareWithItsCentre) {
  PushPoints({0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5}, 2);
  ASSERT_EQ(DelaunayTriangulate(ctx, true), kOk);
  const auto tris = PopTriangles();
  ASSERT_EQ(tris.size(), 4u);
  for (const auto& t : tris) EXPECT_EQ(t[2], 4);
  uint8_t* hull = nullptr;
  ASSERT_EQ(GetIntArray(ctx, 0, DimsOut{}, nullptr, nullptr, &hull), kOk);
  EXPECT_EQ(std::vector<uint8_t>(hull, hull + 5), (std::vector<uint8_t>{1, 1, 1, 1, 0}));
}

TEST_F(DelaunayTest, TetrahedraOfACubeCorner) {
  PushPoints({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.2, 0.2, 0.2}, 3);
  ASSERT_EQ(DelaunayTriangulate(ctx, false), kOk);
  const auto tets = PopTriangles();
  ASSERT_EQ(tets.size(), 4u);
  for (const auto& t : tets) EXPECT_EQ(t.size(), 4u);
}

TEST_F(DelaunayTest, NearlyFullDataStackIsRefusedBeforeAnyWork) {
  int64_t free_bytes = 0;
  GetFreeDataSpace(ctx, &free_bytes, nullptr);
  // Leave room for the extended point matrix of 10 planar points and a
  // little more, but not for 12 simplices.
  const int64_t keep = 8 * (13 * 2) + 8 * CircumsphereWorkDoubles(2) + 44 * 10;
  double* filler = nullptr;
  ASSERT_EQ(PushMatrix(ctx, 1, static_cast<int32_t>((free_bytes - keep) / 8), &filler, nullptr),
            kOk);
  std::vector<double> p(20);
  for (int i = 0; i < 20; ++i) p[i] = std::sin(i * 1.7);
  PushPoints(p, 2);
  EXPECT_EQ(DelaunayTriangulate(ctx, false), kErrDataOverflow);
}

// A stop request after the third poll (one per inserted point) ends the
// insertion; the argument counts the polls.
bool StopAfterThree(uintptr_t polls) { return ++*reinterpret_cast<int*>(polls) > 3; }

TEST_F(DelaunayTest, StopRequestEndsTheInsertion) {
  int polls = 0;
  ctx->stop_callback = &StopAfterThree;
  ctx->stop_arg = reinterpret_cast<uintptr_t>(&polls);
  PushPoints({0, 0, 1, 0, 0, 1, 1, 1, 0.3, 0.4, 0.7, 0.2}, 2);
  EXPECT_EQ(DelaunayTriangulate(ctx, false), kErrHalted);
  EXPECT_EQ(polls, 4);
  ctx->stop_callback = nullptr;
}

TEST(SimplexCircumsphere, FlatSimplexGetsAFiniteCentre) {
  const double points[] = {0, 0, 1, 1, 2, 2};  // collinear
  const int32_t vertices[] = {0, 1, 2};
  double work[CircumsphereWorkDoubles(2)];
  double centre[2], r2 = 0;
  ASSERT_TRUE(SimplexCircumsphere(points, 2, vertices, centre, &r2, work));
  EXPECT_TRUE(std::isfinite(centre[0]) && std::isfinite(centre[1]));
  const double right[] = {0, 0, 2, 0, 0, 2};
  ASSERT_TRUE(SimplexCircumsphere(right, 2, vertices, centre, &r2, work));
  EXPECT_NEAR(centre[0], 1.0, 1e-15);
  EXPECT_NEAR(centre[1], 1.0, 1e-15);
  EXPECT_NEAR(r2, 2.0, 1e-15);
}

}  // namespace
}  // namespace kvx
