/*
 * Finds, adds and compiles functions in a definition table that fills the start of the code area,
 * with the compiled blocks packed behind it. Defining and compiling are separate steps:
 * DefineFunction makes or updates an entry, and CompileOnDemand later appends a block at code_used
 * and stores its offset in that entry. Since entries hold offsets, growing the table or removing a
 * block moves code and must correct the entries that point into the moved part. Defining, removing
 * and resetting also bump the function generation.
 */
#include "engine/compiler/function_table.h"

#include <algorithm>
#include <cstring>

#include "engine/compiler/compile_function.h"
#include "engine/compiler/library_text.h"
#include "engine/core/call_frame.h"
#include "engine/core/name_table.h"

namespace kvx {
namespace {

bool IsIdentifierChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the leading identifier run of text within limit.
int32_t IdentifierLength(const char* text, int32_t limit) {
  // A negative limit means NUL-terminated text; the NUL is no identifier character, so the run
  // ends there by itself.
  int32_t n = 0;
  while ((limit < 0 || n < limit) && IsIdentifierChar(text[n])) ++n;
  return n;
}

// Scans from the start of the table, so the lowest index wins among entries that fit.
// *out_qualifier is left untouched when none does.
int32_t FindInLibrary(EngineContext* ctx, int32_t name_id, int32_t qualifier_id, bool any_qualifier,
                      int32_t searched, int32_t own, int32_t* out_qualifier) {
  const DefinitionEntry* t = DefinitionTable(ctx);
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    const DefinitionEntry& e = t[i];
    if (e.head != name_id || EntryLibrary(e) != searched) continue;
    // An entry whose qualifier is its own name fits every requested qualifier, including the 0
    // that stands for none; other entries must carry exactly the requested id.
    if (!any_qualifier && e.extra != qualifier_id && e.extra != name_id) continue;
    // own remains the asking library while a used library is searched, which is what keeps that
    // library's private entries out of reach.
    if (EntryHasFlag(e, kDefPrivate) && searched != own && !ctx->show_hidden_code) continue;
    if (out_qualifier) *out_qualifier = e.extra;
    return i;
  }
  return -1;
}

// Keeps the position of an earlier error from being reported with an error that has no source
// position of its own.
void ClearTableErrorPosition(EngineContext* ctx) {
  ctx->error_function = -1;
  ctx->error_line = 0;
  ctx->error_callee_name[0] = 0;
}

// Fetches a function's source from its library text into the free data
// stack, keeping the other half of it for the compiler.
int FetchFunctionSource(EngineContext* ctx, int32_t index, const char** source, int32_t* length,
                        int32_t* first_line) {
  // The data stack counts 8-byte slots: with capacity 1000 and top 200, 6400 bytes are free and
  // the source may take 3200 of them.
  const int64_t free_bytes = 8 * static_cast<int64_t>(ctx->data_capacity - ctx->data_top);
  char* buffer = reinterpret_cast<char*>(DataStackBase(ctx) + ctx->data_top);
  const int32_t size = static_cast<int32_t>(std::min<int64_t>(free_bytes / 2, INT32_MAX));
  if (int rc = GetFunctionSource(ctx, index, buffer, size, length, first_line)) return rc;
  *source = buffer;
  return kOk;
}

// Compiles a function text into a FunctionBlock at `block` with `capacity`
// words and gives its length.
int CompileFunctionBlock(EngineContext* ctx, int32_t index, const char* source, int32_t length,
                         bool stop_at_next_definition, int32_t first_line, bool drop_names,
                         uint16_t* block, int32_t capacity, int32_t* block_words) {
  const int32_t library = EntryLibrary(DefinitionTable(ctx)[index]);
  int words = 0;
  const int rc = CompileFunction(ctx, {.library_index = library,
                                       .text = source,
                                       .length = length,
                                       .stop_at_next_definition = stop_at_next_definition,
                                       .block = reinterpret_cast<int16_t*>(block),
                                       .block_capacity = capacity,
                                       .block_length = &words,
                                       .mode = index,
                                       .first_line = first_line,
                                       .defer_unknown = true,
                                       .drop_names = drop_names});
  *block_words = words;
  return rc;
}

}  // namespace

int32_t FreeCodeWords(const EngineContext* ctx) {
  // The name mark counts bytes, so it is halved into 16-bit words; one word is held back from the
  // result.
  return ctx->code_size - ctx->code_used + ctx->name_low_mark / 2 - 1;
}

