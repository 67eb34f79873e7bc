// Raising errors: a code becomes the context's current error.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// Records the code as the current error and returns it. The detail (variable
// slot or -1, name id or 0, number or -1, text or null) fills the message
// template of the code.
[[nodiscard]] int RaiseErrorCode(EngineContext* ctx, int code, int slot, int32_t name_id,
                                 int number, const char* text);

}  // namespace kvx
