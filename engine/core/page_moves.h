// Large copies inside a block that is one private anonymous mapping. A value
// stored from the data stack into the heap would otherwise be held twice:
// its pages on the stack stay resident beside the heap's copy. Here the
// destination's pages are exchanged with the source's instead: the
// destination gets the value's pages, the source gets the destination's old
// pages (resident again when they were used, so a later value built on the
// stack finds them as a copy would have left them). Pages move in whole
// granules, each the span of one page-table page, which the system moves
// as one entry: moving single pages rewrites their entries, and a page
// whose entry moved may cost as much to reach again as a fresh one. Only
// the parts at both ends, which neighbouring words share, are copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Copies of fewer bytes than this are always plain copies.
inline constexpr size_t kPageMoveMinBytes = size_t{4} << 20;

// The host's block lies in the private anonymous mapping [start, start +
// bytes), which nothing else shares: copies inside it may move pages. Null
// start: plain copies only (the default; for a block the host allocated in
// another way).
void SetPageMoveMapping(EngineContext* ctx, void* start, size_t bytes);

// The granule of a move: what one page-table page maps (2 MiB with 4 KiB
// pages).
size_t PageMoveGranule();

// True when a copy of `bytes` bytes inside the block may move pages.
inline bool PageMovesAllowed(const EngineContext* ctx, size_t bytes) {
  return ctx->page_move_start != 0 && bytes >= kPageMoveMinBytes;
}

// Copies `bytes` bytes from src to dst (ranges that do not overlap). When
// moves are allowed, both ranges lie in the mapping and their addresses are
// congruent modulo the granule, the whole granules inside dst are exchanged
// with those of src; src's content is unspecified afterwards. Whatever
// fails falls back to copying.
void CopyMovingPages(EngineContext* ctx, void* dst, const void* src, size_t bytes);

// The remapping call the exchange uses (mremap's arguments); tests replace
// it to make a step fail. Returns the call in use before.
using PageRemapCall = void* (*)(void* old_address, size_t old_size, size_t new_size, int flags,
                                void* new_address);
PageRemapCall SetPageRemapCall(PageRemapCall call);

// Exchanges made by this process so far.
uint64_t PageExchangeCount();

}  // namespace kvx
