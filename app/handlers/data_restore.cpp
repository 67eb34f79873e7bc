#include "app/handlers/data_restore.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/handlers/handler_executor.h"
#include "app/handlers/host_interface.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/library_text.h"
#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/registry.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/calls.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/name_resolution.h"

namespace kvx {
namespace {

constexpr char kUndefined[] = "_undef";
constexpr char kLayoutDefaults[] =
    "_plots='';_plotprops=[];_plot3d=[];_plotsync=[];_plotpos=[];_plotsize=[];_plotspring=[];"
    "_plotparam={};_title=[];_version=[];_help=[];_winsize=[]; ";

// The instance's input handler, false when it has none.
bool FindInputHandler(ZvMemoryBlock* block, int32_t instance, HandlerBlockView* out) {
  int32_t at = 0;
  return FindFirstRecord(block, instance, kRecordInput, &at) == kOk &&
         ReadHandlerBlock(block, at, 2, out);
}

// The entry of a built-in of the registered tables by name.
BuiltinFunction FindBuiltinFunction(EngineContext* ctx, const char* name) {
  int32_t index = 0;
  const LibraryEntry* e = FindBuiltin(ctx, name, nullptr, 0, &index);
  return e == nullptr ? nullptr : e->function;
}

// Calls a function by name with the inputs on the stack and runs it to its
// end; the frames a failure leaves are unwound.
int RunFunction(EngineContext* ctx, const char* name, int32_t library, int nargin, int nargout,
                bool sandbox) {
  const int32_t caller_frame = ctx->current_frame;
  int rc = SetUpCallByName(ctx, name, library, nargin, nargout, false, false, false);
  if (rc == kOk) {
    if (sandbox) SetSandboxFlag(ctx);
    rc = ExecuteBytecode(ctx, 0);
  }
  if (rc != kOk && ctx->current_frame > caller_frame) UnwindFrames(ctx, caller_frame + 1);
  return rc;
}

// A variable's state at the current level kept outside the store, so that
// it can be put back exactly: unset, invalid, empty or a copy of its cell.
struct KeptValue {
  int32_t id = 0;
  int32_t reference = kRefUnset;
  std::vector<uint64_t> units;
};

KeptValue KeepValue(ZvMemoryBlock* block, int32_t instance, int32_t id) {
  KeptValue kept;
  kept.id = id;
  kept.reference = GetVariableReference(BlockVarStore(block), instance, 0, id);
  int32_t units = 0;
  uint64_t* data = nullptr;
  if (kept.reference >= 0 &&
      GetVariableValue(BlockVarStore(block), instance, 0, id, &units, &data) == kOk &&
      data != nullptr && units > 0)
    kept.units.assign(data, data + units);
  return kept;
}

int PutBackValue(ZvMemoryBlock* block, int32_t instance, const KeptValue& kept) {
  uint8_t* store = BlockVarStore(block);
  if (kept.reference == kRefInvalid) ForgetInvalidMarks(BlockInvalidMarks(block));
  if (kept.reference == kRefUnset || kept.reference == kRefInvalid) {
    ForgetCellSearch(BlockCellSearch(block));
    return MarkVariableUnset(store, instance, 0, kept.id, kept.reference == kRefInvalid);
  }
  uint64_t* data = nullptr;
  const int32_t units = static_cast<int32_t>(kept.units.size());
  if (const int rc = SetVariableValue(store, instance, 0, kept.id, units, &data,
                                      BlockCellSearch(block), nullptr);
      rc != kOk)
    return rc;
  if (units > 0 && data != nullptr) std::memcpy(data, kept.units.data(), 8 * kept.units.size());
  return kOk;
}

// Runs an inline input handler on the n values "_d_" left (its first input
// deepest). Inline code reads its inputs from the variables it names, so the
// values are stored into those variables while it runs and the variables'
// own values put back afterwards: what stays is the handler's outputs, left
// on the stack with the first on top, as a named handler leaves them.
int RunInlineInputHandler(InstanceHandle& h, const HandlerBlockView& handler, int32_t n) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  EngineContext* ctx = BlockEngine(block);
  const std::vector<int32_t> ids(handler.input_ids, handler.input_ids + handler.inputs);
  std::vector<KeptValue> kept;
  const auto put_back = [&]() {
    int first = kOk;
    for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
      const int rc = PutBackValue(block, instance, *k);
      if (first == kOk) first = rc;
    }
    return first;
  };
  int rc = ids.size() == static_cast<size_t>(n) ? kOk : kErrIllegal;
  for (int32_t i = 0; rc == kOk && i < n; ++i) {
    kept.push_back(KeepValue(block, instance, ids[static_cast<size_t>(i)]));
    rc = StoreValueToVariable(block, instance, 0, ids[static_cast<size_t>(i)], n - 1 - i);
  }
  DropValues(ctx, 0, n);
  InstanceRecord* record = h.record();
  if (rc == kOk && record == nullptr) rc = kZvNonexistentInstance;
  const int32_t base = ctx->descriptor_top;
  if (rc == kOk) rc = PushSerializedValue(ctx, handler.inline_words);
  if (rc != kOk) {
    (void)put_back();
    return rc;
  }
  const CallContextRecord saved = block->call_context;
  SetCallContext(&block->call_context, instance, block, false);
  const uint8_t level = record->inline_level;
  record->inline_level = 0;  // the inputs are read at the current level
  const int32_t caller_frame = ctx->current_frame;
  rc = SetUpFunctionValueCall(ctx, false, static_cast<int32_t>(InstanceLibrary(block, instance)), 1,
                              handler.outputs, false);
  if (rc == kOk) {
    if (IsSandboxMode(h)) SetSandboxFlag(ctx);
    rc = ExecuteBytecode(ctx, 0);
  }
  if (rc != kOk) {
    if (ctx->current_frame > caller_frame) UnwindFrames(ctx, caller_frame + 1);
    if (const int32_t left = (ctx->descriptor_top - base) / kDescriptorWords; left > 0)
      DropValues(ctx, 0, left);
  }
  block->call_context = saved;
  if (InstanceRecord* r = h.record()) r->inline_level = level;
  const int restored = put_back();
  if (rc == kOk && restored != kOk) {
    DropValues(ctx, 0, handler.outputs);
    rc = restored;
  }
  return rc;
}

