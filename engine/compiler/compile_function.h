// The one entry that turns KVX source text into bytecode: a function or
// constant definition, an inline function, command text or an expression.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// What to compile, where its code goes and how.
struct CompileRequest {
  int library_index = 0;  // the library whose functions the text sees
  const char* text = nullptr;
  int length = 0;
  // Stop the scan at the next "function" line (a file of several definitions).
  bool stop_at_next_definition = false;
  int16_t* block = nullptr;   // the code block, block_capacity words
  int block_capacity = 0;
  int* block_length = nullptr;  // in: words in use; out: the block's length
  // The caller's variable table, for command text and expression texts.
  char* caller_names = nullptr;
  int* caller_count = nullptr;
  int caller_capacity = 0;
  // A function-table index, kModeCommandText, kModeInline or kModeExpressionText.
  int mode = 0;
  int first_line = 1;
  int values_wanted = 0;        // values an expression text gives
  int* value_count = nullptr;   // out: values the text gives, or null
  bool results_to_ans = false;  // unassigned results go to "ans"
  bool defer_unknown = false;   // unknown names are looked up when the code runs
  bool skip_nested_definitions = false;
  bool drop_names = false;  // a function block keeps no variable names
};

// Compiles the request's text into its block. Command text and expression
// texts use the caller's variable table. Statement records live in the free
// data stack and the control stack in the free descriptor stack; nothing is
// pushed.
[[nodiscard]] int CompileFunction(EngineContext* ctx, const CompileRequest& request);

}  // namespace kvx
