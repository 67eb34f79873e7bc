#include "app/application_builtins.h"

#include "app/framework_errors.h"
#include "app/handler_executor.h"
#include "app/zv_memory.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"

namespace kvx {

int BuiltinCancel(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  if (nargin >= 1) {
    uint8_t flag = 0;
    if (const int rc = PopBool(ctx, &flag); rc != kOk) return rc;
    if (flag == 0) CallContextFromSelector(selector)->block->cancel_flag = 1;
  }
  return kHandlerAlreadyRunning;
}

namespace {
const MainTableRow kRows[] = {
    {"cancel", &BuiltinCancel},
};
}  // namespace

const MainTableRow* ApplicationBuiltinRows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace kvx
