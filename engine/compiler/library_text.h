// Library texts as the loader sees them: scanning definitions, the libraries
// a text uses (kept in a LibraryUseRecord in the code area), defining and
// compiling a library text, reading source text through the "+readlib" and
// "+readfn" hooks with include expansion, and compiling pending functions.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// A "+readlib" or "+readfn" hook: reads the text named `name` (extension
// or none, location hint or none) into buffer; with no buffer it only
// answers whether the text exists. 300 means "not mine, ask the next hook".
using SourceReadHook = int (*)(EngineContext* ctx, const char* name, const char* extension,
                               const char* hint, char* buffer, int32_t buffer_size,
                               int32_t* out_length, int32_t* out_first_line,
                               int32_t* out_sandboxed, uintptr_t selector);

// LibraryUseRecord (16-bit words in the code area): word 0 H, word 1 S
// slots, words 2 .. H-1 the directory bytes, then S slots holding the
// function-table index of each used library in use order or -1.
inline constexpr int kUseRecordHeaderWord = 0;
inline constexpr int kUseRecordSlotCountWord = 1;
inline constexpr int kUseRecordDirectoryWord = 2;
inline constexpr int kUseRecordFixedWords = 3;
inline constexpr int kUseRecordSlotGrowth = 16;
inline constexpr int16_t kUseRecordEmptySlot = -1;

// Limits of names and includes.
inline constexpr int kMaxSourceNameLength = 32;
inline constexpr int kMaxUseNameLength = 31;
inline constexpr int kIncludeDepth = 4;
inline constexpr int kIncludeGapBytes = 32;

// Finds the next definition at or after *pos (-1 = from the start). On 0
// *pos and *line are the definition's start; 305 when none is left. The
// private and hidden flags (optional) carry across calls.
[[nodiscard]] int ScanDefinition(EngineContext* ctx, const char* text, int32_t length,
                                 int32_t* pos, int32_t* line, const char** name,
                                 int32_t* name_length, const char** qualifier,
                                 int32_t* qualifier_length, int* private_flag, int* hidden_flag,
                                 bool header_required, bool silent);

// True when the text is a script: after its leading use and include lines
// (and blanks, comments and line pragmas) it does not begin with the word
// "function", "define", "public", "private" or "hideimplementation".
bool IsScriptText(EngineContext* ctx, const char* text, int32_t length);

// Index of the library entry with that name id, -1 when none.
int32_t FindLibraryEntry(EngineContext* ctx, int32_t name_id);

// Finds or appends the library entry named by the leading identifier of
// name (length -1: NUL-terminated); 205 when the table is full.
[[nodiscard]] int FindOrAddLibrary(EngineContext* ctx, const char* name, int32_t length,
                                   bool loaded, int32_t* out_index);

// True when library `user`'s use record lists library `used`.
bool IsLibraryUsedBy(EngineContext* ctx, int32_t used, int32_t user);

// Grows the library's use record in place or writes a new one (with the
// directory of path when it has none yet). *slot_offset is the code-word
// offset of the current slot list (-1 none), *slot_count its length.
[[nodiscard]] int GrowLibraryUseRecord(EngineContext* ctx, int32_t library, int32_t* slot_offset,
                                       int32_t* slot_count, const char* path);

// Records the libraries named by the text's "use" and "useifexists" lines
// in the library's use record; the last use decides the search order.
[[nodiscard]] int RegisterLibraryUses(EngineContext* ctx, int32_t library, const char* text,
                                      int32_t length, const char* path, int32_t first_line,
                                      bool drop_code, bool reload);

// Declares every definition of the text in the library, then reads and
// defines every library that is used but not loaded yet.
[[nodiscard]] int DefineLibraryText(EngineContext* ctx, int32_t library, const char* text,
                                    int32_t length, const char* path, int32_t first_line,
                                    bool drop_code, bool header_required);

// DefineLibraryText, then compiles every definition of the text and the
// functions still pending. The compiler and the loader work in the free
// parts of the stacks, so a text held there must be reserved by the caller.
[[nodiscard]] int CompileLibraryText(EngineContext* ctx, int32_t library, const char* text,
                                     int32_t length, const char* path, int32_t first_line,
                                     bool sandboxed, bool replace_code, bool header_optional);

// The "use" command: library `library` uses the named library (the name up
// to its first "."), which is loaded with everything it uses. A name that
// is not a plain identifier is refused with 159.
[[nodiscard]] int UseLibrary(EngineContext* ctx, const char* name, int32_t length,
                             int32_t library, int32_t* out_used);

// Reads a source text through the "+readlib" (library) or "+readfn" hooks;
// extensions is a null-terminated list or null. With include depth >= 0 a
// final line end is added and include lines are expanded (depth levels).
// A null buffer only asks whether the text exists.
[[nodiscard]] int ReadSourceText(EngineContext* ctx, const char* name, int32_t name_length,
                                 const char* const* extensions, bool library, const char* hint,
                                 int include_depth, bool convert, char* buffer,
                                 int32_t buffer_size, int32_t* out_length,
                                 int32_t* out_first_line, int32_t* out_sandboxed);

// The source of function-table entry `index`: the buffer starts with its
// definition; *out_first_line is that definition's line.
[[nodiscard]] int GetFunctionSource(EngineContext* ctx, int32_t index, char* buffer,
                                    int32_t buffer_size, int32_t* out_length,
                                    int32_t* out_first_line);

// Bytes of the buffer GetFirstUndefinedFunctionName fills.
inline constexpr int kUndefinedNameBytes = 32;

// Writes into buffer (kUndefinedNameBytes) the name, cut to 31 characters,
// of the first function entry that is referenced but not defined, or the
// empty text when there is none.
void GetFirstUndefinedFunctionName(EngineContext* ctx, char* buffer);

// Compiles every function that is referenced but has no code (with `all`
// also every defined one without code); 207 when a source was missing.
[[nodiscard]] int ResolvePendingFunctions(EngineContext* ctx, bool all);

}  // namespace kvx
