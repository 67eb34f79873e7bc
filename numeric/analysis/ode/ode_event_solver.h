// The event-capable path of ode45 and ode23, written in KVX: time events,
// located state events, OnEvent, Past and the output struct. The built-in
// compiles the text into an inline function and calls it with the
// coefficients of its record in front of its own inputs.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "numeric/analysis/ode/ode_tableau.h"

namespace kvx {

// The KVX definition of the event-capable solver.
extern const char kOdeEventSolverSource[];

// First entry with the n inputs on the stack: sets up the call of the solver
// (results come back through the solver protocol).
[[nodiscard]] int EnterOdeEventSolver(EngineContext* ctx, int32_t n, int nargout, const OdeTableau& tab);

// Whether a re-entry with `count` results belongs to the event path (the
// solver's function value lies under them).
bool IsOdeEventSolverReturn(EngineContext* ctx, int32_t count);

// Re-entry with the solver's `count` results on top: they become the
// built-in's results.
[[nodiscard]] int FinishOdeEventSolver(EngineContext* ctx, int32_t count, int nargout);

}  // namespace kvx
