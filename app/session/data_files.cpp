#include "app/session/data_files.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/handlers/handler_executor.h"
#include "app/handlers/host_interface.h"
#include "app/language/application_loading.h"
#include "app/language/zv_tokens.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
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
#include "engine/core/stream.h"
#include "engine/core/unicode.h"
#include "engine/core/value_access.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"
#include "engine/interp/calls.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/name_resolution.h"
#include "engine/textio/value_source.h"

namespace kvx {

namespace {

constexpr char kUndefined[] = "_undef";
constexpr char kSavedHelpLine[] = "Saved as ZV file (default values are new).";
constexpr char kHeaderTag[] = "%ZV ";

// The layout statements in file order: the variable and the figure built-in
// whose value (without inputs) it holds.
struct LayoutItem {
  const char* variable;
  const char* builtin;
};
constexpr LayoutItem kLayout[] = {
    {"_plots", "subplots"},       {"_plotprops", "subplotprops"}, {"_plot3d", nullptr},
    {"_plotsync", "subplotsync"}, {"_plotpos", "subplotpos"},     {"_plotsize", "subplotsize"},
    {"_plotspring", "subplotspring"}, {"_plotparam", "subplotparam"}, {"_title", "zvtitle"},
    {"_version", "zvversion"},    {"_help", "zvhelp"},            {"_winsize", "zvwindowsize"},
};
constexpr int32_t kLayoutCount = sizeof kLayout / sizeof kLayout[0];
constexpr char kLayoutDefaults[] =
    "_plots='';_plotprops=[];_plot3d=[];_plotsync=[];_plotpos=[];_plotsize=[];_plotspring=[];"
    "_plotparam={};_title=[];_version=[];_help=[];_winsize=[]; ";

std::string NameOf(ZvMemoryBlock* block, int32_t id) {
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
  if (kept.reference == kRefUnset || kept.reference == kRefInvalid)
    return MarkVariableUnset(store, instance, 0, kept.id, kept.reference == kRefInvalid);
  uint64_t* data = nullptr;
  const int32_t units = static_cast<int32_t>(kept.units.size());
  if (const int rc = SetVariableValue(store, instance, 0, kept.id, units, &data); rc != kOk)
    return rc;
  if (units > 0 && data != nullptr) std::memcpy(data, kept.units.data(), 8 * kept.units.size());
  return kOk;
}

// Runs an inline input handler on the n values "_d_" left (its first input
// deepest). Inline code reads its inputs from the variables it names, so the
// values are stored into those variables while it runs and the variables'
// own values put back afterwards: what stays is the handler's outputs, left
// on the stack with the first on top, as a named handler leaves them.
int RunInlineInputHandler(ZvMemoryBlock* block, int32_t instance, const HandlerBlockView& handler,
                          int32_t n) {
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
  InstanceRecord* record = FindInstance(block, instance);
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
    if (IsSandboxMode(block, instance)) SetSandboxFlag(ctx);
    rc = ExecuteBytecode(ctx, 0);
  }
  if (rc != kOk) {
    if (ctx->current_frame > caller_frame) UnwindFrames(ctx, caller_frame + 1);
    if (const int32_t left = (ctx->descriptor_top - base) / kDescriptorWords; left > 0)
      DropValues(ctx, 0, left);
  }
  block->call_context = saved;
  if (InstanceRecord* r = FindInstance(block, instance)) r->inline_level = level;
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

// ---- Writing ------------------------------------------------------------------

struct Out {
  EngineContext* ctx;
  int32_t fd;
  int32_t line_ending;
  int rc = kOk;
  void Put(const char* text, size_t length) {
    if (rc == kOk && length > 0) rc = StreamWrite(ctx, fd, text, static_cast<int32_t>(length));
  }
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  void Eol() {
    static const char* const kEol[] = {"\r", "\n", "\r\n"};
    const int32_t mode = line_ending >= 0 && line_ending <= 2 ? line_ending : 1;
    Put(kEol[mode], std::strlen(kEol[mode]));
  }
};

// The kept source without its data block, with the help line added.
void WriteSourceForSave(Out& out, const RecordText& source) {
  ZvText t{source.text, source.length, 0, 1};
  int32_t copied = 0;
  bool at_line = true;  // the text's start counts as a line's start
  for (;;) {
    if (SkipZvBlanks(t)) at_line = true;
    if (t.AtEnd()) break;
    const int32_t word = t.pos;
    int32_t start = 0, length = 0, first = 0;
    if (at_line) {
      at_line = false;
      if (t.Peek() == '{' && t.Peek(1) == '@') {
        // Words inside a block are never keywords.
        if (ParseTextBlock(t, &start, &length, &first) == kOk) continue;
        t.pos = word;
      } else if (MatchZvKeyword(t, "data")) {
        // Up to the line break before this line; the block is left out.
        int32_t end = word;
        while (end > copied && source.text[end - 1] != '\n' && source.text[end - 1] != '\r') --end;
        while (end > copied && (source.text[end - 1] == '\n' || source.text[end - 1] == '\r')) --end;
        if (ParseTextBlock(t, &start, &length, &first) == kOk) {
          out.Put(source.text + copied, static_cast<size_t>(end - copied));
          copied = t.pos;
        }
        continue;
      } else if (MatchZvKeyword(t, "help")) {
        if (ParseTextBlock(t, &start, &length, &first) == kOk) {
          const int32_t close = t.pos - 2;  // the block's closing "@}"
          out.Put(source.text + copied, static_cast<size_t>(close - copied));
          out.Eol();
          out.Put(kSavedHelpLine, sizeof kSavedHelpLine - 1);
          out.Eol();
          copied = close;
        }
        continue;
      }
    }
    while (!t.AtEnd()) {
      const char c = t.Peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '%' ||
          (c == '/' && (t.Peek(1) == '/' || t.Peek(1) == '*')))
        break;
      ++t.pos;
    }
    if (t.pos == word) ++t.pos;
  }
  out.Put(source.text + copied, static_cast<size_t>(source.length - copied));
  out.Eol();
  out.Put("data", 4);
  out.Eol();
  out.Put("{@", 2);
  out.Eol();
}

// One statement "name = value;" of the value on top (removed).
int DumpTop(EngineContext* ctx, int32_t fd, const char* name, int32_t precision) {
  int32_t length = 0;
  return DumpValue(ctx, nullptr, 0, &length, fd, name, static_cast<int32_t>(std::strlen(name)),
                   false, precision);
}

// The layout statements; an error skips the rest up to "_plotparam".
void WriteLayout(ZvMemoryBlock* block, int32_t instance, int32_t fd, int32_t precision) {
  EngineContext* ctx = BlockEngine(block);
  const InstanceRecord* record = FindInstance(block, instance);
  const bool free_layout = record != nullptr && record->free_layout != 0;
  bool skipping = false;
  bool help_failed = false;
  for (int32_t i = 0; i < kLayoutCount; ++i) {
    const LayoutItem& item = kLayout[i];
    if (item.builtin == nullptr) continue;  // "_plot3d" comes with "_plotprops"
    const std::string_view var = item.variable;
    const bool text = var == "_title" || var == "_version" || var == "_help";
    if (!text && var != "_winsize") {
      if (skipping) continue;
      const bool free_only = var == "_plotpos" || var == "_plotsize" || var == "_plotspring";
      if (free_only && !free_layout) continue;
      const int outputs = var == "_plotprops" ? 2 : 1;
      int rc = CallUnderInstance(block, instance, item.builtin, 0, outputs);
      if (rc == kOk && var == "_plots" && !IsChar(ctx, 0)) {
        PopValue(ctx);
        rc = kErrWrongType;
      }
      if (rc == kOk) rc = DumpTop(ctx, fd, item.variable, precision);
      if (rc == kOk && outputs == 2) rc = DumpTop(ctx, fd, "_plot3d", precision);
      if (rc != kOk) skipping = true;
      continue;
    }
    if (text) {
      const char which = var == "_title" ? 't' : var == "_version" ? 'v' : 'h';
      // Text the application did not set at run time is skipped, which is
      // not a failure: only a failed write of "_help" holds "_winsize" back.
      if (PushInstanceText(block, instance, which, true) != kOk) continue;
      const int rc = DumpTop(ctx, fd, item.variable, precision);
      if (var == "_help") help_failed = rc != kOk;
      continue;
    }
    if (help_failed) continue;
    if (CallUnderInstance(block, instance, item.builtin, 0, 1) == kOk)
      (void)DumpTop(ctx, fd, item.variable, precision);
  }
}

}  // namespace

