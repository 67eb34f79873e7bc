#include "engine/kernels/matrix_functions.h"

#include <cmath>
#include <cstddef>

#include "engine/kernels/svd_kernels.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

constexpr double kMatrixFunctionEpsilon = 2.220446049250313e-16;
constexpr double kRealnessFactor = 2.220446049250313e-15;  // 10·eps

// C := A·B^H (conj_b) or A·B for complex n x n blocks.
void ComplexProduct(const double* ar, const double* ai, const double* br, const double* bi,
                    Index n, bool conj_b, double* cr, double* ci) {
  for (Index i = 0; i < n; ++i) {
    for (Index j = 0; j < n; ++j) {
      double re = 0.0, im = 0.0;
      for (Index k = 0; k < n; ++k) {
        const double xr = ar[i * n + k], xi = ai[i * n + k];
        double yr, yi;
        if (conj_b) {
          yr = br[j * n + k];
          yi = -bi[j * n + k];
        } else {
          yr = br[k * n + j];
          yi = bi[k * n + j];
        }
        re += xr * yr - xi * yi;
        im += xr * yi + xi * yr;
      }
      cr[i * n + j] = re;
      ci[i * n + j] = im;
    }
  }
}

}  // namespace

void PrincipalSquareRoot(double re, double im, double* out_re, double* out_im) {
  if (re == 0.0 && im == 0.0) {
    *out_re = *out_im = 0.0;
    return;
  }
  const double r = ScaledHypot(re, im);
  if (re > 0.0) {
    const double f = std::sqrt((re + r) * 0.5);
    *out_re = f;
    *out_im = (im * 0.5) / f;
    return;
  }
  double t = std::sqrt((r - re) * 0.5);
  if (im < 0.0) t = -t;
  *out_re = (im * 0.5) / t;
  *out_im = t;
}

void PrincipalLogarithm(double re, double im, double* out_re, double* out_im) {
  *out_re = std::log(re * re + im * im) / 2.0;
  *out_im = std::atan2(im, re);
}

bool ParlettMatrixFunction(double* tr, double* ti, const double* ur, const double* ui,
                           int32_t n, double* fr, double* fi, uint8_t* significant_imag,
                           double* estimate) {
  const Index N = n;
  if (N < 1) {
    if (significant_imag != nullptr) *significant_imag = 0;
    if (estimate != nullptr) *estimate = 0.0;
    return true;
  }
  auto at = [N](Index i, Index j) { return i * N + j; };
  double sep2 = tr[0] * tr[0] + ti[0] * ti[0];
  bool resolved = true;
  for (Index d = 1; d < N; ++d) {
    for (Index i = 0; i + d < N; ++i) {
      const Index j = i + d;
      const double dfr = fr[at(j, j)] - fr[at(i, i)], dfi = fi[at(j, j)] - fi[at(i, i)];
      double sr = dfr * tr[at(i, j)] - dfi * ti[at(i, j)];
      double si = dfr * ti[at(i, j)] + dfi * tr[at(i, j)];
      for (Index k = i + 1; k < j; ++k) {
        sr += (tr[at(i, k)] * fr[at(k, j)] - ti[at(i, k)] * fi[at(k, j)]) -
              (fr[at(i, k)] * tr[at(k, j)] - fi[at(i, k)] * ti[at(k, j)]);
        si += (tr[at(i, k)] * fi[at(k, j)] + ti[at(i, k)] * fr[at(k, j)]) -
              (fr[at(i, k)] * ti[at(k, j)] + fi[at(i, k)] * tr[at(k, j)]);
      }
      const double dr = tr[at(j, j)] - tr[at(i, i)], di = ti[at(j, j)] - ti[at(i, i)];
      if (dr == 0.0 && di == 0.0) {
        if (sr != 0.0 || si != 0.0 || tr[at(i, j)] != 0.0 || ti[at(i, j)] != 0.0)
          resolved = false;
      } else {
        if (std::fabs(di) < std::fabs(dr)) {
          const double rho = di / dr, den = dr + rho * di;
          fr[at(i, j)] = (sr + rho * si) / den;
          fi[at(i, j)] = (si - rho * sr) / den;
        } else {
          const double rho = dr / di, den = rho * dr + di;
          fr[at(i, j)] = (rho * sr + si) / den;
          fi[at(i, j)] = (rho * si - sr) / den;
        }
      }
      const double s2 = dr * dr + di * di;
      if (s2 < sep2) sep2 = s2;
    }
  }
  if (estimate != nullptr) {
    double norm1 = 0.0;
    for (Index j = 0; j < N; ++j) {
      double col = 0.0;
      for (Index i = 0; i <= j; ++i) col += ScaledHypot(tr[at(i, j)], ti[at(i, j)]);
      if (col > norm1) norm1 = col;
    }
    const double dmin = std::sqrt(sep2);
    const double factor = dmin > kMatrixFunctionEpsilon ? kMatrixFunctionEpsilon / dmin : 1.0;
    double e = factor * norm1;
    if (e > 1.0) e = 1.0;
    if (e < kMatrixFunctionEpsilon) e = kMatrixFunctionEpsilon;
    *estimate = e;
  }
  ComplexProduct(ur, ui, fr, fi, N, false, tr, ti);
  ComplexProduct(tr, ti, ur, ui, N, true, fr, fi);
  if (significant_imag != nullptr) {
    double norm_f = 0.0, norm_im = 0.0;
    for (Index j = 0; j < N; ++j) {
      double cf = 0.0, ci = 0.0;
      for (Index i = 0; i < N; ++i) {
        cf += ScaledHypot(fr[at(i, j)], fi[at(i, j)]);
        ci += std::fabs(fi[at(i, j)]);
      }
      if (cf > norm_f) norm_f = cf;
      if (ci > norm_im) norm_im = ci;
    }
    *significant_imag = norm_f * kRealnessFactor < norm_im ? 1 : 0;
  }
  return resolved;
}

}  // namespace kvx
