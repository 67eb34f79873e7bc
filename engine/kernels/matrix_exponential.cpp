/*
 * Computes exp(a) by dividing a by a power of two s, summing the numerator r and denominator d of
 * a rational approximation, solving for their quotient and squaring it log2(s) times. The real and
 * complex routines take the same steps, the complex one on arrays twice as long. The caller's work
 * area is split into a column buffer, the running power x and the denominator d; x later serves as
 * the second buffer of the squarings. The scalar-to-matrix routines multiply a by the scalar's
 * logarithm in place and hand it to the matching exponential.
 */
#include "engine/kernels/matrix_exponential.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/kernels/matrix_product.h"
#include "engine/kernels/lu_kernels.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

constexpr double kScaleLimit = 1073741824.0;  // 2^30

// Smallest power of two s with norm < s/2, at most 2^30.
double ScalingFactor(double norm) {
  double s = 1.0;
  while (s < kScaleLimit) {
    // A norm of 1 gives s = 4: 2 · 0.5 > 1 fails and 4 · 0.5 > 1 holds. A NaN or infinite norm
    // never passes the test and runs up to the limit.
    if (s * 0.5 > norm) break;
    s *= 2.0;
  }
  return s;
}

// Next Padé coefficient c_k from c_(k-1).
double NextPadeCoefficient(double c, int k) {
  // Starting from c_1 = 0.5, k = 2 gives 0.5 · 5 / 22 = 5/44 and k = 3 gives 5/44 · 4 / 30 = 1/66.
  return c * static_cast<double>(7 - k) / static_cast<double>(k * (13 - k));
}

// x := a·x for real n x n matrices, one column at a time through buf.
void MultiplyInPlace(const double* a, double* x, Index n, double* buf) {
  for (Index j = 0; j < n; ++j) {
    for (Index i = 0; i < n; ++i) {
      double acc = 0.0;
      for (Index k = 0; k < n; ++k) acc += a[i * n + k] * x[k * n + j];
      // Each new entry of column j needs the whole old column j, so the results wait in buf until
      // the last row is done.
      buf[i] = acc;
    }
    for (Index i = 0; i < n; ++i) x[i * n + j] = buf[i];
  }
}

// The complex twin of MultiplyInPlace; buf holds n real then n imaginary parts.
void ComplexMultiplyInPlace(const double* a, double* x, Index n, double* buf) {
  const Index nn = n * n;
  const double* ar = a;
  const double* ai = a + nn;
  double* xr = x;
  double* xi = x + nn;
  for (Index j = 0; j < n; ++j) {
    for (Index i = 0; i < n; ++i) {
      double re = 0.0, im = 0.0;
      for (Index k = 0; k < n; ++k) {
        const double pr = ar[i * n + k], pi = ai[i * n + k];
        const double qr = xr[k * n + j], qi = xi[k * n + j];
        re += pr * qr - pi * qi;
        im += pi * qr + pr * qi;
      }
      buf[i] = re;
      buf[n + i] = im;
    }
    for (Index i = 0; i < n; ++i) {
      xr[i * n + j] = buf[i];
      xi[i * n + j] = buf[n + i];
    }
  }
}

// Squares r (or x) until the scaling factor s is undone; the result ends in r.
// `parts` is 1 for real and 2 for complex matrices.
template <typename Product>
void UndoScaling(double s, double* r, double* x, Index n, int parts, Product product) {
  int squarings = 0;
  while (s > 1.0) {
    // The product reads one buffer and writes the other, so the value alternates: s = 4 goes from
    // r to x and back to r, while s = 2 ends in x and needs the copy after the loop.
    if (squarings % 2 == 0) {
      product(r, x);
    } else {
      product(x, r);
    }
    s /= 2.0;
    ++squarings;
  }
  if (squarings % 2 == 1) std::memcpy(r, x, sizeof(double) * static_cast<size_t>(parts * n * n));
}

}  // namespace

double InfinityNorm(const double* a, int32_t n32) {
  const Index n = n32;
  double norm = 0.0;
  for (Index i = 0; i < n; ++i) {
    double sum = 0.0;
    for (Index j = 0; j < n; ++j) sum += std::fabs(a[i * n + j]);
    if (sum > norm) norm = sum;
  }
  return norm;
}

double ComplexInfinityNorm(const double* a_re, const double* a_im, int32_t n32) {
  const Index n = n32;
  double norm = 0.0;
  for (Index i = 0; i < n; ++i) {
    double sum = 0.0;
    for (Index j = 0; j < n; ++j) {
      const double re = a_re[i * n + j], im = a_im[i * n + j];
      sum += std::sqrt(re * re + im * im);
    }
    if (sum > norm) norm = sum;
  }
  return norm;
}

