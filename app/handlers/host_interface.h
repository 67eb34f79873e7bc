// The setters through which a host configures the block: its callbacks and
// a few forwards to the engine held in the block.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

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

// Stores the callback run after a handler stored outputs; returns the argument.
void* SetVariablesChangedCallback(ZvMemoryBlock* block, VariablesChangedCallback callback,
                                  void* argument);
// Sets the selector word of every entry of that function in the tables the
// engine holds copied into the block (tables registered in place are the
// caller's to change).
void SetLibraryFunctionSelector(ZvMemoryBlock* block, BuiltinFunction function, uintptr_t selector);
// Selects the engine's text codec by letter ('u' UTF-8).
void SetTextEncoding(ZvMemoryBlock* block, char letter);
// The host's window id of an instance (0 none); nothing when it does not exist.
void SetInstanceWindow(InstanceHandle& instance, uint32_t window);
// In single-instance mode with one instance, that one; -1 the current
// figure. When the instance exists its window goes to *window (optional)
// and the current figure id is returned, else 0 and -1.
int32_t GetCurrentFigureWindow(ZvMemoryBlock* block, int32_t instance, uint32_t* window);
void SetCodeOptions(ZvMemoryBlock* block, int32_t optimisation_level, uint8_t option);
void SetHiddenCodeVisible(ZvMemoryBlock* block, bool visible);
void SetDefaultSandboxMode(ZvMemoryBlock* block, bool sandbox);
bool GetDefaultSandboxMode(const ZvMemoryBlock* block);
// A change of an existing instance's mode sets its state-changed flag.
void SetSandboxMode(InstanceHandle& instance, bool sandbox);
bool IsSandboxMode(InstanceHandle& instance);
// The least time between two mousedrag handler runs.
void SetMouseDragInterval(ZvMemoryBlock* block, double seconds);
void SetNumberFormat(ZvMemoryBlock* block, uint8_t letter, int32_t digits, uint8_t imaginary,
                     uint8_t flag, int32_t width, int32_t loose);
// Every output is optional.
void GetNumberFormat(ZvMemoryBlock* block, uint8_t* letter, int32_t* digits, uint8_t* imaginary,
                     uint8_t* flag, int32_t* width, int32_t* loose);
// The first of `count` file ids kept for the host.
int32_t ReserveEngineFileIds(ZvMemoryBlock* block, int32_t count);
// A named persistent block of the engine, created zeroed. It is saved with
// the engine: keep ids and values there, never a process pointer.
[[nodiscard]] int GetNamedEngineBlock(ZvMemoryBlock* block, const char* name, uint64_t size,
                                      void** out);
[[nodiscard]] int DumpEngineVariables(ZvMemoryBlock* block, int32_t fd, bool mark, bool globals,
                                      int32_t precision);

}  // namespace kvx
