// The engine context: the header at the start of the host's block and the
// layout of the four regions (data stack, variable heap, descriptor stack,
// code area) that follow it.
//
// The block may be moved by the host, so every region base is stored as a
// byte offset from the context's own address; the inline accessors below turn
// the offsets into typed pointers. The library records, copied library tables
// and named blocks also live inside the block and are stored as offsets (0 for
// none). Fields that point outside the block (host callbacks, the capture
// buffer, file-extension texts) are native pointers that the host re-binds
// after a restore.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/error_codes.h"
#include "engine/core/fast_paths.h"
#include "engine/core/value_format.h"

namespace kvx {

struct EngineContext;

// ---- Function vector -------------------------------------------------------

inline constexpr int kApiVectorSlots = 126;

// A slot holds any engine entry point; a caller casts it back to the slot's
// own signature before calling.
using ApiFunction = void (*)();

struct ApiVector {
  ApiFunction slot[kApiVectorSlots];
};

// ---- Host callbacks --------------------------------------------------------

// Generic host function whose signature its user defines.
using HostFunction = void (*)();
// Answers whether execution should stop now.
using StopCallback = bool (*)(uintptr_t argument);
// Answers whether the running cooperative thread should yield.
using YieldCallback = bool (*)(uintptr_t argument);
// Time elapsed on the clock kept in `state` since its last restart; with
// `restart` set it also restarts that clock.
using TimeSourceFunction = double (*)(void* state, int zero, int restart);
// Maps host data to the context whose deferred-call queue receives a call.
using DeferredCallHostMap = EngineContext* (*)(uintptr_t host_data);
// Text codec: number of leading byte-order-mark bytes to skip.
using BomDetector = int32_t (*)(const uint8_t* bytes, int32_t length);
// Text codec: decodes one code unit at *position, advancing it.
using TextDecoder = bool (*)(const uint8_t* bytes, char16_t* unit, int32_t* position,
                             int32_t length);
// Text codec: encodes one code unit at *position, advancing it.
using TextEncoder = bool (*)(char16_t unit, uint8_t* buffer, int32_t* position,
                             int32_t capacity);

// ---- Records kept in the header --------------------------------------------

// Region of the current code position.
enum CodeRegion : uint32_t {
  kCodeRegionNone = 0,
  kCodeRegionCodeArea = 1,
  kCodeRegionDataStack = 3,
  kCodeRegionHeap = 4,
  kCodeRegionConstant = 5,  // precompiled code in the program's constant data
};

struct CodePosition {
  uint32_t region;     // a CodeRegion
  uint8_t data_only;   // set for a run of data-building code only
  uint8_t pad[3];
  uint32_t offset;     // byte offset of the current instruction from the region base
};

struct DisplayFormat {
  int32_t digits;          // number of digits, default 4
  uint8_t letter;          // format letter, default 'g'
  uint8_t imaginary;       // imaginary-unit symbol, default 'j'
  uint8_t flag;            // further display byte, default 0
  uint8_t pad;
  int32_t width;           // further display word, default 24
  int32_t loose;           // 0 when loose, -1 when compact
};

// Redirection targets of fd 1 and fd 2 and their copy flags.
struct RedirectionTable {
  int32_t target[2];
  uint8_t copy[2];
};

// Capture buffer of fd 6.
struct CaptureBuffer {
  uint8_t* buffer;
  int32_t capacity;
  int32_t* length;  // the caller's length word
};

// One queued deferred call: a native callback (0 for a serialised KVX call)
// and its argument or record pointer.
struct DeferredCallEntry {
  uintptr_t callback;
  uintptr_t argument;
};

inline constexpr int kDeferredCallCapacity = 16;
inline constexpr int kThreadRecordSize = 200;     // bytes of a ThreadRecord
// Byte offsets of the ThreadRecord fields that saving and relocation rebase.
inline constexpr int kThreadDescStart = 0;
inline constexpr int kThreadDescCapacity = 4;
inline constexpr int kThreadDescTop = 8;
inline constexpr int kThreadFrame = 12;
inline constexpr int kThreadDataStart = 16;
inline constexpr int kThreadDataCapacity = 20;
inline constexpr int kThreadDataTop = 24;
inline constexpr int kThreadCodeRegion = 44;
inline constexpr int kThreadCodeOffset = 52;
inline constexpr int kThreadNext = 140;
inline constexpr int kThreadStateArea = 176;
inline constexpr int kErrorCalleeNameSize = 68;   // bytes, NUL-terminated
inline constexpr int kCommentMarkerSize = 8;      // bytes, NUL-terminated

// Line profiler state; function and counter block are -1 when off.
struct ProfilerState {
  int32_t function;       // profiled function-table index, -1 none
  int32_t first_line;     // first source line
  int32_t state;          // state word
  int32_t counter_block;  // heap data index of the counters, -1 none
  int32_t line_count;     // number of lines
  int32_t last_line;      // last-line marker, -1
};

// Names interned at creation; their ids are kept in standard_name_ids.
enum StandardName : int {
  kStdNameDim = 0,
  kStdNameFd,
  kStdNameId,
  kStdNameTol,
  kStdNameType,
  kStdNameSubs,
  kStdNameThrowAsCaller,
  kStandardNameCount,
};
// Their texts, in StandardName order.
inline constexpr const char* kStandardNames[kStandardNameCount] = {
    "dim", "fd", "id", "tol", "type", "subs", "throwAsCaller"};

// ---- The context header ----------------------------------------------------

// A call-by-name resolution: name id and library to function-table index
// (-1: no user function, a built-in) and the class the call runs in.
struct CallCacheEntry {
  int32_t name_id;  // 0: empty
  int32_t library;
  int32_t function;
  int32_t class_id;
};
inline constexpr int kCallCacheEntries = 16;

// Where an element of a stored container was last found, so that the next
// element of the same container is found from there or from a mark (every
// 2^shift-th element) instead of from its first element; the container used
// before it keeps its last element too (ElementPlace), so that nested
// containers used in turn keep theirs. Each describes its container only
// while `block` is nonzero: whatever may move the elements of a variable
// block (the block rewritten, freed, shrunk or grown, a size word in it
// changed, the heap written wholesale) clears it first
// (engine/core/element_positions.h). Each may also know a run of empty
// elements inside its container, words [empty_from, empty_to) that are all
// zero, so that moving them to grow an element before them moves nothing.
// Kept only in memory.
inline constexpr int kElementMarks = 10;
struct ElementPlace {
  int32_t block;       // heap data index of the variable block; 0: none
  uint32_t container;  // word offset of the container's header in the block
  uint32_t size;       // the container's size word then
  uint32_t first;      // word offset of its first element
  uint32_t step;       // the element last found (headers from the first)
  uint32_t at;         // word offset of its header
  uint32_t empty_from;  // the known run of zero words; empty_to 0: none
  uint32_t empty_to;
};
struct ElementFinger {
  int32_t block;       // heap data index of the variable block; 0: none
  uint32_t container;  // word offset of the container's header in the block
  uint32_t size;       // the container's size word then
  uint32_t first;      // word offset of its first element
  uint32_t shift;      // marks[j] is the offset of element j << shift
  uint32_t marked;     // marks known: 0 .. marked - 1
  uint32_t step;       // the element last found (headers from the first)
  uint32_t at;         // word offset of its header
  uint32_t count;      // elements the container's shape gives; 0: not known
  uint32_t empty_from;  // the known run of zero words; empty_to 0: none
  uint32_t empty_to;
  uint32_t marks[kElementMarks];
};

// Work done by operations whose cost once grew with the square of their
// size, or which once worked on long after their answer was known, counted
// (wrapping) so that tests can bound it: a test resets a count before the
// work it measures. Kept only in memory; never read by the engine.
struct WorkCounts {
  uint32_t moved_words;     // words of variable blocks moved to grow a value inside them
  uint32_t built_elements;  // elements laid out by container rebuilds, num2cell and num2list
  // Steps of the searches, walks and moves whose length once grew with the
  // square of their input (heap blocks, variable names and slots, container
  // elements, values rotated, joined or repeated, sort passes, and the
  // framework's records), counted by CountWorkSteps: tests compare it at two
  // sizes to tell linear work from quadratic. 64 bits, so that no fault's
  // count wraps round into a small one.
  uint64_t steps;
  // Words of variables' values copied onto the data stack by loads
  // (PushStoredValue and the loop's own load of a matrix): a loop that reads
  // a large variable in place copies none.
  uint64_t loaded_words;
  // Words of values of 64 words or more (those that could be shared, see
  // lent_values.h) copied between variables and the stacks, or from one
  // variable's block into another's: loads, stores and argument bindings
  // of copies, results pushed, lent values replaced by copies, and the copy
  // that a write of a value other variables hold takes first. A value
  // handed on without a copy adds none.
  uint64_t copied_words;
};

// The slot of the workspace frame `scope` (which then had `count` slots)
// whose name is the name id's, -1 for none, found under `generation`.
struct WorkspaceLookup {
  uint32_t generation;
  int32_t name_id;  // 0: nothing remembered
  int32_t scope;
  int32_t count;
  int32_t slot;
};

// While a text compiles, a hash index over its variable-name table: its
// `entries` entries (any number) hold slot + 1 (0 free) for the first
// `indexed` names of `table`. It lives in the far end of the free data
// stack, which the compile keeps out of the capacity, or, for a workspace
// frame's names, in the room the host lends (`room`, the room's header
// words, which then hold the entries and indexed counts), where it outlives
// the compile. Memory only; none (slots null) outside a compile.
struct CompileNameIndex {
  int32_t* slots;
  const char* table;
  int32_t entries;
  int32_t indexed;
  uint32_t* room;
};

// Most blocks that returning functions leave to lent values at once.
inline constexpr int kLentHolders = 8;

struct EngineContext {
  ApiVector api;  // entry points for libraries and modules; must come first