bool IsUndefinedMarker(EngineContext* ctx, int32_t depth) {
  if (!IsChar(ctx, depth)) return false;
  ArrayBlockView v;
  if (!ReadArrayBlock(ctx, depth, &v) || v.count != 6) return false;
  for (int i = 0; i < 6; ++i) {
    char16_t unit;
    std::memcpy(&unit, v.elements + 2 * i, sizeof unit);
    if (unit != static_cast<unsigned char>(kUndefined[i])) return false;
  }
  return true;
}

}  // namespace

std::string NameOfId(ZvMemoryBlock* block, int32_t id) {
  const char* field = nullptr;
  if (FindNameById(BlockNameTable(block), id, &field) != kOk) return {};
  return std::string(field, NameFieldLength(field));
}

// The dumpable user variables (ids from 107) in declaration order.
std::vector<int32_t> DumpableUserVariables(ZvMemoryBlock* block, int32_t instance) {
  std::vector<int32_t> ids;
  for (int32_t n = 0;; ++n) {
    int32_t id = 0;
    if (GetVariableIdByIndex(BlockVarStore(block), instance, n, true, &id) != kOk) break;
    if (id >= kFirstUserNameId) ids.push_back(id);
  }
  return ids;
}

// Runs a built-in under the instance's call context, the previous one kept.
int CallUnderInstance(ZvMemoryBlock* block, int32_t instance, const char* name, int nargin,
                      int nargout) {
  EngineContext* ctx = BlockEngine(block);
  const BuiltinFunction f = FindBuiltinFunction(ctx, name);
  if (f == nullptr) return kErrUnknownFun;
  const CallContextRecord saved = block->call_context;
  SetCallContext(&block->call_context, instance, block, false);
  const int rc = CallBuiltinByPointer(ctx, f, nargin, nargout);
  block->call_context = saved;
  return rc;
}

int BuildDataRestoreFunction(ZvMemoryBlock* block, int32_t instance, const char* function,
                             const char* text, int32_t length) {
  std::string head = "function (";
  std::string defaults = "f; ";
  HandlerBlockView input;
  if (FindInputHandler(block, instance, &input)) {
    for (int32_t i = input.inputs - 1; i >= 0; --i) {
      const std::string var = NameOfId(block, static_cast<int32_t>(input.input_ids[i]));
      head += var;
      if (i > 0) head += ",";
      defaults += var + "='" + kUndefined + "'; ";
    }
  } else {
    for (const int32_t id : DumpableUserVariables(block, instance)) {
      const std::string var = NameOfId(block, id);
      head += var + ",";
      defaults += var + "='" + kUndefined + "'; ";
    }
    for (int32_t i = 0; i < kDataLayoutCount; ++i) {
      head += kDataLayout[i].variable;
      head += i + 1 < kDataLayoutCount ? "," : "";
    }
    defaults += kLayoutDefaults;
  }
  head += ")=" + defaults;
  head.append(text, static_cast<size_t>(length));
  return DefineAndCompileFunction(BlockEngine(block), function, nullptr, 0, head.data(),
                                  static_cast<int32_t>(head.size()), 1, true);
}

