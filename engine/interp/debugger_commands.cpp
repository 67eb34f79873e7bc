/*
 * Gives a host interactive debugging commands that work on the interpreter's frame stack and value
 * stack. A command reads its inputs from the top of the value stack into local buffers, removes
 * them, and then acts through the breakpoint module, the function source reader or the debug state
 * word of a frame. Suspending sets that word, and continuing and stepping first resume the
 * suspended frame and then rewrite it in the innermost frame that has it set. Stack and source
 * listings follow the frame links from the current frame towards the base.
 */
#include "engine/interp/debugger_commands.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/engine_services.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/interruption.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/breakpoints.h"
#include "engine/interp/function_source.h"
#include "engine/interp/name_resolution.h"

namespace kvx {
namespace {

inline constexpr int kQualifiedNameBytes = 101;  // 100 characters and the NUL
inline constexpr int kWordBytes = 128;
// Function number of a frame that runs an inline function. It is negative like the numbers of
// frames without a function, so tests for function >= 0 leave inline frames out unless they also
// compare with this value.
inline constexpr int32_t kInlineFunction = -2;

// Text input at depth into buf (NUL-terminated); its error when not text.
int ReadWord(EngineContext* ctx, int depth, char* buf, int cap, int* len) {
  int n = 0;
  // The copy is limited to cap - 1 bytes so that the terminating NUL written next stays inside
  // buf.
  if (const int rc = CopyTextToBuffer(ctx, depth, buf, cap - 1, &n); rc != kOk) return rc;
  buf[n] = 0;
  if (len != nullptr) *len = n;
  return kOk;
}

// The frame before frame, -1 past the base frame.
int32_t PreviousFrame(EngineContext* ctx, int32_t frame) {
  // The link is a distance back, not an index: frame 40 with link 12 is preceded by frame 28. A
  // link below 1 ends the chain, which also keeps the walks from standing still on one frame.
  const int32_t link = FrameAt(ctx, frame)[kFrameLink];
  return link < 1 ? -1 : frame - link;
}

// Caller region 0 marks a frame that native code entered; the stack listing uses it as the border
// between separate runs of the interpreter.
bool EnteredFromNative(EngineContext* ctx, int32_t frame) {
  return FrameAt(ctx, frame)[kFrameCallerRegion] == 0;
}

// The innermost frame whose debug state is set, -1 when none.
int32_t InnermostDebugFrame(EngineContext* ctx) {
  for (int32_t f = ctx->current_frame; f >= 0; f = PreviousFrame(ctx, f))
    if (FrameAt(ctx, f)[kFrameDebug] != 0) return f;
  return -1;
}

// Follows the links until no earlier frame is left; gives -1 when there is no current frame.
int32_t BaseFrame(EngineContext* ctx) {
  int32_t f = ctx->current_frame;
  while (f >= 0 && PreviousFrame(ctx, f) >= 0) f = PreviousFrame(ctx, f);
  return f;
}

// The frame whose function a listing concerns: the current one, or the one
// before it when the current frame runs no function.
int32_t ListingFrame(EngineContext* ctx) {
  int32_t f = ctx->current_frame;
  // Goes back one frame at most, so the result can be -1 or again a frame without a function.
  // Callers must test both.
  if (f >= 0 && FrameAt(ctx, f)[kFrameFunction] < 0) f = PreviousFrame(ctx, f);
  return f;
}

// The buffer must hold kQualifiedNameBytes, because that size is assumed here and not passed in.
int FrameName(EngineContext* ctx, int32_t function, char* buf, size_t* len) {
  if (function == kInlineFunction) {
    std::strcpy(buf, "(inline)");
    *len = 8;
    return kOk;
  }
  return FormatQualifiedFunctionName(ctx, function, buf, kQualifiedNameBytes, len);
}

int WriteText(EngineContext* ctx, int32_t fd, const char* text, size_t len) {
  return StreamWrite(ctx, fd, text, static_cast<int32_t>(len));
}

// Writes one line such as "area;12" to standard output. Each part is written only if the one
// before succeeded, and the first error is returned.
int WriteNameAndLine(EngineContext* ctx, const char* name, size_t len, int32_t line) {
  int rc = WriteText(ctx, kFdStdout, name, len);
  if (rc == kOk) rc = WriteText(ctx, kFdStdout, ";", 1);
  if (rc == kOk) rc = StreamWriteNumber(ctx, kFdStdout, line);
  if (rc == kOk) rc = StreamWriteEol(ctx, kFdStdout);
  return rc;
}

// A struct {name, line} on top.
int PushNameLineStruct(EngineContext* ctx, const char* name, size_t len, int32_t line) {
  int32_t line_id = 0;
  // The field name is interned first, so a failure here leaves nothing pushed. The text is then
  // packed into a one-element list under "name", and the number is appended to that list as the
  // second field.
  int rc = InternName(ctx, "line", 4, kMaxCalleeNameLength, &line_id);
  if (rc == kOk) rc = PushText(ctx, static_cast<int>(len), name);
  if (rc == kOk) rc = PackList(ctx, 1, false, "name", 4);
  if (rc == kOk) rc = PushReal(ctx, line);
  if (rc == kOk) rc = AppendListElement(ctx, line_id);
  return rc;
}

int FinishStatement(EngineContext* ctx, int nargout) {
  // A negative nargout asks for a void value in place of a result; with zero or more, nothing is
  // pushed here.
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// The line input of stop and clear: an integer, or a text of decimal digits.
int ReadLineInput(EngineContext* ctx, int32_t* out) {
  if (IsChar(ctx, 0)) {
    char buf[kWordBytes];
    int n = 0;
    if (const int rc = ReadWord(ctx, 0, buf, sizeof buf, &n); rc != kOk) return rc;
    if (n == 0) return kErrBadArg;
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
      // Signs, blanks and decimal points are refused too, so "-5" and "1.0" are errors while "012"
      // gives 12.
      if (buf[i] < '0' || buf[i] > '9') return kErrBadArg;
      v = v * 10 + (buf[i] - '0');
      // Testing after each digit keeps v at or below INT32_MAX before the next multiplication, so
      // the 64-bit value cannot overflow however long the text is. "2147483648" is refused at its
      // last digit.
      if (v > INT32_MAX) return kErrBadArg;
    }
    *out = static_cast<int32_t>(v);
    return kOk;
  }
  return GetIntScalar(ctx, 0, false, out);
}

// Shared by stop and clear: the function name (empty for "-interrupt") and
// the line; the inputs are removed.
struct StopArgs {
  char name[kWordBytes] = {};
  int length = 0;
  int32_t line = 0;
  bool interrupt = false;
};

// Needs at least one input. With two, the line is on top and is popped first, which brings the
// name to depth 0. An error while reading leaves the unread inputs on the stack.
int ReadStopArgs(EngineContext* ctx, int nargin, StopArgs* a) {
  bool has_line = false;
  if (nargin >= 2) {
    if (const int rc = ReadLineInput(ctx, &a->line); rc != kOk) return rc;
    PopValue(ctx);
    --nargin;
    has_line = true;
  }
  if (const int rc = ReadWord(ctx, 0, a->name, sizeof a->name, &a->length); rc != kOk) return rc;
  DropValues(ctx, 0, nargin);
  a->interrupt = std::strcmp(a->name, "-interrupt") == 0;
  // Breaking on the interrupt key belongs to no function, so a line number beside it is refused.
  if (a->interrupt && has_line) return kErrTooManyArgin;
  return kOk;
}

}  // namespace

bool IsNativeName(EngineContext* ctx, const char* name) {
  int32_t index = 0;
  return FindBuiltin(ctx, name, nullptr, 0, &index) != nullptr ||
         FindCoreFunction(name) != nullptr;
}

int DebugStackCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  bool all = false;
  if (nargin >= 1) {
    char word[kWordBytes];
    if (const int rc = ReadWord(ctx, 0, word, sizeof word, nullptr); rc != kOk) return rc;
    if (std::strcmp(word, "all") != 0) return kErrUnknownOpt;
    DropValues(ctx, 0, nargin);
    all = true;
  }
  int32_t frame = ctx->current_frame;
  // When the current frame was itself entered from native code, the walk starts one frame earlier;
  // otherwise the border test at the end of the loop would stop it right there.
  if (frame >= 0 && EnteredFromNative(ctx, frame)) frame = PreviousFrame(ctx, frame);
  int listed = 0;
  for (; frame >= 0; frame = PreviousFrame(ctx, frame)) {
    const int32_t* f = FrameAt(ctx, frame);
    const int32_t function = f[kFrameFunction];
    // Frames that run neither a numbered function nor an inline one are left out of the result,
    // but the walk still passes through them and they can still end it.
    if (function >= 0 || function == kInlineFunction) {
      char name[kQualifiedNameBytes];
      size_t len = 0;
      if (const int rc = FrameName(ctx, function, name, &len); rc != kOk) return rc;
      const int32_t line = f[kFrameLine];
      const int rc = nargout > 0 ? PushNameLineStruct(ctx, name, len, line)
                                 : WriteNameAndLine(ctx, name, len, line);
      if (rc != kOk) return rc;
      ++listed;
      // The struct pushes moved nothing: frames lie below the values.
    }
    // The test follows the output, so the frame entered from native code is still listed before
    // the walk stops. With "all" the walk continues to the base frame.
    if (EnteredFromNative(ctx, frame) && !all) break;
  }
  if (nargout > 0) {
    // Each listed frame left one struct on the stack, innermost first; exactly that many are
    // packed and turned into a struct array. The count can be 0.
    int rc = PackList(ctx, listed, false, nullptr, 0);
    if (rc == kOk) rc = ListToStructArray(ctx);
    return rc;
  }
  return FinishStatement(ctx, nargout);
}

