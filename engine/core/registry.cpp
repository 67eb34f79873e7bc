/*
 * Keeps an ordered registry of built-in tables inside the engine's own memory block and answers
 * lookups over it. The records come first, then the copied tables, the named blocks and the data
 * stack, so registering or unregistering shifts whatever lies above and adjusts the matching
 * offsets in the context. Lookups walk the records in order and treat their tables as one long
 * list, whose positions are the global indexes. Each registration also notes whether the table
 * offers stored-input hooks, and the context keeps one index span covering such tables. Hooks tied
 * to single functions live in a process-wide array and must be set before the tables that use them
 * are registered.
 */
#include "engine/core/registry.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/workspace.h"

namespace kvx {
namespace {

// Offset 0 means there is no registry. The pointer is derived from the context on each call, so
// fetch it again after the area has been created.
LibraryRecord* Records(EngineContext* ctx) {
  if (ctx->library_records_offset == 0) return nullptr;
  return reinterpret_cast<LibraryRecord*>(ContextPointerAt(ctx, ctx->library_records_offset));
}

// The length test matters when a row's name fills all 32 bytes without a NUL: a longer name
// agreeing on those bytes would otherwise match.
bool NameIs(const LibraryEntry& e, const char* name) {
  return std::strncmp(e.name, name, kLibraryNameBytes) == 0 &&
         std::strlen(name) < static_cast<size_t>(kLibraryNameBytes);
}

// Moves `words` 8-byte words at byte offset `from` (relative to the
// context) by `delta` words.
void MoveWords(EngineContext* ctx, uintptr_t from, int64_t words, int64_t delta) {
  if (words <= 0 || delta == 0) return;
  uint8_t* src = ContextPointerAt(ctx, from);
  // Source and destination overlap whenever the shift is shorter than the span, so this must be
  // memmove. A negative delta moves towards lower addresses.
  std::memmove(src + delta * 8, src, static_cast<size_t>(words) * 8);
}

// Sets the context's span of the entries of tables with a "+storedinput"
// hook after the records changed.
// The hooks of built-in functions of their own (SetStoredInputHookOf): set
// at start-up, before the tables are registered, and read by every call
// that a hook may take; a slot is published by its hook word last.
struct FunctionStoredInputHook {
  std::atomic<BuiltinFunction> function{nullptr};
  std::atomic<StoredInputHook> hook{nullptr};
};
FunctionStoredInputHook g_function_hooks[kFunctionStoredInputHooks];

// The span runs from the first table with a hook to the end of the last one, and may include
// tables without any. With tables of 10, 5, 8 and 4 rows where the second and fourth have hooks,
// first is 10, end is 27 and the count is 17. FindStoredInputRoute therefore still checks the
// record itself.
void NoteStoredInputSpan(EngineContext* ctx) {
  const LibraryRecord* records = Records(ctx);
  int32_t first = 0, end = 0, global = 0;
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    if (records[r].stored_input_row != -1) {
      // An end of 0 can stand for "none seen yet" because RegisterLibrary refuses empty tables, so
      // a counted record always makes end positive.
      if (end == 0) first = global;
      end = global + records[r].count;
    }
    global += records[r].count;
  }
  // Call opcodes reach global indexes below 2^15 only.
  if (first > INT16_MAX) first = end = 0;
  if (end > INT16_MAX) end = INT16_MAX;
  ctx->stored_input_first = static_cast<uint16_t>(first);
  ctx->stored_input_count = static_cast<uint16_t>(end - first);
}

}  // namespace

const LibraryRecord* GetLibraryRecords(EngineContext* ctx) { return Records(ctx); }

// Setting a hook again for the same function replaces it in its slot. Slots are claimed from the
// front and never released; once all are taken by other functions, the call changes nothing.
void SetStoredInputHookOf(BuiltinFunction function, StoredInputHook hook) {
  if (function == nullptr) return;
  for (FunctionStoredInputHook& h : g_function_hooks) {
    // A failed exchange overwrites expected with the slot's owner, so it has to be null again for
    // each slot.
    BuiltinFunction expected = nullptr;
    if (h.function.load(std::memory_order_acquire) == function ||
        h.function.compare_exchange_strong(expected, function, std::memory_order_acq_rel)) {
      h.hook.store(hook, std::memory_order_release);
      return;
    }
  }
}

