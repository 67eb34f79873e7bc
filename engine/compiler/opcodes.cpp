/*
 * Decodes bytecode instructions and finds the names behind opcodes, built-ins and operators. Sizes
 * and argument counts come from kOpcodeTable for numbers below kFirstLibraryOpcode, while a
 * library call has a fixed three-word form, so code can be walked by adding InstructionLength
 * again and again. Name queries try the core-function table first and then the library entries
 * registered in the context. The one table made here lists the core rows sorted by name; it is
 * built at compile time and serves the binary search in FindCoreFunction.
 */
#include "engine/compiler/opcodes.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <cstring>

#include "engine/core/registry.h"

namespace kvx {

int64_t InstructionLength(const int16_t* code) {
  const int op = code[0];
  if (op >= kFirstLibraryOpcode) return kLibraryCallLength;
  // A negative word has no table row; a length of 1 keeps the index in range and a walker moving
  // forward.
  if (op < 0) return 1;
  const OpcodeEntry& e = kOpcodeTable[op];
  const int64_t count = e.count;
  switch (e.kind) {
    case kOperandNone: return 1;
    case kOperandWords: return 1 + count;
    case kOperandInt32A:
    case kOperandInt32: return 1 + 2 * count;
    case kOperandInt64:
    case kOperandDouble: return 1 + 4 * count;
    // Bytes are packed two per word and rounded up: a count word of 5 gives 2 + (5 + 1) / 2 = 5
    // words. The unsigned cast keeps counts above 32767 from turning negative.
    case kOperandText8: return 2 + (static_cast<int64_t>(static_cast<uint16_t>(code[1])) + 1) / 2;
    case kOperandText16: return 2 + static_cast<int64_t>(static_cast<uint16_t>(code[1]));
    case kOperandBytes32: {
      // The count is split over two words, low half first: words 1 and 1 mean 1 + 65536 = 65537
      // bytes.
      const int64_t n = static_cast<int64_t>(static_cast<uint16_t>(code[1])) +
                        65536 * static_cast<int64_t>(static_cast<uint16_t>(code[2]));
      return 3 + (n + 1) / 2;
    }
    default: return 1;
  }
}

int GetCallArgCounts(const int16_t* code, int* inputs, int* outputs) {
  const int op = code[0];
  int in = 0, out = 0;
  if (op >= kFirstLibraryOpcode) {
    in = code[1];
    out = code[2];
  } else {
    if (op < 0 || kOpcodeTable[op].signature == kNoCall) return kErrBadArg;
    const int32_t sig = kOpcodeTable[op].signature;
    // Counts carried as operands stand in the order inputs, outputs. With signature 0xFF they are
    // code[1] and code[2]; when the inputs are fixed, the output count moves up to code[1], so
    // next advances only if the inputs used a word.
    int next = 1;
    in = (sig >> 4) & 15;
    out = sig & 15;
    if (in == kCountFromOperand) in = code[next++];
    if (out == kCountFromOperand) out = code[next];
  }
  if (inputs) *inputs = in;
  if (outputs) *outputs = out;
  return kOk;
}

int CheckOpcodeTable() { return CheckOpcodeTableOf(kOpcodeTable.data(), kCoreFunctionTable); }

void GetOpcodeName(EngineContext* ctx, int opcode, bool use_operator_spelling, char buffer[32]) {
  const char* name = nullptr;
  if (opcode >= 0 && opcode < kOpcodeTableSize) {
    if (kCoreIndexByOpcode[opcode] >= 0) name = kCoreFunctionTable[kCoreIndexByOpcode[opcode]].name;
  } else if (opcode >= kFirstLibraryOpcode) {
    const LibraryEntry* e = GetLibraryEntryByIndex(ctx, opcode - kFirstLibraryOpcode);
    if (e) name = e->name;
  }
  if (name && use_operator_spelling) {
    for (int n = 0; n < kOperatorCount; ++n) {
      // The first matching row wins when several spellings share a function.
      if (std::strncmp(kOperatorTable[n].function, name, sizeof kOperatorTable[n].function) == 0) {
        name = kOperatorTable[n].spelling;
        break;
      }
    }
  }
  std::memset(buffer, 0, 32);
  // A name of 32 or more characters fills the buffer completely and leaves no terminating NUL.
  if (name) std::memcpy(buffer, name, strnlen(name, 32));
}

const char* GetBuiltinNameByIndex(EngineContext* ctx, int n, const char** library_name,
                                  bool* engine_library) {
  if (n < 0) return nullptr;
  const char* library = "KVX";
  bool engine = true;
  if (n < kCoreFunctionCount) {
    if (library_name) *library_name = library;
    if (engine_library) *engine_library = engine;
    return kCoreFunctionTable[n].name;
  }
  int remaining = n - kCoreFunctionCount;
  const LibraryRecord* records = GetLibraryRecords(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    const LibraryEntry* t = GetRecordTable(ctx, records[r]);
    library = "KVX";
    for (int32_t k = 0; k < records[r].count; ++k) {
      const char c = t[k].name[0];
      // Such an entry is a heading, not a built-in: it names the library of the entries behind it
      // and does not use up an index.
      if (c == '@' || c == '!') {
        library = t[k].name + 1;
        engine = c == '!';
      } else if (c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        if (remaining-- == 0) {
          if (library_name) *library_name = library;
          if (engine_library) *engine_library = engine;
          return t[k].name;
        }
      }
    }
  }
  return nullptr;
}

const char* GetOperatorByIndex(EngineContext*, int n, const char** function_name, int* fixity,
                               int* precedence) {
  if (n < 0 || n >= kOperatorCount) return nullptr;
  const OperatorEntry& e = kOperatorTable[n];
  if (e.spelling[0] == 0) return nullptr;
  if (function_name) *function_name = e.kind == kOperatorControl ? nullptr : e.function;
  if (fixity) {
    switch (e.kind) {
      case kOperatorPrefix: *fixity = 1; break;
      case kOperatorBinary: *fixity = 2; break;
      case kOperatorPostfix: *fixity = 3; break;
      default: *fixity = 4; break;
    }
  }
  if (precedence) *precedence = e.precedence;
  return e.spelling;
}

namespace {

// The core-function table's rows in the order of their names (a name given
// twice: its first row first), for a binary search: a built-in called by
// name is looked up on every call.
constexpr std::array<int16_t, kCoreFunctionCount> CoreRowsByName() {
  std::array<int16_t, kCoreFunctionCount> rows{};
  for (int k = 0; k < kCoreFunctionCount; ++k) rows[k] = static_cast<int16_t>(k);
  std::sort(rows.begin(), rows.end(), [](int16_t a, int16_t b) {
    const std::string_view x = kCoreFunctionTable[a].name, y = kCoreFunctionTable[b].name;
    // std::sort is not stable, so equal names are ordered by row number; otherwise the search
    // could land on a later row of a repeated name.
    return x < y || (x == y && a < b);
  });
  return rows;
}
constexpr std::array<int16_t, kCoreFunctionCount> kCoreRowsByName = CoreRowsByName();

}  // namespace

const CoreFunctionEntry* FindCoreFunction(std::string_view name) {
  const auto at = std::lower_bound(kCoreRowsByName.begin(), kCoreRowsByName.end(), name,
                                   [](int16_t row, std::string_view n) {
                                     return std::string_view(kCoreFunctionTable[row].name) < n;
                                   });
  // lower_bound gives the first row not below the name, which may be a different name, hence the
  // second comparison.
  if (at == kCoreRowsByName.end() || name != kCoreFunctionTable[*at].name) return nullptr;
  return &kCoreFunctionTable[*at];
}

const char* LanguageOpcodeName(int opcode) {
  switch (opcode) {
#define KVX_LANG(name, op, kind, count, sig, se) case op: return #name;
#include "engine/compiler/opcodes_language.def"
#undef KVX_LANG
    default: return nullptr;
  }
}

}  // namespace kvx
