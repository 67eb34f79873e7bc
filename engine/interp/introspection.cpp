/*
 * Answers queries about the running engine, reading arguments from the value stack and either
 * pushing a result or writing lines to a stream. The Builtin functions are the entry points: they
 * copy their text arguments into local buffers, drop the originals, then look the name up or pass
 * a one-letter kind to Listing, which picks a walker over the definition table, registry, thread
 * records or scope variables. With nargout of at least 1 the walkers append elements to a list
 * that Listing has already pushed, so every row must leave the stack with that list on top again.
 * Errors travel back as return codes, and the first one ends the walk.
 */
#include "engine/interp/introspection.h"

#include <cstdio>
#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/compiler/jump_optimizer.h"
#include "engine/compiler/library_text.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/definition_table.h"
#include "engine/core/engine_services.h"
#include "engine/core/error_codes.h"
#include "engine/core/function_block.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/registry.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/thread_state.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/interp/debugger_commands.h"
#include "engine/interp/name_resolution.h"
#include "engine/interp/objects.h"
#include "engine/interp/scope_variables.h"

namespace kvx {
namespace {

// Counts the terminating NUL, so a name read into such a buffer has at most 100 characters.
inline constexpr int kIntrospectionNameBytes = 101;
inline constexpr int kMaxVariableName = 32;

// Copies the text at the given stack depth and leaves the value where it is, so callers must drop
// it themselves. cap is the whole buffer size; one byte is held back for the terminator.
int ReadName(EngineContext* ctx, int depth, char* buf, int cap, int* len) {
  int n = 0;
  if (const int rc = CopyTextToBuffer(ctx, depth, buf, cap - 1, &n); rc != kOk) return rc;
  // Names are later compared with strcmp, which would stop at an embedded NUL and match on a
  // prefix alone.
  if (const int rc = CheckNoNulInName(buf, n); rc != kOk) return rc;
  buf[n] = 0;
  *len = n;
  return kOk;
}

// Slot of the scope variable named exactly name (at most 32 characters), -1.
int ScopeVariableSlot(EngineContext* ctx, const char* name, int len) {
  // A longer name cannot be a variable, so it is turned away before len is used as an index into a
  // slot.
  if (len > kMaxVariableName) return -1;
  const char* names = nullptr;
  int32_t count = 0;
  GetScopeVariableNames(ctx, &names, &count);
  for (int32_t i = 0; names != nullptr && i < count; ++i) {
    // Names lie back to back in slots of kFrameNameBytes, so slot i starts at i times that width.
    const char* v = names + static_cast<size_t>(kFrameNameBytes) * i;
    // A name that fills its slot has no terminator, so v[len] is looked at only for shorter names;
    // for a full one it would be the first byte of the next slot. Slot "abc" does not match "ab",
    // since strncmp already differs at the third character.
    if (std::strncmp(v, name, kFrameNameBytes) == 0 && (len == kFrameNameBytes || v[len] == 0) &&
        std::memcmp(v, name, static_cast<size_t>(len)) == 0)
      return i;
  }
  return -1;
}

bool IsKeyword(const char* name) {
  // NextKeyword is a cursor: null asks for the first keyword, and a null result means the last one
  // has been passed.
  for (const char* k = NextKeyword(nullptr); k != nullptr; k = NextKeyword(k))
    if (std::strcmp(k, name) == 0) return true;
  return false;
}

int WriteLine(EngineContext* ctx, int32_t fd, const char* text) {
  const int rc = StreamWrite(ctx, fd, text, static_cast<int32_t>(std::strlen(text)));
  return rc != kOk ? rc : StreamWriteEol(ctx, fd);
}

int WriteLabelledBytes(EngineContext* ctx, int32_t fd, const char* label, int64_t n) {
  int rc = StreamWrite(ctx, fd, label, static_cast<int32_t>(std::strlen(label)));
  if (rc == kOk) rc = FormatByteCount(ctx, fd, n);
  if (rc == kOk) rc = StreamWriteEol(ctx, fd);
  return rc;
}

// A struct of named doubles on top.
int PushNumberStruct(EngineContext* ctx, const char* const* names, const double* values, int n) {
  // The first value is packed into a one-element struct under names[0]; each later value is pushed
  // above that struct and appended to it. With n of 0 nothing is pushed, so callers pass at least
  // 1. A failure returns with the partly built struct still on the stack.
  for (int i = 0; i < n; ++i) {
    int32_t id = 0;
    int rc = InternName(ctx, names[i], -1, kMaxVariableName, &id);
    if (rc == kOk) rc = PushReal(ctx, values[i]);
    if (rc == kOk) rc = i == 0 ? PackList(ctx, 1, false, names[0], static_cast<int>(std::strlen(names[0])))
                               : AppendListElement(ctx, id);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// The figures are taken after the option word is dropped and before any result is pushed, so
// neither counts towards the use reported.
int Memory(EngineContext* ctx, int nargin, int nargout, int32_t fd) {
  bool details = false;
  if (nargin >= 1) {
    char word[16];
    int n = 0;
    if (const int rc = ReadName(ctx, 0, word, sizeof word, &n); rc != kOk) return rc;
    // The whole word must match here, unlike the info kinds, where the first letter is mostly
    // enough.
    if (std::strcmp(word, "details") != 0) return kErrUnknownOpt;
    DropValues(ctx, 0, nargin);
    details = true;
  }
  // Data and heap cells are 8 bytes and descriptor words 4. With data_top 500, descriptor_top 1000
  // and 250 heap cells used, the parts are 4000, 4000 and 2000 and the total is 10000. The factors
  // are doubles, so the products are not formed in integer arithmetic.
  const double data = 8.0 * ctx->data_top;
  const double descr = 4.0 * ctx->descriptor_top;
  const double vars = 8.0 * CountHeapUsed(ctx);
  const double used = data + descr + vars;
  const double max = 4.0 * ctx->descriptor_capacity + 8.0 * ctx->data_capacity +
                     8.0 * ctx->heap_capacity;
  if (nargout >= 1) {
    // The order matters: without "details" only the first two entries are taken, so used and max
    // must stay in front, and values must keep the same order as kNames.
    static constexpr const char* kNames[] = {"used", "max", "data", "descr", "variables"};
    const double values[] = {used, max, data, descr, vars};
    return PushNumberStruct(ctx, kNames, values, details ? 5 : 2);
  }
  int rc = WriteLabelledBytes(ctx, fd, "Used: ", static_cast<int64_t>(used));
  if (rc == kOk) rc = WriteLabelledBytes(ctx, fd, "Max: ", static_cast<int64_t>(max));
  if (rc == kOk && details) {
    rc = WriteLabelledBytes(ctx, fd, "Data: ", static_cast<int64_t>(data));
    if (rc == kOk) rc = WriteLabelledBytes(ctx, fd, "Descr: ", static_cast<int64_t>(descr));
    if (rc == kOk) rc = WriteLabelledBytes(ctx, fd, "Variables: ", static_cast<int64_t>(vars));
  }
  if (rc != kOk) return rc;
  // A negative nargout asks for a void value on the stack; with 0 nothing is pushed at all.
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// info('s'): the sizes of this platform (64-bit pointers, little-endian).
int Sizes(EngineContext* ctx, int nargout, int32_t fd) {
  if (nargout >= 1) {
    static constexpr const char* kNames[] = {"int", "double", "ptr"};
    const double values[] = {sizeof(int32_t), sizeof(double), sizeof(void*)};
    // "be" is a logical, which PushNumberStruct cannot make, so it is appended to the finished
    // struct as a fourth field.
    int32_t be = 0;
    int rc = PushNumberStruct(ctx, kNames, values, 3);
    if (rc == kOk) rc = InternName(ctx, "be", 2, kMaxVariableName, &be);
    if (rc == kOk) rc = PushLogical(ctx, 0);
    if (rc == kOk) rc = AppendListElement(ctx, be);
    return rc;
  }
  // One buffer serves all three lines, so each must be written out before the next snprintf
  // overwrites it.
  char line[32];
  int rc = kOk;
  std::snprintf(line, sizeof line, "int: %zu bytes", sizeof(int32_t));
  if (rc == kOk) rc = WriteLine(ctx, fd, line);
  std::snprintf(line, sizeof line, "double: %zu bytes", sizeof(double));
  if (rc == kOk) rc = WriteLine(ctx, fd, line);
  std::snprintf(line, sizeof line, "ptr: %zu bytes", sizeof(void*));
  if (rc == kOk) rc = WriteLine(ctx, fd, line);
  // A fixed text, not a run-time test; it has to agree with the 0 pushed for "be" above.
  if (rc == kOk) rc = WriteLine(ctx, fd, "little-endian");
  if (rc != kOk) return rc;
  return nargout < 0 ? PushVoid(ctx) : kOk;
}


// Appends the value on top as field `name` of the struct below it.
int AppendField(EngineContext* ctx, const char* name) {
  int32_t id = 0;
  const int rc = InternName(ctx, name, -1, kMaxVariableName, &id);
  return rc != kOk ? rc : AppendListElement(ctx, id);
}

int PushName(EngineContext* ctx, int32_t id) {
  // Id 0 stands for no name, such as a function without a library or class, and becomes empty text
  // so that the field still exists.
  if (id == 0) return PushText(ctx, 0, "");
  const char* t = nullptr;
  int32_t n = 0;
  if (const int rc = NameText(ctx, id, &t, &n); rc != kOk) return rc;
  return PushText(ctx, n, t);
}

// Unlike PushName this has no case for id 0, which is why ListFunctions tests the library and
// qualifier ids before calling it.
int WriteName(EngineContext* ctx, int32_t fd, int32_t id) {
  const char* t = nullptr;
  int32_t n = 0;
  if (const int rc = NameText(ctx, id, &t, &n); rc != kOk) return rc;
  return StreamWrite(ctx, fd, t, n);
}

int WriteText(EngineContext* ctx, int32_t fd, const char* text) {
  return StreamWrite(ctx, fd, text, static_cast<int32_t>(std::strlen(text)));
}

// First source line of a compiled function's block.
int32_t BlockFirstLine(EngineContext* ctx, const DefinitionEntry& e) {
  // Valid only for an entry whose code is above 0; callers check that first, since otherwise the
  // offset would not lead to a block.
  return CodeBase(ctx)[e.code + kBlockFirstLineWord];
}

// info 'f' (no qualifier), 'm' (with one) and inmem's 'I' (compiled ones):
// one line per function, or a struct per function appended to the list on top.
int ListFunctions(EngineContext* ctx, char kind, bool as_value, int32_t fd) {
  // Starts at 1 because index 0 means "none" wherever one entry refers to another, as with lib
  // below.
  for (int32_t i = 1; i < ctx->definition_count; ++i) {
    // Taken by value, so the row is built from one unchanging set of fields whatever the pushes
    // below do to the table.
    const DefinitionEntry e = DefinitionTable(ctx)[i];
    if (!IsFunctionEntry(e)) continue;
    const bool compiled = e.code > 0;
    // e.extra is the name id of the qualifier, 0 if there is none. So 'f' skips qualified
    // functions, 'm' skips unqualified ones, and 'I' takes both but skips those without code.
    if ((kind == 'f' && e.extra != 0) || (kind == 'm' && e.extra == 0) || (kind == 'I' && !compiled))
      continue;
    const int32_t lib = EntryLibrary(e);
    // The library is a table index and is range-checked before use; a missing one leaves name id
    // 0.
    const int32_t lib_name = lib != 0 && lib < ctx->definition_count ? DefinitionTable(ctx)[lib].info : 0;
    int rc = kOk;
    if (as_value) {
      rc = PushEmptyStruct(ctx);
      if (rc == kOk) rc = PushName(ctx, lib_name);
      if (rc == kOk) rc = AppendField(ctx, "library");
      // For 'f' every row that gets here has no qualifier, so the class field is left out.
      if (rc == kOk && kind != 'f') rc = PushName(ctx, e.extra);
      if (rc == kOk && kind != 'f') rc = AppendField(ctx, "class");
      if (rc == kOk) rc = PushName(ctx, e.head);
      if (rc == kOk) rc = AppendField(ctx, "name");
      // 'I' lists compiled functions alone, so a loaded field would be true in every row.
      if (rc == kOk && kind != 'I') rc = PushLogical(ctx, compiled ? 1 : 0);
      if (rc == kOk && kind != 'I') rc = AppendField(ctx, "loaded");
      // Without code there is no block to read a line from, so the field holds an empty value.
      if (rc == kOk) rc = compiled ? PushReal(ctx, BlockFirstLine(ctx, e)) : PushEmpty(ctx);
      if (rc == kOk) rc = AppendField(ctx, "line");
      // Field id 0 means no field name: the finished struct becomes a plain element of the list
      // below it.
      if (rc == kOk) rc = AppendListElement(ctx, 0);
    } else {
      if (!compiled) rc = WriteText(ctx, fd, "(");
      if (rc == kOk && lib_name != 0) {
        rc = WriteName(ctx, fd, lib_name);
        if (rc == kOk && compiled) rc = WriteText(ctx, fd, ":");
        if (rc == kOk && compiled) rc = StreamWriteNumber(ctx, fd, BlockFirstLine(ctx, e));
        if (rc == kOk) rc = WriteText(ctx, fd, EntryHasFlag(e, kDefPrivate) ? "/." : "/");
      }
      if (rc == kOk && e.extra != 0) rc = WriteName(ctx, fd, e.extra);
      if (rc == kOk && e.extra != 0) rc = WriteText(ctx, fd, "::");
      if (rc == kOk) rc = WriteName(ctx, fd, e.head);
      if (rc == kOk && !compiled) rc = WriteText(ctx, fd, ")");
      if (rc == kOk) rc = StreamWriteEol(ctx, fd);
    }
    if (rc != kOk) return rc;
  }
  return kOk;
}

// info 'g' (globals) and 'p' (persistent variables): names, one per line, or
// appended to the list on top.
int ListVariableEntries(EngineContext* ctx, char kind, bool as_value, int32_t fd) {
  for (int32_t i = 1; i < ctx->definition_count; ++i) {
    const DefinitionEntry e = DefinitionTable(ctx)[i];
    // The two tests are compared with each other: an entry whose extra is -1 is a global and is
    // kept for 'g', any other is kept for 'p'.
    if (e.head != kDefHeadVariable || (e.extra == -1) != (kind == 'g')) continue;
    int rc = as_value ? PushName(ctx, e.info) : WriteName(ctx, fd, e.info);
    if (rc == kOk) rc = as_value ? AppendListElement(ctx, 0) : StreamWriteEol(ctx, fd);
    if (rc != kOk) return rc;
  }
  return kOk;
}


// The function-table indices of the libraries a library uses (empty slots
// skipped), -1 past the last; `library` must be a library entry.
int32_t UsedLibrary(EngineContext* ctx, int32_t library, int32_t* slot) {
  // The caller owns the cursor: it starts at 0, moves past each slot examined, and must be passed
  // back unchanged to get the next library.
  const DefinitionEntry& e = DefinitionTable(ctx)[library];
  if (e.head != kDefHeadLibrary || e.code <= 0) return -1;
  // The record is read as 16-bit words, and its header word gives the index at which the slots
  // begin. With header 4 and slots 0, 7, 0 in words 4 to 6, the first call returns 7 and leaves
  // the cursor at 2, and the second finds nothing and returns -1.
  const int16_t* record = reinterpret_cast<const int16_t*>(CodeBase(ctx) + e.code);
  const int32_t header = record[kUseRecordHeaderWord];
  const int32_t slots = record[kUseRecordSlotCountWord];
  while (*slot < slots) {
    const int32_t used = record[header + (*slot)++];
    // The range is tested before the table is read, and an index that does not lead to a library
    // entry is passed over like an empty slot.
    if (used > 0 && used < ctx->definition_count &&
        DefinitionTable(ctx)[used].head == kDefHeadLibrary)
      return used;
  }
  return -1;
}

// info 'l': each library with the libraries it uses; 'u': the libraries the
// current library uses.
int ListLibraries(EngineContext* ctx, char kind, bool as_value, int32_t fd) {
  if (kind == 'u') {
    const int32_t lib = GetCurrentLibrary(ctx);
    // Having no current library is not an error: the result is an empty list, or no lines.
    if (lib <= 0 || lib >= ctx->definition_count) return kOk;
    int32_t slot = 0;
    for (int32_t u = UsedLibrary(ctx, lib, &slot); u >= 0; u = UsedLibrary(ctx, lib, &slot)) {
      const int32_t id = DefinitionTable(ctx)[u].info;
      int rc = as_value ? PushName(ctx, id) : WriteName(ctx, fd, id);
      if (rc == kOk) rc = as_value ? AppendListElement(ctx, 0) : StreamWriteEol(ctx, fd);
      if (rc != kOk) return rc;
    }
    return kOk;
  }
  for (int32_t i = 1; i < ctx->definition_count; ++i) {
    if (DefinitionTable(ctx)[i].head != kDefHeadLibrary) continue;
    int rc = as_value ? PushEmptyStruct(ctx) : WriteName(ctx, fd, DefinitionTable(ctx)[i].info);
    if (rc == kOk && as_value) rc = PushName(ctx, DefinitionTable(ctx)[i].info);
    if (rc == kOk && as_value) rc = AppendField(ctx, "library");
    // Three values are now stacked: the outer list, this library's struct and the inner list. The
    // loop fills the inner one, AppendField then folds it into the struct, and the last append
    // puts the struct into the outer list.
    if (rc == kOk && as_value) rc = PushEmptyList(ctx);
    int32_t slot = 0;
    int count = 0;
    for (int32_t u = UsedLibrary(ctx, i, &slot); rc == kOk && u >= 0; u = UsedLibrary(ctx, i, &slot)) {
      const int32_t id = DefinitionTable(ctx)[u].info;
      if (as_value) {
        rc = PushName(ctx, id);
        if (rc == kOk) rc = AppendListElement(ctx, 0);
      } else {
        // The separator is written before each name, giving "main: math, text"; a library that
        // uses none prints its name alone.
        rc = WriteText(ctx, fd, count == 0 ? ": " : ", ");
        if (rc == kOk) rc = WriteName(ctx, fd, id);
      }
      ++count;
    }
    if (rc == kOk && as_value) rc = AppendField(ctx, "sublibraries");
    if (rc == kOk) rc = as_value ? AppendListElement(ctx, 0) : StreamWriteEol(ctx, fd);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// info 'b': every built-in with its library; 'o': every operator.
int ListBuiltins(EngineContext* ctx, char kind, bool as_value, int32_t fd) {
  static constexpr const char* kFixity[] = {"special", "prefix", "infix", "postfix", "special"};
  // There is no count to test: the indices run upwards until the lookup returns a null name.
  for (int n = 0;; ++n) {
    const char* library = nullptr;
    const char* function = nullptr;
    bool engine = false;
    int fixity = 0, precedence = 0;
    const char* name = kind == 'b' ? GetBuiltinNameByIndex(ctx, n, &library, &engine)
                                   : GetOperatorByIndex(ctx, n, &function, &fixity, &precedence);
    if (name == nullptr) return kOk;
    // The operator lookup does not set library, and strlen must not be given a null pointer.
    if (library == nullptr) library = "";
    int rc = kOk;
    if (as_value) {
      rc = PushEmptyStruct(ctx);
      if (rc == kOk) rc = PushText(ctx, static_cast<int>(std::strlen(name)), name);
      if (rc == kOk) rc = AppendField(ctx, "name");
      if (kind == 'b') {
        if (rc == kOk) rc = PushText(ctx, static_cast<int>(std::strlen(library)), library);
        if (rc == kOk) rc = AppendField(ctx, "module");
        if (rc == kOk) rc = PushLogical(ctx, engine ? 1 : 0);
        if (rc == kOk) rc = AppendField(ctx, "trusted");
      } else {
        const char* f = function != nullptr ? function : "";
        // A fixity outside 0 to 4 falls back to entry 0, which keeps the index inside the array.
        const char* k = kFixity[fixity >= 0 && fixity <= 4 ? fixity : 0];
        if (rc == kOk) rc = PushText(ctx, static_cast<int>(std::strlen(f)), f);
        if (rc == kOk) rc = AppendField(ctx, "function");
        if (rc == kOk) rc = PushText(ctx, static_cast<int>(std::strlen(k)), k);
        if (rc == kOk) rc = AppendField(ctx, "kind");
        if (rc == kOk) rc = PushReal(ctx, precedence);
        if (rc == kOk) rc = AppendField(ctx, "priority");
      }
      if (rc == kOk) rc = AppendListElement(ctx, 0);
    } else if (kind == 'b') {
      rc = WriteText(ctx, fd, library);
      if (rc == kOk) rc = WriteText(ctx, fd, "/");
      if (rc == kOk) rc = WriteText(ctx, fd, name);
      // The suffix marks a built-in whose engine flag is false, the same flag that the struct form
      // stores as a logical.
      if (rc == kOk && !engine) rc = WriteText(ctx, fd, " u");
      if (rc == kOk) rc = StreamWriteEol(ctx, fd);
    } else {
      rc = WriteText(ctx, fd, name);
      if (rc == kOk && function != nullptr && *function != 0) {
        rc = WriteText(ctx, fd, " (");
        if (rc == kOk) rc = WriteText(ctx, fd, function);
        if (rc == kOk) rc = WriteText(ctx, fd, ")");
      }
      if (rc == kOk) rc = StreamWriteEol(ctx, fd);
    }
    if (rc != kOk) return rc;
  }
}


// info 'internal': every registered entry's name, table by table, with "-"
// between tables.
int ListRegistry(EngineContext* ctx, bool as_value, int32_t fd) {
  const LibraryRecord* records = GetLibraryRecords(ctx);
  for (int32_t r = 0; records != nullptr && r < ctx->library_count; ++r) {
    const LibraryEntry* table = GetRecordTable(ctx, records[r]);
    // Every table but the first starts at -1, a step that yields the "-" before any entry. Tables
    // {a, b} and {c} give a, b, -, c, and an empty later table still gives its dash.
    for (int32_t i = r == 0 ? 0 : -1; i < records[r].count; ++i) {
      const char* name = i < 0 ? "-" : table[i].name;
      int rc = as_value ? PushText(ctx, static_cast<int>(std::strlen(name)), name)
                        : WriteText(ctx, fd, name);
      if (rc == kOk) rc = as_value ? AppendListElement(ctx, 0) : StreamWriteEol(ctx, fd);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}


// info 't': the id of each thread record (the threads started, not the base
// execution); as output {id, totaltime}.
int ListThreads(EngineContext* ctx, bool as_value, int32_t fd) {
  // Bounded by the heap, so that a damaged list cannot loop.
  int32_t steps = ctx->heap_capacity;
  // The records form a list linked by heap index; an index of 0 or less, or one beyond the heap,
  // ends it.
  for (int32_t index = ctx->thread_list; index > 0 && index < ctx->heap_capacity && steps-- > 0;) {
    const uint8_t* rec = ThreadRecordAt(ctx, index);
    const int32_t id = GetRecordWord(rec, kThreadId);
    int rc = kOk;
    if (as_value) {
      double total = 0;
      // The total is copied bytewise because rec is a byte pointer with no promise of alignment
      // for a double.
      std::memcpy(&total, rec + kThreadTotalTime, sizeof total);
      rc = PushEmptyStruct(ctx);
      if (rc == kOk) rc = PushReal(ctx, id);
      if (rc == kOk) rc = AppendField(ctx, "id");
      if (rc == kOk) rc = PushReal(ctx, total);
      if (rc == kOk) rc = AppendField(ctx, "totaltime");
      if (rc == kOk) rc = AppendListElement(ctx, 0);
    } else {
      rc = StreamWriteNumber(ctx, fd, id);
      if (rc == kOk) rc = StreamWriteEol(ctx, fd);
    }
    if (rc != kOk) return rc;
    index = GetRecordWord(rec, kThreadNext);
  }
  return kOk;
}

// Writes what the value on top is, for the variable listing.
int DescribeTopValue(EngineContext* ctx, int32_t fd) {
  // The first matching test decides, so a value that passes several is named by the earliest:
  // object before struct, struct before list. The value stays on the stack for the caller to pop.
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  char text[80];
  const char* what = text;
  if (IsPlainMatrix(ctx, 0)) {
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (const int rc = GetMatrix(ctx, 0, &rows, &cols, &re, &im); rc != kOk) return rc;
    std::snprintf(text, sizeof text, "%dx%d%s", rows, cols, im != nullptr ? " complex" : "");
  } else if (IsContainerValue(d) && IsObject(ctx, 0)) {
    const char* cls = nullptr;
    int32_t n = 0;
    if (!GetValueClassName(ctx, &cls, &n)) n = 0;
    // The class name comes with a length, so it is printed with a precision and not as a
    // terminated string. Cutting it at 40 keeps the line within text: 13 + 40 + 6 characters and
    // up to 10 digits make 69 of the 80 bytes.
    const int shown = static_cast<int>(n < 40 ? n : 40);
    std::snprintf(text, sizeof text, "object class=%.*s size=%u", shown, cls != nullptr ? cls : "",
                  d.size);
  } else if (IsContainerValue(d) && IsStruct(ctx, 0)) {
    std::snprintf(text, sizeof text, "struct size=%u", d.size);
  } else if (IsContainerValue(d) && IsList(ctx, 0)) {
    int32_t ndims = 0, count = 0, fields = 0;
    int32_t dims[kMaxContainerDims + 1];
    ElementHeader* first = nullptr;
    if (const int rc = GetContainerDims(ctx, 0, 0, &ndims, dims, &count, &fields, &first); rc != kOk)
      return rc;
    std::snprintf(text, sizeof text, "list length=%d size=%u", count, d.size);
  } else if (IsBlockValue(d) && d.aux == kBlockInlineFunction) {
    std::snprintf(text, sizeof text, "inline function size=%u", d.size);
  } else if (ArrayBlockView v{}; IsBlockValue(d) && ReadArrayBlock(ctx, 0, &v)) {
    // Complex is a matter of the element class, which is consulted only for numeric arrays.
    const bool complex = v.kind == kBlockNumericArray &&
                         (v.cls == kClassDoubleComplex || v.cls == kClassSingleComplex);
    const char* kind = v.kind == kBlockCharArray ? "char array" : v.kind == kBlockLogicalArray ? "logical array" : "array";
    std::snprintf(text, sizeof text, "%s ndim=%u%s", kind, v.ndims, complex ? " complex" : "");
  } else {
    // Whatever matched none of the tests above is described by its size alone.
    std::snprintf(text, sizeof text, "binary data size=%u", d.size);
  }
  return WriteText(ctx, fd, what);
}

// info 'v': the variables of the current scope, each with what it holds, or
// a struct {name, defined} per variable appended to the list on top.
int ListScopeVariables(EngineContext* ctx, bool as_value, int32_t fd) {
  const char* names = nullptr;
  int32_t count = 0;
  // A running function without variables is the scope, not its caller.
  const int32_t frame = NearestFunctionFrame(ctx);
  if (frame >= 0 && FrameAt(ctx, frame)[kFrameVariables] > 0) GetScopeVariableNames(ctx, &names, &count);
  // Only the line form says that there is nothing; as a value, the list on top simply stays empty.
  if (count == 0 && !as_value) return WriteLine(ctx, fd, "No variable");
  for (int32_t i = 0; i < count; ++i) {
    const char* name = names + static_cast<size_t>(kFrameNameBytes) * i;
    // A name of full width has no terminator, so the length search is bounded by the slot.
    const int len = static_cast<int>(strnlen(name, kFrameNameBytes));
    const bool global = IsSlotBoundToGlobal(ctx, i);
    bool defined = false;
    // A value is on the stack afterwards only if defined was set, so each later pop depends on
    // that flag. Globals are not pushed at all, which leaves defined false for them.
    int rc = global ? kOk : PushScopeVariableValue(ctx, i, &defined);
    if (rc != kOk) return rc;
    if (as_value) {
      // Only the existence of the value matters here, and it must go before the struct is built,
      // or it would lie between the struct and the list.
      if (defined) PopValue(ctx);
      rc = PushEmptyStruct(ctx);
      if (rc == kOk) rc = PushText(ctx, len, name);
      if (rc == kOk) rc = AppendField(ctx, "name");
      // A slot bound to a global counts as defined, though its value was never looked at.
      if (rc == kOk) rc = PushLogical(ctx, defined || global ? 1 : 0);
      if (rc == kOk) rc = AppendField(ctx, "defined");
      if (rc == kOk) rc = AppendListElement(ctx, 0);
    } else {
      rc = StreamWrite(ctx, fd, name, len);
      if (rc == kOk) rc = WriteText(ctx, fd, " (");
      if (rc == kOk) rc = global ? WriteText(ctx, fd, "global")
                          : defined ? DescribeTopValue(ctx, fd)
                                    : WriteText(ctx, fd, "not defined");
      // Popped before rc is tested, so a failed write does not leave the variable's value on the
      // stack.
      if (defined) PopValue(ctx);
      if (rc == kOk) rc = WriteText(ctx, fd, ")");
      if (rc == kOk) rc = StreamWriteEol(ctx, fd);
    }
    if (rc != kOk) return rc;
  }
  return kOk;
}

// The listings by kind, as lines on fd or (nargout >= 1) as a value.
int Listing(EngineContext* ctx, char kind, int nargout, int32_t fd) {
  const bool as_value = nargout >= 1;
  // Buffering only speeds the listing up; a channel without it is fine.
  if (!as_value) (void)StreamSetBuffering(ctx, fd, 1);
  int rc = as_value ? PushEmptyList(ctx) : kOk;
  if (rc != kOk) return rc;
  // These kinds give plain names, so their result stays a list of texts. The others give structs
  // with the same fields in each row, which are turned into a struct array at the end.
  const bool names = kind == 'g' || kind == 'p' || kind == 'u' || kind == 'i';
  if (kind == 'g' || kind == 'p') rc = ListVariableEntries(ctx, kind, as_value, fd);
  else if (kind == 'l' || kind == 'u') rc = ListLibraries(ctx, kind, as_value, fd);
  else if (kind == 'i') rc = ListRegistry(ctx, as_value, fd);
  else if (kind == 't') rc = ListThreads(ctx, as_value, fd);
  else if (kind == 'v') rc = ListScopeVariables(ctx, as_value, fd);
  else if (kind == 'b' || kind == 'o') rc = ListBuiltins(ctx, kind, as_value, fd);
  else rc = ListFunctions(ctx, kind, as_value, fd);
  if (as_value) return rc == kOk && !names ? ListToStructArray(ctx) : rc;
  (void)StreamSetBuffering(ctx, fd, 0);
  // rc is looked at only after buffering has been switched off, so a failed listing does not leave
  // the channel buffered.
  if (rc != kOk) return rc;
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace

// The unit changes at 64 KB and 64 MB, and the division drops the remainder: 65535 shows as "65535
// bytes", 65536 as "64 KB", 100000 as "97 KB" and 67108864 as "64 MB".
int FormatByteCount(EngineContext* ctx, int32_t fd, int64_t n) {
  static constexpr int64_t kMB = 1048576;
  const char* unit = " bytes";
  int64_t shown = n;
  if (n >= 64 * kMB) {
    shown = n / kMB;
    unit = " MB";
  } else if (n >= 65536) {
    shown = n / 1024;
    unit = " KB";
  }
  const int rc = StreamWriteNumber(ctx, fd, static_cast<double>(shown));
  return rc != kOk ? rc : StreamWrite(ctx, fd, unit, static_cast<int32_t>(std::strlen(unit)));
}

int BuiltinExist(EngineContext* ctx, int32_t library, int nargin) {
  char kind = 0;
  if (nargin >= 2) {
    char k[16];
    int n = 0;
    if (const int rc = ReadName(ctx, 0, k, sizeof k, &n); rc != kOk) return rc;
    // Only the first letter counts. Empty text gives 0, which selects all three searches, just as
    // leaving the argument out does.
    kind = k[0];
  }
  char name[kIntrospectionNameBytes];
  int len = 0;
  // The last argument lies at depth 0, so the first one, the name, is at nargin - 1 with or
  // without a kind. At least one argument is required.
  if (const int rc = ReadName(ctx, nargin - 1, name, sizeof name, &len); rc != kOk) return rc;
  DropValues(ctx, 0, nargin);
  const bool all = kind != 'v' && kind != 'f' && kind != 'b';
  bool found = false;
  // The searches run from variables to functions to built-ins, each only while nothing has been
  // found.
  if (all || kind == 'v') found = ScopeVariableSlot(ctx, name, len) >= 0;
  if (!found && (all || kind == 'f')) {
    const int32_t f = FindFunction(ctx, name, len, nullptr, 0, library, true, nullptr);
    // An entry alone is not enough: a function that is known but has no code yet does not count as
    // existing.
    found = f >= 0 && DefinitionTable(ctx)[f].code > 0;
  }
  if (!found && (all || kind == 'b')) found = IsNativeName(ctx, name);
  return PushLogical(ctx, found ? 1 : 0);
}

int BuiltinInfo(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  int32_t fd = kFdStdout;
  // Takes a stream argument off and lowers nargin, so the counts tested below no longer include
  // it.
  if (const int rc = TakeFdArgument(ctx, &nargin, &fd); rc != kOk) return rc;
  if (selector == 'M') return Memory(ctx, nargin, nargout, fd);
  if (selector == 'i' && nargin == 0) {
    // sizeof counts the terminating NUL, which must not become part of the text.
    if (nargout >= 1) return PushText(ctx, static_cast<int>(sizeof kEngineVersion - 1), kEngineVersion);
    if (const int rc = WriteLine(ctx, fd, kEngineVersion); rc != kOk) return rc;
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  if (selector == 'm') return nargin == 0 ? Listing(ctx, 'I', nargout, fd) : kErrBadArg;
  if (nargin != 1) return kErrBadArg;
  char kind[16];
  int n = 0;
  if (const int rc = ReadName(ctx, 0, kind, sizeof kind, &n); rc != kOk) return rc;
  // Empty text has to be stopped here: strchr below also finds the terminating NUL, so a first
  // character of 0 would pass as a valid kind.
  if (n == 0 || kind[0] == 'I') return kErrUnknownOpt;
  if (std::strcmp(kind, "s") == 0 || (kind[0] == 's' && std::strcmp(kind, "internal") != 0)) {
    PopValue(ctx);
    return Sizes(ctx, nargout, fd);
  }
  // The first letter is enough for the kinds in this string, but "internal" must be spelled out,
  // so "i" alone is an unknown option.
  if (std::strchr("fmgpulbotv", kind[0]) != nullptr || std::strcmp(kind, "internal") == 0) {
    // The option word is popped before the listing starts, so that the result takes its place on
    // the stack.
    PopValue(ctx);
    return Listing(ctx, kind[0], nargout, fd);
  }
  return kErrUnknownOpt;
}

int BuiltinPlatform(EngineContext* ctx, int, int, uintptr_t selector) {
  // The answer is carried entirely by the selector, and no argument is read.
  return PushLogical(ctx, selector == 't' ? 1 : 0);
}

int BuiltinWhich(EngineContext* ctx, int nargin, int, uintptr_t) {
  char name[kIntrospectionNameBytes];
  int len = 0;
  if (const int rc = ReadName(ctx, nargin - 1, name, sizeof name, &len); rc != kOk) return rc;
  DropValues(ctx, 0, nargin);
  // The longest prefix, "(keyword)/", has 10 characters; with a name of 100 and the NUL that makes
  // 111 bytes, within the 117 here.
  char out[kIntrospectionNameBytes + 16];
  size_t n = 0;
  // The order gives the precedence reported: a variable hides a function of the same name, a
  // function hides a native one, and keywords come last. If nothing matches, n stays 0 and empty
  // text is pushed.
  if (ScopeVariableSlot(ctx, name, len) >= 0) {
    n = static_cast<size_t>(std::snprintf(out, sizeof out, "(var)/%s", name));
  } else if (const int32_t f = FindQualifiedFunction(ctx, name, len, GetCurrentLibrary(ctx)); f >= 0) {
    if (const int rc = FormatQualifiedFunctionName(ctx, f, out, kIntrospectionNameBytes, &n); rc != kOk) return rc;
  } else if (IsNativeName(ctx, name)) {
    n = static_cast<size_t>(std::snprintf(out, sizeof out, "(native)/%s", name));
  } else if (IsKeyword(name)) {
    n = static_cast<size_t>(std::snprintf(out, sizeof out, "(keyword)/%s", name));
  }
  // snprintf returns the length it wanted to write, not what fitted, so n is held to the bytes the
  // buffer can contain.
  return PushText(ctx, static_cast<int>(n < sizeof out ? n : sizeof out - 1), out);
}

int BuiltinIsglobal(EngineContext* ctx, int nargin, int, uintptr_t) {
  char name[kIntrospectionNameBytes];
  int len = 0;
  if (const int rc = ReadName(ctx, nargin - 1, name, sizeof name, &len); rc != kOk) return rc;
  DropValues(ctx, 0, nargin);
  const int slot = ScopeVariableSlot(ctx, name, len);
  // A name that is no variable has slot -1; the test before && keeps it from the binding lookup
  // and the answer is false.
  return PushLogical(ctx, slot >= 0 && IsSlotBoundToGlobal(ctx, slot) ? 1 : 0);
}

int BuiltinIskeyword(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin == 0) {
    int count = 0;
    // Each keyword is left on the stack and counted, and PackList then gathers exactly that many
    // values into one list.
    for (const char* k = NextKeyword(nullptr); k != nullptr; k = NextKeyword(k), ++count)
      if (const int rc = PushText(ctx, static_cast<int>(std::strlen(k)), k); rc != kOk) return rc;
    return PackList(ctx, count, false, nullptr, 0);
  }
  char name[kIntrospectionNameBytes];
  int len = 0;
  // A value that is not text, or a name that ReadName rejects, gives false and not an error. name
  // is filled only when this holds, so the keyword test must stay behind it.
  const bool text = IsChar(ctx, 0) && ReadName(ctx, 0, name, sizeof name, &len) == kOk;
  DropValues(ctx, 0, nargin);
  return PushLogical(ctx, text && IsKeyword(name) ? 1 : 0);
}

}  // namespace kvx