  // Regions. Bases are byte offsets from the context's address.
  uintptr_t descriptor_base_offset;  // DescriptorStack (32-bit words)
  int32_t descriptor_capacity;       // in 32-bit words
  int32_t descriptor_top;            // words in use
  int32_t current_frame;             // word index of the current CallFrame, -1 none
  // The leading slots of the base workspace frame that its last compaction
  // found bound (or "ans"), so that the next one looks only past them;
  // whatever rewrites a workspace's names (NoteFrameNamesChanged) or unbinds
  // a slot (clear, global) sets it to 0. Kept only in memory.
  int32_t workspace_kept_slots;
  uintptr_t data_base_offset;        // DataStack (8-byte words)
  int32_t data_capacity;             // in 8-byte words
  int32_t data_top;                  // words in use
  uintptr_t heap_base_offset;        // VariableHeap (8-byte words)
  int32_t heap_capacity;             // in 8-byte words
  // Header index where a first-fit search may start: every block below it is
  // in use. Kept only in memory; reset whenever the heap is written wholesale.
  int32_t heap_search_start;
  // A start for larger requests: when heap_fit_start is above the search
  // start, every free block between them, merged with its free successors,
  // holds fewer than heap_fit_size words (the block at heap_fit_start is in
  // use). 0: no such start. Reset with the search start.
  int32_t heap_fit_start;
  int32_t heap_fit_size;
  uintptr_t code_base_offset;        // CodeArea (16-bit words)
  int32_t code_size;                 // in 16-bit words
  int32_t definition_capacity;       // DefinitionTable capacity T in entries
  int32_t definition_count;          // entries in use, reserved entry 0 included
  int32_t code_used;                 // 16-bit words in use, the 8*T table words included
  int32_t name_low_mark;             // byte offset (<= 0) from the code-area end to the lowest name

