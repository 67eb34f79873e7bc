// Numbers written to a stream in the general format.
#include "engine/core/context.h"
#include "engine/core/number_format.h"
#include "engine/core/stream.h"

namespace kvx {

int StreamWriteNumber(EngineContext* ctx, int32_t fd, double value) {
  char text[kNumberTextCapacity];
  int32_t pos = 0;
  FormatDouble(text, &pos, value, ctx->display.digits, 'g', 0, false, false, false, false,
               false, false, kNumberTextCapacity);
  return StreamWrite(ctx, fd, text, pos);
}

}  // namespace kvx