int32_t FindFunction(EngineContext* ctx, const char* text, int32_t limit, const char* qualifier,
                     int32_t qualifier_length, int32_t library, bool search_used,
                     int32_t* out_qualifier) {
  const int32_t nameLength = IdentifierLength(text, limit);
  if (nameLength == 0) return -1;
  const int32_t nameId = FindName(ctx, text, nameLength);
  // Id 0 means the name is unknown to the name table, so no entry can carry it.
  if (nameId == 0) return -1;
  const bool anyQualifier = qualifier_length < 0;
  int32_t qualifierId = 0;
  if (qualifier != nullptr && !anyQualifier) {
    const int32_t n = IdentifierLength(qualifier, qualifier_length);
    qualifierId = n > 0 ? FindName(ctx, qualifier, n) : 0;
    // A qualifier that is given but empty or unknown ends the search here; carried on as 0 it
    // would match the unqualified entries instead.
    if (qualifierId == 0) return -1;
  }
  int32_t found = FindInLibrary(ctx, nameId, qualifierId, anyQualifier, library, library,
                                out_qualifier);
  if (found >= 0 || !search_used) return found;
  if (library < 0 || library >= ctx->definition_count) return -1;
  const DefinitionEntry& lib = DefinitionTable(ctx)[library];
  // The used libraries can only be read from a library entry whose record lies within the occupied
  // code.
  if (lib.head != kDefHeadLibrary || lib.code <= 0 || lib.code >= ctx->code_used) return -1;
  // The library's use record: header words, slot count, then the slots.
  const uint16_t* record = CodeBase(ctx) + lib.code;
  // With h = 3 and s = 2 the slots are record[3] and record[4], and the loop reads record[4]
  // first, so the library used last takes precedence.
  const int32_t h = record[0], s = record[1];
  for (int32_t k = s - 1; k >= 0; --k) {
    const int32_t used = static_cast<int16_t>(record[h + k]);
    // Slots are stored unsigned but read as signed; a negative one names no library.
    if (used < 0) continue;
    found = FindInLibrary(ctx, nameId, qualifierId, anyQualifier, used, library, out_qualifier);
    if (found >= 0) return found;
  }
  return -1;
}

int DefineFunction(EngineContext* ctx, const char* name, int32_t name_length, const char* qualifier,
                   int32_t qualifier_length, int32_t library, bool is_private, bool sandboxed,
                   bool hidden, int32_t fallback_library, int32_t* out_index) {
  // Both lengths are settled before the search, because FindFunction takes a negative qualifier
  // length as "match any qualifier" and not as "measure the text".
  if (name_length < 0) name_length = static_cast<int32_t>(std::strlen(name));
  if (qualifier != nullptr && qualifier_length < 0) {
    qualifier_length = static_cast<int32_t>(std::strlen(qualifier));
  }
  const int32_t qLength = qualifier ? qualifier_length : 0;
  // Bumped before the outcome is known, so a call that merely changes the flags of an existing
  // entry counts as a change too.
  BumpFunctionGeneration(ctx);
  DefinitionEntry* t = DefinitionTable(ctx);
  int32_t index = FindFunction(ctx, name, name_length, qualifier, qLength, library, false, nullptr);
  // Tried only after the target library itself has no such entry. A fallback of 0 means none, and
  // a private definition never takes over a fallback entry.
  if (index < 0 && fallback_library != 0 && !is_private) {
    index = FindFunction(ctx, name, name_length, qualifier, qLength, fallback_library, false, nullptr);
    if (index >= 0) {
      // The entry changes library in place: its index, name, qualifier and code field stay, so
      // whatever refers to it by index still reaches it.
      t[index].info = static_cast<int32_t>((static_cast<uint32_t>(library) & kDefLibraryMask) |
                                           (sandboxed ? kDefSandboxed : 0u));
      if (out_index) *out_index = index;
      return kOk;
    }
  }
  if (index >= 0) {
    // Private and hidden follow the latest definition, while sandboxed is only ever added here:
    // once set, it survives a redefinition without it.
    uint32_t info = static_cast<uint32_t>(t[index].info) & ~(kDefPrivate | kDefHidden);
    if (is_private) info |= kDefPrivate;
    if (sandboxed) info |= kDefSandboxed;
    if (hidden) info |= kDefHidden;
    t[index].info = static_cast<int32_t>(info);
    if (out_index) *out_index = index;
    return kOk;
  }

  if (ctx->definition_count >= ctx->definition_capacity) GrowDefinitionTable(ctx);
  // Growing does nothing while code runs or when too few words are free, so the capacity has to be
  // tested again.
  if (ctx->definition_count >= ctx->definition_capacity) return kErrTooManyUserFun;
  t = DefinitionTable(ctx);
  int32_t nameId = 0, qualifierId = 0;
  // Both names are interned before the count is raised, so a name error leaves no half-filled
  // entry in the table.
  int rc = InternName(ctx, name, name_length, kMaxIdentifierLength, &nameId);
  if (rc != kOk) return rc;
  if (qualifier != nullptr) {
    rc = InternName(ctx, qualifier, qualifier_length, kMaxIdentifierLength, &qualifierId);
    if (rc != kOk) return rc;
  }
  // Interning may have taken code-area room, never table entries.
  index = ctx->definition_count;
  uint32_t info = static_cast<uint32_t>(library) & kDefLibraryMask;
  if (is_private) info |= kDefPrivate;
  if (sandboxed) info |= kDefSandboxed;
  if (hidden) info |= kDefHidden;
  t[index] = DefinitionEntry{nameId, static_cast<int32_t>(info), kDefReferenced, qualifierId};
  ctx->definition_count = index + 1;
  if (out_index) *out_index = index;
  return kOk;
}

