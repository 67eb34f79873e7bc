/*
 * Checks the circular and hyperbolic built-ins against known values, mostly through one
 * parameterised test fed by two tables. Each table row names a function by family, letter and
 * reciprocal flag, and the test pushes the input, calls the matching dispatcher and compares the
 * real and imaginary parts within a tolerance. Separate tests cover refused classes and letters,
 * and the two-operand arctangent. A refused call leaves its operands on the stack, which those
 * tests rely on when they retry or pop.
 */
#include "engine/corelib/trigonometric.h"

#include <cmath>
#include <limits>

#include "engine/core/error_codes.h"
#include "tests/engine/corelib/numeric_fixture.h"

namespace kvx {
namespace trigonometric_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The nearest double to pi is not pi itself, which is why the table expects sin(kPi) to be about
// 1.22e-16 instead of 0.
constexpr double kPi = 3.141592653589793;
// acosh(2) = ln(2 + sqrt(3)). It is also the size of the imaginary part of asin(2) and acos(2).
constexpr double kAcosh2 = 1.3169578969248166;

// A small letter selects the direct function and a capital its inverse. With reciprocal set, a
// direct function is inverted after evaluation, while an inverse one takes 1/x: asec(2) is
// acos(0.5) = pi/3. An empty want_im requires a real result, not merely a zero imaginary part.
struct Case {
  const char* name;
  bool hyperbolic;
  char letter;
  int reciprocal;
  std::vector<double> re, im;            // input row (im empty: real)
  std::vector<double> want_re, want_im;  // want_im empty: real result
  double ulps;
};

// Adds the parameter to NumericFixture by a second base, so the plain tests at the end can use the
// same fixture without a table row.
class TrigTest : public NumericFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(TrigTest, MatchesTable) {
  const Case& c = GetParam();
  PushRowVec(c.re, c.im);
  const int rc = c.hyperbolic ? BuiltinHyperbolic(ctx, c.letter, c.reciprocal)
                              : BuiltinTrig(ctx, c.letter, c.reciprocal);
  ASSERT_EQ(rc, kOk) << c.name;
  const NumericValue v = Read();
  // Whether the result is complex is checked apart from its values, since a real input such as
  // asin(2) must turn complex and most others must stay real.
  EXPECT_EQ(v.complex, !c.want_im.empty()) << c.name;
  ExpectNear(v.re, c.want_re, c.ulps, c.name);
  if (!c.want_im.empty()) ExpectNear(v.im, c.want_im, c.ulps, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Trigonometric, TrigTest,
    ::testing::Values(
        Case{"sin", false, 's', 0, {kPi, 0}, {}, {1.2246467991473532e-16, 0}, {}, 2},
        Case{"sec", false, 'c', 1, {0}, {}, {1}, {}, 0},
        Case{"csc", false, 's', 1, {0}, {}, {kInf}, {}, 0},
        Case{"cot", false, 't', 1, {0}, {}, {kInf}, {}, 0},
        Case{"sinc", false, 'n', 0, {0, 1, 0.5}, {}, {1, 3.8981718325193755e-17, 2 / kPi}, {}, 4},
        Case{"asin", false, 'S', 0, {2, -2}, {}, {kPi / 2, -kPi / 2}, {-kAcosh2, kAcosh2}, 2},
        Case{"acos", false, 'C', 0, {2, -2}, {}, {0, kPi}, {kAcosh2, -kAcosh2}, 2},
        Case{"asin [0 2]", false, 'S', 0, {0, 2}, {}, {0, kPi / 2}, {0, -kAcosh2}, 2},
        Case{"acos NaN", false, 'C', 0, {kNaN}, {}, {kPi}, {kNaN}, 0},
        Case{"asec", false, 'C', 1, {2}, {}, {kPi / 3}, {}, 2},
        Case{"acot", false, 'T', 1, {0}, {}, {kPi / 2}, {}, 0},
        Case{"acsc", false, 'S', 1, {0.5}, {}, {kPi / 2}, {-kAcosh2}, 2},
        Case{"sin i", false, 's', 0, {0}, {1}, {0}, {1.1752011936438014}, 2},
        Case{"cos i", false, 'c', 0, {0}, {1}, {1.5430806348152437}, {0}, 2},
        Case{"tan i", false, 't', 0, {0}, {1}, {0}, {0.7615941559557649}, 2},
        Case{"tan 1+i", false, 't', 0, {1}, {1}, {0.2717525853195117}, {1.0839233273386946}, 4},
        Case{"asin complex 2", false, 'S', 0, {2}, {0}, {kPi / 2}, {-kAcosh2}, 4},
        Case{"acos complex", false, 'C', 0, {1}, {1}, {0.9045568943023814}, {-1.0612750619050357}, 4},
        Case{"atan complex", false, 'T', 0, {1}, {1}, {1.0172219678978514}, {0.4023594781085251}, 4},
        Case{"sinc complex", false, 'n', 0, {0, 0.5}, {0, 0.5}, {1, 0.7986963159564631}, {0, -0.7986963159564631}, 8},
        Case{"sec complex", false, 'c', 1, {1}, {1}, {0.4983370305551868}, {0.591083841721045}, 4},
        Case{"atan2 real through atan", false, 'T', 0, {1, -1}, {}, {kPi / 4, -kPi / 4}, {}, 1}));

// atanh(1) stays real as Inf, while atanh(2) has the real part 0.5 ln 3 = 0.5493 and the imaginary
// part pi/2. Below 1, acosh turns complex: 0.5 gives acos(0.5) = 1.0472 as its imaginary part.
// tanh(800) must be 1 although exp(800) overflows a double, so dividing sinh by cosh would give
// NaN. The reciprocal inverses use 1/x: acoth(2) is atanh(0.5).
INSTANTIATE_TEST_SUITE_P(
    Hyperbolic, TrigTest,
    ::testing::Values(
        Case{"atanh", true, 'T', 0, {1, 0.5}, {}, {kInf, 0.5493061443340549}, {}, 2},
        Case{"atanh 2", true, 'T', 0, {2, -2}, {}, {0.5493061443340549, -0.5493061443340549}, {kPi / 2, kPi / 2}, 2},
        Case{"acosh 1", true, 'C', 0, {1, 2}, {}, {0, kAcosh2}, {}, 2},
        Case{"acosh below 1", true, 'C', 0, {0.5, -1, -2}, {}, {0, 0, -kAcosh2}, {1.0471975511965979, kPi, kPi}, 4},
        Case{"asinh", true, 'S', 0, {-1, 1, 0}, {}, {-0.881373587019543, 0.881373587019543, 0}, {}, 2},
        Case{"sinh", true, 's', 0, {kInf, -kInf, 1}, {}, {kInf, -kInf, 1.1752011936438014}, {}, 2},
        Case{"cosh tanh 0", true, 'c', 0, {0}, {}, {1}, {}, 0},
        Case{"tanh", true, 't', 0, {0, 1, 800, -800, kNaN}, {}, {0, 0.7615941559557649, 1, -1, kNaN}, {}, 2},
        Case{"coth large", true, 't', 1, {-1000}, {}, {-1}, {}, 0},
        Case{"sech", true, 'c', 1, {0}, {}, {1}, {}, 0},
        Case{"csch 0", true, 's', 1, {0}, {}, {kInf}, {}, 0},
        Case{"acoth 2", true, 'T', 1, {2}, {}, {0.5493061443340549}, {}, 2},
        Case{"asech 0.5", true, 'C', 1, {0.5}, {}, {kAcosh2}, {}, 2},
        Case{"sinh i", true, 's', 0, {0}, {1}, {0}, {0.8414709848078965}, 2},
        Case{"cosh i", true, 'c', 0, {0}, {1}, {0.5403023058681398}, {0}, 2},
        Case{"tanh 1+i", true, 't', 0, {1}, {1}, {1.0839233273386946}, {0.2717525853195117}, 4},
        Case{"asinh complex", true, 'S', 0, {1}, {1}, {1.0612750619050357}, {0.6662394324925153}, 4},
        Case{"acosh complex", true, 'C', 0, {1}, {1}, {1.0612750619050357}, {0.9045568943023814}, 4},
        Case{"atanh complex", true, 'T', 0, {1}, {1}, {0.4023594781085251}, {1.0172219678978514}, 4},
        Case{"csch complex zero", true, 's', 1, {0}, {0}, {kInf}, {0}, 0}));

TEST_F(NumericFixture, TrigRefusesOtherClassesAndLetters) {
  PushInt8Row({1});
  EXPECT_EQ(BuiltinTrig(ctx, 's', 0), kErrWrongType46);
  // Uses the same operand as the call above, which works because a refusal does not consume it.
  EXPECT_EQ(BuiltinHyperbolic(ctx, 's', 0), kErrWrongType46);
  PopValue(ctx);
  PushScalar(1);
  EXPECT_EQ(BuiltinTrig(ctx, 'x', 0), kErrNotSupported);
  // The letter n, which selects sinc in the circular family, has no hyperbolic counterpart.
  EXPECT_EQ(BuiltinHyperbolic(ctx, 'n', 0), kErrNotSupported);
}

TEST_F(NumericFixture, Atan2ExpandsScalarsAndUsesRealParts) {
  // The first operand is y and the second x. The scalar y = 1 is paired with both x values: (1, 1)
  // lies at pi/4 and (1, -1) at 3 pi/4.
  PushScalar(1);
  PushRowVec({1, -1});
  ASSERT_EQ(BuiltinAtan2(ctx), kOk);
  ASSERT_EQ(Depth(), 1);
  ExpectNear(Read().re, {kPi / 4, 3 * kPi / 4}, 1, "atan2(1, [1 -1])");
  PopValue(ctx);
  // The imaginary part 5 is dropped instead of refused, so this is atan2(1, 1) and the result is
  // real.
  PushRowVec({1}, {5});
  PushScalar(1);
  ASSERT_EQ(BuiltinAtan2(ctx), kOk);
  const NumericValue v = Read();
  EXPECT_FALSE(v.complex);
  ExpectNear(v.re, {kPi / 4}, 1, "atan2(1 + 5i, 1)");
}

TEST_F(NumericFixture, Atan2Errors) {
  PushRowVec({1, 2});
  PushRowVec({1, 2, 3});
  EXPECT_EQ(BuiltinAtan2(ctx), kErrIncompSize);
  // Both operands are still on the stack after the size error, hence the two pops below.
  EXPECT_EQ(Depth(), 2);
  PopValue(ctx);
  PopValue(ctx);
  PushInt8Row({1});
  // One integer operand is enough for a refusal, even when the other is a double.
  PushScalar(1);
  EXPECT_EQ(BuiltinAtan2(ctx), kErrWrongType46);
}

}  // namespace
}  // namespace trigonometric_test
}  // namespace kvx
