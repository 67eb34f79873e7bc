#include "tools/engine_session.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/api/engine_setup.h"
#include "engine/compiler/command_text.h"
#include "engine/core/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/engine_services.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/page_moves.h"
#include "engine/core/relocation.h"
#include "engine/core/text_codec.h"
#include "engine/core/variable_heap.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/core/stream.h"
#include "numeric/numeric_libraries.h"
#include "richtext/tex/mathml_values.h"

namespace kvx {
namespace {

// While set, channel 2 and 3 text is kept here instead of printed, so that
// the messages of a command that is retried never show. The first output on
// stdout ends the holding: such a run is never retried, and the messages
// held until then go out before it, in the order the run wrote them.
std::string* g_held_messages = nullptr;
// Bytes written to stdout, so that a run that printed nothing can be retried.
size_t g_stdout_bytes = 0;

// Writes text for stderr after whatever stdout still buffers, so that both
// streams keep the program's order when they go to one pipe or file.
void WriteAfterStdout(const char* bytes, size_t length) {
  std::fflush(stdout);
  if (length > 0) std::fwrite(bytes, 1, length, stderr);
}

// Channel 1 goes to stdout, channels 2 and 3 to stderr.
int WriteHook(EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t) {
  FILE* out = nullptr;
  if (fd == kFdStdout) out = stdout;
  else if (fd == kFdStderr || fd == kFdPrompt) out = stderr;
  else return kErrBadFileID;
  if (length < 0) length = static_cast<int32_t>(std::strlen(bytes));
  if (length <= 0) return kOk;
  const size_t n = static_cast<size_t>(length);
  if (out == stderr) {
    if (g_held_messages != nullptr)
      g_held_messages->append(bytes, n);
    else
      WriteAfterStdout(bytes, n);
    return kOk;
  }
  if (g_held_messages != nullptr) {
    WriteAfterStdout(g_held_messages->data(), g_held_messages->size());
    g_held_messages->clear();
    g_held_messages = nullptr;
  }
  std::fwrite(bytes, 1, n, stdout);
  g_stdout_bytes += n;
  return kOk;
}

// Control requests on the output channels: the host has nothing to clear,
// flush or position there, so channels 1 and 2 accept every request and
// leave its word unchanged.
int ControlTextOutput(EngineContext*, int32_t fd, int32_t, int32_t*, uintptr_t) {
  return fd == kFdStdout || fd == kFdStderr ? kOk : kErrBadFileID;
}

// The host clock of thread slices and sleeps: a state area holds the time
// of its clock's last restart, in seconds.
double SteadyClock(void* state, int, int restart) {
  const double now = std::chrono::duration<double>(
                         std::chrono::steady_clock::now().time_since_epoch()).count();
  double start;
  std::memcpy(&start, state, sizeof start);
  if (restart != 0) std::memcpy(state, &now, sizeof now);
  return now - start;
}

// The host's own library table: the stream hooks of channels 1 to 3 and the
// engine's error messages.
const LibraryEntry kHostTable[] = {
    LibraryRow(RowKind::kLibrary, "kvxhost"),
    LibraryRow(RowKind::kHook, "errmsgtable", {}, RowWord(kEngineErrorTable)),
    LibraryRow(RowKind::kHook, "write", {kEolModeLf}, RowWord(&WriteHook)),
    LibraryRow(RowKind::kHook, "iocontrol", {}, RowWord(&ControlTextOutput)),
    LibraryEntry{},
};

}  // namespace

EngineSession::~EngineSession() {
  if (reserved_ != nullptr) munmap(reserved_, reserved_bytes_);
}

size_t MachineBlockLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return kMaxSessionBlockBytes;
  const uint64_t bytes = uint64_t(pages) * uint64_t(page);
  return bytes < kMaxSessionBlockBytes ? static_cast<size_t>(bytes) : kMaxSessionBlockBytes;
}

int EngineSession::Create(size_t block_bytes, size_t max_bytes) {
  // A first block too small for the engine and its libraries is doubled
  // until they fit, within the limit: the option asks only for a small start.
  const size_t limit = std::max(block_bytes, max_bytes != 0 ? max_bytes : MachineBlockLimit());
  int rc = CreateOnce(block_bytes, max_bytes);
  while (rc != kOk && block_bytes != 0 && block_bytes < limit) {
    block_bytes = std::min(2 * block_bytes, limit);
    rc = CreateOnce(block_bytes, max_bytes);
  }
  return rc;
}

