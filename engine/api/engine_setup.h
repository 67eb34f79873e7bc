// The one way tools and hosts start an engine: a context laid out in the
// caller's block, its function vector filled, the workspace reset and the
// engine's own library tables (built-ins, threads) registered. The caller
// then registers its own tables (output hooks, host built-ins) at the front.
#pragma once

#include <cstddef>

#include "engine/core/context.h"

namespace kvx {

// 0, or 600 when the block is unusable or the static tables fail their
// check, or the code of a failed registration.
[[nodiscard]] int CreateEngine(void* block, size_t size, EngineContext** out);

}  // namespace kvx
