// The second chance of an instruction that failed with a wrong-type error:
// an object operand gets its class's method, a library value type its
// library's built-in of the same name, and integer, single, char or logical
// operands are converted to double and the instruction runs again.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// True for the error codes that dispatch retries (46, 35, 37, 38, 41, 39).
bool IsDispatchableError(int e);

// Retries the instruction at ins that failed with *e. True when the loop
// continues at the context's code position (a method or built-in runs, or
// the instruction runs again); false when the error stands, *e possibly
// replaced by the error of the dispatch itself. With operands_moved the
// operands are not converted to double for a second try.
bool DispatchToMethod(EngineContext* ctx, const int16_t* ins, int* e, bool operands_moved = false);

// Class id of the object at depth (through a variable reference), else 0.
int32_t GetOperandClassId(EngineContext* ctx, int32_t depth);

// Block kind of the value at depth (through a variable reference), 0 when
// it is not a block.
uint32_t GetOperandBlockKind(EngineContext* ctx, int32_t depth);

// Index values on the stack for n indices whose colons are the set bits of
// the colon mask.
int CountIndexValues(int n, uint32_t colon_mask);

// Replaces the index values (or field name) of the failing read at ins by
// the subs struct and dereferences the object below it; 41 for other
// instructions.
[[nodiscard]] int BuildSubsStruct(EngineContext* ctx, const int16_t* ins);

// The same for an assignment arranged as (reference, value, object, index
// values or name): leaves (reference, object, subs struct, value).
[[nodiscard]] int BuildSubsAssignStruct(EngineContext* ctx, const int16_t* ins);

// Pushes a dereferenced copy of the object of the failing end-type
// instruction at ins, then its k and n operands as doubles.
[[nodiscard]] int PushEndMethodArgs(EngineContext* ctx, const int16_t* ins);

}  // namespace kvx
