/*
 * Runs the continuous and discrete margin built-ins through the interpreter-style call of the test
 * fixture and checks return code, number of results pushed and their values. Results come in a
 * fixed order: gain limits, phase margin, the frequencies of the gain limits, the frequency of the
 * phase margin. The expected numbers follow from closed-loop stability limits that can be worked
 * out by hand.
 */
#include "numeric/control/margin_builtins.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/numeric/control/control_builtin_fixture.h"

namespace kvx {
namespace {

using control_test::Call;
using control_test::ExpectMat;
using control_test::M;
using control_test::Mat;
using control_test::Row;
using control_test::Scalar;

TEST(MarginBuiltin, OutputsFirstOnTop) {
  // The loop is 0.5/(s + 1)^3. With an extra gain k the closed loop is s^3 + 3s^2 + 3s + 1 + 0.5k,
  // stable while 0 < 1 + 0.5k < 9, so k lies between -2 and 16. The limits are reached at
  // frequencies 0 and sqrt(3).
  const auto r = Call(&BuiltinMargin, {Scalar(0.5), Row({1, 3, 3, 1})}, 4);
  ASSERT_EQ(r.rc, kOk);
  ASSERT_EQ(r.depth, 4);
  ExpectMat(r.out[0], Row({-2, 16}), 1e-6);
  EXPECT_EQ(r.out[1].rows * r.out[1].cols, 0);  // |L| < 1 everywhere: no phase margin
  ExpectMat(r.out[2], Row({0, std::sqrt(3.0)}), 1e-6);
  EXPECT_EQ(r.out[3].rows * r.out[3].cols, 0);
  // The frequency where |1/(jw(jw + 1))| = 1, from w^4 + w^2 = 1.
  const double wc = std::sqrt((std::sqrt(5.0) - 1) / 2);
  const auto integrator = Call(&BuiltinMargin, {Scalar(1), Row({1, 1, 0})}, 4);
  ASSERT_EQ(integrator.rc, kOk);
  // Compared exactly, because a difference of two equal infinities is NaN and would fit no
  // tolerance.
  EXPECT_EQ(integrator.out[0].e, (std::vector<double>{-INFINITY, INFINITY}));
  ExpectMat(integrator.out[1], Scalar(M_PI / 2 - std::atan(wc)), 1e-6);
  EXPECT_EQ(integrator.out[2].e[1], INFINITY);
  ExpectMat(integrator.out[3], Scalar(wc), 1e-6);
  // Asking for fewer results must drop them from the end and leave the gain limits first.
  for (int nargout : {1, 2, 3}) {
    const auto part = Call(&BuiltinMargin, {Scalar(1), Row({1, 1, 0})}, nargout);
    ASSERT_EQ(part.rc, kOk);
    ASSERT_EQ(part.depth, nargout);
    EXPECT_EQ(part.out[0].e, integrator.out[0].e);
  }
  // A statement whose result is not assigned pushes nothing.
  const auto statement = Call(&BuiltinMargin, {Scalar(1), Row({1, 1, 0})}, -1);
  ASSERT_EQ(statement.rc, kOk);
  EXPECT_EQ(statement.depth, 0);
}

TEST(MarginBuiltin, UnstableClosedLoopGivesEmptyResults) {
  // A gain of 10 is beyond the limit 0.5 * 16 = 8 for this denominator. That is no error: all four
  // results are still pushed, each empty.
  const auto r = Call(&BuiltinMargin, {Scalar(10), Row({1, 3, 3, 1})}, 4);
  ASSERT_EQ(r.rc, kOk);
  ASSERT_EQ(r.depth, 4);
  for (const Mat& m : r.out) EXPECT_EQ(m.rows * m.cols, 0);
}

TEST(DmarginBuiltin, SampleTimeScalesTheFrequencies) {
  // With gain k the closed-loop pole is z = 0.5(1 - k), inside the unit circle for -1 < k < 3. It
  // leaves at z = 1 (frequency 0) and z = -1 (frequency pi).
  const auto unit = Call(&BuiltinDmargin, {Scalar(0.5), Row({1, -0.5})}, 4);
  ASSERT_EQ(unit.rc, kOk);
  ExpectMat(unit.out[0], Row({-1, 3}), 1e-9);
  ExpectMat(unit.out[2], Row({0, M_PI}), 1e-12);
  const auto one = Call(&BuiltinDmargin, {Scalar(0.5), Row({1, -0.5}), Scalar(1)}, 4);
  ASSERT_EQ(one.rc, kOk);
  // Leaving out the sample time must equal passing 1, to the last bit.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(one.out[k].e, unit.out[k].e);
  const auto tenth = Call(&BuiltinDmargin, {Scalar(0.5), Row({1, -0.5}), Scalar(0.1)}, 4);
  ASSERT_EQ(tenth.rc, kOk);
  ExpectMat(tenth.out[0], Row({-1, 3}), 1e-9);
  ExpectMat(tenth.out[1], unit.out[1], 0);  // the phase margin is an angle
  // Frequencies are divided by the sample time: pi / 0.1 = 10 pi, while the gain limits stay put.
  ExpectMat(tenth.out[2], Row({0, 10 * M_PI}), 1e-12);
}

TEST(MarginBuiltins, Errors) {
  struct Case {
    const char* name;
    BuiltinFunction fn;
    std::vector<control_test::Arg> args;
    int rc;
  };
  // Each case breaks one rule only, so the code returned identifies the check that fired. The size
  // error comes from a numerator of degree 2 over a denominator of degree 1.
  const Case cases[] = {
      {"a third input to margin", &BuiltinMargin, {Scalar(1), Row({1, 1}), Scalar(2)}, kErrIllegal},
      {"a fourth input to dmargin", &BuiltinDmargin,
       {Scalar(1), Row({1, 1}), Scalar(1), Scalar(2)}, kErrIllegal},
      {"den of two rows", &BuiltinMargin, {Scalar(1), M(2, 2, {1, 1, 1, 2})}, kErrNonRowVector},
      {"num of two rows", &BuiltinMargin, {M(2, 1, {1, 2}), Row({1, 1})}, kErrNonRowVector},
      {"numerator above the denominator", &BuiltinMargin, {Row({1, 2, 3}), Row({1, 1})},
       kErrIncompSize},
      {"Ts not a scalar", &BuiltinDmargin, {Scalar(1), Row({1, 1}), Row({1, 2})},
       kErrNonScalarArg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Call(c.fn, c.args, 4).rc, c.rc);
  }
}

}  // namespace
}  // namespace kvx
