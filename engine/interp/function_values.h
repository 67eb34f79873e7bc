// Function values: inline functions built from expression or definition
// text, function references, and the core built-ins that make, inspect and
// call them (inline, str2fun, fun2str, isfun, deal, eval).
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// The mark byte after the name of a function reference made by sandboxed
// code (the byte is 0 or absent in any other).
inline constexpr uint8_t kFunctionRefSandboxed = 1;

// Pushes a function reference to name (n bytes) resolved in library l;
// pushed by sandboxed code, it is marked sandboxed.
[[nodiscard]] int PushFunctionReference(EngineContext* ctx, const char* name, int32_t n,
                                        int32_t library);

// Whether the function-reference block data (bytes long) is marked as made
// by sandboxed code.
bool FunctionReferenceSandboxed(const uint8_t* data, int64_t bytes);

// Name and length of the function-reference block data.
void GetFunctionReferenceName(EngineContext* ctx, const uint8_t* data, const char** out_name,
                              int32_t* out_length);

// inline(text, names..., captured struct, logical): replaces the n inputs by
// the inline function.
[[nodiscard]] int BuiltinInline(EngineContext* ctx, int32_t library, int n);

// Pushes an inline function evaluating the expression text for v values
// (no source kept); the text's first line is numbered first_line, the line
// its errors name.
[[nodiscard]] int CompileInlineFunctionText(EngineContext* ctx, const char* text, int32_t length,
                                            int32_t library, int v, int32_t first_line = 1);

// Pushes an inline function compiled from the text of one function
// definition, which lies outside the free data stack (no source kept).
[[nodiscard]] int CompileInlineDefinition(EngineContext* ctx, const char* text, int32_t length,
                                          int32_t library);

// Calls the function value lying under its k - 1 arguments from running
// code (feval, indexing a function value): the call returns to the current
// code position with r results (-1: a statement).
[[nodiscard]] int CallFunctionValueFromCode(EngineContext* ctx, int k, int r);

[[nodiscard]] int BuiltinStr2fun(EngineContext* ctx, int32_t library);
[[nodiscard]] int BuiltinFun2str(EngineContext* ctx);
[[nodiscard]] int BuiltinIsfun(EngineContext* ctx);
// deal(x1..xn) with r results (-1: a statement).
[[nodiscard]] int BuiltinDeal(EngineContext* ctx, int n, int r);
// eval(text) compiled as command text of the current scope, r results.
[[nodiscard]] int BuiltinEval(EngineContext* ctx, int32_t library, int r);

// After CompileCommandText of eval or sandbox text failed with rc: the
// compile error, which CompileCommandText moved to the last error, is made
// the current one again, so that the built-in raises it with the
// compiler's message (the token or statement of the text it names) and not
// with the built-in's name, at the line of the call. Returns rc.
int KeepTextCompileError(EngineContext* ctx, int rc);

// Copies the char value at depth as native bytes to the far end of the
// data stack and lowers the capacity below them; *out_words is what to give
// back afterwards. 46 for a non-char value, 3 when it does not fit.
[[nodiscard]] int StashTextAtDataEnd(EngineContext* ctx, int32_t depth, const char** out_text,
                                     int32_t* out_length, int32_t* out_words);

}  // namespace kvx
