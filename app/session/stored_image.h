// The stored application image: the whole framework state of a running
// block (engine context, display lists, instance records, record list, name
// table, variables) written by DumpState and rebuilt by RestoreState in a
// freshly initialised block, without parsing or compiling anything again.
// Both work through callbacks, so the image can live in any medium; the
// framing in a file is app/store/image_file.h.
//
// Items in order: the 116-byte header, the library fingerprint (entry count
// and a hash of the entry names of the registered tables, 8 bytes), the
// extension-list length and list, the engine's context image, the display
// lists, the instance records, the record words, the name table, the
// variable store (two items), the credit text and the start position.
// Compiled code calls library built-ins by their position in the registered
// tables, so an image only runs in a block whose tables have the
// fingerprint it was written with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/store/image_file.h"
#include "app/store/zv_memory.h"

namespace kvx {

inline constexpr size_t kImageHeaderBytes = 116;
inline constexpr size_t kImageFingerprintBytes = 8;
// The writer's limit on the extension list, and the reader's.
inline constexpr int32_t kMaxExtensionListBytes = 32000;
// The reader refuses a longer credit text as corrupt.
inline constexpr int32_t kMaxCreditBytes = 1 << 20;

// Loads the extension module of that name (the result is not examined).
using ExtensionLoaderCallback = void (*)(ZvMemoryBlock* block, const char* name, int32_t length,
                                         void* argument);

// Entry count and a hash of the names of every entry of the registered
// library tables, in registry order.
struct LibraryFingerprint {
  uint32_t entries = 0;
  uint32_t name_hash = 0;
};
LibraryFingerprint ComputeLibraryFingerprint(EngineContext* ctx);

// Rebuilds the framework's state in a freshly initialised block from an
// image: 305 when the header or the extension list cannot be read, 12 for
// an extension list without a loader, 600 for tables of another fingerprint
// once the image's extensions are loaded
// and for any read or check that fails after the size checks (the block is
// then unusable), or the growth's error when an area cannot be enlarged.
// The credit text is copied into *out_credit before the restore handlers
// run. Every output is optional.
[[nodiscard]] int RestoreState(ZvMemoryBlock** block_ref, uint32_t* out_max_block_size,
                               std::string* out_credit, int32_t* out_credit_length,
                               StateReadCallback read, StatePositionCallback position,
                               void* argument, ExtensionLoaderCallback loader,
                               void* loader_argument);

// Writes the block's state as an image (only the preparation steps without a
// write callback): the beforedump handlers run first and the restore
// handlers after; with collapse_undo every instance keeps only its current
// undo level. 302 when a write fails.
[[nodiscard]] int DumpState(ZvMemoryBlock** block_ref, uint32_t max_block_size, const char* credit,
                            int32_t credit_length, bool collapse_undo, StateWriteCallback write,
                            StatePositionCallback position, void* argument);

}  // namespace kvx