bool NameLeavesSearchPlaces(const char* name, int32_t length) {
  if (length > 0 && (name[0] == '/' || name[0] == '\\')) return true;
  int32_t part = 0;  // start of the current folder part
  for (int32_t i = 0; i <= length; ++i) {
    const char c = i < length ? name[i] : '/';
    if (c == ':') return true;
    if (c != '/' && c != '\\') continue;
    if (i - part == 2 && name[part] == '.' && name[part + 1] == '.') return true;
    part = i + 1;
  }
  return false;
}

int ParseDataFileHeader(const char* text, int32_t length, char* name, int32_t capacity,
                        int32_t* out_length) {
  if (text == nullptr || length < 5 || std::memcmp(text, kHeaderTag, 4) != 0) return kZvNotZVD;
  int32_t end = 4;
  while (end < length && static_cast<unsigned char>(text[end]) > 32) ++end;
  const int32_t n = end - 4;
  // A name that does not fit is a malformed header, not a memory shortage.
  if (n >= capacity) return kZvSyntaxError;
  std::memcpy(name, text + 4, static_cast<size_t>(n));
  name[n] = 0;
  if (out_length != nullptr) *out_length = n;
  return kOk;
}

int SaveApplicationData(ZvMemoryBlock** block_ref, int32_t instance, int32_t fd,
                        bool as_application, int32_t precision) {
  ZvMemoryBlock* block = *block_ref;
  EngineContext* ctx = BlockEngine(block);
  if (const int rc = FindInstanceHeader(block, instance, nullptr); rc != kOk) return rc;
  Out out{ctx, fd, block->line_ending};
  const std::string charset =
      block->charset_name != nullptr ? std::string("// charset=") + block->charset_name : "";
  if (as_application) {
    RecordText source;
    int32_t at = 0;
    if (FindFirstRecord(block, instance, kRecordSourceText, &at) != kOk)
      return kZvZVSrcNotAvailable;
    if (const int rc = GetSourceText(block, instance, &source); rc != kOk) return rc;
    if (!charset.empty()) {
      out.Put(charset);
      out.Eol();
    }
    WriteSourceForSave(out, source);
    if (out.rc != kOk) return out.rc;
  }
  (void)StreamSetBuffering(ctx, fd, 1);
  const int32_t frame = ctx->current_frame;
  int rc = kOk;
  int32_t output = 0;
  if (FindFirstRecord(block, instance, kRecordOutput, &output) == kOk) {
    int32_t header = 0;
    (void)FindInstanceHeader(block, instance, &header);
    HandlerRun run;
    run.event_code = kEventInit;
    run.fd = fd;
    run.kind_text = "output";
    rc = ExecuteHandler(block_ref, instance, output + 2 - header, run);
    block = *block_ref;
    ctx = BlockEngine(block);
  } else {
    const RecordText name = GetInstanceName(block, instance);
    if (name.length > 0) {
      out.Put(kHeaderTag, 4);
      out.Put(name.text, static_cast<size_t>(name.length));
      out.Eol();
      out.Eol();
    }
    if (!as_application && !charset.empty()) {
      out.Put(charset);
      out.Eol();
    }
    rc = out.rc;
    for (const int32_t id : DumpableUserVariables(block, instance)) {
      if (rc != kOk) break;
      if (!HasVariableValue(BlockVarStore(block), instance, 0, id)) continue;
      const std::string var = NameOf(block, id);
      if (!PushStoredValue(block, instance, 0, id, &rc)) {
        if (rc != kOk) break;
        rc = PushEmpty(ctx);
      }
      if (rc == kOk) rc = DumpTop(ctx, fd, var.c_str(), precision);
    }
    if (rc != kOk) {
      if (ctx->current_frame > frame) UnwindFrames(ctx, frame + 1);
      (void)StreamSetBuffering(ctx, fd, 0);
      return rc;
    }
    WriteLayout(block, instance, fd, precision);
  }
  if (as_application && rc == kOk) {
    out.ctx = ctx;
    out.Eol();
    out.Put("@}", 2);
    out.Eol();
    rc = out.rc;
  }
  if (ctx->current_frame > frame) UnwindFrames(ctx, frame + 1);
  (void)StreamSetBuffering(ctx, fd, 0);
  return rc;
}

