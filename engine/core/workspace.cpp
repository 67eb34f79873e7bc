// Workspace and engine reset: sweeping the heap down to the globals, laying
// the base frame, and emptying the engine.
#include "engine/core/workspace.h"

#include <cstring>

#include "engine/core/call_frame.h"
#include "engine/core/definition_table.h"
#include "engine/core/element_positions.h"
#include "engine/core/name_table.h"
#include "engine/core/thread_state.h"
#include "engine/core/variable_heap.h"

namespace kvx {

namespace {

constexpr int32_t kDefinitionGlobalKind = 1;

void ClearRunState(EngineContext* ctx) {
  NoteFrameNamesChanged(ctx);
  ctx->descriptor_top = 0;
  ctx->data_top = 0;
  ctx->current_frame = -1;
  ctx->last_error_record = -1;
  ctx->current_error_record = -1;
  ctx->breakpoint_list = -1;
  ctx->breakpoint_count = 0;
  ctx->break_on_interrupt = 0;
  ctx->interrupt_pending = 0;
  ctx->profiler.function = -1;
  ctx->profiler.counter_block = -1;
  ctx->trace_function = -1;
  NoteLineWatchers(ctx);
  // The code that was running lay in the frames and values just dropped.
  ctx->code_position.region = kCodeRegionNone;
}

}  // namespace

void ResetInterpreterState(EngineContext* ctx) {
  // The stacks emptied below are the base thread's. Other threads are
  // running code too: their blocks go in the sweep, and so does the list.
  SwitchToThread(ctx, 0);
  ctx->thread_list = 0;
  ClearRunState(ctx);
  // Keep only the value blocks of global and persistent variables.
  uint64_t* heap = HeapBase(ctx);
  for (int32_t i = 0; i < ctx->heap_capacity;) {
    uint32_t h = ReadHeapHeader(heap, i);
    WriteHeapHeader(heap, i, UnkeptHeapHeader(h));
    i += static_cast<int32_t>(HeapHeaderSize(h)) + 1;
  }
  // The globals are the only holders left of the blocks kept: a block that
  // several of them hold counts them again.
  const uint8_t* table = reinterpret_cast<const uint8_t*>(CodeBase(ctx));
  for (int32_t e = 1; e < ctx->definition_count; ++e) {
    int32_t w[4];
    std::memcpy(w, table + 16 * static_cast<size_t>(e), sizeof w);
    if (w[0] != kDefinitionGlobalKind || w[2] <= 0 || w[2] > ctx->heap_capacity) continue;
    const uint32_t h = ReadHeapHeader(heap, w[2] - 1);
    if (HeapHeaderKept(h)) {
      SetHeapShareCount(heap, w[2], HeapShareCount(heap, w[2]) + 1);
    } else {
      WriteHeapHeader(heap, w[2] - 1, KeptHeapHeader(h));
      SetHeapShareCount(heap, w[2], 0);
    }
  }
  // Semaphores outlive the workspace: their ids may be held in globals.
  if (ctx->semaphore_table > 0 && ctx->semaphore_table <= ctx->heap_capacity)
    WriteHeapHeader(heap, ctx->semaphore_table - 1,
                    KeptHeapHeader(ReadHeapHeader(heap, ctx->semaphore_table - 1)));
  for (int32_t i = 0; i < ctx->heap_capacity;) {
    uint32_t h = ReadHeapHeader(heap, i);
    if (!HeapHeaderKept(h)) WriteHeapHeader(heap, i, FreeHeapHeader(HeapHeaderSize(h)));
    i += static_cast<int32_t>(HeapHeaderSize(h)) + 1;
  }
  ResetHeapSearch(ctx);  // blocks anywhere may have been freed
  ForgetElementPositions(ctx);
}

void ResetWorkspace(EngineContext* ctx) {
  ResetInterpreterState(ctx);
  NoteFrameNamesChanged(ctx);
  int32_t* f = FrameAt(ctx, 0);
  f[kFrameCallerRegion] = kBaseFrameRegion;
  f[kFrameLink] = -1;
  for (int w = kFrameTryRegion; w <= kFrameSuspOffset; ++w) f[w] = 0;
  f[kFrameLibrary] = -1;
  f[kFrameClass] = 0;
  f[kFrameVariables] = 1;
  f[kFrameNargout] = 0;
  f[kFrameNargin] = 0;
  f[kFrameOutputs] = 0;
  f[kFrameCapacity] = kBaseFrameSlots;
  f[kFrameResume] = 0;
  f[kFrameSandbox] = 0;
  f[kFrameLine] = -1;
  f[kFrameFunction] = -1;
  f[kFrameDebug] = 0;
  f[kFrameNames] = 0;
  for (int i = 0; i < kBaseFrameSlots; ++i) f[kFrameHeaderWords + i] = kUnboundSlot;
  char* names = reinterpret_cast<char*>(f + kFrameHeaderWords + kBaseFrameSlots);
  std::memcpy(names, "ans", 4);
  std::memset(names + kFrameNameBytes, 0, kFrameNameBytes * (kBaseFrameSlots - 1));
  // The words between the names and the top hold no values; zero them so
  // that nothing walking the stack reads stale descriptors there.
  int32_t names_end = kFrameHeaderWords + (1 + kFrameNameWords) * kBaseFrameSlots;
  std::memset(f + names_end, 0, 4 * static_cast<size_t>(kBaseFrameTop - names_end));
  ctx->descriptor_top = kBaseFrameTop;
  ctx->current_frame = 0;
}

void ResetEngine(EngineContext* ctx, bool restore_defaults) {
  // Before the stacks are emptied: they must be the base thread's. Threads
  // and semaphores lived in the heap; their ids are not given again.
  SwitchToThread(ctx, 0);
  ctx->current_thread = 0;
  ctx->thread_list = 0;
  ctx->semaphore_table = -1;
  ctx->semaphore_capacity = 0;
  ctx->descriptor_top = 0;
  ctx->data_top = 0;
  InitHeap(ctx);

  ctx->definition_count = 1;
  BumpFunctionGeneration(ctx);
  std::memset(CodeBase(ctx), 0, 16);
  ctx->code_used = 8 * ctx->definition_capacity;
  ctx->name_low_mark = 0;

  ctx->code_position = CodePosition{kCodeRegionNone, 0, {0, 0, 0}, 0};
  ctx->running = 0;
  ctx->current_frame = -1;
  ctx->error_code = 0;
  ctx->error_line = 0;
  ctx->error_function = -1;
  ctx->throw_as_caller = 0;
  ctx->error_callee_name[0] = 0;
  ctx->last_error_record = -1;
  ctx->current_error_record = -1;
  ctx->breakpoint_list = -1;
  ctx->breakpoint_count = 0;
  ctx->profiler.function = -1;
  ctx->profiler.counter_block = -1;
  ctx->trace_function = -1;
  NoteLineWatchers(ctx);

  for (int i = 0; i < kStandardNameCount; ++i) {
    int32_t len = static_cast<int32_t>(std::strlen(kStandardNames[i]));
    // An empty table always has room for these names.
    (void)InternName(ctx, kStandardNames[i], len, len, &ctx->standard_name_ids[i]);
  }

  if (restore_defaults) {
    ctx->random_state[0] = 0;
    ctx->random_state[1] = 1;
    ctx->random_state[2] = 0;
    ctx->random_state[3] = 1;
    ctx->codec_bom = nullptr;
    ctx->codec_decode = nullptr;
    ctx->codec_encode = nullptr;
    ctx->display = DisplayFormat{4, 'g', 'j', 0, 0, 24, -1};
    ctx->block_comment_open[0] = 0;
    ctx->block_comment_close[0] = 0;
    ctx->comment_flag = 0;
    ctx->line_info = 0;
    ctx->compiler_byte = 0;
    ctx->optimization_level = 1;
    ctx->syntax_option = 0;
    ctx->show_hidden_code = 0;
    ctx->break_on_interrupt = 0;
  }
}

void ResetThreadState(EngineContext* ctx) {
  ctx->descriptor_top = 0;
  ctx->data_top = 0;
  ctx->current_frame = -1;
  ctx->random_state[0] = 0;
  ctx->random_state[1] = 1;
  ctx->random_state[2] = 0;
  ctx->random_state[3] = 1;
  ctx->code_position.region = kCodeRegionNone;
  ctx->error_code = 0;
  ctx->error_function = -1;
  ctx->error_line = 0;
  ctx->throw_as_caller = 0;
  ctx->error_callee_name[0] = 0;
}

}  // namespace kvx
