// The registers of cooperative threads: copying the running state between
// the context and a ThreadRecord, finding records, and making a given thread
// current. Saving, relocating and resetting the context use these to bring
// the base thread back first; the scheduler lives with the interpreter.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/variable_heap.h"

namespace kvx {

// ThreadRecord fields beyond those named in context.h (byte offsets).
inline constexpr int kThreadRandom = 28;         // four random-generator words
inline constexpr int kThreadCodeFlags = 48;      // data-only flag of the code position
inline constexpr int kThreadError = 56;
inline constexpr int kThreadErrorFunction = 60;
inline constexpr int kThreadErrorLine = 64;
inline constexpr int kThreadThrowAsCaller = 68;  // byte
inline constexpr int kThreadCalleeName = 69;     // the context's whole callee name
inline constexpr int kThreadId = 144;
inline constexpr int kThreadMadeInSandbox = 148;  // 1 when sandboxed code started it
inline constexpr int kThreadSliceTime = 152;     // double, cleared at every switch-in
inline constexpr int kThreadTotalTime = 160;     // double, cleared at creation
inline constexpr int kThreadCredit = 168;
inline constexpr int kThreadPriority = 172;      // 1 to 41
inline constexpr int kThreadWakeUp = 184;        // double, -1 none
inline constexpr int kThreadLastDuration = 192;  // double
static_assert(kThreadCalleeName + kErrorCalleeNameSize <= kThreadNext);
static_assert(kThreadLastDuration + 8 == kThreadRecordSize);

// Fields of a thread record, read and written at their byte offsets.
inline int32_t GetRecordWord(const uint8_t* rec, int at) {
  int32_t v;
  std::memcpy(&v, rec + at, sizeof v);
  return v;
}
inline void PutRecordWord(uint8_t* rec, int at, int32_t v) { std::memcpy(rec + at, &v, sizeof v); }

// The thread record whose block starts at heap word `index`.
inline uint8_t* ThreadRecordAt(EngineContext* ctx, int32_t index) {
  return reinterpret_cast<uint8_t*>(HeapBase(ctx) + index);
}

// The running thread's record; null for the base thread.
uint8_t* GetCurrentThreadRecord(EngineContext* ctx);

// Record of a thread id (0: the base thread's, inside the context); null
// when no such thread exists.
uint8_t* ThreadRecordOf(EngineContext* ctx, int32_t id);

// True when thread id exists; *out_index its record's heap index (0 for
// the base thread, which always exists).
bool FindThread(EngineContext* ctx, int32_t id, int32_t* out_index);

// Copies the running registers into / out of a record.
void SaveThreadState(EngineContext* ctx, uint8_t* record);
void LoadThreadState(EngineContext* ctx, const uint8_t* record);

// Makes thread id current (0: the base thread): the running registers go
// into the running thread's record when it still exists, the chosen ones
// are loaded, and its slice words and credit are cleared. Nothing for an
// unknown id or the running one.
void SwitchToThread(EngineContext* ctx, int32_t id);

}  // namespace kvx
