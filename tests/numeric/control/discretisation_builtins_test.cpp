/*
 * Checks the conversions between continuous and discrete time at the level of the built-ins. They
 * take a transfer function (num, den, Ts) or a state-space model (A, B, C, D, Ts), with an
 * optional method text last, and the tests cover both forms. Results are held against closed
 * formulas, against conversions of single rows and against the model recovered by a round trip.
 * The last test runs failing calls through one table and ends with an accepted call that shows
 * where the degree check does not apply.
 */
#include "numeric/control/discretisation_builtins.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/numeric/control/control_builtin_fixture.h"

namespace kvx {
namespace discretisation_builtins_test {
namespace {

using control_test::Arg;
using control_test::Call;
using control_test::ExpectMat;
using control_test::M;
using control_test::Mat;
using control_test::Row;
using control_test::Scalar;

// The poles -1 and -2 land at exp(-0.1) and exp(-0.2) for Ts = 0.1, so expected values built from
// these constants hold for that sample time alone.
const double kA = std::exp(-0.1), kB = std::exp(-0.2);

TEST(C2dmBuiltin, TransferFunctionMethods) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    Mat numd, dend;
  };
  // The matched form of 1/((s + 1)(s + 2)) has the numerator k2 (z + 1). Its gain at z = 1, 2
  // k2/((1 - kA)(1 - kB)), must equal the continuous gain 1/2, hence the division by 4.
  const double k2 = (1 - kA) * (1 - kB) / 4;
  // For Tustin, s = 20 (z - 1)/(z + 1) turns 1/(s + 1) into (z + 1)/(21z - 19). Dividing by 21
  // makes the denominator monic and gives 0.1/2.1 twice in the numerator and -1.9/2.1 in the
  // denominator.
  const Case cases[] = {
      {"zero-order hold by default", {Scalar(1), Row({1, 1}), Scalar(0.1)}, Scalar(1 - kA),
       Row({1, -kA})},
      {"an empty method keeps the default", {Scalar(1), Row({1, 1}), Scalar(0.1), std::string()},
       Scalar(1 - kA), Row({1, -kA})},
      {"only the first character counts", {Scalar(1), Row({1, 1}), Scalar(0.1), std::string("zoh")},
       Scalar(1 - kA), Row({1, -kA})},
      {"Tustin", {Scalar(1), Row({1, 1}), Scalar(0.1), std::string("t")},
       Row({0.1 / 2.1, 0.1 / 2.1}), Row({1, -1.9 / 2.1})},
      {"matched", {Scalar(1), Row({1, 3, 2}), Scalar(0.1), std::string("m")}, Row({k2, k2}),
       Row({1, -(kA + kB), kA * kB})},
      {"matched 1/(s + 1) is the hold", {Scalar(1), Row({1, 1}), Scalar(0.1), std::string("m")},
       Scalar(1 - kA), Row({1, -kA})},
      {"first-order hold", {Scalar(1), Row({1, 1}), Scalar(0.1), std::string("f")},
       Row({(0.1 + kA - 1) / 0.1, (1 - kA - kA * 0.1) / 0.1}), Row({1, -kA})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Call(&BuiltinC2dm, c.args, 2);
    ASSERT_EQ(r.rc, kOk);
    ASSERT_EQ(r.depth, 2);
    ExpectMat(r.out[0], c.numd, 1e-14);
    ExpectMat(r.out[1], c.dend, 1e-14);
    // With one output the result is the converted denominator.
    const auto one = Call(&BuiltinC2dm, c.args, 1);
    ASSERT_EQ(one.rc, kOk);
    ASSERT_EQ(one.depth, 1);
    ExpectMat(one.out[0], c.dend, 1e-14);
  }
}

TEST(C2dmBuiltin, RowPairsConvertSeparately) {
  // The matched numerators (degree 0 over degree 3) are padded to three
  // coefficients; every row must equal its own single-row conversion.
  const Mat num = M(2, 1, {1, 2}), den = M(2, 4, {1, 6, 11, 6, 1, 3, 3, 1});
  for (const char* method : {"z", "f", "t", "m"}) {
    SCOPED_TRACE(method);
    const auto both = Call(&BuiltinC2dm, {num, den, Scalar(0.2), std::string(method)}, 2);
    ASSERT_EQ(both.rc, kOk);
    for (int32_t i = 0; i < 2; ++i) {
      // Entries are stored row by row with four coefficients to a denominator row, so row i starts
      // at 4 * i.
      const Mat den_i = Row(std::vector<double>(den.e.begin() + 4 * i, den.e.begin() + 4 * i + 4));
      const auto single = Call(&BuiltinC2dm, {Scalar(num.e[i]), den_i, Scalar(0.2),
                                              std::string(method)}, 2);
      ASSERT_EQ(single.rc, kOk);
      // The numerator width depends on the method, so it is read from the joint result. The
      // tolerance of 0 below asks for identical doubles: converting a row together with others
      // must not alter its arithmetic.
      const int32_t w = both.out[0].cols;
      ASSERT_EQ(single.out[0].cols, w);
      ExpectMat(single.out[0], Row(std::vector<double>(both.out[0].e.begin() + w * i,
                                                       both.out[0].e.begin() + w * i + w)),
                0);
      ExpectMat(single.out[1], Row(std::vector<double>(both.out[1].e.begin() + 4 * i,
                                                       both.out[1].e.begin() + 4 * i + 4)),
                0);
    }
  }
}

TEST(C2dmBuiltin, StateSpaceForms) {
  const Mat a = M(2, 2, {0, 1, 0, 0}), b = M(2, 1, {0, 1}), c = Row({1, 0}), d = Scalar(0.5);
  const auto zoh = Call(&BuiltinC2dm, {a, b, c, d, Scalar(0.2)}, 4);
  ASSERT_EQ(zoh.rc, kOk);
  ASSERT_EQ(zoh.depth, 4);
  // A times A is zero, so exp(A Ts) stops at I + A Ts, and the input column becomes [Ts^2/2, Ts] =
  // [0.02, 0.2].
  ExpectMat(zoh.out[0], M(2, 2, {1, 0.2, 0, 1}), 1e-15);
  ExpectMat(zoh.out[1], M(2, 1, {0.02, 0.2}), 1e-15);
  ExpectMat(zoh.out[2], c, 0);  // C and D unchanged
  ExpectMat(zoh.out[3], d, 0);
  for (const char* method : {"z", "f", "t"}) {
    SCOPED_TRACE(method);
    const auto two = Call(&BuiltinC2dm, {a, b, c, d, Scalar(0.2), std::string(method)}, 2);
    ASSERT_EQ(two.rc, kOk);
    EXPECT_EQ(two.depth, 2);
    const auto all = Call(&BuiltinC2dm, {a, b, c, d, Scalar(0.2), std::string(method)}, 4);
    ASSERT_EQ(all.rc, kOk);
    // B must not depend on how many outputs are wanted, so the two-output and the four-output call
    // have to agree exactly.
    ExpectMat(two.out[1], all.out[1], 0);
    if (std::string(method) == "f") ExpectMat(all.out[2], c, 0);  // a copy of C
  }
  // The matched method exists for transfer functions only; with matrices its letter gets a code of
  // its own, not the one for an unknown letter.
  EXPECT_EQ(Call(&BuiltinC2dm, {a, b, c, d, Scalar(0.2), std::string("m")}, 4).rc,
            kErrNotSupported);
}

TEST(D2cmBuiltin, UndoesTustinInBothForms) {
  const Mat num = Row({2, 1}), den = Row({1, 3, 5});
  const auto fwd = Call(&BuiltinC2dm, {num, den, Scalar(0.3), std::string("t")}, 2);
  ASSERT_EQ(fwd.rc, kOk);
  const auto back = Call(&BuiltinD2cm, {fwd.out[0], fwd.out[1], Scalar(0.3)}, 2);
  ASSERT_EQ(back.rc, kOk);
  // The discrete numerator carries as many coefficients as the denominator, so the way back yields
  // three as well and 2s + 1 returns with a leading 0.
  ExpectMat(back.out[0], Row({0, 2, 1}), 1e-12);
  ExpectMat(back.out[1], den, 1e-12);
  const Mat a = M(2, 2, {-1, 2, -3, -4}), b = M(2, 2, {1, 0, 0.5, 1}), c = Row({1, -1});
  const Mat d = Row({0.2, 0});
  const auto fs = Call(&BuiltinC2dm, {a, b, c, d, Scalar(0.3), std::string("t")}, 4);
  ASSERT_EQ(fs.rc, kOk);
  const auto bs = Call(&BuiltinD2cm, {fs.out[0], fs.out[1], fs.out[2], fs.out[3], Scalar(0.3)}, 4);
  ASSERT_EQ(bs.rc, kOk);
  ExpectMat(bs.out[0], a, 1e-12);
  ExpectMat(bs.out[1], b, 1e-12);
  ExpectMat(bs.out[2], c, 1e-12);
  ExpectMat(bs.out[3], d, 1e-12);
}

TEST(DiscretisationBuiltins, Errors) {
  struct Case {
    const char* name;
    BuiltinFunction fn;
    std::vector<Arg> args;
    int nargout, rc;
    const char* message;  // a message of the built-in's own, or null
  };
  const Mat a = M(2, 2, {0, 1, 0, 0}), b = M(2, 1, {0, 1}), c = Row({1, 0}), d = Scalar(0);
  // The noncausal rows put a numerator of degree 2 over a denominator of degree 1. In the
  // state-space rows A is 1 x 2, B has one row for two states, and D has two columns where B has
  // one. The message is compared only where a case gives one.
  const Case cases[] = {
      {"unknown method", &BuiltinC2dm, {Scalar(1), Row({1, 1}), Scalar(0.1), std::string("x")},
       2, kErrUnknownOpt, nullptr},
      {"d2cm knows only Tustin", &BuiltinD2cm,
       {Scalar(1), Row({1, 1}), Scalar(0.1), std::string("z")}, 2, kErrUnknownOpt, nullptr},
      {"three outputs of a transfer function", &BuiltinC2dm, {Scalar(1), Row({1, 1}), Scalar(0.1)},
       3, kErrTooManyArgout, nullptr},
      {"row counts differ", &BuiltinC2dm, {M(2, 1, {1, 1}), Row({1, 1}), Scalar(0.1)}, 2,
       kErrIncompSize, nullptr},
      {"noncausal hold", &BuiltinC2dm, {Row({1, 2, 3}), Row({1, 1}), Scalar(0.1)}, 2,
       kErrIncompSize, "Noncausal transfer function"},
      {"noncausal Tustin back", &BuiltinD2cm, {Row({1, 2, 3}), Row({1, 1}), Scalar(0.1)}, 2,
       kErrIncompSize, "Noncausal transfer function"},
      {"Ts not a scalar", &BuiltinC2dm, {Scalar(1), Row({1, 1}), Row({0.1, 0.2})}, 2,
       kErrNonScalarArg, nullptr},
      {"A not square", &BuiltinC2dm, {Row({1, 2}), b, c, d, Scalar(0.1)}, 4, kErrIncompSize,
       nullptr},
      {"B rows", &BuiltinC2dm, {a, Scalar(1), c, d, Scalar(0.1)}, 4, kErrIncompSize, nullptr},
      {"C against D", &BuiltinD2cm, {a, b, c, Row({0, 0}), Scalar(0.1)}, 4, kErrIncompSize,
       nullptr},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const auto r = Call(t.fn, t.args, t.nargout);
    EXPECT_EQ(r.rc, t.rc);
    if (t.message != nullptr) {
      EXPECT_EQ(r.message, t.message);
    }
  }
  // The matched method takes a numerator above the denominator's degree.
  const auto m = Call(&BuiltinC2dm, {Row({1, 3, 2}), Row({1, 4}), Scalar(0.1), std::string("m")}, 2);
  ASSERT_EQ(m.rc, kOk);
  // Degree 2 over degree 1, refused by the hold above, passes here: the two zeros -1 and -2 are
  // mapped one by one and make a polynomial of three coefficients.
  EXPECT_EQ(m.out[0].cols, 3);
}

}  // namespace
}  // namespace discretisation_builtins_test
}  // namespace kvx
