// Small helpers of the dense-kernel tests: deterministic matrices, products
// and residual norms over row-major std::vector storage.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace kvx::dense_test {

using Vec = std::vector<double>;
using Cx = std::complex<double>;

// Deterministic entries in [-1, 1).
inline Vec Pseudo(int count, unsigned seed) {
  Vec v(count);
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<double>((seed >> 8) & 0xffff) / 32768.0 - 1.0;
  }
  return v;
}

inline double MaxAbs(const Vec& a) {
  double r = 0;
  for (double x : a) r = std::max(r, std::fabs(x));
  return r;
}

// A complex row-major matrix as std::complex elements.
struct CMat {
  int rows = 0, cols = 0;
  std::vector<Cx> e;
  CMat(int r, int c) : rows(r), cols(c), e(static_cast<size_t>(r) * c) {}
  // From real and (optional) imaginary blocks.
  CMat(int r, int c, const double* re, const double* im) : CMat(r, c) {
    for (size_t k = 0; k < e.size(); ++k) e[k] = Cx(re[k], im != nullptr ? im[k] : 0.0);
  }
  Cx& operator()(int i, int j) { return e[static_cast<size_t>(i) * cols + j]; }
  Cx operator()(int i, int j) const { return e[static_cast<size_t>(i) * cols + j]; }
};

inline CMat operator*(const CMat& a, const CMat& b) {
  CMat c(a.rows, b.cols);
  for (int i = 0; i < a.rows; ++i)
    for (int j = 0; j < b.cols; ++j) {
      Cx s = 0;
      for (int k = 0; k < a.cols; ++k) s += a(i, k) * b(k, j);
      c(i, j) = s;
    }
  return c;
}

inline CMat operator+(const CMat& a, const CMat& b) {
  CMat c(a.rows, a.cols);
  for (size_t k = 0; k < a.e.size(); ++k) c.e[k] = a.e[k] + b.e[k];
  return c;
}

inline CMat Adjoint(const CMat& a) {
  CMat c(a.cols, a.rows);
  for (int i = 0; i < a.rows; ++i)
    for (int j = 0; j < a.cols; ++j) c(j, i) = std::conj(a(i, j));
  return c;
}

inline CMat Identity(int n) {
  CMat c(n, n);
  for (int i = 0; i < n; ++i) c(i, i) = 1.0;
  return c;
}

// Largest elementwise modulus of a - b.
inline double MaxDiff(const CMat& a, const CMat& b) {
  double r = 0;
  for (size_t k = 0; k < a.e.size(); ++k) r = std::max(r, std::abs(a.e[k] - b.e[k]));
  return r;
}

}  // namespace kvx::dense_test
