// Core functions that only read their one input, run on a variable's stored
// value in place rather than on a copy of it pushed onto the data stack.
#pragma once

#include <array>
#include <cstdint>

#include "engine/compiler/opcodes.h"
#include "engine/core/context.h"

namespace kvx {

namespace stored_operand_tables {
inline constexpr std::array<const char*, 10> kReaders = {
    "numel", "length", "ndims", "size", "isempty", "sum", "prod", "any", "all", nullptr};
constexpr std::array<bool, kOpcodeTableSize> BuildReaderIndex() {
  std::array<bool, kOpcodeTableSize> index{};
  for (const char* name : kReaders) {
    if (name != nullptr) index[CoreOpcode(name)] = true;
  }
  return index;
}
}  // namespace stored_operand_tables

// Opcodes that TryCallOnStoredValue may take.
inline constexpr std::array<bool, kOpcodeTableSize> kStoredValueReaders =
    stored_operand_tables::BuildReaderIndex();
inline bool IsStoredValueReader(int16_t opcode) {
  const uint16_t op = static_cast<uint16_t>(opcode);
  return op < kOpcodeTableSize && kStoredValueReaders[op];
}

// The core instruction at `call` with the stored value of variable block
// `block` as its only input and at most one output: run on the block in
// place, its result pushed, and true. The result is the one the function
// gives for a copy of the value on the stack. False leaves the stacks as
// they were, for the general load and call: another function or count, a
// value other than a plain matrix (sum, prod, any and all: a nonempty real
// one), or no room for the result.
bool TryCallOnStoredValue(EngineContext* ctx, int32_t block, const int16_t* call);

}  // namespace kvx
