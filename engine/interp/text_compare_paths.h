// strcmp of a variable and a text literal, fused with the test of it: the
// loop takes these instruction sequences in one step,
//   OpLoadVar x, OpPushText 'lit', strcmp 2   (or the text first)
//   [, not] [, OpJumpIfFalse or OpJumpIfTrue]
// comparing x's stored char array with the code's bytes without either push.
// Each gives what the instructions give through the general strcmp call, the
// jump's target included (tests/kvx/text_compare_paths.kvx compares the two);
// anything but a char array in x, or no room for the pushes the instructions
// would make, is left to them. TryTextCompare is the loop's inline case,
// TextCompareInstructions (text_compare_paths.cpp) every other; a loop body
// of scalar statements that holds the sequence with its jump runs its
// comparison (CompareTextAtSite) in RunScalarLoop (scalar_loop_paths.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/compiler/opcodes.h"
#include "engine/core/context.h"
#include "engine/core/value_format.h"
#include "engine/core/variables.h"

namespace kvx {

// strcmp(x, 'text') or strcmp('text', x) as the instructions at ins hold
// it (OpLoadVar x and OpPushText in either order, then strcmp of the two),
// optionally negated by not, and followed by a conditional jump or not:
// the truth strcmp gives for two char arrays (equal element counts, equal
// elements in storage order), computed on x's stored value and the code's
// text without either push. Takes nothing (x holding anything but a char
// array, no room for the pushes, a budget of fewer than 2 more passes)
// when the instructions must run. The not and the jump are taken too when
// `jumps` and the budget has their passes, the jump's target then the
// next instruction; else the 1 x 1 logical is pushed and the not or the
// jump is left to run after a loop head, as it would run.
int TextCompareInstructions(EngineContext* ctx, int32_t** vars, const int16_t* ins, int32_t budget,
                            bool jumps, const int16_t** next);

// Internal linkage: see loop_paths.h.
namespace {

inline constexpr int kStrcmpOpcode = CoreOpcode("strcmp");
inline constexpr int kNotOpcode = CoreOpcode("not");
static_assert(kOpcodeTable[kNotOpcode].count == 0 && kOpcodeTable[kStrcmpOpcode].count == 1);

// The words of the OpPushText instruction at p.
inline int32_t TextPushWords(const int16_t* p) {
  return 2 + ((static_cast<uint16_t>(p[1]) & 0x7FFF) + 1) / 2;
}

// One 16-byte vector register as eight UTF-16 units, as bytes and as words.
using TextUnits8 = uint16_t __attribute__((vector_size(16)));
using TextBytes16 = uint8_t __attribute__((vector_size(16)));
using TextWords2 = uint64_t __attribute__((vector_size(16)));

// The eight bytes at bytes as the eight units a text literal's push makes
// of them.
inline TextUnits8 WidenedBytes8(const uint8_t* bytes) {
  uint64_t x;
  std::memcpy(&x, bytes, sizeof x);
  const TextBytes16 b = reinterpret_cast<TextBytes16>(TextWords2{x, 0});
  const TextBytes16 wide = __builtin_shufflevector(b, TextBytes16{}, 0, 16, 1, 17, 2, 18, 3, 19,
                                                   4, 20, 5, 21, 6, 22, 7, 23);
  TextUnits8 units;
  std::memcpy(&units, &wide, sizeof units);
  return units;
}

// The same for four bytes, in one word.
inline uint64_t WidenedBytes4(const uint8_t* bytes) {
  uint32_t x;
  std::memcpy(&x, bytes, sizeof x);
  uint64_t v = x;
  v = (v | v << 16) & 0x0000FFFF0000FFFFu;
  return (v | v << 8) & 0x00FF00FF00FF00FFu;
}

inline TextUnits8 LoadedUnits8(const uint8_t* units) {
  TextUnits8 u;
  std::memcpy(&u, units, sizeof u);
  return u;
}

// Whether the n UTF-16 units at units are the n bytes at bytes, widened as
// a text literal's push widens them: eight or four at a time, the last
// group overlapping the one before it.
[[gnu::always_inline]] inline bool UnitsEqualBytes(const uint8_t* units, const uint8_t* bytes,
                                                   int32_t n) {
  if (n >= 8) {
    TextUnits8 diff = LoadedUnits8(units) ^ WidenedBytes8(bytes);
    diff |= LoadedUnits8(units + 2 * (n - 8)) ^ WidenedBytes8(bytes + n - 8);
    for (int32_t k = 8; k < n - 8; k += 8)
      diff |= LoadedUnits8(units + 2 * k) ^ WidenedBytes8(bytes + k);
    uint64_t h[2];
    std::memcpy(h, &diff, sizeof h);
    return (h[0] | h[1]) == 0;
  }
  if (n >= 4) {
    uint64_t first, last;
    std::memcpy(&first, units, sizeof first);
    std::memcpy(&last, units + 2 * (n - 4), sizeof last);
    return ((first ^ WidenedBytes4(bytes)) | (last ^ WidenedBytes4(bytes + n - 4))) == 0;
  }
  uint32_t diff = 0;
  for (int32_t k = 0; k < n; ++k) {
    char16_t c;
    std::memcpy(&c, units + 2 * k, sizeof c);
    diff |= c ^ bytes[k];
  }
  return diff == 0;
}

// Where the sequences met by the loop's inline case lie and what was read
// of them, by a hash of their place, so that a sequence met again is not
// decoded again: its words other than the text's bytes are compared with
// those it was read from instead (other code may come to lie at the place),
// and the text's bytes are read where they lie. One per run of the loop.
struct TextCompareSites {
  static constexpr int kSites = 4;
  struct Site {
    const int16_t* ins = nullptr;
    // The words at ins, at ins + mid_at and at ins + end_at, four each: with
    // the text's length among them, every word of the sequence but the
    // text's own bytes.
    uint64_t head = 0;
    uint64_t mid = 0;
    uint64_t end = 0;
    uint16_t mid_at = 0;
    uint16_t end_at = 0;
    uint16_t slot = 0;
    uint16_t length = 0;   // the text's characters
    uint16_t text_at = 0;  // from ins to the text's bytes
    // From ins to the instruction after the jump, as the jump leaves the
    // texts equal or not.
    int32_t equal_next = 0;
    int32_t differ_next = 0;
    uint8_t passes = 0;  // the instructions': 4, or 5 with the not
    // The data words the literal's char row takes as its push makes it,
    // with those of the result and the words the pushes leave free.
    int32_t literal_room = 0;
  };
  Site site[kSites];
};

inline uint64_t CodeWords4(const int16_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The sequence at ins as TryTextCompare reads it, into *s: 1 then; 0 when
// the instructions there are none of its sequences, -1 when one without a
// conditional jump after it.
inline int ReadTextCompareSite(const int16_t* ins, TextCompareSites::Site* s) {
  const int16_t* text = ins + 2;
  int slot = static_cast<uint16_t>(ins[1]);
  if (static_cast<uint16_t>(ins[0]) != OpLoadVar) {
    if (static_cast<uint16_t>(ins[0]) != OpPushText) return 0;
    text = ins;
  } else if (static_cast<uint16_t>(text[0]) != OpPushText) {
    return 0;
  }
  const uint32_t n = static_cast<uint16_t>(text[1]) & 0x7FFFu;
  const int16_t* p = text + 2 + (n + 1) / 2;
  if (text == ins) {
    if (static_cast<uint16_t>(p[0]) != OpLoadVar) return 0;
    slot = static_cast<uint16_t>(p[1]);
    p += 2;
  }
  uint32_t call;
  std::memcpy(&call, p, sizeof call);
  const bool negated = static_cast<uint16_t>(p[2]) == kNotOpcode;
  const int16_t* const jump = p + (negated ? 3 : 2);
  const uint16_t jump_op = static_cast<uint16_t>(jump[0]);
  if (call != (2u << 16 | kStrcmpOpcode) || (jump_op != OpJumpIfFalse && jump_op != OpJumpIfTrue))
    return -1;
  // The jump goes to its target when the texts' equality is this.
  const bool jumps_on_equal = negated != (jump_op == OpJumpIfTrue);
  const int32_t fall = static_cast<int32_t>(jump + 2 - ins);
  s->ins = ins;
  s->mid_at = static_cast<uint16_t>(p - 2 - ins);
  s->end_at = static_cast<uint16_t>(fall - 4);
  s->head = CodeWords4(ins);
  s->mid = CodeWords4(p - 2);
  s->end = CodeWords4(ins + s->end_at);
  s->slot = static_cast<uint16_t>(slot);
  s->length = static_cast<uint16_t>(n);
  s->text_at = static_cast<uint16_t>(text + 2 - ins);
  s->equal_next = fall + (jumps_on_equal ? jump[1] : 0);
  s->differ_next = fall + (jumps_on_equal ? 0 : jump[1]);
  s->passes = static_cast<uint8_t>(4 + negated);
  s->literal_room = static_cast<int32_t>((ArrayHeaderBytes(2) + 2 * n + 7) / 8 + 3);
  return 1;
}

// The comparison of a site read (ReadTextCompareSite) of the sequence at
// ins, on the value `at` of its variable's slot: 1 when x is a 2-D char
// array whose characters are the text's, 0 when one whose characters are
// not, -1 when x is anything else (a binding included: the slot's own value
// only), -2 when the stacks have no room for the pushes the instructions
// would make. TryTextCompare's, and RunScalarLoop's for a loop body that
// holds the sequence.
[[gnu::always_inline]] inline int CompareTextAtSite(EngineContext* ctx,
                                                    const TextCompareSites::Site& s, int32_t at,
                                                    const int16_t* ins) {
  if (at <= 0) return -1;
  const uint32_t* w = HeapBlockWords(ctx, at);
  // A block value is no binding (kFlagVarRef clear): the slot's own value.
  static_assert((kFlagBlock & kFlagVarRef) == 0);
  if (!IsBlockValue(w[kFlagsWord]) || w[kAuxWord] != kBlockCharArray || w[kSizeWord] < 2) return -1;
  const uint8_t* const header =
      reinterpret_cast<const uint8_t*>(HeapBase(ctx) + at + kVarBlockHeaderWords);
  uint32_t h[4];
  std::memcpy(h, header, sizeof h);
  if (h[1] != 2) return -1;
  // Room for the load, the literal's char row and the result, as their
  // pushes would find it.
  if (ctx->descriptor_top + 3 * kDescriptorWords >= ctx->descriptor_capacity ||
      int64_t{ctx->data_top} + w[kSizeWord] + s.literal_room >= ctx->data_capacity)
    return -2;
  // The lengths first: the characters are compared only for texts of one.
  return uint64_t{h[2]} * h[3] == s.length &&
         UnitsEqualBytes(header + ArrayHeaderBytes(2),
                         reinterpret_cast<const uint8_t*>(ins + s.text_at), s.length);
}

// TextCompareInstructions on its commonest case, in the loop: a frame
// variable's own 2-D char array (vars: the frame's slot words, or null),
// and a conditional jump taken with the comparison, the sequence read once
// into sites. 0 where the instructions must run as TextCompareInstructions
// finds it; -1 for every other case, which it decides.
[[gnu::always_inline]] inline int TryTextCompare(EngineContext* ctx, TextCompareSites* sites,
                                                 const int32_t* vars, const int16_t* ins,
                                                 int32_t budget, bool jumps,
                                                 const int16_t** next) {
  TextCompareSites::Site& s =
      sites->site[(reinterpret_cast<uintptr_t>(ins) >> 1) % TextCompareSites::kSites];
  // The head first: the other words lie where its text's length puts them.
  if (s.ins != ins || CodeWords4(ins) != s.head ||
      ((CodeWords4(ins + s.mid_at) ^ s.mid) | (CodeWords4(ins + s.end_at) ^ s.end)) != 0) {
    if (const int read = ReadTextCompareSite(ins, &s); read <= 0) {
      s.ins = nullptr;
      return read;
    }
  }
  if (!jumps || budget < s.passes - 1 || vars == nullptr) return -1;
  const int equal = CompareTextAtSite(ctx, s, vars[s.slot], ins);
  if (equal < 0) return equal == -1 ? -1 : 0;
  *next = ins + (equal != 0 ? s.equal_next : s.differ_next);
  return s.passes;
}

}  // namespace

}  // namespace kvx
