/*
 * Runs several threads of interpreted code in one context by changing which descriptor stack, data
 * stack and code position the context holds. CreateThreadRecord builds a thread in a heap block
 * and links it into ctx->thread_list, SwitchThread picks the next one by credit, and UnlinkThread
 * frees the block again. The sleep and semaphore lock built-ins end with kErrYield or kErrWait,
 * which HandleThreadSignal turns into a switch. The semaphores live in a heap table of their own
 * that grows on demand. A running thread's state must be in its record before another thread's is
 * loaded.
 */
#include "engine/interp/threads.h"

#include <cmath>
#include <cstring>

#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/interruption.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/workspace.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/name_resolution.h"

namespace kvx {

namespace {

// Copying the bytes keeps the read defined whatever the alignment of the offset within the record.
double GetF64(const uint8_t* rec, int at) {
  double v;
  std::memcpy(&v, rec + at, sizeof v);
  return v;
}
void PutF64(uint8_t* rec, int at, double v) { std::memcpy(rec + at, &v, sizeof v); }

// A thread's clock state area (its context offset is kept in the record).
void* StateArea(EngineContext* ctx, const uint8_t* rec) {
  // The word goes back to unsigned first, so an offset of 2^31 or more, which CreateThreadRecord
  // accepts, is not taken for a negative one.
  return ContextPointerAt(ctx, static_cast<uint32_t>(GetRecordWord(rec, kThreadStateArea)));
}

// Awake: no wake-up time, no clock, or its clock has reached the time.
bool IsAwake(EngineContext* ctx, uint8_t* rec) {
  // A negative time means that the thread is not sleeping. Otherwise the time is a reading of the
  // thread's own clock, not a time of day.
  const double wake = GetF64(rec, kThreadWakeUp);
  if (wake < 0 || ctx->time_source == nullptr) return true;
  return ctx->time_source(StateArea(ctx, rec), 0, 0) >= wake;
}

// Pushes the void marker for a statement call that gives no result.
int PushNoResult(EngineContext* ctx, int nargout) { return nargout < 0 ? PushVoid(ctx) : 0; }

// Pops a real scalar id, range-checked into an int32 (0 for anything else).
int PopId(EngineContext* ctx, int32_t* out) {
  // The range is tested before the cast, which would be undefined for a value that does not fit.
  // 2.5, -3 and NaN all become 0, which the callers report as an invalid id.
  double x = 0;
  if (const int e = PopRealScalar(ctx, &x); e != 0) return e;
  *out = (x >= 1 && x <= INT32_MAX && x == std::floor(x)) ? static_cast<int32_t>(x) : 0;
  return 0;
}

// An entry is two 32-bit words, the id (0 when free) and the state, so it fills one 8-byte heap
// element and entry i starts at word 2 * i.
uint32_t* SemaphoreEntries(EngineContext* ctx) {
  return reinterpret_cast<uint32_t*>(HeapBase(ctx) + ctx->semaphore_table);
}

// Index of semaphore id's entry, -1 when unknown. Sandboxed code knows
// only the semaphores that sandboxed code made: the others are unknown
// there, so that it cannot delete, lock or unlock its caller's.
int32_t FindSemaphore(EngineContext* ctx, int32_t id) {
  // A negative table index means that no semaphore has been made yet. Id 0 must be refused here,
  // or it would match a free entry.
  if (id <= 0 || ctx->semaphore_table < 0) return -1;
  const uint32_t* s = SemaphoreEntries(ctx);
  for (int32_t i = 0; i < ctx->semaphore_capacity; ++i) {
    if (s[2 * i] != static_cast<uint32_t>(id)) continue;
    if (RunningSandboxed(ctx) && (s[2 * i + 1] & kSemaphoreMadeInSandbox) == 0) return -1;
    return i;
  }
  return -1;
}

// The record index of thread id for killing it, false when unknown. From
// sandboxed code, only a thread that sandboxed code started, or the
// running thread itself, is known.
bool FindKillableThread(EngineContext* ctx, int32_t id, int32_t* index) {
  // Id 0 is the base thread and also what PopId gives for a bad number, so neither gets any
  // further.
  if (id == 0 || !FindThread(ctx, id, index)) return false;
  return !RunningSandboxed(ctx) || id == ctx->current_thread ||
         GetRecordWord(ThreadRecordAt(ctx, *index), kThreadMadeInSandbox) != 0;
}

bool FitsOffset(uintptr_t offset) { return offset <= UINT32_MAX; }

}  // namespace

// Takes the record at heap index out of the list and frees its block.
void UnlinkThread(EngineContext* ctx, int32_t index);

// Priority is an offset from kDefaultThreadPriority, hence its default of 0. The row with the null
// name ends the table.
const OptionEntry kThreadOptionTable[] = {
    {"Priority", kOptionReal, 0, {0, 0, 0, 0}},
    {"Running", kOptionBool, 1, {1, 0, 0, 0}},
    {"Sandbox", kOptionBool, 0, {0, 0, 0, 0}},
    {"StackSize", kOptionReal, 0, {kDefaultThreadStackBytes, 0, 0, 0}},
    {nullptr, kOptionEnd, 0, {0, 0, 0, 0}},
};

void SwitchThread(EngineContext* ctx, int32_t id) {
  if (id != -1) {
    SwitchToThread(ctx, id);
    return;
  }
  // With no other thread in existence the base thread simply goes on.
  if (ctx->thread_list == 0) return;
  // The running thread's registers are in the context, not yet in its record.
  if (uint8_t* running = GetCurrentThreadRecord(ctx); running != nullptr) {
    // The loop below reads code region and credit from the records, so the running thread's must
    // be brought up to date first.
    SaveThreadState(ctx, running);
    // A thread whose code ended at this switch is finished: it goes now.
    if (ctx->code_position.region == kCodeRegionNone) {
      int32_t index = 0;
      (void)FindThread(ctx, ctx->current_thread, &index);
      // RemoveThread would switch to the base thread on the way; here the switch follows once the
      // choice is made.
      UnlinkThread(ctx, index);
      if (ctx->thread_list == 0) {
        // The context still refers to the stacks in the freed block, so it has to be moved to the
        // base thread even though there is nothing to choose.
        SwitchToThread(ctx, 0);
        return;
      }
    }
  }
  // The base thread's credit is the mark to beat. Since the comparison is strict, the base thread
  // wins a tie with any other, and among equals the one nearer the head of the list wins.
  int32_t best = GetRecordWord(ctx->base_thread_record, kThreadCredit);
  uint8_t* chosen = nullptr;
  int32_t chosen_id = 0;
  for (int32_t index = ctx->thread_list; index > 0 && index < ctx->heap_capacity;) {
    uint8_t* rec = ThreadRecordAt(ctx, index);
    if (GetRecordWord(rec, kThreadCodeRegion) != kCodeRegionNone) {
      const int32_t credit = GetRecordWord(rec, kThreadCredit) + GetRecordWord(rec, kThreadPriority);
      // Credit is stored before the sleep test, so a sleeping thread goes on collecting it and is
      // favoured once awake. With credits of 0 and priorities of 21 and 30, the second thread
      // leads by 30 to 21 after one round.
      PutRecordWord(rec, kThreadCredit, credit);
      // The credit is compared first, so that the clock is read only for a thread that would take
      // the lead.
      if (credit > best && IsAwake(ctx, rec)) {
        best = credit;
        chosen = rec;
        chosen_id = GetRecordWord(rec, kThreadId);
      }
    }
    index = GetRecordWord(rec, kThreadNext);
  }
  // The sleep ends with being chosen. A time left in the record would be held against the clock
  // again at the next choice.
  if (chosen != nullptr) PutF64(chosen, kThreadWakeUp, -1);
  SwitchToThread(ctx, chosen_id);
}

void RemoveThread(EngineContext* ctx, int32_t index) {
  if (index <= 0) return;
  // The running stacks lie inside the block about to be freed, so the context must leave them
  // first.
  if (GetRecordWord(ThreadRecordAt(ctx, index), kThreadId) == ctx->current_thread) SwitchThread(ctx, 0);
  UnlinkThread(ctx, index);
}

void UnlinkThread(EngineContext* ctx, int32_t index) {
  if (index <= 0) return;
  uint8_t* rec = ThreadRecordAt(ctx, index);
  // link points at the list head and then at the next field of each record passed, so the first
  // thread is taken out in the same way as a later one.
  int32_t* link = &ctx->thread_list;
  while (*link > 0 && *link != index) link = reinterpret_cast<int32_t*>(ThreadRecordAt(ctx, *link) + kThreadNext);
  // An index that is not in the list returns here, before its block could be freed.
  if (*link != index) return;
  *link = GetRecordWord(rec, kThreadNext);
  FreeHeapBlock(ctx, index);
}

void RemoveCurrentThread(EngineContext* ctx) {
  int32_t index = 0;
  if (ctx->current_thread == 0 || !FindThread(ctx, ctx->current_thread, &index)) return;
  RemoveThread(ctx, index);
}

int CreateThreadRecord(EngineContext* ctx, int32_t stack_bytes, int32_t library, int32_t nargs,
                       bool sandbox, int32_t priority, int32_t* out_id) {
  // The size is split in half: the clock state and data stack share one half, the descriptors take
  // the other. For 8192 bytes and a 16-byte clock state that is 2 state words, 510 data words of 8
  // bytes and 1024 descriptor words of 4 bytes, again 8192 in all.
  const int32_t s = stack_bytes > kMinThreadStackBytes ? stack_bytes : kMinThreadStackBytes;
  const int32_t state_words = static_cast<int32_t>((ctx->time_source_state_size + 7) / 8);
  const int32_t data_words = s / 16 - state_words;
  const int32_t desc_words = s / 8;
  // A large clock state can eat up the data half, which is refused below 8 words. The stack must
  // hold the function value as well as its nargs arguments.
  if (data_words < 8 || nargs < 0 || nargs + 1 > ValuesAbove(ctx, 0)) return kErrInit;
  int32_t index = 0;
  // The extra element makes up for the division, which drops up to 7 bytes.
  if (const int e = AllocHeapBlock(ctx, (s + kThreadRecordSize) / 8 + 1, &index); e != 0) return e;
  uint8_t* rec = ThreadRecordAt(ctx, index);
  std::memset(rec, 0, kThreadRecordSize);
  const uintptr_t state = ContextOffsetOf(ctx, rec + kThreadRecordSize);
  const uintptr_t data = state + 8 * static_cast<uintptr_t>(state_words);
  const uintptr_t desc = data + 8 * static_cast<uintptr_t>(data_words);
  // Records keep 32-bit context offsets of their areas.
  if (!FitsOffset(desc + 4 * static_cast<uintptr_t>(desc_words)) ||
      !FitsOffset(ctx->descriptor_base_offset) || !FitsOffset(ctx->data_base_offset)) {
    // Until the record is linked into the list nothing else refers to the block, so each failing
    // path has to free it itself.
    FreeHeapBlock(ctx, index);
    return kErrInit;
  }
  PutRecordWord(rec, kThreadStateArea, static_cast<int32_t>(state));

  // The function value and its arguments travel in serialised form through
  // the free part of the running data stack.
  int32_t words = 0;
  // All sizes are added up before anything is written, so that the free part is known to hold
  // every value.
  for (int32_t d = 0; d <= nargs; ++d) {
    int32_t w = 0;
    if (const int e = GetSerializedSize(ctx, d, &w); e != 0) {
      FreeHeapBlock(ctx, index);
      return e;
    }
    words += w;
  }
  if (int64_t{ctx->data_top} + words > ctx->data_capacity) {
    FreeHeapBlock(ctx, index);
    return kErrDataOverflow;
  }
  uint64_t* scratch = DataStackBase(ctx) + ctx->data_top;
  // The deepest value, the function, is written first, so pushing the copies in order rebuilds the
  // same stack. With two arguments the order is depth 2, 1, 0.
  for (int32_t d = nargs, at = 0; d >= 0; --d) {
    int32_t w = 0;
    int e = GetSerializedSize(ctx, d, &w);
    if (e == 0) e = SerializeValue(ctx, d, scratch + at);
    if (e != 0) {
      FreeHeapBlock(ctx, index);
      return e;
    }
    at += w;
  }
  // A thread started from sandboxed code runs its function as a call from
  // there would: sandboxed unless the function is trusted. The Sandbox
  // option sandboxes even a trusted one.
  const bool made_in_sandbox = RunningSandboxed(ctx);
  // This looks at the function value on the caller's stack, so it must be asked before the stacks
  // are exchanged.
  const bool inherited = made_in_sandbox && !FunctionValueCallIsTrusted(ctx, library, nargs + 1);

  // From here to LoadThreadState the context belongs to the new thread. Errors are gathered in e
  // instead of returned, because an early return would leave the caller on the wrong stacks.
  uint8_t* running = ThreadRecordOf(ctx, ctx->current_thread);
  SaveThreadState(ctx, running);
  NoteFrameNamesChanged(ctx);  // the new thread's frames
  ctx->descriptor_base_offset = desc;
  ctx->descriptor_capacity = desc_words;
  ctx->data_base_offset = data;
  ctx->data_capacity = data_words;
  ResetThreadState(ctx);
  int e = 0;
  for (int32_t d = 0, at = 0; e == 0 && d <= nargs; ++d) {
    e = PushSerializedValue(ctx, scratch + at);
    // No lengths were kept beside the copies, so the size of the value just pushed gives the step
    // to the next one.
    int32_t w = 0;
    if (e == 0) e = GetSerializedSize(ctx, 0, &w);
    at += w;
  }
  if (e == 0) e = SetUpFunctionValueCall(ctx, false, library, nargs + 1, 0, false);
  if (e == 0 && (sandbox || inherited) && CurrentFrame(ctx) != nullptr) SetSandboxFlag(ctx);
  SaveThreadState(ctx, rec);
  LoadThreadState(ctx, running);
  if (e != 0) {
    FreeHeapBlock(ctx, index);
    return e;
  }
  // The inputs leave the caller's stack only after success; a failed start leaves them where they
  // were.
  DropValues(ctx, 0, nargs + 1);

  const int32_t id = ctx->next_thread_id;
  ctx->next_thread_id = id + 1;
  // A new thread goes to the head of the list, where SwitchThread meets it first.
  PutRecordWord(rec, kThreadNext, ctx->thread_list);
  ctx->thread_list = index;
  PutRecordWord(rec, kThreadId, id);
  PutRecordWord(rec, kThreadMadeInSandbox, made_in_sandbox ? 1 : 0);
  PutRecordWord(rec, kThreadPriority, priority);
  // The cleared record would read as a wake-up time of 0; a negative one means none.
  PutF64(rec, kThreadWakeUp, -1);
  PutF64(rec, kThreadLastDuration, 0);
  if (ctx->time_source != nullptr) (void)ctx->time_source(StateArea(ctx, rec), 0, 1);
  *out_id = id;
  return 0;
}

void* CurrentTimeState(EngineContext* ctx) { return ctx->time_source_base_state; }

bool ShouldYield(EngineContext* ctx) {
  // A callback decides alone, a clock comes next, and only without either is yield_arg itself read
  // as the request flag.
  if (ctx->yield_callback != nullptr) return ctx->yield_callback(ctx->yield_arg);
  if (ctx->time_source != nullptr) {
    const double dt = ctx->time_source(CurrentTimeState(ctx), 0, 1);
    if (uint8_t* rec = GetCurrentThreadRecord(ctx); rec != nullptr) {
      // Each question adds the time since the last one. With a slice length of 0.1 and questions
      // 0.04 apart, the third answers true at 0.12.
      const double slice = GetF64(rec, kThreadSliceTime) + dt;
      PutF64(rec, kThreadSliceTime, slice);
      PutF64(rec, kThreadTotalTime, GetF64(rec, kThreadTotalTime) + dt);
      return slice > ctx->slice_length;
    }
    ctx->slice_time += dt;
    return ctx->slice_time > ctx->slice_length;
  }
  return ctx->yield_arg != 0;
}

int HandleThreadSignal(EngineContext* ctx, int signal, const int16_t* ins, const int16_t** pc) {
  if (signal == kErrWait) {
    // The code position goes back to the waiting call, so that the thread repeats it when it runs
    // again.
    SetCodePointer(ctx, ins);
    // A thread that must wait gives the processor back to the host.
    if (ctx->current_thread != 0) {
      SwitchThread(ctx, 0);
      return kErrSuspended;
    }
  }
  // 504 leaves the code position after the instruction.
  SwitchThread(ctx, -1);
  if (ctx->current_thread != 0) {
    *pc = GetCodePointer(ctx);
    if (*pc != nullptr) return 0;
  }
  return CheckAbort(ctx);
}

int BuiltinStartThread(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin < 1) return kErrTooFewArgin;
  int32_t argc = nargin;
  double stack = kDefaultThreadStackBytes;
  double priority = 0;
  bool sandbox = false;
  if (argc >= 2) {
    // On entry the function value lies at depth argc - 1 and the second input at argc - 2, the
    // place from which the options are read and then dropped.
    const int32_t place = argc - 2;
    if (int e = ParseOptions(ctx, &argc, place, false, kThreadOptionTable); e != 0) return e;
    int e = GetOptionReal(ctx, place, "StackSize", kThreadOptionTable, kDefaultThreadStackBytes,
                          &stack);
    if (e == 0) e = GetOptionReal(ctx, place, "Priority", kThreadOptionTable, 0, &priority);
    if (e == 0) e = GetOptionBool(ctx, place, "Sandbox", kThreadOptionTable, false, &sandbox);
    if (e != 0) return e;
    // CreateThreadRecord takes the top values as the arguments with the function right below them,
    // so the options value must be gone by then.
    DropValues(ctx, place, 1);
    argc -= 1;
  }
  // An option of 5 gives 26, -30 is raised to 1 and 100 is cut to 41; NaN counts as 0. The lower
  // limit of 1 makes a thread's credit grow in each round of SwitchThread, whatever was asked for.
  double p = kDefaultThreadPriority + (std::isnan(priority) ? 0 : priority);
  p = p < 1 ? 1 : (p > 41 ? 41 : p);
  const double sz = std::isnan(stack) ? 0 : stack;
  // The upper limit keeps the cast defined and leaves room for adding the record size in
  // CreateThreadRecord, which also raises small sizes to its minimum.
  const int32_t bytes = sz >= INT32_MAX / 2 ? INT32_MAX / 2 : (sz < 0 ? 0 : static_cast<int32_t>(sz));
  const int32_t* frame = CurrentFrame(ctx);
  const int32_t library = frame != nullptr ? frame[kFrameLibrary] : -1;
  int32_t id = 0;
  if (int e = CreateThreadRecord(ctx, bytes, library, argc - 1, sandbox, static_cast<int32_t>(p), &id);
      e != 0)
    return e;
  // Only an explicit count of 0 holds the id back; a statement call, with a negative nargout, gets
  // it too.
  return nargout == 0 ? 0 : PushReal(ctx, id);
}

