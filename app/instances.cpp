/*
 * Locates the fixed-size instance records at the end of the display-list area, reads and writes
 * their fields, and manages the block's one open display list. Lookups start from
 * InstanceRecordAt, which computes the address from the area's current start and size, so a record
 * pointer must be fetched again once the area moves or is resized. BeginDisplayList fills
 * open_list and EndDisplayList commits it to the plot arena.
 */
#include "app/instances.h"

#include <cstring>

#include "app/le_words.h"
#include "graphics/commands/plot_arena.h"

namespace kvx {

uint8_t* InstanceRecordAt(ZvMemoryBlock* block, int32_t k) {
  uint8_t* end = AreaStart(block, kAreaDisplayList) + block->area_size[kAreaDisplayList];
  // The pointer is the record's low end, hence k + 1: record 0 starts 25,984 bytes before the end,
  // record 1 starts 51,968 before it.
  return end - kInstanceRecordBytes * (static_cast<size_t>(k) + 1);
}

uint8_t* FindInstance(ZvMemoryBlock* block, int32_t id) {
  for (int32_t k = 0; k < block->instance_count; ++k) {
    uint8_t* record = InstanceRecordAt(block, k);
    if (LoadI32(record + kInstanceIdOffset) == id) return record;
  }
  return nullptr;
}

uint32_t* InstanceFlags(ZvMemoryBlock* block, int32_t id) {
  uint8_t* record = FindInstance(block, id);
  return record == nullptr ? nullptr : reinterpret_cast<uint32_t*>(record + kInstanceFlagsOffset);
}

uint32_t LoadInstanceFlags(const uint8_t* record) { return LoadU32(record + kInstanceFlagsOffset); }
void StoreInstanceFlags(uint8_t* record, uint32_t flags) {
  StoreU32(record + kInstanceFlagsOffset, flags);
}

int32_t InstanceSubplotCount(const uint8_t* record) {
  const int64_t rows = LoadI32(record + kInstanceRowsOffset);
  const int64_t columns = LoadI32(record + kInstanceColumnsOffset);
  const int64_t n = rows * columns;
  // A 5 x 5 grid gives 25, while 6 x 5 is over the limit and gives 0. The product is taken in 64
  // bits so it cannot overflow.
  return n < 0 || n > 25 ? 0 : static_cast<int32_t>(n);
}

void ClearAllInstanceFlags(ZvMemoryBlock* block) {
  for (int32_t k = 0; k < block->instance_count; ++k) StoreInstanceFlags(InstanceRecordAt(block, k), 0);
}

void MoveInstanceRecords(uint8_t* old_end, uint8_t* new_end, int32_t count) {
  if (count <= 0 || old_end == new_end) return;
  const size_t bytes = kInstanceRecordBytes * static_cast<size_t>(count);
  // The old and new ranges overlap when the shift is smaller than the records' total size, so
  // memcpy would not do.
  std::memmove(new_end - bytes, old_end - bytes, bytes);
}

void BeginDisplayList(ZvMemoryBlock* block, int32_t id, bool clear) {
  // The block has room for one open list, so a list still open is committed first.
  EndDisplayList(block);
  double* arena = BlockPlotArena(block);
  if (clear) FreePlotBlock(arena, id);
  double* data = nullptr;
  int32_t length = 0, capacity = 0;
  ReopenPlotBlock(arena, id, &data, &length, &capacity);
  if (data == nullptr) return;  // no room at all: the list stays closed
  block->open_list.instance = id;
  // Kept as a cell index, which EndDisplayList turns back into a pointer.
  block->open_list.start = static_cast<int32_t>(data - PlotArenaCell(arena, 0));
  block->open_list.capacity = capacity;
  block->open_list.fill = length;
}

void EndDisplayList(ZvMemoryBlock* block) {
  OpenDisplayList& open = block->open_list;
  if (open.instance >= 0) {
    double* arena = BlockPlotArena(block);
    (void)CommitPlotBlock(arena, open.instance, PlotArenaCell(arena, open.start), open.fill);
  }
  // Instance -1 marks the list as closed, so a second call commits nothing.
  open = OpenDisplayList{-1, 0, 0, 0};
}

}  // namespace kvx
