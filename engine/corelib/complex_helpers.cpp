/*
 * Overwrites split complex or real arrays with their elementwise reciprocals.
 */
#include "engine/corelib/complex_helpers.h"

#include <cstdint>

namespace kvx {

void ReciprocalInPlace(double* re, double* im, int64_t n) {
  for (int64_t i = 0; i < n; ++i) ComplexReciprocal(re[i], im[i], &re[i], &im[i]);
}

void ReciprocalInPlace(double* re, int64_t n) {
  // Zero gives a signed infinity under IEEE arithmetic.
  for (int64_t i = 0; i < n; ++i) re[i] = 1.0 / re[i];
}

}  // namespace kvx