int OpenApplicationOrData(ZvMemoryBlock** block_ref, int32_t* out_id, const char* name,
                          int32_t name_length, const char* library_path, const char* text,
                          int32_t length, bool keep_source, bool* out_is_data,
                          ExtensionCallback extension, void* extension_argument) {
  const int32_t n = name_length < 0 ? static_cast<int32_t>(std::strlen(name)) : name_length;
  if (const char* lib = GetFileExtension(BlockEngine(*block_ref), 'l'); lib != nullptr) {
    std::string suffixes(lib);
    suffixes.push_back('\0');
    if (MatchExtension(std::string(name, static_cast<size_t>(n)).c_str(), n, suffixes.c_str(), true))
      return kZvCannotOpenLib;
  }
  char app[kDataFileNameBytes];
  int32_t app_length = 0;
  const int header = ParseDataFileHeader(text, length, app, sizeof app, &app_length);
  ZvParseRequest request;
  request.library_path = library_path;
  request.keep_source = keep_source;
  request.extension = extension;
  request.extension_argument = extension_argument;
  if (header == kZvNotZVD) {
    request.name = name;
    request.name_length = n;
    request.text = text;
    request.text_length = length;
    const int rc = LoadApplicationWithRetry(block_ref, out_id, request);
    if (rc == kOk && out_is_data != nullptr) *out_is_data = false;
    return rc;
  }
  if (header != kOk) return header;
  // The application is found by its name beside the data file and along
  // the search path: a name that leaves those places (an absolute path, a
  // ".." part, a drive or URL scheme) is not looked for at all.
  if (out_is_data != nullptr) *out_is_data = true;
  if (NameLeavesSearchPlaces(app, app_length)) {
    return RaiseErrorCode(BlockEngine(*block_ref), kErrLibNotFound, -1, 0, app_length, app);
  }
  // The application named in the header: the parser reads it by name
  // through the library readers, with this whole text as its data text.
  request.name = app;
  request.name_length = app_length;
  request.data_text = text;
  request.data_length = length;
  return LoadApplicationWithRetry(block_ref, out_id, request);
}

