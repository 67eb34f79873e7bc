// Operations on the function table (its layout is engine/core/definition_table.h):
// finding, defining and compiling functions, growing and emptying the table.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/definition_table.h"

namespace kvx {

// Free code words between the code and the names.
int32_t FreeCodeWords(const EngineContext* ctx);

// Index of the function named by the leading identifier of text (within
// limit) in library l, and with search_used in the libraries l uses (last
// used first); qualifier_length < 0 matches any qualifier, no qualifier
// matches only unqualified entries. -1 when none. *out_qualifier gets word 3.
int32_t FindFunction(EngineContext* ctx, const char* text, int32_t limit, const char* qualifier,
                     int32_t qualifier_length, int32_t library, bool search_used,
                     int32_t* out_qualifier);

// Finds or adds the function's entry in library and sets its flags; a
// function referenced in the fallback library moves to this one. 205 when
// the table is full, name errors from interning.
[[nodiscard]] int DefineFunction(EngineContext* ctx, const char* name, int32_t name_length,
                                 const char* qualifier, int32_t qualifier_length, int32_t library,
                                 bool is_private, bool sandboxed, bool hidden,
                                 int32_t fallback_library, int32_t* out_index);

// Compiles the entry when it has no code: 206 when it has, 122 when its
// source cannot be found.
[[nodiscard]] int CompileOnDemand(EngineContext* ctx, int32_t index, const char* source,
                                  int32_t length, bool stop_at_next_definition, int32_t first_line,
                                  bool drop_names);

// DefineFunction (public, not hidden, no fallback) then CompileOnDemand.
[[nodiscard]] int DefineAndCompileFunction(EngineContext* ctx, const char* name,
                                           const char* qualifier, int32_t library,
                                           const char* source, int32_t length, int32_t first_line,
                                           bool sandboxed);

// Adds one entry per 256 free words (at least 2 when 16 words are free),
// moving the code up; nothing while code runs.
void GrowDefinitionTable(EngineContext* ctx);

// Removes the entry's compiled block, moving later code down.
void RemoveFunctionCode(EngineContext* ctx, int32_t index);

// Drops the last entry when it is a function, with its code when compiled.
void RemoveLastFunction(EngineContext* ctx);

// Empties the table (entry 0 stays, the base library) and the code.
void ResetFunctionTable(EngineContext* ctx);

// Library index of the current call frame, 0 without a frame.
int32_t GetCurrentLibrary(EngineContext* ctx);

// Text and length of the library name of a function; 222 for the base library.
[[nodiscard]] int GetFunctionLibraryName(EngineContext* ctx, int32_t index, const char** out_name,
                                         int32_t* out_length);

}  // namespace kvx
