#include "engine/interp/calls.h"

#include <cstring>

#include "engine/compiler/opcodes.h"
#include "engine/core/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/lent_values.h"
#include "engine/core/plain_calls.h"
#include "engine/compiler/function_table.h"
#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/indexed_assignment.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/function_values.h"
#include "engine/interp/name_resolution.h"

namespace kvx {

// Free lists among the top n items count as their elements; gives the count.
int ExpandFreeLists(EngineContext* ctx, int n, int* out_count) {
  int depth = 0, count = 0;
  for (int i = 0; i < n; ++i) {
    const ValueDescriptor d = ReadDescriptor(ctx, depth);
    if (IsContainerValue(d) && d.aux == kContainerFreeList) {
      RotateValues(ctx, depth + 1, 1);
      int32_t elements = 0;
      const int e = UnpackList(ctx, &elements);
      if (e != 0) return e;
      RotateValues(ctx, depth + elements, depth);
      depth += elements;
      count += elements;
    } else {
      ++depth;
      ++count;
    }
  }
  *out_count = count;
  return 0;
}


namespace {

struct FoundEntry {
  const LibraryEntry* entry = nullptr;
  const LibraryEntry* table = nullptr;
  int32_t record = -1;
  int32_t index = 0;  // within its table
};

// Library entry n counted over the records in registry order.
bool FindLibraryEntry(EngineContext* ctx, int32_t n, FoundEntry* out) {
  const LibraryRecord* records = GetLibraryRecords(ctx);
  if (records == nullptr || n < 0) return false;
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    if (n < records[r].count) {
      out->table = GetRecordTable(ctx, records[r]);
      out->entry = out->table + n;
      out->record = r;
      out->index = n;
      return true;
    }
    n -= records[r].count;
  }
  return false;
}

// In a sandboxed frame an entry is callable after a "!" marker of its table
// and not after a "@" marker (nor before any marker).
bool SandboxAllows(const FoundEntry& f) {
  bool allowed = false;
  for (int32_t i = 0; i < f.index; ++i) {
    if (f.table[i].name[0] == '!') allowed = true;
    if (f.table[i].name[0] == '@') allowed = false;
  }
  return allowed;
}

bool IsOrdinaryBuiltinName(const char* name) {
  const char c = name[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

void SetRunningType(EngineContext* ctx, const FoundEntry& f) {
  ctx->running_library_type = LibraryTypeId(f.record, f.entry->aux);
}

}  // namespace

int LibraryScalarOperator(EngineContext* ctx, int opcode) {
  FoundEntry f;
  if (opcode < kFirstLibraryOpcode || !FindLibraryEntry(ctx, opcode - kFirstLibraryOpcode, &f) ||
      f.entry->aux > 0 || f.entry->function == nullptr)
    return 0;
  bool lapack = false;
  for (int32_t i = 0; i < f.index && !lapack; ++i) lapack = std::strcmp(f.table[i].name, "=lapack") == 0;
  if (!lapack) return 0;
  const char* name = f.entry->name;
  if (std::strcmp(name, "mtimes") == 0) return '*';
  if (std::strcmp(name, "mrdivide") == 0) return '/';
  if (std::strcmp(name, "mldivide") == 0) return '\\';
  return 0;
}

int CallLibraryFunction(EngineContext* ctx, int opcode, int nargin, int nargout) {
  FoundEntry f;
  if (opcode < kFirstLibraryOpcode || !FindLibraryEntry(ctx, opcode - kFirstLibraryOpcode, &f))
    return kErrIllegal;
  if (f.entry->function == nullptr) return kErrIllegal;
  SetRunningType(ctx, f);
  return f.entry->function(ctx, nargin, nargout, EntrySelector(ctx, *f.entry));
}

int CallLibraryFromLoop(EngineContext* ctx, const int16_t* ins) {
  const int opcode = ins[0];
  FoundEntry f;
  if (opcode < kFirstLibraryOpcode || !FindLibraryEntry(ctx, opcode - kFirstLibraryOpcode, &f))
    return kErrNotSupported;
  const int32_t* frame = CurrentFrame(ctx);
  if (frame != nullptr && frame[kFrameSandbox] != 0 && !SandboxAllows(f))
    return kErrSecViolation;
  if (f.entry->aux > 0) return kErrWrongType46;
  // A library built-in reads copies (it may run code, or write its inputs).
  if (MayHaveLentValues(ctx)) {
    if (int e = MaterializeFrameLentValues(ctx)) return e;
  }
  SetCodePointer(ctx, ins + kLibraryCallLength);
  const int nargin = ins[1];
  const int nargout = ins[2];
  const uintptr_t selector = EntrySelector(ctx, *f.entry);
  if (IsOrdinaryBuiltinName(f.entry->name)) {
    if (f.entry->function == nullptr) return kErrIllegal;
    SetRunningType(ctx, f);
    return f.entry->function(ctx, nargin, nargout, selector);
  }
  if (std::strcmp(f.entry->name, "+genericFun") != 0 || f.entry->function == nullptr)
    return kErrIllegal;
  SetRunningType(ctx, f);
  auto hook = reinterpret_cast<GenericFunHook>(reinterpret_cast<void (*)()>(f.entry->function));
  return hook(ctx, nullptr, 0, 0, 1, nargin, nargout, selector);
}

int PushFunctionArgCount(EngineContext* ctx, int32_t library, bool nargout) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsBlockValue(d) && d.aux == kBlockInlineFunction) {
    const uint8_t* data =
        reinterpret_cast<const uint8_t*>(DataStackBase(ctx) + ctx->data_top - d.size);
    const uint8_t* captured = nullptr;
    const uint16_t* block = InlineBlockOf(data, d.size, &captured);
    int16_t count = static_cast<int16_t>(block[nargout ? kBlockNargoutWord : kBlockNarginWord]);
    DropValues(ctx, 0, 1);
    return PushReal(ctx, count);
  }
  // Names and function references need name resolution in the library.
  int in = 0, out = 0;
  if (const int err = GetFunctionValueArgCounts(ctx, 0, 0, library, &in, &out); err != 0)
    return err;
  PopValue(ctx);
  return PushReal(ctx, nargout ? out : in);
}

