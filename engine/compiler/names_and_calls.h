// Names and calls in expressions: what an identifier means, how calls are
// opened, closed and counted, operator calls, and small tests over code.
#pragma once

#include <cstdint>

#include "engine/compiler/expression_compiler.h"

namespace kvx {

struct EngineContext;

// Compiles the identifier at the position where an operand is expected.
[[nodiscard]] int CompileIdentifier(ExpressionState& s);

// Emits the index keyword (0 beginning, 1 end, 2 matrixrow, 3 matrixcol).
[[nodiscard]] int CompileIndexKeyword(ExpressionState& s, int which);

// Closes the open call on top of the stack at ")".
[[nodiscard]] int CloseCall(ExpressionState& s);

// Appends the call of the operator-table entry's function.
[[nodiscard]] int EmitOperatorCall(ExpressionState& s, int operator_index, int arguments);

// True when the operator's function is the core one: no user function or
// library built-in of its name takes it over.
bool OperatorIsCore(ExpressionState& s, int operator_index);

// Converts an open call on top of the stack into an expanding call.
[[nodiscard]] int MakeCallExpandable(ExpressionState& s, int record_index);

// Result count of a user-function call, an expanding call or an index.
int UserResultCount(ExpressionState& s, bool inner);

// The slot whose name equals the identifier, or -1.
int FindVariableSlot(EngineContext* ctx, const char* names, int count, const char* ident, int remaining,
                     int* length);

// -2 when the identifier is a parameter of a pending anonymous function
// (the innermost one only with include_innermost), else -1.
int FindAnonymousParameter(const TokenRecord* stack, int top, const char* text, const char* ident,
                           int remaining, int* length, bool include_innermost);

bool MayYieldSeveral(int opcode);
bool IsConstantTruth(const int16_t* code, int length, bool truth);
bool IsSideEffectFree(const int16_t* code, int length);

// Whether a core-function spec accepts a count.
bool SpecAccepts(uint32_t spec, int count);

}  // namespace kvx
