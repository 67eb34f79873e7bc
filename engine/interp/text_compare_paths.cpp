// strcmp of a variable and a text literal in every case the loop's inline path
// leaves (TextCompareInstructions); the sequences and the test:
// text_compare_paths.h.
#include "engine/interp/text_compare_paths.h"

#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/loop_paths.h"

namespace kvx {

[[gnu::noinline]] int TextCompareInstructions(EngineContext* ctx, int32_t** vars,
                                              const int16_t* ins, int32_t budget, bool jumps,
                                              const int16_t** next) {
  const int16_t* text = ins;
  const int16_t* p = ins;
  int slot = 0;
  if (static_cast<uint16_t>(ins[0]) == OpLoadVar) {
    slot = static_cast<uint16_t>(ins[1]);
    text = ins + 2;
    if (static_cast<uint16_t>(text[0]) != OpPushText) return 0;
    p = text + TextPushWords(text);
  } else {
    if (static_cast<uint16_t>(ins[0]) != OpPushText) return 0;
    p = ins + TextPushWords(ins);
    if (static_cast<uint16_t>(p[0]) != OpLoadVar) return 0;
    slot = static_cast<uint16_t>(p[1]);
    p += 2;
  }
  if (static_cast<uint16_t>(p[0]) != kStrcmpOpcode || p[1] != 2 || budget < 2) return 0;
  p += 2;
  const bool negated = static_cast<uint16_t>(p[0]) == kNotOpcode;
  const int16_t* const jump = negated ? p + 1 : p;
  const uint16_t jump_op = static_cast<uint16_t>(jump[0]);
  const bool test = jumps && (jump_op == OpJumpIfFalse || jump_op == OpJumpIfTrue) &&
                    budget >= 3 + negated;

  const int32_t* s = FindVariableSlot(ctx, vars, slot);
  if (s == nullptr || *s <= 0) return 0;
  const uint32_t* w = HeapBlockWords(ctx, *s);
  if (!IsBlockValue(w[kFlagsWord]) || w[kAuxWord] != kBlockCharArray) return 0;
  const int32_t n = static_cast<uint16_t>(text[1]) & 0x7FFF;
  // Room for the load, the literal's char row and the result, as their
  // pushes would find it.
  if (ctx->descriptor_top + 3 * kDescriptorWords >= ctx->descriptor_capacity ||
      int64_t{ctx->data_top} + w[kSizeWord] + (ArrayHeaderBytes(2) + 2 * n + 7) / 8 + 3 >=
          ctx->data_capacity)
    return 0;
  // The array's header: a 2-D one, the commonest, read here.
  ArrayBlockView b;
  uint8_t* const header = reinterpret_cast<uint8_t*>(HeapBase(ctx) + *s + kVarBlockHeaderWords);
  static_assert(ArrayHeaderBytes(2) == 16);
  if (uint32_t h[4]; w[kSizeWord] >= 2 && (std::memcpy(h, header, sizeof h), h[1] == 2)) {
    b.count = int64_t{h[2]} * h[3];
    b.elements = header + ArrayHeaderBytes(2);
  } else if (!ReadArrayBlockAt(ValueDescriptor{w[kFlagsWord], w[kSizeWord], w[kAuxWord]}, header,
                               &b)) {
    return 0;
  }
  // The literal's characters are its bytes, as its push widens them.
  const bool equal =
      b.count == n && UnitsEqualBytes(b.elements, reinterpret_cast<const uint8_t*>(text + 2), n);
  if (!test) {
    if (PushLogical(ctx, equal ? 1 : 0) != kOk) return 0;
    *next = p;
    return 3;
  }
  *next = jump + 2;
  if ((equal != negated) == (jump_op == OpJumpIfTrue)) *next += jump[1];
  return 4 + negated;
}

}  // namespace kvx
