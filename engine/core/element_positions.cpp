#include "engine/core/element_positions.h"

#include "engine/core/containers.h"

namespace kvx {

namespace {

// Smallest shift that spreads the marks over `total` elements.
uint32_t MarkShift(int64_t total) {
  uint32_t shift = 0;
  while (shift < 31 && (total - 1) >> shift >= kElementMarks) ++shift;
  return shift;
}

}  // namespace

void NoteValueChanged(EngineContext* ctx, int32_t block, int32_t new_block, uint32_t p,
                      uint32_t old_size, int64_t delta, bool kept) {
  ElementFinger& f = ctx->element_finger;
  if (f.block != block) return;
  const uint64_t end = uint64_t{p} + kElementHeaderWords + old_size;
  if (!kept && f.container >= p && f.container < end) {
    ForgetElementPositions(ctx);
    return;
  }
  f.block = new_block;
  if (delta == 0) return;
  // The container is the value or encloses it: its size changes. Its
  // elements are the value, lie before it or lie after its end.
  if (f.container <= p && p < uint64_t{f.container} + kElementHeaderWords + f.size)
    f.size = static_cast<uint32_t>(f.size + delta);
  auto follow = [&](uint32_t& at) {
    if (at >= end) at = static_cast<uint32_t>(at + delta);
  };
  follow(f.container);
  follow(f.first);
  follow(f.at);
  for (uint32_t j = 0; j < f.marked; ++j) follow(f.marks[j]);
}

const uint64_t* FindStoredElement(EngineContext* ctx, int32_t block, uint32_t container,
                                  uint32_t first, int64_t step, int64_t total) {
  const uint64_t* base = HeapBase(ctx) + block;
  const uint32_t size = ReadHeader(base + container).size;
  const uint64_t* end = base + container + kElementHeaderWords + size;
  const uint64_t* p = base + first;
  if (step <= 0) return p;
  if (step > UINT32_MAX || total <= 0) {
    for (int64_t i = 0; i < step && p < end; ++i) p = NextElement(p);
    return p;
  }
  ElementFinger& f = ctx->element_finger;
  if (f.block != block || f.container != container || f.size != size || f.first != first) {
    f.block = block;
    f.container = container;
    f.size = size;
    f.first = first;
    f.shift = MarkShift(total);
    f.marked = 1;
    f.marks[0] = first;
    f.step = 0;
    f.at = first;
  }
  // Start from the nearest known element at or before the one wanted.
  const uint32_t wanted = static_cast<uint32_t>(step);
  uint32_t m = wanted >> f.shift;
  if (m >= f.marked) m = f.marked - 1;
  uint32_t s = m << f.shift;
  p = base + f.marks[m];
  if (f.step <= wanted && f.step > s) {
    s = f.step;
    p = base + f.at;
  }
  const uint32_t mask = (uint32_t{1} << f.shift) - 1;
  while (s < wanted && p < end) {
    p = NextElement(p);
    ++s;
    if ((s & mask) == 0 && (s >> f.shift) == f.marked && f.marked < kElementMarks && p < end)
      f.marks[f.marked++] = static_cast<uint32_t>(p - base);
  }
  if (p < end) {
    f.step = s;
    f.at = static_cast<uint32_t>(p - base);
  }
  return p;
}

}  // namespace kvx
