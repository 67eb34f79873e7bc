/*
 * Tests polynomial and matrix convolution, polynomial addition and polynomial division on the
 * engine's value stack. Parameterized fixtures push the operands of a table row in order, call the
 * handler, and compare the return code, the stack depth and the result. Separate tests cover what
 * the tables cannot: inputs kept after an error, a stop request from the host, and agreement with
 * a plain loop on generated data. Matrix elements are listed row by row throughout.
 */
#include "engine/corelib/convolution.h"

#include "engine/core/error_codes.h"
#include "tests/engine/corelib/numeric_fixture.h"

namespace kvx {
namespace convolution_test {
namespace {

// An empty im means a real matrix. That differs from an im full of zeros, which stands for a
// complex value whose imaginary part happens to be zero.
struct Mat {
  int32_t rows, cols;
  std::vector<double> re, im;
};

// An input of a case: a matrix, a shape text or a dimension.
struct Arg {
  // Selects which member PushArg reads: text for kText, m.re[0] for kNumber, and the whole of m
  // for kMatrix.
  enum Kind { kMatrix, kText, kNumber } kind;
  Mat m;
  const char* text = "";
};
Arg M(int32_t r, int32_t c, std::vector<double> re, std::vector<double> im = {}) {
  return Arg{Arg::kMatrix, Mat{r, c, std::move(re), std::move(im)}};
}
Arg T(const char* s) { return Arg{Arg::kText, Mat{}, s}; }
Arg N(double x) { return Arg{Arg::kNumber, Mat{1, 1, {x}, {}}}; }

// For a row that expects an error, want is never looked at and stays {}.
struct Case {
  const char* name;
  int op;  // 1 conv, 2 conv2, 3 addpol
  std::vector<Arg> args;
  int want_rc;
  Mat want;
};

class ConvTest : public NumericFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void PushArg(const Arg& a) {
    if (a.kind == Arg::kText) return PushText(a.text);
    if (a.kind == Arg::kNumber) return PushScalar(a.m.re[0]);
    Push(a.m.rows, a.m.cols, a.m.re, a.m.im);
  }
};

TEST_P(ConvTest, MatchesTable) {
  const Case& c = GetParam();
  for (const Arg& a : c.args) PushArg(a);
  const int n = static_cast<int>(c.args.size());
  // The count includes a trailing shape or dimension. BuiltinAddpol takes no count, so its rows
  // must supply exactly two operands.
  const int rc = c.op == 1 ? BuiltinConv(ctx, n) : c.op == 2 ? BuiltinConv2(ctx, n) : BuiltinAddpol(ctx);
  ASSERT_EQ(rc, c.want_rc) << c.name;
  if (rc != kOk) return;
  // The inputs must have been replaced by a single result.
  ASSERT_EQ(Depth(), 1) << c.name;
  const NumericValue v = Read();
  EXPECT_EQ(v.dims, (std::vector<uint32_t>{uint32_t(c.want.rows), uint32_t(c.want.cols)})) << c.name;
  EXPECT_EQ(v.re, c.want.re) << c.name;
  // Compared for real results too, so a result that gains or loses its imaginary part fails even
  // if the values are zero.
  EXPECT_EQ(v.im, c.want.im) << c.name;
}

const Mat kEmpty{0, 0, {}, {}};

// Full length is m + k - 1. For {1, 2, 3} with three ones the full result is 1 3 6 5 3, and "same"
// keeps the middle 3 6 5. Shape names may be shortened, as "v" shows, but not capitalized or
// extended. With dimension 1, two rows are convolved column by column; each column has one
// element, giving 1*1 and 2*3.
INSTANTIATE_TEST_SUITE_P(
    Conv, ConvTest,
    ::testing::Values(
        Case{"rows", 1, {M(1, 2, {1, 2}), M(1, 2, {1, 3})}, kOk, {1, 3, {1, 5, 6}, {}}},
        Case{"columns", 1, {M(2, 1, {1, 2}), M(2, 1, {1, 3})}, kOk, {3, 1, {1, 5, 6}, {}}},
        Case{"same", 1, {M(1, 3, {1, 2, 3}), M(1, 3, {1, 1, 1}), T("same")}, kOk, {1, 3, {3, 6, 5}, {}}},
        Case{"valid", 1, {M(1, 3, {1, 2, 3}), M(1, 2, {1, 1}), T("v")}, kOk, {1, 2, {3, 5}, {}}},
        Case{"valid empty", 1, {M(1, 2, {1, 2}), M(1, 3, {1, 2, 3}), T("valid")}, kOk, kEmpty},
        Case{"full text", 1, {M(1, 2, {1, 2}), M(1, 2, {1, 3}), T("")}, kOk, {1, 3, {1, 5, 6}, {}}},
        Case{"dim 1 of rows", 1, {M(1, 2, {1, 2}), M(1, 2, {1, 3}), N(1)}, kOk, {1, 2, {1, 6}, {}}},
        Case{"each column", 1, {M(2, 2, {1, 2, 3, 4}), M(2, 1, {1, 1})}, kOk, {3, 2, {1, 2, 4, 6, 3, 4}, {}}},
        Case{"dim 2 of matrix", 1, {M(2, 2, {1, 2, 3, 4}), M(1, 2, {1, 1}), N(2)}, kOk, {2, 3, {1, 3, 2, 3, 7, 4}, {}}},
        Case{"complex columns", 1, {M(2, 2, {1, 2, 3, 4}, {1, 0, 0, 1}), M(2, 1, {1, 1})}, kOk,
             {3, 2, {1, 2, 4, 6, 3, 4}, {1, 0, 1, 1, 0, 1}}},
        Case{"both complex", 1, {M(1, 1, {0}, {1}), M(1, 2, {1, 0}, {0, 1})}, kOk, {1, 2, {0, -1}, {1, 0}}},
        Case{"empty operand", 1, {M(0, 0, {}), M(1, 2, {1, 2})}, kOk, kEmpty},
        Case{"capital shape", 1, {M(1, 2, {1, 2}), M(1, 2, {1, 3}), T("Same")}, kErrUnknownOpt, {}},
        Case{"unknown shape", 1, {M(1, 2, {1, 2}), M(1, 2, {1, 3}), T("x")}, kErrUnknownOpt, {}},
        Case{"long shape", 1, {M(1, 2, {1, 2}), M(1, 2, {1, 3}), T("validity")}, kErrUnknownOpt, {}},
        Case{"dim 3", 1, {M(1, 2, {1, 2}), M(1, 2, {1, 3}), N(3)}, kErrBadDim, {}},
        Case{"incompatible", 1, {M(2, 2, {1, 2, 3, 4}), M(2, 3, {1, 1, 1, 1, 1, 1})}, kErrIncompSize, {}}));

// "Kernel order" uses an uneven kernel so that a missing flip would show: 1, 2+10, 3+20, 30.
// "Same" on 2x2 inputs starts at offset (2-1)/2 = 0 and so keeps the top left corner. An empty
// kernel returns the first operand, whereas conv gives an empty result for an empty operand.
INSTANTIATE_TEST_SUITE_P(
    Conv2, ConvTest,
    ::testing::Values(
        Case{"full", 2, {M(2, 2, {1, 2, 3, 4}), M(2, 2, {1, 1, 1, 1})}, kOk, {3, 3, {1, 3, 2, 4, 10, 6, 3, 7, 4}, {}}},
        Case{"same", 2, {M(2, 2, {1, 2, 3, 4}), M(2, 2, {1, 1, 1, 1}), T("same")}, kOk, {2, 2, {1, 3, 4, 10}, {}}},
        Case{"valid", 2, {M(2, 2, {1, 2, 3, 4}), M(2, 2, {1, 1, 1, 1}), T("valid")}, kOk, {1, 1, {10}, {}}},
        Case{"kernel order", 2, {M(1, 3, {1, 2, 3}), M(1, 2, {1, 10})}, kOk, {1, 4, {1, 12, 23, 30}, {}}},
        Case{"same 3x3", 2, {M(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), M(3, 1, {1, 0, -1}), T("s")}, kOk,
             {3, 3, {4, 5, 6, 6, 6, 6, -4, -5, -6}, {}}},
        Case{"empty kernel", 2, {M(1, 2, {1, 2}), M(0, 0, {})}, kOk, {1, 2, {1, 2}, {}}},
        Case{"valid too small", 2, {M(1, 2, {1, 2}), M(2, 2, {1, 1, 1, 1}), T("valid")}, kOk, kEmpty},
        Case{"one complex", 2, {M(1, 2, {1, 2}, {1, 0}), M(1, 2, {1, 1})}, kOk, {1, 3, {1, 3, 2}, {1, 1, 0}}},
        Case{"both complex", 2, {M(1, 1, {0}, {1}), M(1, 1, {0}, {1})}, kOk, {1, 1, {-1}, {0}}},
        Case{"shape not text", 2, {M(1, 1, {1}), M(1, 1, {1}), N(1)}, kErrWrongType46, {}},
        Case{"bad shape", 2, {M(1, 1, {1}), M(1, 1, {1}), T("full ")}, kErrUnknownOpt, {}}));

// Operands are aligned at their last element, where the constant term sits: {1, 2, 3} plus {1, 1}
// is {1, 3, 4}. A row and a column meet in the bottom right corner of a 2x2 result, which gives 2
// + 2 = 4 there and 0 in the untouched top left.
INSTANTIATE_TEST_SUITE_P(
    Addpol, ConvTest,
    ::testing::Values(
        Case{"q shorter", 3, {M(1, 3, {1, 2, 3}), M(1, 2, {1, 1})}, kOk, {1, 3, {1, 3, 4}, {}}},
        Case{"p shorter", 3, {M(1, 2, {1, 1}), M(1, 3, {1, 2, 3})}, kOk, {1, 3, {1, 3, 4}, {}}},
        Case{"p empty", 3, {M(0, 0, {}), M(1, 2, {1, 2})}, kOk, {1, 2, {1, 2}, {}}},
        Case{"q empty", 3, {M(1, 2, {1, 2}), M(0, 0, {})}, kOk, {1, 2, {1, 2}, {}}},
        Case{"row and column", 3, {M(1, 2, {1, 2}), M(2, 1, {1, 2})}, kOk, {2, 2, {0, 1, 1, 4}, {}}},
        Case{"real and complex", 3, {M(1, 1, {1}), M(1, 1, {0}, {2})}, kOk, {1, 1, {1}, {2}}},
        Case{"both complex", 3, {M(1, 2, {1, 2}, {1, 1}), M(1, 1, {1}, {1})}, kOk, {1, 2, {1, 3}, {1, 2}}}));

// The table stops at the return code for failing rows, so the rule that a refused call keeps its
// operands needs its own test.
TEST_F(NumericFixture, ConvRefusesIntegerOperandsAndKeepsThem) {
  PushInt8Row({1, 2});
  PushRowVec({1, 3});
  EXPECT_EQ(BuiltinConv(ctx, 2), kErrWrongType46);
  EXPECT_EQ(Depth(), 2);
}

TEST_F(NumericFixture, ConvDimErrorLeavesInputs) {
  PushRowVec({1, 2});
  PushRowVec({1, 3});
  // Dimensions count from 1, so 0 lies just below the valid range.
  PushScalar(0);
  EXPECT_EQ(BuiltinConv(ctx, 3), kErrBadDim);
  EXPECT_EQ(Depth(), 3);
}

// The remainder r is compared only when nargout is 2; rows with one output leave it empty.
struct DeconvCase {
  const char* name;
  Mat u, v;
  int nargout;
  int want_rc;
  Mat q, r;
};

class DeconvTest : public NumericFixture, public ::testing::WithParamInterface<DeconvCase> {};

TEST_P(DeconvTest, MatchesTable) {
  const DeconvCase& c = GetParam();
  Push(c.u.rows, c.u.cols, c.u.re, c.u.im);
  Push(c.v.rows, c.v.cols, c.v.re, c.v.im);
  ASSERT_EQ(BuiltinDeconv(ctx, c.nargout), c.want_rc) << c.name;
  if (c.want_rc != kOk) return;
  ASSERT_EQ(Depth(), c.nargout) << c.name;
  const auto check = [&](int depth, const Mat& m, const char* what) {
    const NumericValue v = Read(depth);
    EXPECT_EQ(v.dims, (std::vector<uint32_t>{uint32_t(m.rows), uint32_t(m.cols)})) << c.name << what;
    EXPECT_EQ(v.re, m.re) << c.name << what;
    EXPECT_EQ(v.im, m.im) << c.name << what;
  };
  // The quotient lies at depth 0 and the remainder, if requested, at depth 1.
  check(0, c.q, " q");
  if (c.nargout == 2) check(1, c.r, " r");
}

// The remainder has one element fewer than the divisor and is padded on the left, so 2 divided by
// a three-term divisor leaves {0, 2}. The quotient follows the orientation of the dividend, not of
// the divisor. A complex divisor makes both outputs complex, even where the imaginary parts are
// zero.
INSTANTIATE_TEST_SUITE_P(
    Deconv, DeconvTest,
    ::testing::Values(
        DeconvCase{"exact", {1, 3, {1, 5, 6}, {}}, {1, 2, {1, 2}, {}}, 2, kOk, {1, 2, {1, 3}, {}}, {1, 1, {0}, {}}},
        DeconvCase{"column", {3, 1, {1, 5, 6}, {}}, {1, 2, {1, 2}, {}}, 1, kOk, {2, 1, {1, 3}, {}}, {}},
        DeconvCase{"remainder", {1, 3, {1, 5, 7}, {}}, {1, 2, {1, 2}, {}}, 2, kOk, {1, 2, {1, 3}, {}}, {1, 1, {1}, {}}},
        DeconvCase{"short dividend", {1, 2, {1, 2}, {}}, {1, 3, {1, 2, 3}, {}}, 2, kOk, kEmpty, {1, 2, {1, 2}, {}}},
        DeconvCase{"scalar dividend", {1, 1, {2}, {}}, {1, 3, {1, 2, 3}, {}}, 2, kOk, kEmpty, {1, 2, {0, 2}, {}}},
        DeconvCase{"complex divisor", {1, 2, {0, 1}, {}}, {1, 2, {0, 1}, {1, 0}}, 2, kOk,
                   {1, 1, {0}, {0}}, {1, 1, {1}, {0}}},
        DeconvCase{"complex dividend", {1, 2, {2, 4}, {2, 0}}, {1, 1, {2}, {}}, 1, kOk,
                   {1, 2, {1, 2}, {1, 0}}, {}},
        DeconvCase{"empty divisor", {1, 2, {1, 2}, {}}, {0, 0, {}, {}}, 1, kErrIncompSize, {}, {}},
        DeconvCase{"matrix dividend", {2, 2, {1, 2, 3, 4}, {}}, {1, 2, {1, 2}, {}}, 1, kErrIncompSize, {}, {}}));

TEST_F(NumericFixture, Conv2StopsWhenTheHostAsks) {
  // The callback asks for a stop each time it is called, so the handler must give up even on this
  // tiny input.
  ctx->stop_callback = [](uintptr_t) { return true; };
  PushRowVec({1, 2});
  PushRowVec({1, 1});
  EXPECT_EQ(BuiltinConv2(ctx, 2), kErrHalted);
}

}  // namespace
}  // namespace convolution_test
}  // namespace kvx

