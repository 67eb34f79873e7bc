// Cooperative threads and counting semaphores. Every thread has its own
// descriptor and data stacks in a heap block behind its ThreadRecord; a
// switch saves the running thread's registers into its record and points the
// context's stacks at the chosen thread's. The interpreter switches only
// between instructions: at its post-instruction step, on a built-in's wait
// (502) or yield (504), and when a thread's code ends.
#pragma once

#include <cstdint>

#include "engine/core/registry.h"
#include "engine/core/context.h"
#include "engine/core/option_table.h"
#include "engine/core/thread_state.h"

namespace kvx {

inline constexpr int32_t kMinThreadStackBytes = 1024;
inline constexpr int32_t kDefaultThreadStackBytes = 8192;
inline constexpr int32_t kDefaultThreadPriority = 21;
inline constexpr int32_t kInitialSemaphoreCapacity = 8;
// The second word of a semaphore table entry: its count (0 unlocked, 1
// locked), plus the top bit for a semaphore that sandboxed code made.
inline constexpr uint32_t kSemaphoreLocked = 1;
inline constexpr uint32_t kSemaphoreMadeInSandbox = 1u << 31;

// "Priority", "Running", "Sandbox" and "StackSize".
extern const OptionEntry kThreadOptionTable[];

// Makes thread id current (0 base, -1 the scheduler's choice among the
// threads that have code and are awake; a running thread whose code has
// ended is removed first). Other ids: SwitchToThread.
void SwitchThread(EngineContext* ctx, int32_t id);

// Unlinks and frees the thread whose record is at heap index, switching to
// the base thread first when it is the running one.
void RemoveThread(EngineContext* ctx, int32_t index);

// Removes the running thread (its code has ended or failed) and makes the
// base thread current; nothing for the base thread.
void RemoveCurrentThread(EngineContext* ctx);

// Creates a thread that will call the function value lying under the top
// nargs values, which move onto the new thread's stacks. The sandbox flag
// marks the thread's first frame; created from sandboxed code, the thread
// runs sandboxed too unless its function is trusted, as a call would, and
// its record says that sandboxed code made it (sandboxed code kills only
// such threads, and itself). *out_id is the new thread's id.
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
