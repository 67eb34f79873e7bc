// The one way every handler of an application runs: make handlers first,
// the declared inputs pushed, the handler's function called in the
// interpreter, its outputs stored back into the instance's variables.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/record_list.h"
#include "app/store/zv_memory.h"

namespace kvx {

// Record starts of one instance, from its header on, remembered by the
// handler-block lookups of a series of runs (the draw handlers of one
// redraw). Each lookup checks again every start it passes, so a list the
// record list no longer matches costs time only; reading the remembered
// starts lets those checks proceed without waiting for each other.
struct RecordStarts {
  static constexpr int32_t kCapacity = 256;
  int32_t header = -1;
  int32_t count = 0;
  int32_t at[kCapacity];
};

// How one handler runs: the event it serves and what the run may do.
struct HandlerRun {
  uint8_t previous_level = 0;  // inputs come from the undo level before the current one
  uint8_t retry = 1;           // after a memory-class code, enlarge the block and run again
  uint8_t nested = 0;          // a make handler run from inside another run
  int32_t subplot = -1;        // the subplot the event concerns, -1 none
  int32_t event_code = 0;
  uint8_t event_data = 0;      // the mouse-related special variables are valid
  uint16_t key = 0;
  int32_t fd = 1;
  int32_t link = -1;           // link number of the exchange header, -1 none
  char* exchange = nullptr;    // receives _xdata and its header
  int32_t exchange_capacity = 0;
  int32_t* exchange_length = nullptr;  // in: bytes already in the buffer; out: bytes written
  const char* kind_text = nullptr;     // "init", "draw", ... for error messages
  RecordStarts* starts = nullptr;      // the series' remembered record starts, or none
};

// Event codes of the handlers that are no interaction events.
inline constexpr int32_t kEventInit = 7;
inline constexpr int32_t kEventRestore = 8;
inline constexpr int32_t kEventTerminate = 10;
inline constexpr int32_t kEventMake = 20;
inline constexpr int32_t kEventResize = 42;
inline constexpr int32_t kEventLanguageInit = 52;

// The code a second run gets while a handler runs.
inline constexpr int kHandlerAlreadyRunning = 402;

// Runs the handler block at handler_offset words from the instance's header
// record: make handlers first (unless nested), then the declared inputs
// pushed, the function called (-3 inline code, -2 fails with 12, -1 copies
// its inputs to its outputs, else the name's function in the instance's
// library), its outputs stored in declaration order (the first on top) and
// the make outputs depending on them invalidated. 402 while another
// non-nested run is under way. The block may move: the handle finds the
// instance again. A memory-class failure storing an output grows the block
// and goes on from that output; the handler does not run twice.
[[nodiscard]] int ExecuteHandler(InstanceHandle& instance, int32_t handler_offset,
                                 const HandlerRun& run);
// The same for a caller that holds no handle yet.
[[nodiscard]] int ExecuteHandler(ZvMemoryBlock** block_ref, int32_t instance,
                                 int32_t handler_offset, const HandlerRun& run);

// Runs a plain-script instance's text once as command input; 10041 when
// the instance has no script record.
[[nodiscard]] int RunScriptInstance(InstanceHandle& instance);

// The handler block at handler_offset words from the instance's header, in
// whichever record of the instance holds it; false when none does.
// A block found before in the record list's current generation is given as
// it was read then (the block's HandlerBlockCache), without the walk over
// the records before it.
bool FindHandlerBlock(ZvMemoryBlock* block, int32_t header, int32_t handler_offset,
                      HandlerBlockView* out);
// FindHandlerBlock, walking over the remembered starts while they still
// match and remembering the starts it walks past.
bool FindHandlerBlock(ZvMemoryBlock* block, int32_t header, int32_t handler_offset,
                      RecordStarts* starts, HandlerBlockView* out);

}  // namespace kvx
