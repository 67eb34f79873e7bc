/*
 * Keeps the breakpoints as pairs in a growable heap block and the trace target as context fields,
 * and renders a breakpoint or the suspended position as text. Adding, removing by name and tracing
 * all resolve the name first, so a failed lookup leaves the stored state as it was. Every change
 * to the count or the trace target is followed by NoteLineWatchers, and a new path that changes
 * either must do the same.
 */
#include "engine/interp/breakpoints.h"

#include <cstdio>
#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/core/call_frame.h"
#include "engine/core/definition_table.h"
#include "engine/core/engine_services.h"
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
  // The name is copied, and cut if too long for the buffer, because the error text must end in a
  // zero.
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
  // Compaction happens in place: kept never passes i, so no unread pair is overwritten. Dropping
  // number 1 of four moves 2 to 1 and 3 to 2, so later breakpoints are renumbered. The predicate
  // still sees the old numbers.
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
  NoteLineWatchers(ctx);
}

}  // namespace

int AddBreakpoint(EngineContext* ctx, const char* name, int32_t length, int32_t line) {
  int32_t function = -1;
  if (const int rc = LookUpFunction(ctx, name, length, &function); rc != kOk) return rc;
  const int32_t capacity = ctx->breakpoint_list > 0 ? HeapBlockSize(ctx, ctx->breakpoint_list) : 0;
  // With 8 entries in a block of 8, the ninth asks for 16 and copies 64 bytes. The old block is
  // freed only after the copy, and a failed allocation leaves the list intact. An equal pair
  // already present is not looked for, so duplicates are stored.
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
  NoteLineWatchers(ctx);
  return kOk;
}

int RemoveBreakpoint(EngineContext* ctx, const char* name, int32_t length, int32_t line) {
  if (name == nullptr) {
    if (line < 0) {
      // Only the count is reset; the block stays allocated for later additions.
      ctx->breakpoint_count = 0;
      NoteLineWatchers(ctx);
      return kOk;
    }
    if (line >= ctx->breakpoint_count) return kErrOutOfRangeArg;
    RemoveWhere(ctx, [&](int32_t i, Breakpoint) { return i == line; });
    return kOk;
  }
  int32_t function = -1;
  if (const int rc = LookUpFunction(ctx, name, length, &function); rc != kOk) return rc;
  // Tested after the lookup, so an unknown name is an error even when the list is empty.
  if (ctx->breakpoint_count == 0) return kOk;
  RemoveWhere(ctx, [&](int32_t, Breakpoint b) {
    return b.function == function && (line < 0 || b.line == line);
  });
  return kOk;
}

int32_t GetBreakpointCount(const EngineContext* ctx) { return ctx->breakpoint_count; }

// Does no range check: i must lie between 0 and the count less one.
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
    NoteLineWatchers(ctx);
    return kOk;
  }
  // In trace_function, -2 stands for all functions and -1 for tracing off.
  int32_t function = -2;
  if (name != nullptr)
    if (const int rc = LookUpFunction(ctx, name, length, &function); rc != kOk) return rc;
  ctx->trace_function = function;
  ctx->trace_arg = argument;
  NoteLineWatchers(ctx);
  return kOk;
}

int GetBreakpointText(EngineContext* ctx, int32_t number, bool with_line, char* buf, size_t cap,
                      int32_t* out_line) {
  if (cap == 0) return kErrBadArg;
  buf[0] = 0;
  int32_t function = -1, line = 0;
  if (number == -1) {
    // Walks from the current frame towards its callers until one holds a suspended position. The
    // link is a distance back, so a frame at 40 with link 15 leads to 25; a link below 1 ends the
    // chain.
    int32_t f = ctx->current_frame;
    while (f >= 0 && FrameAt(ctx, f)[kFrameSuspRegion] == 0) {
      const int32_t link = FrameAt(ctx, f)[kFrameLink];
      f = link < 1 ? -1 : f - link;
    }
    if (f < 0) return kErrBadArg;
    function = FrameAt(ctx, f)[kFrameFunction];
    line = FrameAt(ctx, f)[kFrameLine];
  } else {
    if (number < 0 || number >= ctx->breakpoint_count) return kErrOutOfRangeArg;
    const Breakpoint b = GetBreakpoint(ctx, number);
    function = b.function;
    line = b.line;
  }
  size_t len = 0;
  if (cap > 32) {
    if (const int rc = FormatQualifiedFunctionName(ctx, function, buf, cap, &len); rc != kOk) return rc;
  } else {
    // GetFunctionName also takes a library's index, so a breakpoint's function is replaced by its
    // library here.
    int32_t named = function;
    if (number != -1 && function >= 0 && function < ctx->definition_count)
      named = EntryLibrary(DefinitionTable(ctx)[function]);
    const char* t = nullptr;
    size_t n = 0;
    if (const int rc = GetFunctionName(ctx, named, &t, &n); rc != kOk) return rc;
    len = n < cap - 1 ? n : cap - 1;
    std::memcpy(buf, t, len);
    buf[len] = 0;
  }
  if (with_line && (number == -1 || line >= 1)) {
    char tail[16];
    const int n = std::snprintf(tail, sizeof tail, ";%d", static_cast<int>(line));
    // The suffix is cut to the space left before the final zero: with cap 10 and a name of 7
    // bytes, 2 remain, and ";125" becomes ";1". The full number is still returned through
    // out_line.
    const size_t room = cap - 1 - len;
    const size_t k = n > 0 && static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    std::memcpy(buf + len, tail, k);
    buf[len + k] = 0;
  }
  if (out_line != nullptr) *out_line = line;
  return kOk;
}

}  // namespace kvx