void MatrixExponential(double* a, int32_t n32, double* r, double* work) {
  const Index n = n32, nn = n * n;
  double* const buf = work;
  double* const x = work + n;
  double* const d = x + nn;
  double s = ScalingFactor(InfinityNorm(a, n32));
  for (Index i = 0; i < nn; ++i) a[i] /= s;
  for (Index i = 0; i < nn; ++i) {
    x[i] = a[i];
    r[i] = 0.5 * a[i];
    d[i] = -0.5 * a[i];
  }
  for (Index i = 0; i < n; ++i) {
    r[i * n + i] += 1.0;
    d[i * n + i] += 1.0;
  }
  double c = 0.5;
  for (int k = 2; k <= 6; ++k) {
    c = NextPadeCoefficient(c, k);
    MultiplyInPlace(a, x, n, buf);
    for (Index i = 0; i < nn; ++i) {
      r[i] = r[i] + c * x[i];
      // The denominator is the numerator evaluated at -a, so odd powers are subtracted; the k = 1
      // terms were set above as plus and minus 0.5·a.
      d[i] = (k % 2 == 1) ? d[i] - c * x[i] : d[i] + c * x[i];
    }
  }
  // The column buffer is no longer needed, so its n doubles are lent to the solver as int32
  // storage. From here on r is taken to be the quotient d⁻¹·r.
  SolveRealLeftDivision(d, r, n32, n32, reinterpret_cast<int32_t*>(work), false);
  UndoScaling(s, r, x, n, 1, [n32](const double* from, double* to) {
    RealMatrixProduct(n32, n32, n32, from, from, to);
  });
}

void ComplexMatrixExponential(double* a, int32_t n32, double* r, double* work) {
  const Index n = n32, nn = n * n;
  double* const buf = work;
  double* const x = work + 2 * n;
  double* const d = x + 2 * nn;
  double s = ScalingFactor(ComplexInfinityNorm(a, a + nn, n32));
  for (Index i = 0; i < 2 * nn; ++i) a[i] /= s;
  for (Index i = 0; i < 2 * nn; ++i) {
    x[i] = a[i];
    r[i] = 0.5 * a[i];
    d[i] = -0.5 * a[i];
  }
  for (Index i = 0; i < n; ++i) {
    // The identity is real, so the ones go only into the first block; the imaginary diagonals, nn
    // doubles further on, stay as they are.
    r[i * n + i] += 1.0;
    d[i * n + i] += 1.0;
  }
  double c = 0.5;
  for (int k = 2; k <= 6; ++k) {
    c = NextPadeCoefficient(c, k);
    ComplexMultiplyInPlace(a, x, n, buf);
    for (Index i = 0; i < 2 * nn; ++i) {
      r[i] = r[i] + c * x[i];
      d[i] = (k % 2 == 1) ? d[i] - c * x[i] : d[i] + c * x[i];
    }
  }
  SolveComplexLeftDivision(d, r, n32, n32, reinterpret_cast<int32_t*>(work));
  UndoScaling(s, r, x, n, 2, [n32](const double* from, double* to) {
    ComplexMatrixProduct(n32, n32, n32, from, from, to);
  });
}

void RaiseScalarToMatrix(double s, double* a, int32_t n32, double* r, double* work) {
  const Index nn = Index{n32} * n32;
  const double l = std::log(s);
  for (Index i = 0; i < nn; ++i) a[i] *= l;
  MatrixExponential(a, n32, r, work);
}

void RaiseComplexScalarToMatrix(double z_re, double z_im, double* a, int32_t n32, double* r,
                                double* work) {
  const Index nn = Index{n32} * n32;
  const double lr = std::log(z_re * z_re + z_im * z_im) / 2.0;
  const double li = std::atan2(z_im, z_re);
  double* const ar = a;
  double* const ai = a + nn;
  for (Index i = 0; i < nn; ++i) {
    // Both parts are computed before either is stored, because each uses the old ar[i] and ai[i].
    // For z = -1, lr is 0 and li is π, so a is multiplied by iπ.
    const double re = lr * ar[i] - li * ai[i];
    const double im = lr * ai[i] + li * ar[i];
    ar[i] = re;
    ai[i] = im;
  }
  ComplexMatrixExponential(a, n32, r, work);
}

}  // namespace kvx
