/*
 * Measures the time spent on the lines of one function at a time and prints it through a format
 * string. StartProfiling allocates a heap block with one counter per source line, and each line
 * record charges the elapsed time to the line that was current before selecting the next. The
 * function, block and current line are shared through ctx->profiler. ProfileCommand turns
 * subcommand words into calls that start, pause, clear, report or end the profile.
 */
#include "engine/interp/profiler.h"

#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/interp/breakpoints.h"
#include "engine/interp/function_source.h"
#include "engine/interp/name_resolution.h"

namespace kvx {
namespace {

// Number of counters when the source cannot be fetched; CloseBucket drops time for lines beyond
// them.
inline constexpr int32_t kUnknownSourceLines = 200;
inline constexpr int kReportBufferBytes = 128;
inline constexpr int kReportFlushMargin = 20;

// The counters (seconds per line) and, after them, the profiler clock's state.
double* Counters(EngineContext* ctx) {
  // The block is kept as a heap index, so its address is worked out anew on each call.
  return reinterpret_cast<double*>(HeapBase(ctx) + ctx->profiler.counter_block);
}
// The clock word follows the last counter: with 40 lines the counters are words 0 to 39 and the
// clock is word 40.
void* ClockState(EngineContext* ctx) { return Counters(ctx) + ctx->profiler.line_count; }

// The test for a function of 0 or more keeps the "none" value -1 from matching. State 0 pauses
// counting without losing the counters.
bool Profiling(const EngineContext* ctx, int32_t function) {
  return ctx->profiler.function >= 0 && ctx->profiler.function == function &&
         ctx->profiler.state != 0 && ctx->profiler.counter_block > 0 &&
         ctx->profiler.line_count > 0 && ctx->time_source != nullptr;
}

// Adds the time since the clock's last restart to the current bucket.
void CloseBucket(EngineContext* ctx) {
  // The clock is read before the range test, so time that belongs to no line is used up here and
  // not charged to the next one.
  const double elapsed = ctx->time_source(ClockState(ctx), 0, 1);
  const int32_t bucket = ctx->profiler.last_line;
  if (bucket >= 0 && bucket < ctx->profiler.line_count) Counters(ctx)[bucket] += elapsed;
}

// Lines of the function's source, up to the next function definition.
void CountSourceLines(EngineContext* ctx, int32_t function, int32_t* first, int32_t* count) {
  FunctionSource src;
  if (FetchFunctionSource(ctx, function, &src) != kOk) {
    static constexpr char kNoSource[] = "Source code not available.";
    (void)StreamWrite(ctx, kFdStderr, kNoSource, sizeof kNoSource - 1);
    (void)StreamWriteEol(ctx, kFdStderr);
    *first = 1;
    *count = kUnknownSourceLines;
    // Missing source is not an error: profiling goes on with assumed lines starting at 1.
    return;
  }
  src.length = FunctionBodyLength(src);
  int32_t pos = 0, n = 0, lines = 0;
  const char* line = nullptr;
  while (NextSourceLine(src, &pos, &line, &n)) ++lines;
  *first = src.first_line;
  *count = lines > 0 ? lines : 1;
}

// Collects report text and writes it out before it would overflow.
struct ReportBuffer {
  EngineContext* ctx;
  char bytes[kReportBufferBytes] = {};
  int used = 0;
  // Holds the first write error; later flushes then discard their text, so Append still finishes.
  int rc = kOk;