int RunDataRestoreFunction(ZvMemoryBlock** block_ref, int32_t instance, const char* function,
                           bool discard) {
  ZvMemoryBlock* block = *block_ref;
  // The instance's handle for the run: the input handler and the sandbox
  // mode find its record through it.
  InstanceHandle h(block_ref, instance);
  EngineContext* ctx = BlockEngine(block);
  HandlerBlockView input;
  const bool has_input = FindInputHandler(block, instance, &input);
  int inputs = 0, outputs = 0;
  bool var_in = false, named = false, var_out = false;
  if (const int rc = GetFunctionSignature(ctx, function, nullptr, 0, false, &inputs, &outputs,
                                          &var_in, &named, &var_out);
      rc != kOk)
    return rc;
  // The data text is outside input: it runs sandboxed whatever the instance's mode.
  int rc = RunFunction(ctx, function, 0, 0, outputs, true);
  if (discard) RemoveLastFunction(ctx);
  if (rc != kOk) return rc;

  std::vector<int32_t> targets;
  int32_t results = outputs;
  if (has_input) {
    std::vector<int32_t> out_ids(input.output_ids, input.output_ids + input.outputs);
    if (input.function_id == kHandlerInline) {
      // The parser compiles an input handler's expression into inline code.
      rc = RunInlineInputHandler(h, input, outputs);
    } else {
      const std::string name = NameOfId(block, input.function_id);
      const CallContextRecord saved = block->call_context;
      SetCallContext(&block->call_context, instance, block, false);
      rc = name.empty() ? kErrUnknownFun
                        : RunFunction(ctx, name.c_str(), static_cast<int32_t>(InstanceLibrary(block, instance)),
                                      outputs, input.outputs, IsSandboxMode(h));
      block->call_context = saved;
    }
    if (rc != kOk) return rc;
    targets = out_ids;
    results = input.outputs;
  } else {
    targets = DumpableUserVariables(block, instance);
  }
  // Top of the stack first: the first output.
  for (int32_t k = 0; k < static_cast<int32_t>(targets.size()) && k < results; ++k) {
    if (IsUndefinedMarker(ctx, 0)) {
      PopValue(ctx);
      if (!has_input) continue;
      if ((rc = PushEmpty(ctx)) != kOk) return rc;
    }
    if (targets[static_cast<size_t>(k)] >= kFirstUserNameId || has_input) {
      rc = StoreValueToVariable(block, instance, 0, targets[static_cast<size_t>(k)], 0);
      if (rc != kOk) {
        DropValues(ctx, 0, results - k);
        return rc;
      }
    }
    PopValue(ctx);
  }
  if (has_input) return kOk;

  // The twelve layout values, "_plots" on top.
  struct Step {
    const char* builtin;
    int inputs;
    bool swap;  // the value beneath comes to the top first
  };
  static constexpr Step kSteps[] = {
      {"subplots", 1, false},   {"subplotprops", 2, true}, {"subplotsync", 1, false},
      {"subplotpos", 1, false}, {"subplotspring", 1, true}, {"subplotsize", 1, false},
      {"subplotparam", 1, false}, {"zvtitle", 1, false},  {"zvversion", 1, false},
      {"zvhelp", 1, false},     {"zvwindowsize", 1, false},
  };
  int32_t left = kDataLayoutCount;
  for (const Step& s : kSteps) {
    if (s.swap) RotateValues(ctx, 2, 1);
    rc = CallUnderInstance(block, instance, s.builtin, s.inputs, 0);
    if (rc != kOk) {
      DropValues(ctx, 0, left);
      return rc;
    }
    left -= s.inputs;
  }
  return kOk;
}

int RestoreDataFile(ZvMemoryBlock** block_ref, int32_t instance, const char* text,
                    int32_t length) {
  if (const int rc =
          BuildDataRestoreFunction(*block_ref, instance, kDataRestoreFunction, text, length);
      rc != kOk)
    return rc;
  return RunDataRestoreFunction(block_ref, instance, kDataRestoreFunction, true);
}

}  // namespace kvx
