// Finding element n of a container stored in a variable block without
// walking the elements before it every time, and the notes by which the
// writers of variable blocks keep what was found true.
//
// The ElementFinger of the context describes one stored container, where its
// elements were found; the ElementPlace the one used before it. Both hold
// only while nothing moved those elements, so every writer that may move the
// elements of a variable block says so here first: a block rewritten, freed,
// shrunk or grown, a size word in it changed, a value in it replaced by one
// of the same size (which may be a container laid out differently), the heap
// written wholesale. A value that grows or shrinks moves what follows it,
// which the positions follow. Writes of a numeric value's elements in place
// move no element and need no note; a placeholder of size 0 that changes its
// kind notes it (NoteValueChanged with delta 0), since a run of empty
// elements (zero words) may be known to hold it.
#pragma once

#include <cstdint>

#include "engine/core/containers.h"
#include "engine/core/context.h"

namespace kvx {

// The heap was written wholesale (restored, reset, moved).
inline void ForgetElementPositions(EngineContext* ctx) {
  ctx->element_finger.block = 0;
  ctx->element_spare.block = 0;
}

// The elements of the variable block at heap data index `block` may have moved.
inline void NoteBlockLayoutChange(EngineContext* ctx, int32_t block) {
  if (ctx->element_finger.block == block) ctx->element_finger.block = 0;
  if (ctx->element_spare.block == block) ctx->element_spare.block = 0;
}

// The value whose header is at word p of variable block `block` changed
// size by `delta` words (0 included) and the block is now `new_block`, the
// words before and after the value kept. With `kept` the value's own data
// stayed and the words were added at its end; otherwise its data was
// rewritten, so the containers inside it, and it, may be laid out anew.
void NoteValueChanged(EngineContext* ctx, int32_t block, int32_t new_block, uint32_t p,
                      uint32_t old_size, int64_t delta, bool kept);

// The header of element `step` (element headers counted from the first,
// whose header is at word `first` of the block) of the container whose
// header is at word `container` of the variable block `block`; the
// container's end when it has fewer elements. `total` is the number of
// element headers its shape gives; it only spaces the marks.
const uint64_t* FindStoredElement(EngineContext* ctx, int32_t block, uint32_t container,
                                  uint32_t first, int64_t step, int64_t total);

// The header of element `step` of that container (its header at word
// `container`, its size word `size`, its elements from word `first`) when
// it is the element FindStoredElement found last time there, or the one
// after it among the `count` its shape gives (NoteElementCount); null
// otherwise, for FindStoredElement to find.
inline const uint64_t* NearStoredElement(EngineContext* ctx, int32_t block, uint32_t container,
                                         uint32_t size, uint32_t first, int64_t step) {
  ElementFinger& f = ctx->element_finger;
  if (f.block != block || f.container != container || f.size != size || f.first != first ||
      step <= 0)
    return nullptr;
  const uint64_t* base = HeapBase(ctx) + block;
  if (f.step == step) return base + f.at;
  if (step != int64_t{f.step} + 1 || step >= int64_t{f.count}) return nullptr;
  const uint64_t* p = NextElement(base + f.at);
  if (p >= base + container + kElementHeaderWords + size) return nullptr;
  // The mark of this element when it is the next one due, as a walk keeps it.
  const auto s = static_cast<uint32_t>(step);
  if ((s & ((uint32_t{1} << f.shift) - 1)) == 0 && (s >> f.shift) == f.marked &&
      f.marked < kElementMarks)
    f.marks[f.marked++] = static_cast<uint32_t>(p - base);
  f.step = s;
  f.at = static_cast<uint32_t>(p - base);
  return p;
}
// The container FindStoredElement last walked (as above) has `count`
// elements by its shape.
void NoteElementCount(EngineContext* ctx, int32_t block, uint32_t container, uint32_t size,
                      uint32_t first, int32_t count);
// FindStoredElement's element `step` known to be the one whose header is at
// word `at` (just added at the container's end): the positions hold it, no
// walk needed.
void NoteStoredElement(EngineContext* ctx, int32_t block, uint32_t container, uint32_t first,
                       int64_t step, int64_t total, uint32_t at);

// The number of elements of the list whose header is at word `container`
// of the variable block (its elements from word `first`), walked from the
// furthest element known; -1 when the last element runs past the list's end.
int32_t CountStoredElements(EngineContext* ctx, int32_t block, uint32_t container,
                            uint32_t first);

// The end of the run of zero words (empty elements) from word `from` of the
// variable block at heap data index `block`, whose words are at b, inside
// the container the finger describes: remembered, or found once and then
// remembered; `from` itself when the finger describes no container holding
// it or nothing empty follows.
uint32_t KnownEmptyEnd(EngineContext* ctx, int32_t block, const uint64_t* b, uint32_t from);

// Words that a change inside a variable block moves where they stand, the
// words after it or the whole block, rather than the words before it, which
// move instead where they are fewer by more than this (GrowVariableBlock,
// AssignThroughRef).
inline constexpr uint32_t kShortBlockMove = 64;

// Moves words [from, total) of that block up by n words (the block has the
// room), as memmove would, the words [from, from + n) left for the caller:
// of a known run of empty elements at `from` only the words after it move,
// so that filling the empty cells of a container one after another moves
// each cell's tail once rather than all the cells after it every time.
void ShiftBlockTail(EngineContext* ctx, int32_t block, uint64_t* b, uint32_t from, uint32_t total,
                    uint32_t n);

// Grows the value whose header is at word p of the variable block at heap
// data index `block` by n zero words at its end, the words after it moved
// up, as GrowVariableBlock grows it, when the finger knows it as the element
// it found last and the heap block extends in place: the tail's shift past
// a known run of empty elements, the positions' notes, the sizes of the
// value, of its container and of what encloses it, in one pass that walks
// nothing inside the container. The word offset of the n words added; 0, and nothing changed,
// when the finger does not know the value, the block cannot extend, or the
// words after the value outnumber those before it (GrowVariableBlock then
// moves those).
uint32_t GrowFoundElement(EngineContext* ctx, int32_t block, uint32_t p, uint32_t n);

// GrowEnclosingSizes for the value at word p of the variable block at heap
// data index `block`, whose words are at b: the walk to p starts from the
// element known nearest before p when the remembered container holds p.
void GrowEnclosingSizesAt(EngineContext* ctx, int32_t block, uint64_t* b, uint32_t p,
                          int32_t n);

}  // namespace kvx