  void Flush() {
    if (used > 0 && rc == kOk) rc = StreamWrite(ctx, kFdStdout, bytes, used);
    used = 0;
  }
  void Append(const char* text, int n) {
    while (n > 0) {
      // Flushing below the margin guarantees room for progress. With 100 bytes used, a 60-byte
      // text fills the remaining 28, then a flush makes room for the other 32.
      if (kReportBufferBytes - used < kReportFlushMargin) Flush();
      const int room = kReportBufferBytes - used;
      const int k = n < room ? n : room;
      std::memcpy(bytes + used, text, static_cast<size_t>(k));
      used += k;
      text += k;
      n -= k;
    }
  }
  void Blanks(int n) {
    static constexpr char kBlanks[] = "                ";
    // Forty blanks are appended as 16, 16 and 8; a width of zero or less appends nothing.
    for (; n > 0; n -= 16) Append(kBlanks, n < 16 ? n : 16);
  }
  void Fixed(double value, int width, int precision) {
    // A large double in 'f' form has up to 309 digits before the point, far more than the
    // requested width.
    char field[kMaxProfileFieldWidth + kMaxProfilePrecision + 340];
    int pos = 0;
    FormatDouble(field, &pos, value, precision, 'f', width, false, false, false, false, false,
                 false, static_cast<int>(sizeof field));
    Append(field, pos);
  }
};

int ReadNumber(const char* f, int32_t len, int32_t* i, int cap) {
  int v = 0;
  while (*i < len && f[*i] >= '0' && f[*i] <= '9') {
    // Digits past the cap are consumed but not added, so a long number cannot overflow. With cap
    // 50, "123" reads as 50; no digits read as 0.
    if (v < cap) v = v * 10 + (f[*i] - '0');
    ++*i;
  }
  return v < cap ? v : cap;
}

}  // namespace

int StartProfiling(EngineContext* ctx, const char* name, int32_t length) {
  // Without a clock or line records there would be nothing to measure.
  if (ctx->time_source == nullptr || ctx->line_info == 0) return kErrInit;
  ctx->profiler.last_line = -1;
  int32_t function = -1;
  if (const int rc = LookUpFunction(ctx, name, length, &function); rc != kOk) return rc;
  int32_t first = 1, count = 0;
  CountSourceLines(ctx, function, &first, &count);
  int32_t block = 0;
  // One more word holds the profiler clock's state.
  if (const int rc = AllocHeapBlock(ctx, count + 1, &block); rc != kOk) return rc;
  // The old profile is released after the lookup and allocation have succeeded, so a failure there
  // keeps its counters.
  StopProfiling(ctx);
  std::memset(HeapBase(ctx) + block, 0, 8 * static_cast<size_t>(count + 1));
  ctx->profiler.function = function;
  ctx->profiler.first_line = first;
  ctx->profiler.counter_block = block;
  ctx->profiler.line_count = count;
  ctx->profiler.state = 1;
  // With no current line, the first reading of the zeroed clock is charged to nothing.
  ctx->profiler.last_line = -1;
  NoteLineWatchers(ctx);
  return kOk;
}

void StopProfiling(EngineContext* ctx) {
  // The index becomes -1 below, so stopping twice does not free the block twice.
  if (ctx->profiler.counter_block > 0) FreeHeapBlock(ctx, ctx->profiler.counter_block);
  ctx->profiler.function = -1;
  NoteLineWatchers(ctx);
  ctx->profiler.counter_block = -1;
  ctx->profiler.line_count = 0;
  ctx->profiler.state = 0;
  ctx->profiler.last_line = -1;
}

void ClearProfiledFunction(EngineContext* ctx) {
  // The counters are kept and can still be reported, but Profiling no longer matches any function.
  ctx->profiler.function = -1;
  NoteLineWatchers(ctx);
}

void ProfileLineRecord(EngineContext* ctx, int32_t function, int32_t line) {
  // Records of other functions leave the clock running, so time in a callee counts towards the
  // calling line.
  if (!Profiling(ctx, function)) return;
  CloseBucket(ctx);
  ctx->profiler.last_line = line - ctx->profiler.first_line;
}

void ProfileReturn(EngineContext* ctx, int32_t function) {
  if (!Profiling(ctx, function)) return;
  CloseBucket(ctx);
  // Time from here to the function's next line record is discarded.
  ctx->profiler.last_line = -1;
}

int ProfileReport(EngineContext* ctx, const char* format, int32_t length, double threshold) {
  if (ctx->profiler.counter_block <= 0 || ctx->profiler.line_count <= 0) {
    static constexpr char kNone[] = "No profile data is available.";
    const int rc = StreamWrite(ctx, kFdStdout, kNone, sizeof kNone - 1);
    return rc != kOk ? rc : StreamWriteEol(ctx, kFdStdout);
  }
  if (format == nullptr || length <= 0) {
    format = kDefaultProfileFormat;
    length = static_cast<int32_t>(sizeof kDefaultProfileFormat - 1);
  }
  FunctionSource src;
  const bool have_source = FetchFunctionSource(ctx, ctx->profiler.function, &src) == kOk;
  if (have_source) src.length = FunctionBodyLength(src);
  const double* t = Counters(ctx);
  int32_t lines = ctx->profiler.line_count;
  // Without source the line count is a guess, so unused lines at the end are not printed.
  if (!have_source)
    while (lines > 0 && t[lines - 1] == 0) --lines;
  double total = 0;
  for (int32_t i = 0; i < lines; ++i) total += t[i];
  (void)StreamSetBuffering(ctx, kFdStdout, 1);
  ReportBuffer out{ctx};
  int32_t src_pos = 0;
  for (int32_t k = 0; k < lines && out.rc == kOk; ++k) {
    // The source position moves with %s, so a format without it runs through all the counters.
    if (have_source && src_pos >= src.length) break;
    // Set when %p is left blank, so that a following %% prints a blank too. With threshold 1,
    // "%5p%%" gives " 12.5%" for 12.5 and six blanks for 0.4.
    bool blank = false;
    for (int32_t i = 0; i < length && out.rc == kOk; ++i) {
      const char c = format[i];
      if (c == '\n') {
        // Buffered text must go out before the line end to keep the order.
        out.Flush();
        if (out.rc == kOk) out.rc = StreamWriteEol(ctx, kFdStdout);
        blank = false;
        continue;
      }
      // A percent sign that ends the format is printed as it stands.
      if (c != '%' || i + 1 >= length) {
        if (c != ' ' && c != '\t') blank = false;
        out.Append(&c, 1);
        continue;
      }
      ++i;
      const int width = ReadNumber(format, length, &i, kMaxProfileFieldWidth);
      // -1 selects the conversion's own default; "%6.2t" gives width 6 and precision 2, while a
      // bare point means 0.
      int precision = -1;
      if (i < length && format[i] == '.') {
        ++i;
        precision = ReadNumber(format, length, &i, kMaxProfilePrecision);
      }
      if (i >= length) break;
      const char conv = format[i];
      if (conv != '%') blank = false;
      switch (conv) {
        case 'l':
          out.Fixed(ctx->profiler.first_line + k, width, precision < 0 ? 0 : precision);
          break;
        case 't':
          out.Fixed(t[k], width, precision < 0 ? 3 : precision);
          break;
        case 'p': {
          // A profile with no time yet gives 0 instead of dividing by zero.
          const double share = total > 0 ? 100 * t[k] / total : 0;
          if (share <= threshold) {
            out.Blanks(width);
            blank = true;
          } else {
            out.Fixed(share, width, precision < 0 ? 1 : precision);
          }
          break;
        }
        case 's': {
          const char* text = nullptr;
          int32_t n = 0;
          if (have_source && NextSourceLine(src, &src_pos, &text, &n)) {
            // The precision limits the bytes shown: "%.30s" cuts longer lines to 30.
            const int32_t most = precision < 0 ? 100000 : precision;
            out.Append(text, n < most ? n : most);
          }
          break;
        }
        case '%':
          out.Append(blank ? " " : "%", 1);
          break;
        default:
          break;
      }
    }
    out.Flush();
  }
  // Buffering is switched off even after a failed write, and the first error is returned.
  int rc = out.rc;
  if (rc == kOk) rc = StreamWriteEol(ctx, kFdStdout);
  (void)StreamSetBuffering(ctx, kFdStdout, 0);
  return rc;
}

int ProfileCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  // The profile counts the caller's functions and is the caller's to switch.
  if (int rc = CheckNotSandboxed(ctx)) return rc;
  if (nargin == 0) {
    if (nargout == 1) return PushLogical(ctx, 0);
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  // The subcommand is the first argument and so the deepest.
  const int first = nargin - 1;
  if (!IsChar(ctx, first)) return kErrWrongType46;
  char word[kMaxCalleeNameLength * 3 + 1];
  int n = 0;
  if (const int rc = CopyTextToBuffer(ctx, first, word, sizeof word - 1, &n); rc != kOk) return rc;
  word[n] = 0;
  auto alone = [&]() { return nargin == 1 ? kOk : kErrTooManyArgin; };
  const char* start_name = nullptr;
  int start_length = 0;
  int rc = kOk;
  if (std::strcmp(word, "on") == 0 || std::strcmp(word, "off") == 0) {
    if ((rc = alone()) != kOk) return rc;
    // The second letter tells "on" from "off". The counters are kept, so counting can resume.
    ctx->profiler.state = word[1] == 'n' ? 1 : 0;
  } else if (std::strcmp(word, "reset") == 0) {
    if ((rc = alone()) != kOk) return rc;
    // The clock word after the counters is not cleared.
    if (ctx->profiler.counter_block > 0)
      std::memset(Counters(ctx), 0, 8 * static_cast<size_t>(ctx->profiler.line_count));
    ctx->profiler.state = 1;
  } else if (std::strcmp(word, "done") == 0) {
    if ((rc = alone()) != kOk) return rc;
    StopProfiling(ctx);
  } else if (std::strcmp(word, "report") == 0) {
    char* format = nullptr;
    int length = 0;
    if (nargin >= 2) {
      if (!IsChar(ctx, 0)) return kErrWrongType;
      if ((rc = GetNativeText(ctx, 0, false, &format, &length)) != kOk) return rc;
    }
    // The report runs while the arguments are still on the stack, since format may point into one
    // of them.
    rc = ProfileReport(ctx, format, length, 1.0);
    if (rc != kOk) return rc;
  } else if (std::strcmp(word, "function") == 0) {
    // This form reaches functions whose names are subcommands: "function" with "reset" profiles a
    // function called reset.
    if (nargin < 2) return kErrTooFewArgin;
    static_assert(sizeof word > kMaxCalleeNameLength);
    if ((rc = CopyTextToBuffer(ctx, 0, word, sizeof word - 1, &n)) != kOk) return rc;
    word[n] = 0;
    start_name = word;
    start_length = n;
  } else {
    start_name = word;
    start_length = n;
  }
  // The name was copied into word, so it outlives the arguments dropped here.
  DropValues(ctx, 0, nargin);
  if (start_name != nullptr)
    if ((rc = StartProfiling(ctx, start_name, start_length)) != kOk) return rc;
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kvx
