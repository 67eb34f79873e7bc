// The options of the response plots: the option table, the `responseset`
// built-in that makes an options structure from it, the gathering of the
// options given to a plot command into one structure, and the reading of
// single options by the response engines.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/option_table.h"

namespace kvx {

// "Delay", "NegFreq", "Offset", "Range", "tOnly" (Range and tOnly are left
// out of default structures).
extern const OptionEntry kResponseOptionTable[];

// s = responseset(...): a default structure (Delay, NegFreq, Offset), or a
// base structure given first, changed by name/value pairs and named
// arguments.
[[nodiscard]] int BuiltinResponseset(EngineContext* ctx, int nargin, int nargout,
                                     uintptr_t selector);

// Replaces the options among the *argc trailing inputs (an options
// structure anywhere among them and the option named arguments at the end)
// by one options structure, pushing an empty one when none was given;
// *argc counts it as one input.
[[nodiscard]] int ParseResponseOptions(EngineContext* ctx, int32_t* argc);

// The options an engine asks for (null pointers are not read), from the
// structure at depth, or their neutral values when depth is negative: delay
// and offset 0, the flags false, range [0, 0]. A non-zero Delay of a
// discrete-time response writes a warning line on channel 2. 21 for a Range
// of other than 0 or 2 elements.
struct ResponseOptionValues {
  double* delay = nullptr;
  double* offset = nullptr;
  uint8_t* neg_freq = nullptr;
  uint8_t* t_only = nullptr;
  double* range = nullptr;  // [min, max]
};
[[nodiscard]] int GetResponseOptions(EngineContext* ctx, int32_t depth, bool discrete,
                                     const ResponseOptionValues& out);

}  // namespace kvx