  uint32_t host_words[2];  // stored by SetHostWords, never read by the engine

  // Library registry (offsets into the block, 0 for none).
  uintptr_t library_records_offset;  // LibraryRecord array
  int32_t library_count;             // registered library tables
  int32_t running_library_type;      // type id of the library built-in being called
  uintptr_t default_selector;        // selector for entries whose selector is 0 (pointer-sized, like an entry's selector)
  uint8_t copy_tables;               // registration copies the tables into the block
  // Global entry indexes first .. first + count - 1 (below 2^16, as a call
  // opcode reaches) span every table with a "+storedinput" hook; count 0
  // when none has one.
  uint16_t stored_input_first;
  uint16_t stored_input_count;
  uintptr_t copied_tables_offset;    // the copied 48-byte entries
  int32_t copied_entry_count;        // number of copied entries
  uintptr_t named_blocks_offset;     // first NamedMemoryBlock
  int32_t named_block_words;         // 8-byte words the named blocks use in all

  HostFunction compiler_hook;  // called by the statement scanner while scanning
  uintptr_t compiler_hook_arg;

  TimeSourceFunction time_source;     // host clock, none when not set
  void* time_source_base_state;       // the base thread's clock state area
  uint32_t time_source_state_size;    // bytes of each thread's state area

  DeferredCallHostMap deferred_host_map;  // maps host data to the receiving context
  uintptr_t deferred_host_data;
  DeferredCallEntry deferred_calls[kDeferredCallCapacity];  // queued deferred calls
  int32_t deferred_call_count;