int BuiltinKillThread(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin != 1) return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  int32_t id = 0;
  if (int e = PopId(ctx, &id); e != 0) return e;
  int32_t index = 0;
  if (!FindKillableThread(ctx, id, &index)) return kErrInvalidID;
  // Removing the running thread changes current_thread, so the comparison has to come first.
  const bool self = id == ctx->current_thread;
  RemoveThread(ctx, index);
  // Killing itself, the thread's stacks are gone: nothing is left to push.
  return self ? 0 : PushNoResult(ctx, nargout);
}

int BuiltinSleepThread(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  bool periodic = false;
  if (nargin == 2) {
    double flag = 0;
    if (int e = PopRealScalar(ctx, &flag); e != 0) return e;
    periodic = flag != 0;
  }
  double duration = 0;
  if (int e = PopRealScalar(ctx, &duration); e != 0) return e;
  uint8_t* rec = GetCurrentThreadRecord(ctx);
  // The thread resumes after this call, so its stack must already look as the finished call leaves
  // it.
  if (int e = PushNoResult(ctx, nargout); e != 0) return e;
  // The negated test catches NaN too. The base thread has no record here and does not sleep, nor
  // does any thread without a clock.
  if (!(duration > 0) || rec == nullptr || ctx->time_source == nullptr) return 0;
  void* state = StateArea(ctx, rec);
  if (!periodic) {
    PutF64(rec, kThreadWakeUp, duration);
    (void)ctx->time_source(state, 0, 1);
  } else {
    const double elapsed = ctx->time_source(state, 0, 1);
    PutF64(rec, kThreadWakeUp, duration + GetF64(rec, kThreadLastDuration) - elapsed);
  }
  PutF64(rec, kThreadLastDuration, duration);
  return kErrYield;
}

