#include "numeric/analysis/geometry/circumsphere.h"

#include "engine/kernels/svd_kernels.h"

namespace kvx {

namespace {
// Singular values below this times d^2 times the largest are dropped.
constexpr double kRankTolerance = 1.1102230246251565e-12;
}  // namespace

bool SimplexCircumsphere(const double* points, int32_t d, const int32_t* vertices,
                         double* centre, double* r2, double* work) {
  const int32_t pairs = d * (d + 1) / 2;
  double* a = work;                 // pairs x d, then U
  double* rhs = a + int64_t{pairs} * d;
  double* w = rhs + pairs;          // d singular values
  double* v = w + d;                // d x d right singular vectors
  double* svd_work = v + int64_t{d} * d;
  // One equation (p - q) . c = (|p|^2 - |q|^2) / 2 per vertex pair.
  int32_t row = 0;
  for (int32_t i = 0; i <= d; ++i) {
    const double* p = points + int64_t{vertices[i]} * d;
    for (int32_t j = i + 1; j <= d; ++j, ++row) {
      const double* q = points + int64_t{vertices[j]} * d;
      double s = 0.0;
      for (int32_t k = 0; k < d; ++k) {
        a[int64_t{row} * d + k] = p[k] - q[k];
        s += p[k] * p[k] - q[k] * q[k];
      }
      rhs[row] = s / 2.0;
    }
  }
  const bool ok = ComputeSvd(a, pairs, d, w, v, svd_work);
  // c = V diag(1 / sigma) U' r over the leading values above the cut.
  const double cut = static_cast<double>(d) * d * kRankTolerance * w[0];
  for (int32_t k = 0; k < d; ++k) centre[k] = 0.0;
  for (int32_t l = 0; l < d && w[l] > cut; ++l) {
    double ur = 0.0;
    for (int32_t r = 0; r < pairs; ++r) ur += a[int64_t{r} * d + l] * rhs[r];
    ur /= w[l];
    for (int32_t k = 0; k < d; ++k) centre[k] += v[int64_t{k} * d + l] * ur;
  }
  if (r2) {
    const double* p = points + int64_t{vertices[0]} * d;
    double s = 0.0;
    for (int32_t k = 0; k < d; ++k) s += (centre[k] - p[k]) * (centre[k] - p[k]);
    *r2 = s;
  }
  return ok;
}

}  // namespace kvx
