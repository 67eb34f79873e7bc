// Instance records as the block keeps them: 25,984-byte records stored
// downward from the end of the display-list area, instance k (in storage
// order) ending k x 25,984 bytes before it, found by a linear search on the
// id. Only the fields this layer reads are named here; the record is a
// stored format (little-endian, fixed offsets).
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/zv_memory.h"

namespace kvx {

// Byte offsets of the record fields read here.
inline constexpr size_t kInstanceIdOffset = 0;
inline constexpr size_t kInstanceRowsOffset = 280;
inline constexpr size_t kInstanceColumnsOffset = 284;
inline constexpr size_t kInstanceFlagsOffset = 25768;
static_assert(kInstanceFlagsOffset + 4 <= kInstanceRecordBytes);

// Bits of the flags word.
enum InstanceFlagBits : uint32_t {
  kInstanceFigureChanged = 0x1,
  kInstanceRedrawRequested = 0x2,
  kInstanceStateChanged = 0x4,
  kInstanceResetRequested = 0x8,
  kInstanceLanguageChanged = 0x10,
  kInstanceMenusToRebuild = 0x20,
  kInstanceRedrawHold = 0x40,
};

// Record k in storage order (0 <= k < instance count).
uint8_t* InstanceRecordAt(ZvMemoryBlock* block, int32_t k);
// The record of an instance, null when it does not exist.
uint8_t* FindInstance(ZvMemoryBlock* block, int32_t id);
// The flags word of an instance, null when it does not exist.
uint32_t* InstanceFlags(ZvMemoryBlock* block, int32_t id);
uint32_t LoadInstanceFlags(const uint8_t* record);
void StoreInstanceFlags(uint8_t* record, uint32_t flags);
// Subplot grid of a record.
int32_t InstanceSubplotCount(const uint8_t* record);
// Clears the flags word of every instance.
void ClearAllInstanceFlags(ZvMemoryBlock* block);
// Moves `count` records that end at old_end so that they end at new_end
// (which is not below old_end), each again at its multiple before the end.
void MoveInstanceRecords(uint8_t* old_end, uint8_t* new_end, int32_t count);

// Opens the instance's display list for writing (appending to what it holds,
// or emptied with clear) as the block's open display list.
void BeginDisplayList(ZvMemoryBlock* block, int32_t id, bool clear);
// Commits the open display list to the arena and closes it.
void EndDisplayList(ZvMemoryBlock* block);

}  // namespace kvx
