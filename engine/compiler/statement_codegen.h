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

// One CompileStatements call: where the code goes, the control stack, the
// compile mode and the variable-name table, and the generator's own state.
// The control stack's free words also hold the expression compiler's token
// stack.
struct StatementGenerator {
  EngineContext* ctx = nullptr;
  int library = 0;
  int32_t* control = nullptr;
  int control_capacity = 0;
  int control_top = 0;  // words in use
  int16_t* code = nullptr;
  int capacity = 0;
  int pc = 0;  // in/out: the code length
  int mode = 0;  // CompileMode
  char* names = nullptr;
  int nvars = 0;
  bool expression_text = false;  // an expression text (mode -3)
  bool results_to_ans = false;
  bool defer = false;  // unknown functions are bound late
  int long_jump = -1;  // construct whose jump did not fit 16 bits, -1 none
  bool declares = false;  // the records declare a global or persistent variable
};

// Emits the code of the statement records into code[pc, capacity). value_count
// (list mode) receives the number of values of an expression text.
[[nodiscard]] int CompileStatements(StatementGenerator& g, const int32_t* records,
                                    int record_words, bool constant, int values_wanted,
                                    int* value_count);

}  // namespace kvx
