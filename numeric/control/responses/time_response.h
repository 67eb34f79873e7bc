// Time responses of linear models as plot curves: step, impulse and
// initial-condition responses and the step response of a discrete
// controller driving a continuous plant. A continuous-time model is
// discretised exactly with a zero-order hold at a step that puts 200 steps
// in the visible time range and then stepped, which gives exact samples.
#pragma once

#include <cstdint>

#include "numeric/control/responses/response_model.h"

namespace kvx {

// Steps of a continuous-time response over its time range.
inline constexpr int32_t kTimeResponseSteps = 200;
// The largest last sample index of a discrete-time response.
inline constexpr int64_t kMaxTimeSamples = 1000000;
// The largest sub-step index of a hybrid response.
inline constexpr int64_t kMaxHybridSteps = 100000;
// The span used when every pole is at the origin (z = 1) and the poles
// give no time scale.
inline constexpr double kFallbackTimeSpan = 10;

// Step (impulse false) or impulse response. With nargout below 1 it
// appends one kind-1 polyline per curve (one for a transfer function, ny
// for a state-space model with one input) and widens the canvas' limits; a
// negative nargout then pushes the void marker. With nargout 1 or 2 it
// pushes the N x m values and, for 2, the N x 1 times below them. 10001 when
// the list cannot hold the curves and work areas, 109 for more samples than
// allowed, 107 for a sample time that is not positive or a delay that is
// not finite.
[[nodiscard]] int ComputeTimeResponse(EngineContext* ctx, int nargout, const ResponseList& list,
                                      const ResponseModel& model, const ResponseRequest& request,
                                      bool impulse);

// The engines of step/dstep and of impulse/dimpulse/initial/dinitial.
[[nodiscard]] int ComputeStepResponseCurve(EngineContext* ctx, int nargout,
                                           const ResponseList& list, const ResponseModel& model,
                                           const ResponseRequest& request);
[[nodiscard]] int ComputeImpulseResponseCurve(EngineContext* ctx, int nargout,
                                              const ResponseList& list,
                                              const ResponseModel& model,
                                              const ResponseRequest& request);

// A discrete controller num_d/den_d with sample time ts followed, through
// a zero-order hold, by a continuous plant num_c/den_c; both proper,
// leading zeros removed.
struct HybridModel {
  const double* num_d = nullptr;
  int32_t num_d_degree = 0;
  const double* den_d = nullptr;
  int32_t den_d_degree = 0;
  const double* num_c = nullptr;
  int32_t num_c_degree = 0;
  const double* den_c = nullptr;
  int32_t den_c_degree = 0;
  double ts = 1;
};

// Appends the step response of the cascade at several sub-steps per
// sample as one kind-1 polyline (curve 0 of the canvas) and widens the
// limits. 10001 when it does not fit, 109 for too many sub-steps, 107 for
// a sample time that is not positive.
[[nodiscard]] int ComputeHybridStepResponse(const ResponseList& list, const HybridModel& model,
                                            const ResponseRequest& request);

// Samples first .. last of the step response of numd/dend (dend monic,
// degree d; numd of degree at most d) into y, by the difference equation;
// hist holds d doubles of work.
void StepResponseRecursion(const double* numd, int32_t numd_degree, const double* dend, int32_t d,
                           int64_t first, int64_t last, double* y, double* hist);

}  // namespace kvx
