// The element-wise conventions seen from C++: classes refused before any
// conversion, and the result written in place over the first non-scalar.
#include "numeric/analysis/special/elementwise_args.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "numeric/analysis/special/special_builtins.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

// Each test pushes arguments onto the context's value stack, calls a builtin with their count, and
// looks at the return code or at the result left on top. The fixture's context is shared by the
// pushes, the builtin and the reads, so push order is argument order.
class ElementwiseArgsTest : public ::testing::Test, protected ContextFixture {
 protected:
  // Returns the address of the row's data inside the context, which lets a test check later where
  // a result was written. EXPECT_EQ is used because ASSERT_EQ cannot return from a non-void
  // function.
  double* PushRow(std::initializer_list<double> values) {
    double* re = nullptr;
    EXPECT_EQ(PushMatrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), kOk);
    int i = 0;
    for (double v : values) re[i++] = v;
    return re;
  }
};

TEST_F(ElementwiseArgsTest, NonDoubleArgumentsAreWrongType) {
  const int32_t dims[2] = {1, 2};
  uint8_t* data = nullptr;
  ASSERT_EQ(PushIntArray(ctx, 2, dims, 4, false, &data), kOk);
  EXPECT_EQ(BuiltinErrorFunction(ctx, 1, 1, kSelectErf), kErrWrongType46);
  // Only the second argument is pushed here; the integer array from above still serves as the
  // first.
  PushRow({2.0});
  EXPECT_EQ(BuiltinElementKernel(ctx, 2, 1, kKernelGammaP), kErrWrongType46);
}

TEST_F(ElementwiseArgsTest, ResultTakesThePlaceOfTheFirstNonScalar) {
  struct Case {
    bool vector_first;
    // With x first and shape a second, P(2, 1) = 1 - 2/e = 0.2642, which appears in both rows: at
    // x = 1 in the first, at a = 2 in the second.
    double want[3];
  };
  // gammainc([1 2 3], 2) and gammainc(1, [1 2 3]).
  const Case cases[] = {{true, {0.26424111765711528, 0.59399415029016167, 0.80085172652854419}},
                        {false, {0.63212055882855778, 0.26424111765711528, 0.080301397071394179}}};
  for (const Case& tc : cases) {
    const int32_t before = ctx->descriptor_top;
    const double* first = tc.vector_first ? PushRow({1, 2, 3}) : PushRow({1});
    const double* second = tc.vector_first ? PushRow({2}) : PushRow({1, 2, 3});
    ASSERT_EQ(BuiltinElementKernel(ctx, 2, 1, kKernelGammaP), kOk);
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    ASSERT_EQ(GetMatrix(ctx, 0, &rows, &cols, &re, nullptr), kOk);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 3);
    // When the scalar comes first, the three results start at the scalar's address, not at the
    // vector's.
    EXPECT_EQ(re, first) << "the result starts where the first argument's data did";
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(re[i], tc.want[i], 1e-15);
    (void)second;
    PopValue(ctx);
    EXPECT_EQ(ctx->descriptor_top, before);
  }
}

TEST_F(ElementwiseArgsTest, UpperIncompleteGammaTakesShapeFirst) {
  // Gamma(a) - gamma(a, x) lower part: for a = 1 it is exp(-x).
  PushRow({1.0});
  // Swapped arguments would give Gamma(0.5, 1) = 0.2788 for the first element instead of exp(-0.5)
  // = 0.6065.
  PushRow({0.5, 2.0});
  ASSERT_EQ(BuiltinElementKernel(ctx, 2, 1, kKernelUpperGamma), kOk);
  double* re = nullptr;
  ASSERT_EQ(GetMatrix(ctx, 0, nullptr, nullptr, &re, nullptr), kOk);
  EXPECT_NEAR(re[0], std::exp(-0.5), 1e-7);
  EXPECT_NEAR(re[1], std::exp(-2.0), 1e-7);
}

TEST_F(ElementwiseArgsTest, ComplexArgumentsCountAsTheirRealPart) {
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(PushMatrix(ctx, 1, 2, &re, &im), kOk);
  re[0] = 0.5, re[1] = -1.0, im[0] = 2.0, im[1] = -1.0;
  ASSERT_EQ(BuiltinErrorFunction(ctx, 1, 1, kSelectErf), kOk);
  // Starts non-null so that the check below proves GetMatrix reported no imaginary part.
  double* out_im = &re[0];
  ASSERT_EQ(GetMatrix(ctx, 0, nullptr, nullptr, &re, &out_im), kOk);
  EXPECT_EQ(out_im, nullptr);
  EXPECT_DOUBLE_EQ(re[0], std::erf(0.5));
  EXPECT_DOUBLE_EQ(re[1], std::erf(-1.0));
}

}  // namespace
}  // namespace kvx