int ResumeLibraryCall(EngineContext* ctx, int32_t n) {
  const uint8_t* base = nullptr;
  switch (ctx->code_position.region) {
    case kCodeRegionCodeArea: base = reinterpret_cast<const uint8_t*>(CodeBase(ctx)); break;
    case kCodeRegionDataStack: base = reinterpret_cast<const uint8_t*>(DataStackBase(ctx)); break;
    case kCodeRegionHeap: base = reinterpret_cast<const uint8_t*>(HeapBase(ctx)); break;
    default: return kErrIllegal;
  }
  if (ctx->code_position.offset < 6) return kErrIllegal;
  int16_t ins[3];
  std::memcpy(ins, base + ctx->code_position.offset - 6, sizeof ins);
  const LibraryEntry* e = ins[0] >= 351 ? GetLibraryEntryByIndex(ctx, ins[0] - 351) : nullptr;
  if (e == nullptr || e->function == nullptr) return kErrIllegal;
  // Through the library call path, which sets the running library type id.
  return CallLibraryFunction(ctx, ins[0], ~n, ins[2]);
}

int ReturnInstruction(EngineContext* ctx) {
  int32_t resume = -1;
  const int rc = ReturnFromFunction(ctx, &resume);
  return rc != 0 || resume < 0 ? rc : ResumeLibraryCall(ctx, resume);
}

int LeaveFrameInstruction(EngineContext* ctx) {
  int32_t resume = -1;
  const int rc = PopCallFrame(ctx, &resume);
  return rc != 0 || resume < 0 ? rc : ResumeLibraryCall(ctx, resume);
}

int CallBuiltinByPointer(EngineContext* ctx, BuiltinFunction function, int nargin,
                         int nargout) {
  const LibraryRecord* records = GetLibraryRecords(ctx);
  for (int32_t r = 0; records != nullptr && r < ctx->library_count; ++r) {
    const LibraryEntry* table = GetRecordTable(ctx, records[r]);
    for (int32_t i = 0; i < records[r].count; ++i) {
      if (table[i].function != function) continue;
      ctx->running_library_type = LibraryTypeId(r, table[i].aux);
      return function(ctx, nargin, nargout, EntrySelector(ctx, table[i]));
    }
  }
  return function(ctx, nargin, nargout, ctx->default_selector);
}

