// What the loop's fast paths share: a double's data word read and written,
// the loop's pushes of a real and a 16-bit text literal, the comparison of
// two real scalars, a variable's slot found through the frame's slot words
// that the loop keeps (its `vars`), and the scalar operators of library calls
// met with two real scalars. Internal to the loop (interpreter_loop.cpp) and
// the files of its fast paths beside it (the *_paths files). Every fast path
// is named in engine/core/fast_paths.h, stands down when the context's
// fast_paths_off is set and counts its entries; the tests named in the
// files' maps and the script suite run both ways compare it with the
// general steps.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/interp/scalar_operands.h"

namespace kvx {

// The scalar operators (LibraryScalarOperator) of the last few library call
// opcodes met with two real scalar operands, found again when a table was
// registered since: a loop with both * and / asks for each once.
struct LibraryOperatorCache {
  static constexpr int kEntries = 4;
  int32_t tables = -1;
  int next = 0;
  int op[kEntries] = {-1, -1, -1, -1};
  int sel[kEntries] = {};
};

// The scalar operator of the library call at ins (two inputs, one output)
// that the loop computes itself on two real double scalars, outside a
// sandbox (which checks the library's right to be called); 0 for any other.
int LibraryOperatorSelector(EngineContext* ctx, LibraryOperatorCache* cache, const int16_t* ins);

// The inline paths here and in the other *_paths.h headers have internal
// linkage: the compiler weighs inlining each into the loop as a function of
// the loop's own file. An external inline function is weighed as shared and
// left out of line more often (TryLoadVar would leave the loop).
namespace {

// The double a data word holds, and a double written into one.
inline double LoadWord(const uint64_t* p) {
  double x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
inline void StoreWord(uint64_t* p, double x) { std::memcpy(p, &x, sizeof x); }

// Pushes a real double with the loop's room rule (more than 3 free
// descriptor words, more than 1 free data word).
inline int PushLiteralReal(EngineContext* ctx, double x) {
  if (ctx->descriptor_top + kDescriptorWords >= ctx->descriptor_capacity) return kErrStackOverflow;
  if (ctx->data_top + 1 >= ctx->data_capacity) return kErrDataOverflow;
  uint64_t* d = AppendValue(ctx, 0, 1, 1);
  std::memcpy(d, &x, sizeof x);
  return 0;
}

// Pushes the 1 x n char row of the n UTF-16 units at units.
inline int PushText16(EngineContext* ctx, int32_t n, const int16_t* units) {
  char16_t* out = nullptr;
  const int e = PushCharRow(ctx, n, &out);
  if (e != 0) return e;
  if (n > 0) std::memcpy(out, units, 2 * static_cast<size_t>(n));
  return 0;
}

// The truth of comparison op on two real doubles.
inline uint8_t CompareScalars(int op, double x, double y) {
  switch (op) {
    case kOpEq: return x == y;
    case kOpNe: return !(x == y);
    case kOpLt: return x < y;
    case kOpGt: return y < x;
    case kOpLe: return x <= y;
    default: return y <= x;
  }
}

// The slot words of the nearest frame with variables (frames without any
// pass their lookups down their links), or null when no frame runs.
[[gnu::always_inline]] inline int32_t* VariableFrameSlots(EngineContext* ctx) {
  int32_t frame = ctx->current_frame;
  if (frame < 0) return nullptr;
  while (frame > 0 && FrameAt(ctx, frame)[kFrameVariables] < 1) {
    const int32_t link = FrameAt(ctx, frame)[kFrameLink];
    if (link < 1) break;
    frame -= link;
  }
  return FrameAt(ctx, frame) + kFrameHeaderWords;
}

// The effective slot word of slot i: the slot of the variable frame when it
// holds no global binding; otherwise the general lookup. *vars caches the
// frame's slot words (null: not found yet); the loop drops it whenever an
// instruction other than the scalar paths may have moved frames or regions.
[[gnu::always_inline]] inline int32_t* FindVariableSlot(EngineContext* ctx, int32_t** vars,
                                                         int slot) {
  if (*vars == nullptr) {
    *vars = VariableFrameSlots(ctx);
    if (*vars == nullptr) return LocateVariableSlot(ctx, slot);
  }
  int32_t* s = *vars + slot;
  if (*s <= 0 || !IsVarRefValue(HeapBlockWords(ctx, *s)[kFlagsWord])) return s;
  return LocateVariableSlot(ctx, slot);
}

// The data size of a heap block (its header's size bits).
inline int32_t BlockDataWords(EngineContext* ctx, int32_t index) {
  return static_cast<int32_t>(HeapHeaderSize(ReadHeapHeader(HeapBase(ctx), index - 1)));
}

// The slot word of a frame variable that holds its own value (defined, no
// global binding), or null.
inline int32_t* OwnVariableSlot(EngineContext* ctx, int32_t** vars, int slot) {
  if (*vars == nullptr) {
    *vars = VariableFrameSlots(ctx);
    if (*vars == nullptr) return nullptr;
  }
  int32_t* s = *vars + slot;
  if (*s <= 0 || IsVarRefValue(HeapBlockWords(ctx, *s)[kFlagsWord])) return nullptr;
  return s;
}

// The ScalarArithmetic selector of the operator instruction at *p (an
// arithmetic opcode or a library's scalar operator), 0 for any other
// instruction; *p moves past it.
inline int TakeScalarOperator(EngineContext* ctx, LibraryOperatorCache* library,
                              const int16_t** p) {
  const int16_t* q = *p;
  const int op = static_cast<uint16_t>(q[0]);
  if (op >= kOpcodeTableSize) {
    *p = q + kLibraryCallLength;
    return LibraryOperatorSelector(ctx, library, q);
  }
  *p = q + 1 + kOpcodeTable[op].count;
  return ScalarArithmeticSelector(op);
}

}  // namespace

}  // namespace kvx
