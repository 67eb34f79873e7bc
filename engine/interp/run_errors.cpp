/*
 * Takes a failed instruction either to a position where the loop can go on or to a printed trace.
 * DispatchRunError fills in what the context does not yet hold about the error, tries object
 * methods, then looks for a try handler, which InstallTryHandler stores in a frame. When neither
 * takes the error, PrintCallStackTrace follows the frame links outward. They share the context's
 * error fields and code position, so the order of the steps matters.
 */
#include "engine/interp/run_errors.h"

#include <cstdio>
#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/core/engine_services.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/method_dispatch.h"
#include "engine/core/stream.h"

namespace kvx {

namespace {

inline constexpr int kOpcodeNameBytes = 32;
inline constexpr int32_t kMaxTraceFrames = 1000000;
inline constexpr int32_t kRunInlineFunction = -2;

// The link is a distance back, not an index: frame 40 with link 12 has its caller at 28. A link
// below 1 ends the chain.
int32_t CallerFrame(EngineContext* ctx, int32_t frame) {
  const int32_t* f = FrameAt(ctx, frame);
  return f[kFrameLink] >= 1 ? frame - f[kFrameLink] : -1;
}

// Entered from code (not from native code) and not the base frame.
bool EnteredFromCode(EngineContext* ctx, int32_t frame) {
  const int32_t* f = FrameAt(ctx, frame);
  return f[kFrameCallerRegion] != 0 && f[kFrameCallerRegion] != kBaseFrameRegion;
}

// A negative function, such as that of an inline function's frame, has no definition entry, so the
// range is checked before the table is read.
bool FunctionIsHidden(EngineContext* ctx, int32_t function) {
  if (function < 0 || function >= ctx->definition_count) return false;
  return EntryHasFlag(DefinitionTable(ctx)[function], kDefHidden);
}

void Write(EngineContext* ctx, const char* text, size_t len) {
  (void)StreamWrite(ctx, 2, text, static_cast<int32_t>(len));
}
void Write(EngineContext* ctx, const char* text) { Write(ctx, text, std::strlen(text)); }

void WriteRecursion(EngineContext* ctx, int32_t repeats) {
  char buf[48];
  const int n = std::snprintf(buf, sizeof buf, "%d recursive calls", repeats + 1);
  Write(ctx, buf, static_cast<size_t>(n));
  Write(ctx, "\n", 1);
}

// One trace line: "-> " [library "/" or "/."] [class "::"] name ";" line.
void WriteFrameLine(EngineContext* ctx, const int32_t* f) {
  Write(ctx, "-> ");
  const int32_t function = f[kFrameFunction];
  if (function == kRunInlineFunction) {
    Write(ctx, "(inline)");
  } else {
    const DefinitionEntry& d = DefinitionTable(ctx)[function];
    if (EntryLibrary(d) != 0) {
      const char* lib = nullptr;
      int32_t lib_len = 0;
      if (GetFunctionLibraryName(ctx, function, &lib, &lib_len) == 0 && lib != nullptr) {
        Write(ctx, lib, static_cast<size_t>(lib_len));
        Write(ctx, EntryHasFlag(d, kDefPrivate) ? "/." : "/");
      }
    }
    if (f[kFrameClass] != 0) {
      const char* text = nullptr;
      int32_t len = 0;
      if (NameText(ctx, f[kFrameClass], &text, &len) == 0) {
        Write(ctx, text, static_cast<size_t>(len));
        Write(ctx, "::");
      }
    }
    const char* name = nullptr;
    size_t len = 0;
    if (GetFunctionName(ctx, function, &name, &len) == 0) Write(ctx, name, len);
  }
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, ";%d", f[kFrameLine]);
  Write(ctx, buf, static_cast<size_t>(n));
  Write(ctx, "\n", 1);
}

// The outermost hidden function's frame on the chain from `frame`, or -1.
int32_t OutermostHiddenFrame(EngineContext* ctx, int32_t frame) {
  // Overwritten at each hit while the walk goes on past visible frames, so the last hit, the
  // outermost, wins.
  int32_t hidden = -1;
  while (frame >= 0 && EnteredFromCode(ctx, frame)) {
    if (FunctionIsHidden(ctx, FrameAt(ctx, frame)[kFrameFunction])) hidden = frame;
    frame = CallerFrame(ctx, frame);
  }
  return hidden;
}

}  // namespace

void InstallTryHandler(EngineContext* ctx, const int16_t* next, int16_t offset, int16_t depth) {
  int32_t* f = CurrentFrame(ctx);
  if (f == nullptr) return;
  if (offset >= 1) {
    const uint32_t saved = ctx->code_position.offset;
    // Used here only to turn the address into a region and an offset; the offset is put back below
    // because the try instruction itself does not jump.
    SetCodePointer(ctx, next + offset);
    f[kFrameTryRegion] = static_cast<int32_t>(ctx->code_position.region);
    f[kFrameTryOffset] = static_cast<int32_t>(ctx->code_position.offset);
    ctx->code_position.offset = saved;
  } else {
    f[kFrameTryRegion] = 0;
  }
  f[kFrameTryDepth] = depth;
}