StoredInputHook StoredInputHookOf(BuiltinFunction function) {
  for (const FunctionStoredInputHook& h : g_function_hooks) {
    const BuiltinFunction f = h.function.load(std::memory_order_acquire);
    // Slots fill in order, so the first empty one ends the search. A slot already claimed but
    // without its hook word yet reads as having no hook.
    if (f == nullptr) return nullptr;
    if (f == function) return h.hook.load(std::memory_order_acquire);
  }
  return nullptr;
}

// A copied table is found through its offset, so a pointer obtained here goes stale once a
// registration or removal moves the copied area. A table held in place is read through the
// caller's address and must outlive its record.
const LibraryEntry* GetRecordTable(EngineContext* ctx, const LibraryRecord& record) {
  if (record.copied) {
    return reinterpret_cast<const LibraryEntry*>(ContextPointerAt(ctx, record.table));
  }
  return reinterpret_cast<const LibraryEntry*>(record.table);
}

// All checks come before the first move, so an error return leaves the registry and the stack
// unchanged.
int RegisterLibrary(EngineContext* ctx, const LibraryEntry* table, bool at_front) {
  if (table == nullptr || table[0].name[0] == 0) return kOk;
  LibraryRecord* records = Records(ctx);
  const int32_t c = ctx->library_count;
  for (int32_t r = 0; r < c; ++r) {
    // A copied record holds an offset rather than an address, so only tables held in place can be
    // compared.
    if (!records[r].copied && records[r].table == reinterpret_cast<uintptr_t>(table)) {
      return kErrInit;
    }
  }
  int32_t count = 0;
  for (; table[count].name[0] != 0; ++count) {
    // The bound keeps the type ids of different records apart: record 0 covers 7 to 134 and record
    // 1 starts at 135.
    if (table[count].aux > kMaxLibraryAux || table[count].aux < -kMaxLibraryAux) return kErrInit;
  }

  // Room: the record array, the copied area (one word from creation) and,
  // with copying on, the table and its ending entry.
  const bool exists = ctx->library_records_offset != 0;
  const bool copy = ctx->copy_tables != 0;
  // With 16-byte records, c records take 2c + 1 words: the first record costs 3 words and each
  // later one 2.
  const int32_t recordGrowth = LibraryRecordWords(c + 1) - LibraryRecordWords(c);
  const int32_t copiedGrowth = (exists ? 0 : CopiedTableWords(0)) +
                               (copy ? kLibraryEntryWords * (count + 1) : 0);
  const int32_t growth = recordGrowth + copiedGrowth;
  // For a growth of 4 words, at least 104 must be free, counting the reserve. The 64-bit
  // arithmetic keeps the subtraction from overflowing.
  if (static_cast<int64_t>(ctx->data_capacity) - ctx->data_top - kLibraryAreaReserveWords <
      growth) {
    return kErrDataOverflow;
  }

  // The area starts at the records, or at the stack base for the first one.
  uintptr_t areaStart = exists ? ctx->library_records_offset
                       : ctx->named_block_words > 0 && ctx->named_blocks_offset != 0
                           ? ctx->named_blocks_offset
                           : ctx->data_base_offset;
  const uintptr_t oldCopied = exists ? ctx->copied_tables_offset : areaStart;
  const int32_t oldCopiedWords = exists ? CopiedTableWords(ctx->copied_entry_count) : 0;

  // Highest first: the stack's values, the named blocks, the copied tables.
  MoveWords(ctx, ctx->data_base_offset, ctx->data_top, growth);
  ctx->data_base_offset += static_cast<uintptr_t>(growth) * 8;
  // The base rises while the capacity falls by the same amount, so the upper end of the stack
  // stays where it was.
  ctx->data_capacity -= growth;
  if (ctx->named_block_words > 0 && ctx->named_blocks_offset != 0) {
    MoveWords(ctx, ctx->named_blocks_offset, ctx->named_block_words, growth);
    ctx->named_blocks_offset += static_cast<uintptr_t>(growth) * 8;
  }
  MoveWords(ctx, oldCopied, oldCopiedWords, recordGrowth);
  ctx->library_records_offset = areaStart;
  ctx->copied_tables_offset = areaStart + static_cast<uintptr_t>(LibraryRecordWords(c + 1)) * 8;
  records = Records(ctx);
  for (int32_t r = 0; r < c; ++r) {
    // The copied tables moved up by the record growth alone, so their offsets change by that and
    // not by the full growth.
    if (records[r].copied) records[r].table += static_cast<uintptr_t>(recordGrowth) * 8;
  }
  if (!exists) std::memset(ContextPointerAt(ctx, ctx->copied_tables_offset), 0, 8);

  LibraryRecord record{reinterpret_cast<uintptr_t>(table), count, 0, 0};
  // The row number is stored in 16 bits, so a hook row beyond 32767 is not looked for.
  for (int32_t k = 0; k < count && k <= INT16_MAX; ++k) {
    if (table[k].function != nullptr && NameIs(table[k], "+storedinput")) {
      record.stored_input_row = static_cast<int16_t>(k);
      break;
    }
  }
  // A hook row takes precedence; functions with their own hooks are searched only when there is
  // none. This check happens once, which is why those hooks must be set beforehand.
  for (int32_t k = 0; k < count && record.stored_input_row == -1; ++k) {
    if (table[k].function != nullptr && StoredInputHookOf(table[k].function) != nullptr)
      record.stored_input_row = kFunctionStoredInputs;
  }
  if (copy) {
    const uintptr_t at = ctx->copied_tables_offset +
                         static_cast<uintptr_t>(ctx->copied_entry_count) * kLibraryEntrySize;
    // The ending entry is copied too, and copied_entry_count includes it. A table of 2 rows thus
    // adds 3 entries, or 21 words with 56-byte rows.
    std::memcpy(ContextPointerAt(ctx, at), table, (count + 1) * kLibraryEntrySize);
    ctx->copied_entry_count += count + 1;
    // The area's spare last word moves up behind the new entries and is cleared again.
    std::memset(ContextPointerAt(ctx, ctx->copied_tables_offset) +
                    static_cast<size_t>(ctx->copied_entry_count) * kLibraryEntrySize, 0, 8);
    record.table = at;
    record.copied = 1;
  }
  // The array already has room for one more record, since the copied tables were moved up.
  // Inserting at the front raises the global index of every existing entry by count and each
  // existing record position by one.
  if (at_front) {
    std::memmove(records + 1, records, c * sizeof(LibraryRecord));
    records[0] = record;
  } else {
    records[c] = record;
  }
  ctx->library_count = c + 1;
  NoteStoredInputSpan(ctx);
  return kOk;
}

