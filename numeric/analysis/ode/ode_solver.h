// odeset and the direct path of ode45 and ode23: an embedded Runge-Kutta
// pair with adaptive steps and interpolated output points, one derivative
// of the KVX function per entry through the solver protocol.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/option_table.h"

namespace kvx {

// AbsTol .. Stats, in stored order.
extern const OptionEntry kOdeOptionTable[];

[[nodiscard]] int BuiltinOdeset(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// selector: the coefficient record's id (ode_tableau.h).
[[nodiscard]] int BuiltinOde(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
