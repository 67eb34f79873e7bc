#include "engine/core/thread_state.h"

#include <cstring>

#include "engine/core/variable_heap.h"

namespace kvx {

namespace {

int32_t Get32(const uint8_t* rec, int at) {
  int32_t v;
  std::memcpy(&v, rec + at, sizeof v);
  return v;
}
void Put32(uint8_t* rec, int at, int32_t v) { std::memcpy(rec + at, &v, sizeof v); }

uint8_t* RecordAt(EngineContext* ctx, int32_t index) {
  return reinterpret_cast<uint8_t*>(HeapBase(ctx) + index);
}

}  // namespace

uint8_t* GetCurrentThreadRecord(EngineContext* ctx) {
  return ctx->current_thread == 0 ? nullptr : ThreadRecordOf(ctx, ctx->current_thread);
}

uint8_t* ThreadRecordOf(EngineContext* ctx, int32_t id) {
  int32_t index = 0;
  if (!FindThread(ctx, id, &index)) return nullptr;
  return id == 0 ? ctx->base_thread_record : RecordAt(ctx, index);
}

bool FindThread(EngineContext* ctx, int32_t id, int32_t* out_index) {
  *out_index = 0;
  if (id == 0) return true;
  // Bounded by the heap, so that a damaged list cannot loop.
  int32_t steps = ctx->heap_capacity;
  for (int32_t index = ctx->thread_list; index > 0 && index < ctx->heap_capacity && steps-- > 0;) {
    const uint8_t* rec = RecordAt(ctx, index);
    if (Get32(rec, kThreadId) == id) {
      *out_index = index;
      return true;
    }
    index = Get32(rec, kThreadNext);
  }
  return false;
}

void SaveThreadState(EngineContext* ctx, uint8_t* rec) {
  Put32(rec, kThreadDescStart, static_cast<int32_t>(static_cast<uint32_t>(ctx->descriptor_base_offset)));
  Put32(rec, kThreadDescCapacity, ctx->descriptor_capacity);
  Put32(rec, kThreadDescTop, ctx->descriptor_top);
  Put32(rec, kThreadFrame, ctx->current_frame);
  Put32(rec, kThreadDataStart, static_cast<int32_t>(static_cast<uint32_t>(ctx->data_base_offset)));
  Put32(rec, kThreadDataCapacity, ctx->data_capacity);
  Put32(rec, kThreadDataTop, ctx->data_top);
  std::memcpy(rec + kThreadRandom, ctx->random_state, sizeof ctx->random_state);
  Put32(rec, kThreadCodeRegion, static_cast<int32_t>(ctx->code_position.region));
  Put32(rec, kThreadCodeFlags, ctx->code_position.data_only);
  Put32(rec, kThreadCodeOffset, static_cast<int32_t>(ctx->code_position.offset));
  Put32(rec, kThreadError, ctx->error_code);
  Put32(rec, kThreadErrorFunction, ctx->error_function);
  Put32(rec, kThreadErrorLine, ctx->error_line);
  rec[kThreadThrowAsCaller] = ctx->throw_as_caller;
  std::memcpy(rec + kThreadCalleeName, ctx->error_callee_name, kErrorCalleeNameSize);
}

void LoadThreadState(EngineContext* ctx, const uint8_t* rec) {
  ctx->descriptor_base_offset = static_cast<uint32_t>(Get32(rec, kThreadDescStart));
  ctx->descriptor_capacity = Get32(rec, kThreadDescCapacity);
  ctx->descriptor_top = Get32(rec, kThreadDescTop);
  ctx->current_frame = Get32(rec, kThreadFrame);
  ctx->data_base_offset = static_cast<uint32_t>(Get32(rec, kThreadDataStart));
  ctx->data_capacity = Get32(rec, kThreadDataCapacity);
  ctx->data_top = Get32(rec, kThreadDataTop);
  std::memcpy(ctx->random_state, rec + kThreadRandom, sizeof ctx->random_state);
  ctx->code_position.region = static_cast<uint32_t>(Get32(rec, kThreadCodeRegion));
  ctx->code_position.data_only = static_cast<uint8_t>(Get32(rec, kThreadCodeFlags));
  ctx->code_position.offset = static_cast<uint32_t>(Get32(rec, kThreadCodeOffset));
  ctx->error_code = Get32(rec, kThreadError);
  ctx->error_function = Get32(rec, kThreadErrorFunction);
  ctx->error_line = Get32(rec, kThreadErrorLine);
  ctx->throw_as_caller = rec[kThreadThrowAsCaller];
  std::memcpy(ctx->error_callee_name, rec + kThreadCalleeName, kErrorCalleeNameSize);
  ctx->error_callee_name[kErrorCalleeNameSize - 1] = 0;
}

void SwitchToThread(EngineContext* ctx, int32_t id) {
  if (id == ctx->current_thread) return;
  uint8_t* chosen = ThreadRecordOf(ctx, id);
  if (chosen == nullptr) return;
  // A running thread already unlinked (its code ended) has no record left.
  if (uint8_t* running = ThreadRecordOf(ctx, ctx->current_thread); running != nullptr)
    SaveThreadState(ctx, running);
  LoadThreadState(ctx, chosen);
  ctx->current_thread = id;
  Put32(chosen, kThreadSliceTime, 0);
  Put32(chosen, kThreadSliceTime + 4, 0);
  Put32(chosen, kThreadCredit, 0);
  if (id == 0) ctx->slice_time = 0;
}

}  // namespace kvx