void UnregisterLibrary(EngineContext* ctx, const LibraryEntry* table, bool before_too) {
  LibraryRecord* records = Records(ctx);
  const int32_t c = ctx->library_count;
  int32_t at = 0;
  // Copied records are passed over, because their table word is an offset that must not be
  // compared with an address.
  while (at < c && (records[at].copied || records[at].table != reinterpret_cast<uintptr_t>(table)))
    ++at;
  if (table == nullptr || at == c) return;
  // With 5 records and a match at position 1, before_too false keeps record 0, while true keeps
  // records 2 to 4 and slides them to the front.
  const int32_t kept = before_too ? c - at - 1 : at;
  if (before_too) std::memmove(records, records + at + 1, kept * sizeof(LibraryRecord));

  // Without records the copied area goes too; otherwise only record words
  // are freed and the copied entries stay.
  const int32_t copiedWords = CopiedTableWords(ctx->copied_entry_count);
  const int32_t shrink = LibraryRecordWords(c) - LibraryRecordWords(kept) +
                         (kept == 0 ? copiedWords : 0);
  if (kept > 0) {
    // Everything moves down here, so the order is the reverse of registration: lowest block first,
    // each into space already freed. Going from 3 records to 1 frees 7 - 3 = 4 words.
    MoveWords(ctx, ctx->copied_tables_offset, copiedWords, -(LibraryRecordWords(c) -
                                                             LibraryRecordWords(kept)));
    ctx->copied_tables_offset -= static_cast<uintptr_t>(shrink) * 8;
    for (int32_t r = 0; r < kept; ++r) {
      if (records[r].copied) records[r].table -= static_cast<uintptr_t>(shrink) * 8;
    }
  } else {
    ctx->library_records_offset = 0;
    ctx->copied_tables_offset = 0;
    ctx->copied_entry_count = 0;
  }
  if (ctx->named_block_words > 0 && ctx->named_blocks_offset != 0) {
    MoveWords(ctx, ctx->named_blocks_offset, ctx->named_block_words, -shrink);
    ctx->named_blocks_offset -= static_cast<uintptr_t>(shrink) * 8;
  }
  MoveWords(ctx, ctx->data_base_offset, ctx->data_top, -shrink);
  ctx->data_base_offset -= static_cast<uintptr_t>(shrink) * 8;
  ctx->data_capacity += shrink;
  ctx->library_count = kept;
  // The span must follow the new count and offsets. With no records left the loop does not run and
  // the span becomes empty.
  NoteStoredInputSpan(ctx);
  // Compiled code and stored values no longer mean what they meant.
  ResetEngine(ctx, false);
}