  // Cooperative threads.
  alignas(8) uint8_t base_thread_record[kThreadRecordSize];  // ThreadRecord of the base execution
  int32_t current_thread;     // id of the running thread, 0 for the base thread
  int32_t thread_list;        // heap data index of the first thread record, 0 none
  int32_t next_thread_id;     // id for the next thread created
  double slice_time;          // time used by the base thread in its slice
  double slice_length;        // time slice of a thread in seconds
  YieldCallback yield_callback;
  uintptr_t yield_arg;        // without a callback: the yield-request flag
  int32_t semaphore_table;    // heap data index, -1 none
  int32_t semaphore_capacity;
  int32_t last_semaphore_id;

  // Compiler comment options.
  char block_comment_open[kCommentMarkerSize];   // opens a block comment
  char block_comment_close[kCommentMarkerSize];  // closes it
  uint8_t comment_flag;                          // further comment option

  int32_t random_state[4];  // uniform and normal random generator states

  CodePosition code_position;  // the current code position
  uint8_t running;             // set while the interpreter runs

  // Error state.
  int32_t error_code;      // code of the current error or suspension, 0 none
  int32_t error_function;  // function-table index of the error, -1 none
  int32_t error_line;      // source line of the error, -1 none
  uint8_t throw_as_caller; // the error is reported at the caller
  char error_callee_name[kErrorCalleeNameSize];  // failing callee, NUL-terminated
  int32_t last_error_record;     // heap index of the last error's record, -1 none
  int32_t current_error_record;  // heap index of the current error's record, -1 none

  // Compiler options.
  uint8_t line_info;          // emit line-number instructions
  int32_t optimization_level;
  uint8_t syntax_option;
  uint8_t show_hidden_code;   // private and hidden functions count as visible
  uint8_t compiler_byte;      // further compiler option byte

  // Most frames that may be open at once, the base frame not counted.
  int32_t max_call_depth;

  StopCallback stop_callback;  // none when not installed
  uintptr_t stop_arg;

  // Text codec hooks; all none means the 8-bit codec.
  BomDetector codec_bom;
  TextDecoder codec_decode;
  TextEncoder codec_encode;

  DisplayFormat display;

  // Streams.
  int32_t next_file_id;  // next number handed out by ReserveFileIds
  RedirectionTable redirection;
  CaptureBuffer capture;
  // Line reading: set while the last line read from stream_cr_pending_fd
  // ended in CR, so that an LF right after it is not read as an empty line.
  uint8_t stream_cr_pending;
  int32_t stream_cr_pending_fd;

  const char* library_extension;  // default extension of library files, "kvb"
  const char* help_extension;     // default extension of help files, "hlp"

  int32_t standard_name_ids[kStandardNameCount];  // ids of the StandardName words

