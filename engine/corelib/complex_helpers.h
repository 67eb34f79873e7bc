// Complex arithmetic shared by the elementary, trigonometric and hyperbolic
// functions. Inline so that the element loops stay free of calls.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_convert.h"

namespace kvx {

inline constexpr double kPiValue = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;

// |a + bi| scaled by the larger part so that the squares cannot overflow.
inline double ScaledModulus(double a, double b) {
  if (a == 0.0 && b == 0.0) return 0.0;
  const double aa = std::fabs(a);
  const double bb = std::fabs(b);
  if (aa >= bb) {
    const double r = b / a;
    return aa * std::sqrt(1.0 + r * r);
  }
  const double r = a / b;
  return bb * std::sqrt(1.0 + r * r);
}

// Principal square root of u + vi.
inline void PrincipalSqrt(double u, double v, double* out_re, double* out_im) {
  const double r = ScaledModulus(u, v);
  if (r == 0.0) {
    *out_re = 0.0;
    *out_im = 0.0;
    return;
  }
  if (u > 0.0) {
    const double p = std::sqrt((u + r) * 0.5);
    *out_re = p;
    *out_im = v * 0.5 / p;
    return;
  }
  double t = std::sqrt((r - u) * 0.5);
  if (v < 0.0) t = -t;
  *out_re = v * 0.5 / t;
  *out_im = t;
}

// 1 / (a + bi), dividing by the larger part; 1/0 is +Inf + 0i.
inline void ComplexReciprocal(double a, double b, double* out_re, double* out_im) {
  if (!(std::fabs(b) >= std::fabs(a))) {
    const double r = b / a;
    const double d = 1.0 / (a + b * r);
    *out_re = d;
    *out_im = -(d * r);
    return;
  }
  if (b == 0.0) {
    *out_re = INFINITY;
    *out_im = 0.0;
    return;
  }
  const double r = a / b;
  const double d = 1.0 / (b + a * r);
  *out_re = r * d;
  *out_im = -d;
}

// (p + qi) / (c + di) by Smith's method.
inline void SmithDivide(double p, double q, double c, double d, double* out_re,
                        double* out_im) {
  if (std::fabs(c) >= std::fabs(d)) {
    const double r = d / c;
    const double n = c + d * r;
    *out_re = (p + q * r) / n;
    *out_im = (q - p * r) / n;
    return;
  }
  const double r = c / d;
  const double n = c * r + d;
  *out_re = (p * r + q) / n;
  *out_im = (q * r - p) / n;
}

// Applies f to each element of a complex array in place: f(a, b, &re, &im).
template <class F>
inline void MapComplex(double* re, double* im, int64_t n, F f) {
  for (int64_t i = 0; i < n; ++i) f(re[i], im[i], &re[i], &im[i]);
}

// Applies f to each element of the real array on top of the stack while
// in_domain(x) holds; at the first element outside the domain the whole
// array becomes complex (MakeComplex) and such elements get g(x, &re, &im).
template <class D, class F, class G>
[[nodiscard]] inline int MapRealWithDomain(EngineContext* ctx, double* re, int64_t n,
                                           D in_domain, F f, G g) {
  int64_t i = 0;
  for (; i < n; ++i) {
    const double x = re[i];
    if (!in_domain(x)) break;
    re[i] = f(x);
  }
  if (i == n) return kOk;
  void* im_block = nullptr;
  if (int rc = MakeComplex(ctx, &im_block)) return rc;
  double* im = static_cast<double*>(im_block);
  for (; i < n; ++i) {
    const double x = re[i];
    if (in_domain(x)) {
      re[i] = f(x);
    } else {
      g(x, &re[i], &im[i]);
    }
  }
  return kOk;
}

// Replaces every element of a complex array by its reciprocal.
void ReciprocalInPlace(double* re, double* im, int64_t n);
// Replaces every element of a real array by 1/x.
void ReciprocalInPlace(double* re, int64_t n);

}  // namespace kvx
