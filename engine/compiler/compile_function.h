// The one entry that turns KVX source text into bytecode: a function or
// constant definition, an inline function, command text or an expression.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// Compiles text into block (capacity in words; *block_length in/out). mode
// is a function-table index, kModeCommandText, kModeInline or
// kModeExpressionText. Command text and expression texts use the caller's
// variable table. Statement records live in the free data stack and the
// control stack in the free descriptor stack; nothing is pushed.
[[nodiscard]] int CompileFunction(EngineContext* ctx, int library_index, const char* text, int length,
                                  bool stop_at_next_definition, int16_t* block, int block_capacity,
                                  int* block_length, char* caller_names, int* caller_count,
                                  int caller_capacity, int mode, int first_line, int values_wanted,
                                  int* value_count, bool results_to_ans, bool defer_unknown,
                                  bool skip_nested_definitions, bool drop_names);

}  // namespace kvx
