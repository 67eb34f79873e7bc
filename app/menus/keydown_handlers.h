// Keys typed while a figure has the focus: the instance's keydown handler
// for the key (or its handler for any key) runs as one undo level; a key
// without a handler gets its default action.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

inline constexpr int32_t kEventKeydown = 44;
// Key codes of the arrow keys: up, down, left, right.
inline constexpr uint16_t kKeyArrowUp = 0xF700;

// Runs the keydown handler whose key text starts with the key (the first
// such record), else the one declared without a key (the last one), else
// the default action. A failing handler leaves no undo level; a cancelled
// one answers 0. After a handler the figure is redrawn and the watch
// handlers run. 10042 without instance. While a text field has the focus
// the key goes to the text fields' key handler and its code is returned
// (1000 when the block has none).
[[nodiscard]] int DispatchKeydown(InstanceHandle& instance, uint16_t key);
[[nodiscard]] int DispatchKeydown(ZvMemoryBlock** block_ref, int32_t instance, uint16_t key);

// The default actions of keys without a handler, on the selected subplots
// (or the only one): backspace and delete show no figure (or remove the
// selected subplots of a free layout); "+" and "-" show the next or
// previous figure of the plot-choice list in the current subplot; "1" to
// "5" choose the interaction mode; "9" and "z" undo, "0" and "Z" redo; "g"
// and "G" turn the basic or the full grid on, or off when it is on; "l",
// "L" and "d" toggle logarithmic x, logarithmic y and dB y; "n" and "m"
// take one column fewer or more, "j" and "k" one row, within 1 to 4 (in a
// new undo level even when the grid stays as it is); "o" toggles the scale
// lock. 0 for those keys, 10041 for every other key.
[[nodiscard]] int DefaultKeyAction(InstanceHandle& instance, uint16_t key);

// Makes the handler take the keys typed while a text field has the focus
// (the runtime's set-up gives the interaction code's); nothing for a block
// without host-side state.
void SetTextFieldKeyHandler(ZvMemoryBlock* block, TextFieldKeyFunction handler);

}  // namespace kvx
