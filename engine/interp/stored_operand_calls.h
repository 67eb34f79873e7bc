// Core functions that only read their one input, run on a variable's stored
// value in place rather than on a copy of it pushed onto the data stack.
#pragma once

#include <array>
#include <cstdint>

#include "engine/compiler/opcodes.h"
#include "engine/core/context.h"
#include "engine/core/registry.h"

namespace kvx {

namespace stored_operand_tables {
// 1: a function of one input; 2: an element-wise operator.
inline constexpr struct {
  const char* name;
  uint8_t inputs;
} kReaders[] = {{"numel", 1}, {"length", 1}, {"ndims", 1}, {"size", 1},  {"isempty", 1},
                {"sum", 1},   {"prod", 1},   {"any", 1},   {"all", 1},   {"max", 1},
                {"min", 1},   {"plus", 2},   {"minus", 2}, {"times", 2}, {"rdivide", 2}};
constexpr std::array<uint8_t, kOpcodeTableSize> BuildReaderIndex() {
  std::array<uint8_t, kOpcodeTableSize> index{};
  for (const auto &r : kReaders) index[CoreOpcode(r.name)] = r.inputs;
  return index;
}
}  // namespace stored_operand_tables

// Inputs of the opcodes that TryCallOnStoredValue(s) may take, 0 for others.
inline constexpr std::array<uint8_t, kOpcodeTableSize> kStoredValueReaders =
    stored_operand_tables::BuildReaderIndex();
inline int StoredValueReaderInputs(int16_t opcode) {
  const uint16_t op = static_cast<uint16_t>(opcode);
  return op < kOpcodeTableSize ? kStoredValueReaders[op] : 0;
}

// The core instruction at `call` with the stored value of variable block
// `block` as its only input and at most one output (two for min and max):
// run on the block in place, its result pushed, and true. The result is the
// one the function gives for a copy of the value on the stack. False leaves
// the stacks as they were, for the general load and call: another function
// or count, a value the in-place reader does not take (the shape functions:
// a plain matrix or an array block; sum: a nonempty real matrix or a
// logical, char or 8- or 16-bit integer vector; prod: a nonempty real
// matrix; any, all, max and min: a numeric, char or logical array), or no
// room for the result.
bool TryCallOnStoredValue(EngineContext* ctx, int32_t block, const int16_t* call);

// Likewise the element-wise operator (+ - .* ./) at `call` on the stored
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
