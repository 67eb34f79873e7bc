/*
 * Evaluates both polynomials by a complex Horner recursion on separate real and imaginary parts,
 * then divides by scaling with the ratio of the smaller to the larger denominator part, which
 * avoids squaring them.
 */
#include "numeric/control/transfer_function.h"

#include <cmath>

namespace kvx {

namespace {

void Horner(const double* p, int32_t n, double s_re, double s_im, double* re, double* im) {
  double r = p[0], j = 0;
  for (int32_t i = 1; i <= n; ++i) {
    // Kept apart because the next line still needs the old r.
    const double nr = r * s_re - j * s_im + p[i];
    j = r * s_im + j * s_re;
    r = nr;
  }
  *re = r;
  *im = j;
}

}  // namespace

void EvalTransferFunction(const double* num, int32_t n_num, const double* den, int32_t n_den,
                          double s_re, double s_im, double* out_re, double* out_im) {
  double nr, ni, dr, di;
  Horner(num, n_num, s_re, s_im, &nr, &ni);
  Horner(den, n_den, s_re, s_im, &dr, &di);
  // Equal nonzero parts take the second branch.
  if (std::fabs(di) < std::fabs(dr)) {
    const double t = di / dr, q = 1 / (t * di + dr);
    *out_re = (nr + t * ni) * q;
    *out_im = (ni - t * nr) * q;
  } else if (di != 0) {
    const double t = dr / di, q = 1 / (t * dr + di);
    *out_re = (t * nr + ni) * q;
    *out_im = (t * ni - nr) * q;
  } else if (ni == 0) {
    *out_re = nr / dr;
    *out_im = 0;
  } else {
    *out_re = *out_im = std::nan("");
  }
}

}  // namespace kvx