  int32_t breakpoint_list;   // heap index of the breakpoint list, -1 none
  int32_t breakpoint_count;

  uint8_t break_on_interrupt;  // enter the debugger on an interrupt
  uint8_t interrupt_pending;   // interrupt-pending toggle
  uint8_t stop_noted;          // a stop the callback answered that no poll has acted on yet

  ProfilerState profiler;

  int32_t trace_function;  // traced function index, -1 none, -2 all
  uint32_t trace_arg;      // trace argument (channel of trace lines)

  // Calls by name remember which user function a name resolved to. The
  // entries hold while the function table's generation, its entry count and
  // the hidden-code flag are those they were filled under; whatever changes
  // the functions a name may find (a definition, a removal, a library's use
  // record, a table reset or restore) bumps the generation. Kept only in
  // memory, like the heap search start.
  uint32_t function_generation;
  uint32_t call_cache_generation;
  int32_t call_cache_definitions;
  uint8_t call_cache_hidden;
  CallCacheEntry call_cache[kCallCacheEntries];

  ElementFinger element_finger;
  ElementPlace element_spare;

  // Nonzero while a trace, a breakpoint or the profiler wants the line
  // records: NoteLineWatchers follows every write of those three fields.
  int32_t line_watched;

  // A call by name from a workspace scope finds out whether a slot of the
  // scope has the name; the answer for the last such name is remembered.
  // Everything that writes or moves the names of a workspace frame, or
  // makes one, bumps the generation (NoteFrameNamesChanged).
  uint32_t frame_names_generation;
  WorkspaceLookup workspace_lookup;

  CompileNameIndex name_index;

  // Host memory lent for the index of a workspace frame's variable names
  // (SetNameIndexRoom), 0 for none, and its size in 32-bit words. The index
  // in it holds while the room's build is name_room_build and it was built
  // under frame_names_rewrites, which whatever writes the names of a
  // workspace frame other than by adding names after the last or moving
  // them whole bumps (NoteFrameNamesChanged). Kept only in memory.
  uintptr_t name_room;
  uint64_t name_room_words;
  uint32_t name_room_build;
  uint32_t frame_names_rewrites;

  // The data words of the last push that the data stack refused, and the
  // words of the last heap block that the heap refused: what a message
  // about a full region names. Kept only in memory.
  int64_t refused_data_words;
  int64_t refused_heap_words;

  // The private anonymous mapping that holds the block, when the host says
  // so (SetPageMoveMapping): large copies inside it move whole pages
  // instead of copying them. 0: none. Kept only in memory.
  uintptr_t page_move_start;
  uintptr_t page_move_end;

  // Lent values (lent_values.h) among the running frame's values: at least
  // as many as there are (a cut that drops some leaves the count larger,
  // and the next scan of the frame corrects it). And the blocks that
  // returning functions left to lent values, each held once here until no
  // lent value is left. Kept only in memory.
  int32_t lent_count;
  int32_t lent_holder_count;
  int32_t lent_holders[kLentHolders];

  WorkCounts work;

  // Every fast path off (fast_paths.h): each statement runs through the
  // general steps, which changes the speed only. Set from the environment
  // when the context is made (SetFastPaths changes it). Kept only in memory.
  uint8_t fast_paths_off;
  // The entries of each fast path (FastPath) since the context was made or
  // the counts were reset, wrapping. Kept only in memory.
  uint64_t path_counts[kFastPathCount];
};

// Adds n steps of a search, walk or move to the context's work.steps.
inline void CountWorkSteps(EngineContext* ctx, int64_t n) {
  ctx->work.steps += static_cast<uint64_t>(n);
}

// The steps of one search with several ways out, added to the context's
// work.steps when it ends.
class WorkStepTally {
 public:
  explicit WorkStepTally(EngineContext* ctx) : ctx_(ctx) {}
  ~WorkStepTally() { CountWorkSteps(ctx_, steps_); }
  WorkStepTally(const WorkStepTally&) = delete;
  WorkStepTally& operator=(const WorkStepTally&) = delete;
  void Step(int64_t n = 1) { steps_ += n; }

