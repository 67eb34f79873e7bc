// interp1 called on the value stack: linear interpolation inside the table,
// NaN outside it, and mismatched table lengths refused.
#include "numeric/analysis/interp/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

// Each test pushes the abscissae, the ordinates and the query points as rows, in that order, then
// calls the built-in directly with three inputs and checks its status or the popped result.
class Interp1Test : public ::testing::Test, protected ContextFixture {
 protected:
  Interp1Test() : ContextFixture(size_t{1} << 20) {}

  void PushRow(const std::vector<double>& v) {
    double* re = nullptr;
    // A failed push returns from this helper before re is written, but the calling test still goes
    // on.
    ASSERT_EQ(PushMatrix(ctx, 1, static_cast<int32_t>(v.size()), &re, nullptr), kOk);
    for (size_t i = 0; i < v.size(); ++i) re[i] = v[i];
  }
};

TEST_F(Interp1Test, LinearInsideNanOutside) {
  PushRow({1, 2, 3});
  PushRow({10, 20, 40});
  // 1.5 is halfway from 1 to 2, giving 15; 2.5 gives 30. The last abscissa, 3, still counts as
  // inside, while 4 does not.
  PushRow({1.5, 2.5, 3, 4});
  ASSERT_EQ(BuiltinInterp1(ctx, 3, 1, 0), kOk);
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  ASSERT_EQ(PopMatrix(ctx, &rows, &cols, &re, &im), kOk);
  ASSERT_EQ(rows * cols, 4);
  EXPECT_EQ(re[0], 15);
  EXPECT_EQ(re[1], 30);
  EXPECT_EQ(re[2], 40);
  EXPECT_TRUE(std::isnan(re[3]));
}

TEST_F(Interp1Test, TablesOfDifferentLengthsAreRefused) {
  PushRow({1, 2, 3});
  PushRow({10, 20});
  PushRow({2});
  EXPECT_EQ(BuiltinInterp1(ctx, 3, 1, 0), kErrBadDim);
}

}  // namespace
}  // namespace kvx
