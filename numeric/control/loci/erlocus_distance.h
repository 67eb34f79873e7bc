// The root-perturbation distance of a polynomial: how far (weighted by a
// covariance R of the coefficient perturbations) the n lower coefficients
// of p must move before s becomes a root of p. The leading coefficient is
// not perturbed.
#pragma once

#include <cstdint>

namespace kvx {

// The squared distance min delta' R^-1 delta over real perturbations delta
// of the coefficients of s^(n-1) .. s^0 that make s = s_re + j s_im a root:
// P^2 / (v' R v) on the real axis, (a Pi^2 + d Pr^2 - 2 b Pr Pi) / (a d - b^2)
// elsewhere, with v = [s^(n-1) .. s, 1], P = p(s), a = vr' R vr,
// b = vi' R vr, d = vi' R vi. p holds n + 1 coefficients (highest power
// first), R is n x n row by row, work holds 2n doubles. A zero denominator
// (no real perturbation reaches s) gives +infinity.
double EvalErlocusDistance(const double* p, const double* R, int32_t n, double s_re, double s_im,
                           double* work);

}  // namespace kvx
