/*
 * Turns the fast paths off through the process environment, so only contexts made afterwards are
 * affected, and prints a context's nonzero counters.
 */
#include "tools/path_counts.h"

#include <cstdlib>

namespace kvx {

void TurnFastPathsOff() { (void)setenv(kNoFastPathsVariable, "1", 1); }

void PrintPathCounts(const EngineContext* ctx, std::FILE* out) {
  for (int p = 0; p < kFastPathCount; ++p)
    if (ctx->path_counts[p] != 0)
      std::fprintf(out, "%s %llu\n", kFastPathNames[p],
                   static_cast<unsigned long long>(ctx->path_counts[p]));
  std::fflush(out);
}

}  // namespace kvx
