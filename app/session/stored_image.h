// The stored application image: the whole framework state of a running
// block (engine context, display lists, instance records, record list, name
// table, variables) written by DumpState and rebuilt by RestoreState in a
// freshly initialised block, without parsing or compiling anything again.
// Both work through callbacks, so the image can live in any medium; the
// framing in a file is app/store/image_file.h (each write of more than 8
// bytes one zlib block, smaller ones raw).
//
// Items in order (sizes uncompressed):
//   1  header                      116 bytes, below
//   2  extension-list length L     4, i32
//   3  extension list              L bytes when L > 0: names, each ended by ';'
//   4  engine state                the engine's context image (several items)
//   5  display lists               header's display-list bytes
//   6  instance records            instance count x 25,984, the last created first
//   7  record list                 record words x 4
//   8  name table                  header's name-table bytes
//   9  variable store              two items: header and sections, cells in use
//  10  credit text                 header's credit length, UTF-8
//  11  start position              4, u32 (0xFFFFFFFF without position callback)
//
// Header (little-endian):
//   0  u32  maximum block size in bytes
//   4  i32  credit-text length in bytes
//   8  i32  display-list bytes (item 5)
//  12  i32  instance count
//  16  i32  record words used
//  20  i32  name-table bytes used (8 + 32 x names)
//  24  u32  variable-store area size of the writing block (not read)
//  28  u32  variable store: section-area bytes
//  32  u32  variable store: cells in use
//  36  u32  variable store: number of sections
//  40  i32  current figure (-1 none)
//  44  i32  next instance id
//  48  u8   default sandbox mode
//  49  u24  library check: low 24 bits of the library fingerprint's name hash
//  52  i32  interaction mode
//  56  28   style B
//  84  28   style C
// 112  u8   interactive highlight
// 113  u8   drag-feedback marker
// 114  u16  library check: low 16 bits of the library fingerprint's entry count
//
// Compiled code calls library built-ins by their position in the registered
// tables, so an image only runs in a block whose tables give the library
// check it was written with. Images of an earlier layout have the five
// check bytes zero and the whole fingerprint (entry count, name hash: two
// u32, 8 bytes raw) as an item between the header and item 2; the reader
// still takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/store/image_file.h"
#include "app/store/zv_memory.h"

namespace kvx {

inline constexpr size_t kImageHeaderBytes = 116;
// The fingerprint item of the earlier layout.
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