int BuiltinMakeThreadOptions(EngineContext* ctx, int nargin, int, uintptr_t) {
  return MakeOptions(ctx, nargin, kThreadOptionTable);
}

int BuiltinNewSemaphore(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin != 0) return kErrTooManyArgin;
  int32_t slot = -1;
  if (ctx->semaphore_table >= 0) {
    const uint32_t* s = SemaphoreEntries(ctx);
    for (int32_t i = 0; i < ctx->semaphore_capacity && slot < 0; ++i)
      if (s[2 * i] == 0) slot = i;
  }
  if (slot < 0) {
    const int32_t old_capacity = ctx->semaphore_table >= 0 ? ctx->semaphore_capacity : 0;
    // The capacity goes from 0 to 8, then 16, 32 and so on.
    const int32_t capacity = old_capacity == 0 ? kInitialSemaphoreCapacity : 2 * old_capacity;
    int32_t index = 0;
    if (int e = AllocHeapBlock(ctx, capacity, &index); e != 0) return e;
    uint64_t* table = HeapBase(ctx) + index;
    std::memset(table, 0, 8 * static_cast<size_t>(capacity));
    if (old_capacity > 0) {
      std::memcpy(table, HeapBase(ctx) + ctx->semaphore_table, 8 * static_cast<size_t>(old_capacity));
      FreeHeapBlock(ctx, ctx->semaphore_table);
    }
    ctx->semaphore_table = index;
    ctx->semaphore_capacity = capacity;
    // The old entries keep their places, so the first new one is free: growing from 8 to 16 gives
    // slot 8.
    slot = old_capacity;
  }
  uint32_t* entry = SemaphoreEntries(ctx) + 2 * slot;
  // Ids count up instead of following the slots, so a deleted semaphore's id does not come to mean
  // the next user of its slot.
  ctx->last_semaphore_id += 1;
  entry[0] = static_cast<uint32_t>(ctx->last_semaphore_id);
  // The whole word is written, which also clears a lock bit left by the slot's last user.
  entry[1] = RunningSandboxed(ctx) ? kSemaphoreMadeInSandbox : 0;
  if (int e = PushReal(ctx, ctx->last_semaphore_id); e != 0) {
    // The caller never learned the id and could not delete the semaphore, so the slot is given
    // back.
    entry[0] = 0;
    return e;
  }
  return 0;
}

