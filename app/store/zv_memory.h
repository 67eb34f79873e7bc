// The application memory block: one host-allocated block holding a header of
// framework state and host callbacks, then five areas back to back in a fixed
// order: engine (the EngineContext), display lists (the plot arena, with the
// instance records stored downward from the area's end), record list, name
// table and variable store. Every area is found from the sizes in the header,
// so the block can move; only the engine context holds pointers into itself,
// and it turns them into offsets around a move.
//
// The header is never saved. Its fields that hold a pointer into the block
// (the call context's block field, the engine's default selector) are set
// again after every move, so no pointer into the block survives a call that
// can grow it: such calls take the block reference (the address of the
// host's variable holding the block pointer) and re-derive from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/registry.h"
#include "graphics/commands/style_record.h"
#include "numeric/analysis/quaternion/quaternion_library.h"

namespace kvx {

struct DeviceCallbacks;
struct ZvMemoryBlock;
struct InteractionHostRecord;

// ---- Sizes -------------------------------------------------------------------

// Bytes the area arithmetic reserves for the header; the engine area starts here.
inline constexpr size_t kZvHeaderBytes = 632;
inline constexpr size_t kZvMinBlockBytes = 8192;
// The largest block whose whole size the areas take: area sizes are 32-bit,
// so a larger block leaves its tail unused.
inline constexpr size_t kZvMaxBlockBytes = kZvHeaderBytes + (size_t{UINT32_MAX} & ~size_t{2047});
inline constexpr size_t kInstanceRecordBytes = 25984;
inline constexpr int kZvAreaCount = 5;
static_assert(kZvHeaderBytes % 8 == 0, "areas start 8-byte aligned");

enum ZvArea : int {
  kAreaEngine = 0,
  kAreaDisplayList = 1,
  kAreaRecordList = 2,
  kAreaNameTable = 3,
  kAreaVarStore = 4,
};

// ---- Host callbacks kept in the header ----------------------------------------

// Enlarges the block: true when it was reallocated, the new address and size
// then stored through the two pointers; false leaves both unchanged.
using MemoryExpansionCallback = bool (*)(void** block, size_t* size, void* argument);
// The modal prompt: title, prompt, editable NUL-terminated text (or null),
// its capacity, the edited length out, Cancel-button and OK-is-default flags.
using PromptCallback = bool (*)(const char* title, int32_t title_length, const char* prompt,
                                int32_t prompt_length, char* buffer, int32_t buffer_size,
                                int32_t* out_length, uint8_t show_cancel, uint8_t ok_is_default,
                                void* argument);
// Shows (flag 1, with the seconds the handler has run) or clears the busy text.
using BusyCallback = void (*)(uint8_t show, double seconds, void* argument);
// One line of native text for the host's status area.
using StatusMessageCallback = void (*)(ZvMemoryBlock* block, int32_t instance, const char* text,
                                       void* argument);
// Creates the window of a new figure and stores its view in *view_slot.
using CreateFigureCallback = bool (*)(ZvMemoryBlock* block, int32_t instance, void** view_slot,
                                      void* argument);
// Window requests: 'S' resize to integers[0..1], 's' read the size into them,
// 't' set the title from the text, 'f' bring the window forward.
using WindowRequestCallback = bool (*)(ZvMemoryBlock* block, int32_t instance, int request,
                                       const char* text, int32_t* integers, void* window,
                                       void* argument);
// Tells the host that a handler changed variables.
using VariablesChangedCallback = void (*)(ZvMemoryBlock** block_ref, int32_t instance,
                                          void* argument);

template <typename F>
struct HostCallback {
  F function;
  void* argument;
};

// ---- Header records -------------------------------------------------------------

// The library data of every framework built-in and stream hook: the block the
// code runs in, the running instance (-1 none) and whether the code runs
// outside a handler on the current figure.
struct CallContextRecord {
  ZvMemoryBlock* block;
  int32_t instance;
  uint32_t figure_context;  // 0 or 1
  uint32_t reserved;        // 0 after SetCallContext
};

// The display list open for writing.
struct OpenDisplayList {
  int32_t instance;  // -1 none
  int32_t start;     // index of its first data cell in the arena
  int32_t capacity;  // in cells
  int32_t fill;      // cells written
};

// The event record: the pointer event the interaction code found, completed
// by the executor for the running handler; the special handler variables are
// computed from it. Fixed-width fields only: the exchange data of a drag
// from another figure is named by a handle, its text lives in host memory.
struct HitRecord {
  int32_t subplotIndex;  // subplot tested, or of the running handler; -1 none
  int32_t event;         // event code of the running handler, 0 outside handlers
  double pixelX, pixelY; // pointer in window pixels
  double x, y;           // pointer in data coordinates
  double x0, y0, z0;     // the point of the element hit
  double trackPixelX, trackPixelY;  // pointer clamped to the plot rectangle
  double x1, y1, z1;     // tracked position in data coordinates
  double dx, dy;         // wheel deltas or the legend box's offset
  double q[2];
  int32_t id, nb, ix;    // -1 when none
  uint8_t altAxis;       // axis selector in force for the element hit
  uint8_t pad0;
  uint16_t key;
  int32_t fd;
  uint32_t pad1;
  double controlRect[4]; // pixel geometry of the control pressed
  uint32_t xdata[2];     // exchange data: length in bytes, handle (0 none)
  uint32_t flags;        // HitFlags
  uint32_t pad2;
};
static_assert(sizeof(HitRecord) == 208 && offsetof(HitRecord, controlRect) == 160 &&
              offsetof(HitRecord, flags) == 200);

// Bits of HitRecord::flags: which fields are valid, and gesture markers.
enum HitFlags : uint32_t {
  kHitX = 0x1, kHitX0 = 0x2, kHitX1 = 0x4,
  kHitY = 0x8, kHitY0 = 0x10, kHitY1 = 0x20,
  kHitZ0 = 0x40, kHitZ1 = 0x80,
  kHitQ = 0x100, kHitQ2 = 0x200,
  kHitModifier = 0x400,
  kHitId = 0x800, kHitNb = 0x1000, kHitIx = 0x2000,
  kHitDelta = 0x4000,
  kHitListChanged = 0x8000,  // the tracking changed a control element in place
  kHitLegend = 0x10000,      // the press is on the legend box
  kHitOverview = 0x20000,    // the press is on the overview rectangle; ix the edges
};

// Handle of HitRecord::xdata while a handler runs with exchange data.
inline constexpr uint32_t kXDataRunning = 1;

// The exchange text the record's xdata names while a handler runs, or null.
const char* HitExchangeText(ZvMemoryBlock* block);
// The interaction part of the block's host-side state, or null when the
// host keeps none.
InteractionHostRecord* BlockInteractionHost(ZvMemoryBlock* block);

// subplotIndex 0, no valid field, the main axis.
void ClearHitRecord(HitRecord* hit);
// Stores wheel deltas as dx, dy and marks them valid.
void SetWheelDeltas(double dx, double dy, HitRecord* hit);

// The interaction state of the block, shared by all instances: the tool,
// the gesture under way and the event record. What the header has no room
// for is the host-side record below.
struct InteractionState {
  int32_t mode;               // InteractionMode, 1 initially
  int32_t action;             // MouseAction of the gesture, 0 none
  int32_t activeSubplot;      // -1 none
  int32_t lastHandlerSubplot; // activeSubplot at the last handler run with mouse data
  HitRecord hit;
  uint32_t followMask;        // bit k: subplot k follows the gesture
  uint8_t zoomRectShown;      // the rectangle from anchor to corner is drawn
  uint8_t pad[3];
};
static_assert(sizeof(InteractionState) == 232);

// The figure's tool.
enum InteractionMode : int32_t {
  kModeManipulate = 1,
  kModeZoom = 2,
  kModeZoomX = 3,
  kModeDrag = 4,
  kModeSelect = 5,
  kModeZoomOut = 6,
  kModeZoomXOut = 7,
  kModeDragX = 8,
};
// Stores the mode: 9 and 10 as 2, 11 to 15 as 4, others as given.
void SetInteractionMode(ZvMemoryBlock* block, int32_t mode);
int32_t GetInteractionMode(const ZvMemoryBlock* block);

// The interaction code's handler of a key typed into the text field that
// has the focus (it lies above the framework, which calls it through this).
using TextFieldKeyFunction = int (*)(ZvMemoryBlock** block_ref, int32_t instance, uint16_t key);

// The rest of the interaction state, in host memory (the header's
// host_state): gesture geometry, layout-drag state, the move-rate limiter,
// the exchange text of the running handler and the text fields' key
// handler. A block without it runs the manipulate gestures only (no zoom,
// pan, camera or layout gesture, no limiter, no exchange data, no typing
// into text fields).

// The columns of the button row that a press hit, as the press found them
// laid out. The gesture tracks the pointer in them: a handler's redraw
// writes a new list whose layout cells stay empty until the window paints
// it.
struct PressedColumns {
  bool valid = false;
  int32_t subplot = -1;      // the row's subplot and element
  int32_t id = -1, nb = -1;
  int32_t n = 0;             // its column count
  std::vector<double> tabs;  // the tab stops in force for it
};

struct InteractionHostRecord {
  double anchorX = 0, anchorY = 0;  // the press point, or the previous point
  double cornerX = 0, cornerY = 0;  // the moving corner, or the last layout point
  double ghostDX = 0, ghostDY = 0;  // displacement of the layout outlines
  double moveDelay = 0;             // seconds the next move must wait
  double moveInterval = 0;          // set after each processed move
  int32_t layoutHandle = 0;         // corner handle 1 to 4, 0 none
  int32_t dropCell = -1;            // grid cell of the last layout move, -1 none
  uint8_t ghostShown = 0;
  const char* exchange = nullptr;   // exchange text named by HitRecord::xdata
  // Keys typed while a text field has the focus; null: no field takes keys.
  TextFieldKeyFunction text_field_key = nullptr;
  PressedColumns pressed;           // kept by the press's hit test
};

// Where the handler-block lookups found their blocks, in host memory (the
// header's host_state), so that a lookup need not walk the records before
// the block again. An entry counts only while the record list's generation
// is the one it was found in: every change of the record list (a record
// written, changed or removed, a restore, a reset, a move of the block)
// starts a new generation. Between those the name table only grows (names
// are appended, never changed), so the first slot with the handler's
// function id stays where it was found too. The block's own words are
// unchanged as well: an entry keeps them as they were read.
struct HandlerBlockCache {
  static constexpr int32_t kEntries = 64;
  static constexpr int32_t kNoInstance = INT32_MIN;
  struct Entry {
    uint64_t generation = 0;  // 0: empty
    int32_t fill = 0;         // the record list's fill then
    int32_t header = -1;      // the instance's header record
    int32_t target = -1;      // the handler block, words from the list's start
    int32_t record = -1;      // the record that holds it
    int32_t function_id = 0;  // the function whose name slot is known, with
    int32_t name_slot = -1;   // its first name-table slot, -1 not known
    // The block as read: function id, input and output counts, inline words.
    int32_t block_function = 0;
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t inline_words = 0;
    // The instance whose header this is, once a handler run of it found the
    // block (kNoInstance before), and that header's library word.
    int32_t instance = kNoInstance;
    int32_t library = 0;
  };
  uint64_t generation = 1;
  Entry entries[kEntries];
  // The instance header found last, while the generation and fill hold.
  uint64_t header_generation = 0;  // 0: none
  int32_t header_fill = 0;
  int32_t header_instance = -1;
  int32_t header_at = -1;
  int32_t header_library = 0;  // word 3 of that header, as RecordWord reads it
  // The record the last walk found its block in, while the generation and
  // fill hold: a walk to a later block of the same instance starts there,
  // past records it checked already, so handlers run in record order find
  // their blocks in one walk over the records in all.
  uint64_t walk_generation = 0;  // 0: none
  int32_t walk_fill = 0;
  int32_t walk_header = -1;
  int32_t walk_record = -1;
  // Where FindInstanceHeader found the headers of instances, by instance id
  // modulo kHeaderPlaces, while the generation and fill hold: the header of
  // an instance loaded after others is not sought again past all their
  // records each time one of its handlers runs.
  static constexpr int32_t kHeaderPlaces = 16;
  struct HeaderPlace {
    uint64_t generation = 0;  // 0: none
    int32_t fill = 0;
    int32_t instance = 0;
    int32_t at = -1;
  };
  HeaderPlace header_places[kHeaderPlaces];
};

// What a host-side list of one instance's records was made from: the
// record list's generation (that of the HandlerBlockCache) and fill, the
// instance, its header and its current language. The list counts only
// while all of them are as they were.
struct RecordIndexStamp {
  uint64_t generation = 0;  // 0: none
  int32_t fill = 0;
  int32_t instance = -1;
  int32_t header = -1;
  int32_t language = 0;
  bool operator==(const RecordIndexStamp&) const = default;
};

// The make records of one instance in record order, as FindNextRecord
// finds them in the instance's current language, in host memory: the make
// handlers walk them after every handler run, and most applications have
// none.
struct MakeRecordIndex {
  RecordIndexStamp stamp;
  std::vector<int32_t> records;  // absolute offsets
};

// The records that event dispatch looks for in one instance, in record
// order as FindNextRecord finds them in the instance's current language, in
// host memory: each key press and each redraw finds its handlers here
// instead of walking all the instance's records (an application of many
// variables has as many records).
struct DispatchRecordIndex {
  struct Key {
    char32_t key;     // the key text's first character (0 when it does not decode)
    bool every_key;   // no key text: the handler of every key
    int32_t handler;  // absolute offset of the handler block after the key text
  };
  RecordIndexStamp stamp;
  bool has_figure = false;       // a figure record
  std::vector<Key> keys;         // the keydown records
  std::vector<int32_t> watches;  // absolute offsets of the watch records
};

// The host's part in running an operation again after the block grew: it
// holds the messages of each attempt, so that those of an attempt that runs
// again never show, and can put the block back as an attempt found it.
// Attempts nest (a handler run inside a command line); each begin has one
// end. All null: the host holds nothing and keeps no state.
struct AttemptHooks {
  // An attempt starts; with whole_block the host keeps the block's state.
  void (*begin)(ZvMemoryBlock* block, bool whole_block, void* argument) = nullptr;
  // The innermost attempt failed for want of memory: true when it may run
  // again once the block has grown (it printed nothing on channel 1 and
  // wrote to no file, the block can grow, and a kept state was put back).
  bool (*rewind)(ZvMemoryBlock* block, void* argument) = nullptr;
  // The innermost attempt ends: with run_again its messages up to the
  // rewind are dropped; the rest go on to the enclosing attempt or out.
  void (*end)(bool run_again, void* argument) = nullptr;
  void* argument = nullptr;
};

// The header at the start of the block.
struct ZvMemoryBlock {
  uint32_t area_size[kZvAreaCount];  // bytes; engine, display lists, records, names, variables
  int32_t record_words_used;
  uint8_t handler_running;
  uint8_t single_instance;
  uint8_t default_sandbox;
  uint8_t interactive_highlight;
  uint8_t cursor_flag;        // cursorWanted: the element cursor is wanted (_cursor)
  uint8_t cancel_flag;
  uint8_t drawing_offset_set;
  uint8_t pad0;
  const char* charset_name;   // host text, or null
  int32_t line_ending;        // 0 CR, 1 LF, 2 CR LF
  int32_t instance_count;
  int32_t next_instance_id;
  int32_t current_figure;     // -1 none
  OpenDisplayList open_list;
  int32_t subplot_being_drawn;  // -1 outside drawing
  int32_t current_subplot;
  CallContextRecord call_context;
  HostCallback<StopCallback> abort_test;
  const DeviceCallbacks* device;
  void* device_argument;
  CreateFigureCallback create_figure;
  WindowRequestCallback window_request;
  void* window_argument;
  HostCallback<StatusMessageCallback> status_message;
  HostCallback<PromptCallback> prompt;
  HostCallback<BusyCallback> busy;
  HostCallback<MemoryExpansionCallback> memory_expansion;
  HostCallback<VariablesChangedCallback> variables_changed;
  TimeSourceFunction clock;
  void* clock_slot;         // the framework's first timer slot (host memory)
  uint32_t clock_slot_size;
  double next_busy_time;
  StyleRecord style[3];     // styles A, B, C
  uint32_t command_input_state;  // 0 idle, 1 a program waits for a line, 2 a line is ready
  int32_t pending_input_length;
  const char* pending_input;     // the line typed for a waiting program (caller's memory)
  double drawing_offset[2];
  InteractionState interaction;
  // State whose owner finds no room above: a record in host memory
  // (HostSideState), null until the host sets it up. The header is full
  // with it.
  void* host_state;
};
static_assert(sizeof(ZvMemoryBlock) <= kZvHeaderBytes, "the header fits the reserved bytes");

// Command-input states.
inline constexpr uint32_t kInputIdle = 0;
inline constexpr uint32_t kInputWaiting = 1;
inline constexpr uint32_t kInputReady = 2;

// ---- Area access ------------------------------------------------------------------

// Usable size U of a block of `size` bytes: size - 632 with its low 11 bits clear.
size_t ZvUsableBytes(size_t size);

// The standard split of U: engine and display lists 3/8 each, record list
// and name table 1/32 each, the variable store the rest.
struct ZvAreaSizes {
  uint32_t bytes[kZvAreaCount];
};
ZvAreaSizes StandardAreaSplit(size_t usable);

// Byte offset of an area's start from the block's start.
// Inline: every record, name and variable access goes through them.
inline size_t AreaOffset(const ZvMemoryBlock* block, int area) {
  size_t offset = kZvHeaderBytes;
  for (int i = 0; i < area; ++i) offset += block->area_size[i];
  return offset;
}
inline uint8_t* AreaStart(ZvMemoryBlock* block, int area) {
  return reinterpret_cast<uint8_t*>(block) + AreaOffset(block, area);
}
// Sum of the five area sizes.
size_t TotalAreaBytes(const ZvMemoryBlock* block);

inline EngineContext* BlockEngine(ZvMemoryBlock* block) {
  return reinterpret_cast<EngineContext*>(AreaStart(block, kAreaEngine));
}
inline uint8_t* BlockNameTable(ZvMemoryBlock* block) { return AreaStart(block, kAreaNameTable); }
inline uint8_t* BlockVarStore(ZvMemoryBlock* block) { return AreaStart(block, kAreaVarStore); }
inline uint32_t* BlockRecordList(ZvMemoryBlock* block) {
  return reinterpret_cast<uint32_t*>(AreaStart(block, kAreaRecordList));
}
// Sets the record list's fill and starts a new record-list generation; every
// writer of the fill goes through here.
void SetRecordWordsUsed(ZvMemoryBlock* block, int32_t words);
// Starts a new record-list generation: for changes of records in place.
void NoteRecordListChange(ZvMemoryBlock* block);
// Sets the instance count and starts a new instance generation; every
// writer of the count goes through here.
void SetInstanceCount(ZvMemoryBlock* block, int32_t count);
// The generation of the instance records' places: it changes whenever a
// record may have moved (areas moved, an instance added or removed, a
// reset or restore). 0 when the host keeps no state: then nothing is known
// and every look-up searches.
uint64_t InstanceGeneration(ZvMemoryBlock* block);
// Searches of the instance records by id made so far; 0 without host state.
uint64_t InstanceSearchCount(ZvMemoryBlock* block);
// The block's handler-block cache; null when the host keeps no state.
HandlerBlockCache* BlockHandlerCache(ZvMemoryBlock* block);
// The lookup indexes over the name table and over the variables of the
// section declared last; null when the host keeps no state (lookups then
// scan).
struct NameTableIndex;
struct VariableIndex;
NameTableIndex* BlockNameIndex(ZvMemoryBlock* block);
VariableIndex* BlockVariableIndex(ZvMemoryBlock* block);
// The log of the invalid marks in the variable store; null when the host
// keeps no state (clearing marks then passes over the level).
struct InvalidMarkLog;
InvalidMarkLog* BlockInvalidMarks(ZvMemoryBlock* block);
// The variable store's search start; null when the host keeps no state
// (allocations then walk from the first cell).
struct CellSearch;
CellSearch* BlockCellSearch(ZvMemoryBlock* block);
// The work the engine and the framework counted so far: the engine's
// WorkCounts::steps and the steps of the variable store's walks and of the
// name and variable indexes, which tests compare at two sizes to tell
// linear work from quadratic.
uint64_t BlockWorkSteps(ZvMemoryBlock* block);
// The index of make records; null when the host keeps no state.
MakeRecordIndex* BlockMakeRecords(ZvMemoryBlock* block);
// The index of the records event dispatch looks for; null when the host
// keeps no state.
DispatchRecordIndex* BlockDispatchRecords(ZvMemoryBlock* block);
// The host's attempt hooks; null when the host keeps no state.
AttemptHooks* BlockAttemptHooks(ZvMemoryBlock* block);
// The block's content was put back as it was earlier (the same area sizes):
// every host-side index over its records, names and variables starts again.
void NoteBlockContentRestored(ZvMemoryBlock* block);
// The name table or the variable store was emptied, read back, or lost or
// renumbered a section: the indexes start again, and the invalid marks and
// the allocations' search start are no longer known.
void NoteLookupTablesReplaced(ZvMemoryBlock* block);
// The plot arena's header cell, at the display-list area's start.
inline double* BlockPlotArena(ZvMemoryBlock* block) {
  return reinterpret_cast<double*>(AreaStart(block, kAreaDisplayList));
}
// Cells the plot arena may use: the display-list area minus the instance records.
int32_t PlotArenaCells(const ZvMemoryBlock* block);

// ---- Life cycle ---------------------------------------------------------------------

// Partitions and initialises `size` bytes of 8-byte aligned memory and stores
// the block's address through block_ref (null on failure): 10004 below 8192
// bytes, the engine's code (600) when the engine context does not fit, or the
// reset's error. main_table is the "!Morvalen" table to register (the
// framework's own, MorvalenMainTable, or a higher layer's). The quaternion library (the
// caller's, outliving the block; null leaves it out) is registered among the
// numeric libraries, after the "!KVX" tables and before "!xml".
[[nodiscard]] int InitZvMemory(ZvMemoryBlock** block_ref, void* memory, size_t size,
                               bool copy_library_tables, bool single_instance,
                               const char* charset_name, int32_t line_ending,
                               const LibraryEntry* main_table,
                               QuaternionLibrary* quaternion = nullptr);

// Empties the framework's areas (instances, records, names, variables) and,
// with reset_engine, the engine's function table.
[[nodiscard]] int ResetZvMemory(ZvMemoryBlock* block, bool reset_engine);

// The engine context inside the block a block reference names; the engine's
// deferred-call host, so queued calls find the context wherever the block is.
EngineContext* LocateEngineContext(uintptr_t block_ref);

// Before the host moves the block: the engine's pointers become offsets.
[[nodiscard]] int StoreZvMemoryOffsets(ZvMemoryBlock* block);

// After every reallocation attempt, on the block at its (possibly new)
// address: spreads the areas over new_size bytes, the growth going to the
// area the error code names; false when the size is refused (0, not larger
// than the areas in use, or an area would shrink): the layout then stays.
bool MoveZvMemoryAreas(ZvMemoryBlock* block, size_t new_size, int error_code);

// The area sizes a move over new_size bytes after error_code would give;
// false when the move would be refused.
bool PlanAreaGrowth(const ZvMemoryBlock* block, size_t new_size, int error_code,
                    ZvAreaSizes* out);

}  // namespace kvx
