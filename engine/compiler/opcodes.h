// Bytecode encoding: the opcode numbering, the opcode, core-function and
// operator tables, the layout of a compiled function and the services that
// decode instructions. Opcodes, operand layouts and block headers are stored
// in saved images, so every number here is a fixed format.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/compiler/precedence.h"
#include "engine/core/error_codes.h"
#include "engine/core/function_block.h"

namespace kvx {

struct EngineContext;

inline constexpr int kOpcodeTableSize = 351;     // opcodes 0..350 have a table entry
inline constexpr int kFirstLibraryOpcode = 351;  // 351 + n calls library entry n
inline constexpr int kLanguageOpcodeCount = 82;
inline constexpr int kCoreFunctionCount = 272;   // entries before the terminator
inline constexpr int kOperatorCount = 31;        // entries before the terminator
inline constexpr int kLibraryCallLength = 3;     // opcode, inputs, outputs

// Operand kinds of an opcode table entry.
enum OperandKind : uint32_t {
  kOperandNone = 0,     // no operands
  kOperandWords = 1,    // count 16-bit words
  kOperandInt32A = 2,   // count 32-bit values (unused)
  kOperandInt32 = 3,    // count 32-bit values, low word first
  kOperandInt64 = 4,    // count 64-bit integers, low word first
  kOperandDouble = 5,   // count IEEE doubles, low word first
  kOperandText8 = 6,    // count word n, then n bytes two per word
  kOperandText16 = 7,   // count word n, then n 16-bit units
  kOperandBytes32 = 8,  // 32-bit count (low, high), then bytes two per word
};

// Call signature: inputs * 16 + outputs; a nibble of 15 means the count is
// carried as an operand. kNoCall marks instructions that are not calls.
inline constexpr int32_t kNoCall = -2;
inline constexpr int kCountFromOperand = 15;
constexpr int32_t CallSignature(int inputs, int outputs) { return inputs * 16 + outputs; }

// Opcode flag bit 0: the instruction has no side effects.
inline constexpr uint32_t kOpcodeNoSideEffects = 1;

// Language opcodes (the numbers that are not core functions).
enum Opcode : int16_t {
#define KVX_LANG(name, op, kind, count, sig, se) name = op,
#include "engine/compiler/opcodes_language.def"
#undef KVX_LANG
};

struct OpcodeEntry {
  int16_t opcode;      // equal to the entry's index
  uint32_t kind;       // OperandKind
  uint32_t count;      // number of operands of that kind
  int32_t signature;   // CallSignature or kNoCall
  uint32_t flags;      // kOpcodeNoSideEffects
};
static_assert(sizeof(OpcodeEntry) == 20);

// Input/output specs of core functions: bit 15 clear is an exact count
// (bits 0-6); bit 15 set is a variable count carried as an operand with the
// minimum in bits 0-6, the maximum in bits 7-13 (127 = no limit) and, for
// inputs, bit 14 when named arguments are accepted.
inline constexpr uint32_t kSpecVariable = 0x8000;
inline constexpr uint32_t kSpecNamedArgs = 0x4000;
inline constexpr uint32_t kSpecNoLimit = 127;
constexpr bool SpecIsVariable(uint32_t spec) { return (spec & kSpecVariable) != 0; }
constexpr int SpecMinimum(uint32_t spec) { return static_cast<int>(spec & 0x7F); }
constexpr int SpecMaximum(uint32_t spec) {
  return SpecIsVariable(spec) ? static_cast<int>((spec >> 7) & 0x7F) : static_cast<int>(spec & 0x7F);
}

struct CoreFunctionEntry {
  int16_t opcode;     // -1 in the terminator
  uint32_t inputs;    // spec
  uint32_t outputs;   // spec
  char name[12];      // NUL-terminated, at most 11 characters
};

enum OperatorKind : int32_t {
  kOperatorBinary = 0,
  kOperatorPrefix = 1,
  kOperatorPostfix = 3,
  kOperatorControl = 5,
  kOperatorEnd = -1,
};

struct OperatorEntry {
  int32_t kind;        // OperatorKind
  int32_t precedence;  // a Precedence level; higher binds tighter
  char spelling[4];    // NUL-padded
  char function[12];   // NUL-padded; "***" for control operators
};

namespace opcode_tables {
inline constexpr uint32_t kAny = kSpecNoLimit;
constexpr uint32_t Fixed(uint32_t n) { return n; }
constexpr uint32_t Variable(uint32_t lo, uint32_t hi) { return kSpecVariable | lo | (hi << 7); }
constexpr uint32_t VariableNamed(uint32_t lo, uint32_t hi) { return Variable(lo, hi) | kSpecNamedArgs; }
}  // namespace opcode_tables

#define KVX_FIX(n) ::kvx::opcode_tables::Fixed(n)
#define KVX_VAR(lo, hi) ::kvx::opcode_tables::Variable(lo, hi)
#define KVX_VARN(lo, hi) ::kvx::opcode_tables::VariableNamed(lo, hi)
#define KVX_SIG(i, o) ::kvx::CallSignature(i, o)
#define KVX_NOCALL ::kvx::kNoCall

// The core-function table, in its fixed order, ended by {-1, 0, 0, ""}.
inline constexpr CoreFunctionEntry kCoreFunctionTable[kCoreFunctionCount + 1] = {
#define kAny ::kvx::opcode_tables::kAny
#define KVX_CORE(name, op, in, out, se) {op, in, out, name},
#include "engine/compiler/opcodes_core.def"
#undef KVX_CORE
#undef kAny
    {-1, 0, 0, ""},
};

// The operator table in matching order, ended by {-1, 0, "", ""}.
inline constexpr OperatorEntry kOperatorTable[kOperatorCount + 1] = {
#define KVX_OPERATOR(spelling, kind, prec, fn) {kind, prec, spelling, fn},
#include "engine/compiler/opcodes_operators.def"
#undef KVX_OPERATOR
    {kOperatorEnd, 0, "", ""},
};

namespace opcode_tables {

constexpr bool HasSideEffects(int op) {
#define kAny ::kvx::opcode_tables::kAny
#define KVX_LANG(name, o, kind, count, sig, se) if (o == op) return se != 0;
#include "engine/compiler/opcodes_language.def"
#undef KVX_LANG
#define KVX_CORE(name, o, in, out, se) if (o == op) return se != 0;
#include "engine/compiler/opcodes_core.def"
#undef KVX_CORE
#undef kAny
  return true;
}

// Index of the first core-function entry of each opcode, -1 when none.
constexpr std::array<int16_t, kOpcodeTableSize> BuildCoreIndex() {
  std::array<int16_t, kOpcodeTableSize> index{};
  for (auto& i : index) i = -1;
  for (int k = kCoreFunctionCount - 1; k >= 0; --k) {
    index[kCoreFunctionTable[k].opcode] = static_cast<int16_t>(k);
  }
  return index;
}

// Core-function rows follow from their specs: one operand word per variable
// spec, the signature from the fixed specs. isdefined carries the variable
// slot; the error and clear family is not decoded as calls.
constexpr OpcodeEntry CoreOpcodeEntry(const CoreFunctionEntry& c) {
  const int op = c.opcode;
  const bool vin = SpecIsVariable(c.inputs), vout = SpecIsVariable(c.outputs);
  uint32_t count = (vin ? 1u : 0u) + (vout ? 1u : 0u);
  int32_t sig = CallSignature(vin ? kCountFromOperand : static_cast<int>(c.inputs),
                              vout ? kCountFromOperand : static_cast<int>(c.outputs));
  if (op == 233) count = 1;  // isdefined: the variable slot
  switch (op) {
    case 349: case 93: case 340: case 341: case 342: case 343: case 344:
      sig = kNoCall;
      break;
    default:
      break;
  }
  return OpcodeEntry{static_cast<int16_t>(op), count > 0 ? kOperandWords : kOperandNone, count,
                     sig, HasSideEffects(op) ? 0u : kOpcodeNoSideEffects};
}

constexpr std::array<OpcodeEntry, kOpcodeTableSize> BuildOpcodeTable() {
  std::array<OpcodeEntry, kOpcodeTableSize> t{};
  for (auto& e : t) e = OpcodeEntry{-1, 0, 0, kNoCall, 0};
#define KVX_LANG(name, o, kind, count, sig, se) \
  t[o] = OpcodeEntry{o, kind, count, sig, se ? 0u : kOpcodeNoSideEffects};
#include "engine/compiler/opcodes_language.def"
#undef KVX_LANG
  const auto index = BuildCoreIndex();
  for (int op = 0; op < kOpcodeTableSize; ++op) {
    if (index[op] >= 0) t[op] = CoreOpcodeEntry(kCoreFunctionTable[index[op]]);
  }
  return t;
}

}  // namespace opcode_tables

#undef KVX_FIX
#undef KVX_VAR
#undef KVX_VARN
#undef KVX_SIG
#undef KVX_NOCALL

// Entry i describes opcode i.
inline constexpr std::array<OpcodeEntry, kOpcodeTableSize> kOpcodeTable =
    opcode_tables::BuildOpcodeTable();
// First core-function table index of each opcode, -1 for language opcodes.
inline constexpr std::array<int16_t, kOpcodeTableSize> kCoreIndexByOpcode =
    opcode_tables::BuildCoreIndex();

// Verifies an opcode table against a core-function table (ended by opcode -1):
// 0, or kErrInit when an entry is out of place or disagrees with its specs.
constexpr int CheckOpcodeTableOf(const OpcodeEntry* ops, const CoreFunctionEntry* core) {
  for (int i = 0; i < kOpcodeTableSize; ++i) {
    const OpcodeEntry& e = ops[i];
    if (e.opcode != i) return kErrInit;
    if ((e.kind == kOperandNone) != (e.count == 0)) return kErrInit;
  }
  for (const CoreFunctionEntry* c = core; c->opcode != -1 || c->name[0] != 0; ++c) {
    if (c->opcode < 0 || c->opcode >= kOpcodeTableSize) return kErrInit;
    const OpcodeEntry& e = ops[c->opcode];
    if (e.signature == kNoCall) continue;
    const bool vin = SpecIsVariable(c->inputs), vout = SpecIsVariable(c->outputs);
    if (!vin && c->inputs != static_cast<uint32_t>((e.signature >> 4) & 15)) return kErrInit;
    if (!vout && c->outputs != static_cast<uint32_t>(e.signature & 15)) return kErrInit;
    const uint32_t variable = (vin ? 1u : 0u) + (vout ? 1u : 0u);
    if (variable > 0 && variable != e.count) return kErrInit;
  }
  return kOk;
}

// The opcode of a core function by its exact name, -1 when none.
constexpr int CoreOpcode(std::string_view name) {
  for (int k = 0; k < kCoreFunctionCount; ++k) {
    if (name == kCoreFunctionTable[k].name) return kCoreFunctionTable[k].opcode;
  }
  return -1;
}

// Frozen entries of the saved format.
static_assert(CheckOpcodeTableOf(kOpcodeTable.data(), kCoreFunctionTable) == kOk);
static_assert(kCoreFunctionTable[0].opcode == 130 && kCoreFunctionTable[271].opcode == 82);
static_assert(CoreOpcode("plus") == 246 && CoreOpcode("Inf") == 6 && CoreOpcode("j") == 3);
static_assert(kOpcodeTable[246].kind == kOperandNone && kOpcodeTable[246].signature == 0x21 &&
              kOpcodeTable[246].flags == kOpcodeNoSideEffects);
static_assert(kOpcodeTable[75].kind == kOperandWords && kOpcodeTable[75].count == 2 &&
              kOpcodeTable[75].signature == 0xFF);
static_assert(kOpcodeTable[42].count == 1 && kOpcodeTable[42].signature == 0xF0 &&
              kOpcodeTable[42].flags == 0);
static_assert(kOpcodeTable[233].count == 1 && kOpcodeTable[233].signature == 0x11);
static_assert(kOpcodeTable[340].signature == kNoCall && kOpcodeTable[340].count == 1);
static_assert(kOpcodeTable[OpPushText].kind == kOperandText8 && kOpcodeTable[OpPushBytes].kind == 8);
static_assert(kOpcodeTable[OpCallFunction].count == 3 && kOpcodeTable[OpJump].flags == 0);
static_assert(kOpcodeTable[OpCopy].signature == 0xFF && kOpcodeTable[OpMakeList].signature == 0xF1);
static_assert(kOpcodeTable[OpPushDouble].kind == kOperandDouble && OpEndThread == 350);
static_assert(OpLine == 347);  // restated as kOpLine where frames read the line instruction
static_assert(kOperatorTable[16].spelling[0] == '+' && kOperatorTable[30].kind == kOperatorPostfix);

// Length in words of the instruction at code: by its operand kind, 3 for
// library calls, 1 for an unknown kind or opcode.
int64_t InstructionLength(const int16_t* code);

// Inputs and outputs of the call instruction at code (either out may be
// null): 0, or kErrBadArg when the instruction is not a call.
[[nodiscard]] int GetCallArgCounts(const int16_t* code, int* inputs, int* outputs);

// Checks the static tables; run at context creation.
[[nodiscard]] int CheckOpcodeTable();

// Writes the opcode's name into 32 bytes (zero-filled; all zeros when it has
// none); with use_operator_spelling an operator function gives its spelling.
void GetOpcodeName(EngineContext* ctx, int opcode, bool use_operator_spelling, char buffer[32]);

// Name of built-in n (core functions first, then registered library
// entries), null past the end; gives its library name and engine flag.
const char* GetBuiltinNameByIndex(EngineContext* ctx, int n, const char** library_name,
                                  bool* engine_library);

// Spelling of operator n, null past the end; fixity 1 prefix, 2 infix,
// 3 postfix, 4 control; no function name for control operators.
const char* GetOperatorByIndex(EngineContext* ctx, int n, const char** function_name, int* fixity,
                               int* precedence);

// The first core-function entry of that exact name, null when none.
const CoreFunctionEntry* FindCoreFunction(std::string_view name);

// Name of a language opcode ("OpJump"), null for other numbers.
const char* LanguageOpcodeName(int opcode);

}  // namespace kvx
