/*
 * Connects a host to the memory block. Callbacks are stored in the block with the argument to hand
 * back to them, while engine settings are passed straight on to the engine inside it. The abort
 * test and the clock go to both, so that engine and framework work from the same source. The
 * clock's buffer is shared as well: the engine uses its first slots and the framework the rest,
 * which is why the framework timers work only after SetClockCallback has been given a clock.
 */
#include "app/handlers/host_interface.h"

#include "app/store/instances.h"
#include "engine/core/engine_services.h"
#include "engine/core/stream.h"
#include "engine/core/text_codec.h"
#include "engine/textio/value_source.h"

namespace kvx {
namespace {
// Together these two counts fix the size of the host's timer buffer: six slots of slot_size bytes.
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
  // The block keeps the argument as a pointer and the engine takes it as an integer; both forms
  // carry the same value.
  block->abort_test = {callback, reinterpret_cast<void*>(argument)};
  SetStopCallback(BlockEngine(block), callback, argument);
}

// Only the pointer is kept, so the table must live as long as the block may use it.
void SetDeviceCallbacks(ZvMemoryBlock* block, const DeviceCallbacks* table) { block->device = table; }
void SetDeviceContext(ZvMemoryBlock* block, void* argument) { block->device_argument = argument; }
void* GetDeviceContext(const ZvMemoryBlock* block) { return block->device_argument; }

void SetClockCallback(ZvMemoryBlock* block, TimeSourceFunction clock, void* timer_buffer,
                      uint32_t slot_size) {
  SetTimeSource(BlockEngine(block), clock, timer_buffer, slot_size);
  block->clock = clock;
  // The framework's part starts behind the engine's three slots: with a slot_size of 16 that is
  // byte 48. Widening to size_t first keeps the product from wrapping at 32 bits.
  block->clock_slot = static_cast<uint8_t*>(timer_buffer) + size_t{slot_size} * kEngineTimerSlots;
  block->clock_slot_size = slot_size;
  // Without a clock there is nothing to start; the stored null then makes FrameworkTimerSlot
  // return null.
  if (clock == nullptr) return;
  // The final 1 is the restart argument, the same that ReadFrameworkTimer passes, so each
  // framework timer counts from this moment.
  for (int i = 0; i < kFrameworkTimerSlots; ++i)
    (void)clock(static_cast<uint8_t*>(block->clock_slot) + size_t{slot_size} * i, 0, 1);
}

void* FrameworkTimerSlot(ZvMemoryBlock* block, int slot) {
  if (block->clock == nullptr || block->clock_slot == nullptr) return nullptr;
  // Slot numbers run on from the engine's, so slot 4 is the second framework slot. The number
  // isn't checked: callers must pass 3 to 5.
  return static_cast<uint8_t*>(block->clock_slot) +
         size_t{block->clock_slot_size} * static_cast<size_t>(slot - kEngineTimerSlots);
}

double ReadFrameworkTimer(ZvMemoryBlock* block, int slot, bool restart) {
  void* state = FrameworkTimerSlot(block, slot);
  // Without a clock the reading is 0.0, which callers can't tell from a timer that has just been
  // restarted.
  return state == nullptr ? 0.0 : block->clock(state, 0, restart ? 1 : 0);
}

int RegisterFunctionTable(ZvMemoryBlock* block, const LibraryEntry* table) {
  return RegisterLibrary(BlockEngine(block), table, true);
}

void* SetVariablesChangedCallback(ZvMemoryBlock* block, VariablesChangedCallback callback,
                                  void* argument) {
  block->variables_changed = {callback, argument};
  return argument;
}

void SetLibraryFunctionSelector(ZvMemoryBlock* block, BuiltinFunction function, uintptr_t selector) {
  SetFunctionSelector(BlockEngine(block), function, selector);
}

void SetTextEncoding(ZvMemoryBlock* block, char letter) { SelectTextCodec(BlockEngine(block), letter); }

void SetInstanceWindow(InstanceHandle& instance, uint32_t window) {
  if (InstanceRecord* r = instance.record()) r->window = window;
}

int32_t GetCurrentFigureWindow(ZvMemoryBlock* block, int32_t instance, uint32_t* window) {
  // This comes first and overrides whatever id was passed, including -1, as long as exactly one
  // instance exists.
  if (block->single_instance && block->instance_count == 1) instance = InstanceRecordAt(block, 0)->id;
  if (instance == -1) instance = block->current_figure;
  const InstanceRecord* r = FindInstance(block, instance);
  if (window != nullptr) *window = r != nullptr ? r->window : 0;
  // The result is the current figure's id even when another instance was asked for; that instance
  // decides only the window and whether -1 is returned.
  return r != nullptr ? block->current_figure : -1;
}

void SetCodeOptions(ZvMemoryBlock* block, int32_t optimisation_level, uint8_t option) {
  SetOptimizationLevel(BlockEngine(block), optimisation_level, option);
}

void SetHiddenCodeVisible(ZvMemoryBlock* block, bool visible) {
  SetShowHiddenCode(BlockEngine(block), visible);
}

void SetDefaultSandboxMode(ZvMemoryBlock* block, bool sandbox) { block->default_sandbox = sandbox; }
bool GetDefaultSandboxMode(const ZvMemoryBlock* block) { return block->default_sandbox != 0; }

void SetSandboxMode(InstanceHandle& instance, bool sandbox) {
  InstanceRecord* r = instance.record();
  // Setting the mode it already has returns early, so the instance isn't marked as changed for
  // nothing. The stored value is reduced to true or false before the comparison.
  if (r == nullptr || (r->sandbox != 0) == sandbox) return;
  r->sandbox = sandbox;
  r->flags |= kInstanceStateChanged;
}

bool IsSandboxMode(InstanceHandle& instance) {
  const InstanceRecord* r = instance.record();
  return r != nullptr && r->sandbox != 0;
}

void SetMouseDragInterval(ZvMemoryBlock* block, double seconds) {
  // Without an interaction host the interval is dropped, not remembered for later.
  if (InteractionHostRecord* host = BlockInteractionHost(block)) host->moveInterval = seconds;
}

void SetNumberFormat(ZvMemoryBlock* block, uint8_t letter, int32_t digits, uint8_t imaginary,
                     uint8_t flag, int32_t width, int32_t loose) {
  SetDisplayFormat(BlockEngine(block), letter, digits, imaginary, flag, width, loose);
}

void GetNumberFormat(ZvMemoryBlock* block, uint8_t* letter, int32_t* digits, uint8_t* imaginary,
                     uint8_t* flag, int32_t* width, int32_t* loose) {
  GetDisplayFormat(BlockEngine(block), letter, digits, imaginary, flag, width, loose);
}

int32_t ReserveEngineFileIds(ZvMemoryBlock* block, int32_t count) {
  return ReserveFileIds(BlockEngine(block), count);
}

int GetNamedEngineBlock(ZvMemoryBlock* block, const char* name, uint64_t size, void** out) {
  return GetNamedMemoryBlock(BlockEngine(block), name, size, out);
}

int DumpEngineVariables(ZvMemoryBlock* block, int32_t fd, bool mark, bool globals, int32_t precision) {
  return DumpVariablesToStream(BlockEngine(block), fd, mark, globals, precision);
}

}  // namespace kvx
