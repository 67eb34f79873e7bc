// The stop-callback poll, "+onabort" hooks and break-on-interrupt.
#include "engine/core/interruption.h"

#include "engine/core/registry.h"
#include "engine/core/call_frame.h"

namespace kvx {

namespace {

// The host's answer, or the request that NoteStopRequest took from it
// before, which it answers once.
bool StopRequested(EngineContext* ctx) {
  if (ctx->stop_noted != 0) {
    ctx->stop_noted = 0;
    return true;
  }
  return ctx->stop_callback != nullptr && ctx->stop_callback(ctx->stop_arg);
}

}  // namespace

void RunAbortHooks(EngineContext* ctx) {
  for (const LibraryEntry* e = FindBuiltin(ctx, "+onabort", nullptr, 0, nullptr); e != nullptr;
       e = FindBuiltin(ctx, "+onabort", e, 0, nullptr)) {
    if (e->function == nullptr) continue;
    reinterpret_cast<AbortHook>(reinterpret_cast<void (*)()>(e->function))(ctx, EntrySelector(ctx, *e));
  }
}

bool NoteStopRequest(EngineContext* ctx) {
  if (ctx->stop_noted == 0 && ctx->stop_callback != nullptr && ctx->stop_callback(ctx->stop_arg))
    ctx->stop_noted = 1;
  return ctx->stop_noted != 0;
}

bool PollInterrupt(EngineContext* ctx) {
  if (!StopRequested(ctx)) return false;
  RunAbortHooks(ctx);
  if (!ctx->break_on_interrupt) return true;
  // The first request suspends at the next opportunity; a second one while
  // that is pending stops.
  ctx->interrupt_pending = ctx->interrupt_pending ? 0 : 1;
  return ctx->interrupt_pending == 0;
}

int CheckAbort(EngineContext* ctx) {
  ctx->interrupt_pending = 0;
  if (!StopRequested(ctx)) return kErrSuspended;
  RunAbortHooks(ctx);
  if (!ctx->break_on_interrupt) return kErrHalted;
  if (int32_t* f = CurrentFrame(ctx)) f[kFrameDebug] = 2;
  return kErrDebugging;
}

void SetBreakOnInterrupt(EngineContext* ctx, bool on) {
  ctx->break_on_interrupt = on ? 1 : 0;
  ctx->interrupt_pending = 0;
}

bool GetBreakOnInterrupt(const EngineContext* ctx) { return ctx->break_on_interrupt != 0; }

}  // namespace kvx
