#include "engine/interp/breakpoints.h"

#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/interp/name_resolution.h"

namespace kvx {
namespace {

// The list's pairs, two 32-bit words (one heap word) each.
uint32_t* Pairs(EngineContext* ctx) {
  return ctx->breakpoint_list > 0 ? HeapBlockWords(ctx, ctx->breakpoint_list) : nullptr;
}

}  // namespace

int LookUpFunction(EngineContext* ctx, const char* name, int32_t length, int32_t* out) {
  const int32_t index = FindQualifiedFunction(ctx, name, length, GetCurrentLibrary(ctx));
  if (index >= 0) {
    *out = index;
    return kOk;
  }
  char text[kMaxCalleeNameLength * 3 + 1];
  const size_t n = length < static_cast<int32_t>(sizeof text) ? static_cast<size_t>(length)
                                                              : sizeof text - 1;
  std::memcpy(text, name, n);
  text[n] = 0;
  return RaiseErrorCode(ctx, kErrUndefFun, -1, 0, -1, text);
}

namespace {

// Removes the entries for which drop(i) holds, keeping the others in order.
template <typename Drop>
void RemoveWhere(EngineContext* ctx, Drop drop) {
  uint32_t* p = Pairs(ctx);
  int32_t kept = 0;
  for (int32_t i = 0; i < ctx->breakpoint_count; ++i) {
    if (drop(i, Breakpoint{static_cast<int32_t>(p[2 * i]), static_cast<int32_t>(p[2 * i + 1])}))
      continue;
    p[2 * kept] = p[2 * i];
    p[2 * kept + 1] = p[2 * i + 1];
    ++kept;
  }
  ctx->breakpoint_count = kept;
}

}  // namespace

int AddBreakpoint(EngineContext* ctx, const char* name, int32_t length, int32_t line) {
  int32_t function = -1;
  if (const int rc = LookUpFunction(ctx, name, length, &function); rc != kOk) return rc;
  const int32_t capacity = ctx->breakpoint_list > 0 ? HeapBlockSize(ctx, ctx->breakpoint_list) : 0;
  if (ctx->breakpoint_count + 1 > capacity) {
    int32_t grown = 0;
    if (const int rc = AllocHeapBlock(ctx, capacity + kBreakpointBlockEntries, &grown); rc != kOk)
      return rc;
    if (capacity > 0) {
      std::memcpy(HeapBlockWords(ctx, grown), Pairs(ctx), 8 * static_cast<size_t>(ctx->breakpoint_count));
      FreeHeapBlock(ctx, ctx->breakpoint_list);
    }
    ctx->breakpoint_list = grown;
  }
  uint32_t* p = Pairs(ctx);
  p[2 * ctx->breakpoint_count] = static_cast<uint32_t>(function);
  p[2 * ctx->breakpoint_count + 1] = static_cast<uint32_t>(line);
  ++ctx->breakpoint_count;
  return kOk;
}

int RemoveBreakpoint(EngineContext* ctx, const char* name, int32_t length, int32_t line) {
  if (name == nullptr) {
    if (line < 0) {
      ctx->breakpoint_count = 0;
      return kOk;
    }
    if (line >= ctx->breakpoint_count) return kErrOutOfRangeArg;
    RemoveWhere(ctx, [&](int32_t i, Breakpoint) { return i == line; });
    return kOk;
  }
  int32_t function = -1;
  if (const int rc = LookUpFunction(ctx, name, length, &function); rc != kOk) return rc;
  if (ctx->breakpoint_count == 0) return kOk;
  RemoveWhere(ctx, [&](int32_t, Breakpoint b) {
    return b.function == function && (line < 0 || b.line == line);
  });
  return kOk;
}

int32_t GetBreakpointCount(const EngineContext* ctx) { return ctx->breakpoint_count; }

Breakpoint GetBreakpoint(EngineContext* ctx, int32_t i) {
  const uint32_t* p = Pairs(ctx);
  return Breakpoint{static_cast<int32_t>(p[2 * i]), static_cast<int32_t>(p[2 * i + 1])};
}

bool HasBreakpoint(EngineContext* ctx, int32_t function, int32_t line) {
  for (int32_t i = 0; i < ctx->breakpoint_count; ++i) {
    const Breakpoint b = GetBreakpoint(ctx, i);
    if (b.function == function && b.line == line) return true;
  }
  return false;
}

int SetTraceFunction(EngineContext* ctx, bool on, const char* name, int32_t length,
                     uint32_t argument) {
  if (!on) {
    ctx->trace_function = -1;
    return kOk;
  }
  int32_t function = -2;
  if (name != nullptr)
    if (const int rc = LookUpFunction(ctx, name, length, &function); rc != kOk) return rc;
  ctx->trace_function = function;
  ctx->trace_arg = argument;
  return kOk;
}

}  // namespace kvx
