// The special handler variables: the event state a handler sees through
// names such as _x, _id or _key, computed from the block's HitRecord, both
// as declared handler inputs and as built-ins of the framework library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/store/main_table.h"
#include "app/store/zv_memory.h"

namespace kvx {

// Standard-variable ids of the special handler variables.
enum SpecialVariableId : int32_t {
  kSpecialZ = 2, kSpecialZ0, kSpecialZ1,
  kSpecialX, kSpecialX0, kSpecialX1,
  kSpecialY, kSpecialY0, kSpecialY1,
  kSpecialTheta, kSpecialTheta0, kSpecialTheta1,
  kSpecialRho, kSpecialRho0, kSpecialRho1,
  kSpecialP0, kSpecialP1,
  kSpecialKx, kSpecialKy, kSpecialKz,
  kSpecialDx, kSpecialDy, kSpecialDz,
  kSpecialQ, kSpecialM, kSpecialEvent,
  kSpecialId, kSpecialNb, kSpecialIx, kSpecialParam,
  kSpecialKey, kSpecialFd, kSpecialPath, kSpecialWidth, kSpecialHeight,
  kSpecialXData, kSpecialXDataType,
  kSpecialMsg, kSpecialCursor, kSpecialIdleRate, kSpecialIdleAmount,
};
static_assert(kSpecialParam == 31 && kSpecialIdleAmount == 42);


// Key codes of the arrow keys.
inline constexpr uint16_t kKeyUp = 0xF700;
inline constexpr uint16_t kKeyRight = 0xF703;

// Pushes the value of special variable `id` (2 to 31) for the block's
// HitRecord; other ids and fields that are not valid push the empty matrix.
// previous_level selects the undo level _param is read from.
[[nodiscard]] int StandardVariableValue(ZvMemoryBlock* block, int32_t instance, int32_t id,
                                        bool previous_level);

// Pushes _xdata (37) or _xdatatype (38) of an exchange text of n bytes. A
// text with a "%ZV xdata" header gives its type and, for _xdata, the value
// of its one expression, which runs data-only and sandboxed.
[[nodiscard]] int PushXDataValue(ZvMemoryBlock* block, int32_t id, const char* text, int32_t n);

// _key of a key code: "up" ... "right" for the arrows, the character, or "".
[[nodiscard]] int PushKeyValue(EngineContext* ctx, uint16_t key);

// _width and _height of the instance's figure in device units.
double FigureWidth(ZvMemoryBlock* block, int32_t instance);
double FigureHeight(ZvMemoryBlock* block, int32_t instance);

// State set from the value on top of the stack, which is removed: the
// cursor-visible flag (a logical), the status message (a text, cut at its
// first line end, shown through the status-message callback) and the idle
// timing (mode 1 rate, 2 amount; an empty value keeps the default timing).
// A value of the wrong type gives 46.
[[nodiscard]] int TakeCursorFlag(ZvMemoryBlock* block);
[[nodiscard]] int TakeStatusMessage(ZvMemoryBlock* block, int32_t instance);
[[nodiscard]] int TakeIdleSetting(ZvMemoryBlock* block, int32_t instance, int32_t mode);

// The rows of the special-variable built-ins for the main table.
const MainTableRow* SpecialVariableRows(size_t* count);

}  // namespace kvx
