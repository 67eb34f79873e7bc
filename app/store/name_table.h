// The framework's name table: every application variable and handler
// function has a name id, kept with its name in one flat table of 32-byte
// slots at the start of its area. The table is saved raw, so its layout is
// fixed and little-endian: u32 capacity, u32 count, then per slot an i32 id
// and a 28-byte name (NUL-terminated when shorter than 28 characters).
//
// A name argument with len < 1 is NUL-terminated; with len >= 1 it is a
// counted text of len characters (a NUL inside it is an ordinary character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/store/le_words.h"

namespace kvx {

inline constexpr size_t kNameTableHeaderBytes = 8;
inline constexpr size_t kNameTableCountOffset = 4;  // the count word, after the capacity
inline constexpr size_t kNameSlotBytes = 32;
inline constexpr size_t kNameChars = 28;  // stored characters of a name
inline constexpr size_t kMinNameTableBytes = 256;
static_assert(kNameSlotBytes == 4 + kNameChars);
inline constexpr int32_t kMinNameId = -(int32_t{1} << 30);
inline constexpr int32_t kMaxNameId = (int32_t{1} << 30) - 1;
// Application names get ids above every standard one.
inline constexpr int32_t kFirstUserNameId = 107;

// One row of the standard-variable table.
struct StandardVariable {
  int32_t id;
  const char* name;
};
// The 48 standard variables in table order, entered by every reset.
extern const StandardVariable kStandardVariables[];
inline constexpr int kStandardVariableCount = 48;

// 10002 below 256 bytes; else capacity = (size - 8) / 32 and count = 0.
[[nodiscard]] int InitNameTable(uint8_t** out_table, uint8_t* area, size_t size);
uint32_t NameTableCapacity(const uint8_t* table);
uint32_t NameTableCount(const uint8_t* table);
// Bytes in use: 8 + 32 x count.
size_t NameTableUsedSize(const uint8_t* table);
// New capacity for an area of size bytes; 10002 (nothing changes) when it
// would hold fewer slots than are in use.
[[nodiscard]] int ResizeNameTable(uint8_t* table, size_t size);

// 10003 when full; 10011 for an id outside -2^30 .. 2^30 - 1, an id or a
// name already present.
[[nodiscard]] int AddNameWithId(uint8_t* table, int32_t id, const char* name, int32_t len);
// Enters the name under (largest id present) + 1, 0 for a table without
// non-negative ids. 10003 when full (tested first); 10011 when the name is
// present, with its id in *out_id.
[[nodiscard]] int AddNameAutoId(uint8_t* table, const char* name, int32_t len, int32_t* out_id);
// 10010 when no slot's name matches.
[[nodiscard]] int FindNameId(const uint8_t* table, const char* name, int32_t len, int32_t* out_id);
// The 28-byte name field of the first slot with the id; 10010 when none.
[[nodiscard]] int FindNameById(const uint8_t* table, int32_t id, const char** out_name);
// FindNameById, also giving the slot's index.
[[nodiscard]] int FindNameById(const uint8_t* table, int32_t id, const char** out_name,
                               uint32_t* out_slot);
// The name field of slot `slot` when the table has that slot and it holds
// the id; null otherwise. Inline: every handler run checks the slot it
// remembers for its function.
inline const char* NameFieldAt(const uint8_t* table, uint32_t slot, int32_t id) {
  if (slot >= LoadU32(table + kNameTableCountOffset)) return nullptr;
  const uint8_t* p = table + kNameTableHeaderBytes + kNameSlotBytes * slot;
  return LoadI32(p) == id ? reinterpret_cast<const char*>(p + 4) : nullptr;
}
// The id of slot `slot`, which the caller keeps below the count.
inline int32_t NameIdAt(const uint8_t* table, uint32_t slot) {
  return LoadI32(table + kNameTableHeaderBytes + kNameSlotBytes * slot);
}
// Length of a name field: up to its terminator, at most 28.
size_t NameFieldLength(const char* field);

// A hash index over a table's names, kept in host memory beside the block:
// it holds slot numbers only, so it stays right wherever the block moves.
// It follows the table as names are appended (by whichever operation) and
// starts again when the table holds fewer slots than it has seen; a table
// emptied or read back whole must be followed by ClearNameTableIndex.
struct NameTableIndex {
  std::vector<uint32_t> buckets;  // slot + 1, 0 free; a power of two long
  uint32_t indexed = 0;           // slots 0 .. indexed - 1 are entered
  int32_t largest = -1;           // largest id among them
  uint64_t steps = 0;             // slots entered and probed: a count of work, for tests
};
void ClearNameTableIndex(NameTableIndex* index);
// AddNameAutoId and FindNameId through the index; a null index scans.
[[nodiscard]] int AddNameAutoId(uint8_t* table, const char* name, int32_t len, int32_t* out_id,
                                NameTableIndex* index);
[[nodiscard]] int FindNameId(const uint8_t* table, const char* name, int32_t len,
                             int32_t* out_id, NameTableIndex* index);

}  // namespace kvx