int CompileOnDemand(EngineContext* ctx, int32_t index, const char* source, int32_t length,
                    bool stop_at_next_definition, int32_t first_line, bool drop_names) {
  if (index < 0 || index >= ctx->definition_count) return kErrBadArg;
  DefinitionEntry* e = &DefinitionTable(ctx)[index];
  if (!IsFunctionEntry(*e)) return kErrBadArg;
  // Values from 1 up are offsets of compiled blocks; the markers for entries without code lie
  // below that. No block can start at 0, where the table is.
  if (e->code >= 1) {
    ClearTableErrorPosition(ctx);
    return kErrFunAlreadyDefined;
  }
  // Set before anything can fail, so an entry whose fetch or compilation fails stays open to a
  // later attempt.
  e->code = kDefNotCompiled;
  int32_t reserved = 0;  // data words holding a fetched source while it compiles
  if (source == nullptr) {
    const int rc = FetchFunctionSource(ctx, index, &source, &length, &first_line);
    if (rc == kErrSrcNotFound) return kErrUndefFunOrVar;
    if (rc == kErrDataOverflow) return kErrStackOverflow;
    if (rc != kOk) return rc;
    // The fetch has replaced the caller's length and first line, and fetched text is compiled up
    // to the next definition whatever the caller passed.
    stop_at_next_definition = true;
    // Rounded up to whole 8-byte slots: a source of 20 bytes reserves 3.
    reserved = (length + 7) / 8;
  }
  // Blocks start at a multiple of four words, that is 8 bytes, from the code base: 13 becomes 16.
  // This must precede FreeCodeWords, which counts from code_used.
  ctx->code_used = (ctx->code_used + 3) & ~3;
  const int32_t at = ctx->code_used;
  int32_t blockWords = 0;
  // Raising the top covers the fetched source, so data stacked during compilation cannot overwrite
  // the text being read. It is lowered again before the result is looked at, on success and
  // failure alike.
  ctx->data_top += reserved;
  const int rc = CompileFunctionBlock(ctx, index, source, length, stop_at_next_definition, first_line,
                                      drop_names, CodeBase(ctx) + at, FreeCodeWords(ctx), &blockWords);
  ctx->data_top -= reserved;
  if (rc != kOk) {
    // A compile error in a function fetched from its library belongs to that
    // function, not to the running code that called it first.
    if (reserved > 0 && ctx->error_code == rc) ctx->error_function = index;
    return rc;
  }
  e = &DefinitionTable(ctx)[index];
  // The first word of a function block holds its flags; the entry's settings are copied there.
  uint16_t& flags = CodeBase(ctx)[at];
  if (EntryHasFlag(*e, kDefSandboxed)) flags |= 0x40;
  if (EntryHasFlag(*e, kDefHidden)) flags |= 0x80;
  e->code = at;
  // Only here does the block become part of the used code; after a failure the next compilation
  // writes over it. A block of 13 words at 16 moves code_used to 32.
  ctx->code_used = at + ((blockWords + 3) & ~3);
  return kOk;
}

int DefineAndCompileFunction(EngineContext* ctx, const char* name, const char* qualifier,
                             int32_t library, const char* source, int32_t length,
                             int32_t first_line, bool sandboxed) {
  int32_t index = -1;
  // A length of -1 has DefineFunction measure the qualifier.
  int rc = DefineFunction(ctx, name, -1, qualifier, qualifier ? -1 : 0, library, false, sandboxed,
                          false, 0, &index);
  if (rc != kOk) return rc;
  return CompileOnDemand(ctx, index, source, length, false, first_line, false);
}

