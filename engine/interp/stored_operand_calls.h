// Element-wise operators and library calls with a stored-input hook run on
// variables' stored values in place rather than on copies of them pushed
// onto the data stack.
#pragma once

#include <array>
#include <cstdint>

#include "engine/compiler/opcodes.h"
#include "engine/core/context.h"
#include "engine/core/registry.h"

namespace kvx {

namespace stored_operand_tables {
inline constexpr const char* kOperators[] = {"plus", "minus", "times", "rdivide"};
constexpr std::array<uint8_t, kOpcodeTableSize> BuildOperatorIndex() {
  std::array<uint8_t, kOpcodeTableSize> index{};
  for (const char* name : kOperators) index[CoreOpcode(name)] = 1;
  return index;
}
}  // namespace stored_operand_tables

// Whether TryCallOnStoredValues may take the opcode: 1 for the element-wise
// operators it runs, 0 for others.
inline constexpr std::array<uint8_t, kOpcodeTableSize> kStoredValueOperators =
    stored_operand_tables::BuildOperatorIndex();
inline bool IsStoredValueOperator(int16_t opcode) {
  const uint16_t op = static_cast<uint16_t>(opcode);
  return op < kOpcodeTableSize && kStoredValueOperators[op] != 0;
}

// The element-wise operator (+ - .* ./) at `call` on the stored
// values of blocks x and y, or of block x and the real scalar *literal (y
// then unused): taken for two real plain double matrices of one size with
// at least two elements, or one of them a real double scalar.
bool TryCallOnStoredValues(EngineContext* ctx, int32_t x, int32_t y, const double* literal,
                           const int16_t* call);

// The same operator with its result stored straight into the variable
// whose slot word is `dest`, as the OpStoreVar after it would store it: in
// the variable's block when that has the result's size, else in a new block
// that replaces it. False, nothing changed, for operands the call above
// does not take, a destination holding an operand, or a full heap.
bool TryStoreCallOnStoredValues(EngineContext* ctx, int32_t x, int32_t y, const double* literal,
                                const int16_t* call, int32_t* dest);

// The library call at ins (opcode, inputs, outputs) of one or two inputs
// with a stored-input hook (`route`), with the stored values of variable
// blocks `blocks` handed to the hook in place of pushed copies: the code position
// and the running type id set as the call sets them, true when the hook
// pushed the result. False, with nothing changed, for a method or other
// entry the loop's call does not reach as a plain built-in, a sandboxed
// frame, or a call the hook leaves to the built-in: then the value is
// loaded and the call made. A call the hook takes counts as the fast path
// kPathStoredInputHook.
// With a target (non-null), the hook may write the result into it instead
// (target->written).
bool TryLibraryCallOnStoredValues(EngineContext* ctx, const StoredInputRoute& route,
                                  const int32_t* blocks, int32_t inputs, const int16_t* ins,
                                  StoredResultTarget* target = nullptr);

}  // namespace kvx
