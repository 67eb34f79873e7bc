// The framework's result codes 10000-10061 with their identifiers and
// messages, the text a user interface shows for any result code, and the
// call context that every framework built-in receives as its library data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/store/zv_memory.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"

namespace kvx {

struct ZvMemoryBlock;
struct CallContextRecord;

// Plain int constants, so they mix with the engine's codes in one result.
#define ZV_ERROR(code, name, ident, msg) inline constexpr int name = code;
#include "app/store/framework_errors.def"
#undef ZV_ERROR

// The framework's table, ended by a null record; published through the
// "+errmsgtable" entry of the framework's library table.
extern const ErrorMessageRecord kFrameworkErrorTable[];

// Room FrameworkErrorText needs: at most 255 characters and the NUL.
inline constexpr size_t kFrameworkErrorTextBytes = 256;

// Writes the text of a result code into out (NUL-terminated, cut to
// capacity - 1) and returns out: 600 "Initialization error"; a framework
// code its message (or "Error N") with " (line L)" when the engine's current
// error has a line; an engine code with a block the engine's text, without
// one "KVX error N".
const char* FrameworkErrorText(ZvMemoryBlock* block, int code, char* out, size_t capacity);

// True for 402 while the block's cancel flag is set.
bool IsSilentCancel(const ZvMemoryBlock* block, int code);

// The engine's error location for the block's engine: the line of the
// current error, with its function names in the two buffers.
int GetFrameworkErrorLine(ZvMemoryBlock* block, char* name, size_t name_capacity, char* callee,
                          size_t callee_capacity);

// ---- Call context -----------------------------------------------------------------

// Inline: every handler run sets it twice.
inline void SetCallContext(CallContextRecord* record, int32_t instance, ZvMemoryBlock* block,
                           bool figure_context) {
  record->block = block;
  record->instance = instance;
  record->figure_context = figure_context ? 1 : 0;
  record->reserved = 0;
}
// After the block moved: the record names the block at its new address.
void SetCallContextBlock(CallContextRecord* record, ZvMemoryBlock* block);
CallContextRecord* SetCallContextReserved(CallContextRecord* record, uint32_t value);

// The call context a framework built-in receives as its selector.
inline CallContextRecord* CallContextFromSelector(uintptr_t selector) {
  return reinterpret_cast<CallContextRecord*>(selector);
}

}  // namespace kvx