void SetCopyLibraryTables(EngineContext* ctx, bool copy) { ctx->copy_tables = copy ? 1 : 0; }

// Markers are matched by the text after their first character. Flags already set on earlier
// records remain when a later "@" marker ends the walk.
int SetLibraryFlag(EngineContext* ctx, const char* name, uint8_t flag) {
  LibraryRecord* records = Records(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    const LibraryEntry* t = GetRecordTable(ctx, records[r]);
    for (int32_t k = 0; k < records[r].count; ++k) {
      if (IsLibraryMarker(t[k]) && std::strcmp(t[k].name + 1, name) == 0) {
        if (t[k].name[0] == '@') return kErrSecViolation;
        records[r].flag = flag;
      }
    }
  }
  return kErrSrcNotFound;
}

void SetDefaultSelector(EngineContext* ctx, uintptr_t selector) { ctx->default_selector = selector; }

void SetFunctionSelector(EngineContext* ctx, BuiltinFunction function, uintptr_t selector) {
  if (function == nullptr) return;
  const LibraryRecord* records = Records(ctx);
  if (records == nullptr) return;
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    // A table registered in place is the caller's (often read-only) array.
    if (!records[r].copied) continue;
    auto* entries = reinterpret_cast<LibraryEntry*>(ContextPointerAt(ctx, records[r].table));
    for (int32_t i = 0; i < records[r].count; ++i)
      if (entries[i].function == function) entries[i].selector = selector;
  }
}

// Every row takes an index, markers and features included. With tables of 10 and 5 rows, index 12
// becomes 12 - 10 = 2, the third row of the second table; index 15 gives null.
const LibraryEntry* GetLibraryEntryByIndex(EngineContext* ctx, int32_t index) {
  if (index < 0) return nullptr;
  const LibraryRecord* records = Records(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    if (index < records[r].count) return GetRecordTable(ctx, records[r]) + index;
    index -= records[r].count;
  }
  return nullptr;
}

// Call this even for an index inside the context's span, since the span can cover tables without
// hooks. When it returns false, out may still have had its hook set to null.
bool FindStoredInputRoute(EngineContext* ctx, int32_t index, StoredInputRoute* out) {
  if (index < 0) return false;
  const LibraryRecord* records = Records(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    if (index < records[r].count) {
      const int16_t row = records[r].stored_input_row;
      if (row == -1) return false;
      const LibraryEntry* table = GetRecordTable(ctx, records[r]);
      if (row == kFunctionStoredInputs) {
        // The table was only marked as holding some function with a hook, so the called row's own
        // function is looked up here.
        out->hook = StoredInputHookOf(table[index].function);
        if (out->hook == nullptr) return false;
        out->functions_own = true;
      } else {
        const BuiltinFunction f = table[row].function;
        // The hook was stored in the function word under another signature; it has to be cast back
        // to its real type before being called.
        out->hook = reinterpret_cast<StoredInputHook>(reinterpret_cast<void (*)()>(f));
        out->functions_own = false;
      }
      out->entry = table + index;
      out->record = r;
      return true;
    }
    index -= records[r].count;
  }
  return false;
}

// Passing the previous result as `after` steps through entries of the same name. The walk restarts
// from the first table each time, so the global index stays right; an `after` that is not
// registered finds nothing.
const LibraryEntry* FindBuiltin(EngineContext* ctx, const char* name, const LibraryEntry* after,
                                int32_t type_id, int32_t* out_index) {
  const LibraryRecord* records = Records(ctx);
  bool passed = after == nullptr;
  int32_t global = 0;
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    const LibraryEntry* t = GetRecordTable(ctx, records[r]);
    for (int32_t k = 0; k < records[r].count; ++k, ++global) {
      const LibraryEntry& e = t[k];
      if (!passed) {
        if (&e == after) passed = true;
        continue;
      }
      if (!NameIs(e, name)) continue;
      if (type_id != 0) {
        // Ids are positive, so comparing with both signs lets a caller pass a negative type. Aux
        // -3 in record 1 gives 7 + 128 + 3 = 138, which matches 138 and -138.
        const int32_t id = LibraryTypeId(r, e.aux);
        if (id != type_id && id != -type_id) continue;
      }
      if (out_index) *out_index = global;
      return &e;
    }
  }
  if (out_index) *out_index = global;
  return nullptr;
}

