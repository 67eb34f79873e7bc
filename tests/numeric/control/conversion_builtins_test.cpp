/*
 * Runs the conversions between transfer functions, state-space models and zero-pole-gain data as
 * an engine call would, and checks return codes, output counts and values. Each Call builds its
 * own engine, so nothing passes from one call to the next except what a test hands over. The plant
 * (s + 2)/(s^2 + 3s + 2) recurs: one test turns it into matrices, another turns the same matrices
 * back. Return codes are asserted before outputs are read, because a failed call leaves the output
 * list empty.
 */
#include "numeric/control/conversion_builtins.h"

#include <gtest/gtest.h>

#include "tests/numeric/control/control_builtin_fixture.h"

namespace kvx {
namespace {

using control_test::Call;
using control_test::ExpectMat;
using control_test::M;
using control_test::Mat;
using control_test::Row;
using control_test::Scalar;

// Companion form of (s + 2)/(s^2 + 3s + 2): the first row of kA holds the denominator coefficients
// 3 and 2 negated, the 1 below it passes the first state on to the second, and kC holds the
// numerator 1, 2. The expected values in both directions depend on this order of the states.
const Mat kA = M(2, 2, {-3, -2, 1, 0});
const Mat kB = M(2, 1, {1, 0});
const Mat kC = Row({1, 2});

TEST(Tf2ssBuiltin, ResultsAsAskedFor) {
  const auto r = Call(&BuiltinTf2ss, {Row({1, 2}), Row({1, 3, 2})}, 4);
  ASSERT_EQ(r.rc, kOk);
  ASSERT_EQ(r.depth, 4);
  ExpectMat(r.out[0], kA, 0);
  ExpectMat(r.out[1], kB, 0);
  ExpectMat(r.out[2], kC, 0);
  ExpectMat(r.out[3], Scalar(0), 0);
  // Equal degrees leave a direct term: s^2 = 1 * (s^2 + 3s + 2) - 3s - 2, so D is 1 and C takes
  // the remainder -3, -2.
  const auto proper = Call(&BuiltinTf2ss, {Row({1, 0, 0}), Row({1, 3, 2})}, 4);
  ASSERT_EQ(proper.rc, kOk);
  ExpectMat(proper.out[2], Row({-3, -2}), 0);
  ExpectMat(proper.out[3], Scalar(1), 0);
  // An output count below 1 still yields one value, so -1 and 1 both leave A alone on the stack,
  // while 3 adds B and C but not D.
  for (int nargout : {-1, 1, 2, 3}) {
    const auto part = Call(&BuiltinTf2ss, {Row({1, 2}), Row({1, 3, 2})}, nargout);
    ASSERT_EQ(part.rc, kOk);
    EXPECT_EQ(part.depth, nargout < 1 ? 1 : nargout);
    ExpectMat(part.out[0], kA, 0);
    if (nargout >= 3) ExpectMat(part.out[2], kC, 0);
  }
  // Two numerator rows share the denominator: C and D get a row each.
  const auto rows = Call(&BuiltinTf2ss, {M(2, 2, {1, 2, 0, 1}), Row({1, 3, 2})}, 4);
  ASSERT_EQ(rows.rc, kOk);
  ExpectMat(rows.out[2], M(2, 2, {1, 2, 0, 1}), 0);
  ExpectMat(rows.out[3], M(2, 1, {0, 0}), 0);
}

TEST(Tf2ssBuiltin, EmptyNumeratorAndErrors) {
  const auto empty = Call(&BuiltinTf2ss, {Mat{}, Row({1, 3, 2})}, 3);
  ASSERT_EQ(empty.rc, kOk);
  ASSERT_EQ(empty.depth, 3);
  // The product is 0 for 0 x 0 as well as for 0 x n or n x 0, so the exact empty shape is left
  // open.
  for (const Mat& m : empty.out) EXPECT_EQ(m.rows * m.cols, 0);
  struct Case {
    const char* name;
    Mat num, den;
    int rc;
    const char* message;  // a message of the built-in's own, or null
  };
  const Case cases[] = {
      {"den with two rows", Row({1}), M(2, 2, {1, 2, 3, 4}), kErrNonRowVector, nullptr},
      {"empty den", Row({1}), Mat{}, kErrNonRowVector, nullptr},
      {"noncausal", Row({1, 2, 3}), Row({1, 2}), kErrIncompSize, "Noncausal transfer function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Call(&BuiltinTf2ss, {c.num, c.den}, 4);
    EXPECT_EQ(r.rc, c.rc);
    if (c.message != nullptr) {
      EXPECT_EQ(r.message, c.message);
    }
  }
}

TEST(Ss2tfBuiltin, BackToTheTransferFunction) {
  struct Case {
    const char* name;
    Mat d;
    Mat num;
  };
  // A nonzero D adds D times the denominator to the numerator: (s + 2) + (s^2 + 3s + 2) = s^2 + 4s
  // + 4, one column more than without D.
  const Case cases[] = {
      {"D = 0 counts as absent: n columns", Scalar(0), Row({1, 2})},
      {"empty D counts as absent", Mat{}, Row({1, 2})},
      {"D = 1: s^2 + 4s + 4", Scalar(1), Row({1, 4, 4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Call(&BuiltinSs2tf, {kA, kB, kC, c.d}, 2);
    ASSERT_EQ(r.rc, kOk);
    ASSERT_EQ(r.depth, 2);
    ExpectMat(r.out[0], c.num, 1e-12);
    ExpectMat(r.out[1], Row({1, 3, 2}), 1e-12);
  }
  // One output: the denominator alone.
  const auto one = Call(&BuiltinSs2tf, {kA, kB, kC, Scalar(1)}, 1);
  ASSERT_EQ(one.rc, kOk);
  ASSERT_EQ(one.depth, 1);
  ExpectMat(one.out[0], Row({1, 3, 2}), 1e-12);
}

TEST(Ss2tfBuiltin, LeadingZeroColumnsAreTrimmedButNotBelowOne) {
  // C = [0 1]: 1/(s^2 + 3s + 2), computed as [0 1] and shortened to [1].
  const auto r = Call(&BuiltinSs2tf, {kA, kB, Row({0, 1}), Scalar(0)}, 2);
  ASSERT_EQ(r.rc, kOk);
  ExpectMat(r.out[0], Row({1}), 1e-12);
  // Two outputs, the first row proper and the second not: only the columns
  // zero in every row go.
  const auto two = Call(&BuiltinSs2tf, {kA, kB, M(2, 2, {0, 1, 0, 2}), M(2, 1, {0, 0})}, 2);
  // The rows are computed as [0 1] and [0 2]; the first column is zero in both and goes, which
  // leaves 1 and 2.
  ASSERT_EQ(two.rc, kOk);
  ExpectMat(two.out[0], M(2, 1, {1, 2}), 1e-12);
  // With C and D zero the whole numerator vanishes. One column has to survive the trimming, so
  // that the result is the polynomial 0 and not an empty matrix.
  const auto zero = Call(&BuiltinSs2tf, {kA, kB, Row({0, 0}), Scalar(0)}, 2);
  ASSERT_EQ(zero.rc, kOk);
  ExpectMat(zero.out[0], Row({0}), 0);
}

TEST(Ss2tfBuiltin, InputIndex) {
  // Two inputs: u1 drives x1 (1/(s + 1)), u2 drives x2 (1/(s + 2)); y = x1 + x2.
  const Mat a = M(2, 2, {-1, 0, 0, -2}), b = M(2, 2, {1, 0, 0, 1}), c = Row({1, 1});
  const Mat d = Row({0, 0});
  struct Case {
    const char* name;
    Mat iu;
    int rc;
    Mat num;
  };
  // Over the common denominator (s + 1)(s + 2) the first input gives s + 2 and the second s + 1,
  // hence [1 2] and [1 1]. The index 2.9 is cut to 2. An index of 0 ends like a missing one, which
  // is an error here because there are two inputs to choose from.
  const Case cases[] = {
      {"first input", Scalar(1), kOk, Row({1, 2})},
      {"second input, truncated", Scalar(2.9), kOk, Row({1, 1})},
      {"beyond the inputs", Scalar(3), kErrIndexOutOfRange, {}},
      {"not 1 x 1", Row({1, 2}), kErrNonScalarArg, {}},
      {"below 1 counts as absent", Scalar(0), kErrTooFewArgin, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const auto r = Call(&BuiltinSs2tf, {a, b, c, d, t.iu}, 2);
    ASSERT_EQ(r.rc, t.rc);
    if (t.rc == kOk) ExpectMat(r.out[0], t.num, 1e-12);
  }
  EXPECT_EQ(Call(&BuiltinSs2tf, {a, b, c, d}, 2).rc, kErrTooFewArgin);
  // One input column: an index of 0 behaves as 1.
  const auto r = Call(&BuiltinSs2tf, {kA, kB, kC, Scalar(0), Scalar(0)}, 2);
  ASSERT_EQ(r.rc, kOk);
  ExpectMat(r.out[0], Row({1, 2}), 1e-12);
}

TEST(Ss2tfBuiltin, DimensionsMustAgree) {
  struct Case {
    const char* name;
    Mat a, b, c, d;
  };
  // Each case spoils one dimension of a model that otherwise fits. A zero D of shape 1 x 2 or 2 x
  // 1 is still measured against B and C, unlike the 1 x 1 zero that counts as absent.
  const Case cases[] = {
      {"A not square", M(2, 3, {1, 2, 3, 4, 5, 6}), kB, kC, Scalar(0)},
      {"B rows", kA, M(3, 1, {1, 0, 0}), kC, Scalar(0)},
      {"C columns", kA, kB, Row({1, 2, 3}), Scalar(0)},
      {"B columns against D", kA, kB, kC, Row({0, 0})},
      {"C rows against D", kA, kB, kC, M(2, 1, {0, 0})},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(Call(&BuiltinSs2tf, {t.a, t.b, t.c, t.d}, 2).rc, kErrIncompSize);
  }
  // Without states B and C are not read: the result is D over 1.
  const auto r = Call(&BuiltinSs2tf, {Mat{}, Mat{}, Mat{}, Scalar(5)}, 2);
  ASSERT_EQ(r.rc, kOk);
  ExpectMat(r.out[0], Scalar(5), 0);
  ExpectMat(r.out[1], Scalar(1), 0);
}

TEST(Zp2ssBuiltin, SectionsAndErrors) {
  // The poles -1 + 2j and -1 - 2j multiply out to s^2 + 2s + 5, which gives the first row -2, -5
  // of A. Without zeros the gain 5 is the constant numerator, so C is [0 5].
  const Mat poles = {1, 2, {-1, -1}, {2, -2}};
  const auto r = Call(&BuiltinZp2ss, {Mat{}, poles, Scalar(5)}, 4);
  ASSERT_EQ(r.rc, kOk);
  ASSERT_EQ(r.depth, 4);
  ExpectMat(r.out[0], M(2, 2, {-2, -5, 1, 0}), 0);
  ExpectMat(r.out[1], kB, 0);
  ExpectMat(r.out[2], Row({0, 5}), 0);
  ExpectMat(r.out[3], Scalar(0), 0);
  const auto two = Call(&BuiltinZp2ss, {Mat{}, poles, Scalar(5)}, 2);
  ASSERT_EQ(two.rc, kOk);
  ASSERT_EQ(two.depth, 2);
  ExpectMat(two.out[1], kB, 0);
  // Zeros and poles as columns count as element lists.
  const auto cols = Call(&BuiltinZp2ss, {M(1, 1, {-3}), M(2, 1, {-1, -2}), Scalar(2)}, 4);
  ASSERT_EQ(cols.rc, kOk);
  EXPECT_EQ(cols.out[0].rows, 2);
  struct Case {
    const char* name;
    Mat z, p, k;
    int rc;
    const char* message;  // a message of the built-in's own, or null
  };
  // The product of the factors for 1 + j and 1 - 0.999j keeps an imaginary part, however small the
  // mismatch, so there is no rounding to the nearest conjugate pair.
  const Case cases[] = {
      {"partners must match exactly", Mat{}, {1, 2, {1, 1}, {1, -0.999}}, Scalar(1), kErrBadArg,
       "Zeros or poles don't make polynomials with real coefficients"},
      {"more zeros than poles", Row({1, 2}), Row({-1}), Scalar(1), kErrIncompSize,
       "Noncausal transfer function"},
      {"gain not a scalar", Mat{}, Row({-1}), Row({1, 2}), kErrWrongType46, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = Call(&BuiltinZp2ss, {c.z, c.p, c.k}, 4);
    EXPECT_EQ(e.rc, c.rc);
    if (c.message != nullptr) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

}  // namespace
}  // namespace kvx
