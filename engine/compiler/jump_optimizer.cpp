// Jump optimiser and the keyword list.
#include "engine/compiler/jump_optimizer.h"

#include "engine/compiler/expression_compiler.h"
#include "engine/compiler/opcodes.h"

namespace kvx {

namespace {

const char* const kKeywords[] = {
    "break",   "case",     "catch",  "classdef",   "continue",   "else",     "elseif",
    "end",     "endfunction", "for", "function",   "global",     "goto",     "hideimplementation",
    "if",      "include",  "includeifexists", "otherwise", "parfor", "persistent", "private",
    "public",  "repeat",   "return", "spmd",       "switch",     "try",      "until",
    "use",     "useifexists", "while", "_pragma",  nullptr};
static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 33);

bool IsRetargeted(int op) {
  return op == OpJump || op == OpJumpIfTrue || op == OpJumpIfFalse || op == OpCaseTest ||
         op == OpForStep || op == OpForStepRange;
}

// Whether every instruction in [from, to) is a no-operation or line marker.
bool OnlyNopsAndLines(const int16_t* code, int from, int to) {
  for (int q = from; q < to; q += static_cast<int>(InstructionLength(code + q))) {
    if (code[q] != OpNop && code[q] != OpLine) return false;
  }
  return true;
}

// Whether the packed range before a range loop is made of literals and is
// known to be non-empty with a non-zero step, so that its last value is one
// the loop takes. recent holds the starts of the last instructions other
// than no-operations, newest last.
bool IsJumpWithOffset(int op) {
  return (op >= OpJump && op <= OpForStepRange) || op == OpOrElse || op == OpAndThen;
}

// Whether a jump of the code lands in (from, to].
bool AnyJumpInto(const int16_t* code, int length, int from, int to) {
  for (int q = 0; q + 1 < length; q += static_cast<int>(InstructionLength(code + q))) {
    if (!IsJumpWithOffset(code[q])) continue;
    int target = q + 2 + code[q + 1];
    if (target > from && target <= to) return true;
  }
  return false;
}

bool RangeKnownNonEmpty(const int16_t* code, int length, const int* recent, int count) {
  if (count < 1 || code[recent[count - 1]] != OpPackRange) return false;
  int n = code[recent[count - 1] + 1];
  if ((n != 2 && n != 3) || count < n + 1) return false;
  // Another value could reach the range when a jump lands between its literals.
  if (AnyJumpInto(code, length, recent[count - 1 - n], recent[count - 1])) return false;
  double v[3];
  for (int k = 0; k < n; ++k)
    if (!ReadRealLiteral(code + recent[count - 1 - n + k], &v[k])) return false;
  double a = v[0], step = n == 3 ? v[1] : 1.0, b = v[n - 1];
  if (step > 0) return a <= b;
  if (step < 0) return a >= b;
  return false;
}

}  // namespace

void OptimizeJumps(int16_t* code, int length, bool aggressive) {
  bool changed = true;
  while (changed) {
    changed = false;
    constexpr int kRecent = 4;
    int recent[kRecent];
    int recent_count = 0;
    for (int p = 0; p < length; p += static_cast<int>(InstructionLength(code + p))) {
      int op = code[p];
      const bool known_range = op == OpForStepRange && RangeKnownNonEmpty(code, length, recent, recent_count);
      if (op != OpNop) {
        if (recent_count == kRecent) {
          for (int k = 1; k < kRecent; ++k) recent[k - 1] = recent[k];
          --recent_count;
        }
        recent[recent_count++] = p;
      }
      if (!IsRetargeted(op) || p + 1 >= length) continue;
      int d = code[p + 1];
      int t = p + 2 + d;
      if (t < 0 || t >= length) continue;
      int at = code[t];
      auto set = [&](int nd) {
        if (nd < -32768 || nd > 32767) return;
        code[p + 1] = static_cast<int16_t>(nd);
        changed = true;
      };
      if (at == OpJump && t + 1 < length && code[t + 1] != -2) {
        set(d + code[t + 1] + 2);
      } else if (at == OpNop) {
        set(d + 1);
      } else if (at == OpJumpNever) {
        set(d + 2);
      } else if (at == OpLine && t + 3 < length &&
                 (code[t + 3] == OpNop || code[t + 3] == OpLine || code[t + 3] == OpJump ||
                  code[t + 3] == OpJumpNever)) {
        set(d + 3);
      } else if (op == OpJump && at == OpReturn) {
        code[p] = OpReturn;
        code[p + 1] = OpNop;
        changed = true;
      } else if (aggressive && known_range && d >= 4 && p + d + 1 < length && code[p + d] == OpJump &&
                 code[p + 2] == OpStoreVar && OnlyNopsAndLines(code, p + 4, p + d)) {
        int slot = code[p + 3];
        code[p] = OpRangeLast;
        code[p + 1] = OpStoreVar;
        code[p + 2] = static_cast<int16_t>(slot);
        code[p + 3] = OpJump;
        code[p + 4] = static_cast<int16_t>(d - 2);
        for (int q = p + 5; q <= p + d + 1; ++q) code[q] = OpNop;
        changed = true;
      }
    }
  }
}

const char* NextKeyword(const char* keyword) {
  if (!keyword) return kKeywords[0];
  for (int i = 0; kKeywords[i]; ++i)
    if (kKeywords[i] == keyword) return kKeywords[i + 1];
  return nullptr;
}

}  // namespace kvx
