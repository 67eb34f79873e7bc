#include "numeric/control/kernels/realisations.h"

#include "engine/kernels/polynomial_kernels.h"

namespace kvx {

namespace {

using Index = int64_t;

// q (length len, highest power first) becomes q (a z + b), length len + 1.
void MultiplyByLinear(double* q, Index len, double a, double b) {
  for (Index j = len; j >= 0; --j) q[j] = (j < len ? a * q[j] : 0.0) + (j >= 1 ? b * q[j - 1] : 0.0);
}

// Removes entry i of the list x (length *n, imaginary parts im or null); the
// others keep their order.
void RemoveAt(double* re, double* im, int32_t* n, int32_t i) {
  for (int32_t j = i + 1; j < *n; ++j) {
    re[j - 1] = re[j];
    if (im != nullptr) im[j - 1] = im[j];
  }
  --*n;
}

// The first complex entry of a root list and its exact conjugate partner
// among the later ones: 1 and the quadratic factor s^2 - 2 Re s + |r|^2 in q
// (both removed); 0 when the list holds no complex entry; -1 when the first
// complex entry has no partner.
int TakeConjugatePair(double* re, double* im, int32_t* n, double* q) {
  if (im == nullptr) return 0;
  int32_t first = -1;
  for (int32_t i = 0; i < *n && first < 0; ++i)
    if (im[i] != 0) first = i;
  if (first < 0) return 0;
  int32_t partner = -1;
  for (int32_t j = first + 1; j < *n && partner < 0; ++j)
    if (re[j] == re[first] && im[j] == -im[first]) partner = j;
  if (partner < 0) return -1;
  q[0] = 1;
  q[1] = -2 * re[first];
  q[2] = re[first] * re[first] + im[first] * im[first];
  RemoveAt(re, im, n, partner);
  RemoveAt(re, im, n, first);
  return 1;
}

// The factor of the last real entry (s - r), or of the last two
// (s^2 - (r1 + r2) s + r1 r2), removed from the list; returns the degree.
int32_t TakeRealFactor(double* re, double* im, int32_t* n, int32_t count, double* q) {
  q[0] = 1;
  if (count == 1) {
    q[1] = -re[*n - 1];
    RemoveAt(re, im, n, *n - 1);
    return 1;
  }
  const double r1 = re[*n - 2], r2 = re[*n - 1];
  q[1] = -(r1 + r2);
  q[2] = r1 * r2;
  RemoveAt(re, im, n, *n - 1);
  RemoveAt(re, im, n, *n - 1);
  return 2;
}

}  // namespace

bool SsToTf(const double* a, const double* b, const double* c, const double* d, int32_t iu,
            int32_t n, int32_t p, int32_t m, double* work, double* num, double* den) {
  const Index N = n, P = p;
  double* w = work;
  double* cp_work = work + N * N;
  double* cp = cp_work + 4 * N + 1;
  for (Index i = 0; i < N * N; ++i) w[i] = a[i];
  if (ComputeCharPoly(w, n, den, cp_work) == PolyStatus::kNoConvergence) return false;
  if (num == nullptr) return true;
  for (Index i = 0; i < m; ++i) {
    for (Index r = 0; r < N; ++r)
      for (Index k = 0; k < N; ++k) w[r * N + k] = a[r * N + k] - b[r * P + iu] * c[i * N + k];
    if (ComputeCharPoly(w, n, cp, cp_work) == PolyStatus::kNoConvergence) return false;
    if (d != nullptr) {
      double* row = num + i * (N + 1);
      const double gain = d[i * P + iu] - 1;
      for (Index k = 0; k <= N; ++k) row[k] = cp[k] + gain * den[k];
    } else {
      double* row = num + i * N;
      for (Index k = 0; k < N; ++k) row[k] = cp[k + 1] - den[k + 1];
    }
  }
  return true;
}

void TfToSs(const double* num, int32_t n_num, int32_t m, const double* den, int32_t n, double* a,
            double* b, double* c, double* d) {
  const Index N = n, L = Index{n_num} + 1;
  const double d0 = den[0];
  for (Index i = 0; i < N * N; ++i) a[i] = 0;
  for (Index j = 0; j < N; ++j) a[j] = -den[j + 1] / d0;
  for (Index i = 1; i < N; ++i) a[i * N + i - 1] = 1;
  if (b != nullptr)
    for (Index i = 0; i < N; ++i) b[i] = i == 0 ? 1 : 0;
  for (Index r = 0; r < m; ++r) {
    const double* q = num + r * L;
    const bool proper = n_num == n;
    if (c != nullptr) {
      double* row = c + r * N;
      if (proper) {
        for (Index j = 0; j < N; ++j) row[j] = q[j + 1] / d0 - q[0] * den[j + 1] / (d0 * d0);
      } else {
        const Index lead = N - n_num - 1;
        for (Index j = 0; j < N; ++j) row[j] = j < lead ? 0.0 : q[j - lead] / d0;
      }
    }
    if (d != nullptr) d[r] = proper ? q[0] / d0 : 0.0;
  }
}

bool ZpToSs(double* z_re, double* z_im, int32_t nz, double* p_re, double* p_im, int32_t np,
            double k, double* a, double* b, double* c, double* d) {
  const Index NP = np;
  for (Index i = 0; i < NP * NP; ++i) a[i] = 0;
  *d = k;
  Index f = 0;  // states placed so far, the first f of the chain
  while (np > 0) {
    double den_q[3], num_q[3];
    int32_t den_deg = 0, num_deg = 0;
    const int den_pair = TakeConjugatePair(p_re, p_im, &np, den_q);
    if (den_pair < 0) return false;
    if (den_pair > 0) den_deg = 2;
    if (nz == 0) {
      num_q[0] = 1;
    } else {
      const int num_pair = TakeConjugatePair(z_re, z_im, &nz, num_q);
      if (num_pair < 0) return false;
      if (num_pair > 0)
        num_deg = 2;
      else
        num_deg = TakeRealFactor(z_re, z_im, &nz, den_deg == 0 || nz < 2 ? 1 : 2, num_q);
    }
    if (den_deg == 0) den_deg = TakeRealFactor(p_re, p_im, &np, num_deg == 2 ? 2 : 1, den_q);
    // The section num_q / den_q at the input side of the chain.
    double as[4], bs[2], cs[2], ds;
    TfToSs(num_q, num_deg, 1, den_q, den_deg, as, bs, cs, &ds);
    for (Index r = 0; r < f; ++r) {
      for (Index j = 0; j < den_deg; ++j) a[r * NP + f + j] = b[r] * cs[j];
      b[r] *= ds;
    }
    for (Index i = 0; i < den_deg; ++i) {
      for (Index j = 0; j < den_deg; ++j) a[(f + i) * NP + f + j] = as[i * den_deg + j];
      b[f + i] = bs[i];
      c[f + i] = cs[i] * *d;
    }
    *d = ds * *d;
    f += den_deg;
  }
  return true;
}

void SubstituteBilinear(const double* num, int32_t n_num, const double* den, int32_t n_den,
                        double a, double b, double c, double d, bool normalise, double* num_out,
                        double* den_out, double* work) {
  const Index N = n_den;
  double* pw = work;  // (c z + d)^i; may be den itself, read ahead of each write
  if (den_out != nullptr) den_out[0] = den[0];
  if (num_out != nullptr) num_out[0] = n_num >= n_den ? num[n_num - n_den] : 0.0;
  pw[0] = 1;
  for (Index i = 1; i <= N; ++i) {
    const double den_i = den_out != nullptr ? den[i] : 0.0;
    MultiplyByLinear(pw, i, c, d);
    if (den_out != nullptr) {
      MultiplyByLinear(den_out, i, a, b);
      for (Index j = 0; j <= i; ++j) den_out[j] += den_i * pw[j];
    }
    if (num_out != nullptr) {
      MultiplyByLinear(num_out, i, a, b);
      const Index src = i - N + n_num;
      if (src >= 0)
        for (Index j = 0; j <= i; ++j) num_out[j] += num[src] * pw[j];
    }
  }
  if (!normalise || den_out == nullptr) return;
  const double lead = den_out[0];
  if (num_out != nullptr)
    for (Index j = 0; j <= N; ++j) num_out[j] /= lead;
  for (Index j = 1; j <= N; ++j) den_out[j] /= lead;
  den_out[0] = 1;
}

}  // namespace kvx
