/*
 * Adds and removes instances across two stores: each has a section in the variable store and a
 * record in the display-list area, which the records share with the plot arena, so a changed
 * record count resizes the arena. Creation does the steps that return errors first and raises the
 * id counter and instance count only after they succeed. Deletion drops what the caches remember
 * of the variable store, frees the display list and closes the gap among the records.
 */
#include "app/figures/instance_memory.h"

#include <climits>
#include <cstring>

#include "app/figures/figure_state.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "graphics/commands/plot_arena.h"

namespace kvx {
namespace {

// The standard variables of every instance, in the order they are declared.
constexpr int32_t kInstanceVariables[] = {kVarFigureState, kVarSync,    kVarSubplotParams, kVar3D,
                                          kVarTitle,       kVarVersion, kVarHelp};

// Whole 8-byte cells left beside count records, rounded down: 1004 bytes less 600 of records gives
// 50. The comparison comes first because the unsigned subtraction would wrap when the records
// exceed the area.
int32_t ArenaCellsFor(const ZvMemoryBlock* block, int32_t count) {
  const size_t records = kInstanceRecordBytes * static_cast<size_t>(count);
  const size_t area = block->area_size[kAreaDisplayList];
  return area < records ? 0 : static_cast<int32_t>((area - records) / 8);
}

// The slot can still hold old arena cells or a deleted record, so it is zeroed before the fields
// that start otherwise are set.
void FillNewRecord(const ZvMemoryBlock* block, InstanceRecord* r, int32_t id) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->id = id;
  r->sandbox = block->default_sandbox;
  r->idle_enabled = 1;
  r->idle_mark = -1;
  for (int i = 0; i < 3; ++i) r->styles[i] = block->style[i];
  r->max_subplots = kMaxSubplots;
  r->rows = r->columns = 1;
  r->figure_rect[1] = r->figure_rect[3] = 1;
  r->text_field[0] = r->text_field[1] = r->text_field[2] = -1;
  r->hovered_subplot = -1;
  r->flags = kInstanceStateChanged;
  r->language = kNoLanguage;
}

}  // namespace

int CreateInstanceMemory(ZvMemoryBlock* block, int32_t* out_id) {
  const int32_t count = block->instance_count;
  // Ids are never reused; the last one would leave no next id.
  if (block->next_instance_id < 0 || block->next_instance_id == INT32_MAX) return kZvExhaustedRsrc;
  if (ResizePlotArena(BlockPlotArena(block), ArenaCellsFor(block, count + 1)) != kOk)
    return kZvExhaustedRsrc;
  const int32_t id = block->next_instance_id;
  uint8_t* store = BlockVarStore(block);
  if (const int rc = AddInstanceSection(store, id); rc != kOk) return rc;
  for (int32_t variable : kInstanceVariables) {
    if (const int rc = AddVariable(store, id, variable, false); rc != kOk) {
      (void)RemoveInstanceSection(store, id);
      if (VariableIndex* index = BlockVariableIndex(block)) ClearVariableIndex(index);
      ForgetInvalidMarks(BlockInvalidMarks(block));
      ForgetCellSearch(BlockCellSearch(block));
      return rc;
    }
  }
  if (out_id != nullptr) *out_id = id;
  block->next_instance_id = id + 1;
  SetInstanceCount(block, count + 1);
  // The local count is still the old number, which is the index of the new last record.
  FillNewRecord(block, InstanceRecordAt(block, count), id);
  InstanceHandle h(&block, id);
  ResetFigureLayout(h, true);
  return kOk;
}

void DeleteInstance(ZvMemoryBlock* block, int32_t id) {
  if (FindInstance(block, id) == nullptr) return;
  (void)RemoveInstanceSection(BlockVarStore(block), id);
  if (VariableIndex* index = BlockVariableIndex(block)) ClearVariableIndex(index);
  ForgetInvalidMarks(BlockInvalidMarks(block));
  ForgetCellSearch(BlockCellSearch(block));
  if (block->open_list.instance == id) block->open_list = OpenDisplayList{-1, 0, 0, 0};
  FreePlotBlock(BlockPlotArena(block), id);
  int32_t j = 0;
  const int32_t count = block->instance_count;
  // Survivors keep their order: with ids 4, 7, 9 and 7 deleted, slot 2 moves to slot 1 and j ends
  // at 2.
  for (int32_t k = 0; k < count; ++k) {
    InstanceRecord* record = InstanceRecordAt(block, k);
    if (record->id == id) continue;
    if (j != k) std::memmove(static_cast<void*>(InstanceRecordAt(block, j)), record, kInstanceRecordBytes);
    ++j;
  }
  if (j != count) {
    SetInstanceCount(block, j);
    // Freeing room never fails.
    (void)ResizePlotArena(BlockPlotArena(block), ArenaCellsFor(block, j));
  }
  if (block->current_figure == id) block->current_figure = -1;
}

}  // namespace kvx