int CallFunctionByName(EngineContext* ctx, const char* name, int32_t library, int nargin,
                       int nargout, bool sandbox, int run_flags) {
  ResolvedCallee callee;
  ResolveKinds kinds;
  int e = ResolveCallee(ctx, name, library, nargin, nargout, kinds, &callee);
  const DefinitionEntry* entry =
      callee.function >= 0 ? &DefinitionTable(ctx)[callee.function] : nullptr;
  if (e == 0 && (entry == nullptr || entry->code <= 0))
    e = RaiseErrorCode(ctx, kErrUndefFun, -1, 0, -1, name);
  if (e == 0) {
    const CodePosition caller = ctx->code_position;
    const uint16_t* block = CodeBase(ctx) + entry->code;
    const int32_t previous = ctx->current_frame;
    e = PushCallFrame(ctx, ctx->running != 0 ? &caller : nullptr, block, EntryLibrary(*entry),
                      callee.class_id, nargout, nargin);
    if (e == 0 && sandbox && (block[kBlockFlagsWord] & kBlockTrusted) == 0)
      CurrentFrame(ctx)[kFrameSandbox] = 1;
    // A frame left behind by a failed binding goes: no run will unwind it.
    if (e != 0 && ctx->current_frame != previous && previous >= 0) UnwindFrames(ctx, previous + 1);
  }
  if (e != 0) {
    // The message names the function already; no callee is added.
    ctx->error_callee_name[0] = 0;
    ctx->error_function = -1;
    ctx->error_line = 0;
    ctx->throw_as_caller = 0;
    PrintError(ctx, e, true);
    ctx->code_position.region = kCodeRegionNone;
    return e;
  }
  const CodePosition at{kCodeRegionCodeArea, 0, {0, 0, 0},
                        static_cast<uint32_t>(2 * (entry->code +
                                                   FunctionBlockCodeStart(reinterpret_cast<const int16_t*>(
                                                       CodeBase(ctx) + entry->code))))};
  // While a run is in progress this returns 0 at once and the outer loop
  // runs the function, returning to the caller's position.
  ctx->code_position = at;
  return ExecuteBytecode(ctx, run_flags);
}

