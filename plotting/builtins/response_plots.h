// The response plot commands: bodemag, bodephase, sigma, nyquist, nichols,
// step, impulse and their discrete-time forms. Each checks the model (a transfer function of num
// and den rows, or A, B, C, D), writes the response-data element that keeps
// the model in the display list, and hands it to a response engine, which
// appends the curves behind it or, with outputs, pushes the computed data.
#pragma once

#include <cstdint>

#include "plotting/builtins/command_entry.h"
#include "numeric/control/responses/response_model.h"

namespace kvx {

// How one response plot command differs from the others.
struct ResponseCommandSpec {
  int32_t tf_kind = -1;  // element kind of the transfer-function form, -1 refused
  int32_t ss_kind = -1;  // of the state-space form, -1 refused
  ResponseCallback callback = nullptr;
  uint8_t causality = 0;  // 0 none, 1 proper, 2 strictly proper (and D zero)
  bool single_input = false;
  bool discrete = false;
  bool sample_time_arg = false;
  bool frequency_arg = false;
  bool options = false;
};

// The shared implementation: the model, then Ts when the command takes one,
// then optionally the frequency vector, the options, a style and an id (the
// named argument or the last plain number).
[[nodiscard]] int ResponsePlotCommand(DrawContract* c, const ResponseCommandSpec& spec);

[[nodiscard]] int BodeMagCommand(DrawContract* c);
[[nodiscard]] int BodePhaseCommand(DrawContract* c);
[[nodiscard]] int SigmaCommand(DrawContract* c);
[[nodiscard]] int DiscreteBodeMagCommand(DrawContract* c);
[[nodiscard]] int DiscreteBodePhaseCommand(DrawContract* c);
[[nodiscard]] int DiscreteSigmaCommand(DrawContract* c);
// The Nyquist and Nichols curves of transfer functions (the discrete forms
// at sample time 1).
[[nodiscard]] int NyquistCommand(DrawContract* c);
[[nodiscard]] int NicholsCommand(DrawContract* c);
[[nodiscard]] int DiscreteNyquistCommand(DrawContract* c);
[[nodiscard]] int DiscreteNicholsCommand(DrawContract* c);
// rlocus(num, den): the root-locus branches, or with an output their list.
[[nodiscard]] int RootLocusCommand(DrawContract* c);
// plotroots(P, style, id): the roots of each row of P as points.
[[nodiscard]] int PlotRootsCommand(DrawContract* c);
// zgrid, sgrid (with damping ratios and natural frequencies as lines),
// hgrid and ngrid: the grid elements of control plots.
[[nodiscard]] int ResponseGridCommand(DrawContract* c, int32_t kind);
[[nodiscard]] int ZGridCommand(DrawContract* c);
[[nodiscard]] int SGridCommand(DrawContract* c);
[[nodiscard]] int HGridCommand(DrawContract* c);
[[nodiscard]] int NGridCommand(DrawContract* c);
// The time responses: step, impulse and their discrete-time forms.
[[nodiscard]] int StepCommand(DrawContract* c);
[[nodiscard]] int DiscreteStepCommand(DrawContract* c);
[[nodiscard]] int ImpulseCommand(DrawContract* c);
[[nodiscard]] int DiscreteImpulseCommand(DrawContract* c);
// The response to an initial state: initial(A, C, x0) or initial(A, B, C,
// D, x0), with Ts after the model for dinitial; B and D only set sizes.
[[nodiscard]] int InitialResponseCommand(DrawContract* c, bool discrete);
[[nodiscard]] int InitialCommand(DrawContract* c);
[[nodiscard]] int DiscreteInitialCommand(DrawContract* c);
// hstep(numD, denD, Ts, numC, denC): a discrete controller driving a
// continuous plant through a zero-order hold, one curve per row pair.
[[nodiscard]] int HybridStepCommand(DrawContract* c);
// lsim(num, den, u, t) or lsim(A, B, C, D, u, t, x0); dlsim with the
// sample time in place of t.
[[nodiscard]] int SimulationCommand(DrawContract* c, bool discrete);
[[nodiscard]] int SimulateCommand(DrawContract* c);
[[nodiscard]] int DiscreteSimulateCommand(DrawContract* c);

}  // namespace kvx
