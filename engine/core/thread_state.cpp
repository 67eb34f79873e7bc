/*
 * Moves the registers of cooperative threads between the engine context and records that hold them
 * at fixed byte offsets. An id is resolved by walking a linked list of heap blocks from
 * ctx->thread_list; id 0 bypasses the list and uses the record kept in the context. SwitchToThread
 * joins the parts: it finds the chosen record, saves the registers to the running thread's record,
 * loads the chosen ones and then changes current_thread. Saving and loading have to cover the same
 * fields at the same offsets, or a value of one thread would show up in another.
 */
#include "engine/core/thread_state.h"

#include <cstring>

#include "engine/core/variable_heap.h"

namespace kvx {

uint8_t* GetCurrentThreadRecord(EngineContext* ctx) {
  return ctx->current_thread == 0 ? nullptr : ThreadRecordOf(ctx, ctx->current_thread);
}

uint8_t* ThreadRecordOf(EngineContext* ctx, int32_t id) {
  int32_t index = 0;
  if (!FindThread(ctx, id, &index)) return nullptr;
  // FindThread answers true with index 0 for the base thread, and 0 is also the list's end mark,
  // so id 0 must be split off before ThreadRecordAt turns the index into an address.
  return id == 0 ? ctx->base_thread_record : ThreadRecordAt(ctx, index);
}

bool FindThread(EngineContext* ctx, int32_t id, int32_t* out_index) {
  *out_index = 0;
  if (id == 0) return true;
  // Bounded by the heap, so that a damaged list cannot loop.
  int32_t steps = ctx->heap_capacity;
  for (int32_t index = ctx->thread_list; index > 0 && index < ctx->heap_capacity && steps-- > 0;) {
    const uint8_t* rec = ThreadRecordAt(ctx, index);
    if (GetRecordWord(rec, kThreadId) == id) {
      *out_index = index;
      return true;
    }
    index = GetRecordWord(rec, kThreadNext);
  }
  // A miss leaves *out_index at 0, the same value the base thread gets, so callers must test the
  // result and not the index.
  return false;
}

void SaveThreadState(EngineContext* ctx, uint8_t* rec) {
  PutRecordWord(rec, kThreadDescStart, static_cast<int32_t>(static_cast<uint32_t>(ctx->descriptor_base_offset)));
  PutRecordWord(rec, kThreadDescCapacity, ctx->descriptor_capacity);
  PutRecordWord(rec, kThreadDescTop, ctx->descriptor_top);
  PutRecordWord(rec, kThreadFrame, ctx->current_frame);
  PutRecordWord(rec, kThreadDataStart, static_cast<int32_t>(static_cast<uint32_t>(ctx->data_base_offset)));
  PutRecordWord(rec, kThreadDataCapacity, ctx->data_capacity);
  PutRecordWord(rec, kThreadDataTop, ctx->data_top);
  std::memcpy(rec + kThreadRandom, ctx->random_state, sizeof ctx->random_state);
  PutRecordWord(rec, kThreadCodeRegion, static_cast<int32_t>(ctx->code_position.region));
  PutRecordWord(rec, kThreadCodeFlags, ctx->code_position.data_only);
  PutRecordWord(rec, kThreadCodeOffset, static_cast<int32_t>(ctx->code_position.offset));
  PutRecordWord(rec, kThreadError, ctx->error_code);
  PutRecordWord(rec, kThreadErrorFunction, ctx->error_function);
  PutRecordWord(rec, kThreadErrorLine, ctx->error_line);
  // This field is a single byte at offset 68 and the callee name starts at 69; storing a whole
  // word here would overwrite the name's first three bytes.
  rec[kThreadThrowAsCaller] = ctx->throw_as_caller;
  std::memcpy(rec + kThreadCalleeName, ctx->error_callee_name, kErrorCalleeNameSize);
}

void LoadThreadState(EngineContext* ctx, const uint8_t* rec) {
  NoteFrameNamesChanged(ctx);  // another thread's frames
  // The offset was stored as a signed word. Going back through uint32_t keeps a large one
  // positive: 0x80000000 returns as 2147483648 and is not sign-extended.
  ctx->descriptor_base_offset = static_cast<uint32_t>(GetRecordWord(rec, kThreadDescStart));
  ctx->descriptor_capacity = GetRecordWord(rec, kThreadDescCapacity);
  ctx->descriptor_top = GetRecordWord(rec, kThreadDescTop);
  ctx->current_frame = GetRecordWord(rec, kThreadFrame);
  ctx->data_base_offset = static_cast<uint32_t>(GetRecordWord(rec, kThreadDataStart));
  ctx->data_capacity = GetRecordWord(rec, kThreadDataCapacity);
  ctx->data_top = GetRecordWord(rec, kThreadDataTop);
  std::memcpy(ctx->random_state, rec + kThreadRandom, sizeof ctx->random_state);
  ctx->code_position.region = static_cast<uint32_t>(GetRecordWord(rec, kThreadCodeRegion));
  ctx->code_position.data_only = static_cast<uint8_t>(GetRecordWord(rec, kThreadCodeFlags));
  ctx->code_position.offset = static_cast<uint32_t>(GetRecordWord(rec, kThreadCodeOffset));
  ctx->error_code = GetRecordWord(rec, kThreadError);
  ctx->error_function = GetRecordWord(rec, kThreadErrorFunction);
  ctx->error_line = GetRecordWord(rec, kThreadErrorLine);
  ctx->throw_as_caller = rec[kThreadThrowAsCaller];
  std::memcpy(ctx->error_callee_name, rec + kThreadCalleeName, kErrorCalleeNameSize);
  // The last byte is forced to zero so that the name ends inside its buffer whatever the record
  // held.
  ctx->error_callee_name[kErrorCalleeNameSize - 1] = 0;
}

void SwitchToThread(EngineContext* ctx, int32_t id) {
  if (id == ctx->current_thread) return;
  // The lookup comes before the save, so an unknown id returns with the context and the running
  // thread's record untouched.
  uint8_t* chosen = ThreadRecordOf(ctx, id);
  if (chosen == nullptr) return;
  // A running thread already unlinked (its code ended) has no record left.
  if (uint8_t* running = ThreadRecordOf(ctx, ctx->current_thread); running != nullptr)
    SaveThreadState(ctx, running);
  LoadThreadState(ctx, chosen);
  ctx->current_thread = id;
  // The slice time is an 8-byte double; two zero words make it 0.0.
  PutRecordWord(chosen, kThreadSliceTime, 0);
  PutRecordWord(chosen, kThreadSliceTime + 4, 0);
  PutRecordWord(chosen, kThreadCredit, 0);
  if (id == 0) ctx->slice_time = 0;
}

}  // namespace kvx
