// The drivers' options for the engine's fast paths: --no-fast-paths, which
// sends every statement down the general path, and --path-counts, which
// prints at exit how often each fast path was taken.
#pragma once

#include <cstdio>

#include "engine/core/context.h"

namespace kvx {

// Every engine this program makes from now on takes the general path: the
// environment variable that each context reads when it is made is set, so
// that an engine made again (after an image restore, say) and any program
// started from here take it too.
void TurnFastPathsOff();

// One line "name count" on `out` for each fast path of ctx taken at least
// once, in the table's order.
void PrintPathCounts(const EngineContext* ctx, std::FILE* out);

}  // namespace kvx
