// Constant folding of expression code.
#include "engine/compiler/constant_folding.h"

#include <cmath>
#include <cstring>

#include "engine/compiler/expression_compiler.h"
#include "engine/compiler/opcodes.h"

namespace kvx {

namespace {

// Core opcode numbers written out for use as case labels. They repeat the core function table, so
// a change of its numbering has to be carried over here; the assertions below stop the build when
// one of the numbers they test no longer agrees.
enum CoreOp : int {
  kI = 3, kUplus = 124, kUminus = 125, kConj = 126, kReal = 128, kImag = 129, kAbs = 130,
  kSign = 132, kExp = 151, kSin = 158, kCos = 159, kTan = 160, kAtan = 172, kSqrt = 184,
  kDouble = 211, kInt8 = 213, kInt16 = 214, kInt32 = 215, kUint8 = 216, kUint16 = 217,
  kUint32 = 218, kInt64 = 219, kUint64 = 220, kMtimes = 248,
};
static_assert(CoreOpcode("i") == kI && CoreOpcode("uminus") == kUminus && CoreOpcode("uplus") == kUplus);
static_assert(CoreOpcode("sqrt") == kSqrt && CoreOpcode("mtimes") == kMtimes && CoreOpcode("sign") == kSign);
static_assert(CoreOpcode("int8") == kInt8 && CoreOpcode("uint64") == kUint64 && CoreOpcode("atan") == kAtan);
static_assert(CoreOpcode("double") == kDouble && CoreOpcode("imag") == kImag && CoreOpcode("exp") == kExp);

// Integer literal opcode of a conversion, 0 when op is none.
int IntegerLiteralFor(int op) {
  switch (op) {
    case kInt8: return OpPushInt8;
    case kInt16: return OpPushInt16;
    case kInt32: return OpPushInt32Short;
    case kUint8: return OpPushUint8;
    case kUint16: return OpPushUint16;
    case kUint32: return OpPushUint32Short;
    case kInt64: return OpPushInt64Short;
    case kUint64: return OpPushUint64Short;
    default: return 0;
  }
}

bool IsJump(int op) { return op == OpJumpIfFalse || op == OpJump || op == OpOrElse || op == OpAndThen; }
bool IsDoubleLiteral(int op) {
  return op == OpPushDouble || op == OpPushImag || op == OpPushSingle || op == OpPushSingleImag;
}

int Len(const int16_t* code, int p) { return static_cast<int>(InstructionLength(code + p)); }

// A replacement: up to 6 words; double literals are marked for alignment.
struct Replacement {
  int16_t words[6];
  int length = 0;
  bool is_double = false;
};

// The operand is cut to 16 bits, so callers pass values that fit.
void Small(Replacement& r, int op, int operand) {
  r.words[0] = static_cast<int16_t>(op);
  r.words[1] = static_cast<int16_t>(operand);
  r.length = 2;
}
void Single(Replacement& r, int op) {
  r.words[0] = static_cast<int16_t>(op);
  r.length = 1;
}
void Double(Replacement& r, int op, double x) {
  r.words[0] = static_cast<int16_t>(op);
  WriteCodeDouble(r.words + 1, x);
  r.length = 5;
  r.is_double = true;
}

// Tries the patterns at p; gives the replacement and the number of
// instructions and words it replaces.
bool MatchPattern(const int16_t* code, int p, int end, bool keep, Replacement* out, int* instructions,
                  int* words) {
  int op0 = code[p];
  int l0 = Len(code, p);
  int p1 = p + l0;
  if (p1 >= end) return false;
  int op1 = code[p1];
  int l1 = Len(code, p1);
  if (p1 + l1 > end) return false;
  *instructions = 2;
  *words = l0 + l1;
  Replacement& r = *out;
  // Two signs become one unary operator and not nothing, because the operand they apply to is
  // unknown here and an operator still has to act on it.
  if ((op0 == kUminus && op1 == kUminus) || (op0 == kUplus && op1 == kUplus)) {
    Single(r, kUplus);
    return true;
  }
  if ((op0 == kUminus && op1 == kUplus) || (op0 == kUplus && op1 == kUminus)) {
    Single(r, kUminus);
    return true;
  }
  if (op0 == OpPushOne && op1 == kUminus) {
    Small(r, OpPushSmallInt, -1);
    return true;
  }
  if ((op0 == OpPushZero || op0 == OpPushOne) && IntegerLiteralFor(op1)) {
    Small(r, IntegerLiteralFor(op1), op0 == OpPushOne ? 1 : 0);
    return true;
  }
  if (op0 == OpPushSmallInt) {
    int k = code[p + 1];
    // One-byte conversions keep the low eight bits: 200 under int8 becomes -56, and -1 under uint8
    // becomes 255. The wider types take the operand as it is.
    if (IntegerLiteralFor(op1)) {
      int v = k;
      if (op1 == kInt8) v = static_cast<int8_t>(static_cast<uint8_t>(k & 0xFF));
      if (op1 == kUint8) v = k & 0xFF;
      Small(r, IntegerLiteralFor(op1), v);
      return true;
    }
    if (k == -1 && op1 == kSqrt) {
      Single(r, kI);
      return true;
    }
    if (op1 == kUplus || op1 == kDouble) {
      Small(r, OpPushSmallInt, k);
      return true;
    }
    // 32768 does not fit the 16-bit operand, so -32768 stays as literal and operator; abs below
    // has the same exception.
    if (op1 == kUminus && k != -32768) {
      Small(r, OpPushSmallInt, -k);
      return true;
    }
    if (op1 == kAbs && k != -32768) {
      Small(r, OpPushSmallInt, k < 0 ? -k : k);
      return true;
    }
    if (op1 == kSign) {
      Small(r, OpPushSmallInt, k > 0 ? 1 : (k < 0 ? -1 : 0));
      return true;
    }
  }
  if (op0 == OpPushSmallImag && op1 == kUminus && code[p + 1] != -32768) {
    Small(r, OpPushSmallImag, -code[p + 1]);
    return true;
  }
  if (op0 == OpPushDouble) {
    // A folded double takes five words like the literal it replaces, so its payload keeps its
    // alignment even when code may no longer move.
    double x = ReadCodeDouble(code + p + 1);
    switch (op1) {
      case kUminus: Double(r, OpPushDouble, -x); return true;
      case kConj: case kReal: Double(r, OpPushDouble, x); return true;
      case kImag: Single(r, OpPushZero); return true;
      case kAbs: Double(r, OpPushDouble, std::fabs(x)); return true;
      case kExp: Double(r, OpPushDouble, x == HUGE_VAL ? HUGE_VAL : std::exp(x)); return true;
      case kSin: Double(r, OpPushDouble, std::sin(x)); return true;
      case kCos: Double(r, OpPushDouble, std::cos(x)); return true;
      case kTan: Double(r, OpPushDouble, std::tan(x)); return true;
      case kAtan: Double(r, OpPushDouble, std::atan(x)); return true;
      case kSign:
        if (x < 0 || std::isnan(x)) Small(r, OpPushSmallInt, -1);
        else Single(r, x > 0 ? OpPushOne : OpPushZero);
        return true;
      default: break;
    }
  }
  if (op0 == OpPushImag && op1 == kUminus && !keep) {
    Double(r, OpPushImag, -ReadCodeDouble(code + p + 1));
    return true;
  }
  // A product with i spans three instructions: 3*i is push 3, i, mtimes, four words that become
  // the two words of an imaginary 3. i*3 gives the same.
  int p2 = p1 + l1;
  if (p2 < end && code[p2] == kMtimes) {
    *instructions = 3;
    *words = l0 + l1 + 1;
    if (op0 == OpPushSmallInt && op1 == kI) {
      Small(r, OpPushSmallImag, code[p + 1]);
      return true;
    }
    if (op0 == kI && op1 == OpPushSmallInt) {
      Small(r, OpPushSmallImag, code[p1 + 1]);
      return true;
    }
  }
  return false;
}

// Whether a jump already written in [start, w) lands on read position x.
bool JumpLandsOn(const int16_t* code, int start, int w, int delta, int x) {
  // Offsets count from the word after the jump's operand, and delta turns a written position back
  // into a read position. Searching the written part is enough because the jumps of an expression
  // lead forward.
  for (int q = start; q < w; q += Len(code, q)) {
    if (!IsJump(code[q])) continue;
    int target = q + 2 + code[q + 1];
    if (target + delta == x) return true;
  }
  return false;
}

void PadToDoubleAlignment(int16_t* code, int* w) {
  while ((reinterpret_cast<uintptr_t>(code + *w + 1) & 7u) != 0) code[(*w)++] = OpNop;
}

}  // namespace

// Passes repeat until one changes nothing, since a result can start a new pattern: int8(-5) is
// first 5, uminus, int8, then -5, int8, then one int8 literal. Code before the first jump is
// compacted; from the first jump on, and in all later passes, keep holds instruction positions
// fixed so that jump offsets stay valid.
bool FoldConstants(int16_t* code, int start, int* end) {
  bool any = false;
  bool keep = false;
  for (;;) {
    bool changed = false;
    int r = start, w = start;
    while (r < *end) {
      int op = code[r];
      // Old alignment padding is dropped here and set anew in front of the doubles that need it.
      if (!keep && op == OpNop) {
        ++r;
        continue;
      }
      Replacement rep;
      int instructions = 0, words = 0;
      if (MatchPattern(code, r, *end, keep, &rep, &instructions, &words)) {
        bool blocked = false;
        // A jump may land on the first replaced instruction but not on a later one, which would
        // vanish inside the replacement.
        if (keep) {
          int q = r + Len(code, r);
          for (int k = 1; k < instructions && !blocked; ++k, q += Len(code, q))
            blocked = JumpLandsOn(code, start, w, r - w, q);
        }
        if (!blocked) {
          if (!keep && rep.is_double) PadToDoubleAlignment(code, &w);
          std::memcpy(code + w, rep.words, static_cast<size_t>(rep.length) * sizeof(int16_t));
          w += rep.length;
          // Nops fill the freed words, so what follows keeps its distance from the jumps already
          // written.
          if (keep)
            for (int k = rep.length; k < words; ++k) code[w++] = OpNop;
          r += words;
          changed = true;
          continue;
        }
      }
      int len = Len(code, r);
      // In front of the first jump, Nops are added until the shift w - r is a multiple of four
      // words; later doubles then stay 8-byte aligned without padding of their own. With r = 13
      // and w = 7, two Nops make the shift -4.
      if (!keep && IsDoubleLiteral(op)) {
        PadToDoubleAlignment(code, &w);
      } else if (!keep && IsJump(op)) {
        while ((w - r) % 4 != 0) code[w++] = OpNop;
        keep = true;
      }
      std::memmove(code + w, code + r, static_cast<size_t>(len) * sizeof(int16_t));
      w += len;
      r += len;
    }
    *end = w;
    if (!changed) break;
    any = true;
  }
  return any;
}

}  // namespace kvx
