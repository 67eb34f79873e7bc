// Roots in a plot: the roots of a polynomial as points of the complex plane,
// and the root-locus branches of a transfer function traced over the
// subplot's visible region.
#pragma once

#include <cstdint>

#include "numeric/control/responses/response_model.h"

namespace kvx {

// Appends [1, id, index, 2n + 9, style, n, n real parts, n imaginary parts]
// for the roots of the degree-n polynomial re (+ j im, im null for real
// coefficients), highest power first, and widens the limits to them. The
// real roots come from FindPolyRoots (companion matrix, Laguerre fallback),
// the complex ones from FindComplexPolyRoots. 10001 when it does not fit.
[[nodiscard]] int AppendRootsObject(const ResponseList& list, const double* re, const double* im,
                                    int32_t n, const ResponseRequest& request);

// The rlocus engine: with nargout below 1 it appends one kind-9 element
// [9, id, index, length, short style, the branches of ComputeRootLocus]; with
// an output it pushes a list of 1 x c complex rows, one per branch. The
// poles and zeros that set automatic limits come from the Laguerre finder.
[[nodiscard]] int ComputeRootLocusCurves(EngineContext* ctx, int nargout,
                                         const ResponseList& list, const ResponseModel& model,
                                         const ResponseRequest& request);

}  // namespace kvx