namespace {

// Command text compiles a name it does not know as a variable into a call;
// eval text run before the call may have made it a variable of the
// workspace since. The nearest frame with variables when it is a workspace
// frame (not a function's), -1 otherwise.
int32_t WorkspaceScope(EngineContext* ctx) {
  const int32_t scope = NearestFunctionFrame(ctx);
  return scope >= 0 && FrameAt(ctx, scope)[kFrameCapacity] > 0 ? scope : -1;
}

// Whether a 32-byte slot name is the call site's name, the `length` bytes
// of text taken as one zero-terminated string (as strncmp compares them).
bool SlotNameIs(const char* slot_name, const char* text, int32_t length) {
  for (int32_t i = 0; i < kFrameNameBytes; ++i) {
    const char b = i < length ? text[i] : 0;
    if (slot_name[i] != b) return false;
    if (b == 0) return true;
  }
  return true;
}

// The first slot of the workspace frame scope with that name, bound or
// not; -1 when none has it.
int WorkspaceNameSlot(EngineContext* ctx, int32_t scope, const char* text, int32_t length) {
  const int count = FrameAt(ctx, scope)[kFrameVariables];
  // The frames between the current one and the scope have no variables, so
  // the scope's names are the ones the slots' lookups find, in one run.
  const char* names = count > 0 ? FrameNamesPointer(ctx, scope) : nullptr;
  if (names == nullptr) return -1;
  // The first bytes differ for most slots: those are passed over at once.
  const char first = length > 0 ? text[0] : 0;
  for (int slot = 0; slot < count; ++slot) {
    const char* slot_name = names + kFrameNameBytes * slot;
    if (slot_name[0] == first && SlotNameIs(slot_name, text, length)) return slot;
  }
  return -1;
}

// The slot of a bound variable of that name in the workspace frame scope,
// -1 otherwise.
int WorkspaceVariableSlot(EngineContext* ctx, int32_t scope, const char* text, int32_t length) {
  const int slot = WorkspaceNameSlot(ctx, scope, text, length);
  return slot >= 0 && FrameAt(ctx, scope)[kFrameHeaderWords + slot] != kUnboundSlot ? slot : -1;
}

// Whether the call site's name is a bound variable of the workspace frame
// scope; the slot found for the name is remembered until the frame's names
// may have changed. True as well when the name cannot be read.
bool NamesWorkspaceVariable(EngineContext* ctx, int32_t scope, int32_t name_id) {
  WorkspaceLookup& w = ctx->workspace_lookup;
  const int32_t count = FrameAt(ctx, scope)[kFrameVariables];
  if (w.generation != ctx->frame_names_generation || w.name_id != name_id || w.scope != scope ||
      w.count != count || name_id == 0) {
    const char* text = nullptr;
    int32_t length = 0;
    if (NameText(ctx, name_id, &text, &length) != 0) return true;
    if (length > kMaxCalleeNameLength) length = kMaxCalleeNameLength;
    w = WorkspaceLookup{ctx->frame_names_generation, name_id, scope, count,
                        WorkspaceNameSlot(ctx, scope, text, length)};
  }
  return w.slot >= 0 && FrameAt(ctx, scope)[kFrameHeaderWords + w.slot] != kUnboundSlot;
}

// The call's n arguments index the variable's value, as if the name had
// been known as a variable when the text was compiled.
int ReadWorkspaceVariable(EngineContext* ctx, int slot, int n, int r) {
  if (const int e = PushFrameVariable(ctx, slot); e != 0) return e;
  if (n == 0) return r == 0 ? (PopValue(ctx), kOk) : kOk;
  RotateValues(ctx, n + 1, n);  // the value under its indices
  return IndexValue(ctx, n, 0, false, GetCurrentLibrary(ctx), r);
}

// Whether one of the top n values is an object, whose class may have a
// method of the called name: such calls are resolved in full each time.
bool HasObjectArgument(EngineContext* ctx, int n) {
  const uint32_t* args = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords * n;
  for (int i = 0; i < n; ++i)
    if (IsContainerValue(args[kDescriptorWords * i + kFlagsWord]) &&
        IsObjectAux(args[kDescriptorWords * i + kAuxWord]))
      return true;
  return false;
}

// The workspace frame in which a call from the current frame may name a
// variable (WorkspaceScope), -1 when the current frame is a function's.
int32_t CallSiteScope(EngineContext* ctx, const int32_t* current) {
  // A current frame with variables is the nearest one.
  return current != nullptr && current[kFrameVariables] > 0
             ? (current[kFrameCapacity] > 0 ? ctx->current_frame : -1)
             : WorkspaceScope(ctx);
}

// The remembered compiled user function that a plain call from the current
// frame to name_id enters: its definition entry and class, or null.
[[gnu::always_inline]] inline const DefinitionEntry* PlainCallee(EngineContext* ctx,
                                                                const int32_t* current,
                                                                int32_t name_id,
                                                                int32_t* class_id) {
  const int32_t library = current[kFrameLibrary];
  if (const int32_t scope = CallSiteScope(ctx, current);
      scope >= 0 && NamesWorkspaceVariable(ctx, scope, name_id))
    return nullptr;
  int32_t function = -1;
  if (!RememberedUserFunction(ctx, name_id, library, &function, class_id) || function < 0)
    return nullptr;
  const DefinitionEntry& e = DefinitionTable(ctx)[function];
  return e.code > 0 ? &e : nullptr;
}

}  // namespace

const int16_t* PlainUserCall(EngineContext* ctx, const int16_t* operands) {
  const int n = operands[1];
  const int32_t* current = CurrentFrame(ctx);
  if (current == nullptr || n < 0 || HasObjectArgument(ctx, n)) return nullptr;
  int32_t classId = 0;
  const DefinitionEntry* e = PlainCallee(ctx, current, operands[0], &classId);
  return e != nullptr ? EnterPlainCall(ctx, e->code, EntryLibrary(*e), classId, operands[2], n)
                      : nullptr;
}