int DebugSuspendCommand(EngineContext* ctx, int, int, uintptr_t) {
  // State 2 is the same one a plain step sets, and it lets a later continue or step find this
  // frame. Without a current frame only the error code signals the suspension.
  if (int32_t* f = CurrentFrame(ctx)) f[kFrameDebug] = 2;
  return kErrDebugging;
}

int DebugStopCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  // Breakpoints and traces stop and watch the caller too.
  if (int rc = CheckNotSandboxed(ctx)) return rc;
  StopArgs a;
  if (nargin >= 1) {
    if (const int rc = ReadStopArgs(ctx, nargin, &a); rc != kOk) return rc;
    if (a.interrupt) {
      SetBreakOnInterrupt(ctx, true);
    } else if (const int rc = AddBreakpoint(ctx, a.name, a.length, a.line); rc != kOk) {
      // An undefined function gets a message that tells native functions from unknown names; other
      // errors pass through unchanged.
      return rc == kErrUndefFun ? ReportBreakFailure(ctx, a.name, a.length, true) : rc;
    }
  }
  return FinishStatement(ctx, nargout);
}

int DebugClearCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  // The check comes before any input is read, so a refused call changes neither the breakpoints
  // nor the interrupt setting.
  if (int rc = CheckNotSandboxed(ctx)) return rc;
  if (nargin == 0) {
    if (const int rc = RemoveBreakpoint(ctx, nullptr, 0, -1); rc != kOk) return rc;
    return FinishStatement(ctx, nargout);
  }
  StopArgs a;
  if (const int rc = ReadStopArgs(ctx, nargin, &a); rc != kOk) return rc;
  if (a.interrupt) SetBreakOnInterrupt(ctx, false);
  else if (const int rc = RemoveBreakpoint(ctx, a.name, a.length, a.line); rc != kOk) return rc;
  return FinishStatement(ctx, nargout);
}

int DebugStatusCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  // -1 means no filter. Given a name, the listing keeps to that function's breakpoints and leaves
  // out the line about the interrupt key.
  int32_t only = -1;
  if (nargin >= 1) {
    char name[kWordBytes];
    int n = 0;
    if (const int rc = ReadWord(ctx, 0, name, sizeof name, &n); rc != kOk) return rc;
    only = FindQualifiedFunction(ctx, name, n, GetCurrentLibrary(ctx));
    if (only < 0) return RaiseErrorCode(ctx, kErrUndefFun, -1, 0, -1, name);
    DropValues(ctx, 0, nargin);
  } else if (GetBreakOnInterrupt(ctx)) {
    static constexpr char kMode[] = "Interrupt key enters debugging mode";
    int rc = WriteText(ctx, kFdStdout, kMode, sizeof kMode - 1);
    if (rc == kOk) rc = StreamWriteEol(ctx, kFdStdout);
    if (rc != kOk) return rc;
  }
  for (int32_t i = 0; i < GetBreakpointCount(ctx); ++i) {
    const Breakpoint b = GetBreakpoint(ctx, i);
    if (only >= 0 && b.function != only) continue;
    char name[kQualifiedNameBytes];
    size_t len = 0;
    if (const int rc = FormatQualifiedFunctionName(ctx, b.function, name, sizeof name, &len);
        rc != kOk)
      return rc;
    if (const int rc = WriteNameAndLine(ctx, name, len, b.line); rc != kOk) return rc;
  }
  return FinishStatement(ctx, nargout);
}

