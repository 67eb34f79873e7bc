// The framework entries the figure view and the interaction-mode commands
// call: mouse gestures, the cursor, keys, idle ticks and the interaction
// mode. The view reaches them through this table, so a test can put
// recording entries in their place; the defaults are the framework's and
// the interaction code's own entries.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

struct ViewInputEntries {
  int (*mouse_down)(ZvMemoryBlock** block_ref, int32_t id, double x, double y, bool shift);
  int (*mouse_drag)(ZvMemoryBlock** block_ref, int32_t id, double x, double y, bool shift);
  int (*mouse_over)(ZvMemoryBlock** block_ref, int32_t id, double x, double y, bool shift);
  int (*mouse_up)(ZvMemoryBlock** block_ref, int32_t id, bool shift);
  int (*mouse_double_click)(ZvMemoryBlock** block_ref, int32_t id, double x, double y,
                            bool shift);
  int (*mouse_scroll)(ZvMemoryBlock** block_ref, int32_t id, double x, double y, double dx,
                      double dy, bool shift);
  int (*select_subplot_at)(ZvMemoryBlock** block_ref, int32_t id, double x, double y);
  int32_t (*get_mouse_cursor)(ZvMemoryBlock* block, int32_t id, double x, double y, bool shift);
  int (*keydown)(ZvMemoryBlock** block_ref, int32_t id, uint16_t key);
  int (*run_idle_tick)(ZvMemoryBlock** block_ref, int32_t id);
  void (*set_interaction_mode)(ZvMemoryBlock* block, int32_t mode);
  int32_t (*get_interaction_mode)(const ZvMemoryBlock* block);
  bool (*has_figures)(ZvMemoryBlock* block, int32_t id);
};

ViewInputEntries DefaultViewInputEntries();

}  // namespace kvx
