/*
 * Reads an instance's subplot grid and puts subplots back to showing no declared figure. Both
 * functions look the record up by instance id, and a missing record gives zeros or an error code.
 * A declared figure is refused before anything in the record changes, so that error leaves the
 * layout as it was.
 */
#include "app/figure_layout.h"

#include "app/figure_state.h"
#include "app/framework_errors.h"
#include "app/instances.h"
#include "engine/core/value_access.h"
#include "graphics/render/scale_record.h"

namespace kvx {

void GetSubplotGrid(ZvMemoryBlock* block, int32_t instance, int32_t* rows, int32_t* columns) {
  const InstanceRecord* record = FindInstance(block, instance);
  if (rows != nullptr) *rows = record == nullptr ? 0 : record->rows;
  if (columns != nullptr) *columns = record == nullptr ? 0 : record->columns;
}

int AssignFigureToSubplots(ZvMemoryBlock* block, int32_t instance, int32_t row, int32_t column,
                           int32_t figure, bool force) {
  InstanceRecord* record = FindInstance(block, instance);
  if (record == nullptr) return kZvNonexistentInstance;
  // Collecting a declared figure's handlers needs the function lookup,
  // which is not built yet.
  if (figure >= 0) return kErrNotSupported;
  const int32_t count = InstanceSubplotCount(record);
  for (int32_t k = 0; k < count; ++k) {
    // In a 2 x 3 grid, row 1 and column 2 give k = 5. An index past the count matches no subplot,
    // and the call then returns kOk without a change.
    const bool target = row >= 0 && column >= 0 ? k == row * record->columns + column
                        : count == 1            ? k == 0
                                                : (record->selection >> k & 1u) != 0;
    if (!target) continue;
    SubplotRecord& subplot = record->subplots[k];
    if (!force && subplot.figure == figure) continue;
    ResetSubplotScale(&subplot.scale, 1);
    subplot.figure = figure;
    subplot.drawHandler = kSubplotNoHandler;
    for (int32_t& handler : subplot.mouseHandlers) handler = kSubplotNoHandler;
    SetSubplotTitle(&subplot.scale, figure == kSubplotUnsetFigure ? "???" : "", -1);
    LayoutSubplots(record);
    if (record->initialised) {
      if (const int rc = PushEmpty(BlockEngine(block)); rc != kOk) return rc;
      if (const int rc = StoreSubplotParam(block, instance, k); rc != kOk) return rc;
      // Fetched again so that the writes below do not go through a pointer taken before the store.
      record = FindInstance(block, instance);
    }
    record->subplots[k].syncGroup = 0;
    record->subplots[k].syncMode = kSyncNone;
  }
  return kOk;
}

}  // namespace kvx