const LibraryEntry* FindLibraryMarker(EngineContext* ctx, const char* library_name) {
  const LibraryRecord* records = Records(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    const LibraryEntry* t = GetRecordTable(ctx, records[r]);
    for (int32_t k = 0; k < records[r].count; ++k) {
      if (IsLibraryMarker(t[k]) && std::strcmp(t[k].name + 1, library_name) == 0) return &t[k];
    }
  }
  return nullptr;
}

const char* GetMarkerLibraryName(EngineContext* ctx, const LibraryEntry* entry) {
  if (entry == nullptr || Records(ctx) == nullptr || !IsLibraryMarker(*entry)) return nullptr;
  return entry->name + 1;
}

// The nearest marker before the entry, in registry order, names its library, and the name carries
// over from one table to the next. The marker test comes first, so a marker yields its own name.
const char* GetEntryLibraryName(EngineContext* ctx, const LibraryEntry* entry) {
  const LibraryRecord* records = Records(ctx);
  const char* library = nullptr;
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    const LibraryEntry* t = GetRecordTable(ctx, records[r]);
    for (int32_t k = 0; k < records[r].count; ++k) {
      if (IsLibraryMarker(t[k])) library = t[k].name + 1;
      if (&t[k] == entry) return library;
    }
  }
  return nullptr;
}

bool HasFeature(EngineContext* ctx, const char* feature) {
  const LibraryRecord* records = Records(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    const LibraryEntry* t = GetRecordTable(ctx, records[r]);
    for (int32_t k = 0; k < records[r].count; ++k) {
      // One byte goes to the "=" and one to the NUL, so a feature name can match with at most 30
      // characters.
      if (IsFeatureEntry(t[k]) && std::strncmp(t[k].name + 1, feature, kLibraryNameBytes - 1) == 0 &&
          std::strlen(feature) < static_cast<size_t>(kLibraryNameBytes - 1)) {
        return true;
      }
    }
  }
  return false;
}

int BuiltinHasfeature(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin != 1) return kErrBadArg;
  ArrayBlockView text;
  if (!ReadArrayBlock(ctx, 0, &text) || text.kind != kBlockCharArray) return kErrWrongType;
  // Feature names fit an entry name after its "=".
  char name[kLibraryNameBytes] = {};
  // Text too long for the buffer answers false instead of raising an error. The strict comparison
  // leaves at least one zero byte, which ends the name.
  const bool fits = text.count < kLibraryNameBytes;
  for (int64_t k = 0; fits && k < text.count; ++k) {
    char16_t unit;
    std::memcpy(&unit, text.elements + 2 * k, sizeof unit);
    name[k] = static_cast<char>(unit & 0xFF);
  }
  const bool found = fits && text.count > 0 && HasFeature(ctx, name);
  // The answer is worked out before the input is dropped, then takes its place on the stack.
  DropValues(ctx, 0, 1);
  return PushLogical(ctx, found ? 1 : 0);
}

const char* GetLibraryTypeName(EngineContext* ctx, int32_t type_id) {
  if (type_id < 1) return nullptr;
  const LibraryRecord* records = Records(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    const LibraryEntry* t = GetRecordTable(ctx, records[r]);
    for (int32_t k = 0; k < records[r].count; ++k) {
      // The sign of aux is ignored, so a method and a type function of the same type both qualify
      // and the earlier row supplies the name.
      if (LibraryTypeId(r, t[k].aux) == type_id) return t[k].name;
    }
  }
  return nullptr;
}

int32_t GetEntryRecordIndex(EngineContext* ctx, const LibraryEntry* entry) {
  const LibraryRecord* records = Records(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    const uintptr_t t = reinterpret_cast<uintptr_t>(GetRecordTable(ctx, records[r]));
    const uintptr_t e = reinterpret_cast<uintptr_t>(entry);
    // Addresses are compared as integers because the entry may belong to no table. It must also
    // sit on a row boundary: with 56-byte rows, a distance of 112 is row 2, while 60 is rejected.
    // The ending entry lies outside the range.
    if (e >= t && e < t + records[r].count * kLibraryEntrySize &&
        (e - t) % kLibraryEntrySize == 0) {
      return r;
    }
  }
  return -1;
}

}  // namespace kvx
