// Library tables and the registry of registered tables. Library built-ins
// are called by opcode 351 + their global index over all registered tables in
// registry order, and library value types are numbered by record position, so
// the registration order is part of what compiled code means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/core/context.h"
#include "engine/core/value_format.h"

namespace kvx {

// A library built-in: inputs and outputs are on the value stack; the
// selector is the entry's (or the context's default for 0).
using BuiltinFunction = int (*)(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The hook of a "+genericFun" entry, which resolves a name the compiler does
// not know. The compiler calls it with the name, its length and the scope
// (library) being compiled, flag 0 and no arguments: 0 means the name is the
// hook's, and the compiler emits a call of the hook with the name as first
// argument. When the entry's row takes at most one input, the hook's answer
// is a value: a "(" after the name indexes it instead of passing arguments.
// Running code calls it with the name null, flag 1 and the call's argument
// counts (the name is then the deepest input).
using GenericFunHook = int (*)(EngineContext* ctx, const char* name, int32_t length,
                               int32_t scope, int flag, int nargin, int nargout,
                               uintptr_t selector);

inline constexpr int kLibraryNameBytes = 32;
inline constexpr int8_t kAnyCount = 64;        // maximum inputs/outputs: any number
inline constexpr int8_t kAnyNamedCount = 65;   // maximum inputs: any, named arguments accepted
inline constexpr int kMaxLibraryAux = 127;

// One row of a library table. The function and selector words are pointer
// sized here, so a row is larger than on 32-bit hosts; the field order and
// the row positions are what tables and compiled code rely on.
struct LibraryEntry {
  BuiltinFunction function;  // none for markers and features; hooks cast theirs
  uintptr_t selector;        // last argument of every call; 0: the default selector
  int32_t aux;               // value type of a method (>0) or type function (<0)
  char name[kLibraryNameBytes];  // NUL-terminated; the first character classifies
  int8_t min_inputs;
  int8_t max_inputs;
  int8_t min_outputs;
  int8_t max_outputs;
};
inline constexpr size_t kLibraryEntrySize = 2 * sizeof(uintptr_t) + 4 + kLibraryNameBytes + 4;
static_assert(sizeof(LibraryEntry) == kLibraryEntrySize);
static_assert(kLibraryEntrySize % 8 == 0);
static_assert(offsetof(LibraryEntry, name) == 2 * sizeof(uintptr_t) + 4);
inline constexpr int kLibraryEntryWords = kLibraryEntrySize / 8;

// What a row is. The stored name carries the kind in its first character
// ("!" a library marker, "@" a section marker inside a table, "=" a
// feature, "+" a hook); a built-in's name is stored as it is.
enum class RowKind : uint8_t { kBuiltin, kLibrary, kSection, kFeature, kHook };

// The argument limits of a row; a hook row may carry a mode in min_inputs.
struct RowLimits {
  int8_t min_inputs = 0;
  int8_t max_inputs = 0;
  int8_t min_outputs = 0;
  int8_t max_outputs = 0;
};

// Every table row is built here: the kind's character before the name (cut
// to fit its field), the limits, the function (RowWord for a hook or a
// table stored in the function word), the selector and the auxiliary word.
constexpr LibraryEntry LibraryRow(RowKind kind, const char* name, RowLimits limits = {},
                                  BuiltinFunction fn = nullptr, uintptr_t selector = 0,
                                  int32_t aux = 0) {
  LibraryEntry e{};
  e.function = fn;
  e.selector = selector;
  e.aux = aux;
  int at = 0;
  switch (kind) {
    case RowKind::kBuiltin: break;
    case RowKind::kLibrary: e.name[at++] = '!'; break;
    case RowKind::kSection: e.name[at++] = '@'; break;
    case RowKind::kFeature: e.name[at++] = '='; break;
    case RowKind::kHook: e.name[at++] = '+'; break;
  }
  for (int i = 0; name[i] != 0 && at < kLibraryNameBytes - 1; ++i) e.name[at++] = name[i];
  e.min_inputs = limits.min_inputs;
  e.max_inputs = limits.max_inputs;
  e.min_outputs = limits.min_outputs;
  e.max_outputs = limits.max_outputs;
  return e;
}

// The function word of a hook row (its own signature) or of a row that
// stores a table's address there ("+errmsgtable").
template <typename T>
BuiltinFunction RowWord(T* pointer) {
  if constexpr (std::is_function_v<T>) {
    return reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(pointer));
  } else {
    return reinterpret_cast<BuiltinFunction>(
        reinterpret_cast<void (*)()>(const_cast<std::remove_const_t<T>*>(pointer)));
  }
}

// One registered table. A copied table lives in the block and is held as
// its offset from the context; otherwise table is the caller's address.
struct LibraryRecord {
  uintptr_t table;
  int32_t count;   // entries before the ending entry
  uint8_t flag;    // set by SetLibraryFlag
  uint8_t copied;  // 1 when the table is a copy inside the block
  // The table's first "+storedinput" row (StoredInputHook), -1 for none,
  // kFunctionStoredInputs when it has no such row but built-ins with a hook
  // of their own (SetStoredInputHookOf); found once when it is registered.
  int16_t stored_input_row = -1;
};
inline constexpr int16_t kFunctionStoredInputs = -2;
inline constexpr size_t kLibraryRecordSize = sizeof(LibraryRecord);
static_assert(kLibraryRecordSize == sizeof(uintptr_t) + 8);

// 8-byte words of the record array for c records (none without records).
constexpr int32_t LibraryRecordWords(int32_t c) {
  return c == 0 ? 0 : static_cast<int32_t>(kLibraryRecordSize * c / 8) + 1;
}
// 8-byte words of the copied-table area for n copied entries.
constexpr int32_t CopiedTableWords(int32_t n) { return kLibraryEntryWords * n + 1; }

// Free words the data stack keeps when the library area grows.
inline constexpr int32_t kLibraryAreaReserveWords = 100;

// Type id of a library value type: 7 + 128 * record index + |aux|.
constexpr int32_t LibraryTypeId(int32_t record, int32_t aux) {
  return 7 + 128 * record + (aux < 0 ? -aux : aux);
}

// The kind of a stored row, read from its name.
constexpr RowKind RowKindOf(const LibraryEntry& e) {
  switch (e.name[0]) {
    case '!': return RowKind::kLibrary;
    case '@': return RowKind::kSection;
    case '=': return RowKind::kFeature;
    case '+': return RowKind::kHook;
    default: return RowKind::kBuiltin;
  }
}

inline bool IsLibraryMarker(const LibraryEntry& e) { return e.name[0] == '!' || e.name[0] == '@'; }
inline bool IsFeatureEntry(const LibraryEntry& e) { return e.name[0] == '='; }
inline bool IsHookEntry(const LibraryEntry& e) { return e.name[0] == '+'; }

// The record array (null without registry) and the entries of a record.
const LibraryRecord* GetLibraryRecords(EngineContext* ctx);
const LibraryEntry* GetRecordTable(EngineContext* ctx, const LibraryRecord& record);

// Adds the table at the front (at_front) or the end of the registry.
// 600 for a table already registered or an aux outside -127..127; 3 when the
// data stack lacks room. A missing or empty table registers nothing.
[[nodiscard]] int RegisterLibrary(EngineContext* ctx, const LibraryEntry* table, bool at_front);

// Removes the record of the caller's table (not a copied one) and the records
// after it (before_too false) or before it (true), gives the record words back
// to the data stack and empties the engine (ResetEngine without defaults).
// Nothing happens when the table is not registered.
void UnregisterLibrary(EngineContext* ctx, const LibraryEntry* table, bool before_too);

// Later registrations copy their tables into the block.
void SetCopyLibraryTables(EngineContext* ctx, bool copy);

// Sets the flag of every record holding a "!" marker of that name: 403 at
// the first "@" marker of the name, else 222 once all are visited.
[[nodiscard]] int SetLibraryFlag(EngineContext* ctx, const char* name, uint8_t flag);

void SetDefaultSelector(EngineContext* ctx, uintptr_t selector);
// Sets the selector of every entry of that function in the tables copied
// into the block; tables registered in place stay as their owner made them.
void SetFunctionSelector(EngineContext* ctx, BuiltinFunction function, uintptr_t selector);
// The selector a call of the entry receives.
inline uintptr_t EntrySelector(const EngineContext* ctx, const LibraryEntry& e) {
  return e.selector != 0 ? e.selector : ctx->default_selector;
}

// ---- Stored inputs -------------------------------------------------------------

// A variable's stored value, read-only: its descriptor and its data words,
// as a copy of it pushed onto the data stack would hold them.
struct StoredValueView {
  ValueDescriptor descriptor;
  const uint64_t* data;
};

// Where a hook may write its one result instead of pushing it (`target`,
// null for none): the data words of the variable block that the store right
// after the call would write the pushed result into, in place, when it has
// exactly `size` data words. A hook that writes its result there (every data
// word of it) sets `descriptor` to the descriptor the push would have had
// and `written`; the store is then made without the push and its copy.
struct StoredResultTarget {
  uint64_t* data = nullptr;
  uint32_t size = 0;
  ValueDescriptor descriptor{};
  bool written = false;
};

// The function of a "+storedinput" hook row. The interpreter offers it the
// calls of the built-ins of its own table whose one input is a variable
// (the variable's load right before the call; small values are copied as
// always), with the variable's stored value in place of a copy pushed onto
// the data stack; a hook of a function's own (SetStoredInputHookOf) is
// also offered calls of two inputs, each a variable loaded right before
// the call, the first of them not small (inputs[0], inputs[1]; nargin the
// count): `function` and `selector` are the ones the call would pass,
// nargout its outputs. It
// either pushes exactly what `function` would push for that copy, leaving
// the stacks otherwise as they were, and answers true; or it answers false
// with nothing changed (not even the refused-room word), and the value is
// loaded and the built-in called as always. So it never fails: every call
// that would raise an error, poll for an interrupt, convert its input or
// run code is left to the built-in. It reads the stored value only, and
// must not allocate in the variable heap (which may move it). With a
// target, it may write its result there instead of pushing it.
using StoredInputHook = bool (*)(EngineContext* ctx, BuiltinFunction function, uintptr_t selector,
                                 const StoredValueView* inputs, int nargin, int nargout,
                                 StoredResultTarget* target);

// A "+storedinput" hook for the calls of one built-in function, for a table
// whose fixed row order leaves no room for a hook row: it is offered the
// calls of that function of one or of two inputs, each input a variable
// loaded right before the call, as a table's hook is offered them. Set for
// the whole process, before the tables holding the function are registered;
// at most kFunctionStoredInputHooks functions have one.
inline constexpr int kFunctionStoredInputHooks = 8;
void SetStoredInputHookOf(BuiltinFunction function, StoredInputHook hook);
// The hook set for `function`, null for none.
StoredInputHook StoredInputHookOf(BuiltinFunction function);

// A call of a library entry through its table's "+storedinput" hook.
struct StoredInputRoute {
  StoredInputHook hook = nullptr;
  const LibraryEntry* entry = nullptr;  // the entry called
  int32_t record = -1;                  // the record of its table
  bool functions_own = false;           // the hook is the function's own
};

// The route of library entry `index` (global); false when no entry has that
// index or its table has no "+storedinput" hook.
bool FindStoredInputRoute(EngineContext* ctx, int32_t index, StoredInputRoute* out);

// Entry at a global index, null past the end.
const LibraryEntry* GetLibraryEntryByIndex(EngineContext* ctx, int32_t index);

// First entry named exactly name after the entry `after` (null: from the
// start), of type id type_id or -type_id (0: any); *out_index gets its global
// index, or the total entry count when none.
const LibraryEntry* FindBuiltin(EngineContext* ctx, const char* name, const LibraryEntry* after,
                                int32_t type_id, int32_t* out_index);

// First "!" or "@" marker whose name after the marker is library_name.
const LibraryEntry* FindLibraryMarker(EngineContext* ctx, const char* library_name);
// The name after the marker character of a marker entry, null otherwise.
const char* GetMarkerLibraryName(EngineContext* ctx, const LibraryEntry* entry);
// Name of the library the registered entry belongs to, null when unknown.
const char* GetEntryLibraryName(EngineContext* ctx, const LibraryEntry* entry);

// True when a registered "=" entry carries exactly that feature name.
bool HasFeature(EngineContext* ctx, const char* feature);

// Built-in hasfeature(name): logical true when the text names a feature.
[[nodiscard]] int BuiltinHasfeature(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// Name of the first entry, in registry and table order, whose record and aux
// give that library type id; null when none does or the id is below 1.
const char* GetLibraryTypeName(EngineContext* ctx, int32_t type_id);

// Record index of a registered entry, -1 when not registered.
int32_t GetEntryRecordIndex(EngineContext* ctx, const LibraryEntry* entry);

}  // namespace kvx
