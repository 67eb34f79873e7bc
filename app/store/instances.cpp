/*
 * Finds and moves the instance records at the end of the display-list area, and manages the
 * block's single open display list. Opening a list first commits the previous one, then records a
 * start, capacity and fill in the block; closing commits the written cells and resets these
 * fields.
 */
#include "app/store/instance_handle.h"
#include "app/store/instances.h"

#include <cstring>

#include "app/store/embedded_files.h"
#include "graphics/commands/plot_arena.h"

namespace kvx {

InstanceRecord* FindInstance(ZvMemoryBlock* block, int32_t id) {
  // Counts calls, not records visited, and includes searches that find nothing.
  if (block->host_state != nullptr) ++static_cast<HostSideState*>(block->host_state)->instance_searches;
  for (int32_t k = 0; k < block->instance_count; ++k) {
    InstanceRecord* record = InstanceRecordAt(block, k);
    if (record->id == id) return record;
  }
  return nullptr;
}

uint32_t* InstanceFlags(ZvMemoryBlock* block, int32_t id) {
  InstanceRecord* record = RunningInstanceRecord(block, id);
  return record == nullptr ? nullptr : &record->flags;
}

void ClearAllInstanceFlags(ZvMemoryBlock* block) {
  for (int32_t k = 0; k < block->instance_count; ++k) StoreInstanceFlags(InstanceRecordAt(block, k), 0);
}

void MoveInstanceRecords(uint8_t* old_end, uint8_t* new_end, int32_t count) {
  if (count <= 0 || old_end == new_end) return;
  const size_t bytes = kInstanceRecordBytes * static_cast<size_t>(count);
  // The ranges may overlap, hence memmove: two records take 51,968 bytes, so moving them up by
  // 30,000 overlaps by 21,968.
  std::memmove(new_end - bytes, old_end - bytes, bytes);
}

void BeginDisplayList(ZvMemoryBlock* block, int32_t id, bool fresh) {
  // Must come first: it commits cells already written, which reopening the same instance's list
  // then finds.
  EndDisplayList(block);
  block->subplot_being_drawn = -1;
  double* arena = BlockPlotArena(block);
  double* data = nullptr;
  int32_t length = 0, capacity = 0;
  if (fresh) {
    // Freed before the search, so the instance's old cells can count towards the largest free
    // block.
    FreePlotBlock(arena, id);
    FindLargestFreePlotBlock(arena, &data, &capacity, true, nullptr);
  } else {
    ReopenPlotBlock(arena, id, &data, &length, &capacity);
  }
  if (data == nullptr || capacity < 0) return;  // no room at all: the list stays closed
  block->open_list.instance = id;
  // Kept as a cell offset rather than a pointer, so it stays meaningful when the arena moves.
  block->open_list.start = static_cast<int32_t>(data - PlotArenaCell(arena, 0));
  block->open_list.capacity = capacity;
  block->open_list.fill = length;
}

void ReopenDisplayListAfterGrowth(ZvMemoryBlock* block) {
  const int32_t id = block->open_list.instance;
  if (id < 0) return;
  // Saved because BeginDisplayList sets it to -1.
  const int32_t drawing = block->subplot_being_drawn;
  BeginDisplayList(block, id, false);
  block->subplot_being_drawn = drawing;
}

void EndDisplayList(ZvMemoryBlock* block) {
  OpenDisplayList& open = block->open_list;
  // An instance below 0 means no list is open, which makes a repeated call harmless.
  if (open.instance >= 0 && open.fill > 0) {
    double* arena = BlockPlotArena(block);
    (void)CommitPlotBlock(arena, open.instance, PlotArenaCell(arena, open.start), open.fill);
  }
  open = OpenDisplayList{-1, 0, 0, 0};
}

}  // namespace kvx