const int16_t* PlainUserCallWithScalar(EngineContext* ctx, const int16_t* operands, double x) {
  const int n = operands[1];
  const int32_t* current = CurrentFrame(ctx);
  if (current == nullptr || n < 1 || n > kSmallCallArgs || HasObjectArgument(ctx, n - 1))
    return nullptr;
  int32_t classId = 0;
  const DefinitionEntry* e = PlainCallee(ctx, current, operands[0], &classId);
  return e != nullptr
             ? EnterPlainCallWithScalar(ctx, e->code, EntryLibrary(*e), classId, operands[2], n, x)
             : nullptr;
}

namespace {

// The site of `sites` that remembers the call site's callee, filled when
// it does not yet; null when the call needs PlainUserCallWithScalar.
ScalarCallSites::Site* RememberedSite(EngineContext* ctx, ScalarCallSites* sites,
                                      const int16_t* operands, const int32_t* current) {
  if (sites->generation != ctx->function_generation ||
      sites->definitions != ctx->definition_count || sites->hidden != ctx->show_hidden_code) {
    *sites = ScalarCallSites{};
    sites->generation = ctx->function_generation;
    sites->definitions = ctx->definition_count;
    sites->hidden = static_cast<uint8_t>(ctx->show_hidden_code);
  }
  ScalarCallSites::Site& site = ScalarCallSiteOf(sites, operands);
  const uint64_t key = ScalarCallSiteKey(operands);
  const int32_t library = current[kFrameLibrary];
  if (site.operands != key || site.caller_library != library) {
    int32_t classId = 0;
    const DefinitionEntry* e = PlainCallee(ctx, current, operands[0], &classId);
    if (e == nullptr) return nullptr;
    site.operands = key;
    site.caller_library = library;
    site.entered = ReadScalarCallShape(CodeBase(ctx) + e->code, e->code, EntryLibrary(*e),
                                       classId, operands[1], operands[2], &site.shape);
  }
  return site.entered ? &site : nullptr;
}

}  // namespace

const int16_t* ScalarArgumentsCall(EngineContext* ctx, ScalarCallSites* sites,
                                   const int16_t* operands, double x) {
  const int32_t* current = CurrentFrame(ctx);
  // From a function's frame the name cannot be a workspace variable.
  if (current != nullptr && current[kFrameVariables] > 0 && current[kFrameCapacity] == 0) {
    if (const ScalarCallSites::Site* site = RememberedSite(ctx, sites, operands, current)) {
      const int16_t* entry = nullptr;
      switch (operands[1]) {
        case 1: entry = EnterScalarCallFrame<1>(ctx, site->shape, x); break;
        case 2: entry = EnterScalarCallFrame<2>(ctx, site->shape, x); break;
        case 3: entry = EnterScalarCallFrame<3>(ctx, site->shape, x); break;
        default: break;
      }
      if (entry != nullptr) return entry;
    }
  }
  return PlainUserCallWithScalar(ctx, operands, x);
}

int32_t RememberedCalleeCode(EngineContext* ctx, const int16_t* operands, int32_t* library) {
  const int32_t* current = CurrentFrame(ctx);
  if (current == nullptr) return 0;
  int32_t classId = 0;
  const DefinitionEntry* e = PlainCallee(ctx, current, operands[0], &classId);
  if (e == nullptr) return 0;
  if (library != nullptr) *library = EntryLibrary(*e);
  return e->code;
}

