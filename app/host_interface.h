// The setters through which a host configures the block: its callbacks and
// a few forwards to the engine held in the block.
#pragma once

#include <cstdint>

#include "app/zv_memory.h"

namespace kvx {

void SetMemoryExpansionCallback(ZvMemoryBlock* block, MemoryExpansionCallback callback,
                                void* argument);
void SetDialogCallback(ZvMemoryBlock* block, PromptCallback callback, void* argument);
void SetBusyCallback(ZvMemoryBlock* block, BusyCallback callback, void* argument);
void SetStatusMessageCallback(ZvMemoryBlock* block, StatusMessageCallback callback,
                              void* argument);
// Keeps the abort test and gives it to the engine as its stop callback.
void SetAbortTestCallback(ZvMemoryBlock* block, StopCallback callback, uintptr_t argument);
void SetDeviceCallbacks(ZvMemoryBlock* block, const DeviceCallbacks* table);
void SetDeviceContext(ZvMemoryBlock* block, void* argument);
void* GetDeviceContext(const ZvMemoryBlock* block);
// The engine gets the clock and the buffer for its three timer slots; the
// framework keeps slot 3 onward (three slots of slot_size bytes) and starts
// them now.
void SetClockCallback(ZvMemoryBlock* block, TimeSourceFunction clock, void* timer_buffer,
                      uint32_t slot_size);
// The framework's timer slots: 3 idle processing, 4 the running handler,
// 5 the mouse-drag interval. Null without a clock.
void* FrameworkTimerSlot(ZvMemoryBlock* block, int slot);
inline constexpr int kIdleTimerSlot = 3;
inline constexpr int kHandlerTimerSlot = 4;
inline constexpr int kDragTimerSlot = 5;
// Seconds on a framework timer since its last reset (restart: reset it now).
double ReadFrameworkTimer(ZvMemoryBlock* block, int slot, bool restart);

// Registers a host table at the front of the engine's libraries.
[[nodiscard]] int RegisterFunctionTable(ZvMemoryBlock* block, const LibraryEntry* table);

}  // namespace kvx
