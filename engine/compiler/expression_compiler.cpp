// Expression compiler: literals, operators, brackets, index chains and
// anonymous functions. Entry points (expression_compiler.h): CompileExpression
// and the code-literal helpers (EmitTextLiteral, Write/ReadCodeDouble); called
// by the statement code generator (statement_codegen.cpp), and the literal
// readers by constant folding, the jump optimiser, listings and the loop.
#include "engine/compiler/expression_compiler.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/compiler/compiler_settings.h"
#include "engine/compiler/constant_folding.h"
#include "engine/compiler/names_and_calls.h"
#include "engine/compiler/opcodes.h"
#include "engine/compiler/precedence.h"
#include "engine/compiler/scanner.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/index_kernels.h"
#include "engine/core/name_table.h"

namespace kvx {

namespace {

// Positions in kOperatorTable, as EmitOperatorCall takes them; reordering the table means changing
// these.
constexpr int kVertcatOperator = 0;
constexpr int kColonOperator = 2;
// A colon index is one bit of the index mask, and the mask is emitted as one 16-bit word, so
// positions 0 to 15 can hold one.
constexpr int kMaxIndexColons = 16;
// Most operands one 16-bit count operand can give: elements of a row or
// list literal, arguments of a call, indices.
constexpr int kMaxCountOperand = 32767;
// Marks the vertcat record of a matrix literal whose rows join in one call;
// its count is the number of operands less one.
constexpr int kJoinedRows = 1;
constexpr int kMaxNestedAnonymousFunctions = 256;
constexpr int kMaxTargetFieldSelections = 1024;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  unsigned char l = c | 0x20;
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// Records of these kinds wait for their own end. ReduceTokens stops at them whatever its limit, so
// an operator inside brackets cannot pull in operands from outside.
bool IsStopKind(int kind) {
  switch (kind) {
    case kTokVerbatimFilter: case kTokGroup: case kTokCellLiteral: case kTokMatrixLiteral:
    case kTokCoreCall: case kTokLibraryCall: case kTokLibraryCallNamed: case kTokUserCall:
    case kTokParenIndex: case kTokBraceIndex: case kTokDynamicField: case kTokParenDynamicField:
    case kTokExpandingCall:
      return true;
    default:
      return false;
  }
}

bool IsOpenCall(int kind) {
  return kind == kTokCoreCall || kind == kTokLibraryCall || kind == kTokLibraryCallNamed ||
         kind == kTokUserCall || kind == kTokExpandingCall;
}

bool Room(const ExpressionState& s, int words) { return s.pc + words <= s.code_capacity; }

// Does no bounds check, so callers test Room for the words of an instruction first; the word is
// cut to 16 bits.
void Emit(ExpressionState& s, int word) { s.code[s.pc++] = static_cast<int16_t>(word); }

int Push(ExpressionState& s, int precedence, int kind, int ref, int aux, int count, int width) {
  if (s.top >= s.stack_capacity - 1) return kErrTooManyNestedSubexpr;
  s.stack[s.top++] = TokenRecord{precedence, kind, ref, aux, count, width};
  s.records_pushed = true;
  return kOk;
}

TokenRecord* Top(ExpressionState& s) { return s.top > 0 ? &s.stack[s.top - 1] : nullptr; }

// The offset counts from the word after the operand: with the operand at 11 and pc at 20 it is 8,
// as 12 + 8 = 20. The target is the current end of the code.
void PatchJump(ExpressionState& s, int operand) {
  s.code[operand] = static_cast<int16_t>(s.pc - operand - 1);
}

// Pops and emits records down to the precedence limit.
int ReduceTokens(ExpressionState& s, int limit);

// Builds the code of an anonymous function whose record is on top.
int ReduceAnonymousFunction(ExpressionState& s, bool first_popped) {
  // The body has been compiled from rec.aux on, but only to learn which variables it uses. The
  // code that builds the function is written behind it and then moved over it. For @(x)x+a with a
  // variable a, that is the texts x+a and x, then struct with the name a and its value, then
  // inline with three arguments.
  TokenRecord rec = s.stack[s.top - 1];
  const char* t = s.text;
  int params = rec.ref;
  int close = params;
  while (close < s.end && t[close] != ')') ++close;
  int body_start = close + 1;
  int body_code = rec.aux;
  int body_end_pc = s.pc;
  int out = s.pc;
  // 1-2: the body text and the parameter names.
  if (int e = EmitTextLiteral(s.ctx, t + body_start, s.pos - body_start, s.code, s.code_capacity, &s.pc)) return e;
  int arguments = 1;
  // Empty names are passed over, so @() adds no parameter argument.
  for (int p = params; p < close;) {
    int q = p;
    while (q < close && t[q] != ',') ++q;
    if (q > p) {
      if (int e = EmitTextLiteral(s.ctx, t + p, q - p, s.code, s.code_capacity, &s.pc)) return e;
      ++arguments;
    }
    p = q + 1;
  }
  // 3-4: captured variables, in order of first use.
  int captured = 0;
  int last_instruction = -1;
  // Walks whole instructions, because an operand word can equal an opcode. A variable used several
  // times is captured once.
  for (int p = body_code; p < body_end_pc; p += static_cast<int>(InstructionLength(s.code + p))) {
    last_instruction = p;
    int op = s.code[p];
    if (op != OpLoadVar && op != OpPushVarRef) continue;
    int slot = s.code[p + 1];
    if (slot < 0) continue;
    bool seen = false;
    for (int q = body_code; q < p; q += static_cast<int>(InstructionLength(s.code + q))) {
      int oq = s.code[q];
      if ((oq == OpLoadVar || oq == OpPushVarRef) && s.code[q + 1] == slot) {
        seen = true;
        break;
      }
    }
    if (seen || slot >= s.var_count) continue;
    const char* name = s.var_names + slot * kVariableNameBytes;
    int len = 0;
    while (len < kVariableNameBytes && name[len]) ++len;
    if (FindAnonymousParameter(s.stack, s.top, t, name, len, nullptr, true) == -2) continue;
    if (int e = EmitTextLiteral(s.ctx, name, len, s.code, s.code_capacity, &s.pc)) return e;
    if (!Room(s, 2)) return kErrCodeOverflow;
    Emit(s, OpLoadVar);
    Emit(s, slot);
    ++captured;
  }
  // Name and value alternate, so a captured variable counts as two arguments of struct, while the
  // whole struct is one argument of inline.
  if (captured > 0) {
    if (!Room(s, 2)) return kErrCodeOverflow;
    Emit(s, CoreOpcode("struct"));
    Emit(s, 2 * captured);
    ++arguments;
  }
  // 5: a body that may give several values.
  if (first_popped && last_instruction >= 0 && MayYieldSeveral(s.code[last_instruction])) {
    if (!Room(s, 2)) return kErrCodeOverflow;
    Emit(s, CoreOpcode("true"));
    Emit(s, 0);
    ++arguments;
    const char one = 1;
    NotifyCompileListener(s.ctx, '0', 0, 1, &one, 1);
  }
  if (!Room(s, 2)) return kErrCodeOverflow;
  Emit(s, CoreOpcode("inline"));
  Emit(s, arguments);
  // 7: the construction code replaces the body's own code.
  int len = s.pc - out;
  std::memmove(s.code + body_code, s.code + out, static_cast<size_t>(len) * sizeof(int16_t));
  s.pc = body_code + len;
  --s.top;
  return kOk;
}

// Records of equal precedence are emitted too, which makes operators group from the left: in a-b-c
// the second minus arrives with its own precedence as limit, emits the first and only then goes on
// the stack. Plain operands need no records, as their code is already written in the order in
// which the operators take them.
int ReduceTokens(ExpressionState& s, int limit) {
  // Tells ReduceAnonymousFunction whether the body's last operand is its whole result: in
  // @(x)x+f(x) the plus is emitted first, so the body gives one value.
  bool first = true;
  while (s.top > 0) {
    TokenRecord& r = s.stack[s.top - 1];
    if (r.precedence < limit || IsStopKind(r.kind)) break;
    if (!Room(s, 3)) return kErrCodeOverflow;
    TokenRecord rec = r;
    if (rec.kind == kTokAnonymousFunction) {
      if (int e = ReduceAnonymousFunction(s, first)) return e;
      first = false;
      continue;
    }
    --s.top;
    first = false;
    switch (rec.kind) {
      case kTokBinaryOperator:
        if (int e = EmitOperatorCall(s, rec.ref,
                                     rec.ref == kVertcatOperator && rec.aux == kJoinedRows ? rec.count + 1 : 2))
          return e;
        break;
      case kTokPrefixOperator:
        if (int e = EmitOperatorCall(s, rec.ref, 1)) return e;
        break;
      case kTokRange:
        // a:b has count 0 and two operands, a:s:b has count 1 and three.
        if (int e = EmitOperatorCall(s, kColonOperator, rec.count == 0 ? 2 : 3)) return e;
        break;
      case kTokControl:
        if (kOperatorTable[rec.aux].spelling[0] == '?') {
          // A count of 0 means that no ':' has followed the '?'. Otherwise ref is the operand of
          // the jump that skips the else value, which ends here.
          if (rec.count == 0) return RaiseCompileError(s.ctx, kErrIncorrectNargin, 2, "?", 1);
          PatchJump(s, rec.ref);
          if (limit == 12) return kOk;
        } else {
          // Jumps that share a target are chained through their own operand words, ended by -1, so
          // the next link is read before PatchJump overwrites it.
          for (int link = rec.ref; link >= 0;) {
            int next = s.code[link];
            PatchJump(s, link);
            link = next;
          }
        }
        break;
      case kTokMatrixRow:
        Emit(s, CoreOpcode("horzcat"));
        Emit(s, rec.count + 1);
        NotifyCompileListener(s.ctx, 'c', rec.count + 1, 1, "horzcat", 7);
        // Remembers a row whose first element was a lone variable load, and where the row's code
        // ends, so that CompileExpression can report the load if nothing follows the row.
        s.row_load = rec.aux == 1 ? rec.ref - 1 : -1;
        s.row_end = s.pc;
        break;
      case kTokCellRow:
        Emit(s, OpMakeList);
        Emit(s, rec.count + 1);
        NotifyCompileListener(s.ctx, 'c', rec.count + 1, 1, "$makelist", 9);
        break;
      case kTokRefChain:
        Emit(s, OpDereference);
        break;
      case kTokRefChainForWrite:
        Emit(s, OpAssignRef);
        break;
      default:
        break;
    }
  }
  return kOk;
}

int NumberLiteral(ExpressionState& s) {
  const char* t = s.text;
  int p = s.pos;
  // An integer literal has "int" somewhere in the run of identifier characters.
  bool integer = false;
  for (int k = 0; s.pos + k + 3 < s.end && IsIdentChar(t[s.pos + k]); ++k) {
    if (std::memcmp(t + s.pos + k, "int", 3) == 0) {
      integer = true;
      break;
    }
  }
  if (integer) {
    uint64_t v = 0;
    // The prefix decides the base: 0x, 0b, or a leading 0 for octal, so 017int8 is 15. Values past
    // 64 bits keep their low bits.
    if (t[p] == '0' && p + 1 < s.end && (t[p + 1] | 0x20) == 'x') {
      p += 2;
      while (p < s.end && HexValue(t[p]) >= 0) v = v * 16 + static_cast<uint64_t>(HexValue(t[p++]));
    } else if (t[p] == '0' && p + 1 < s.end && (t[p + 1] | 0x20) == 'b') {
      p += 2;
      while (p < s.end && (t[p] == '0' || t[p] == '1')) v = v * 2 + static_cast<uint64_t>(t[p++] - '0');
    } else if (t[p] == '0' && p + 1 < s.end && IsDigit(t[p + 1])) {
      ++p;
      while (p < s.end && t[p] >= '0' && t[p] <= '7') v = v * 8 + static_cast<uint64_t>(t[p++] - '0');
    } else {
      while (p < s.end && IsDigit(t[p])) v = v * 10 + static_cast<uint64_t>(t[p++] - '0');
    }
    bool is_unsigned = false;
    if (p + 4 <= s.end && std::memcmp(t + p, "uint", 4) == 0) {
      is_unsigned = true;
      p += 4;
    } else if (p + 3 <= s.end && std::memcmp(t + p, "int", 3) == 0) {
      p += 3;
    } else {
      return RaiseCompileError(s.ctx, kErrUnrecognizedToken, p < s.end ? static_cast<unsigned char>(t[p]) : -1,
                               nullptr, 0);
    }
    // The cap on size keeps a long run of digits from overflowing int; sizes without a case below
    // are refused.
    int size = 0;
    while (p < s.end && IsDigit(t[p]) && size < 1000) size = size * 10 + (t[p++] - '0');
    // The short forms hold one word, used only when sign-extending it gives the value back.
    // 0xFFFFFFFFuint32 has the low word 0xFFFF, which extends to all ones and fits; 40000int32
    // would come back as -25536, so it gets two words, low word first.
    const uint16_t low16 = static_cast<uint16_t>(v);
    const int64_t sext16 = static_cast<int16_t>(low16);
    if (!Room(s, 5)) return kErrCodeOverflow;
    switch (size) {
      case 8:
        Emit(s, is_unsigned ? OpPushUint8 : OpPushInt8);
        Emit(s, low16);
        break;
      case 16:
        Emit(s, is_unsigned ? OpPushUint16 : OpPushInt16);
        Emit(s, low16);
        break;
      case 32:
        if (static_cast<uint32_t>(v) == static_cast<uint32_t>(sext16)) {
          Emit(s, is_unsigned ? OpPushUint32Short : OpPushInt32Short);
          Emit(s, low16);
        } else {
          Emit(s, is_unsigned ? OpPushUint32 : OpPushInt32);
          Emit(s, static_cast<uint16_t>(v));
          Emit(s, static_cast<uint16_t>(v >> 16));
        }
        break;
      case 64:
        if (v == static_cast<uint64_t>(sext16)) {
          Emit(s, is_unsigned ? OpPushUint64Short : OpPushInt64Short);
          Emit(s, low16);
        } else {
          Emit(s, is_unsigned ? OpPushUint64 : OpPushInt64);
          for (int k = 0; k < 4; ++k) Emit(s, static_cast<uint16_t>(v >> (16 * k)));
        }
        break;
      default:
        return kErrUnsupportedIntSize;
    }
    NotifyCompileListener(s.ctx, is_unsigned ? '2' : '1', 0, 1, &v, size / 8);
    s.pos = p;
    s.operand_expected = false;
    return kOk;
  }
  double value = 0;
  // Set by digits after the point or a negative exponent; such a number is not stored as a small
  // integer. 2. becomes OpPushSmallInt, 2.0 and 200e-2 become OpPushDouble, while 0 and 1 get
  // their own opcodes either way.
  bool fraction = false;
  if (t[p] == '0' && p + 1 < s.end && (t[p + 1] | 0x20) == 'x') {
    p += 2;
    while (p < s.end && HexValue(t[p]) >= 0) value = value * 16 + HexValue(t[p++]);
  } else if (t[p] == '0' && p + 1 < s.end && (t[p + 1] | 0x20) == 'b' && p + 2 < s.end &&
             (t[p + 2] == '0' || t[p + 2] == '1')) {
    p += 2;
    while (p < s.end && (t[p] == '0' || t[p] == '1')) value = value * 2 + (t[p++] - '0');
  } else if (t[p] == '0' && p + 1 < s.end && IsDigit(t[p + 1])) {
    ++p;
    while (p < s.end && t[p] >= '0' && t[p] <= '7') value = value * 8 + (t[p++] - '0');
  } else {
    // The decimal form is converted with correct rounding from its digits.
    char buf[400];
    int n = 0;
    auto add = [&](char c) {
      if (n < static_cast<int>(sizeof(buf)) - 8) buf[n++] = c;
    };
    while (p < s.end && IsDigit(t[p])) add(t[p++]);
    if (p < s.end && t[p] == '.' &&
        (p + 1 >= s.end || std::strchr("*/\\^", t[p + 1]) == nullptr || t[p + 1] == 0)) {
      ++p;
      add('.');
      while (p < s.end && IsDigit(t[p])) {
        add(t[p++]);
        fraction = true;
      }
      if (n == 1) add('0');
    }
    // A number such as .5 gets a leading zero before the conversion.
    if (n == 0 || buf[0] == '.') {
      std::memmove(buf + 1, buf, n);
      buf[0] = '0';
      ++n;
    }
    // The e is taken even without digits after it, and a 0 is then added: 2e gives 2.
    if (p < s.end && (t[p] | 0x20) == 'e') {
      ++p;
      bool negative = false;
      if (p < s.end && (t[p] == '-' || t[p] == '+')) negative = t[p++] == '-';
      add('e');
      add(negative ? '-' : '+');
      int digits = 0;
      while (p < s.end && IsDigit(t[p])) {
        add(t[p++]);
        ++digits;
      }
      if (digits == 0) add('0');
      if (negative && digits > 0) fraction = true;
    }
    auto res = std::from_chars(buf, buf + n, value);
    if (res.ec == std::errc::result_out_of_range) {
      // Overflow gives infinity, underflow zero.
      bool neg_exp = false;
      for (int k = 0; k < n; ++k)
        if (buf[k] == 'e') neg_exp = buf[k + 1] == '-';
      value = neg_exp ? 0.0 : HUGE_VAL;
    }
  }
  bool imaginary = false, single = false;
  if (p < s.end && (t[p] == 'i' || t[p] == 'j')) {
    imaginary = true;
    ++p;
  }
  if (p + 6 <= s.end && std::memcmp(t + p, "single", 6) == 0) {
    single = true;
    p += 6;
  }
  s.pos = p;
  s.operand_expected = false;
  if (single) {
    // Alignment adds at most three Nops and the literal takes five words, eight in all, so pc + 7
    // must still be inside the block.
    if (s.pc + 7 >= s.code_capacity) return kErrCodeOverflow;
    if (!AlignForDouble(s.code, s.code_capacity, &s.pc)) return kErrCodeOverflow;
    if (!Room(s, 5)) return kErrCodeOverflow;
    Emit(s, imaginary ? OpPushSingleImag : OpPushSingle);
    WriteCodeDouble(s.code + s.pc, value);
    s.pc += 4;
    NotifyCompileListener(s.ctx, imaginary ? '9' : '7', 0, 1, &value, 8);
    return kOk;
  }
  NotifyCompileListener(s.ctx, imaginary ? '9' : '8', 0, 1, &value, 8);
  // Zero has one opcode here, so 0i becomes a plain zero.
  if (value == 0 && Room(s, 1)) {
    Emit(s, OpPushZero);
    return kOk;
  }
  if (value == 1 && Room(s, 1)) {
    Emit(s, imaginary ? CoreOpcode("i") : OpPushOne);
    return kOk;
  }
  if (!fraction && value >= -32768.0 && value <= 32767.0 && value == std::trunc(value) && Room(s, 2)) {
    Emit(s, imaginary ? OpPushSmallImag : OpPushSmallInt);
    Emit(s, static_cast<int>(value));
    return kOk;
  }
  if (s.pc + 7 >= s.code_capacity) return kErrCodeOverflow;
  if (!AlignForDouble(s.code, s.code_capacity, &s.pc)) return kErrCodeOverflow;
  if (!Room(s, 5)) return kErrCodeOverflow;
  Emit(s, imaginary ? OpPushImag : OpPushDouble);
  WriteCodeDouble(s.code + s.pc, value);
  s.pc += 4;
  return kOk;
}

// The low byte of a word comes first. Writing an even position clears the high byte, so bytes have
// to be written in rising order; the spare byte of an odd length is then zero.
void SetTextByte(int16_t* code, int base, int i, unsigned char b) {
  uint16_t w = static_cast<uint16_t>(code[base + i / 2]);
  if (i % 2 == 0) w = b;  // a new word starts zeroed
  else w = static_cast<uint16_t>((w & 0x00FF) | (b << 8));
  code[base + i / 2] = static_cast<int16_t>(w);
}

unsigned char TextByte(const int16_t* code, int base, int i) {
  uint16_t w = static_cast<uint16_t>(code[base + i / 2]);
  return static_cast<unsigned char>(i % 2 == 0 ? (w & 0xFF) : (w >> 8));
}

// Characters one text-push instruction holds (its count is 16-bit).
constexpr int kMaxTextPiece = kMaxCountOperand;

// The characters are written straight behind two reserved words, and finish_piece fills in opcode
// and count once width and length are known. Text starts with two characters per word and changes
// to one per word at the first character of 256 or more.
int TextLiteral(ExpressionState& s) {
  const char* t = s.text;
  int p = s.pos + 1;
  if (!Room(s, 2)) return kErrCodeOverflow;
  int op_at = s.pc;
  int base = s.pc + 2;
  bool wide = false;
  int count = 0;
  // A text longer than one push instruction holds is pushed in pieces that
  // horzcat joins.
  int pieces = 1;
  auto finish_piece = [&]() {
    s.code[op_at] = static_cast<int16_t>(wide ? OpPushText16 : OpPushText);
    s.code[op_at + 1] = static_cast<int16_t>(count);
    s.pc = base + (wide ? count : (count + 1) / 2);
    NotifyCompileListener(s.ctx, wide ? '4' : '3', 0, 1, s.code + base, wide ? 2 * count : count);
  };
  for (;;) {
    if (p >= s.end) return kErrUnterminatedString;
    unsigned char c = t[p];
    unsigned int ch;
    if (c == '\'') {
      // Two quotes inside the text stand for one; a single quote ends it.
      if (p + 1 < s.end && t[p + 1] == '\'') {
        ch = '\'';
        p += 2;
      } else {
        ++p;
        break;
      }
    } else if (c == '\\' && p + 1 < s.end) {
      unsigned char e = t[p + 1];
      p += 2;
      switch (e) {
        case 'n': ch = 10; break;
        case 'r': ch = 13; break;
        case 't': ch = 9; break;
        case 'v': ch = 11; break;
        case 'b': ch = 8; break;
        case 'f': ch = 12; break;
        case 'a': ch = 7; break;
        case '\\': ch = 92; break;
        case '\'': ch = 39; break;
        case '"': ch = 34; break;
        // Takes up to two hex digits after x and four after u, fewer if another character comes
        // first; with none the character is 0.
        case 'x': case 'u': {
          int max = e == 'x' ? 2 : 4;
          ch = 0;
          for (int k = 0; k < max && p < s.end && HexValue(t[p]) >= 0; ++k) ch = ch * 16 + HexValue(t[p++]);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            ch = e - '0';
            for (int k = 0; k < 2 && p < s.end && t[p] >= '0' && t[p] <= '7'; ++k) ch = ch * 8 + (t[p++] - '0');
            ch &= 0xFF;
          } else {
            return kErrUnknownEscape;
          }
      }
    } else if (c >= 0x80 && s.ctx && s.ctx->codec_decode) {
      char16_t unit = 0;
      int32_t q = p;
      bool got = s.ctx->codec_decode(reinterpret_cast<const uint8_t*>(t), &unit, &q, s.end);
      // At least one byte is consumed, so a decoder that makes no progress cannot hold the loop in
      // place; a failed decode adds no character.
      p = q > p ? q : p + 1;
      if (!got) continue;
      ch = unit;
    } else {
      ch = c;
      ++p;
    }
    // Widening runs from the last character down, because character i moves from word i/2 to word
    // i: going up would overwrite bytes not yet read. With four characters, words 0 and 1 are
    // spread over words 3, 2, 1 and 0. The room check uses pc, which still points at this piece's
    // opcode.
    if (ch >= 256 && !wide) {
      if (s.pc + count + 2 > s.code_capacity) return kErrCodeOverflow;
      for (int i = count - 1; i >= 0; --i) s.code[base + i] = static_cast<int16_t>(TextByte(s.code, base, i));
      wide = true;
    }
    if (wide) {
      if (base + count + 1 > s.code_capacity) return kErrCodeOverflow;
      s.code[base + count] = static_cast<int16_t>(ch);
    } else {
      if (base + count / 2 + 1 > s.code_capacity) return kErrCodeOverflow;
      SetTextByte(s.code, base, count, static_cast<unsigned char>(ch));
    }
    ++count;
    // A piece is closed as soon as it is full, so a text of exactly 32767 characters gets a
    // second, empty piece and a horzcat of two. A new piece starts narrow again.
    if (count == kMaxTextPiece) {
      finish_piece();
      if (!Room(s, 2) || pieces == INT16_MAX) return kErrCodeOverflow;
      ++pieces;
      op_at = s.pc;
      base = s.pc + 2;
      wide = false;
      count = 0;
    }
  }
  finish_piece();
  if (pieces > 1) {
    if (!Room(s, 2)) return kErrCodeOverflow;
    Emit(s, CoreOpcode("horzcat"));
    Emit(s, pieces);
  }
  s.pos = p;
  s.operand_expected = false;
  return kOk;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (IsDigit(c)) return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes while compiling and writes the bytes behind three reserved words. The data ends at the
// first character outside the alphabet, at padding or at the end of the text; + and / belong to
// the alphabet, so they cannot act as an operator directly after unpadded data.
int InlineData(ExpressionState& s) {
  const char* t = s.text;
  int p = s.pos + 2;
  SkipBlanksAndComments(s.ctx, t, s.end, &p, true, false, nullptr);
  if (!(p + 6 <= s.end && std::memcmp(t + p, "base64", 6) == 0)) return kErrBadInlineDataType;
  p += 6;
  if (!Room(s, 3)) return kErrCodeOverflow;
  int op_at = s.pc;
  int base = s.pc + 3;
  uint32_t n = 0;
  int group[4];
  int in_group = 0;
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto put = [&](unsigned char b) -> bool {
    if (base + static_cast<int>(n / 2) + 1 > s.code_capacity) return false;
    SetTextByte(s.code, base, static_cast<int>(n), b);
    ++n;
    return true;
  };
  for (;;) {
    while (p < s.end && blank(t[p])) ++p;
    if (p >= s.end) break;
    if (t[p] == '=') {
      // Padding completes the group to 2 or 3 bytes.
      int pads = 0;
      while (p < s.end && (t[p] == '=' || blank(t[p]))) {
        if (t[p] == '=') ++pads;
        ++p;
      }
      // Two characters with two pads give one byte, three with one pad give two: QQ== holds 16 and
      // 16, whose first eight bits are 65.
      if (in_group + pads != 4 || in_group < 2) return kErrBadBase64Data;
      uint32_t bits = 0;
      for (int k = 0; k < in_group; ++k) bits |= static_cast<uint32_t>(group[k]) << (18 - 6 * k);
      if (!put(static_cast<unsigned char>(bits >> 16))) return kErrCodeOverflow;
      if (in_group == 3 && !put(static_cast<unsigned char>(bits >> 8))) return kErrCodeOverflow;
      in_group = 0;
      break;
    }
    int v = Base64Value(t[p]);
    if (v < 0) break;
    group[in_group++] = v;
    ++p;
    if (in_group == 4) {
      uint32_t bits = (static_cast<uint32_t>(group[0]) << 18) | (static_cast<uint32_t>(group[1]) << 12) |
                      (static_cast<uint32_t>(group[2]) << 6) | static_cast<uint32_t>(group[3]);
      if (!put(static_cast<unsigned char>(bits >> 16)) || !put(static_cast<unsigned char>(bits >> 8)) ||
          !put(static_cast<unsigned char>(bits)))
        return kErrCodeOverflow;
      in_group = 0;
    }
  }
  if (in_group != 0) return kErrBadBase64Data;
  s.code[op_at] = OpPushBytes;
  // The count takes two words, low word first, so data needs no pieces as text does.
  s.code[op_at + 1] = static_cast<int16_t>(n & 0xFFFF);
  s.code[op_at + 2] = static_cast<int16_t>(n >> 16);
  s.pc = base + static_cast<int>((n + 1) / 2);
  s.pos = p;
  s.operand_expected = false;
  return kOk;
}

// A verbatim literal where an operand is expected; false when none starts here.
bool VerbatimLiteral(ExpressionState& s, int* error) {
  // A return of true means that a literal starts here, also when *error is set. Without an end
  // marker the literal runs to the end of the text.
  size_t bl = 0, el = 0;
  const char* b = VerbatimBegin(s.ctx, &bl);
  const char* e = VerbatimEnd(s.ctx, &el);
  *error = kOk;
  if (!b || bl == 0 || s.pos + static_cast<int>(bl) > s.end || std::memcmp(s.text + s.pos, b, bl) != 0)
    return false;
  int start = s.pos + static_cast<int>(bl);
  int stop = start;
  while (stop < s.end && !(e && el > 0 && stop + static_cast<int>(el) <= s.end &&
                           std::memcmp(s.text + stop, e, el) == 0))
    ++stop;
  int length = stop - start;
  if (!Room(s, 2 + (length + 1) / 2)) {
    *error = kErrCodeOverflow;
    return true;
  }
  bool write = VerbatimFlag(s.ctx);
  int at = s.pc;
  if (int err = EmitTextLiteral(s.ctx, s.text + start, length, s.code, s.code_capacity, &s.pc)) {
    *error = err;
    return true;
  }
  // The write form is laid out like the push just emitted, so changing the opcode is enough. It
  // leaves no value, hence value_count 0. A filter suffix is pushed as a record and expects an
  // operand; CompileExpression emits its call at the end of the text.
  if (write) s.code[at] = OpWriteText;
  s.pos = stop < s.end ? stop + static_cast<int>(el) : s.end;
  s.operand_expected = false;
  if (write) {
    s.value_count = 0;
    int n = VerbatimSuffixLength(s.ctx, s.text + s.pos, s.end - s.pos);
    if (n > 0) {
      int index = VerbatimFilterIndex(s.ctx, s.text + s.pos, s.end - s.pos);
      s.pos += n;
      *error = Push(s, kPrecVerbatimFilter, kTokVerbatimFilter, index, 0, 0, 0);
      s.operand_expected = true;
    }
  }
  return true;
}

}  // namespace

// The index keywords end, beginning, matrixrow and matrixcol.
int CompileIndexKeyword(ExpressionState& s, int which) {
  // Both tables follow the order of which: 0 beginning, 1 end, 2 matrixrow, 3 matrixcol.
  static const int kOps[] = {OpPushBeginning, OpPushEnd, OpPushMatrixRow, OpPushMatrixCol};
  static const int kErrors[] = {kErrMisplacedBeginning, kErrMisplacedEnd, kErrMisplacedMatrixrow,
                                kErrMisplacedMatrixcol};
  int sum = 0;
  int i = s.top - 1;
  // Counts the values that will lie above the indexed one when the keyword runs, down to the
  // nearest index. In x(2,1:end) the range record adds 1 for its start and the index record 1 for
  // the 2, so the operands are 2 values, position 2 and width 2. Control records are passed over,
  // as their count is no number of operands.
  for (; i >= 0; --i) {
    const TokenRecord& r = s.stack[i];
    if (r.kind == kTokParenIndex || r.kind == kTokBraceIndex || r.kind == kTokRefChain ||
        r.kind == kTokRefChainForWrite)
      break;
    if (r.kind == kTokControl) continue;
    sum += r.kind == kTokRange ? r.count + 1 : r.count;
  }
  if (i < 0) return kErrors[which];
  const TokenRecord& r = s.stack[i];
  if (which == 2 && !(r.width == 1 || r.count == 0)) return kErrWrongIndex;
  if (which == 3 && !(r.width == 1 || r.count == 1)) return kErrWrongIndex;
  // A whole colon emits no code and leaves no value, so it must not count towards the depth.
  int colons = 0;
  for (int k = 0; k < r.count; ++k)
    if (IsColonIndex(static_cast<uint32_t>(r.aux), k)) ++colons;
  if (!Room(s, 4)) return kErrCodeOverflow;
  Emit(s, kOps[which]);
  Emit(s, sum + r.count - colons);
  Emit(s, r.count + 1);
  Emit(s, r.width);
  s.operand_expected = false;
  return kOk;
}

namespace {

int InternField(ExpressionState& s, int p, int* length, int32_t* id) {
  int n = 0;
  while (p + n < s.end && IsIdentChar(s.text[p + n])) ++n;
  *length = n;
  if (n > kMaxIdentifierLength) return RaiseCompileError(s.ctx, kErrNameTooLong, -1, s.text + p, n);
  return InternName(s.ctx, s.text + p, n, kMaxIdentifierLength, id);
}

// ")" closing a paren index or a paren dynamic field.
int CloseParenIndex(ExpressionState& s, bool dynamic) {
  // Commas counted the arguments before them, so the last one is added here. When a dynamic field
  // name closes, that was already done at the index's own parenthesis.
  TokenRecord& r = s.stack[s.top - 1];
  if (!dynamic) ++r.count;
  int after = s.pos + 1;
  // After x(i).f the index record must go and the chain must carry on: a record that replaced a
  // reference chain becomes that chain again, so that later selections still belong to it; a plain
  // index is popped.
  auto restore_chain = [&](ExpressionState& st) -> int {
    TokenRecord& rr = st.stack[st.top - 1];
    if (rr.ref == OpIndex) {
      --st.top;
      return st.top > 0 ? MakeCallExpandable(st, st.top - 1) : kOk;
    }
    rr.kind = rr.ref == OpIndexVar ? kTokRefChain : kTokRefChainForWrite;
    rr.precedence = kPrecRefChain;
    rr.ref = 0;
    return st.top > 1 ? MakeCallExpandable(st, st.top - 2) : kOk;
  };
  if (dynamic) {
    if (!Room(s, 3)) return kErrCodeOverflow;
    Emit(s, OpSelectParenDynField);
    Emit(s, r.count);
    Emit(s, r.aux);
    NotifyCompileListener(s.ctx, 'f', 1, 1, nullptr, 0);
    s.pos = after;
    s.operand_expected = false;
    return restore_chain(s);
  }
  if (after + 1 < s.end && s.text[after] == '.' && IsIdentStart(s.text[after + 1])) {
    int len = 0;
    int32_t id = 0;
    if (int e = InternField(s, after + 1, &len, &id)) return e;
    if (!Room(s, 4)) return kErrCodeOverflow;
    Emit(s, OpSelectParenField);
    Emit(s, r.count);
    Emit(s, r.aux);
    Emit(s, id);
    NotifyCompileListener(s.ctx, 'f', 0, id, s.text + after + 1, len);
    s.pos = after + 1 + len;
    s.operand_expected = false;
    return restore_chain(s);
  }
  // The index is not emitted yet: its record changes kind, keeps count and mask, and waits for the
  // parenthesis that closes the field name.
  if (after + 1 < s.end && s.text[after] == '.' && s.text[after + 1] == '(') {
    r.kind = kTokParenDynamicField;
    s.pos = after + 2;
    s.operand_expected = true;
    return kOk;
  }
  int op = r.ref;
  bool with_results = op == OpIndex || op == OpIndexVar;
  if (!Room(s, 4)) return kErrCodeOverflow;
  int count = r.count, mask = r.aux;
  --s.top;
  s.pos = after;
  // False only when this index ends the text and no record is open.
  bool inner = s.pos < s.end || s.top > 0;
  Emit(s, op);
  Emit(s, count);
  Emit(s, mask);
  if (with_results) Emit(s, UserResultCount(s, inner));
  NotifyCompileListener(s.ctx, 'a', count, 1, nullptr, 0);
  s.operand_expected = false;
  return kOk;
}

// operand_expected settles what a character means: ( opens a group or an index, : takes a whole
// dimension or makes a range, a minus is prefix or binary. Fixed punctuation is tested before the
// operator table. A token that closes something filled first reduces to its level, after which the
// top record has to be the one it closes.
int Punctuation(ExpressionState& s) {
  const char* t = s.text;
  unsigned char c = t[s.pos];
  unsigned char next = s.pos + 1 < s.end ? t[s.pos + 1] : 0;
  const bool oe = s.operand_expected;
  TokenRecord* top = Top(s);
  if (!oe && c == '.' && s.pos + 1 < s.end && IsIdentStart(next)) {
    // Each level an assignment creates grows every level around it, so a
    // target's field chain has a fixed bound.
    if (s.target_mode && ++s.field_selections > kMaxTargetFieldSelections)
      return kErrTooManyNestedSubexpr;
    if (s.top > 0)
      if (int e = MakeCallExpandable(s, s.top - 1)) return e;
    int len = 0;
    int32_t id = 0;
    if (int e = InternField(s, s.pos + 1, &len, &id)) return e;
    if (!Room(s, 2)) return kErrCodeOverflow;
    Emit(s, OpSelectField);
    Emit(s, id);
    NotifyCompileListener(s.ctx, 'f', 0, id, t + s.pos + 1, len);
    s.pos += 1 + len;
    return kOk;
  }
  if (!oe && c == '.' && next == '(') {
    if (s.top > 0)
      if (int e = MakeCallExpandable(s, s.top - 1)) return e;
    if (int e = Push(s, kPrecOpenCall, kTokDynamicField, 0, 0, 0, 0)) return e;
    s.pos += 2;
    s.operand_expected = true;
    return kOk;
  }
  if (oe && c == '(') {
    if (int e = Push(s, kPrecGroup, kTokGroup, 0, 0, 0, 0)) return e;
    ++s.pos;
    return kOk;
  }
  if (!oe && c == ')') {
    if (int e = ReduceTokens(s, kPrecGroup)) return e;
    top = Top(s);
    if (!top) return kErrUnexpectedExprEnd;
    if (top->kind == kTokGroup) {
      --s.top;
      ++s.pos;
      return kOk;
    }
    if (IsOpenCall(top->kind)) return CloseCall(s);
    if (top->kind == kTokParenIndex) return CloseParenIndex(s, false);
    if (top->kind == kTokParenDynamicField) return CloseParenIndex(s, true);
    if (top->kind == kTokDynamicField) {
      if (!Room(s, 1)) return kErrCodeOverflow;
      Emit(s, OpSelectDynField);
      NotifyCompileListener(s.ctx, 'f', 1, 1, nullptr, 0);
      --s.top;
      ++s.pos;
      return kOk;
    }
    return kErrUnexpectedRightPar;
  }
  if (!oe && c == ',') {
    if (int e = ReduceTokens(s, kPrecElementSeparator)) return e;
    top = Top(s);
    if (!top) return kErrUnexpectedExprEnd;
    switch (top->kind) {
      case kTokMatrixRow:
        // A row longer than one count operand holds is joined in pieces:
        // the elements so far become one, the first of the rest.
        if (top->count + 1 == kMaxCountOperand) {
          if (!Room(s, 2)) return kErrCodeOverflow;
          Emit(s, CoreOpcode("horzcat"));
          Emit(s, kMaxCountOperand);
          NotifyCompileListener(s.ctx, 'c', kMaxCountOperand, 1, "horzcat", 7);
          top->count = 1;
          top->aux = 0;
        } else {
          // After the first element: whether it was one variable's load
          // (ref: 1 + the row's first code position).
          if (top->count == 0 && top->ref > 0)
            top->aux = s.pc - (top->ref - 1) == 2 && s.code[top->ref - 1] == OpLoadVar ? 1 : 0;
          ++top->count;
        }
        break;
      case kTokCellRow:
        // A cell row longer than one count operand holds is packed in pieces:
        // the elements since the last piece become a list, spread again as
        // one value sequence (list{:}) that the row's own list spreads in its
        // place. The row's aux counts the pieces, which lie deepest.
        if (top->count + 1 == kMaxCountOperand) {
          // With no pieces yet, 32767 elements become one list; the next time one piece lies below
          // and 32766 elements are packed. The count then restarts from the number of pieces.
          const int pieces = top->aux;
          if (pieces + 2 >= kMaxCountOperand) return RaiseCompileError(s.ctx, kErrExprTooLarge, -1, "{}", 2);
          if (!Room(s, 5)) return kErrCodeOverflow;
          Emit(s, OpMakeList);
          Emit(s, top->count + 1 - pieces);
          NotifyCompileListener(s.ctx, 'c', top->count + 1 - pieces, 1, "$makelist", 9);
          Emit(s, OpSelectBrace);
          Emit(s, 1);
          Emit(s, 1);
          top->aux = pieces + 1;
          top->count = pieces + 1;
        } else {
          ++top->count;
        }
        break;
      case kTokCoreCall: case kTokLibraryCall:
      case kTokLibraryCallNamed: case kTokUserCall: case kTokExpandingCall: case kTokParenIndex:
      case kTokBraceIndex:
        // Arguments and indices are not joined in pieces, so a longer list is refused.
        if (top->count + 1 == kMaxCountOperand) {
          return RaiseCompileError(s.ctx, kErrExprTooLarge, -1, "()", 2);
        }
        ++top->count;
        break;
      default:
        return kErrUnexpectedComma;
    }
    ++s.pos;
    s.operand_expected = true;
    return kOk;
  }
  if (!oe && c == ';') {
    // Rows of a matrix literal join in one core vertcat of all of them
    // (pieces of at most one count operand), not pairwise, which would copy
    // the rows so far once per row.
    if (int e = ReduceTokens(s, kPrecRow)) return e;
    top = Top(s);
    if (top && top->kind == kTokBinaryOperator && top->ref == kVertcatOperator &&
        top->precedence == kPrecRowSeparator && top->aux == kJoinedRows) {
      if (top->count + 1 == kMaxCountOperand) {
        if (!Room(s, 2)) return kErrCodeOverflow;
        Emit(s, CoreOpcode("vertcat"));
        Emit(s, kMaxCountOperand);
        NotifyCompileListener(s.ctx, 'c', kMaxCountOperand, 1, "vertcat", 7);
        top->count = 0;  // the rows so far are the first operand
      }
      ++top->count;
      // Later rows carry ref 0, so only the first row is checked for a leading variable load.
      if (int e = Push(s, kPrecRow, kTokMatrixRow, 0, 0, 0, 0)) return e;
      ++s.pos;
      s.operand_expected = true;
      return kOk;
    }
    if (int e = ReduceTokens(s, kPrecRowSeparator)) return e;
    top = Top(s);
    if (!top) return kErrUnexpectedSemicolon;
    int row;
    if (top->kind == kTokMatrixLiteral) row = kTokMatrixRow;
    else if (top->kind == kTokCellLiteral) row = kTokCellRow;
    else return kErrUnexpectedSemicolon;
    // Joining relies on the core vertcat; otherwise rows are joined two at a time, the pending
    // pair being emitted before the next separator is pushed.
    const bool join = row == kTokMatrixRow && OperatorIsCore(s, kVertcatOperator);
    if (int e = Push(s, kPrecRowSeparator, kTokBinaryOperator, kVertcatOperator, join ? kJoinedRows : 0, 1, 0)) return e;
    if (int e = Push(s, kPrecRow, row, 0, 0, 0, 0)) return e;
    ++s.pos;
    s.operand_expected = true;
    return kOk;
  }
  if (oe && (c == '[' || c == '{')) {
    // A literal is two records, the bracket and its first row. A matrix row stores pc + 1, which
    // leaves 0 to mean that no position is kept.
    if (int e = Push(s, c == '[' ? kPrecMatrixLiteral : kPrecCellLiteral, c == '[' ? kTokMatrixLiteral : kTokCellLiteral, 0, 0, 0, 0)) return e;
    if (int e = Push(s, kPrecRow, c == '[' ? kTokMatrixRow : kTokCellRow, c == '[' ? s.pc + 1 : 0,
                     0, 0, 0))
      return e;
    ++s.pos;
    return kOk;
  }
  if (c == ']' || c == '}') {
    const bool square = c == ']';
    const int literal = square ? kTokMatrixLiteral : kTokCellLiteral;
    const int row = square ? kTokMatrixRow : kTokCellRow;
    const int error = square ? kErrUnexpectedRightBracket : kErrUnexpectedRightBrace;
    if (oe) {
      // A missing operand is accepted only in an empty literal, when both opening records are
      // still on top with nothing counted. [1,] has count 1 and fails.
      if (s.top >= 2 && s.stack[s.top - 1].kind == row && s.stack[s.top - 1].count == 0 &&
          s.stack[s.top - 2].kind == literal) {
        s.top -= 2;
        if (!Room(s, 2)) return kErrCodeOverflow;
        if (square) {
          Emit(s, OpPushEmpty);
        } else {
          Emit(s, OpMakeList);
          Emit(s, 0);
        }
        ++s.pos;
        s.operand_expected = false;
        return kOk;
      }
      return error;
    }
    if (int e = ReduceTokens(s, square ? kPrecMatrixLiteral : kPrecCellLiteral)) return e;
    top = Top(s);
    if (!top) return kErrUnexpectedExprEnd;
    if (!square && top->kind == kTokBraceIndex) {
      ++top->count;
      if (!Room(s, 3)) return kErrCodeOverflow;
      Emit(s, OpSelectBrace);
      Emit(s, top->count);
      Emit(s, top->aux);
      --s.top;
      ++s.pos;
      return kOk;
    }
    if (top->kind != literal) return error;
    --s.top;
    ++s.pos;
    return kOk;
  }
  if (!oe && c == '(') {
    bool empty_args = next == ')';
    // Empty parentheses call the value through feval instead of indexing it, and so does an
    // argument list when several results are wanted and no record is open. With arguments, count
    // starts at 1 because the called value is already the first argument of feval.
    if (empty_args || (s.top == 0 && s.wanted > 1 && !s.target_mode)) {
      int core = -1;
      for (int k = 0; k < kCoreFunctionCount; ++k)
        if (std::strcmp(kCoreFunctionTable[k].name, "feval") == 0) core = k;
      if (int e = Push(s, kPrecOpenCall, kTokCoreCall, core, 0, empty_args ? 0 : 1, 0)) return e;
      ++s.pos;
      s.operand_expected = !empty_args;
      return kOk;
    }
    // The number of indices is needed before they are compiled, because an end inside an early
    // index emits the full width.
    int width = CountIndexArguments(t + s.pos + 1, s.end - s.pos - 1);
    // The index takes over the chain's record instead of adding one; CloseParenIndex turns it back
    // when the chain goes on.
    if (top && top->kind == kTokRefChain) {
      *top = TokenRecord{kPrecOpenCall, kTokParenIndex, OpIndexVar, 0, 0, width};
    } else if (top && top->kind == kTokRefChainForWrite) {
      *top = TokenRecord{kPrecOpenCall, kTokParenIndex, OpAssignIndexed, 0, 0, width};
    } else {
      if (int e = Push(s, kPrecOpenCall, kTokParenIndex, OpIndex, 0, 0, width)) return e;
    }
    ++s.pos;
    s.operand_expected = true;
    return kOk;
  }
  if (!oe && c == '{') {
    if (s.top > 0)
      if (int e = MakeCallExpandable(s, s.top - 1)) return e;
    int width = CountIndexArguments(t + s.pos + 1, s.end - s.pos - 1);
    if (int e = Push(s, kPrecOpenCall, kTokBraceIndex, OpSelectBrace, 0, 0, width)) return e;
    ++s.pos;
    s.operand_expected = true;
    return kOk;
  }
  if (c == ':') {
    if (oe) {
      if (!top || s.pos + 1 >= s.end) return kErrUnexpectedColon;
      if (top->kind != kTokParenIndex && top->kind != kTokBraceIndex) return kErrUnexpectedColon;
      // The bound keeps the bit inside the 16-bit mask word. The bit set below is that of the
      // current position, so x(:,3) ends with mask 1.
      if (top->count >= kMaxIndexColons) return kErrIndexOutOfRange;
      top->aux = static_cast<int32_t>(static_cast<uint32_t>(top->aux) | (1u << top->count));
      ++s.pos;
      s.operand_expected = false;
      return kOk;
    }
    if (int e = ReduceTokens(s, kPrecOrElse)) return e;
    top = Top(s);
    // A range that has both colons is complete, so a third colon emits it as the first operand of
    // a new one: 1:2:3:4 is (1:2:3):4.
    if (top && top->kind == kTokRange && top->count == 1) {
      if (int e = ReduceTokens(s, kPrecRange)) return e;
      top = Top(s);
    }
    auto is_cond = [](const TokenRecord* r) {
      return r && r->kind == kTokControl && kOperatorTable[r->aux].spelling[0] == '?';
    };
    if (top && top->kind == kTokRange) {
      top->count = 1;
    } else if (is_cond(top)) {
      // An inner conditional that has its ':' is finished first, so this ':' goes to the outer
      // one, as the second does in a ? b ? c : d : e.
      if (top->count == 1) {
        if (int e = ReduceTokens(s, kPrecRange)) return e;
        top = Top(s);
        // A ":" with no conditional left to take it has no meaning.
        if (!is_cond(top) || top->count != 0) return kErrUnexpectedColon;
      }
      // The true value ends with a jump over the else value, and the jump of '?' is aimed behind
      // it. With that operand at 3 and the new jump at 6 and 7, pc is 8 and the offset 4. ref then
      // holds the new operand, which is patched when the conditional is reduced.
      if (!Room(s, 2)) return kErrCodeOverflow;
      Emit(s, OpJump);
      int placeholder = s.pc;
      Emit(s, -1);
      PatchJump(s, top->ref);
      top->ref = placeholder;
      top->count = 1;
    } else {
      if (int e = Push(s, kPrecRange, kTokRange, 0, 0, 0, 0)) return e;
    }
    ++s.pos;
    s.operand_expected = true;
    return kOk;
  }
  if (oe && c == '@') {
    if (next == '(') {
      int close = s.pos + 2;
      while (close < s.end && t[close] != ')') ++close;
      if (close >= s.end) return kErrBadAnonFun;
      // Each anonymous function keeps the text of its body, so nesting them
      // deeply costs the square of the depth: past a fixed depth the
      // expression is refused.
      int open_functions = 0;
      for (int k = 0; k < s.top; ++k) open_functions += s.stack[k].kind == kTokAnonymousFunction;
      if (open_functions >= kMaxNestedAnonymousFunctions) return kErrTooManyNestedSubexpr;
      // Keeps where the parameter list starts in the text and where the body's code starts; an
      // operand is still expected, so the body is compiled next as ordinary code.
      if (int e = Push(s, kPrecAnonymousFunction, kTokAnonymousFunction, s.pos + 2, s.pc, 0, 0)) return e;
      s.pos = close + 1;
      return kOk;
    }
    if (next == '/') return InlineData(s);
    if (s.pos + 1 < s.end && IsIdentStart(next)) {
      int p = s.pos + 1;
      int n = 0;
      while (p + n < s.end && IsIdentChar(t[p + n])) ++n;
      if (int e = EmitTextLiteral(s.ctx, t + p, n, s.code, s.code_capacity, &s.pc)) return e;
      if (!Room(s, 2)) return kErrCodeOverflow;
      Emit(s, OpMakeFunctionRef);
      Emit(s, s.scope);
      s.pos = p + n;
      s.operand_expected = false;
      return kOk;
    }
    return RaiseCompileError(s.ctx, kErrBadFunRef, s.pos + 1 < s.end ? next : -1, nullptr, 0);
  }
  // The operator table.
  for (int k = 0; k < kOperatorCount; ++k) {
    const OperatorEntry& op = kOperatorTable[k];
    bool wanted_kind = oe ? op.kind == kOperatorPrefix
                          : (op.kind == kOperatorBinary || op.kind == kOperatorPostfix || op.kind == kOperatorControl);
    if (!wanted_kind) continue;
    int n = static_cast<int>(std::strlen(op.spelling));
    // The first spelling that matches wins, so in the table a longer operator has to stand before
    // a shorter one that it begins with.
    if (s.pos + n > s.end || std::memcmp(t + s.pos, op.spelling, n) != 0) continue;
    if (oe) {
      // A prefix operator reduces nothing, since its operand is still to come.
      if (int e = Push(s, op.precedence, kTokPrefixOperator, k, 0, 0, 0)) return e;
      s.pos += n;
      return kOk;
    }
    if (op.kind == kOperatorBinary) {
      if (int e = ReduceTokens(s, op.precedence)) return e;
      if (int e = Push(s, op.precedence, kTokBinaryOperator, k, 0, 1, 0)) return e;
      s.operand_expected = true;
    } else if (op.kind == kOperatorPostfix) {
      // A postfix operator has its operand already, so it is emitted at once and leaves no record.
      if (int e = ReduceTokens(s, kPrecPostfix)) return e;
      if (int e = EmitOperatorCall(s, k, 1)) return e;
    } else if (op.spelling[0] == '?') {
      if (int e = ReduceTokens(s, kPrecOrElse)) return e;
      if (!Room(s, 2)) return kErrCodeOverflow;
      Emit(s, OpJumpIfFalse);
      int placeholder = s.pc;
      Emit(s, -1);
      if (int e = Push(s, kPrecRange, kTokControl, placeholder, k, 0, 0)) return e;
      s.operand_expected = true;
    } else {
      if (int e = ReduceTokens(s, op.precedence)) return e;
      if (!Room(s, 2)) return kErrCodeOverflow;
      // The jump sits between the operands: the left value decides at run time whether the right
      // one is skipped, up to the position patched on reduction.
      Emit(s, op.spelling[0] == '|' ? OpOrElse : OpAndThen);
      int placeholder = s.pc;
      Emit(s, -1);
      if (int e = Push(s, op.precedence, kTokControl, placeholder, k, 1, 0)) return e;
      s.operand_expected = true;
    }
    s.pos += n;
    return kOk;
  }
  if (oe) {
    int error = kOk;
    if (VerbatimLiteral(s, &error)) return error;
  }
  return RaiseCompileError(s.ctx, kErrUnrecognizedToken, c, nullptr, 0);
}

}  // namespace

void WriteCodeDouble(int16_t* code, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int k = 0; k < 4; ++k) code[k] = static_cast<int16_t>(static_cast<uint16_t>(bits >> (16 * k)));
}

bool AlignForDouble(int16_t* code, int capacity, int* pc) {
  // The payload, one word after the opcode, is what gets aligned, and by its address in memory, so
  // the padding depends on where the block lies and not on pc alone.
  while ((reinterpret_cast<uintptr_t>(code + *pc + 1) & 7u) != 0) {
    if (*pc >= capacity) return false;
    code[(*pc)++] = OpNop;
  }
  return true;
}

// Looks ahead from behind the opening bracket to its closing one and counts commas at depth 0:
// 2,f(a,b)) gives 2. An empty list gives 1.
int CountIndexArguments(const char* text, int length) {
  int depth = 0, count = 1;
  for (int p = 0; p < length; ++p) {
    unsigned char c = text[p];
    if (c == '\'') {
      // After an identifier character, a point or a closing ] or ) a quote is an operator, not the
      // start of a text.
      unsigned char prev = p > 0 ? text[p - 1] : 0;
      if (prev == '.' || IsIdentChar(prev) || prev == ']' || prev == ')') continue;
      for (++p; p < length && text[p] != '\''; ++p)
        if (text[p] == '\\') ++p;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      ++count;
    }
  }
  return count;
}

int EmitTextLiteral(EngineContext* ctx, const char* text, int length, int16_t* code, int capacity, int* pc) {
  // Tested before a word is written: two words of opcode and count plus the text rounded up to
  // words. The bytes are copied as they stand, without escapes or decoding.
  if (*pc + length / 2 + 3 >= capacity) return kErrCodeOverflow;
  code[*pc] = OpPushText;
  code[*pc + 1] = static_cast<int16_t>(length);
  int base = *pc + 2;
  for (int i = 0; i < length; ++i) SetTextByte(code, base, i, static_cast<unsigned char>(text[i]));
  *pc = base + (length + 1) / 2;
  NotifyCompileListener(ctx, '3', 0, 1, text, length);
  return kOk;
}

// Reads the text once from left to right. Plain operands are emitted as they are met; operators
// and open brackets wait as records on s.stack until a later operator, a closing token or the end
// of the text reduces them, and operand_expected tells which kind of token may come next. On
// success s.pc is the end of the code.
int CompileExpression(ExpressionState& s) {
  s.top = 0;
  s.operand_expected = true;
  s.value_count = 1;
  s.start_pc = s.pc;
  s.isdefined_seen = false;
  s.records_pushed = false;
  s.field_selections = 0;
  s.row_load = -1;
  s.row_end = -1;
  const char* text = s.text;
  if (s.lone_var) *s.lone_var = -1;
  if (s.row_first_load) *s.row_first_load = -1;
  int error = kOk;
  while (s.pos < s.end) {
    if (s.top >= s.stack_capacity - 1) {
      error = kErrTooManyNestedSubexpr;
      break;
    }
    unsigned char c = text[s.pos];
    if (s.operand_expected &&
        (IsDigit(c) || (c == '.' && s.pos + 1 < s.end && IsDigit(text[s.pos + 1])))) {
      error = NumberLiteral(s);
    } else if (s.operand_expected && c == '\'') {
      error = TextLiteral(s);
    } else if (s.operand_expected && IsIdentStart(c)) {
      error = CompileIdentifier(s);
    } else {
      error = Punctuation(s);
    }
    if (error) break;
  }
  if (!error) {
    // A text that is empty or ends behind an operator still expects an operand.
    if (s.operand_expected) {
      error = kErrIncompleteExpr;
    } else {
      error = ReduceTokens(s, kPrecAll);
      // After the final reduction only unclosed brackets can be left, apart from a verbatim
      // filter, whose call takes the value just compiled as its one argument.
      if (!error && s.top > 0) {
        if (s.top == 1 && s.stack[0].kind == kTokVerbatimFilter) {
          if (!Room(s, 3)) {
            error = kErrCodeOverflow;
          } else {
            Emit(s, kFirstLibraryOpcode + s.stack[0].ref);
            Emit(s, 1);
            Emit(s, 0);
            s.value_count = 0;
            s.top = 0;
          }
        } else {
          error = kErrIncompleteExpr;
        }
      }
    }
    if (!error) {
      if (s.values_out) *s.values_out = s.value_count;
      if (s.wanted > s.value_count) error = kErrIncorrectNargout;
    }
    // Folding may shorten the code and move s.pc back. The row test below therefore compares the
    // end again: after a shortening row_end no longer matches and no load is reported.
    if (!error && OptimizationLevel(s.ctx) >= 4) FoldConstants(s.code, s.start_pc, &s.pc);
    if (!error && s.row_first_load && s.row_end == s.pc && s.row_load >= s.start_pc &&
        s.code[s.row_load] == OpLoadVar)
      *s.row_first_load = s.row_load;
  }
  return error;
}

}  // namespace kvx
