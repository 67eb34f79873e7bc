// The definition table at the base of the code area: one 16-byte entry for
// every user function and constant, library, global or persistent variable
// and class-precedence declaration. Entry indices are stored in compiled code,
// frames and saved images, so entries never move; code offsets are in 16-bit
// words from the code base and move with the code.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Four 32-bit words; the kind follows from `head`:
//   function: head = name id (< 0), info = library index | flags, code = block
//     offset (> 0), 0 defined, -1 referenced; extra = qualifier name id or 0
//   library (head 0): info = name id, code = -1 not loaded, 0 loaded,
//     > 0 use-record offset; extra 0
//   variable (head 1): info = name id, code = heap data index or -1,
//     extra = -1 global, else the declaring function's index
//   class precedence (head 2): info = class id, code = class-list offset,
//     extra = 1 superiorto, 0 inferiorto
struct DefinitionEntry {
  int32_t head;
  int32_t info;
  int32_t code;
  int32_t extra;
};
static_assert(sizeof(DefinitionEntry) == 16);
inline constexpr int kDefinitionEntryWords = 8;  // 16-bit code words per entry

inline constexpr int32_t kDefHeadLibrary = 0;
inline constexpr int32_t kDefHeadVariable = 1;
inline constexpr int32_t kDefHeadClassPrecedence = 2;

inline constexpr uint32_t kDefLibraryMask = 0x1FFFFFFFu;
inline constexpr uint32_t kDefHidden = 1u << 29;
inline constexpr uint32_t kDefSandboxed = 1u << 30;
inline constexpr uint32_t kDefPrivate = 1u << 31;

inline constexpr int32_t kDefNotCompiled = 0;
inline constexpr int32_t kDefReferenced = -1;

inline bool IsFunctionEntry(const DefinitionEntry& e) { return e.head < 0; }
inline int32_t EntryLibrary(const DefinitionEntry& e) {
  return static_cast<int32_t>(static_cast<uint32_t>(e.info) & kDefLibraryMask);
}
inline bool EntryHasFlag(const DefinitionEntry& e, uint32_t flag) {
  return (static_cast<uint32_t>(e.info) & flag) != 0;
}
// Entries whose code word is a code offset that moves with the code.
inline bool EntryCodeMoves(const DefinitionEntry& e) {
  return e.head < 0 || e.head == kDefHeadLibrary || e.head == kDefHeadClassPrecedence;
}

// Call resolutions remembered so far no longer hold: the functions a name
// may find have changed, or compiled blocks have moved or gone.
inline void BumpFunctionGeneration(EngineContext* ctx) { ++ctx->function_generation; }

// The table; entries 0 .. definition_count - 1 are in use.
inline DefinitionEntry* DefinitionTable(EngineContext* ctx) {
  return reinterpret_cast<DefinitionEntry*>(CodeBase(ctx));
}

}  // namespace kvx