void GrowDefinitionTable(EngineContext* ctx) {
  // Moving the blocks under running code would leave its position pointing at the wrong words.
  if (ctx->code_position.region != kCodeRegionNone) return;
  const int32_t f = FreeCodeWords(ctx);
  // 1000 free words give 3 new entries, 100 give the minimum of 2, and 10 give none.
  int32_t k = f / 256;
  if (k < 2 && f >= 16) k = 2;
  if (k <= 0) return;
  const int32_t shift = kDefinitionEntryWords * k;
  const int32_t tableWords = kDefinitionEntryWords * ctx->definition_capacity;
  uint16_t* code = CodeBase(ctx);
  std::memmove(code + tableWords + shift, code + tableWords,
               static_cast<size_t>(ctx->code_used - tableWords) * 2);
  std::memset(code + tableWords, 0, static_cast<size_t>(shift) * 2);
  DefinitionEntry* t = DefinitionTable(ctx);
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    // Only positive values are offsets; shifting a marker would turn it into a false one.
    if (EntryCodeMoves(t[i]) && t[i].code > 0) t[i].code += shift;
  }
  ctx->code_used += shift;
  ctx->definition_capacity += k;
}

void RemoveFunctionCode(EngineContext* ctx, int32_t index) {
  if (index < 0 || index >= ctx->definition_count) return;
  DefinitionEntry* t = DefinitionTable(ctx);
  const int32_t c = t[index].code;
  if (!EntryCodeMoves(t[index]) || c <= 0) return;
  // Blocks carry no length here, so the end is the nearest higher offset of another entry, or
  // code_used for the topmost block. With blocks at 100, 140 and 200, removing the one at 140
  // closes a gap of 60.
  int32_t end = ctx->code_used;
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    if (EntryCodeMoves(t[i]) && t[i].code > c && t[i].code < end) end = t[i].code;
  }
  const int32_t gap = end - c;
  // What is remembered of the blocks by their place no longer holds.
  BumpFunctionGeneration(ctx);
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    if (EntryCodeMoves(t[i]) && t[i].code >= end) t[i].code -= gap;
  }
  uint16_t* code = CodeBase(ctx);
  std::memmove(code + c, code + end, static_cast<size_t>(ctx->code_used - end) * 2);
  ctx->code_used -= gap;
  t[index].code = kDefNotCompiled;
}

void RemoveLastFunction(EngineContext* ctx) {
  if (ctx->definition_count <= 0) return;
  const DefinitionEntry& last = DefinitionTable(ctx)[ctx->definition_count - 1];
  if (!IsFunctionEntry(last)) return;
  BumpFunctionGeneration(ctx);
  ctx->definition_count -= 1;
  // Lowering the count leaves the slot's contents alone, so last can still be read here.
  if (last.code > 0) ctx->code_used = last.code;
}

void ResetFunctionTable(EngineContext* ctx) {
  DefinitionEntry* t = DefinitionTable(ctx);
  // Clears the offsets even of slots that drop out of the count, so none still points into the
  // emptied code.
  for (int32_t i = 0; i < ctx->definition_count; ++i) t[i].code = kDefReferenced;
  t[0] = DefinitionEntry{0, 0, 0, 0};
  ctx->definition_count = 1;
  BumpFunctionGeneration(ctx);
  // The capacity gained by growth is kept, so code starts again behind the whole table and not
  // behind entry 0.
  ctx->code_used = kDefinitionEntryWords * ctx->definition_capacity;
}

int32_t GetCurrentLibrary(EngineContext* ctx) {
  if (ctx->current_frame < 0) return 0;
  return FrameAt(ctx, ctx->current_frame)[kFrameLibrary];
}

int GetFunctionLibraryName(EngineContext* ctx, int32_t index, const char** out_name,
                           int32_t* out_length) {
  if (index < 0 || index >= ctx->definition_count) return kErrBadArg;
  const DefinitionEntry* t = DefinitionTable(ctx);
  const int32_t l = EntryLibrary(t[index]);
  if (l < 1 || l >= ctx->definition_count) return kErrSrcNotFound;
  // In a library entry info holds the name id, whereas in a function entry it holds the library
  // index and the flags.
  return NameText(ctx, t[l].info, out_name, out_length);
}

}  // namespace kvx