int BuiltinDeleteSemaphore(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin != 1) return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  int32_t id = 0;
  if (int e = PopId(ctx, &id); e != 0) return e;
  const int32_t i = FindSemaphore(ctx, id);
  if (i < 0) return kErrInvalidID;
  // Only the id is cleared. A thread waiting for this semaphore repeats its lock call and then
  // gets kErrInvalidID.
  SemaphoreEntries(ctx)[2 * i] = 0;
  return PushNoResult(ctx, nargout);
}

int BuiltinLockSemaphore(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin != 1) return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  double x = 0;
  // The value is read before PopId removes it, because a wait has to put it back.
  if (int e = GetRealScalar(ctx, 0, &x); e != 0) return e;
  int32_t id = 0;
  if (int e = PopId(ctx, &id); e != 0) return e;
  const int32_t i = FindSemaphore(ctx, id);
  if (i < 0) return kErrInvalidID;
  uint32_t* entry = SemaphoreEntries(ctx) + 2 * i;
  if ((entry[1] & kSemaphoreLocked) == 0) {
    entry[1] |= kSemaphoreLocked;
    if (nargout == 1) return PushLogical(ctx, 1);
    return PushNoResult(ctx, nargout);
  }
  // A caller that asks for a result is told 0 at once and does not wait.
  if (nargout == 1) return PushLogical(ctx, 0);
  // Wait: the same call runs again later with its input back in place.
  if (int e = PushReal(ctx, x); e != 0) return e;
  return kErrWait;
}

int BuiltinUnlockSemaphore(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin != 1) return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  int32_t id = 0;
  if (int e = PopId(ctx, &id); e != 0) return e;
  const int32_t i = FindSemaphore(ctx, id);
  if (i < 0) return kErrInvalidID;
  uint32_t* entry = SemaphoreEntries(ctx) + 2 * i;
  // No owner is recorded, so a thread other than the one that locked it can unlock it, but
  // unlocking twice is an error.
  if ((entry[1] & kSemaphoreLocked) == 0) return kErrSemAlrdyUnlocked;
  // Only the lock bit is cleared; the top bit must stay, or sandboxed code would lose sight of its
  // own semaphore.
  entry[1] &= ~kSemaphoreLocked;
  return PushNoResult(ctx, nargout);
}

}  // namespace kvx
