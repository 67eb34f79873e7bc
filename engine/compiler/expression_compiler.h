// Expression compiler: one pass over a prepared expression text that emits
// postfix bytecode, keeping pending operators and brackets on a token stack.
#pragma once

#include <cstdint>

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
  int32_t precedence;
  int32_t kind;   // TokenKind
  int32_t ref;    // operator or core index, library index, name id, slot, opcode, position
  int32_t aux;    // colon mask; code start of an anonymous function; operator of a control
  int32_t count;  // arguments or elements so far; state of a range or "?"
  int32_t width;  // top-level arguments between the brackets of an index
};

// Compiles the expression text[*pos, end) into code from *pc. wanted is the
// requested result count; statement lets a whole-expression call ask for -1;
// late_binding turns unknown names into calls by name. value_count receives
// the number of values left, lone_var the code position of the variable
// instruction of a lone variable (-1 none).
[[nodiscard]] int CompileExpression(EngineContext* ctx, int scope, const char* text, int* pos,
                                    int end, TokenRecord* stack, int stack_capacity, int16_t* code,
                                    int code_capacity, int* pc, int wanted, bool statement,
                                    bool late_binding, const char* var_names, int var_count,
                                    int* value_count, int* lone_var, bool target_mode);

// Number of top-level arguments after an opening bracket.
int CountIndexArguments(const char* text, int length);

// Appends OpPushText with the given bytes.
[[nodiscard]] int EmitTextLiteral(EngineContext* ctx, const char* text, int length, int16_t* code,
                                  int capacity, int* pc);

// Writes an 8-byte value as four code words, low word first.
void WriteCodeDouble(int16_t* code, double value);
double ReadCodeDouble(const int16_t* code);
// The value of the real literal pushed by the instruction at code (OpPushZero,
// OpPushOne, OpPushSmallInt or OpPushDouble); false for other instructions.
bool ReadRealLiteral(const int16_t* code, double* value);
// Appends OpNop words until the word after the next opcode is 8-byte aligned.
[[nodiscard]] bool AlignForDouble(int16_t* code, int capacity, int* pc);

}  // namespace kvx
