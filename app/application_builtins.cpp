#include "app/application_builtins.h"

#include <cstring>

#include "app/framework_errors.h"
#include "app/handler_executor.h"
#include "app/instance_texts.h"
#include "app/instances.h"
#include "app/zv_memory.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/values.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"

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

// The shared body of zvtitle, zvversion and zvhelp.
int InstanceTextBuiltin(EngineContext* ctx, int nargin, int nargout, uintptr_t selector, char which) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  ZvMemoryBlock* block = cc->block;
  if (FindInstance(block, cc->instance) == nullptr) return kErrBadContext;
  if (nargin >= 1) {
    char* text = nullptr;
    int length = 0;
    // A value that is no text stores the empty matrix.
    const bool is_text = GetNativeText(ctx, 0, false, &text, &length) == kOk;
    if (const int rc = SetStandardText(block, cc->instance, which, is_text ? text : nullptr,
                                       is_text ? length : 0);
        rc != kOk)
      return rc;
    PopValue(ctx);
  }
  if (nargout == 0) return kOk;
  if (nargout < 0 && nargin >= 1) return PushVoid(ctx);
  return PushInstanceText(block, cc->instance, which, false);
}

int BuiltinZvtitle(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return InstanceTextBuiltin(ctx, nargin, nargout, selector, 't');
}
int BuiltinZvversion(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return InstanceTextBuiltin(ctx, nargin, nargout, selector, 'v');
}
int BuiltinZvhelp(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return InstanceTextBuiltin(ctx, nargin, nargout, selector, 'h');
}

// zvwindowsize([width height]): asks the host to resize the window (unless a
// resize is to be skipped once) or gives its size, the empty matrix without
// an answer.
int BuiltinZvwindowsize(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  ZvMemoryBlock* block = cc->block;
  InstanceRecord* record = FindInstance(block, cc->instance);
  if (record == nullptr) return kErrBadContext;
  if (nargin >= 1) {
    int rc = ConvertToIntClass(ctx, 0, 4, false, false);
    if (rc == kErrWrongType) return kErrWrongType46;
    if (rc != kOk) return rc;
    int64_t count = 0;
    int32_t size = 0;
    bool is_unsigned = false;
    uint8_t* data = nullptr;
    DimsOut dims;
    dims.count = &count;
    if ((rc = GetIntArray(ctx, 0, dims, &size, &is_unsigned, &data)) != kOk) return rc;
    if (count == 2) {
      int32_t wh[2];
      std::memcpy(wh, data, sizeof wh);
      if (block->window_request != nullptr && record->skip_window_resize == 0) {
        (void)block->window_request(block, cc->instance, 'S', nullptr, wh,
                                    reinterpret_cast<void*>(uintptr_t{record->window}),
                                    block->window_argument);
      }
      record->skip_window_resize = 0;
    } else if (count != 0) {
      return kErrBadSize;
    }
    PopValue(ctx);
    if (nargout < 0) return PushVoid(ctx);
  }
  if (nargout == 0) return kOk;
  int32_t wh[2] = {0, 0};
  if (block->window_request == nullptr ||
      !block->window_request(block, cc->instance, 's', nullptr, wh,
                             reinterpret_cast<void*>(uintptr_t{record->window}),
                             block->window_argument))
    return PushEmpty(ctx);
  double* re = nullptr;
  if (const int rc = PushMatrix(ctx, 1, 2, &re, nullptr); rc != kOk) return rc;
  re[0] = wh[0];
  re[1] = wh[1];
  return kOk;
}
const MainTableRow kRows[] = {
    {"cancel", &BuiltinCancel},
    {"zvtitle", &BuiltinZvtitle},
    {"zvversion", &BuiltinZvversion},
    {"zvhelp", &BuiltinZvhelp},
    {"zvwindowsize", &BuiltinZvwindowsize},
};
}  // namespace

const MainTableRow* ApplicationBuiltinRows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace kvx
