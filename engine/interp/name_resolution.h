// Turning a called name into a callee (a method of an object's class, a user
// function, a library built-in or a core built-in), function signatures, and
// the calls that native code sets up for the interpreter to run: a frame and
// a code position are left behind and the interpreter runs the callee.
#pragma once

#include <cstdint>

#include "engine/core/registry.h"
#include "engine/core/context.h"

namespace kvx {

struct CoreFunctionEntry;

// Longest function name a function value or call record may carry.
inline constexpr int kMaxCalleeNameLength = 32;

// Class id of the value at depth: the aux of an object, 0 for other values.
int32_t ValueClassId(EngineContext* ctx, int32_t depth);

// Index of the function named by text (a name, or qualifier "::" name)
// within length in library, searching the libraries it uses; -1 when none,
// 107 for a single ":".
int32_t FindQualifiedFunction(EngineContext* ctx, const char* text, int32_t length,
                              int32_t library);

// True when the class-precedence declarations make class a superior to b.
bool IsClassSuperior(EngineContext* ctx, int32_t a, int32_t b);

// Where a name resolved to. Unused outputs keep their "none" values.
struct ResolvedCallee {
  int32_t function = -1;                   // function-table index, -1 none
  int32_t class_id = 0;                    // class whose method was found
  const LibraryEntry* entry = nullptr;     // library built-in
  int32_t opcode = 0;                      // 351 + its global index
  const CoreFunctionEntry* core = nullptr; // core built-in
};

// Which kinds of callee ResolveCallee looks for.
struct ResolveKinds {
  bool functions = true;  // methods and user functions
  bool library = true;    // library built-ins
  bool core = true;       // core built-ins
};

// Resolves name (NUL-terminated) for n inputs on top of the stack and r
// outputs (-1: not checked) in library: method of the most superior object
// argument (parents depth first), user function, library built-in (typed
// arguments select their library's entries), core built-in. 0 when found;
// otherwise the error is raised (121, 191, 192), except that a core
// built-in's count mismatch returns 191 or 192 without raising.
[[nodiscard]] int ResolveCallee(EngineContext* ctx, const char* name, int32_t library, int n,
                                int r, ResolveKinds kinds, ResolvedCallee* out);

// Maximum inputs and outputs and the varargin, named-argument and varargout
// flags of the function name (outputs optional); raises 122 when nothing of
// that name exists. Function-vector slot 1.
[[nodiscard]] int GetFunctionSignature(EngineContext* ctx, const char* name,
                                       const char* qualifier, int32_t library, bool search_used,
                                       int* out_max_inputs, int* out_max_outputs, bool* out_var_inputs,
                                       bool* out_named_args, bool* out_var_outputs);

// The compiled block of the user function `name` seen from library
// (compiled when needed): *out_block is null when no user function has that
// name. The block stays valid until the code area changes.
[[nodiscard]] int GetUserFunctionBlock(EngineContext* ctx, const char* name, int32_t library,
                                       const uint16_t** out_block);

// Sets up the call of name with n inputs on top and r outputs (-1: a
// statement): a user function gets its frame and code position, a built-in a
// frame whose code is a stub on the data stack that calls it and leaves the
// frame. With save_caller the frame returns to the current code position,
// otherwise to native code. Function-vector slot 6.
[[nodiscard]] int SetUpCallByName(EngineContext* ctx, const char* name, int32_t library, int n,
                                  int r, bool user_only, bool builtins_only, bool save_caller);

// Enters user function `index` (compiled first when it has no code) with n
// inputs on top and r outputs, running in class class_id: its frame and code
// position, as SetUpCallByName gives them to a user function.
[[nodiscard]] int EnterUserFunction(EngineContext* ctx, int32_t index, int32_t class_id, int n,
                                    int r, bool save_caller);

// The user function that the name name_id (cut to kMaxCalleeNameLength, as
// a call site holds it) finds from library when no argument is an object,
// as ResolveCallee finds it:
// function-table index and its class in *class_id, or -1 when there is none
// (the name is a built-in's or unknown). Remembered until the functions a
// name may find change.
int32_t CachedUserFunction(EngineContext* ctx, int32_t name_id, int32_t library, int32_t* class_id);

// The entry of the call cache that remembers name_id from library.
inline CallCacheEntry& CallCacheSlot(EngineContext* ctx, int32_t name_id, int32_t library) {
  const uint32_t hash =
      static_cast<uint32_t>(name_id) * 2654435761u ^ static_cast<uint32_t>(library);
  return ctx->call_cache[hash % kCallCacheEntries];
}

// CachedUserFunction's answer when it is remembered and still valid; false
// otherwise (CachedUserFunction then searches).
inline bool RememberedUserFunction(EngineContext* ctx, int32_t name_id, int32_t library,
                                   int32_t* function, int32_t* class_id) {
  if (library < 0) library = 0;
  if (name_id == 0 || ctx->call_cache_generation != ctx->function_generation ||
      ctx->call_cache_definitions != ctx->definition_count ||
      ctx->call_cache_hidden != ctx->show_hidden_code)
    return false;
  const CallCacheEntry& c = CallCacheSlot(ctx, name_id, library);
  if (c.name_id != name_id || c.library != library) return false;
  *function = c.function;
  *class_id = c.class_id;
  return true;
}

// Replaces the call record at depth by its argument and gives the name (33
// bytes, NUL-terminated) and optionally the name id of its function; 12 for a
// malformed record.
[[nodiscard]] int UnpackCallRecord(EngineContext* ctx, int32_t depth, char* out_name,
                                   int32_t* out_name_id);

// Sets up the call of the function value lying under its k - 1 arguments
// (text, inline function, function reference or call record).
[[nodiscard]] int SetUpFunctionValueCall(EngineContext* ctx, bool builtins_only, int32_t library,
                                         int k, int r, bool save_caller);

// Whether that call, from library, would enter a function marked trusted
// (sandboxtrust): a text or a function reference naming one. False for
// inline functions, call records and anything that does not resolve.
bool FunctionValueCallIsTrusted(EngineContext* ctx, int32_t library, int k);

// How a built-in calls the function value at depth f with the n arguments on
// top: the call is set up returning to the current position, and with
// reenter the built-in is entered again with the results (inputs = ~count).
// Function-vector slot 2.
[[nodiscard]] int CallFunctionValue(EngineContext* ctx, int32_t f, int n, int r, bool reenter);

// Declared nargin and nargout of the function value at depth.
[[nodiscard]] int GetFunctionValueArgCounts(EngineContext* ctx, int32_t depth,
                                            int32_t qualifier_id, int32_t library,
                                            int* out_nargin, int* out_nargout);

// Completes the prefix *text of *length from keywords, base-workspace
// variables, names, library entries and core built-ins: *text becomes the
// first candidate and *length the common prefix of all. True when exactly one
// candidate was found.
bool CompleteName(EngineContext* ctx, const char** text, int32_t* length);

}  // namespace kvx
