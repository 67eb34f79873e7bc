// Expression compiler: one pass over a prepared expression text that emits
// postfix bytecode, keeping pending operators and brackets on a token stack.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/compiler/opcodes.h"

namespace kvx {

struct EngineContext;

enum TokenKind : int32_t {
  kTokBinaryOperator = 0,
  kTokPrefixOperator = 1,
  kTokVerbatimFilter = 2,
  kTokRange = 4,
  kTokControl = 5,
  kTokGroup = 6,
  kTokCellLiteral = 7,
  kTokMatrixLiteral = 8,
  kTokCellRow = 9,
  kTokMatrixRow = 10,
  kTokCoreCall = 11,
  kTokLibraryCall = 12,
  kTokLibraryCallNamed = 13,
  kTokUserCall = 14,
  kTokAnonymousFunction = 15,
  kTokRefChain = 16,
  kTokRefChainForWrite = 17,
  kTokParenIndex = 18,
  kTokBraceIndex = 19,
  kTokDynamicField = 20,
  kTokParenDynamicField = 21,
  kTokExpandingCall = 22,
};

struct TokenRecord {
  int32_t precedence;  // a Precedence level (precedence.h)
  int32_t kind;   // TokenKind
  int32_t ref;    // operator or core index, library index, name id, slot, opcode, position
  int32_t aux;    // colon mask; code start of an anonymous function; operator of a control
  int32_t count;  // arguments or elements so far; state of a range or "?"
  int32_t width;  // top-level arguments between the brackets of an index
};

// One CompileExpression call: what the caller gives, what it gets back, and
// the scanner state the expression compiler and the name resolution share.
struct ExpressionState {
  // Given by the caller.
  EngineContext* ctx = nullptr;
  int scope = 0;
  const char* text = nullptr;
  int pos = 0;  // in/out: the text position, where the scan stopped on return
  int end = 0;
  TokenRecord* stack = nullptr;
  int stack_capacity = 0;
  int16_t* code = nullptr;
  int code_capacity = 0;
  int pc = 0;      // in/out: the code length
  int wanted = 0;  // the requested result count
  bool statement = false;     // a whole-expression call may ask for -1 results
  bool late_binding = false;  // unknown names become calls by name
  const char* var_names = nullptr;
  int var_count = 0;
  int* values_out = nullptr;  // out or null: the values left, once the expression is complete
  int* lone_var = nullptr;  // out or null: the code position of a lone variable's instruction (-1 none)
  // Out or null: the code position of the OpLoadVar that is the whole first
  // element of the matrix row whose horzcat ends the code, as in [x, a, b]
  // (-1 none).
  int* row_first_load = nullptr;
  bool target_mode = false;
  // The scanner's own, set by CompileExpression.
  int top = 0;  // records in use
  bool operand_expected = true;
  int value_count = 1;  // the number of values left
  int start_pc = 0;
  bool isdefined_seen = false;
  bool records_pushed = false;  // a record has been pushed in this expression
  int field_selections = 0;  // of an assignment target, which creates the missing levels
  int row_load = -1;      // the lone first-element load of the row joined last
  int row_end = -1;       // the code length after that row's horzcat
};

// Compiles the expression text[pos, end) into code from pc; on return pos
// and pc are where the scan and the code stopped.
[[nodiscard]] int CompileExpression(ExpressionState& s);

// Number of top-level arguments after an opening bracket.
int CountIndexArguments(const char* text, int length);

// Appends OpPushText with the given bytes.
[[nodiscard]] int EmitTextLiteral(EngineContext* ctx, const char* text, int length, int16_t* code,
                                  int capacity, int* pc);

// Writes an 8-byte value as four code words, low word first.
void WriteCodeDouble(int16_t* code, double value);
inline double ReadCodeDouble(const int16_t* code) {
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k)
    bits |= static_cast<uint64_t>(static_cast<uint16_t>(code[k])) << (16 * k);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// The value of the real literal pushed by the instruction at code (OpPushZero,
// OpPushOne, OpPushSmallInt or OpPushDouble); false for other instructions.
// Inline: the loop's paths ask it of the instruction after every load.
inline bool ReadRealLiteral(const int16_t* code, double* value) {
  switch (code[0]) {
    case OpPushZero: *value = 0; return true;
    case OpPushOne: *value = 1; return true;
    case OpPushSmallInt: *value = code[1]; return true;
    case OpPushDouble: *value = ReadCodeDouble(code + 1); return true;
    default: return false;
  }
}
// Appends OpNop words until the word after the next opcode is 8-byte aligned.
[[nodiscard]] bool AlignForDouble(int16_t* code, int capacity, int* pc);

}  // namespace kvx
