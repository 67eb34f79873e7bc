// The scalar operators of library calls that the loop's fast paths compute
// (LibraryOperatorSelector, declared in loop_paths.h with what else the paths
// share).
#include "engine/interp/loop_paths.h"

#include "engine/interp/calls.h"

namespace kvx {

[[gnu::noinline]] int LibraryOperatorSelector(EngineContext* ctx, LibraryOperatorCache* cache,
                                              const int16_t* ins) {
  // With the fast paths off the library call always runs.
  if (ins[1] != 2 || ins[2] != 1 || ctx->fast_paths_off != 0) return 0;
  const int op = static_cast<uint16_t>(ins[0]);
  if (ctx->library_count != cache->tables) {
    *cache = LibraryOperatorCache{};
    cache->tables = ctx->library_count;
  }
  int sel = -1;
  for (int i = 0; i < LibraryOperatorCache::kEntries; ++i)
    if (cache->op[i] == op) sel = cache->sel[i];
  if (sel < 0) {
    sel = LibraryScalarOperator(ctx, op);
    const int i = cache->next;
    cache->next = (i + 1) % LibraryOperatorCache::kEntries;
    cache->op[i] = op;
    cache->sel[i] = sel;
  }
  if (sel == 0) return 0;
  const int32_t* frame = CurrentFrame(ctx);
  return frame == nullptr || frame[kFrameSandbox] == 0 ? sel : 0;
}

}  // namespace kvx
