#include "engine/core/element_positions.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "engine/core/containers.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"

namespace kvx {

namespace {

// Smallest shift that spreads the marks over `total` elements (a heap
// holds fewer than 2^31 element headers, so marks << shift stays in range).
uint32_t MarkShift(int64_t total) {
  uint32_t shift = 0;
  while (shift < 27 && (total - 1) >> shift >= kElementMarks) ++shift;
  return shift;
}

template <class Place>
bool Describes(const Place& f, int32_t block, uint32_t container, uint32_t size, uint32_t first) {
  return f.block == block && f.container == container && f.size == size && f.first == first;
}

// Makes the finger describe another container (its elements from word
// `first`); the container it described becomes the spare, and the spare's
// container, when it is this one, comes back with its element.
[[gnu::noinline]] void MoveFinger(EngineContext* ctx, int32_t block, uint32_t container,
                                  uint32_t size, uint32_t first, int64_t total) {
  ElementFinger& f = ctx->element_finger;
  ElementPlace& spare = ctx->element_spare;
  const ElementPlace before{f.block, f.container, f.size,       f.first,
                            f.step,  f.at,        f.empty_from, f.empty_to};
  const bool back = Describes(spare, block, container, size, first);
  f.step = back ? spare.step : 0;
  f.at = back ? spare.at : first;
  f.empty_from = back ? spare.empty_from : 0;
  f.empty_to = back ? spare.empty_to : 0;
  if (before.block != 0) spare = before;
  f.block = block;
  f.container = container;
  f.size = size;
  f.first = first;
  f.shift = MarkShift(total);
  f.count = 0;
  f.marked = 1;
  f.marks[0] = first;
}

// The finger, made to describe the container unless it does.
inline ElementFinger& FingerFor(EngineContext* ctx, int32_t block, uint32_t container,
                                uint32_t size, uint32_t first, int64_t total) {
  ElementFinger& f = ctx->element_finger;
  if (!Describes(f, block, container, size, first))
    MoveFinger(ctx, block, container, size, first, total);
  return f;
}

// The known run of zero words after the value [p, end) changed size by
// delta: a run behind the value moves with what follows it; the part of a
// run that the value overlaps is no longer known, nor is a run inside a
// value whose data was rewritten.
template <class Place>
void FollowEmptyRun(Place& f, uint32_t p, uint64_t end, int64_t delta, bool kept) {
  if (f.empty_to == 0 || f.empty_to <= p) return;
  if (f.empty_from >= end) {
    f.empty_from = static_cast<uint32_t>(f.empty_from + delta);
    f.empty_to = static_cast<uint32_t>(f.empty_to + delta);
  } else if (f.empty_from >= p + uint64_t{kElementHeaderWords} && f.empty_to <= end) {
    if (!kept) f.empty_to = 0;  // inside the value's data, which stayed when kept
  } else if (f.empty_to > end) {
    f.empty_from = static_cast<uint32_t>(end + delta);
    f.empty_to = static_cast<uint32_t>(f.empty_to + delta);
  } else {
    f.empty_to = 0;
  }
}

// NoteValueChanged for one finger or place; false when it was forgotten.
template <class Place>
bool FollowChange(Place& f, int32_t block, int32_t new_block, uint32_t p, uint32_t old_size,
                  int64_t delta, bool kept) {
  if (f.block != block) return true;
  const uint64_t end = uint64_t{p} + kElementHeaderWords + old_size;
  if (!kept && f.container >= p && f.container < end) {
    f.block = 0;
    return false;
  }
  f.block = new_block;
  FollowEmptyRun(f, p, end, delta, kept);
  if (delta == 0) return true;
  // The container is the value or encloses it: its size changes. Its
  // elements are the value, lie before it or lie after its end. The count
  // its shape gives may change with the container itself or what lies
  // before its elements (a cell array's dims); a value among the elements,
  // or inside one, stays one element, so that filling its cells one after
  // another finds each next cell without counting them again.
  if (f.container <= p && p < uint64_t{f.container} + kElementHeaderWords + f.size) {
    f.size = static_cast<uint32_t>(f.size + delta);
    if constexpr (std::is_same_v<Place, ElementFinger>)
      if (p < f.first) f.count = 0;
  }
  auto follow = [&](uint32_t& at) {
    if (at >= end) at = static_cast<uint32_t>(at + delta);
  };
  follow(f.container);
  follow(f.first);
  follow(f.at);
  // The marks rise with their elements: those that move are the last ones.
  if constexpr (std::is_same_v<Place, ElementFinger>)
    for (uint32_t j = f.marked; j > 0 && f.marks[j - 1] >= end; --j)
      f.marks[j - 1] = static_cast<uint32_t>(f.marks[j - 1] + delta);
  return true;
}

// Adds n to the size word of the header at p, the header's other words
// left as they are.
inline void AddToSizeWord(uint64_t* p, uint32_t n) {
  constexpr size_t at = offsetof(ElementHeader, size);
  uint32_t size;
  std::memcpy(&size, reinterpret_cast<const char*>(p) + at, sizeof size);
  size += n;
  std::memcpy(reinterpret_cast<char*>(p) + at, &size, sizeof size);
}

// The element after the one at p, numbered s; a mark is kept for it when it
// is the next one due.
const uint64_t* StepFrom(ElementFinger& f, const uint64_t* base, const uint64_t* p, uint32_t* s,
                         const uint64_t* end) {
  p = NextElement(p);
  ++*s;
  const uint32_t mask = (uint32_t{1} << f.shift) - 1;
  if ((*s & mask) == 0 && (*s >> f.shift) == f.marked && f.marked < kElementMarks && p < end)
    f.marks[f.marked++] = static_cast<uint32_t>(p - base);
  return p;
}

}  // namespace

void NoteValueChanged(EngineContext* ctx, int32_t block, int32_t new_block, uint32_t p,
                      uint32_t old_size, int64_t delta, bool kept) {
  FollowChange(ctx->element_finger, block, new_block, p, old_size, delta, kept);
  FollowChange(ctx->element_spare, block, new_block, p, old_size, delta, kept);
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
  ElementFinger& f = FingerFor(ctx, block, container, size, first, total);
  const uint32_t wanted = static_cast<uint32_t>(step);
  if (f.step == wanted) return base + f.at;  // found last time
  // Start from the nearest known element at or before the one wanted.
  uint32_t m = wanted >> f.shift;
  if (m >= f.marked) m = f.marked - 1;
  uint32_t s = m << f.shift;
  p = base + f.marks[m];
  if (f.step <= wanted && f.step > s) {
    s = f.step;
    p = base + f.at;
  }
  while (s < wanted && p < end) p = StepFrom(f, base, p, &s, end);
  if (p < end) {
    f.step = s;
    f.at = static_cast<uint32_t>(p - base);
  }
  return p;
}

void NoteElementCount(EngineContext* ctx, int32_t block, uint32_t container, uint32_t size,
                      uint32_t first, int32_t count) {
  ElementFinger& f = ctx->element_finger;
  if (Describes(f, block, container, size, first) && count > 0)
    f.count = static_cast<uint32_t>(count);
}

void NoteStoredElement(EngineContext* ctx, int32_t block, uint32_t container, uint32_t first,
                       int64_t step, int64_t total, uint32_t at) {
  if (step <= 0 || step > UINT32_MAX || total <= 0) return;
  const uint32_t size = ReadHeader(HeapBase(ctx) + block + container).size;
  ElementFinger& f = FingerFor(ctx, block, container, size, first, total);
  f.step = static_cast<uint32_t>(step);
  f.at = at;
}

int32_t CountStoredElements(EngineContext* ctx, int32_t block, uint32_t container,
                            uint32_t first) {
  const uint64_t* base = HeapBase(ctx) + block;
  const uint32_t size = ReadHeader(base + container).size;
  const uint64_t* end = base + container + kElementHeaderWords + size;
  ElementFinger& f = FingerFor(ctx, block, container, size, first, size / kElementHeaderWords);
  uint32_t s = f.step;
  const uint64_t* p = base + f.at;
  const uint32_t last_mark = (f.marked - 1) << f.shift;
  if (last_mark > s) {
    s = last_mark;
    p = base + f.marks[f.marked - 1];
  }
  const uint64_t* last = nullptr;
  while (p < end) {
    last = p;
    p = StepFrom(f, base, p, &s, end);
  }
  if (p != end) return -1;
  if (last != nullptr) {
    f.step = s - 1;
    f.at = static_cast<uint32_t>(last - base);
  }
  return static_cast<int32_t>(s);
}

void GrowEnclosingSizesAt(EngineContext* ctx, int32_t block, uint64_t* b, uint32_t p,
                          int32_t n) {
  const ElementFinger& f = ctx->element_finger;
  if (f.block != block || f.container >= p || p >= uint64_t{f.container} + 2 + f.size) {
    GrowEnclosingSizes(b, p, n);
    return;
  }
  // The container and what encloses it grow as the walk from the start
  // finds them; inside it, the walk goes on from the known element nearest
  // before p.
  GrowEnclosingSizes(b, f.container, n);
  ElementHeader h = ReadHeader(b + f.container);
  h.size = static_cast<uint32_t>(static_cast<int64_t>(h.size) + n);
  std::memcpy(b + f.container, &h, sizeof h);
  uint32_t from = f.first;
  if (f.at <= p && f.at > from) from = f.at;
  // The marks rise with their elements: the last one at or before p.
  for (uint32_t j = f.marked; j > 0; --j)
    if (f.marks[j - 1] <= p) {
      if (f.marks[j - 1] > from) from = f.marks[j - 1];
      break;
    }
  GrowEnclosingSizesFrom(b, from, p, n);
}

uint32_t GrowFoundElement(EngineContext* ctx, int32_t block, uint32_t p, uint32_t n) {
  ElementFinger& f = ctx->element_finger;
  if (f.block != block || f.at != p || p < f.first ||
      p >= uint64_t{f.container} + kElementHeaderWords + f.size)
    return 0;
  uint64_t* b = HeapBase(ctx) + block;
  const ElementHeader h = ReadHeader(b + p);
  const uint32_t total = ReadHeader(b).size + kElementHeaderWords;
  const uint32_t split = p + kElementHeaderWords + h.size;
  // [split, z) are zero words: only the words after them move, and the n
  // words the shift leaves at z, with them, make the gap and what follows it.
  const bool known = f.empty_to != 0 && f.empty_from <= split && split <= f.empty_to;
  const uint32_t z = known ? f.empty_to : KnownEmptyEnd(ctx, block, b, split);
  if (total - z > uint64_t{split} + kShortBlockMove) return 0;
  if (!ExtendHeapBlock(ctx, block, static_cast<int32_t>(total + n))) return 0;
  if (total > z) std::memmove(b + z + n, b + z, 8 * static_cast<size_t>(total - z));
  if (n == 1)
    b[z] = 0;  // a scalar's one word, without a call
  else
    std::memset(b + z, 0, 8 * static_cast<size_t>(n));
  ctx->work.moved_words += static_cast<uint32_t>(total - z);
  // The finger's container, its first element and the element itself lie
  // before the words added; the run of empty elements and the marks after
  // them rise with them.
  if (z > split) {
    // The run from split on, now after the words added.
    f.empty_from = split + n;
    f.empty_to = z + n;
  } else {
    FollowEmptyRun(f, p, split, n, true);
  }
  for (uint32_t j = f.marked; j > 0 && f.marks[j - 1] >= split; --j) f.marks[j - 1] += n;
  f.size += n;
  FollowChange(ctx->element_spare, block, block, p, h.size, n, true);
  // The value is one of the container's elements: the container grows, and
  // what encloses it as the walk from the start finds it.
  const uint32_t container = f.container;
  if (container > 0) GrowEnclosingSizes(b, container, static_cast<int32_t>(n));
  AddToSizeWord(b + container, n);
  AddToSizeWord(b + p, n);
  return split;
}

uint32_t KnownEmptyEnd(EngineContext* ctx, int32_t block, const uint64_t* b, uint32_t from) {
  ElementFinger& f = ctx->element_finger;
  if (f.block != block || f.container >= from) return from;
  const uint64_t end = uint64_t{f.container} + kElementHeaderWords + f.size;
  if (from >= end) return from;
  if (f.empty_to != 0 && f.empty_from <= from && from <= f.empty_to) return f.empty_to;
  // Empty elements are whole zero headers: from an element's start the run
  // ends at the first word of a value that is not empty.
  uint64_t q = from;
  while (q + kElementHeaderWords <= end && b[q] == 0 && b[q + 1] == 0) q += kElementHeaderWords;
  f.empty_from = from;
  f.empty_to = static_cast<uint32_t>(q);
  return f.empty_to;
}

void ShiftBlockTail(EngineContext* ctx, int32_t block, uint64_t* b, uint32_t from, uint32_t total,
                    uint32_t n) {
  const uint32_t z = KnownEmptyEnd(ctx, block, b, from);
  if (total > z) std::memmove(b + z + n, b + z, 8 * static_cast<size_t>(total - z));
  // [from + n, z) held zero words before and still does.
  const uint32_t clear = z > from + n ? z : from + n;
  if (z + n == clear + 1)
    b[clear] = 0;  // the one word of a scalar filled in, without a call
  else if (z + n > clear)
    std::memset(b + clear, 0, 8 * static_cast<size_t>(z + n - clear));
  ctx->work.moved_words += static_cast<uint32_t>(total - z);
}

}  // namespace kvx
