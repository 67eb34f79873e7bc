#include "app/figures/figure_creation.h"

#include "app/figures/instance_memory.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "app/store/var_store.h"
#include "app/store/instance_values.h"

namespace kvx {

int CreateFigure(ZvMemoryBlock* block, int32_t* out_id) {
  if (block->create_figure == nullptr && !block->single_instance) return kZvCreateFigureUnsupported;
  // The open list is committed before the arena makes room for the new
  // record: resizing the arena may move or cut the free block it lies in.
  EndDisplayList(block);
  int32_t id = -1;
  if (const int rc = CreateInstanceMemory(block, &id); rc != kOk) return rc;
  InstanceHandle h(&block, id);
  // The level table, so the figure's state variables can be stored.
  if (const int rc = ResetInstanceLevels(block, id); rc != kOk) {
    DeleteInstance(block, id);
    return rc;
  }
  if (block->create_figure != nullptr) {
    // The host stores its window id in the slot.
    void* view = nullptr;
    if (!block->create_figure(block, id, &view, block->window_argument)) {
      DeleteInstance(block, id);
      return kZvCannotCreateFigure;
    }
    h.record()->window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(view));
  }
  h.record()->figure_window = 1;
  block->current_figure = id;
  block->current_subplot = 0;
  SetCallContext(&block->call_context, id, block, true);
  BeginDisplayList(block, id, false);
  SetCurrentSubplot(block, 0);
  if (out_id != nullptr) *out_id = id;
  return kOk;
}

}  // namespace kvx
