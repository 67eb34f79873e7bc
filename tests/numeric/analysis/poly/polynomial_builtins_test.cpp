// The polynomial built-ins on the value stack: evaluation, derivative and
// integral of coefficient rows, highest power first.
#include "numeric/analysis/poly/polynomial_builtins.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

// Coefficient rows go onto the stack, a built-in is called directly, and PopRow takes its result
// off before the next step pushes; the small integer values allow exact comparison.
class PolynomialTest : public ::testing::Test, protected ContextFixture {
 protected:
  PolynomialTest() : ContextFixture(size_t{1} << 20) {}

  void PushRow(const std::vector<double>& v) {
    double* re = nullptr;
    ASSERT_EQ(PushMatrix(ctx, 1, static_cast<int32_t>(v.size()), &re, nullptr), kOk);
    for (size_t i = 0; i < v.size(); ++i) re[i] = v[i];
  }
  std::vector<double> PopRow() {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    // A fatal ASSERT returns no value, so it cannot be used in a function with a result.
    EXPECT_EQ(PopMatrix(ctx, &rows, &cols, &re, &im), kOk);
    return std::vector<double>(re, re + int64_t{rows} * cols);
  }
};

TEST_F(PolynomialTest, ValueDerivativeAndIntegral) {
  PushRow({1, 2, 3});
  // The points go above the coefficients: x^2 + 2x + 3 at 0, 1 and 2 gives 3, 6 and 11.
  PushRow({0, 1, 2});
  ASSERT_EQ(BuiltinPolyval(ctx, 2, 1, 0), kOk);
  EXPECT_EQ(PopRow(), (std::vector<double>{3, 6, 11}));

  PushRow({1, 2, 3});
  ASSERT_EQ(BuiltinPolyder(ctx, 1, 1, 0), kOk);
  EXPECT_EQ(PopRow(), (std::vector<double>{2, 2}));

  // Integrating 2x + 2 gives x^2 + 2x, with a constant term of 0 at the end.
  PushRow({2, 2});
  ASSERT_EQ(BuiltinPolyint(ctx, 1, 1, 0), kOk);
  EXPECT_EQ(PopRow(), (std::vector<double>{1, 2, 0}));
}

}  // namespace
}  // namespace kvx
