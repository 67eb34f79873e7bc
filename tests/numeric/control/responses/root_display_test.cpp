/*
 * Checks the display elements made from polynomial roots and from a root locus by reading their
 * raw cells. The first test compares the layout, the root values and the points reported to the
 * canvas with known roots, then tries a list that is too small. The second draws a locus into a
 * list, walks its branches to the end marker, and repeats the call with an output requested so
 * that the result goes to the stack instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/control/responses/root_display.h"
#include "response_fixture.h"

namespace kvx {
namespace {

using response_test::Cells;
using response_test::Engine;
using response_test::RecordingCanvas;

TEST(RootsObject, RealAndComplexCoefficients) {
  struct Case {
    const char* what;
    std::vector<double> re, im;
    std::vector<std::pair<double, double>> roots;  // sorted
  };
  const Case cases[] = {
      {"s^2 - 1", {1, 0, -1}, {}, {{-1, 0}, {1, 0}}},
      {"s - j", {1, 0}, {0, -1}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    Cells list(200);
    RecordingCanvas canvas;
    // The degree is one less than the number of coefficients and equals the number of roots, which
    // sizes both columns of the element.
    const int32_t n = static_cast<int32_t>(c.re.size()) - 1;
    ASSERT_EQ(AppendRootsObject(list.List(), c.re.data(), c.im.empty() ? nullptr : c.im.data(), n,
                                {.index = 2, .canvas = &canvas}),
              kOk)
        << c.what;
    const double* e = list.cells.data();
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e[2], 2);
    EXPECT_EQ(e[3], 2 * n + 9);
    EXPECT_EQ(e[12], n);
    EXPECT_EQ(list.used, 2 * n + 13);
    std::vector<std::pair<double, double>> got;
    for (int32_t i = 0; i < n; ++i) got.emplace_back(e[13 + i], e[13 + n + i]);
    // The order in which the roots come out is not part of the check, so they are sorted by real
    // and then imaginary part to match the table.
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), c.roots.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.roots[i].first, 1e-12) << c.what;
      EXPECT_NEAR(got[i].second, c.roots[i].second, 1e-12) << c.what;
    }
    EXPECT_EQ(canvas.points.size(), static_cast<size_t>(n)) << c.what;
  }
  // Two roots need 2 * 2 + 13 = 17 cells, so ten are too few and the call returns 10001.
  Cells small(10);
  const std::vector<double> p = {1, 0, -1};
  EXPECT_EQ(AppendRootsObject(small.List(), p.data(), nullptr, 2, {}), 10001);
}

TEST(RootLocusCurves, AppendsTheBranchesOrPushesTheirList) {
  // 1/(s (s + 2)) in a subplot with automatic limits: the poles widen the
  // limits before the locus, then one kind-9 element of two branches.
  const std::vector<double> num = {1}, den = {1, 2, 0};
  ResponseModel m;
  m.num = num.data();
  m.den = den.data();
  m.den_degree = 2;
  Engine e;
  Cells list;
  RecordingCanvas canvas;
  ASSERT_EQ(ComputeRootLocusCurves(e.ctx, 0, list.List(), m, {.index = 3, .canvas = &canvas}),
            kOk);
  // The two points are the poles at 0 and -2. The locus itself adds none.
  ASSERT_EQ(canvas.points.size(), 2u);
  const double* c = list.cells.data();
  EXPECT_EQ(c[0], 9);
  EXPECT_EQ(c[2], 3);
  EXPECT_EQ(c[4], 77);  // the short style
  EXPECT_EQ(list.used, 4 + c[3]);
  int branches = 0;
  int64_t pos = 8;
  // Each branch is a point count followed by two values per point, and a negative cell ends the
  // element. A count of 3 at cell 8 would put the next branch at cell 15.
  while (c[pos] >= 0) {
    ++branches;
    pos += 1 + 2 * static_cast<int64_t>(c[pos]);
  }
  EXPECT_EQ(branches, 2);
  // The end marker must be the last cell in use, which ties the walk to the length stored in the
  // element.
  EXPECT_EQ(pos + 1, list.used);
  // With an output and no scale: a list of two complex rows.
  Cells scratch;
  const int32_t depth = e.Depth();
  ASSERT_EQ(ComputeRootLocusCurves(e.ctx, 1, scratch.List(), m, {}), kOk);
  EXPECT_EQ(scratch.used, 0);
  EXPECT_GT(e.Depth(), depth);
}

}  // namespace
}  // namespace kvx
