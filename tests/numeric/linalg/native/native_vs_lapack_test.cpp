// The native linear-algebra built-ins against the "=lapack" ones on the same
// random inputs: the results that do not depend on sign or phase
// conventions agree within a tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "numeric/linalg/lapack/lapack_library.h"
#include "numeric/linalg/native/eig_builtins.h"
#include "numeric/linalg/native/factorization_builtins.h"
#include "numeric/linalg/native/matrix_function_builtins.h"
#include "numeric/linalg/native/svd_builtins.h"
#include "tests/support/context_fixture.h"
#include "tests/support/dense_test_matrices.h"

namespace kvx {
namespace {

using dense_test::CMat;
using dense_test::Cx;
using dense_test::MaxDiff;
using dense_test::Pseudo;

// Eight mebibytes of memory for each engine context; the size_t operand makes the shift happen in
// that type.
constexpr size_t kBlock = size_t{8} << 20;

// Passing a null address for the imaginary part asks for a real matrix, and then im stays null and
// must not be written. ASSERT_EQ needs a function returning void and leaves only this function, so
// the caller runs on after a failed push.
void Push(EngineContext* ctx, const CMat& a, bool complex) {
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(PushMatrix(ctx, a.rows, a.cols, &re, complex ? &im : nullptr), kOk);
  for (size_t k = 0; k < a.e.size(); ++k) {
    re[k] = a.e[k].real();
    if (complex) im[k] = a.e[k].imag();
  }
}

// Runs fn on the inputs; the outputs, first output first.
std::vector<CMat> Call(BuiltinFunction fn, const std::vector<CMat>& in, bool complex, int nout,
                      uintptr_t selector = 0) {
  // A new context for each call keeps the two implementations apart and starts with an empty
  // stack. The inputs go on in order, and the outputs are then read from slot 0 upwards.
  ContextFixture f(kBlock);
  for (const CMat& a : in) Push(f.ctx, a, complex);
  EXPECT_EQ(fn(f.ctx, static_cast<int>(in.size()), nout, selector), kOk);
  std::vector<CMat> out;
  for (int k = 0; k < nout; ++k) {
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(GetMatrix(f.ctx, k, &m, &n, &re, &im), kOk);
    out.emplace_back(m, n, re, im);
  }
  return out;
}

// The same seed gives the same matrix, and the real part does not depend on the complex flag. The
// seeds used below stay under 100, so the offset of 1000 keeps the imaginary sequences apart from
// the real ones.
CMat Random(int m, int n, unsigned seed, bool complex) {
  const auto re = Pseudo(m * n, seed);
  const auto im = Pseudo(m * n, seed + 1000);
  return CMat(m, n, re.data(), complex ? im.data() : nullptr);
}

// Values of a column or diagonal sorted by real part, then imaginary part.
std::vector<Cx> SortedValues(const CMat& a, bool diagonal) {
  // For a matrix that is not square the diagonal ends at the shorter side.
  std::vector<Cx> v;
  const int count = diagonal ? std::min(a.rows, a.cols) : a.rows * a.cols;
  for (int k = 0; k < count; ++k) v.push_back(diagonal ? a(k, k) : a.e[k]);
  std::sort(v.begin(), v.end(), [](Cx x, Cx y) {
    // Real parts within 1e-9 count as equal. The two libraries may round the real parts of a
    // conjugate pair differently, and without the tolerance 0.5 + 2i could come first in one list
    // and 0.5 - 2i in the other, giving a difference of 4.
    if (std::abs(x.real() - y.real()) > 1e-9) return x.real() < y.real();
    return x.imag() < y.imag();
  });
  return v;
}

// A difference in length is reported as a failure, and the loop then stays within the shorter
// list.
double MaxDiff(const std::vector<Cx>& a, const std::vector<Cx>& b) {
  EXPECT_EQ(a.size(), b.size());
  double r = 0;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) r = std::max(r, std::abs(a[k] - b[k]));
  return r;
}

// Two orthonormal bases Q and Q·U of one space, with U unitary, give the same product, because
// U·Uᴴ cancels. This removes the free choice of signs, phases and rotations from the comparison.
CMat Projector(const CMat& q) { return q * Adjoint(q); }

struct Shape {
  int m, n;
};
// Square, tall, wide and single-row shapes. A 4x7 matrix has a null space of at least three
// dimensions, so the null-space comparison has something to work on.
const Shape kShapes[] = {{6, 6}, {7, 4}, {4, 7}, {1, 5}, {12, 12}};

// Singular values are compared place by place without sorting, so both built-ins must return them
// in the same order and shape. The seed grows with each matrix, so no shape repeats another's
// numbers.
TEST(NativeAgainstLapack, SingularValuesAndTheirBuiltins) {
  unsigned seed = 1;
  for (bool complex : {false, true}) {
    for (const Shape& s : kShapes) {
      const CMat a = Random(s.m, s.n, seed++, complex);
      const char* what = complex ? "complex" : "real";
      EXPECT_LT(MaxDiff(Call(BuiltinSvd, {a}, complex, 1)[0], Call(LapackSvd, {a}, complex, 1)[0]),
                1e-13)
          << what << " " << s.m << "x" << s.n;
      EXPECT_LT(MaxDiff(Call(BuiltinPinv, {a}, complex, 1)[0], Call(LapackPinv, {a}, complex, 1)[0]),
                1e-11);
      if (s.m == s.n) {
        const CMat cn = Call(BuiltinCond, {a}, complex, 1)[0];
        const CMat cl = Call(LapackCondRank, {a}, complex, 1, 'c')[0];
        // The tolerance is relative, because the condition number of a random matrix can be large
        // and its absolute error grows with it.
        EXPECT_NEAR(cn(0, 0).real(), cl(0, 0).real(), 1e-9 * cl(0, 0).real());
      }
      EXPECT_EQ(Call(BuiltinRank, {a}, complex, 1)[0](0, 0),
                Call(LapackCondRank, {a}, complex, 1, 'r')[0](0, 0));
      // Bases agree as the projectors onto their spaces.
      EXPECT_LT(MaxDiff(Projector(Call(BuiltinOrthNull, {a}, complex, 1, 'o')[0]),
                        Projector(Call(LapackOrth, {a}, complex, 1)[0])),
                1e-12);
      const CMat zn = Call(BuiltinOrthNull, {a}, complex, 1, 'n')[0];
      const CMat zl = Call(LapackNull, {a}, complex, 1)[0];
      // With full column rank both bases are empty and there is nothing to multiply. If only one
      // is empty the comparison still runs, so a disagreement about the rank is not passed over.
      if (zn.rows * zn.cols > 0 || zl.rows * zl.cols > 0) {
        EXPECT_LT(MaxDiff(Projector(zn), Projector(zl)), 1e-12);
      }
    }
  }
}

TEST(NativeAgainstLapack, EigenvaluesAndSchurForms) {
  unsigned seed = 50;
  for (bool complex : {false, true}) {
    for (int n : {1, 3, 8, 15}) {
      CMat a = Random(n, n, seed++, complex);
      for (bool symmetric : {false, true}) {
        // This replaces a by a Hermitian matrix, so the general pass has to come first. Both
        // passes share the one random matrix drawn for this n.
        if (symmetric) a = a + Adjoint(a);
        const auto vn = SortedValues(Call(BuiltinEig, {a}, complex, 1)[0], false);
        const auto vl = SortedValues(Call(LapackEig, {a}, complex, 1)[0], false);
        EXPECT_LT(MaxDiff(vn, vl), 1e-11) << n << (complex ? " complex" : " real");
        // The diagonal of the complex Schur form holds the same values.
        const CMat t = Call(BuiltinSchur, {a}, complex, 1)[0];
        // A real Schur form keeps a conjugate pair as a 2 by 2 block, and the diagonal of that
        // block is not the pair itself. Only the complex form is fully triangular with the
        // eigenvalues on its diagonal.
        if (complex) {
          EXPECT_LT(MaxDiff(SortedValues(t, true), vl), 1e-11) << n;
        }
      }
    }
  }
}

TEST(NativeAgainstLapack, UniqueFactorsAndMatrixFunctions) {
  unsigned seed = 90;
  for (bool complex : {false, true}) {
    for (int n : {1, 4, 9}) {
      const CMat a = Random(n, n, seed++, complex);
      // Positive definite: chol is unique.
      CMat spd = Adjoint(a) * a;
      // Aᴴ·A has no negative eigenvalue, and adding n to the diagonal lifts each one to at least
      // n. That keeps the matrix well away from the limit where chol fails.
      for (int i = 0; i < n; ++i) spd(i, i) += static_cast<double>(n);
      EXPECT_LT(MaxDiff(Call(BuiltinChol, {spd}, complex, 1)[0], Call(LapackChol, {spd}, complex, 1)[0]),
                1e-12);
      // Partial pivoting picks the same rows.
      const auto ln = Call(BuiltinLu, {a}, complex, 3);
      // Once the row order is fixed the triangular factors are unique, so all three outputs can be
      // compared entry by entry with no sorting or projecting.
      const auto ll = Call(LapackLu, {a}, complex, 3);
      for (int k = 0; k < 3; ++k) EXPECT_LT(MaxDiff(ln[k], ll[k]), 1e-12) << "lu " << k;
      // Principal square root and logarithm of a matrix with eigenvalues in
      // the right half plane.
      CMat shifted = a;
      for (int i = 0; i < n; ++i) shifted(i, i) += 3.0;
      // The selector picks the function, 's' for the square root and 'l' for the logarithm, and
      // goes unchanged to both implementations.
      for (uintptr_t sel : {uintptr_t{'s'}, uintptr_t{'l'}}) {
        EXPECT_LT(MaxDiff(Call(BuiltinMatrixFunction, {shifted}, complex, 1, sel)[0],
                          Call(LapackLogmSqrtm, {shifted}, complex, 1, sel)[0]),
                  1e-11)
            << static_cast<char>(sel);
      }
    }
  }
}

}  // namespace
}  // namespace kvx