 private:
  EngineContext* ctx_;
  int64_t steps_ = 0;
};

// One more entry of fast path p: a plain increment, cheap enough for the
// paths taken once per instruction.
inline void CountFastPath(EngineContext* ctx, FastPath p) { ++ctx->path_counts[p]; }

// The trace, breakpoint or profiler fields were written.
inline void NoteLineWatchers(EngineContext* ctx) {
  ctx->line_watched =
      ctx->trace_function != -1 || ctx->breakpoint_count > 0 || ctx->profiler.function >= 0;
}

// The names of a workspace frame may have changed.
inline void NoteFrameNamesChanged(EngineContext* ctx) {
  ++ctx->frame_names_generation;
  ++ctx->frame_names_rewrites;
  ctx->workspace_kept_slots = 0;
}

// A workspace frame's names were only moved whole or had names added after
// its last one: each name keeps its slot.
inline void NoteFrameNamesGrown(EngineContext* ctx) { ++ctx->frame_names_generation; }

// Header size on this platform; the regions start right after it. It sets
// where in a page the data stack and the frames fall against the header's
// own fields, which the hot loops feel at the same instructions: with 2896
// the call rows of bench_engine_speed ran a quarter slower than with 2640
// or 3152. New fields go into the room left; measure those rows again
// before changing the size.
inline constexpr size_t kContextHeaderSize = 3152;
static_assert(sizeof(EngineContext) <= kContextHeaderSize);
static_assert(kContextHeaderSize % 8 == 0);
static_assert(offsetof(EngineContext, api) == 0);

// Region space of the smallest accepted block, and that block's size.
inline constexpr size_t kMinRegionBytes = 6144;
inline constexpr size_t kMinContextBlockSize = kContextHeaderSize + kMinRegionBytes;

inline constexpr char kEngineVersion[] = "KVX 6.0";

// ---- Region accessors ------------------------------------------------------
// Offsets are added with unsigned wrap-around, so a region that lies in
// another host block (CreateEngineContextInBlocks) is reached the same way.

inline uintptr_t ContextAddress(const EngineContext* ctx) {
  return reinterpret_cast<uintptr_t>(ctx);
}
inline uint64_t* DataStackBase(EngineContext* ctx) {
  return reinterpret_cast<uint64_t*>(ContextAddress(ctx) + ctx->data_base_offset);
}
inline uint64_t* HeapBase(EngineContext* ctx) {
  return reinterpret_cast<uint64_t*>(ContextAddress(ctx) + ctx->heap_base_offset);
}
inline uint32_t* DescriptorBase(EngineContext* ctx) {
  return reinterpret_cast<uint32_t*>(ContextAddress(ctx) + ctx->descriptor_base_offset);
}
inline uint16_t* CodeBase(EngineContext* ctx) {
  return reinterpret_cast<uint16_t*>(ContextAddress(ctx) + ctx->code_base_offset);
}
// Byte just past the code area; names are stored below it.
inline uint8_t* CodeAreaEnd(EngineContext* ctx) {
  return reinterpret_cast<uint8_t*>(CodeBase(ctx) + ctx->code_size);
}
// Offset of a pointer inside (or beside) the block, for the offset fields.
inline uintptr_t ContextOffsetOf(const EngineContext* ctx, const void* p) {
  return reinterpret_cast<uintptr_t>(p) - ContextAddress(ctx);
}
inline uint8_t* ContextPointerAt(EngineContext* ctx, uintptr_t offset) {
  return reinterpret_cast<uint8_t*>(ContextAddress(ctx) + offset);
}

// ---- Region split ------------------------------------------------------------

// Capacities of the four regions for S bytes of region space.
struct RegionSplit {
  int32_t data_words;        // D, 8-byte words
  int32_t heap_words;        // H, 8-byte words
  int32_t descriptor_words;  // K, 32-bit words
  int32_t code_words;        // C, 16-bit words
  int32_t definition_capacity;  // T, function-table entries
};

// Splits S region bytes: D and K about one eighth each, H three eighths, C
// the rest; every capacity a multiple of 8.
RegionSplit ComputeRegionSplit(size_t region_bytes);

// Splits S region bytes for a block whose pages are committed only as they
// are touched, where room costs nothing until it is used: the data stack and
// the heap three eighths each, so that one value of that size can be built
// on the stack and stored, the descriptor stack and the code area one eighth
// each; no region passes 2^31 bytes.
RegionSplit ComputeReservedRegionSplit(size_t region_bytes);

// Function-table capacity for a code area of C words.
int32_t DefinitionCapacityFor(int32_t code_words);

// ---- Creation ----------------------------------------------------------------

// Lays out the block and initialises the header. *out receives the context
// (the block's start) before anything can fail on room. 600 when the block is
// smaller than kMinContextBlockSize, not 8-byte aligned, or a self check fails.
[[nodiscard]] int CreateEngineContext(void* block, size_t size, EngineContext** out);
// The same with the regions' capacities given; 600 as above, or when they
// do not fit in the block.
[[nodiscard]] int CreateEngineContextSplit(void* block, size_t size, const RegionSplit& split,
                                           EngineContext** out);

// The same context spread over up to five host blocks: the header and the
// regions that do not get a block of their own in blocks[0]. *out_used is the
// number of blocks used, negated when a block was refused.
[[nodiscard]] int CreateEngineContextInBlocks(void* const* blocks, const size_t* sizes,
                                              int count, EngineContext** out,
                                              int* out_used);

using HostAllocFunction = void* (*)(size_t bytes, uintptr_t argument);
using HostReleaseFunction = void (*)(void* block, uintptr_t argument);

// Hands the descriptor-stack, data-stack and heap regions (each when present)
// to the release function and clears their bases.
void FreeEngineContextRegions(EngineContext* ctx, HostReleaseFunction release,
                              uintptr_t argument);

size_t GetContextHeaderSize();
const char* GetEngineVersion();


// ---- Settings ----------------------------------------------------------------

// Selector 'l': library-file extension; 'h': help-file extension. The text is
// kept, not copied; other selectors set nothing and read as none.
void SetFileExtension(EngineContext* ctx, int selector, const char* text);
const char* GetFileExtension(const EngineContext* ctx, int selector);

void SetStopCallback(EngineContext* ctx, StopCallback callback, uintptr_t argument);
void SetLineInfoEnabled(EngineContext* ctx, bool enabled);
void SetOptimizationLevel(EngineContext* ctx, int32_t level, uint8_t syntax_option);

// The call depth limit: a call that would open more frames than this fails
// with "Maximum call depth exceeded" (clamped to 1 .. kMaxCallDepthLimit).
// Unbounded recursion then stops at once instead of filling the block.
inline constexpr int32_t kDefaultMaxCallDepth = 10000;
inline constexpr int32_t kMaxCallDepthLimit = 0xFFFFFF;
void SetMaxCallDepth(EngineContext* ctx, int32_t depth);
int32_t GetMaxCallDepth(const EngineContext* ctx);
int32_t GetOptimizationLevel(const EngineContext* ctx);
uint8_t GetSyntaxOptionFlag(const EngineContext* ctx);
void SetShowHiddenCode(EngineContext* ctx, bool show);
bool GetShowHiddenCode(const EngineContext* ctx);
void SetTimeSource(EngineContext* ctx, TimeSourceFunction source, void* base_state,
                   uint32_t state_size);
void SetThreadSwitchCallback(EngineContext* ctx, YieldCallback callback,
                             uintptr_t argument);
void SetHostWords(EngineContext* ctx, uint32_t word0, uint32_t word1);

// Whether the fast paths run (fast_paths.h); off, every statement takes the
// general steps. A context starts with them off when KVX_NO_FAST_PATHS is
// "1" in the environment.
void SetFastPaths(EngineContext* ctx, bool on);
bool FastPathsOn(const EngineContext* ctx);
// Sets every fast path's count to 0.
void ResetPathCounts(EngineContext* ctx);


}  // namespace kvx
