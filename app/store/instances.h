// Instance records as the block keeps them: 25,984-byte records stored
// downward from the end of the display-list area, instance k (in storage
// order) ending k x 25,984 bytes before it, found by a linear search on the
// id. Only the fields this layer reads are named here; the record is a
// stored format (little-endian, fixed offsets).
#pragma once

#include <cstddef>
#include <cstdint>

#include <type_traits>

#include "app/store/zv_memory.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// One instance record. Stored byte for byte in the application image, so
// the layout is fixed (little-endian, offsets asserted below) and holds no
// pointer: the pending handler is a word offset into the record list and
// the host window a 32-bit id the host maps to its window.
struct InstanceRecord {
  int32_t id;
  uint8_t previous_level;      // undo level the special variables take _param from
  uint8_t initialised;
  uint8_t skip_window_resize;  // the next zvwindowsize request is ignored
  uint8_t pad0;
  uint32_t pending_handler;    // record-list word offset of the handler block being compiled, 0 none
  uint8_t inline_level;        // previous-level flag of the inline handler being run
  uint8_t figure_window;       // created by the figure built-ins
  uint8_t sandbox;
  uint8_t pad1;
  int32_t idle_state;          // 0 off, 1 initialising, 2 idle processing on
  uint8_t idle_enabled;
  uint8_t pad2[3];
  int32_t idle_timing;         // 0 default, 1 rate, 2 amount
  int32_t hovered_subplot;     // subplot whose mouseover handler last succeeded, -1 none
  double idle_value;
  double idle_mark;
  uint32_t ui_options;         // 0x40 tool bar, 0x80 resizable window
  StyleRecord styles[8];
  int32_t max_subplots;
  int32_t rows;
  int32_t columns;
  uint32_t selection;          // bit k: subplot k selected
  uint8_t free_layout;
  uint8_t pad4[3];
  double figure_rect[4];       // x0, x1, y0, y1 in pixels
  double saved_window[2];      // width, height
  uint8_t status_message;
  uint8_t pad5[3];
  int32_t text_field[5];       // editing state; [1] the field with the focus
  SubplotRecord subplots[25];
  double springs[25][6];
  uint32_t flags;
  uint32_t menu_token;
  uint8_t menu_state[192];     // 64 menu, 64 import, 64 export state bytes
  int32_t language;            // offset of the current language record from the header, -2 none
  uint32_t window;             // host window id, 0 none
  uint8_t first_run;
  uint8_t event_marker;
  uint8_t pad6[6];
};

inline constexpr int32_t kMaxSubplots = 25;
inline constexpr size_t kSubplotsOffset = 368;

