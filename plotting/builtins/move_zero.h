// movezero(p, old, new): the real polynomial p (coefficients in decreasing
// powers) with its zero old, or the conjugate pair of old, moved to new by
// dividing out the old factor and multiplying in the new one; the other
// zeros stay where they are and the coefficients stay real. The second
// output is the zero actually placed.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

[[nodiscard]] int BuiltinMoveZero(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The kernel on n coefficients in place: removes the factor of old and adds
// the one of new; *placed_re and *placed_im receive the zero placed. work
// holds 3n - 2 doubles; it is used only when old is real and new is not. A
// polynomial shorter than the factor removed is left as it is (false).
bool MoveZero(double* p, int32_t n, double old_re, double old_im, double new_re, double new_im,
              double* work, double* placed_re, double* placed_im);

// Doubles of work MoveZero needs for n coefficients.
inline int64_t MoveZeroWorkSize(int32_t n) { return n > 0 ? 3 * int64_t{n} - 2 : 0; }

}  // namespace kvx
