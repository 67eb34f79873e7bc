// Bytecode listing.
#include "engine/compiler/listing.h"

#include <cstdio>
#include <cstring>

#include "engine/compiler/expression_compiler.h"
#include "engine/compiler/opcodes.h"

namespace kvx {

// Walks bytecode one instruction at a time and appends each as text to out, separated by "; ",
// with operands formatted by the opcode's operand kind. Length counts 16-bit words and should end
// on an instruction boundary, since only an instruction's start is tested against it. The result
// is the number of characters kept, so capacity - 1 can mean the listing was cut.
int ListCode(EngineContext* ctx, const int16_t* code, int length, char* out, int capacity) {
  int n = 0;
  auto put = [&](const char* fmt, auto... args) {
    // With capacity 0 this returns before out is touched; once the buffer is full, later calls add
    // nothing while the walk goes on.
    if (n >= capacity - 1) return;
    int w = std::snprintf(out + n, static_cast<size_t>(capacity - n), fmt, args...);
    if (w > 0) n = n + w < capacity - 1 ? n + w : capacity - 1;
  };
  if (capacity > 0) out[0] = 0;
  for (int p = 0; p < length;) {
    const int op = code[p];
    int len = static_cast<int>(InstructionLength(code + p));
    if (p > 0) put("; ");
    if (const char* lang = LanguageOpcodeName(op)) {
      put("%s", std::strncmp(lang, "Op", 2) == 0 ? lang + 2 : lang);
    } else {
      char name[33] = {};
      GetOpcodeName(ctx, op, false, name);
      if (name[0]) put("%s", name);
      else put("op%d", op);
    }
    // Opcodes outside the table, negative ones included, fall back to plain operand words so the
    // table is not indexed out of range.
    const uint32_t kind = op >= 0 && op < kOpcodeTableSize ? kOpcodeTable[op].kind : kOperandWords;
    if (op >= kFirstLibraryOpcode) {
      put(" %d %d", code[p + 1], code[p + 2]);
    } else if (kind == kOperandWords) {
      for (int k = 1; k < len; ++k) put(" %d", code[p + k]);
    } else if (kind == kOperandInt32) {
      // The low word comes first; without the uint16_t casts a negative word would sign-extend
      // over the high half. Words 1, 2 give 131073.
      uint32_t v = static_cast<uint16_t>(code[p + 1]) | (static_cast<uint32_t>(static_cast<uint16_t>(code[p + 2])) << 16);
      put(" %lld", op == OpPushInt32 ? static_cast<long long>(static_cast<int32_t>(v)) : static_cast<long long>(v));
    } else if (kind == kOperandInt64) {
      uint64_t v = 0;
      for (int k = 0; k < 4; ++k) v |= static_cast<uint64_t>(static_cast<uint16_t>(code[p + 1 + k])) << (16 * k);
      if (op == OpPushInt64) put(" %lld", static_cast<long long>(v));
      else put(" %llu", static_cast<unsigned long long>(v));
    } else if (kind == kOperandDouble) {
      put(" %.17g", ReadCodeDouble(code + p + 1));
    } else if (kind == kOperandText8 || kind == kOperandBytes32) {
      int count = kind == kOperandText8 ? static_cast<uint16_t>(code[p + 1])
                                        : static_cast<int>(static_cast<uint16_t>(code[p + 1]) |
                                                           (static_cast<uint32_t>(static_cast<uint16_t>(code[p + 2])) << 16));
      int base = p + (kind == kOperandText8 ? 2 : 3);
      put(" '");
      for (int i = 0; i < count; ++i) {
        uint16_t w = static_cast<uint16_t>(code[base + i / 2]);
        // Bytes are packed low half first: word 0x6241 lists as "Ab".
        unsigned c = i % 2 == 0 ? (w & 0xFF) : (w >> 8);
        if (c >= 32 && c < 127 && c != '\\') put("%c", static_cast<char>(c));
        else put("\\x%02x", c);
      }
      put("'");
    } else if (kind == kOperandText16) {
      int count = static_cast<uint16_t>(code[p + 1]);
      put(" u'");
      for (int i = 0; i < count; ++i) {
        unsigned c = static_cast<uint16_t>(code[p + 2 + i]);
        if (c >= 32 && c < 127 && c != '\\') put("%c", static_cast<char>(c));
        else put("\\u%04x", c);
      }
      put("'");
    }
    // Stepping at least one word keeps a zero length from looping forever.
    p += len > 0 ? len : 1;
  }
  return n;
}

}  // namespace kvx
