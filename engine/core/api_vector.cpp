#include "engine/core/context.h"

namespace kvx {

// Fills the function vector. Slot 0 answers the engine's version; the
// remaining slots are filled as their operations join the engine.
void ContextApiVector(EngineContext* ctx) {
  for (ApiFunction& slot : ctx->api.slot) slot = nullptr;
  ctx->api.slot[0] = reinterpret_cast<ApiFunction>(&GetEngineVersion);
}

}  // namespace kvx
