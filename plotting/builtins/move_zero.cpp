#include "plotting/builtins/move_zero.h"

#include <climits>
#include <cmath>
#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/kernels/polynomial_kernels.h"

namespace kvx {
namespace {

// Imaginary parts of p count as negligible when their absolute sum is below
// this share of the real parts' sum, or below this much per coefficient.
constexpr double kNegligibleShare = 1e-6;
constexpr double kNegligiblePerCoefficient = 0.001;
// The distance a partner search starts from; a partner is nearer than the
// second bound.
constexpr double kSearchStart = 1e19;
constexpr double kNoPartner = 1e18;

// p := p / (x^2 + b x + c) by synthetic division from the leading
// coefficient; the remainder is dropped, so the last two positions become 0.
void DivideQuadratic(double* p, int32_t n, double b, double c) {
  for (int32_t k = 1; k < n - 2; ++k) {
    p[k] -= b * p[k - 1];
    if (k >= 2) p[k] -= c * p[k - 2];
  }
  p[n - 2] = p[n - 1] = 0;
}

// p := p (x^2 + b x + c), in place from the last position back to the
// second; p's last two positions hold zeros on entry.
void MultiplyQuadratic(double* p, int32_t n, double b, double c) {
  for (int32_t k = n - 1; k >= 1; --k) {
    p[k] += b * p[k - 1];
    if (k >= 2) p[k] += c * p[k - 2];
  }
}

// p := p / (x - a), the remainder dropped; then p := p (x - a2).
void ReplaceLinear(double* p, int32_t n, double a, double a2) {
  for (int32_t k = 1; k < n - 1; ++k) p[k] += a * p[k - 1];
  p[n - 1] = 0;
  for (int32_t k = n - 1; k >= 1; --k) p[k] -= a2 * p[k - 1];
}

// The real root of p other than the one nearest to x that lies nearest to
// x; false when p has no second real root. work holds 3n - 2 doubles.
bool FindRealPartner(const double* p, int32_t n, double x, double* work, double* partner) {
  int32_t first = 0;
  while (first < n && p[first] == 0) ++first;
  const int32_t degree = n - 1 - first;
  if (degree < 2) return false;
  double* a = work;
  double* r_re = a + n;
  double* r_im = r_re + (n - 1);
  for (int32_t k = 0; k <= degree; ++k) a[k] = p[first + k];
  // Roots a failed search leaves unfound stay NaN and count as not real.
  for (int32_t k = 0; k < degree; ++k) r_re[k] = r_im[k] = std::numeric_limits<double>::quiet_NaN();
  (void)FindPolyRootsLaguerre(a, degree, r_re, r_im);
  int32_t own = -1;
  double best = kSearchStart;
  for (int32_t k = 0; k < degree; ++k)
    if (r_im[k] == 0 && std::fabs(r_re[k] - x) < best) {
      best = std::fabs(r_re[k] - x);
      own = k;
    }
  best = kSearchStart;
  for (int32_t k = 0; k < degree; ++k)
    if (k != own && r_im[k] == 0 && std::fabs(r_re[k] - x) < best) {
      best = std::fabs(r_re[k] - x);
      *partner = r_re[k];
    }
  return best < kNoPartner;
}

// A numeric scalar at depth, real or complex: 107 for anything else.
int ReadScalar(EngineContext* ctx, int32_t depth, double* re, double* im) {
  int32_t rows = 0, cols = 0;
  double* r = nullptr;
  double* i = nullptr;
  if (GetMatrix(ctx, depth, &rows, &cols, &r, &i) != kOk || rows != 1 || cols != 1)
    return kErrBadArg;
  *re = r[0];
  *im = i != nullptr ? i[0] : 0;
  return kOk;
}

}  // namespace

bool MoveZero(double* p, int32_t n, double old_re, double old_im, double new_re, double new_im,
              double* work, double* placed_re, double* placed_im) {
  *placed_re = new_re;
  *placed_im = 0;
  if (old_im != 0) {
    if (n < 3) return false;
    DivideQuadratic(p, n, -2 * old_re, old_re * old_re + old_im * old_im);
    if (new_im * old_im >= 0) {
      MultiplyQuadratic(p, n, -2 * new_re, new_re * new_re + new_im * new_im);
      *placed_im = new_im;
    } else {
      // Across the real axis: both zeros of the pair become real.
      MultiplyQuadratic(p, n, -(old_re + new_re), old_re * new_re);
    }
    return true;
  }
  double partner = 0;
  if (new_im > 0 && FindRealPartner(p, n, old_re, work, &partner)) {
    // The zero and its nearest real neighbour become the pair of new.
    DivideQuadratic(p, n, -(old_re + partner), old_re * partner);
    MultiplyQuadratic(p, n, -2 * new_re, new_re * new_re + new_im * new_im);
    *placed_im = new_im;
    return true;
  }
  if (n < 2) return false;
  ReplaceLinear(p, n, old_re, new_re);
  return true;
}

int BuiltinMoveZero(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin != 3) return kErrBadArg;
  double old_re = 0, old_im = 0, new_re = 0, new_im = 0;
  if (const int rc = ReadScalar(ctx, 1, &old_re, &old_im); rc != kOk) return rc;
  if (const int rc = ReadScalar(ctx, 0, &new_re, &new_im); rc != kOk) return rc;
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrix(ctx, 2, &rows, &cols, &re, &im) != kOk) return kErrWrongType;
  if (rows > 1 && cols > 1) return kErrNonVector;
  const int32_t n = rows * cols;
  if (im != nullptr) {
    double sum_re = 0, sum_im = 0;
    for (int32_t k = 0; k < n; ++k) {
      sum_re += std::fabs(re[k]);
      sum_im += std::fabs(im[k]);
    }
    if (sum_im > kNegligibleShare * sum_re && sum_im > kNegligiblePerCoefficient * n)
      return kErrWrongType;
  }
  // The result is p's real part, changed in a copy above the inputs, so
  // that the inputs stay as they were when something fails.
  bool placed = false;
  double placed_re = 0, placed_im = 0;
  if (n == 0) {
    if (const int rc = CopyValues(ctx, 2, 1); rc != kOk) return rc;
  } else {
    double* out = nullptr;
    if (const int rc = PushMatrix(ctx, rows, cols, &out, nullptr); rc != kOk) return rc;
    if (GetMatrix(ctx, 3, &rows, &cols, &re, &im) != kOk) return kErrWrongType;
    for (int32_t k = 0; k < n; ++k) out[k] = re[k];
    double* work = nullptr;
    if (old_im == 0 && new_im > 0) {
      const int64_t words = MoveZeroWorkSize(n);
      uint64_t* scratch = nullptr;
      const int rc = words > INT32_MAX ? kErrDataOverflow
                                       : ReserveScratch(ctx, static_cast<int32_t>(words), &scratch);
      if (rc != kOk) {
        PopValue(ctx);
        return rc;
      }
      work = reinterpret_cast<double*>(scratch);
    }
    placed = MoveZero(out, n, old_re, old_im, new_re, new_im, work, &placed_re, &placed_im);
  }
  int32_t results = 1;
  if (nargout >= 2) {
    // Nothing placed (an empty p or one too short for the factor): empty.
    const int rc = !placed ? PushEmpty(ctx)
                   : placed_im != 0 ? PushComplex(ctx, placed_re, placed_im)
                                    : PushReal(ctx, placed_re);
    if (rc != kOk) {
      PopValue(ctx);
      return rc;
    }
    ReverseValues(ctx, 2);
    results = 2;
  }
  DropValues(ctx, results, 3);
  return kOk;
}

}  // namespace kvx