int BuildDataRestoreFunction(ZvMemoryBlock* block, int32_t instance, const char* function,
                             const char* text, int32_t length) {
  std::string head = "function (";
  std::string defaults = "f; ";
  HandlerBlockView input;
  if (FindInputHandler(block, instance, &input)) {
    for (int32_t i = input.inputs - 1; i >= 0; --i) {
      const std::string var = NameOf(block, static_cast<int32_t>(input.input_ids[i]));
      head += var;
      if (i > 0) head += ",";
      defaults += var + "='" + kUndefined + "'; ";
    }
  } else {
    for (const int32_t id : DumpableUserVariables(block, instance)) {
      const std::string var = NameOf(block, id);
      head += var + ",";
      defaults += var + "='" + kUndefined + "'; ";
    }
    for (int32_t i = 0; i < kLayoutCount; ++i) {
      head += kLayout[i].variable;
      head += i + 1 < kLayoutCount ? "," : "";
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
      rc = RunInlineInputHandler(block, instance, input, outputs);
    } else {
      const std::string name = NameOf(block, input.function_id);
      const CallContextRecord saved = block->call_context;
      SetCallContext(&block->call_context, instance, block, false);
      rc = name.empty() ? kErrUnknownFun
                        : RunFunction(ctx, name.c_str(), static_cast<int32_t>(InstanceLibrary(block, instance)),
                                      outputs, input.outputs, IsSandboxMode(block, instance));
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
  int32_t left = kLayoutCount;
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