int CallFunctionInstruction(EngineContext* ctx, const int16_t* operands, bool* plain) {
  const int32_t nameId = operands[0];
  const int n = operands[1];
  const int r = operands[2];
  const int32_t* current = CurrentFrame(ctx);
  const int32_t library = current == nullptr ? 0 : current[kFrameLibrary];
  const bool objects = HasObjectArgument(ctx, n);
  const int32_t scope = CallSiteScope(ctx, current);
  // The name as the call site holds it, cut to the longest callee name.
  const char* text = nullptr;
  int32_t length = 0;
  auto read_name = [&]() {
    const int e = NameText(ctx, nameId, &text, &length);
    if (length > kMaxCalleeNameLength) length = kMaxCalleeNameLength;
    return e;
  };
  char name[kMaxCalleeNameLength + 1];
  auto copy_name = [&]() {
    std::memcpy(name, text, static_cast<size_t>(length));
    name[length] = 0;
  };
  // A user function's frame binds lent arguments; every other callee (an
  // indexed variable, a built-in, a method) takes copies.
  auto copy_lent = [&]() { return MayHaveLentValues(ctx) ? MaterializeFrameLentValues(ctx) : 0; };
  // Only in a workspace scope can the name have become a variable since it
  // was compiled.
  if (scope >= 0 || objects) {
    if (const int e = read_name(); e != 0) return e;
    if (const int slot = scope >= 0 ? WorkspaceVariableSlot(ctx, scope, text, length) : -1;
        slot >= 0) {
      if (const int e = copy_lent(); e != 0) return e;
      return ReadWorkspaceVariable(ctx, slot, n, r);
    }
    if (objects) {
      copy_name();
      if (const int e = copy_lent(); e != 0) return e;
      return SetUpCallByName(ctx, name, library, n, r, false, false, true);
    }
  }
  int32_t function = -1;
  int32_t classId = 0;
  const bool remembered = RememberedUserFunction(ctx, nameId, library, &function, &classId);
  if (!remembered) function = CachedUserFunction(ctx, nameId, library, &classId);
  if (function >= 0) {
    const bool compiled = DefinitionTable(ctx)[function].code > 0;
    const int e = EnterUserFunction(ctx, function, classId, n, r, true);
    if (plain != nullptr) *plain = e == kOk && remembered && compiled;
    return e;
  }
  // No user function has the name: a built-in's, or an error.
  if (text == nullptr)
    if (const int e = read_name(); e != 0) return e;
  copy_name();
  if (const int e = copy_lent(); e != 0) return e;
  return SetUpCallByName(ctx, name, library, n, r, false, true, true);
}

int CallValueInstruction(EngineContext* ctx, const int16_t* operands) {
  int m = operands[0];
  const int nargout = operands[1];
  if (m < 1) return kErrTooFewArgin;
  const ValueDescriptor top = ReadDescriptor(ctx, 0);
  bool fevalForm = IsPlainValue(top) && top.size == 0;
  if (fevalForm) {
    PopValue(ctx);
    --m;
  } else if (IsChar(ctx, 0)) {
    // A callee named by text: the name is taken and the text popped, so the
    // operands below it are not moved under it and back again.
    char name[kMaxCalleeNameLength + 1];
    int length = 0;
    if (CopyTextToBuffer(ctx, 0, name, kMaxCalleeNameLength, &length) == kOk && length > 0) {
      name[length] = 0;
      PopValue(ctx);
      int count = 0;
      if (const int e = ExpandFreeLists(ctx, m - 1, &count); e != 0) return e;
      return SetUpCallByName(ctx, name, GetCurrentLibrary(ctx), count, nargout, false, false,
                             true);
    }
    RotateValues(ctx, m, m - 1);
  } else {
    RotateValues(ctx, m, m - 1);  // the function value becomes the deepest item
  }
  // Free lists among the items count as their elements.
  int count = 0;
  const int items = fevalForm ? m : m - 1;
  if (const int e = ExpandFreeLists(ctx, items, &count); e != 0) return e;
  const int k = fevalForm ? count : count + 1;
  return SetUpFunctionValueCall(ctx, false, GetCurrentLibrary(ctx), k, nargout, true);
}

int MakeFunctionRefInstruction(EngineContext* ctx, const int16_t* operands) {
  const int32_t index = operands[0];
  int32_t library = 0;
  if (index >= 0 && index < ctx->definition_count) {
    const DefinitionEntry& e = DefinitionTable(ctx)[index];
    library = IsFunctionEntry(e) ? EntryLibrary(e) : index;
  }
  if (!IsChar(ctx, 0)) return kErrWrongType46;
  char name[kMaxCalleeNameLength + 1];
  int length = 0;
  int e = CopyTextToBuffer(ctx, 0, name, kMaxCalleeNameLength, &length);
  if (e == kErrObjTooLarge) return kErrFunNotFound;
  if (e != 0) return e;
  if (length == 0) return kErrNullName;
  if (const int bad = CheckNoNulInName(name, length)) return bad;
  PopValue(ctx);
  e = PushFunctionReference(ctx, name, length, library);
  if (e != 0) RestorePoppedValue(ctx);
  return e;
}

}  // namespace kvx
