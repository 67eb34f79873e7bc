// Entry point of every instruction below 351 that the interpreter loop does
// not execute itself: the core functions, and the display and indexing
// instructions that the core-function layer serves. Each core opcode has one
// row naming its routine and the arguments the routine receives.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Runs core instruction `opcode` whose operand words start at `operands`.
// The loop has stored the code position just past the instruction and
// reloads it afterwards, so the routine may set up calls. 1000 for an
// opcode that has no handler in this build.
[[nodiscard]] int DispatchCoreFunction(EngineContext* ctx, int opcode, const int16_t* operands);

// Argument placeholders of a dispatch row, replaced at each call by the
// instruction's input or result count, the current frame's library, or the
// instruction's operand words 0, 1 and 2; any other value is passed as it is.
inline constexpr int32_t kArgInputs = INT32_MIN;
inline constexpr int32_t kArgResults = INT32_MIN + 1;
inline constexpr int32_t kArgLibrary = INT32_MIN + 2;
inline constexpr int32_t kArgOperand = INT32_MIN + 3;
inline constexpr int32_t kArgOperand1 = INT32_MIN + 4;
inline constexpr int32_t kArgOperand2 = INT32_MIN + 5;
inline constexpr int kMaxCoreRoutineArgs = 4;

// A routine adapter receives the row's arguments with the placeholders
// resolved, in the row's order.
using CoreRoutine = int (*)(EngineContext* ctx, const int32_t* args);

// What a routine does with its inputs, for lent values (lent_values.h).
enum class CoreInputs : uint8_t {
  kCopies = 0,  // it takes copies: lent inputs are copied first
  // It only reads its inputs, through ReadDescriptor and ValueData (which
  // find a lent value's stored descriptor and data), runs no other code and
  // writes no variable: lent inputs stay where they lie.
  kReadInPlace = 1,
  // The same with one input only (with more it may convert or rewrite its
  // first input: min and max of two, the class constructor).
  kReadOneInPlace = 2,
};

struct CoreDispatchRow {
  int16_t opcode;  // Core("name") of the core-function table, or a language opcode
  int8_t argc;
  int32_t args[kMaxCoreRoutineArgs];
  CoreRoutine call;
  CoreInputs inputs = CoreInputs::kCopies;
};

// The row of an opcode, null for opcodes without one (language opcodes the
// loop runs itself and the core functions computed in DispatchCoreFunction).
const CoreDispatchRow* FindCoreDispatchRow(int opcode);

// Number of rows and row i, in opcode order (for listings and tests).
int CoreDispatchRowCount();
const CoreDispatchRow& CoreDispatchRowAt(int i);

}  // namespace kvx
