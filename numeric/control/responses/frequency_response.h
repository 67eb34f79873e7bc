// Frequency responses of linear models as plot curves: the magnitude, the
// unwrapped phase and the singular values on a grid of frequencies that
// follows the subplot's visible x range, appended as polylines or returned
// as the command's outputs.
#pragma once

#include <cstdint>

#include "numeric/control/responses/response_model.h"

namespace kvx {

// The quantity of a frequency response.
enum FrequencyQuantity : char {
  kMagnitude = 'm',
  kPhase = 'p',
  kSingularValues = 's',
};

// Points of the automatic grid.
inline constexpr int32_t kFrequencyPoints = 200;

// Evaluates the model and, with nargout below 1, appends one kind-1
// polyline per curve (one for a transfer function; ny for 'm' and 'p', nu
// for 's' for a state-space model) of N frequencies w and N values, and
// widens the canvas' limits; a negative nargout then pushes the void
// marker. With nargout 1 or 2 it pushes the N x m values and, for 2, the
// N x 1 frequencies below them, appending nothing. 10001 when the list
// cannot hold the curves and the work areas; 9 when the singular values do
// not converge.
[[nodiscard]] int ComputeFrequencyResponse(EngineContext* ctx, int nargout,
                                           const ResponseList& list, const ResponseModel& model,
                                           char quantity, const ResponseRequest& request);

// The three engines of the Bode magnitude, Bode phase and singular-value
// plots.
[[nodiscard]] int ComputeMagnitudeCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                                        const ResponseModel& model,
                                        const ResponseRequest& request);
[[nodiscard]] int ComputePhaseCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                                    const ResponseModel& model, const ResponseRequest& request);
[[nodiscard]] int ComputeSingularValueCurves(EngineContext* ctx, int nargout,
                                             const ResponseList& list, const ResponseModel& model,
                                             const ResponseRequest& request);

// Balances A (n x n) in place with the diagonal scaling s written to scale,
// then divides row i of B (n x nu) by s[i] and multiplies column j of C
// (ny x n) by s[j]: the frequency response stays the same.
void BalanceStateSpace(double* a, double* b, double* c, int32_t n, int32_t nu, int32_t ny,
                       double* scale);

}  // namespace kvx