// Works on a local copy of e, so a code changed on the way is not handed back; with no instruction
// address the method retry is skipped.
bool DispatchRunError(EngineContext* ctx, int e, int opcode) {
  return DispatchRunError(ctx, &e, opcode, nullptr);
}

bool DispatchRunError(EngineContext* ctx, int* code, int opcode, const int16_t* ins,
                      bool operands_moved) {
  int& e = *code;
  if (ctx->error_function < 0 && ctx->error_line <= 0) SetErrorLocation(ctx, e, 0);
  if (ctx->error_callee_name[0] == 0 && e != kErrUser && e != kErrHalted) {
    char name[kOpcodeNameBytes];
    GetOpcodeName(ctx, opcode, true, name);
    std::memcpy(ctx->error_callee_name, name, kOpcodeNameBytes);
    ctx->error_callee_name[kOpcodeNameBytes] = 0;
  }
  // Comes before the recording below, so an error resolved by a retry gets no record here. e may
  // come back changed, and the later steps use the new code.
  if (ins != nullptr && IsDispatchableError(e) && DispatchToMethod(ctx, ins, &e, operands_moved))
    return true;
  if (ctx->current_error_record <= 0) {
    char text[kPrintErrorBufferBytes];
    size_t len = 0;
    GetErrorText(ctx, e, true, text, sizeof text, &len);
    RecordError(ctx, e, text, static_cast<int>(len), false);
  }
  MoveErrorToLast(ctx);
  // A halt is never offered to a try handler.
  if (e != kErrHalted &&
      FindCatchFrame(ctx, e == kErrSecViolation || e == kErrSecViolationGlobal,
                     &ctx->code_position))
    return true;
  ctx->code_position.region = kCodeRegionNone;
  if (e != kErrSilentEnd) PrintCallStackTrace(ctx, e);
  return false;
}

void PrintCallStackTrace(EngineContext* ctx, int e) {
  int32_t f = ctx->current_frame;
  if (ctx->throw_as_caller && f >= 0 && EnteredFromCode(ctx, f) && CallerFrame(ctx, f) >= 0)
    f = CallerFrame(ctx, f);
  if (f >= 0 && !ctx->show_hidden_code && IsInHiddenImplementation(ctx)) {
    const int32_t h = OutermostHiddenFrame(ctx, f);
    if (h >= 0) {
      const int32_t caller = CallerFrame(ctx, h);
      if (caller >= 0) {
        // The error is shown at the line that called the outermost hidden function, under that
        // function's name, so the frames inside it are left out.
        ctx->error_function = FrameAt(ctx, caller)[kFrameFunction];
        ctx->error_line = FrameAt(ctx, caller)[kFrameLine];
      }
      const int32_t fn = FrameAt(ctx, h)[kFrameFunction];
      const char* name = "";
      size_t len = 0;
      if (fn == kRunInlineFunction) {
        name = "(inline)";
        len = std::strlen(name);
      } else if (fn >= 0) {
        (void)GetFunctionName(ctx, fn, &name, &len);
      }
      if (len > kOpcodeNameBytes) len = kOpcodeNameBytes;
      std::memcpy(ctx->error_callee_name, name, len);
      ctx->error_callee_name[len] = 0;
      // The error line names h's caller, so the trace starts beyond it (as
      // for an error thrown as the caller) instead of listing it twice.
      f = caller >= 0 && EnteredFromCode(ctx, h) ? caller : h;
    }
  }
  PrintError(ctx, e, false);
  // The error line already stands for f, so the trace begins with its caller.
  if (f < 0 || !EnteredFromCode(ctx, f) || CallerFrame(ctx, f) < 0) return;
  int32_t repeats = 0;
  int32_t prev_function = 0;
  int32_t prev_line = 0;
  bool have_prev = false;
  int32_t walked = 0;
  // Equal neighbours are folded: frames f;3, f;3, f;3, main;7 give "-> f;3", then "3 recursive
  // calls" (repeats is 2, plus the one printed), then "-> main;7". The cap on walked bounds the
  // loop however long the chain is.
  for (int32_t g = CallerFrame(ctx, f); g >= 0 && walked < kMaxTraceFrames; ++walked) {
    const int32_t* fr = FrameAt(ctx, g);
    if (fr[kFrameCallerRegion] == kBaseFrameRegion && fr[kFrameFunction] < 0 &&
        fr[kFrameFunction] != kRunInlineFunction) {
      // The base workspace is never listed.
    } else if (have_prev && fr[kFrameFunction] == prev_function && fr[kFrameLine] == prev_line) {
      ++repeats;
    } else {
      if (repeats >= 1) {
        WriteRecursion(ctx, repeats);
        repeats = 0;
      }
      // A frame with another negative function writes no line but still becomes the previous one,
      // so it ends a run of equal frames.
      if (fr[kFrameFunction] >= 0 || fr[kFrameFunction] == kRunInlineFunction) WriteFrameLine(ctx, fr);
      prev_function = fr[kFrameFunction];
      prev_line = fr[kFrameLine];
      have_prev = true;
    }
    // Tested after the frame is handled: one entered from native code is still listed itself, and
    // the walk stops there.
    if (!EnteredFromCode(ctx, g)) break;
    g = CallerFrame(ctx, g);
  }
  if (repeats >= 1) WriteRecursion(ctx, repeats);
}

}  // namespace kvx