int EngineSession::CreateOnce(size_t block_bytes, size_t max_bytes) {
  ctx_ = nullptr;
  const size_t limit_asked = (max_bytes != 0 ? max_bytes : MachineBlockLimit()) / 8 * 8;
  // A first block above the limit is given as asked.
  size_t limit = std::max(block_bytes / 8 * 8, limit_asked);
  if (reserved_ != nullptr) {
    munmap(reserved_, reserved_bytes_);
    reserved_ = nullptr;
  }
  // Address space only: no access and no memory until the block is laid
  // over it. A process whose address space is limited gets what it allows.
  void* p = MAP_FAILED;
  for (; limit >= kMinContextBlockSize && limit >= block_bytes; limit = limit / 2 / 8 * 8) {
    p = mmap(nullptr, limit, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) break;
  }
  if (p == MAP_FAILED) return kErrInit;
  reserved_ = p;
  reserved_bytes_ = limit;
  const size_t first = block_bytes != 0 ? block_bytes / 8 * 8 : limit;
  // The block is made accessible; its anonymous pages read as zeros and take
  // memory only once written. Past its end the reservation stays closed.
  if (mprotect(reserved_, first, PROT_READ | PROT_WRITE) != 0) return kErrInit;
  block_bytes_ = first;
  EngineContext* ctx = nullptr;
  EngineOptions engine;
  engine.block = reserved_;
  engine.size = block_bytes_;
  // A block that spans its reservation never moves its regions, and its
  // room costs no memory until used: the data stack and the heap get the
  // larger shares, so that one value can take most of the block.
  const RegionSplit reserved_split = ComputeReservedRegionSplit(block_bytes_ - kContextHeaderSize);
  if (block_bytes_ == reserved_bytes_) engine.split = &reserved_split;
  if (const int rc = CreateEngine(engine, &ctx); rc != kOk) return rc;
  // The reservation is one private anonymous mapping of this session's own.
  SetPageMoveMapping(ctx, reserved_, reserved_bytes_);
  name_room_.LendTo(ctx);
  if (const int rc = RegisterNumericLibraries(ctx, &quaternion_, kMathmlLibraryTable); rc != kOk) return rc;
  if (const int rc = RegisterLibrary(ctx, kHostTable, true); rc != kOk) return rc;
  // Source text and output are UTF-8: "é" is one character.
  SelectTextCodec(ctx, 'u');
  // Line records in compiled code, so that errors name their line.
  SetLineInfoEnabled(ctx, true);
  SetTimeSource(ctx, &SteadyClock, &base_clock_, sizeof(double));
  ctx_ = ctx;
  return kOk;
}

bool EngineSession::Grow(int overflow_code) {
  const size_t old_bytes = block_bytes_;
  if (ctx_ == nullptr || old_bytes >= reserved_bytes_) return false;
  const size_t new_bytes = std::min(2 * old_bytes, reserved_bytes_);
  if (StoreContextOffsets(ctx_) != kOk) return false;
  // The block grows where it is: the reservation already holds the pages.
  if (mprotect(reserved_, new_bytes, PROT_READ | PROT_WRITE) != 0) return false;
  if (RelocateContext(ctx_, new_bytes, overflow_code) != kOk) {
    (void)RelocateContext(ctx_, 0, overflow_code);  // the old layout stays in use
    return false;
  }
  block_bytes_ = new_bytes;
  return true;
}

namespace {

// "Expression too large" also refuses a construct whose jumps do not fit 16
// bits, which a larger block does not help. The statement texts are kept in
// half of the free data stack with a record per statement, so a text well
// inside that room did not run out of it.
bool IsStatementTextFull(const EngineContext* ctx, int rc, int32_t length) {
  if (rc != kErrExprTooLarge) return false;
  const int64_t free_bytes = 8 * (int64_t{ctx->data_capacity} - ctx->data_top);
  return int64_t{length} * 16 > free_bytes;
}

// The region a memory code names and its size in bytes, for the message
// of a command that no growth can help; null for another code.
const char* FullRegion(const EngineContext* ctx, int code, uint64_t* bytes) {
  switch (code) {
    case kErrDataOverflow:
    case kErrDataOverflow4:
      *bytes = 8 * uint64_t(ctx->data_capacity);
      return "data stack";
    case kErrVarOverflow:
      *bytes = 8 * uint64_t(ctx->heap_capacity);
      return "variable heap";
    case kErrStackOverflow:
    case kErrStackOverflow2:
      *bytes = 4 * uint64_t(ctx->descriptor_capacity);
      return "descriptor stack";
    case kErrCodeOverflow:
      *bytes = 2 * uint64_t(ctx->code_size);
      return "code area";
    default:
      return nullptr;
  }
}

// A size in whole megabytes, rounded; below a megabyte in kilobytes (at
// least 1), so that a small region's limit does not read "0 MB".
std::string SizeText(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 20))
    return std::to_string((bytes + (uint64_t{1} << 19)) >> 20) + " MB";
  return std::to_string(std::max<uint64_t>(1, (bytes + 512) >> 10)) + " KB";
}

// The bytes of the value that the region named by the code last refused; 0
// when it names no such region.
uint64_t RefusedBytes(const EngineContext* ctx, int code) {
  int64_t words = 0;
  if (code == kErrDataOverflow || code == kErrDataOverflow4) words = ctx->refused_data_words;
  else if (code == kErrVarOverflow) words = ctx->refused_heap_words;
  return words > 0 ? 8 * uint64_t(words) : 0;
}

