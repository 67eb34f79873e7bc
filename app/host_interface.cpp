/*
 * Keeps the host's callbacks and their arguments in the block, and hands the engine those it needs
 * itself. The abort test and the clock go to both. The timer buffer is shared: the engine takes
 * the first three slots and the framework the rest, so the timer functions give null or 0.0 until
 * SetClockCallback has stored a clock.
 */
#include "app/host_interface.h"

namespace kvx {
namespace {
constexpr int kEngineTimerSlots = 3;
constexpr int kFrameworkTimerSlots = 3;
}  // namespace

void SetMemoryExpansionCallback(ZvMemoryBlock* block, MemoryExpansionCallback callback,
                                void* argument) {
  block->memory_expansion = {callback, argument};
}

void SetDialogCallback(ZvMemoryBlock* block, PromptCallback callback, void* argument) {
  block->prompt = {callback, argument};
}

void SetBusyCallback(ZvMemoryBlock* block, BusyCallback callback, void* argument) {
  block->busy = {callback, argument};
}

void SetStatusMessageCallback(ZvMemoryBlock* block, StatusMessageCallback callback,
                              void* argument) {
  block->status_message = {callback, argument};
}

void SetAbortTestCallback(ZvMemoryBlock* block, StopCallback callback, uintptr_t argument) {
  block->abort_test = {callback, reinterpret_cast<void*>(argument)};
  SetStopCallback(BlockEngine(block), callback, argument);
}

void SetDeviceCallbacks(ZvMemoryBlock* block, const DeviceCallbacks* table) { block->device = table; }
void SetDeviceContext(ZvMemoryBlock* block, void* argument) { block->device_argument = argument; }
void* GetDeviceContext(const ZvMemoryBlock* block) { return block->device_argument; }

void SetClockCallback(ZvMemoryBlock* block, TimeSourceFunction clock, void* timer_buffer,
                      uint32_t slot_size) {
  SetTimeSource(BlockEngine(block), clock, timer_buffer, slot_size);
  block->clock = clock;
  // Skips the engine's three slots: with 16-byte slots the framework's part begins at byte 48, and
  // the buffer must hold 96 bytes in total.
  block->clock_slot = static_cast<uint8_t*>(timer_buffer) + size_t{slot_size} * kEngineTimerSlots;
  block->clock_slot_size = slot_size;
  if (clock == nullptr) return;
  // Restarts the framework's timers now, so that a first reading counts from this point.
  for (int i = 0; i < kFrameworkTimerSlots; ++i)
    (void)clock(static_cast<uint8_t*>(block->clock_slot) + size_t{slot_size} * i, 0, 1);
}

void* FrameworkTimerSlot(ZvMemoryBlock* block, int slot) {
  if (block->clock == nullptr || block->clock_slot == nullptr) return nullptr;
  // Expects slot 3 to 5 and does not check it; slot 4 with 16-byte slots lies 16 bytes past
  // clock_slot.
  return static_cast<uint8_t*>(block->clock_slot) +
         size_t{block->clock_slot_size} * static_cast<size_t>(slot - kEngineTimerSlots);
}

double ReadFrameworkTimer(ZvMemoryBlock* block, int slot, bool restart) {
  void* state = FrameworkTimerSlot(block, slot);
  return state == nullptr ? 0.0 : block->clock(state, 0, restart ? 1 : 0);
}

int RegisterFunctionTable(ZvMemoryBlock* block, const LibraryEntry* table) {
  return RegisterLibrary(BlockEngine(block), table, true);
}

}  // namespace kvx
