#include "app/builtins/application_builtins.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "app/handlers/handler_executor.h"
#include "app/handlers/host_access.h"
#include "app/handlers/host_interface.h"
#include "app/menus/menu_commands.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_handle.h"
#include "app/store/instance_texts.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/zv_memory.h"
#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/interp/function_values.h"
#include "engine/interp/name_resolution.h"

namespace kvx {

int BuiltinCancel(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  if (nargin >= 1) {
    uint8_t flag = 0;
    if (const int rc = PopBool(ctx, &flag); rc != kOk) return rc;
    if (flag == 0) CallContextFromSelector(selector)->block->cancel_flag = 1;
  }
  return kHandlerAlreadyRunning;
}

int BuiltinFrameworkHelp(EngineContext* ctx, int, int, uintptr_t) {
  static constexpr char kText[] = "Please read the online documentation.";
  if (const int rc = StreamWrite(ctx, 1, kText, sizeof kText - 1); rc != kOk) return rc;
  return StreamWriteEol(ctx, 1);
}

namespace {

// An instance id given as a real number, truncated toward zero; ids out of
// the 32-bit range name no instance.
int32_t InstanceIdOf(double x) {
  const int64_t id = TruncateToInt64(x);
  return id < INT32_MIN || id > INT32_MAX ? -1 : static_cast<int32_t>(id);
}

// Converts the top value to int32 (strictly: integers in range only) and
// gives its elements; 46 for a value that is no numeric array.
int TopAsInt32s(EngineContext* ctx, bool strict, int64_t* count, const uint8_t** elements) {
  const int rc = ConvertToIntClass(ctx, 0, 4, false, strict);
  if (rc == kErrWrongType) return kErrWrongType46;
  if (rc != kOk) return rc;
  int32_t size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  DimsOut dims;
  dims.count = count;
  if (const int e = GetIntArray(ctx, 0, dims, &size, &is_unsigned, &data); e != kOk) return e;
  *elements = data;
  return kOk;
}

// The shared body of zvtitle, zvversion and zvhelp.
int InstanceTextBuiltin(EngineContext* ctx, int nargin, int nargout, uintptr_t selector, char which) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  ZvMemoryBlock* block = cc->block;
  if (RunningInstanceRecord(block, cc->instance) == nullptr) return kErrBadContext;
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
  InstanceRecord* record = RunningInstanceRecord(block, cc->instance);
  if (record == nullptr) return kErrBadContext;
  if (nargin >= 1) {
    int64_t count = 0;
    const uint8_t* data = nullptr;
    if (const int rc = TopAsInt32s(ctx, false, &count, &data); rc != kOk) return rc;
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
    query = length > 0 ? text[0] : 0;
    if (query >= 'A' && query <= 'Z') query = static_cast<char>(query - 'A' + 'a');
    if (query != 'e' && query != 'c') return kErrUnknownOpt;
  }
  char* name = nullptr;
  int name_length = 0;
  if (const int rc = GetText(ctx, inputs - 1, &name, &name_length); rc != kOk) return rc;
  const int32_t code = MenuCommandCode(name, name_length);
  if (code == 0) return kErrUnknownOpt;
  // The instance the command names, the running one's record shared when it
  // is that one.
  InstanceHandle h(&block, instance);
  bool result = false, differs = false;
  if (code == kMenuSandbox) {
    const bool sandbox = IsSandboxMode(h);
    if (query == 0 && !sandbox) {
      if (const int rc = ExecMenuCommand(h, code); rc != kOk) return rc;
    }
    result = query == 'c' ? sandbox : !sandbox;
  } else if (query == 'c') {
    result = IsMenuCommandChecked(h, code, &differs);
  } else if (query == 'e') {
    result = IsMenuCommandEnabled(h, code);
  } else {
    if (const int rc = ExecMenuCommand(h, code); rc != kOk) return rc;
    if (nargout > 0) result = IsMenuCommandEnabled(h, code);
  }
  DropValues(ctx, 0, inputs);
  if (nargout == 0) return kOk;
  if (nargout < 0) return query == 0 ? PushVoid(ctx) : PushLogical(ctx, result ? 1 : 0);
  // The first result goes on top.
  if (nargout >= 2) {
    if (const int rc = PushLogical(ctx, differs ? 1 : 0); rc != kOk) return rc;
  }
  return PushLogical(ctx, result ? 1 : 0);
}

// zvselect([subplot numbers]): selects the subplots (1-based; the empty
// matrix clears the selection) or gives the selected ones in ascending order.
int BuiltinZvselect(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  InstanceRecord* record = RunningInstanceRecord(cc->block, cc->instance);
  if (record == nullptr) return kErrBadContext;
  const int32_t subplots = InstanceSubplotCount(record);
  if (nargin >= 1) {
    int64_t count = 0;
    const uint8_t* data = nullptr;
    if (const int rc = TopAsInt32s(ctx, true, &count, &data); rc != kOk) return rc;
    uint32_t mask = 0;
    for (int64_t i = 0; i < count; ++i) {
      int32_t k = 0;
      std::memcpy(&k, data + 4 * i, sizeof k);
      if (k < 1 || k > subplots) return kErrOutOfRangeArg;
      mask |= 1u << (k - 1);
    }
    record->selection = mask;
    StoreInstanceFlags(record, LoadInstanceFlags(record) | kInstanceFigureChanged);
    PopValue(ctx);
    if (nargout < 0) return PushVoid(ctx);
  }
  if (nargout == 0) return kOk;
  int32_t selected = 0;
  for (int32_t k = 0; k < subplots; ++k) selected += static_cast<int32_t>(record->selection >> k & 1u);
  double* re = nullptr;
  if (const int rc = PushMatrix(ctx, selected == 0 ? 0 : 1, selected, &re, nullptr); rc != kOk)
    return rc;
  for (int32_t k = 0, at = 0; k < subplots; ++k)
    if ((record->selection >> k & 1u) != 0) re[at++] = k + 1;
  return kOk;
}

int BuiltinZvcurrentinstance(EngineContext* ctx, int, int, uintptr_t selector) {
  return PushReal(ctx, CallContextFromSelector(selector)->instance);
}

// zvinstances: the ids of all instances, in the order of their records.
int BuiltinZvinstances(EngineContext* ctx, int, int, uintptr_t selector) {
  ZvMemoryBlock* block = CallContextFromSelector(selector)->block;
  const int32_t n = block->instance_count;
  double* re = nullptr;
  if (const int rc = PushMatrix(ctx, n == 0 ? 0 : 1, n, &re, nullptr); rc != kOk) return rc;
  for (int32_t k = 0; k < n; ++k) re[k] = InstanceRecordAt(block, k)->id;
  return kOk;
}

// zvinstancetitle(id): the title of any instance; failures are raised by
// identifier so that programs can catch them.
int BuiltinZvinstancetitle(EngineContext* ctx, int, int, uintptr_t selector) {
  double x = 0;
  if (const int rc = GetRealScalar(ctx, 0, &x); rc != kOk)
    return rc == kErrWrongType ? kErrWrongType46 : rc;
  PopValue(ctx);
  std::string title;
  const int rc = GetInstanceTitle(CallContextFromSelector(selector)->block, InstanceIdOf(x), &title);
  if (rc == kZvNonexistentInstance)
    return RaiseErrorById(ctx, "zv:badInstanceId", -1, "Bad ZV instance ID", -1);
  if (rc != kOk) return RaiseErrorById(ctx, "zv:title", -1, "Cannot get title of ZV instance", -1);
  return PushNativeText(ctx, static_cast<int>(title.size()), title.data());
}

// Values zvcall keeps below the arguments of its call, counted from the
// deepest: instance id, handler name, function reference, input count,
// offset of the handler's record.
constexpr int32_t kZvcallKept = 5;

// The handler block of the public handler record at `record` (checked again
// on the second entry: the call may have changed the list).
bool PublicHandlerBlock(ZvMemoryBlock* block, int32_t record, HandlerBlockView* out) {
  if (RecordKindAt(block, record) != kRecordPublicHandler) return false;
  int32_t block_word = 0;
  (void)RecordString(block, record, 2, &block_word);
  return ReadHandlerBlock(block, record, block_word, out);
}

// The second entry: `results` values lie on top of the five kept ones; the
// first `outputs` go to the handler's declared output variables.
int FinishZvcall(EngineContext* ctx, ZvMemoryBlock* block, int32_t results, int nargout) {
  double record = 0, id = 0;
  if (const int rc = GetRealScalar(ctx, results, &record); rc != kOk) return rc;
  if (const int rc = GetRealScalar(ctx, results + kZvcallKept - 1, &id); rc != kOk) return rc;
  const int32_t instance = InstanceIdOf(id);
  HandlerBlockView hb;
  if (!PublicHandlerBlock(block, InstanceIdOf(record), &hb)) return kErrIllegal;
  if (results < hb.outputs) return kErrTooFewArgout;
  // The first result lies on top.
  for (int32_t i = 0; i < hb.outputs; ++i) {
    if (const int rc = StoreValueToVariable(block, instance, 0, static_cast<int32_t>(hb.output_ids[i]), i);
        rc != kOk)
      return rc;
  }
  if (hb.outputs > 0) {
    if (uint32_t* flags = InstanceFlags(block, instance); flags != nullptr)
      *flags |= kInstanceRedrawRequested;
  }
  if (nargout < 0) {
    DropValues(ctx, 0, results + kZvcallKept);
    return PushVoid(ctx);
  }
  DropValues(ctx, 0, hb.outputs);
  DropValues(ctx, results - hb.outputs, kZvcallKept);
  return kOk;
}

// zvcall(instance, handler name, arguments...): calls the function of a
// public handler of the instance with the handler's declared inputs and the
// arguments; the first results go to its declared outputs, the others are
// the results of zvcall. No undo level is opened and no make handler runs.
int BuiltinZvcall(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  ZvMemoryBlock* block = CallContextFromSelector(selector)->block;
  if (nargin < 0) return FinishZvcall(ctx, block, ~nargin, nargout);
  if (const int rc = CheckArgs(ctx, nargin, nullptr); rc != kOk) return rc;
  const int32_t m = nargin - 2;
  double id = 0;
  if (const int rc = GetRealScalar(ctx, nargin - 1, &id); rc != kOk)
    return rc == kErrWrongType ? kErrWrongType46 : rc;
  const int32_t instance = InstanceIdOf(id);
  const int32_t library = static_cast<int32_t>(InstanceLibrary(block, instance));
  if (!IsChar(ctx, m)) return kErrWrongType46;
  char* name = nullptr;
  int length = 0;
  if (const int rc = GetText(ctx, m, &name, &length); rc != kOk) return rc;
  int32_t record = 0, block_word = 0;
  if (const int rc = FindPublicHandler(block, instance, name, length, &record, &block_word); rc != kOk)
    return rc;
  HandlerBlockView hb;
  if (!ReadHandlerBlock(block, record, block_word, &hb) || hb.function_id < 0) return kErrIllegal;
  for (int32_t i = 0; i < hb.inputs; ++i) {
    if (const int rc = PushVariableValue(block, instance, 0, static_cast<int32_t>(hb.input_ids[i]));
        rc != kOk)
      return rc;
  }
  RotateValues(ctx, m + hb.inputs, m);
  const char* field = nullptr;
  if (const int rc = FindNameById(BlockNameTable(block), hb.function_id, &field); rc != kOk) return rc;
  const int32_t args = hb.inputs + m;
  if (const int rc = PushFunctionReference(ctx, field, static_cast<int32_t>(strnlen(field, kNameChars)),
                                           library);
      rc != kOk)
    return rc;
  if (const int rc = PushReal(ctx, nargin); rc != kOk) return rc;
  if (const int rc = PushReal(ctx, record); rc != kOk) return rc;
  RotateValues(ctx, args + 3, args);
  // A statement asks for no results of its own.
  const int results = hb.outputs + (nargout > 0 ? nargout : 0);
  return CallFunctionValue(ctx, args + 2, args, results, true);
}

const MainTableRow kRows[] = {
    {"cancel", &BuiltinCancel},
    {"zvtitle", &BuiltinZvtitle},
    {"zvversion", &BuiltinZvversion},
    {"zvhelp", &BuiltinZvhelp},
    {"zvwindowsize", &BuiltinZvwindowsize},
    {"zvguicmd", &BuiltinZvguicmd},
    {"zvselect", &BuiltinZvselect},
    {"zvcurrentinstance", &BuiltinZvcurrentinstance},
    {"zvinstances", &BuiltinZvinstances},
    {"zvinstancetitle", &BuiltinZvinstancetitle},
    {"zvcall", &BuiltinZvcall},
};
}  // namespace

const MainTableRow* ApplicationBuiltinRows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace kvx
