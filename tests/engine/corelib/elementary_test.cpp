/*
 * These tests check the rounding and exp/log/sqrt handlers of the engine against tables of
 * expected rows. A parameterised test pushes one input row, real or complex, calls the handler
 * with its selector letter, and reads the value left on the stack. Later tests cover refused
 * operand classes, an N-d operand and a context with too little data space. The fixture owns the
 * context, so values stay on its stack between calls of one test until they are popped.
 */
#include "engine/corelib/elementary.h"

#include <cmath>
#include <limits>

#include "engine/core/error_codes.h"
#include "tests/engine/corelib/numeric_fixture.h"

namespace kvx {
namespace elementary_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

enum Handler { kRound, kExpLog, kRealSqrtLog };

// An empty vector here means that the part is absent, not that it is zero. An expected imaginary
// row of zeros therefore still demands a complex result, as in the expm1 case with imaginary
// inputs {0, 0}.
struct Case {
  Handler handler;
  char selector;
  std::vector<double> re, im;            // input row (im empty: real)
  std::vector<double> want_re, want_im;  // want_im empty: real result
  double ulps;
};

// The default branch serves kRealSqrtLog, so a new Handler value without its own case would run
// BuiltinRealSqrtLog.
int RunHandler(EngineContext* ctx, Handler h, char sel) {
  switch (h) {
    case kRound: return BuiltinRound(ctx, sel);
    case kExpLog: return BuiltinExpLog(ctx, sel);
    default: return BuiltinRealSqrtLog(ctx, sel);
  }
}

class ElementaryTest : public NumericFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(ElementaryTest, MatchesTable) {
  const Case& c = GetParam();
  PushRowVec(c.re, c.im);
  ASSERT_EQ(RunHandler(ctx, c.handler, c.selector), kOk);
  // The result has to replace the operand: one value was pushed and one must remain.
  ASSERT_EQ(Depth(), 1);
  const NumericValue v = Read();
  // Whether the result is complex is checked apart from its numbers, since a result that should
  // have turned real or complex could still have the right real part.
  EXPECT_EQ(v.complex, !c.want_im.empty());
  ExpectNear(v.re, c.want_re, c.ulps, "re");
  if (!c.want_im.empty()) ExpectNear(v.im, c.want_im, c.ulps, "im");
}

// This is 2^52, from where neighbouring doubles are 1 apart. Adding 0.5 to 2^52 + 1 gives a tie
// that goes to the even 2^52 + 2, so floor(x + 0.5) would be one too large. Likewise
// 0.49999999999999994 + 0.5 rounds to 1, although the right answer is 0.
const double kTwo52 = 4503599627370496.0;

// Selector 'r' sends halves towards plus infinity: -2.5 gives -2, 2.5 gives 3 and -0.5 gives 0.
// Complex input is rounded part by part, so 2.5 - 2.5i becomes 3 - 2i.
INSTANTIATE_TEST_SUITE_P(
    Rounding, ElementaryTest,
    ::testing::Values(
        Case{kRound, 'f', {-2.5, 2.5, kInf, -kInf}, {}, {-3, 2, kInf, -kInf}, {}, 0},
        Case{kRound, 'c', {-2.5, 2.5}, {}, {-2, 3}, {}, 0},
        Case{kRound, 't', {-2.5, 2.7, -0.2}, {}, {-2, 2, 0}, {}, 0},
        Case{kRound, 'r', {-2.5, 2.5, -0.5, 1.4999999999999998}, {}, {-2, 3, 0, 1}, {}, 0},
        // Exact half-up: the sum x + 0.5 is never rounded.
        Case{kRound, 'r', {0.49999999999999994, kTwo52 + 1, -kTwo52 - 1, 0.5}, {},
             {0, kTwo52 + 1, -kTwo52 - 1, 1}, {}, 0},
        Case{kRound, 'r', {kNaN, kInf}, {}, {kNaN, kInf}, {}, 0},
        Case{kRound, 'f', {3.7}, {2.2}, {3}, {2}, 0},
        Case{kRound, 'r', {2.5}, {-2.5}, {3}, {-2}, 0}));

// One negative element makes the whole log or sqrt row complex: sqrt of {4, -9} is {2, 3i}, while
// {16, 0} stays real. Selector 'L' differs, as real -2 gives NaN and no imaginary part. The 1e-20
// inputs of 'L' and 'E' would come out as 0 if 1 were really added to or subtracted from them. The
// kRealSqrtLog rows return NaN for negative input and ignore an imaginary part, so 4 + 5i gives 2.
INSTANTIATE_TEST_SUITE_P(
    ExpLog, ElementaryTest,
    ::testing::Values(
        Case{kExpLog, 'e', {kInf, -kInf, 0, 1, kNaN}, {}, {kInf, 0, 1, std::exp(1.0), kNaN}, {}, 0},
        Case{kExpLog, 'e', {0}, {kPi}, {-1}, {1.2246467991473532e-16}, 2},
        Case{kExpLog, 'l', {-1}, {}, {0}, {kPi}, 0},
        Case{kExpLog, 'l', {1, -1}, {}, {0, 0}, {0, kPi}, 0},
        Case{kExpLog, 'l', {0, 1}, {}, {-kInf, 0}, {}, 0},
        Case{kExpLog, 'l', {kNaN}, {}, {kNaN}, {kPi}, 0},
        Case{kExpLog, '1', {-10}, {}, {1}, {1.3643763538418412}, 1},
        Case{kExpLog, '2', {-8}, {}, {3}, {4.532360141827194}, 1},
        Case{kExpLog, 'l', {0}, {1}, {0}, {kPi / 2}, 1},
        Case{kExpLog, '1', {0}, {10}, {1}, {0.6821881769209206}, 2},
        Case{kExpLog, 's', {-4}, {}, {0}, {2}, 0},
        Case{kExpLog, 's', {4, -9}, {}, {2, 0}, {0, 3}, 0},
        Case{kExpLog, 's', {16, 0}, {}, {4, 0}, {}, 0},
        Case{kExpLog, 's', {-4, 3, 0, kNaN}, {0, -4, 0, 0}, {0, 2, 0, kNaN}, {2, -1, 0, kNaN}, 1},
        Case{kExpLog, 'L', {1e-20, -1, 1}, {}, {1e-20, -kInf, std::log(2.0)}, {}, 1},
        Case{kExpLog, 'L', {-2}, {}, {kNaN}, {}, 0},
        Case{kExpLog, 'L', {1e-20, 1}, {0, 1}, {1e-20, 0.8047189562170503}, {0, 0.4636476090008061}, 4},
        Case{kExpLog, 'E', {1e-20, -kInf, kNaN, 1, kInf}, {}, {1e-20, -1, kNaN, std::exp(1.0) - 1, kInf}, {}, 2},
        Case{kExpLog, 'E', {1e-20, -kInf}, {0, 0}, {1e-20, -1}, {0, 0}, 1},
        Case{kExpLog, 'E', {0}, {1}, {-0.45969769413186023}, {0.8414709848078965}, 4},
        Case{kRealSqrtLog, 'l', {-1, 0, std::exp(2.0)}, {}, {kNaN, -kInf, 2}, {}, 1},
        Case{kRealSqrtLog, 's', {4}, {5}, {2}, {}, 0},
        Case{kRealSqrtLog, 's', {-4, 9}, {}, {kNaN, 3}, {}, 0}));

TEST_F(NumericFixture, ElementaryRefusesOtherClasses) {
  PushInt8Row({3});
  EXPECT_EQ(BuiltinRound(ctx, 'f'), kErrWrongType46);
  EXPECT_EQ(BuiltinExpLog(ctx, 'e'), kErrWrongType46);
  // One pop is enough after two calls, because each refused call leaves its operand where it was.
  PopValue(ctx);
  PushSingleRow({4});
  EXPECT_EQ(BuiltinRealSqrtLog(ctx, 's'), kErrWrongType46);
  EXPECT_EQ(BuiltinExpLog(ctx, 's'), kErrWrongType46);
  PopValue(ctx);
  PushScalar(2);
  EXPECT_EQ(BuiltinExpLog(ctx, 'x'), kErrNotSupported);
  EXPECT_EQ(BuiltinRealSqrtLog(ctx, 'e'), kErrNotSupported);
  // Both unsupported selectors must leave the scalar 2 untouched on the stack.
  EXPECT_EQ(Read().re, std::vector<double>{2});
}

// An N-d array keeps its dims and becomes a complex block.
TEST_F(NumericFixture, LogOfNdArrayBecomesComplexBlock) {
  double* re = nullptr;
  const int32_t dims[3] = {1, 2, 2};
  ASSERT_EQ(PushNDArray(ctx, 3, dims, &re, nullptr), kOk);
  // The logs of 1, -1, e and -e are 0, i*pi, 1 and 1 + i*pi, so both parts of the result vary
  // within the block.
  re[0] = 1, re[1] = -1, re[2] = std::exp(1.0), re[3] = -std::exp(1.0);
  ASSERT_EQ(BuiltinExpLog(ctx, 'l'), kOk);
  const NumericValue v = Read();
  EXPECT_FALSE(v.plain);
  EXPECT_EQ(v.dims, (std::vector<uint32_t>{1, 2, 2}));
  ExpectNear(v.re, {0, 0, 1, 1}, 1, "re");
  ExpectNear(v.im, {0, kPi, 0, kPi}, 0, "im");
}

// With no room for the imaginary block the error is the data overflow.
TEST(ElementaryRoom, SqrtWithoutRoomForImaginaryPart) {
  // A vector of uint64_t gives the context block 8-byte alignment, which a plain byte buffer would
  // not promise.
  std::vector<uint64_t> block(kMinContextBlockSize / 8);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(block.data(), kMinContextBlockSize, &ctx), kOk);
  // The matrix takes all the free data space but one unit, so it fits itself while a second block
  // of n values for the imaginary part cannot.
  const int32_t n = ctx->data_capacity - ctx->data_top - 1;
  double* re = nullptr;
  ASSERT_EQ(PushMatrix(ctx, 1, n, &re, nullptr), kOk);
  for (int32_t k = 0; k < n; ++k) re[k] = -1.0;
  EXPECT_EQ(BuiltinExpLog(ctx, 's'), kErrDataOverflow);
}

}  // namespace
}  // namespace elementary_test
}  // namespace kvx
