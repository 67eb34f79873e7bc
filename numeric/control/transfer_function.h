// Evaluation of transfer functions at single complex points.
#pragma once

#include <cstdint>

namespace kvx {

// num(s) / den(s) for polynomials of degrees n_num and n_den, coefficients
// of the highest power first: Horner evaluation and Smith's complex
// division. A vanishing denominator gives +-infinity or NaN, never a trap.
void EvalTransferFunction(const double* num, int32_t n_num, const double* den, int32_t n_den,
                          double s_re, double s_im, double* out_re, double* out_im);

}  // namespace kvx