#define KVX_INSTANCE_FIELD_AT(field, offset) \
  static_assert(offsetof(InstanceRecord, field) == (offset), #field " is out of place")
KVX_INSTANCE_FIELD_AT(id, 0);
KVX_INSTANCE_FIELD_AT(previous_level, 4);
KVX_INSTANCE_FIELD_AT(initialised, 5);
KVX_INSTANCE_FIELD_AT(skip_window_resize, 6);
KVX_INSTANCE_FIELD_AT(pending_handler, 8);
KVX_INSTANCE_FIELD_AT(inline_level, 12);
KVX_INSTANCE_FIELD_AT(figure_window, 13);
KVX_INSTANCE_FIELD_AT(sandbox, 14);
KVX_INSTANCE_FIELD_AT(idle_state, 16);
KVX_INSTANCE_FIELD_AT(idle_enabled, 20);
KVX_INSTANCE_FIELD_AT(idle_timing, 24);
KVX_INSTANCE_FIELD_AT(idle_value, 32);
KVX_INSTANCE_FIELD_AT(idle_mark, 40);
KVX_INSTANCE_FIELD_AT(ui_options, 48);
KVX_INSTANCE_FIELD_AT(styles, 52);
KVX_INSTANCE_FIELD_AT(max_subplots, 276);
KVX_INSTANCE_FIELD_AT(rows, 280);
KVX_INSTANCE_FIELD_AT(columns, 284);
KVX_INSTANCE_FIELD_AT(selection, 288);
KVX_INSTANCE_FIELD_AT(free_layout, 292);
KVX_INSTANCE_FIELD_AT(figure_rect, 296);
KVX_INSTANCE_FIELD_AT(saved_window, 328);
KVX_INSTANCE_FIELD_AT(status_message, 344);
KVX_INSTANCE_FIELD_AT(text_field, 348);
KVX_INSTANCE_FIELD_AT(subplots, kSubplotsOffset);
KVX_INSTANCE_FIELD_AT(springs, 24568);
KVX_INSTANCE_FIELD_AT(flags, 25768);
KVX_INSTANCE_FIELD_AT(menu_token, 25772);
KVX_INSTANCE_FIELD_AT(menu_state, 25776);
KVX_INSTANCE_FIELD_AT(language, 25968);
KVX_INSTANCE_FIELD_AT(window, 25972);
KVX_INSTANCE_FIELD_AT(first_run, 25976);
KVX_INSTANCE_FIELD_AT(event_marker, 25977);
KVX_INSTANCE_FIELD_AT(pad6, 25978);
#undef KVX_INSTANCE_FIELD_AT
static_assert(sizeof(InstanceRecord) == kInstanceRecordBytes);
static_assert(std::is_standard_layout_v<InstanceRecord> &&
              std::is_trivially_copyable_v<InstanceRecord>);
static_assert(kInstanceRecordBytes % alignof(InstanceRecord) == 0,
              "records stay aligned in their 25,984-byte steps");

// Idle states.
inline constexpr int32_t kIdleOff = 0;
inline constexpr int32_t kIdleInitialising = 1;
inline constexpr int32_t kIdleOn = 2;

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

// Record k in storage order (0 <= k < instance count). This accessor and a
// few below are inline: every handler run and redraw goes through them.
inline InstanceRecord* InstanceRecordAt(ZvMemoryBlock* block, int32_t k) {
  uint8_t* end = AreaStart(block, kAreaDisplayList) + block->area_size[kAreaDisplayList];
  return reinterpret_cast<InstanceRecord*>(end - kInstanceRecordBytes * (static_cast<size_t>(k) + 1));
}
// The record of an instance, null when it does not exist: a linear search,
// counted in the block's host state (InstanceSearchCount).
InstanceRecord* FindInstance(ZvMemoryBlock* block, int32_t id);
// The flags word of an instance, null when it does not exist.
uint32_t* InstanceFlags(ZvMemoryBlock* block, int32_t id);
inline uint32_t LoadInstanceFlags(const InstanceRecord* record) { return record->flags; }
inline void StoreInstanceFlags(InstanceRecord* record, uint32_t flags) { record->flags = flags; }
// Subplots of the record's grid (0 for a grid outside 1 .. 25).
inline int32_t InstanceSubplotCount(const InstanceRecord* record) {
  const int64_t rows = record->rows;
  const int64_t columns = record->columns;
  if (rows < 1 || columns < 1) return 0;
  const int64_t n = rows * columns;
  return n > kMaxSubplots ? 0 : static_cast<int32_t>(n);
}
// Clears the flags word of every instance.
void ClearAllInstanceFlags(ZvMemoryBlock* block);
// Moves `count` records that end at old_end so that they end at new_end
// (which is not below old_end), each again at its multiple before the end.
void MoveInstanceRecords(uint8_t* old_end, uint8_t* new_end, int32_t count);

// Opens the instance's display list for writing as the block's open list:
// fresh frees it and takes the largest free block, otherwise it is reopened
// for appending. The subplot being drawn becomes -1.
void BeginDisplayList(ZvMemoryBlock* block, int32_t id, bool fresh);
// The subplot being drawn (-1 outside drawing).
inline void SetCurrentSubplot(ZvMemoryBlock* block, int32_t index) {
  block->subplot_being_drawn = index;
}
// Commits the open list when it holds cells (an empty one leaves the
// instance without a list) and closes it.
void EndDisplayList(ZvMemoryBlock* block);
// After the block grew: the open display list (its cells written so far
// committed) reopened with the capacity the larger arena gives it; the
// subplot being drawn stays. Nothing when no list is open.
void ReopenDisplayListAfterGrowth(ZvMemoryBlock* block);

}  // namespace kvx
