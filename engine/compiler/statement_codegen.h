// Statement code generator: walks the statement records and emits the code
// of expressions, assignments and control structures.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// Compile modes: a function-table index (0 or more) or one of these.
enum CompileMode : int {
  kModeCommandText = -1,
  kModeInline = -2,
  kModeExpressionText = -3,
};

// Open control structures on the control stack.
enum ControlConstruct : int32_t {
  kCtlIf = 23,
  kCtlSwitch = 24,
  kCtlWhile = 25,
  kCtlFor = 26,
  kCtlParfor = 27,
  kCtlRepeat = 28,
  kCtlSpmd = 29,
  kCtlTry = 30,
};

// One open structure: seven 32-bit words on the control stack.
struct ControlEntry {
  int32_t size;       // always 3
  int32_t construct;  // ControlConstruct
  int32_t line;       // line of the opening statement
  int32_t pending;    // open jump operand, loop head, or try chain head
  int32_t exit;       // chain of jumps to the end; try: jump over the catch block
  int32_t second;     // repeat: continue chain
  int32_t unused;
};
constexpr int kControlEntryWords = 7;
static_assert(sizeof(ControlEntry) == 4 * kControlEntryWords);

// Emits the code of the statement records into code[*code_length, capacity).
// The control stack's free words also hold the expression compiler's token
// stack. value_count (list mode) receives the number of values of an
// expression text.
[[nodiscard]] int CompileStatements(EngineContext* ctx, int library_index, const int32_t* records,
                                    int record_words, int32_t* control_stack, int control_capacity,
                                    int16_t* code, int code_capacity, int* code_length, int mode,
                                    bool constant, int values_wanted, int* value_count,
                                    char* var_names, int var_count, bool expression_text,
                                    bool results_to_ans, bool defer_unknown);

}  // namespace kvx
