/*
 * Lets application code stop its own handler, read or set its texts and window size, and run or
 * query menu commands. The selector leads to the call context, which holds the memory block and
 * the running instance's id. Arguments lie on the engine's value stack with the last one on top,
 * at index 0, and results are pushed after them. The engine finds the functions through the row
 * table at the end.
 */
#include "app/application_builtins.h"

#include <cstring>

#include "app/framework_errors.h"
#include "app/handler_executor.h"
#include "app/instance_texts.h"
#include "app/instances.h"
#include "app/host_interface.h"
#include "app/menu_commands.h"
#include "app/zv_memory.h"
#include "engine/core/arg_signature.h"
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
    // A missing or true flag leaves cancel_flag as it was.
    if (flag == 0) CallContextFromSelector(selector)->block->cancel_flag = 1;
  }
  // Returned on the success path too: this code is what ends the handler, so no value is pushed.
  return kHandlerAlreadyRunning;
}

namespace {

// The shared body of zvtitle, zvversion and zvhelp.
int InstanceTextBuiltin(EngineContext* ctx, int nargin, int nargout, uintptr_t selector, char which) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  ZvMemoryBlock* block = cc->block;
  // Checked before any argument is touched, so a bad context leaves the stack and the stored text
  // unchanged.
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
    // Popped only after the store, because text may point into this value.
    PopValue(ctx);
  }
  if (nargout == 0) return kOk;
  // As a statement, setting a text yields void, while a call without arguments still pushes the
  // current text.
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
      // Cleared even when no host callback is set: the skip covers one two-element call. An empty
      // argument neither sends a request nor uses up the skip.
      record->skip_window_resize = 0;
    } else if (count != 0) {
      return kErrBadSize;
    }
    PopValue(ctx);
    if (nargout < 0) return PushVoid(ctx);
  }
  if (nargout == 0) return kOk;
  // Also reached after a resize when a result is wanted, so the caller gets the size the host
  // reports, not the one it asked for.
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
// zvguicmd([instance,] command [, query]): runs a standard menu command, or
// with the query "e..." or "c..." tells whether it is enabled or checked.
// Executing answers whether the command is still enabled; "zv/sandbox" only
// enters sandbox mode, answering whether it was not in it yet.
int BuiltinZvguicmd(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  if (const int rc = CheckArgs(ctx, nargin, nullptr); rc != kOk) return rc;
  const CallContextRecord* cc = CallContextFromSelector(selector);
  ZvMemoryBlock* block = cc->block;
  int32_t instance = cc->instance;
  int inputs = nargin;
  // The first argument lies deepest, at inputs - 1. For (3, command, "e") the 3 is at index 2;
  // dropping it leaves inputs = 2 with the command at index 1 and the query at 0. A text in the
  // deepest place means the running instance is used.
  if (inputs >= 2 && !IsChar(ctx, inputs - 1)) {
    if (const int rc = GetIntScalar(ctx, inputs - 1, false, &instance); rc != kOk) return rc;
    DropValues(ctx, inputs - 1, 1);
    --inputs;
  }
  char query = 0;  // 0: run the command
  if (inputs == 2) {
    char* text = nullptr;
    int length = 0;
    if (const int rc = GetText(ctx, 0, &text, &length); rc != kOk) return rc;
    // Only the first letter counts, in either case: "Enabled" gives 'e'. An empty query text gives
    // 0 and is refused below, not taken as a request to run.
    query = length > 0 ? text[0] : 0;
    if (query >= 'A' && query <= 'Z') query = static_cast<char>(query - 'A' + 'a');
    if (query != 'e' && query != 'c') return kErrUnknownOpt;
  }
  char* name = nullptr;
  int name_length = 0;
  if (const int rc = GetText(ctx, inputs - 1, &name, &name_length); rc != kOk) return rc;
  const int32_t code = MenuCommandCode(name, name_length);
  if (code == 0) return kErrUnknownOpt;
  bool result = false, differs = false;
  if (code == kMenuSandbox) {
    const bool sandbox = IsSandboxMode(block, instance);
    if (query == 0 && !sandbox) {
      if (const int rc = ExecMenuCommand(block, instance, code); rc != kOk) return rc;
    }
    // Uses the state from before the command: a first run outside sandbox mode answers 1, a second
    // one executes nothing and answers 0.
    result = query == 'c' ? sandbox : !sandbox;
  } else if (query == 'c') {
    result = IsMenuCommandChecked(block, instance, code, &differs);
  } else if (query == 'e') {
    result = IsMenuCommandEnabled(block, instance, code);
  } else {
    if (const int rc = ExecMenuCommand(block, instance, code); rc != kOk) return rc;
    // Asked after the command has run, since running it may change whether it is enabled.
    if (nargout > 0) result = IsMenuCommandEnabled(block, instance, code);
  }
  // The name has been turned into a code by now, so its value can go. The error returns above
  // leave these inputs on the stack.
  DropValues(ctx, 0, inputs);
  if (nargout == 0) return kOk;
  if (nargout < 0) return query == 0 ? PushVoid(ctx) : PushLogical(ctx, result ? 1 : 0);
  // The first result goes on top.
  if (nargout >= 2) {
    if (const int rc = PushLogical(ctx, differs ? 1 : 0); rc != kOk) return rc;
  }
  return PushLogical(ctx, result ? 1 : 0);
}

const MainTableRow kRows[] = {
    {"cancel", &BuiltinCancel},
    {"zvtitle", &BuiltinZvtitle},
    {"zvversion", &BuiltinZvversion},
    {"zvhelp", &BuiltinZvhelp},
    {"zvwindowsize", &BuiltinZvwindowsize},
    {"zvguicmd", &BuiltinZvguicmd},
};
}  // namespace

// The rows are static: the caller gets a pointer to them and must not free it.
const MainTableRow* ApplicationBuiltinRows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace kvx
