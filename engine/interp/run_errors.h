// Errors in running code: the loop's error dispatch (location, failing
// operation, recording, unwinding to a try handler), the try instruction and
// the call-stack trace.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Handles error e of the instruction with that opcode. Answers true when a
// try handler caught it: the handler's position is current and the loop
// continues there. Otherwise the code region is 0 and the error (unless 402)
// was printed with the call stack.
bool DispatchRunError(EngineContext* ctx, int e, int opcode);

// The same for the failing instruction at ins (null: none known). A
// wrong-type error is first retried through object methods, library value
// types or conversion to double: true then means that the loop continues at
// the context's code position. *e becomes the code that finally stands.
// With operands_moved (the call took or added stack values before it
// failed) no operand is converted and run again.
bool DispatchRunError(EngineContext* ctx, int* e, int opcode, const int16_t* ins,
                      bool operands_moved = false);

// OpTry: offset >= 1 installs the handler at next + offset words in the
// current frame, offset <= 0 removes it; the try depth becomes depth.
void InstallTryHandler(EngineContext* ctx, const int16_t* next, int16_t offset,
                       int16_t depth);

// Writes the error line and the call stack on channel 2.
void PrintCallStackTrace(EngineContext* ctx, int e);

}  // namespace kvx