// The message of a command whose region is full at the block's last size:
// the region and its limit, which is what the value met, and the value
// itself when it alone is larger than the region.
void ReportFullBlock(const EngineContext* ctx, int code, size_t block_bytes) {
  uint64_t bytes = 0;
  if (const char* region = FullRegion(ctx, code, &bytes)) {
    const uint64_t refused = RefusedBytes(ctx, code);
    if (refused > bytes)
      std::fprintf(stderr, "kvx: out of memory: an array of %s exceeds the %s's %s limit\n",
                   SizeText(refused).c_str(), region, SizeText(bytes).c_str());
    else
      std::fprintf(stderr, "kvx: out of memory: the %s's %s limit is reached\n", region,
                   SizeText(bytes).c_str());
  } else
    std::fprintf(stderr, "kvx: out of memory: the engine's %zu KiB block is full\n",
                 block_bytes >> 10);
}

}  // namespace

int EngineSession::Run(const char* text, int32_t length) {
  ctx_->refused_data_words = 0;
  ctx_->refused_heap_words = 0;
  if (!CanGrow()) {
    // The block already spans its reservation: nothing to retry in, so the
    // command runs once with its messages as they come.
    const int rc = RunCommandText(ctx_, text, length);
    std::fflush(stdout);
    if (IsMemoryError(rc)) ReportFullBlock(ctx_, rc, block_bytes());
    return rc;
  }
  int rc;
  std::string held;
  for (;;) {
    held.clear();
    g_held_messages = &held;
    before_.Take(ctx_, block_bytes_);  // the state a retried command starts from again
    const uint32_t files_before = fileio_ != nullptr ? OpenFileioSlots(fileio_) : 0;
    const bool in_debugger = IsSuspendedInDebugger(ctx_);
    rc = ExecuteCommandLine(ctx_, text, length, true);
    // The compiler works in the free data stack: its overflow grows that,
    // and so does a statement text that did not fit in what was left of it.
    int region = rc == kErrCompOutOfMemory || IsStatementTextFull(ctx_, rc, length) ? kErrDataOverflow : rc;
    const bool ran = rc == kErrSuspended;
    if (ran) {
      const size_t printed = g_stdout_bytes;
      const uint64_t writes = fileio_ != nullptr ? fileio_->writes : 0;
      do rc = ExecuteBytecode(ctx_, 0);
      while (rc == kErrSuspended || rc == kErrRunAgain);
      rc = EndRun(ctx_, rc, in_debugger);
      region = rc;
      // A run that printed something or wrote to a file cannot be taken
      // back: it is not retried.
      const bool wrote = fileio_ != nullptr && fileio_->writes != writes;
      if (IsMemoryError(rc) && (g_stdout_bytes != printed || wrote)) {
        g_held_messages = nullptr;
        WriteAfterStdout(held.data(), held.size());
        if (Grow(rc))
          std::fprintf(stderr, "kvx: out of memory: the engine's block grew to %zu KiB for the next command\n",
                       block_bytes() >> 10);
        return rc;
      }
      if (IsMemoryError(rc)) {
        before_.Restore(ctx_);
        if (fileio_ != nullptr) CloseFileioFilesExcept(fileio_, files_before);
      }
    }
    g_held_messages = nullptr;
    if (!IsMemoryError(region) || !Grow(region)) {
      if (!ran) rc = EndRun(ctx_, rc, in_debugger);
      break;
    }
  }
  WriteAfterStdout(held.data(), held.size());
  std::fflush(stdout);
  if (IsMemoryError(rc)) ReportFullBlock(ctx_, rc, block_bytes());
  return rc;
}

int RunCommandText(EngineContext* ctx, const char* text, int32_t length) {
  const bool in_debugger = IsSuspendedInDebugger(ctx);
  int rc = ExecuteCommandLine(ctx, text, length, true);
  if (rc == kErrSuspended) {
    do rc = ExecuteBytecode(ctx, 0);
    while (rc == kErrSuspended || rc == kErrRunAgain);
  }
  return EndRun(ctx, rc, in_debugger);
}

int EndRun(EngineContext* ctx, int rc, bool in_debugger) {
  // A run that ends itself quietly (quitting the debugger) is no failure.
  if (rc == kErrSilentEnd) rc = kOk;
  // An uncaught error leaves the frames of the run in place; the next
  // command text starts again from the base workspace, or, for a command
  // typed while suspended in the debugger, from the suspended function.
  if (rc != kOk && rc != kErrDebugging) {
    UnwindFrames(ctx, in_debugger ? -1 : 0);
    if (!IsSuspendedInDebugger(ctx)) UnwindFrames(ctx, 0);
  }
  // The next command is typed in the debugger as long as a run is suspended.
  if (IsSuspendedInDebugger(ctx)) ctx->error_code = kErrDebugging;
  return rc;
}

// The stack codes include those raised for a variable that did not fit (2, 4).
bool IsMemoryError(int code) {
  return code == kErrStackOverflow || code == kErrStackOverflow2 || code == kErrDataOverflow ||
         code == kErrDataOverflow4 || code == kErrCodeOverflow || code == kErrVarOverflow;
}

}  // namespace kvx