int DebugContinueCommand(EngineContext* ctx, int, int, uintptr_t) {
  // Resuming comes first because the search that follows starts at ctx->current_frame, and it must
  // see the frames as the resumed run has them.
  if (const int rc = ResumeSuspendedFrame(ctx); rc != kOk) return rc;
  // Clears the innermost marked frame alone; marked frames further out keep their state.
  if (const int32_t f = InnermostDebugFrame(ctx); f >= 0) FrameAt(ctx, f)[kFrameDebug] = 0;
  return kOk;
}

int DebugStepCommand(EngineContext* ctx, int nargin, int, uintptr_t) {
  enum { kNext, kIn, kOut } how = kNext;
  if (nargin >= 1) {
    char word[kWordBytes];
    if (const int rc = ReadWord(ctx, 0, word, sizeof word, nullptr); rc != kOk) return rc;
    if (std::strcmp(word, "in") == 0) how = kIn;
    else if (std::strcmp(word, "out") == 0) how = kOut;
    else return kErrUnknownOpt;
    DropValues(ctx, 0, nargin);
  }
  if (const int rc = ResumeSuspendedFrame(ctx); rc != kOk) return rc;
  int32_t frame = InnermostDebugFrame(ctx);
  // With no marked frame the step applies to the base frame, and with no frames at all the command
  // succeeds without setting anything.
  if (frame < 0) frame = BaseFrame(ctx);
  if (frame < 0) return kOk;
  int32_t* f = FrameAt(ctx, frame);
  switch (how) {
    case kNext: f[kFrameDebug] = 2; break;
    case kIn: f[kFrameDebug] = 3; break;
    case kOut: {
      // Stepping out moves the mark from this frame to its caller. A caller whose function number
      // is negative, an inline one included, is not marked, and the run then goes on without a new
      // mark.
      f[kFrameDebug] = 0;
      const int32_t caller = PreviousFrame(ctx, frame);
      if (caller >= 0 && FrameAt(ctx, caller)[kFrameFunction] >= 0)
        FrameAt(ctx, caller)[kFrameDebug] = 2;
      break;
    }
  }
  return kOk;
}

int DebugQuitCommand(EngineContext* ctx, int, int, uintptr_t) {
  // All frames are given up and the stored error code is cleared, so the end of the run is told by
  // the returned code.
  UnwindFrames(ctx, 0);
  ctx->error_code = 0;
  return kErrSilentEnd;
}

int FormatListingPrefix(char* out, size_t cap, bool current, bool breakpoint, int32_t line) {
  // Wider numbers than four digits push the text right instead of turning
  // the thousands position into a character past "9".
  const int n = std::snprintf(out, cap, "%c%c%4d ", current ? '>' : ' ', breakpoint ? '#' : ' ',
                              static_cast<int>(line));
  // snprintf returns the length the full text would need, so a cut text is reported as cap - 1,
  // the characters really in the buffer. cap must be at least 1.
  return n < 0 ? 0 : (static_cast<size_t>(n) < cap ? n : static_cast<int>(cap) - 1);
}

int DebugTypeCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  int32_t fd = kFdStdout;
  // A file descriptor is accepted just when the source is printed. It is taken off before the
  // count test, so a descriptor and a name may come together.
  if (nargout <= 0)
    if (const int rc = TakeFdArgument(ctx, &nargin, &fd); rc != kOk) return rc;
  if (nargin > 1) return kErrTooManyArgin;
  int32_t function = -1;
  if (nargin == 1) {
    char name[kWordBytes];
    int n = 0;
    if (const int rc = ReadWord(ctx, 0, name, sizeof name, &n); rc != kOk) return rc;
    function = FindQualifiedFunction(ctx, name, n, GetCurrentLibrary(ctx));
    if (function < 0) return ReportBreakFailure(ctx, name, n, false);
    PopValue(ctx);
  } else if (const int32_t f = ListingFrame(ctx); f >= 0) {
    function = FrameAt(ctx, f)[kFrameFunction];
  }
  // With no name given and no function running there is nothing to list, which is not an error.
  if (function < 0) return FinishStatement(ctx, nargout);
  // The current line, when a frame that is listed runs this function.
  int32_t current = -1;
  // The marker also appears when the function was named explicitly, provided the listing frame
  // runs that same function.
  if (const int32_t f = ListingFrame(ctx); f >= 0 && FrameAt(ctx, f)[kFrameFunction] == function)
    current = FrameAt(ctx, f)[kFrameLine];
  FunctionSource src;
  if (const int rc = FetchFunctionSource(ctx, function, &src); rc != kOk) return rc;
  // Cut to the function body before the branch, so the returned text and the printed listing end
  // at the same place.
  src.length = FunctionBodyLength(src);
  if (nargout >= 1) return PushText(ctx, src.length, src.text);
  // Buffering is a hint: channels without a buffering hook refuse it.
  (void)StreamSetBuffering(ctx, fd, 1);
  int rc = kOk;
  int32_t pos = 0, n = 0, line = src.first_line;
  const char* text = nullptr;
  for (; rc == kOk && NextSourceLine(src, &pos, &text, &n); ++line) {
    // An interrupt leaves the loop with rc still kOk, so the buffering is reset below and the
    // command ends normally with a partial listing.
    if (PollInterrupt(ctx)) break;
    const bool mark = HasBreakpoint(ctx, function, line) ||
                      (line == src.first_line && HasBreakpoint(ctx, function, 0));
    char prefix[24];
    const int p = FormatListingPrefix(prefix, sizeof prefix, line == current, mark, line);
    rc = WriteText(ctx, fd, prefix, static_cast<size_t>(p));
    if (rc == kOk) rc = WriteText(ctx, fd, text, static_cast<size_t>(n));
    if (rc == kOk) rc = StreamWriteEol(ctx, fd);
  }
  (void)StreamSetBuffering(ctx, fd, 0);
  if (rc != kOk) return rc;
  return FinishStatement(ctx, nargout);
}

int DebugTraceCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (int rc = CheckNotSandboxed(ctx)) return rc;
  int32_t level = 2;
  int remaining = nargin;
  // The order from the top is level, switch, name. With two inputs a top value that is not text is
  // the level; with three it must be. For three inputs remaining becomes 2, so the switch is at
  // depth 1 and the name at depth 2.
  if (nargin >= 2 && !IsChar(ctx, 0)) {
    if (const int rc = GetIntScalar(ctx, 0, true, &level); rc != kOk) return rc;
    --remaining;
  } else if (nargin >= 3) {
    return kErrBadArg;
  }
  if (remaining < 1) return kErrTooFewArgin;
  const int onoff_depth = nargin - remaining;
  uint8_t on = 0;
  if (IsChar(ctx, onoff_depth)) {
    char word[kWordBytes];
    if (const int rc = ReadWord(ctx, onoff_depth, word, sizeof word, nullptr); rc != kOk) return rc;
    // The words are compared without regard to case, and anything but "on" or "off" is refused.
    if (strcasecmp(word, "on") == 0) on = 1;
    else if (strcasecmp(word, "off") != 0) return kErrUnknownOpt;
  } else if (const int rc = GetBool(ctx, onoff_depth, &on); rc != kOk) {
    return rc;
  }
  char name[kWordBytes];
  int n = 0;
  const bool named = remaining >= 2;
  if (named)
    if (const int rc = ReadWord(ctx, onoff_depth + 1, name, sizeof name, &n); rc != kOk) return rc;
  // The inputs can go before the trace is set because the name and the switch are already in
  // locals.
  DropValues(ctx, 0, nargin);
  if (const int rc = SetTraceFunction(ctx, on != 0, named ? name : nullptr, n,
                                      static_cast<uint32_t>(level));
      rc != kOk)
    return rc;
  return FinishStatement(ctx, nargout);
}

int ReportBreakFailure(EngineContext* ctx, const char* name, int32_t length, bool breaking) {
  static constexpr char kId[] = "KVX:undefFun";
  auto raise = [&](const char* msg) {
    return RaiseErrorById(ctx, kId, sizeof kId - 1, msg, static_cast<int>(std::strlen(msg)));
  };
  if (length <= 0) return raise("Empty function name");
  char text[kWordBytes];
  const size_t n = static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length)
                                                            : sizeof text - 1;
  // The callers pass a length, while the lookups below need a terminated string, so the name is
  // copied and cut to 127 characters if longer.
  std::memcpy(text, name, n);
  text[n] = 0;
  // The native message needs both tests: a function of the language that shares its name with a
  // native one gets the plain "function" message below.
  if (FindQualifiedFunction(ctx, text, static_cast<int32_t>(n), GetCurrentLibrary(ctx)) < 0 &&
      IsNativeName(ctx, text))
    return raise(breaking ? "Cannot break native function" : "No source code for native function");
  if (FindQualifiedFunction(ctx, text, static_cast<int32_t>(n), GetCurrentLibrary(ctx)) >= 0)
    return raise(breaking ? "Cannot break function" : "No source code for function");
  return RaiseErrorCode(ctx, kErrUndefFun, -1, 0, -1, text);
}

}  // namespace kvx
