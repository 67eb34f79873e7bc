// Cooperative threads and counting semaphores. Every thread has its own
// descriptor and data stacks in a heap block behind its ThreadRecord; a
// switch saves the running thread's registers into its record and points the
// context's stacks at the chosen thread's. The interpreter switches only
// between instructions: at its post-instruction step, on a built-in's wait
// (502) or yield (504), and when a thread's code ends.
#pragma once

#include <cstdint>

#include "engine/compiler/registry.h"
#include "engine/core/context.h"
#include "engine/core/option_table.h"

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
inline constexpr int kThreadSliceTime = 152;     // double, cleared at every switch-in
inline constexpr int kThreadTotalTime = 160;     // double, cleared at creation
inline constexpr int kThreadCredit = 168;
inline constexpr int kThreadPriority = 172;      // 1 to 41
inline constexpr int kThreadWakeUp = 184;        // double, -1 none
inline constexpr int kThreadLastDuration = 192;  // double
static_assert(kThreadCalleeName + kErrorCalleeNameSize <= kThreadNext);
static_assert(kThreadLastDuration + 8 == kThreadRecordSize);

inline constexpr int32_t kMinThreadStackBytes = 1024;
inline constexpr int32_t kDefaultThreadStackBytes = 8192;
inline constexpr int32_t kDefaultThreadPriority = 21;
inline constexpr int32_t kInitialSemaphoreCapacity = 8;

// "Priority", "Running", "Sandbox" and "StackSize".
extern const OptionEntry kThreadOptionTable[];

// The running thread's record; null for the base thread.
uint8_t* GetCurrentThreadRecord(EngineContext* ctx);

// Record of a thread id (0: the base thread's, inside the context); null
// when no such thread exists.
uint8_t* ThreadRecordOf(EngineContext* ctx, int32_t id);

// Copies the running registers into / out of a record.
void SaveThreadState(EngineContext* ctx, uint8_t* record);
void LoadThreadState(EngineContext* ctx, const uint8_t* record);

// Makes thread id current (0 base, -1 the scheduler's choice among the
// threads that have code and are awake).
void SwitchThread(EngineContext* ctx, int32_t id);

// True when thread id exists; *out_index its record's heap index (0 for
// the base thread, which always exists).
bool FindThread(EngineContext* ctx, int32_t id, int32_t* out_index);

// Unlinks and frees the thread whose record is at heap index, switching to
// the base thread first when it is the running one.
void RemoveThread(EngineContext* ctx, int32_t index);

// Removes the running thread (its code has ended or failed) and makes the
// base thread current; nothing for the base thread.
void RemoveCurrentThread(EngineContext* ctx);

// Creates a thread that will call the function value lying under the top
// nargs values, which move onto the new thread's stacks. The sandbox flag
// marks the thread's first frame. *out_id is the new thread's id.
[[nodiscard]] int CreateThreadRecord(EngineContext* ctx, int32_t stack_bytes, int32_t library,
                                     int32_t nargs, bool sandbox, int32_t priority,
                                     int32_t* out_id);

// The state area of the base thread's slice clock.
void* CurrentTimeState(EngineContext* ctx);

// The interpreter's post-instruction question: should the running thread
// give way now (yield callback, time slice, or yield request)?
bool ShouldYield(EngineContext* ctx);

// The loop's handling of a built-in's 502 (wait; ins is the instruction to
// run again) or 504 (yield). 0: continue at *pc, possibly in another
// thread; otherwise the code with which the run ends (500, 501 or 505).
[[nodiscard]] int HandleThreadSignal(EngineContext* ctx, int signal, const int16_t* ins,
                                     const int16_t** pc);

// Built-ins (library-call convention: inputs on the stack).
[[nodiscard]] int BuiltinStartThread(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int BuiltinKillThread(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int BuiltinSleepThread(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int BuiltinMakeThreadOptions(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int BuiltinNewSemaphore(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int BuiltinDeleteSemaphore(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int BuiltinLockSemaphore(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int BuiltinUnlockSemaphore(EngineContext* ctx, int nargin, int nargout, uintptr_t);

// The library table of these built-ins ("threadnew", "threadkill",
// "threadsleep", "threadset", "semaphorenew", "semaphoredelete",
// "semaphorelock", "semaphoreunlock"), for the host to register.
const LibraryEntry* ThreadLibraryTable();

}  // namespace kvx
