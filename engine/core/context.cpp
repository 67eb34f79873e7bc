/*
 * Places an engine context in memory supplied by the host and fills in its header. The creation
 * functions decide where the data stack, heap, descriptor stack and code area lie and how many
 * words each gets, then hand that layout to one shared initialiser, which writes the starting
 * values and interns the standard names. A host can let the sizes be computed, pass its own split,
 * or offer separate blocks for the regions. The remaining functions work on a finished header,
 * releasing regions or reading and changing settings, so creation must come first.
 */
#include "engine/core/context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/element_positions.h"
#include "engine/core/name_table.h"
#include "engine/core/variable_heap.h"

namespace kvx {

namespace {

// Drops the remainder, so 1003 gives 1000. Word counts that are multiples of 8 keep the region
// that follows 8-byte aligned, whatever the unit.
constexpr int32_t RoundDown8(int64_t v) { return static_cast<int32_t>(v - v % 8); }

// Where each region lies and how large it is, before the header is written.
struct RegionLayout {
  uint8_t* data;
  uint8_t* heap;
  uint8_t* descriptors;
  uint8_t* code;
  // Counts are in each region's own unit: 8 bytes for data and heap, 4 for descriptors, 2 for
  // code.
  int32_t data_words;
  int32_t heap_words;
  int32_t descriptor_words;
  int32_t code_words;
};

bool IsAligned8(const void* p) { return reinterpret_cast<uintptr_t>(p) % 8 == 0; }

// Steps common to every creation entry once the regions are placed.
int InitialiseContext(EngineContext* ctx, const RegionLayout& r) {
  // Fields not set below start at zero through this, among them the stop callback, line_info and
  // show_hidden_code. The regions themselves are not cleared here.
  std::memset(static_cast<void*>(ctx), 0, kContextHeaderSize);

  // Bases are stored relative to the header, which also lets a region lie in another block. Offset
  // 0 would be the header itself, so it can mark a released region.
  ctx->data_base_offset = ContextOffsetOf(ctx, r.data);
  ctx->data_capacity = r.data_words;
  ctx->data_top = 0;
  ctx->heap_base_offset = ContextOffsetOf(ctx, r.heap);
  ctx->heap_capacity = r.heap_words;
  // Receives only the context, so the heap's base and capacity must already be in the header.
  InitHeap(ctx);
  ctx->descriptor_base_offset = ContextOffsetOf(ctx, r.descriptors);
  ctx->descriptor_capacity = r.descriptor_words;
  ctx->descriptor_top = 0;

  ctx->current_thread = 0;
  ctx->thread_list = 0;
  ctx->next_thread_id = 1;
  ctx->slice_time = 0.0;
  ctx->slice_length = 0.05;
  ctx->yield_callback = nullptr;
  ctx->yield_arg = 0;
  ctx->semaphore_table = -1;
  ctx->semaphore_capacity = 0;
  ctx->last_semaphore_id = 0;
  ctx->time_source = nullptr;

  ctx->code_base_offset = ContextOffsetOf(ctx, r.code);
  ctx->code_size = r.code_words;
  // Derived again from the code size; the definition_capacity in a caller's RegionSplit is not
  // read.
  ctx->definition_capacity = DefinitionCapacityFor(r.code_words);
  ctx->definition_count = 1;
  // The definition table fills the start of the code area at 8 code words (16 bytes) an entry, and
  // other code begins after it. With 12288 code words there are 96 entries, so code_used starts at
  // 768.
  ctx->code_used = 8 * ctx->definition_capacity;
  std::memset(r.code, 0, 16);  // the reserved entry 0
  ctx->name_low_mark = 0;

  ctx->current_frame = -1;
  ctx->code_position = CodePosition{kCodeRegionNone, 0, {0, 0, 0}, 0};
  ctx->random_state[0] = 0;
  ctx->random_state[1] = 1;
  ctx->random_state[2] = 0;
  ctx->random_state[3] = 1;
  ctx->error_function = -1;
  ctx->error_line = -1;
  ctx->last_error_record = -1;
  ctx->current_error_record = -1;
  ctx->optimization_level = 1;
  ctx->max_call_depth = kDefaultMaxCallDepth;
  ctx->display = DisplayFormat{4, 'g', 'j', 0, 0, 24, -1};
  ctx->next_file_id = 1024;
  ctx->redirection = RedirectionTable{{1, 2}, {0, 0}};
  ctx->library_extension = "kvb";
  ctx->help_extension = "hlp";
  ctx->breakpoint_list = -1;
  ctx->breakpoint_count = 0;
  ctx->profiler = ProfilerState{-1, 0, 0, -1, 0, -1};
  ctx->trace_function = -1;
  ctx->trace_arg = 0;
  NoteLineWatchers(ctx);
  ctx->frame_names_generation = 1;
  ctx->workspace_lookup = WorkspaceLookup{0, 0, -1, 0, -1};
  // Every program's engines, the test programs' too, take the general path
  // throughout when the environment asks for it.
  const char* general = std::getenv(kNoFastPathsVariable);
  // Only the exact text "1" turns the fast paths off; an unset variable or other text leaves them
  // on. SetFastPaths can change this later.
  ctx->fast_paths_off = general != nullptr && std::strcmp(general, "1") == 0;

  // Ids are stored by position in kStandardNames, so code that indexes standard_name_ids depends
  // on that order. The first failure ends creation with its code and leaves the later ids at zero.
  for (int i = 0; i < kStandardNameCount; ++i) {
    const int32_t len = static_cast<int32_t>(std::strlen(kStandardNames[i]));
    int rc = InternName(ctx, kStandardNames[i], len, len, &ctx->standard_name_ids[i]);
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace

// One entry per 256 code words, or per 128 when that would give fewer than 100. The count
// therefore falls at the switch: 25599 words give 199 entries, 25600 give 100.
int32_t DefinitionCapacityFor(int32_t code_words) {
  int32_t t = code_words / 256;
  return t < 100 ? code_words / 128 : t;
}

// An eighth of the bytes goes to data, three eighths to the heap, an eighth to descriptors and the
// rest to code. For 65536 bytes that is 1024, 3072, 2048 and 12288 words.
RegionSplit ComputeRegionSplit(size_t region_bytes) {
  const int64_t s = static_cast<int64_t>(region_bytes);
  RegionSplit r{};
  r.data_words = RoundDown8((s / 8) / 8);
  r.heap_words = RoundDown8((3 * s / 8) / 8);
  r.descriptor_words = RoundDown8((s / 8) / 4);
  r.code_words = RoundDown8(
      (s - 8 * int64_t{r.data_words} - 8 * int64_t{r.heap_words} - 4 * int64_t{r.descriptor_words}) /
      2);
  r.definition_capacity = DefinitionCapacityFor(r.code_words);
  return r;
}

// Data and heap get three eighths each, descriptors an eighth and code the rest, with each region
// capped at just under 2^31 bytes. For 2^33 bytes data and heap reach the cap at 268435448 words
// each, and code is capped too, so part of the block stays unused.
RegionSplit ComputeReservedRegionSplit(size_t region_bytes) {
  // Word counts of 2^31 bytes less a word in each unit.
  const int64_t s = static_cast<int64_t>(region_bytes);
  const int64_t limit = (int64_t{1} << 31) - 8;
  RegionSplit r{};
  r.data_words = RoundDown8(std::min(3 * s / 8, limit) / 8);
  r.heap_words = RoundDown8(std::min(3 * s / 8, limit) / 8);
  r.descriptor_words = RoundDown8(std::min(s / 8, limit) / 4);
  r.code_words = RoundDown8(
      std::min(s - 8 * int64_t{r.data_words} - 8 * int64_t{r.heap_words} -
                   4 * int64_t{r.descriptor_words},
               limit) /
      2);
  r.definition_capacity = DefinitionCapacityFor(r.code_words);
  return r;
}

int CreateEngineContext(void* block, size_t size, EngineContext** out) {
  if (block == nullptr || out == nullptr || size < kMinContextBlockSize || !IsAligned8(block)) {
    return kErrInit;
  }
  return CreateEngineContextSplit(block, size, ComputeRegionSplit(size - kContextHeaderSize),
                                  out);
}

int CreateEngineContextSplit(void* block, size_t size, const RegionSplit& split,
                             EngineContext** out) {
  // Negative counts are refused before the sum, where the unsigned conversion would turn them into
  // huge values that could wrap past the size test.
  if (block == nullptr || out == nullptr || size < kMinContextBlockSize || !IsAligned8(block) ||
      split.data_words < 0 || split.heap_words < 0 || split.descriptor_words < 0 ||
      split.code_words < 0 ||
      8 * uint64_t(split.data_words) + 8 * uint64_t(split.heap_words) +
              4 * uint64_t(split.descriptor_words) + 2 * uint64_t(split.code_words) >
          size - kContextHeaderSize) {
    return kErrInit;
  }
  // The caller's pointer is set before initialisation, so it is also set when interning a name
  // fails; the return code must be checked.
  auto* ctx = static_cast<EngineContext*>(block);
  *out = ctx;
  RegionLayout r{};
  r.data_words = split.data_words;
  r.heap_words = split.heap_words;
  r.descriptor_words = split.descriptor_words;
  r.code_words = split.code_words;
  r.data = static_cast<uint8_t*>(block) + kContextHeaderSize;
  r.heap = r.data + 8 * static_cast<size_t>(r.data_words);
  r.descriptors = r.heap + 8 * static_cast<size_t>(r.heap_words);
  r.code = r.descriptors + 4 * static_cast<size_t>(r.descriptor_words);
  return InitialiseContext(ctx, r);
}

// Block 0 holds the header and the regions not placed elsewhere. The other blocks are offered in
// order, each to one region at a time, and a region takes the block only if it gains room by it.
int CreateEngineContextInBlocks(void* const* blocks, const size_t* sizes, int count,
                                EngineContext** out, int* out_used) {
  if (count < 1 || blocks == nullptr || sizes == nullptr || out == nullptr ||
      blocks[0] == nullptr || sizes[0] < kMinContextBlockSize || !IsAligned8(blocks[0])) {
    return kErrInit;
  }
  auto* ctx = static_cast<EngineContext*>(blocks[0]);
  *out = ctx;
  // The header's block plus one for each of the four regions; further blocks are ignored.
  if (count > 5) count = 5;
  const int64_t s = static_cast<int64_t>(sizes[0] - kContextHeaderSize);

  // Regions in assignment order: data stack, heap, code area, descriptor stack.
  enum { kData, kHeap, kCode, kDesc, kRegionCount };
  constexpr int64_t kUnit[kRegionCount] = {8, 8, 2, 4};
  uint8_t* place[kRegionCount] = {};
  int64_t capacity[kRegionCount] = {};
  int64_t in_block0[kRegionCount] = {};  // bytes each region takes from block 0
  int next = 1;
  bool refused = false;
  for (int region = 0; region < kRegionCount; ++region) {
    int64_t share = 0;
    switch (region) {
      case kData: share = (s / 8) / 8; break;
      case kHeap: share = (3 * s / 8) / 8; break;
      // Descriptors are assigned last, so code leaves them an eighth of s. With s = 65536 and data
      // in its own block, the heap takes 24576 bytes, code gets (65536 - 24576 - 8192) / 2 = 16384
      // words, and descriptors get the remaining 8192 bytes, 2048 words.
      case kCode: share = (s - in_block0[kData] - in_block0[kHeap] - ((s / 8) - (s / 8) % 4)) / 2; break;
      case kDesc: share = (s - in_block0[kData] - in_block0[kHeap] - in_block0[kCode]) / 4; break;
    }
    if (share < 0) share = 0;
    if (next < count) {
      const int64_t offered = blocks[next] != nullptr && IsAligned8(blocks[next])
                                  ? static_cast<int64_t>(sizes[next]) / kUnit[region]
                                  : 0;
      // The strict comparison keeps a null or misaligned block, which offers 0, from being chosen
      // even when the share is 0.
      if (offered > share && offered <= INT32_MAX) {
        place[region] = static_cast<uint8_t*>(blocks[next]);
        capacity[region] = offered;
        ++next;
        continue;
      }
      // next does not advance, so the same block is offered to the following region, whose share
      // and unit differ. A block that no region takes also keeps those after it from being used.
      refused = true;
    }
    capacity[region] = share;
    in_block0[region] = share * kUnit[region];
  }
  // Regions kept in block 0 follow the header in the single-block order.
  uint8_t* at = static_cast<uint8_t*>(blocks[0]) + kContextHeaderSize;
  // Descriptors go before code because code is sized in 2-byte words and could end at an address
  // unfit for 4-byte descriptors.
  for (int region : {kData, kHeap, kDesc, kCode}) {
    if (place[region] == nullptr) {
      place[region] = at;
      at += in_block0[region];
    }
  }
  RegionLayout r{};
  r.data = place[kData];
  r.heap = place[kHeap];
  r.descriptors = place[kDesc];
  r.code = place[kCode];
  r.data_words = static_cast<int32_t>(capacity[kData]);
  r.heap_words = static_cast<int32_t>(capacity[kHeap]);
  r.descriptor_words = static_cast<int32_t>(capacity[kDesc]);
  r.code_words = static_cast<int32_t>(capacity[kCode]);
  // The count includes block 0 and turns negative if some region declined an offered block, even
  // if a later region took it. With data in block 1 and block 2 declined by the others, the result
  // is -2.
  if (out_used) *out_used = refused ? -next : next;
  return InitialiseContext(ctx, r);
}

// Each region is handed to the host, if a release function is given, before its offset is cleared.
// The zero offset makes a second call skip it. The header and the code area's fields are left as
// they are.
void FreeEngineContextRegions(EngineContext* ctx, HostReleaseFunction release,
                              uintptr_t argument) {
  // A released region also loses its capacity so that nothing writes into the
  // header through a cleared base.
  if (ctx->descriptor_base_offset != 0) {
    if (release) release(DescriptorBase(ctx), argument);
    ctx->descriptor_base_offset = 0;
    ctx->descriptor_capacity = 0;
    ctx->descriptor_top = 0;
  }
  if (ctx->data_base_offset != 0) {
    if (release) release(DataStackBase(ctx), argument);
    ctx->data_base_offset = 0;
    ctx->data_capacity = 0;
    ctx->data_top = 0;
  }
  if (ctx->heap_base_offset != 0) {
    if (release) release(HeapBase(ctx), argument);
    ctx->heap_base_offset = 0;
    ctx->heap_capacity = 0;
    ResetHeapSearch(ctx);
    ForgetElementPositions(ctx);
  }
}

size_t GetContextHeaderSize() { return kContextHeaderSize; }

const char* GetEngineVersion() { return kEngineVersion; }

// Keeps the pointer, not a copy, so the text must outlive its use by the context. Selectors other
// than 'l' and 'h' change nothing.
void SetFileExtension(EngineContext* ctx, int selector, const char* text) {
  if (selector == 'l') ctx->library_extension = text;
  else if (selector == 'h') ctx->help_extension = text;
}

const char* GetFileExtension(const EngineContext* ctx, int selector) {
  if (selector == 'l') return ctx->library_extension;
  if (selector == 'h') return ctx->help_extension;
  return nullptr;
}

void SetStopCallback(EngineContext* ctx, StopCallback callback, uintptr_t argument) {
  ctx->stop_callback = callback;
  ctx->stop_arg = argument;
}

void SetLineInfoEnabled(EngineContext* ctx, bool enabled) { ctx->line_info = enabled ? 1 : 0; }

// Both settings are written on each call; to change one, pass the current value of the other.
void SetOptimizationLevel(EngineContext* ctx, int32_t level, uint8_t syntax_option) {
  ctx->optimization_level = level;
  ctx->syntax_option = syntax_option;
}

int32_t GetOptimizationLevel(const EngineContext* ctx) { return ctx->optimization_level; }

void SetMaxCallDepth(EngineContext* ctx, int32_t depth) {
  // Zero and negative depths become 1, and GetMaxCallDepth returns the clamped value, not the
  // requested one.
  ctx->max_call_depth = std::clamp(depth, int32_t{1}, kMaxCallDepthLimit);
}

int32_t GetMaxCallDepth(const EngineContext* ctx) { return ctx->max_call_depth; }

uint8_t GetSyntaxOptionFlag(const EngineContext* ctx) { return ctx->syntax_option; }

void SetShowHiddenCode(EngineContext* ctx, bool show) { ctx->show_hidden_code = show ? 1 : 0; }

bool GetShowHiddenCode(const EngineContext* ctx) { return ctx->show_hidden_code != 0; }

// Only the pointer to the base state is stored, so that memory must stay valid while the source is
// set.
void SetTimeSource(EngineContext* ctx, TimeSourceFunction source, void* base_state,
                   uint32_t state_size) {
  ctx->time_source = source;
  ctx->time_source_base_state = base_state;
  ctx->time_source_state_size = state_size;
}

void SetThreadSwitchCallback(EngineContext* ctx, YieldCallback callback, uintptr_t argument) {
  ctx->yield_callback = callback;
  ctx->yield_arg = argument;
}

void SetHostWords(EngineContext* ctx, uint32_t word0, uint32_t word1) {
  ctx->host_words[0] = word0;
  ctx->host_words[1] = word1;
}

void SetFastPaths(EngineContext* ctx, bool on) { ctx->fast_paths_off = on ? 0 : 1; }

bool FastPathsOn(const EngineContext* ctx) { return ctx->fast_paths_off == 0; }

void ResetPathCounts(EngineContext* ctx) {
  std::memset(ctx->path_counts, 0, sizeof ctx->path_counts);
}

}  // namespace kvx
