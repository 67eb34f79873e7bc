#include "engine/interp/calls.h"

#include <cstring>

#include "engine/compiler/opcodes.h"
#include "engine/compiler/registry.h"
#include "engine/core/call_frame.h"
#include "engine/interp/interpreter_loop.h"

namespace kvx {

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

int ReturnInstruction(EngineContext* ctx) { return ReturnFromFunction(ctx); }

int LeaveFrameInstruction(EngineContext* ctx) { return PopCallFrame(ctx); }

// Calls by name and of function values need name resolution and feval,
// which this build does not have yet.
int CallFunctionInstruction(EngineContext*, const int16_t*) { return kErrNotSupported; }
int CallValueInstruction(EngineContext*, const int16_t*) { return kErrNotSupported; }
int MakeFunctionRefInstruction(EngineContext*, const int16_t*) { return kErrNotSupported; }

}  // namespace kvx
