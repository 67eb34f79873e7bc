// The response of a linear model to an input given as samples (lsim,
// dlsim). A continuous-time model is discretised with a first-order
// (triangle) hold, exact for an input linear between its samples, the input
// is resampled on a uniform step, and the discrete model is stepped; the
// input counts as 0 before its first sample and after its last.
#pragma once

#include <cstdint>

#include "numeric/control/responses/response_model.h"

namespace kvx {

// The given signal: count samples of u (count x nu, row by row; nu = 1 for
// a transfer function) at the times t (continuous time only), and the
// initial state x0 (state space only; null for none).
struct SimulationInput {
  int32_t count = 0;
  const double* t = nullptr;
  const double* u = nullptr;
  const double* x0 = nullptr;
};

// With nargout below 1 it appends one kind-1 polyline for a transfer
// function (with the request's index) or one per output of a state-space
// model (index and style of output i are i + 1 and i) and widens the
// canvas' limits; a negative nargout pushes the void marker. With nargout
// 1 or 2 it pushes the K x ny values and, for 2, the K x 1 times below
// them. 10001 when the list cannot hold the curves and work areas, 107 for
// a time range or delay that is not finite.
[[nodiscard]] int SimulateLinearResponse(EngineContext* ctx, int nargout,
                                         const ResponseList& list, const ResponseModel& model,
                                         const SimulationInput& input,
                                         const ResponseRequest& request);

// Where a simulation writes and how: its room, the instants' step h and
// time range, the delay added to every time and the staircase flag.
struct SimulationFrame {
  double h = 0;
  double t0 = 0, t1 = 0;
  double delay = 0;
  bool stairs = false;
};

// num/den (degrees dn <= dd) driven by the m input samples u (sample k at
// time k h): writes the count, the times and the values at cells[*pos] and
// advances *pos past them. 10001 when they do not fit below capacity.
[[nodiscard]] int SimulateDiscreteTf(const double* num, int32_t dn, const double* den, int32_t dd,
                                     const double* u, int64_t m, const SimulationFrame& frame,
                                     double* cells, int64_t capacity, int64_t* pos);

// x+ = ad x + bd u, y = c x + dd u (dd may be null) from x0 (or 0 when null),
// for the m input samples u (m x nu): writes the time column and ny value
// columns of *count samples into out (room cells). 10001 when they and 2n
// cells of state do not fit.
struct DiscreteSsModel {
  const double* ad = nullptr;
  const double* bd = nullptr;
  const double* c = nullptr;
  const double* dd = nullptr;
  int32_t n = 0, nu = 0, ny = 0;
};
[[nodiscard]] int SimulateDiscreteSs(const DiscreteSsModel& model, const double* u, int64_t m,
                                     const SimulationFrame& frame, const double* x0, double* out,
                                     int64_t room, int64_t* count);

// Replaces the time column and ny value columns of k samples in cells by
// the values at the k_new times: 0 before the first simulated time, linear
// between two, the last value after the last. 10001 when (ny + 1)(k_new +
// max(k, k_new)) cells exceed room.
[[nodiscard]] int ResampleSimulationOutput(double* cells, int32_t ny, int64_t k, int64_t room,
                                           const double* times, int64_t k_new);

}  // namespace kvx
