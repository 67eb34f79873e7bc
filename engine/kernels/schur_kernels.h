// Schur forms of square row-major matrices by Hessenberg reduction and
// Francis double-shift sweeps with Householder reflectors: the real
// quasi-triangular form T = Q'·A·Q, the complex triangular form
// T = U^H·A·U, and the conversion of the real form to the complex one.
// Complex matrices are two blocks; the kernels work in place and allocate
// nothing.
#pragma once

#include <cstdint>

namespace kvx {

// Sweeps allowed per order of the matrix.
inline constexpr int32_t kSchurSweepsPerOrder = 100;

// a (n x n) := T; q (optional) := the Schur vectors; *complex_pairs
// (optional) := 1 when a 2 x 2 block of a complex pair remains. work holds
// n doubles. False when sweeps_per_order·n sweeps do not converge.
[[nodiscard]] bool RealSchur(double* a, int32_t n, double* q, uint8_t* complex_pairs,
                             double* work, int32_t sweeps_per_order = kSchurSweepsPerOrder);

// (ar, ai) := the upper triangular T; (ur, ui) (optional, both or none) :=
// the unitary Schur vectors. work holds 2n doubles.
[[nodiscard]] bool ComplexSchur(double* ar, double* ai, int32_t n, double* ur, double* ui,
                                double* work, int32_t sweeps_per_order = kSchurSweepsPerOrder);

// The real Schur form T (tr) becomes complex triangular (tr, ti out); the
// real Schur vectors ur (optional) become complex (ui out).
void RealSchurToComplex(double* tr, double* ti, double* ur, double* ui, int32_t n);

// One implicit double-shift step on the active block l .. n-1-q of the
// Hessenberg a; shift is added to the trace and determinant of its trailing
// 2 x 2 block.
void RealDoubleShiftSweep(double* a, int32_t n, int32_t l, int32_t q, double shift, double* qm);
void ComplexDoubleShiftSweep(double* ar, double* ai, int32_t n, int32_t l, int32_t q,
                             double shift, double* ur, double* ui);

}  // namespace kvx