namespace kvx {
namespace convolution_test {
namespace {

// The blocked kernel must give the plain loop's sums bit for bit, for every
// shape and for lengths around the block size.
TEST_F(NumericFixture, ConvEqualsPlainLoopBitwise) {
  uint64_t seed = 7;
  const auto next = [&] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // The shift keeps 53 bits, and dividing by 2^53 gives a value in [0, 1), moved to [-0.5, 0.5).
    // Such fractions make sums round, so a different order of additions can show in the last bits.
    // The fixed seed repeats the same data in each run.
    return static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
  };
  const char* shapes[] = {"full", "same", "valid"};
  for (int m : {1, 3, 4, 5, 9, 17}) {
    for (int k : {1, 2, 4, 6, 11}) {
      for (int sh = 0; sh < 3; ++sh) {
        std::vector<double> a(m), b(k);
        for (double& x : a) x = next();
        for (double& x : b) x = next();
        // Output j is element j + s of the full result. For m = 5 and k = 4, "same" takes 5
        // elements from offset 1 and "valid" takes 2 from offset 3.
        int64_t len = m + k - 1, s = 0;
        if (sh == 1) len = m, s = (k - 1) / 2;
        if (sh == 2) len = m - k + 1, s = k - 1;
        // The valid length goes negative when the kernel is much longer, for example 1 - 11 + 1 =
        // -9, and must not reach the vector's size.
        std::vector<double> want(len > 0 ? len : 0, 0.0);
        for (int64_t i = 0; i < m; ++i) {
          // Starting at s - i keeps the output index from going below zero; the second condition
          // ends the row at the window's edge.
          for (int64_t l = std::max<int64_t>(0, s - i); l < k && i + l - s < len; ++l) {
            // Each output collects its terms in rising order of i. Swapping the order could round
            // differently and break the exact comparison.
            want[i + l - s] += b[l] * a[i];
          }
        }
        PushRowVec(a);
        PushRowVec(b);
        PushText(shapes[sh]);
        ASSERT_EQ(BuiltinConv(ctx, 3), kOk);
        const NumericValue v = Read();
        EXPECT_EQ(v.re, want) << "m " << m << " k " << k << " " << shapes[sh];
        // One fixture serves all 90 combinations, so each result is removed before the next inputs
        // are pushed.
        PopValue(ctx);
      }
    }
  }
}

}  // namespace
}  // namespace convolution_test
}  // namespace kvx
