// Keys typed while a figure has the focus: the instance's keydown handler
// for the key (or its handler for any key) runs as one undo level; a key
// without a handler gets its default action.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

inline constexpr int32_t kEventKeydown = 44;
// Key codes of the arrow keys: up, down, left, right.
inline constexpr uint16_t kKeyArrowUp = 0xF700;

// Runs the keydown handler whose key text starts with the key (the first
// such record), else the one declared without a key (the last one), else
// the default action. A failing handler leaves no undo level; a cancelled
// one answers 0. After a handler the figure is redrawn and the watch
// handlers run. 10042 without instance; while a text field has the focus,
// 1000 (text fields do not take keys yet).
[[nodiscard]] int DispatchKeydown(ZvMemoryBlock** block_ref, int32_t instance, uint16_t key);

// The default actions of keys without a handler: "9" and "z" undo, "0" and
// "Z" redo; 10041 for every other key (the other default actions are not
// built yet).
[[nodiscard]] int DefaultKeyAction(ZvMemoryBlock** block_ref, int32_t instance, uint16_t key);

}  // namespace kvx
