// Calls from running code: library built-ins through opcodes 351 and above,
// and the call and return instructions of the loop.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// The hook signature of a "+genericFun" entry; the name of the function to
// run is its deepest input when name is null.
using GenericFunHook = int (*)(EngineContext* ctx, const char* name, int32_t length,
                               int32_t name_id, int flag, int nargin, int nargout,
                               uintptr_t selector);

// Calls library entry opcode - 351 with its selector: 12 past the last entry.
[[nodiscard]] int CallLibraryFunction(EngineContext* ctx, int opcode, int nargin, int nargout);

// The loop's library call for the instruction at ins (opcode, inputs,
// results; also every opcode above 350 taken as unsigned and 336): stores the
// code position past the instruction, then calls the entry. 1000 for an
// opcode below 351 or past the last entry, 403 in a sandbox, 46 for a
// method entry, 12 for an entry that is not callable.
[[nodiscard]] int CallLibraryFromLoop(EngineContext* ctx, const int16_t* ins);

// Call and return instructions; the loop stores the code position past the
// instruction before and reloads it after each.
[[nodiscard]] int ReturnInstruction(EngineContext* ctx);
[[nodiscard]] int LeaveFrameInstruction(EngineContext* ctx);
[[nodiscard]] int CallFunctionInstruction(EngineContext* ctx, const int16_t* operands);
[[nodiscard]] int CallValueInstruction(EngineContext* ctx, const int16_t* operands);
[[nodiscard]] int MakeFunctionRefInstruction(EngineContext* ctx, const int16_t* operands);

}  // namespace kvx
