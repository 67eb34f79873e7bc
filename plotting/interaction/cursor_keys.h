// The cursor shape a press would announce, and the keys typed into a text
// field drawn in a figure.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// The CursorCode for the pointer at (x, y): 0 arrow, 1 element, 2 to 5
// zooms, 6 to 8 moves, 9 select, 10 to 17 resizes, 18, 22, 23 camera, 24
// leave it as it is.
int32_t GetMouseCursor(ZvMemoryBlock* block, int32_t instance, double x, double y, bool shift);
// Area n of the figure (numbered over the subplots from the last): its
// cursor codes without and with Shift and its rectangle. 0; 10042 without
// the instance; 29 when there is no area n.
[[nodiscard]] int GetCursorArea(ZvMemoryBlock* block, int32_t instance, int32_t n, int32_t* code,
                                int32_t* shift_code, double* x0, double* x1, double* y0,
                                double* y1);
// The overview rectangle's pixels, its inner bounds (inner y next to py1,
// next to py0) and the pick distance; false without a rectangle or in
// select mode.
bool GetOverviewRectPixels(ZvMemoryBlock* block, const SubplotRecord* subplot, double* px0,
                           double* px1, double* py0, double* py1, double* ix0, double* ix1,
                           double* iy1, double* iy0, double* pick);
// A key typed into the edited text field: digits, "-", ".", "e", "E",
// Backspace, the left and right arrows, Enter (commits). 0; 10042; 12 when
// the edited element is no text field.
[[nodiscard]] int OnTextFieldKey(InstanceHandle& instance, uint16_t key);
[[nodiscard]] int OnTextFieldKey(ZvMemoryBlock** block_ref, int32_t instance, uint16_t key);
// The word after a handler record's header and its output and input ids.
const uint32_t* GetHandlerRecordTail(const uint32_t* record);

}  // namespace kvx
