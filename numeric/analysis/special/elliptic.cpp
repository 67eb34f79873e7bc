/*
 * Computes Jacobi elliptic functions and the incomplete and complete elliptic integrals by
 * iterating arithmetic and geometric means a and b until they meet. The incomplete kernels first
 * map the parameter through TransformParameter, iterate on the transformed angle, and undo the
 * mapping according to its kind. The Jacobi kernel keeps the whole sequence in caller-supplied
 * scratch because it must walk it backwards. BuiltinElliptic applies one kernel per element,
 * writing into fresh arrays pushed above the operands, which are dropped at the end.
 */
#include "numeric/analysis/special/elliptic.h"

#include <cmath>
#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "numeric/analysis/special/elementwise_args.h"

namespace kvx {

namespace {

constexpr double kEllipticPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kLandenStop = 1.1102230246251565e-15;
constexpr double kPoleStep = 1.000000000000222;
constexpr int kMaxLandenPassesF = 102;
constexpr int kMaxLandenPassesE = 101;
// The AGM of K and E halves the error's exponent each pass; a tolerance it
// never reaches (0, or below the rounding of c) ends here as failure.
constexpr int kMaxCompleteAgmPasses = 64;

// The parameter transformations into [0, 1) shared by F and E.
struct Transformed {
  int kind;  // 0 none, 1 m > 1 (reciprocal), 2 m < 0 (imaginary modulus)
  double s, phi, m;
};
// For m = 4 the modulus s is 2 and the new parameter 0.25; for m = -3, s is 2 and the new
// parameter -3 / -4 = 0.75, with phi replaced by its complement. When m > 1 and s * |sin(phi)|
// exceeds 1, asin gives NaN, which runs through to the result.
Transformed TransformParameter(double phi, double m) {
  if (m > 1.0) {
    const double s = std::sqrt(m);
    return {1, s, std::asin(s * std::sin(phi)), 1.0 / m};
  }
  if (m < 0.0) return {2, std::sqrt(1.0 - m), kHalfPi - phi, m / (m - 1.0)};
  return {0, 1.0, phi, m};
}

bool ReachedStop(double a, double a_next) {
  return std::fabs(a_next - a) < (std::fabs(a) + std::fabs(a_next)) * kLandenStop;
}

}  // namespace

bool JacobiEllipticKernel(double u, double m, double tol, const JacobiPlaces& out,
                          double* scratch, int64_t scratch_words) {
  double am, sn, cn, dn;
  // At m = 1 the functions are no longer periodic and b[0] would be 0, so the hyperbolic closed
  // forms replace the iteration.
  if (m == 1.0) {
    am = 2.0 * std::atan(std::exp(u)) - kHalfPi;
    sn = std::tanh(u);
    cn = dn = 1.0 / std::cosh(u);
  } else {
    // Written as a negated range test so that a NaN m is refused too.
    if (!(m >= 0.0 && m <= 1.0)) return false;
    const int64_t n = scratch_words / 4;
    if (n < 1) return false;
    double* a = scratch;
    double* b = a + n;
    double* c = b + n;
    double* phi = c + n;
    a[0] = 1.0;
    b[0] = std::sqrt(1.0 - m);
    c[0] = std::sqrt(m);
    int64_t i = 0;
    while (std::fabs(c[i]) > tol) {
      // Tested before entry i + 1 is written, so the sequence stays inside its quarter of the
      // scratch.
      if (i + 1 >= n) return false;
      a[i + 1] = (a[i] + b[i]) / 2.0;
      b[i + 1] = std::sqrt(a[i] * b[i]);
      c[i + 1] = (a[i] - b[i]) / 2.0;
      ++i;
    }
    // The starting angle is 2^i * a[i] * u. The cap keeps the exponent within int however large
    // the scratch is.
    phi[i] = std::ldexp(a[i], static_cast<int>(i < 2000 ? i : 2000)) * u;
    for (int64_t j = i - 1; j >= 0; --j) {
      // Only the sine sees the reduced angle. Averaging r instead of phi[j + 1] would lose
      // multiples of 2 pi before the halving and shift phi[j] by multiples of pi.
      const double r = std::fmod(phi[j + 1], kTwoPi);
      phi[j] = (std::asin(c[j + 1] * std::sin(r) / a[j + 1]) + phi[j + 1]) / 2.0;
    }
    am = std::fmod(phi[0], kTwoPi);
    sn = std::sin(am);
    cn = std::cos(am);
    dn = std::sqrt(1.0 - m * sn * sn);
  }
  if (out.am) *out.am = am;
  if (out.sn) *out.sn = sn;
  if (out.cn) *out.cn = cn;
  if (out.dn) *out.dn = dn;
  return true;
}

// Each pass roughly doubles phi while g doubles exactly, so phi / (g * a) settles to the integral.
// g also carries the sign of the original angle, since the loop works on |phi|.
bool EllipticFKernel(double phi_in, double m_in, double* out) {
  const Transformed t = TransformParameter(phi_in, m_in);
  double phi = t.phi, a = 0.0, F;
  if (t.m == 1.0) {
    const double s = std::sin(phi);
    F = std::log((1.0 + s) / (1.0 - s)) / 2.0;
  } else {
    double g = phi <= 0.0 ? -1.0 : 1.0;
    phi = std::fabs(phi);
    a = 1.0;
    double b = std::sqrt(1.0 - t.m);
    bool stopped = false;
    for (int pass = 0; pass < kMaxLandenPassesF; ++pass) {
      const double c = (a - b) / 2.0;
      // a equals b at once when the parameter is 0; F is then just the signed phi.
      if (c == 0.0 || std::isnan(c)) {
        stopped = true;
        break;
      }
      const double q = (phi + kHalfPi) / kEllipticPi;
      // An integer q means phi sits on a pole of tan. At phi = pi/2, q is 1, yet tan of the
      // rounded angle is still large and positive, so atan would give about +pi/2 on top of the
      // added pi. Nudging phi just past the pole makes atan return about -pi/2, which matches
      // floor(q).
      if (std::floor(q) == q) phi = phi * kPoleStep;
      // atan only returns the principal branch; the floor term restores the lost multiples of pi.
      // For phi = 3 and b close to a, floor(1.45) = 1 and pi + atan(tan(3)) = 3, so phi becomes
      // about 6.
      phi = kEllipticPi * std::floor(q) + std::atan(std::tan(phi) * b / a) + phi;
      g = 2.0 * g;
      const double a_next = a - c;
      if (ReachedStop(a, a_next)) {
        stopped = true;
        break;
      }
      b = std::sqrt(a * b);
      a = a_next;
    }
    if (!stopped) return false;
    F = phi / (g * a);
  }
  // Undoes the transformation. For kind 2, pi / (2a) is the complete integral of the new
  // parameter, from which the integral of the complementary angle is subtracted.
  if (t.kind == 0) *out = F;
  else if (t.kind == 1) *out = F / t.s;
  else *out = (kEllipticPi / (2.0 * a) - F) / t.s;
  return true;
}

// Follows the same angle recurrence as EllipticFKernel, but also gathers S, the sum of c *
// sin(phi), and e, which tends to the ratio of the complete integrals E / K. F is needed here as
// well, both for E itself and for undoing kind 1.
bool EllipticEKernel(double phi_in, double m_in, double* out) {
  const Transformed t = TransformParameter(phi_in, m_in);
  double phi = t.phi, a = 0.0, e = 0.0, E, F = 0.0;
  if (t.m == 1.0) {
    const double j = std::floor((phi + kHalfPi) / kEllipticPi);
    E = std::fmod(j, 2.0) == 0.0 ? std::sin(phi) : 2.0 - std::sin(phi);
  } else {
    const double g = phi <= 0.0 ? -1.0 : 1.0;
    phi = std::fabs(phi);
    a = 1.0;
    double b = std::sqrt(1.0 - t.m);
    e = 1.0 - t.m / 2.0;
    double S = 0.0, p = 1.0;
    bool stopped = false;
    for (int pass = 0; pass < kMaxLandenPassesE; ++pass) {
      const double c = (a - b) / 2.0;
      if (c == 0.0 || std::isnan(c)) {
        stopped = true;
        break;
      }
      const double tn = std::tan(phi);
      // The offsets are 0.6 pi and 0.4 pi, chosen by the sign of tan. Just below pi/2 the quotient
      // is about 0.9 and floors to 0, just above it is about 1.1 and floors to 1, so the branch
      // count agrees with atan even when rounding blurs the pole.
      const double o = tn <= 0.0 ? 1.8849555921538759 : 1.2566370614359172;
      phi = kEllipticPi * std::floor((phi + o) / kEllipticPi) + std::atan((b / a) * tn) + phi;
      // S needs the phi just updated, while e needs p before it is doubled.
      S = S + c * std::sin(phi);
      e = e - p * c * c;
      p = 2.0 * p;
      const double a_next = a - c;
      if (ReachedStop(a, a_next)) {
        stopped = true;
        break;
      }
      b = std::sqrt(a * b);
      a = a_next;
    }
    if (!stopped) return false;
    F = g * phi / (p * a);
    E = g * S + e * F;
  }
  if (t.kind == 0) *out = E;
  else if (t.kind == 1) *out = t.s * (E - (1.0 - t.m) * F);
  else *out = (e * kEllipticPi / (2.0 * a) - E) * t.s;
  return true;
}

// s sums 2^n * c^2 over the passes, starting from m itself. For m = 0.5 the terms are 0.04289 and
// 0.00016, so s tends to 0.54305, K to 1.85407 and E = (1 - s/2) * K to 1.35064. A NaN m passes
// the range test, ends the loop after one pass and yields NaN.
bool CompleteEllipticKernel(double m, double tol, double* k_out, double* e_out) {
  double K, E;
  if (m == 1.0) {
    K = std::numeric_limits<double>::infinity();
    E = 1.0;
  } else {
    if (m > 1.0 || m < 0.0) return false;
    double a = 1.0, b = std::sqrt(1.0 - m), s = m, p = 1.0, t;
    int pass = 0;
    do {
      if (++pass > kMaxCompleteAgmPasses) return false;
      const double a_next = (a + b) / 2.0;
      const double b_next = std::sqrt(a * b);
      const double c = (a - b) / 2.0;
      p = 2.0 * p;
      t = p * c * c;
      s = s + t;
      a = a_next;
      b = b_next;
    } while (t > tol);
    K = kEllipticPi / (2.0 * a);
    E = (1.0 - s / 2.0) * K;
  }
  if (k_out) *k_out = K;
  if (e_out) *e_out = E;
  return true;
}

int BuiltinElliptic(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  ElementwiseOperands ops;
  if (const int rc = ReadElementwiseOperands(ctx, nargin, &ops)) return rc;
  // The tolerance is an optional last operand and expands like the others, so it may differ per
  // element.
  const bool has_tol = (selector == kSelectEllipke && nargin == 2) ||
                       ((selector == kSelectEllipam || selector == kSelectEllipj) && nargin == 3);
  const int32_t tol_arg = nargin - 1;
  auto tol = [&](int64_t i) { return has_tol ? ops.At(tol_arg, i) : kEllipticTolerance; };

  int outputs = 1;
  if (selector == kSelectEllipj) outputs = nargout < 1 ? 1 : (nargout > 3 ? 3 : nargout);
  if (selector == kSelectEllipke) outputs = nargout == 2 ? 2 : 1;
  // Pushed from the last output to the first: the first ends on top.
  double* res[3] = {};
  for (int r = outputs - 1; r >= 0; --r)
    if (const int rc = PushNDArray(ctx, ops.ndims, ops.dims, &res[r], nullptr)) return rc;

  if (selector == kSelectEllipam || selector == kSelectEllipj) {
    // Queried after the results are pushed, so their space is no longer counted as free. The same
    // scratch is reused for every element.
    int64_t free_bytes = 0;
    uint64_t* free_top = nullptr;
    GetFreeDataSpace(ctx, &free_bytes, &free_top);
    auto* scratch = reinterpret_cast<double*>(free_top);
    for (int64_t i = 0; i < ops.count; ++i) {
      JacobiPlaces places;
      if (selector == kSelectEllipam) places.am = &res[0][i];
      else {
        places.sn = &res[0][i];
        if (outputs >= 2) places.cn = &res[1][i];
        if (outputs >= 3) places.dn = &res[2][i];
      }
      // One failing element ends the whole call, and an m outside [0, 1] is reported with the same
      // code as a failed iteration.
      if (!JacobiEllipticKernel(ops.At(0, i), ops.At(1, i), tol(i), places, scratch,
                                free_bytes / 8))
        return kErrNoConvergence;
    }
  } else if (selector == kSelectEllipe || selector == kSelectEllipf) {
    const auto kernel = selector == kSelectEllipe ? &EllipticEKernel : &EllipticFKernel;
    for (int64_t i = 0; i < ops.count; ++i)
      if (!kernel(ops.At(0, i), ops.At(1, i), &res[0][i])) return kErrNoConvergence;
  } else {
    for (int64_t i = 0; i < ops.count; ++i)
      if (!CompleteEllipticKernel(ops.At(0, i), tol(i), &res[0][i],
                                  outputs == 2 ? &res[1][i] : nullptr))
        return kErrNoConvergence;
  }
  DropValues(ctx, outputs, nargin);
  return kOk;
}

int BuiltinEllipke(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  return BuiltinElliptic(ctx, nargin, nargout, kSelectEllipke);
}

}  // namespace kvx
