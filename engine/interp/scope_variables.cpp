/*
 * Resolves the current scope to a frame on the descriptor stack and works on that frame's slots. A
 * slot holds a heap block that is either the value itself or a small binding block, which names an
 * entry of the definition table whose code field holds the shared value's block. Declaring a
 * global or persistent writes such a binding, and the queries on a value's kind look through it.
 * Clearing matches names against the frame's name table, and trace lines go to the stream in the
 * context. The instruction functions near the end only forward to the variable routines of the
 * core.
 */
#include "engine/interp/scope_variables.h"

#include <cstdio>
#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/core/call_frame.h"
#include "engine/core/engine_services.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/interp/function_source.h"
#include "engine/interp/sandbox.h"
#include "engine/core/stream.h"

namespace kvx {

namespace {

// Block sizes count 8-byte heap words, while the fields of a block are indexed as 32-bit words: 6
// words are 48 bytes, indices 0 to 11.
inline constexpr int kBindingBlockWords = 6;
inline constexpr int kEmptyValueBlockWords = 2;
inline constexpr int kTraceNameChars = 16;
inline constexpr int kTraceLineBytes = 80;
inline constexpr int32_t kIoControlFlush = 5;

// The scope: the nearest frame with variables, or the base frame; -1 none.
int32_t ScopeFrame(EngineContext* ctx) {
  // With no frame above the base, a base workspace frame is the scope even when it has no
  // variables yet, which the walk below would pass over.
  if (ctx->current_frame < 1) {
    if (ctx->descriptor_top > 0 && FrameAt(ctx, 0)[kFrameCallerRegion] == kBaseFrameRegion)
      return 0;
  }
  int32_t frame = ctx->current_frame;
  while (frame >= 0) {
    const int32_t* f = FrameAt(ctx, frame);
    if (f[kFrameVariables] > 0) return frame;
    if (f[kFrameLink] < 1) break;
    // The link is a distance back, not an index: from frame 7 with link 3 the walk goes on at
    // frame 4. A link below 1 ends the chain.
    frame -= f[kFrameLink];
  }
  return -1;
}

// Raw slot word of slot i of the scope (a binding is not followed).
int32_t* ScopeSlot(EngineContext* ctx, int slot) {
  const int32_t frame = ScopeFrame(ctx);
  if (frame < 0 || slot < 0 || slot >= FrameAt(ctx, frame)[kFrameVariables]) return nullptr;
  return FrameAt(ctx, frame) + kFrameHeaderWords + slot;
}

// A name that fills its whole field has no terminating zero, so the count stops at the field size
// as well.
size_t NameLength(const char* name) {
  size_t n = 0;
  while (n < static_cast<size_t>(kFrameNameBytes) && name[n] != 0) ++n;
  return n;
}

// Descriptor of slot i's value, following a global binding; false when the
// slot is undefined.
bool SlotValueDescriptor(EngineContext* ctx, int slot, ValueDescriptor* out) {
  const int32_t* s = ScopeSlot(ctx, slot);
  if (s == nullptr || *s <= 0) return false;
  const uint32_t* w = HeapBlockWords(ctx, *s);
  if (IsVarRefValue(w[kFlagsWord])) {
    // The binding stores a definition index, not a value block, so the value is looked up afresh
    // here at each call. Index 0 counts as no definition, as in the search of
    // DeclareGlobalVariable, which starts at 1.
    const int32_t def = static_cast<int32_t>(w[kBindingDefinition]);
    if (def <= 0 || def >= ctx->definition_count) return false;
    const int32_t value = DefinitionTable(ctx)[def].code;
    if (value <= 0) return false;
    w = HeapBlockWords(ctx, value);
  }
  std::memcpy(out, w, sizeof *out);
  return true;
}

}  // namespace

void GetScopeVariableNames(EngineContext* ctx, const char** names, int32_t* count) {
  *names = nullptr;
  *count = 0;
  const int32_t frame = ScopeFrame(ctx);
  if (frame < 0) return;
  *names = FrameNamesPointer(ctx, frame);
  *count = *names != nullptr ? FrameAt(ctx, frame)[kFrameVariables] : 0;
}

int DeclareGlobalVariable(EngineContext* ctx, int slot, int32_t owner) {
  int32_t* s = ScopeSlot(ctx, slot);
  if (s == nullptr) return kErrIllegal;
  // The slot's old value goes before the binding is made. When a later step fails, the slot stays
  // unbound and the old value is not restored.
  if (*s > 0) FreeVariableBlock(ctx, *s);
  *s = kUnboundSlot;
  ctx->workspace_kept_slots = 0;  // the slot may be one of the base workspace's
  const char* names = nullptr;
  int32_t count = 0;
  GetScopeVariableNames(ctx, &names, &count);
  if (names == nullptr || slot >= count) return kErrIllegal;
  const char* name = names + static_cast<size_t>(kFrameNameBytes) * slot;
  int32_t name_id = 0;
  int e = InternName(ctx, name, static_cast<int32_t>(NameLength(name)), kFrameNameBytes, &name_id);
  if (e != 0) return e;
  int32_t def = -1;
  DefinitionEntry* table = DefinitionTable(ctx);
  for (int32_t i = 1; i < ctx->definition_count; ++i) {
    // The owner is part of the key, so persistents of one name in two functions stay apart, and
    // both differ from the global of that name. The entry must already exist: none is added here,
    // and a missing one ends in kErrIllegal.
    if (table[i].head == kDefHeadVariable && table[i].info == name_id && table[i].extra == owner) {
      def = i;
      break;
    }
  }
  if (def < 0) return kErrIllegal;
  // A code of -1 marks a definition without a value. The first declaration gives it a zeroed
  // descriptor, which is []; later ones find the block there and share it, keeping its contents.
  if (table[def].code == -1) {
    int32_t value = 0;
    e = AllocHeapBlock(ctx, kEmptyValueBlockWords, &value);
    if (e != 0) return e;
    std::memset(HeapBlockWords(ctx, value), 0, 8 * kEmptyValueBlockWords);
    // The table is fetched again after the allocation instead of going through the pointer taken
    // before it.
    DefinitionTable(ctx)[def].code = value;
  }
  int32_t block = 0;
  e = AllocHeapBlock(ctx, kBindingBlockWords, &block);
  if (e != 0) return e;
  uint32_t* w = HeapBlockWords(ctx, block);
  std::memset(w, 0, 8 * kBindingBlockWords);
  w[kFlagsWord] = kFlagVarRef;
  w[kSizeWord] = kVarRefDataWords;
  w[5] = kRefKindGlobalBinding;
  w[kBindingDefinition] = static_cast<uint32_t>(def);
  w[kBindingSlotNumber] = static_cast<uint32_t>(slot);
  // The slot may have moved with the heap allocation: locate it again.
  s = ScopeSlot(ctx, slot);
  if (s == nullptr) return kErrIllegal;
  *s = block;
  return 0;
}

int DeclareGlobalInstruction(EngineContext* ctx, int slot, int kind) {
  const int32_t* f = CurrentFrame(ctx);
  // The sandbox test comes before anything is touched, so a refused declaration leaves the slot
  // with its value.
  if (f != nullptr && f[kFrameSandbox] != 0) return kErrSecViolationGlobal;
  const int32_t owner = kind == 0 ? -1 : (f != nullptr ? f[kFrameFunction] : -1);
  return DeclareGlobalVariable(ctx, slot, owner);
}

int BuiltinClear(EngineContext* ctx, int nargin) {
  const char* names = nullptr;
  int32_t count = 0;
  GetScopeVariableNames(ctx, &names, &count);
  if (nargin <= 0) {
    for (int32_t i = 0; i < count; ++i) ClearVariable(ctx, i);
    return 0;
  }
  // The arguments stay on the stack until all are handled and are dropped together at the end. An
  // error returns at once, with the arguments still there and the variables cleared so far staying
  // cleared.
  for (int k = nargin - 1; k >= 0; --k) {
    char* text = nullptr;
    int len = 0;
    const int e = GetText(ctx, k, &text, &len);
    if (e != 0) return e;
    // Only a sole argument can be the option, and anything after the f is ignored. Beside other
    // arguments, -f is compared as a variable name.
    if (nargin == 1 && len >= 2 && text[0] == '-' && text[1] == 'f') {
      if (int rc = CheckNotSandboxed(ctx)) return rc;
      if (IsInFunction(ctx)) return kErrBadContext;
      for (int32_t i = 1; i < ctx->definition_count; ++i)
        if (DefinitionTable(ctx)[i].head < 0) RemoveFunctionCode(ctx, i);
      continue;
    }
    const size_t n = static_cast<size_t>(len) < static_cast<size_t>(kFrameNameBytes)
                         ? static_cast<size_t>(len)
                         : static_cast<size_t>(kFrameNameBytes);
    for (int32_t i = 0; names != nullptr && i < count; ++i) {
      const char* name = names + static_cast<size_t>(kFrameNameBytes) * i;
      // The byte after the match must end the name: "ab" agrees with the first two bytes of "abc",
      // but the third is not zero, so abc is kept. A name of full field length has no such byte,
      // hence the test of n first. A name that matches no slot is passed over without an error.
      if (std::memcmp(name, text, n) == 0 && (n == kFrameNameBytes || name[n] == 0)) {
        ClearVariable(ctx, i);
        break;
      }
    }
  }
  DropValues(ctx, 0, nargin);
  return 0;
}

// The text and its newline are separate writes, so the 80 bytes do not include the newline. The
// stream is then flushed, and failures of all three calls are ignored.
void WriteTraceLine(EngineContext* ctx, const char* name, size_t name_len, int32_t line,
                    const char* text, size_t text_len) {
  char buf[kTraceLineBytes];
  size_t n = name_len < kTraceNameChars ? name_len : kTraceNameChars;
  std::memcpy(buf, name, n);
  while (n < kTraceNameChars) buf[n++] = ' ';
  n += static_cast<size_t>(std::snprintf(buf + n, sizeof buf - n, "%5u ",
                                         static_cast<unsigned>(line)));
  const size_t room = sizeof buf - n;
  const size_t t = text_len < room ? text_len : room;
  std::memcpy(buf + n, text, t);
  n += t;
  const int32_t fd = static_cast<int32_t>(ctx->trace_arg);
  (void)StreamWrite(ctx, fd, buf, static_cast<int32_t>(n));
  (void)StreamWrite(ctx, fd, "\n", 1);
  (void)StreamIoControl(ctx, fd, kIoControlFlush, 0, nullptr, nullptr);
}

void TraceLine(EngineContext* ctx, int32_t function, int32_t line) {
  const char* text = nullptr;
  int32_t length = 0;
  if (!GetSourceLine(ctx, function, line, &text, &length)) return;
  const char* name = nullptr;
  size_t name_len = 0;
  if (GetFunctionName(ctx, function, &name, &name_len) != 0) return;
  WriteTraceLine(ctx, name, name_len, line, text, static_cast<size_t>(length));
}

bool IsSlotBoundToGlobal(EngineContext* ctx, int slot) {
  const int32_t* s = ScopeSlot(ctx, slot);
  if (s == nullptr || *s <= 0 || !IsVarRefValue(HeapBlockWords(ctx, *s)[kFlagsWord])) return false;
  const int32_t def = static_cast<int32_t>(HeapBlockWords(ctx, *s)[kBindingDefinition]);
  if (def < 1 || def >= ctx->definition_count) return false;
  const DefinitionEntry& e = DefinitionTable(ctx)[def];
  // Persistents use the same kind of binding; only the owner of -1 tells a global from them.
  return e.head == kDefHeadVariable && e.extra == -1;
}

// The result is 0 both for an undefined slot and for a value that is no container, so it cannot
// serve as a test for being defined.
uint32_t GetVariableContainerKind(EngineContext* ctx, int slot) {
  ValueDescriptor d;
  if (!SlotValueDescriptor(ctx, slot, &d)) return 0;
  return IsContainerValue(d) ? d.aux : 0;
}

uint32_t GetVariableBlockKind(EngineContext* ctx, int slot) {
  ValueDescriptor d;
  if (!SlotValueDescriptor(ctx, slot, &d)) return 0;
  return IsBlockValue(d) ? d.aux : 0;
}

// An undefined slot still returns kOk, so callers must look at *defined before they count on a
// value on the stack.
int PushScopeVariableValue(EngineContext* ctx, int slot, bool* defined) {
  const int32_t* s = ScopeSlot(ctx, slot);
  const int32_t block = s != nullptr && *s > 0 ? EffectiveVariableBlock(ctx, *s) : -1;
  *defined = block > 0;
  return *defined ? PushStoredValue(ctx, block) : kOk;
}

int LoadVarInstruction(EngineContext* ctx, int slot) { return LoadVariableOrArgument(ctx, slot); }
int LoadVarLentInstruction(EngineContext* ctx, int slot) {
  return LoadVariableLentOrArgument(ctx, slot);
}
int StoreVarInstruction(EngineContext* ctx, int slot) { return StoreVariable(ctx, slot); }
int IncrementVarInstruction(EngineContext* ctx, int slot, double step) {
  return IncrementVariable(ctx, slot, step);
}
void ClearVarInstruction(EngineContext* ctx, int slot) { ClearVariable(ctx, slot); }
// Only the read form falls back to an argument; a reference for writing is made to the variable
// itself.
int PushVarRefInstruction(EngineContext* ctx, int slot, int for_write) {
  return for_write != 0 ? PushVariableRef(ctx, slot, 1) : PushVariableRefOrArgument(ctx, slot);
}
int DereferenceInstruction(EngineContext* ctx) { return DereferenceTop(ctx); }
int AssignRefInstruction(EngineContext* ctx) { return AssignThroughRef(ctx); }

void ReleaseCurrentErrorRecord(EngineContext* ctx) {
  FreeVariableBlock(ctx, ctx->current_error_record);
  ctx->current_error_record = -1;
}

}  // namespace kvx
