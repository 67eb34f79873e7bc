// Statement scanner: cuts KVX source text into statement records, parses
// the function header and gives every assigned name a variable slot.
#pragma once

#include <cstdint>

#include "engine/compiler/name_index.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/name_table.h"

namespace kvx {

struct EngineContext;

enum StatementKind : int32_t {
  kStmtQuiet = 0,  // expression or assignment followed by ";"
  kStmtShown = 1,  // expression or assignment whose result is shown
  kStmtCommand = 2,  // command syntax (stored as 0 or 1)
  kStmtIf = 3,
  kStmtElseif = 4,
  kStmtElse = 5,
  kStmtEnd = 6,
  kStmtSwitch = 7,
  kStmtCase = 8,
  kStmtOtherwise = 9,
  kStmtFor = 10,
  kStmtWhile = 11,
  kStmtRepeat = 12,
  kStmtUntil = 13,
  kStmtBreak = 14,
  kStmtContinue = 15,
  kStmtParfor = 16,
  kStmtSpmd = 17,
  kStmtReturn = 18,
  kStmtTry = 20,
  kStmtCatch = 21,
  kStmtGlobal = 22,
  kStmtPersistent = 23,
};

// A statement record: five 32-bit words, then the left-part text and the
// right-part text, each padded to a multiple of 4 bytes.
struct StatementRecord {
  int32_t kind;
  int32_t line;
  int32_t targets;
  int32_t left_length;
  int32_t right_length;
};
constexpr int kStatementRecordHeaderWords = 5;
static_assert(sizeof(StatementRecord) == 4 * kStatementRecordHeaderWords);

inline int StatementTextWords(int bytes) { return (bytes + 3) / 4; }
inline int StatementRecordWords(const StatementRecord& r) {
  return kStatementRecordHeaderWords + StatementTextWords(r.left_length) +
         StatementTextWords(r.right_length);
}

// Variable-name tables: one 32-byte NUL-padded entry per variable slot.
constexpr int kVariableNameBytes = 32;
constexpr int kVariableNameWords = kVariableNameBytes / 2;
static_assert(kVariableNameBytes == kBlockNameBytes && kVariableNameWords == kBlockNameWords);
// Code names a variable by its slot in one 16-bit word, so a frame holds at
// most this many variables.
constexpr int kMaxFrameVariables = 1 << 16;

// Results of SkipBlanksAndComments.
enum SkipResult { kSkipNothing = 0, kSkipBlanks = 1, kSkipEnded = 2 };

inline bool IsIdentStart(unsigned char c) {
  unsigned char l = c | 0x20;
  return (l >= 'a' && l <= 'z') || c == '_';
}
inline bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Skips blanks, comments, continuations and (optionally) separators.
int SkipBlanksAndComments(EngineContext* ctx, const char* text, int length, int* pos,
                          bool allow_comments, bool stop_at_separators, int* line);

// True and the position moved past the keyword when it stands at the position
// as a whole word.
bool MatchKeyword(const char* text, int length, int* pos, const char* keyword);


// Finds the identifier at the position in a variable-name table or adds it.
// Capacity 0 makes it find-only; a table that is full, or that holds
// kMaxFrameVariables names, overflows; special gets 1 varargin, 2 namedargin,
// 3 varargout, else 0.
[[nodiscard]] int FindOrAddVariable(const char* text, int length, int* pos, char* table, int* count,
                                    int capacity, bool must_be_new, bool allow_tilde, int* slot,
                                    int* special, EngineContext* ctx);

// Copies one statement in normalised form; with targets given, splits it at
// its top-level "=" into left part (first) and right part (4-byte aligned
// after it).
[[nodiscard]] int ExtractStatementText(EngineContext* ctx, const char* text, int length, int* pos,
                                       char* dest, int room, int* right_length, int* targets,
                                       int* left_length, int* line);

// The keyword that starts a statement of the kind, null for an expression,
// an assignment or a command.
const char* StatementKeyword(int kind);

// Rewrites a command-syntax statement ("disp a b") into a call text.
[[nodiscard]] int ConvertCommandSyntax(EngineContext* ctx, const char* text, int length, int* pos,
                                       char* dest, int room, int* out_length, int* line);

// Cuts the text into statement records. In function mode the header is parsed
// into the block and the variable names are laid out after the input slots;
// otherwise the given variable table receives new names.
[[nodiscard]] int ScanStatements(EngineContext* ctx, int32_t* records, int capacity_words,
                                 int* words_used, const char* text, int length,
                                 bool stop_at_next_definition, int16_t* block, int block_capacity,
                                 int* block_length, char* var_table, int* var_count,
                                 int var_capacity, bool function_mode, bool skip_nested_definitions,
                                 int first_line);

}  // namespace kvx
