// The framework entries the figure view and the interaction-mode commands
// call: mouse gestures, the cursor, keys, idle ticks and the interaction
// mode. The interaction code behind the mouse, cursor and mode entries is
// not part of the build yet; until it is, the view reaches it only through
// this table, whose defaults for it answer 1000 "Not supported" (the cursor
// and mode readers the arrow and mode 1), so a missing entry never reports
// success. Keys, idle ticks and HasFigures go to the framework's own
// entries.
#pragma once

#include <cstdint>

#include "app/zv_memory.h"

namespace kvx {

struct ViewInputEntries {
  int (*mouse_down)(ZvMemoryBlock** block_ref, int32_t id, double x, double y, int32_t modifier);
  int (*mouse_drag)(ZvMemoryBlock** block_ref, int32_t id, double x, double y, int32_t modifier);
  int (*mouse_over)(ZvMemoryBlock** block_ref, int32_t id, double x, double y, int32_t modifier);
  int (*mouse_up)(ZvMemoryBlock** block_ref, int32_t id, int32_t modifier);
  int (*mouse_double_click)(ZvMemoryBlock** block_ref, int32_t id, double x, double y,
                            int32_t modifier);
  int (*mouse_scroll)(ZvMemoryBlock** block_ref, int32_t id, double x, double y, double dx,
                      double dy, int32_t modifier);
  int (*select_subplot_at)(ZvMemoryBlock** block_ref, int32_t id, double x, double y);
  int32_t (*get_mouse_cursor)(ZvMemoryBlock* block, int32_t id, double x, double y,
                              int32_t modifier);
  int (*keydown)(ZvMemoryBlock** block_ref, int32_t id, uint16_t key);
  int (*run_idle_tick)(ZvMemoryBlock** block_ref, int32_t id);
  int (*set_interaction_mode)(ZvMemoryBlock* block, int32_t mode);
  int32_t (*get_interaction_mode)(ZvMemoryBlock* block);
  bool (*has_figures)(ZvMemoryBlock* block, int32_t id);
};

ViewInputEntries DefaultViewInputEntries();

// True when the instance declares a figure or is a plain script.
bool InstanceHasFigures(ZvMemoryBlock* block, int32_t id);

}  // namespace kvx
