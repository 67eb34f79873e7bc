// Nyquist and Nichols curves of transfer functions, traced adaptively on the
// unit circle z = e^(j theta), theta from 0 to pi (a continuous-time model
// is mapped onto it by s = (z - 1)/(z + 1), so that w = tan(theta/2)): the
// step shrinks where the curve bends or crosses the edge of the visible
// window, and only as many points outside the window are kept as it takes
// to enter and leave it. Poles on the imaginary axis or the unit circle give
// a bounded number of points.
#pragma once

#include <cstdint>

#include "numeric/control/responses/response_model.h"

namespace kvx {

// The two engines: with nargout below 1 they append one kind-2 element
// [2, id, index, length, style, N, N x, N y, N frequencies]; with outputs
// they push (real, imaginary, frequencies) or (magnitude, phase,
// frequencies), as many as asked, the frequencies alone for one output.
[[nodiscard]] int ComputeNyquistCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                                      const ResponseModel& model, const ResponseRequest& request);
[[nodiscard]] int ComputeNicholsCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                                      const ResponseModel& model, const ResponseRequest& request);

// What a trace follows: the discrete numerator and denominator, the
// window and tolerances, the branch, the angle range, and whether the model
// came from continuous time (frequencies tan(theta/2), and the delay).
struct TraceRequest {
  const double* num = nullptr;
  int32_t num_degree = 0;
  const double* den = nullptr;
  int32_t den_degree = 0;
  double tol_x = 0.05, tol_y = 0.05;
  bool log_magnitude = false;  // Nichols: magnitudes compared by ratio
  bool store_frequencies = true;
  double xmin = -50, xmax = 50, ymin = -50, ymax = 50;
  bool negative = false;
  double theta_min = 0, theta_max = 0;
  bool from_continuous = false;
  double delay = 0;
  int64_t max_points = 0;
  int64_t* evaluated = nullptr;  // when set, gains the points evaluated
};

// Write [N, N x, N y, (N frequencies)] into data (room cells, the last 32
// of which hold the refinement levels) and return the cells written; a
// room of fewer than 5 points gives N = 0 and 1 cell.
int64_t TraceNyquistCurve(const TraceRequest& r, double* data, int64_t room);
int64_t TraceNicholsCurve(const TraceRequest& r, double* data, int64_t room);

}  // namespace kvx
