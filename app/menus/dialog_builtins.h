// The dialog library "@ZVdlg": dialog asks the user, through the host's
// prompt callback, for an answer or for new values of its arguments, which
// it shows as source text; dialogset builds its options structure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/store/main_table.h"
#include "engine/core/option_table.h"

namespace kvx {

// NPrec, Prompt and Title; Format, OKIsDefault, SingleLine and
// NoChangeIsCancel are known but left out of default structures.
extern const OptionEntry kDialogOptionTable[];

// dialog(prompt or options, values...): with values, [v1, ..., vn, ok];
// without, [ok].
[[nodiscard]] int BuiltinDialog(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// dialogset(name, value, ...) or dialogset(base, name, value, ...).
[[nodiscard]] int BuiltinDialogset(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The rows of these built-ins for the main table.
const MainTableRow* DialogBuiltinRows(size_t* count);

}  // namespace kvx
