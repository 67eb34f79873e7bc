#include "engine/core/stream.h"

#include "engine/core/call_frame.h"

#include <cstring>

#include "engine/core/registry.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"

namespace kvx {
namespace {

// ---- Hook entries ------------------------------------------------------------

// The next entry named `name` after `after` (none: the first) in registry
// order that has a function; entries without one are skipped.
const LibraryEntry* NextHook(EngineContext* ctx, const char* name, const LibraryEntry* after) {
  const LibraryEntry* e = after;
  for (;;) {
    e = FindBuiltin(ctx, name, e, 0, nullptr);
    if (e == nullptr || e->function != nullptr) return e;
  }
}

// The selector a hook receives: its own, or the context default when 0.
uintptr_t HookAux(const EngineContext* ctx, const LibraryEntry* e) {
  return EntrySelector(ctx, *e);
}

// The entry's minimum-inputs byte, which stream hooks use as their mode.
int8_t HookMode(const LibraryEntry* e) { return e->min_inputs; }

// Hook entries hold functions of their own signatures in the function word;
// the cast goes through the generic function type.
template <typename Fn>
Fn HookFunction(const LibraryEntry* e) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(e->function));
}

// ---- Redirection -------------------------------------------------------------

bool IsRedirectable(int32_t fd) { return fd == kFdStdout || fd == kFdStderr; }
int32_t TargetOf(const EngineContext* ctx, int32_t fd) {
  return ctx->redirection.target[fd - 1];
}
bool CopiesOf(const EngineContext* ctx, int32_t fd) {
  return ctx->redirection.copy[fd - 1] != 0;
}

// A plain (non-copy) redirection replaces fd by its target, one step only.
int32_t ApplyPlainRedirect(const EngineContext* ctx, int32_t fd) {
  if (IsRedirectable(fd) && TargetOf(ctx, fd) != fd && !CopiesOf(ctx, fd)) {
    return TargetOf(ctx, fd);
  }
  return fd;
}

// Runs `pass` for fd and then for every copy target along the chain of copy
// redirections. Each of fd 1 and 2 is passed at most once, so a chain
// 1 -> 2 -> 3 of copies reaches all three and a copy loop ends. The result of
// the last pass is returned; a pass failing with a code other than 0 and 301
// ends the chain with that code.
template <typename Pass>
int RunRedirected(EngineContext* ctx, int32_t fd, Pass pass) {
  fd = ApplyPlainRedirect(ctx, fd);
  bool visited[2] = {false, false};
  for (;;) {
    int result = pass(fd);
    if (result != kOk && result != kErrBadFileID) return result;
    if (!IsRedirectable(fd) || TargetOf(ctx, fd) == fd || !CopiesOf(ctx, fd)) return result;
    visited[fd - 1] = true;
    int32_t target = TargetOf(ctx, fd);
    if (IsRedirectable(target) && visited[target - 1]) return result;
    fd = target;
  }
}

// ---- Output ------------------------------------------------------------------

// End-of-line bytes of an output hook of the given mode.
int32_t EolBytes(int8_t mode, char out[2]) {
  if (mode == kEolModeLf) {
    out[0] = '\n';
    return 1;
  }
  if (mode == kEolModeCrLf) {
    out[0] = '\r';
    out[1] = '\n';
    return 2;
  }
  out[0] = '\r';
  return 1;
}

// Offers the text (or, with eol, each hook's end of line) to the "+write"
// hooks in order until one takes it.
int WritePass(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, bool eol) {
  int result = kErrBadFileID;
  for (const LibraryEntry* e = NextHook(ctx, "+write", nullptr); e != nullptr;
       e = NextHook(ctx, "+write", e)) {
    char seq[2];
    const char* data = bytes;
    int32_t n = length;
    if (eol) {
      n = EolBytes(HookMode(e), seq);
      data = seq;
    }
    result = HookFunction<StreamWriteHook>(e)(ctx, fd, data, n, HookAux(ctx, e));
    if (result != kErrBadFileID) return result;
  }
  return result;
}

// The display channels and the capture buffer: all a sandboxed frame may
// write to.
bool IsDisplayChannel(int32_t fd) {
  return (fd >= kFdStdout && fd <= kFdPrompt) || fd == kFdCapture;
}

// 403 when a sandboxed frame runs and fd is not a display channel. Every
// write passes here, whichever built-in makes it, and so does every
// descriptor a redirection leads it to.
int CheckSandboxedWrite(EngineContext* ctx, int32_t fd) {
  return IsDisplayChannel(fd) ? kOk : CheckNotSandboxed(ctx);
}

int WriteThroughHooks(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length,
                      bool eol) {
  if (NextHook(ctx, "+write", nullptr) == nullptr) {
    int32_t first = ApplyPlainRedirect(ctx, fd);
    if (int e = CheckSandboxedWrite(ctx, first)) return e;
    return (first >= kFdStdout && first <= kFdPrompt) ? kOk : kErrBadFileID;
  }
  return RunRedirected(ctx, fd, [&](int32_t target) {
    if (int e = CheckSandboxedWrite(ctx, target)) return e;
    return WritePass(ctx, target, bytes, length, eol);
  });
}

// Appends to the capture buffer; text that does not fit changes nothing.
int CaptureAppend(EngineContext* ctx, const char* bytes, int32_t length) {
  CaptureBuffer& cap = ctx->capture;
  if (cap.buffer == nullptr || cap.length == nullptr) return kOk;
  int64_t used = *cap.length;
  if (used < 0 || used + length > cap.capacity) return kErrDataOverflow;
  std::memcpy(cap.buffer + used, bytes, static_cast<size_t>(length));
  *cap.length = static_cast<int32_t>(used + length);
  return kOk;
}

}  // namespace

int StreamWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length) {
  if (length < 0) length = bytes != nullptr ? static_cast<int32_t>(std::strlen(bytes)) : 0;
  if (int e = CheckSandboxedWrite(ctx, fd)) return e;
  if (fd == kFdCapture) return CaptureAppend(ctx, bytes, length);
  return WriteThroughHooks(ctx, fd, bytes, length, false);
}

int StreamWriteEol(EngineContext* ctx, int32_t fd) {
  if (int e = CheckSandboxedWrite(ctx, fd)) return e;
  if (fd == kFdCapture) return CaptureAppend(ctx, "\n", 1);
  return WriteThroughHooks(ctx, fd, nullptr, 0, true);
}

int StreamSetBuffering(EngineContext* ctx, int32_t fd, int on) {
  if (fd == kFdCapture) return kOk;
  uint8_t flag = on ? 1 : 0;
  return RunRedirected(ctx, fd, [&](int32_t target) {
    for (const LibraryEntry* e = NextHook(ctx, "+iocbuffering", nullptr); e != nullptr;
         e = NextHook(ctx, "+iocbuffering", e)) {
      int r = HookFunction<StreamBufferingHook>(e)(ctx, target, flag, HookAux(ctx, e));
      if (r != kErrBadFileID) return r;
    }
    return static_cast<int>(kErrBadFileID);
  });
}

int StreamIoControl(EngineContext* ctx, int32_t fd, int32_t request, int32_t argument,
                    int32_t* word_out, uint8_t* flag_out) {
  for (const LibraryEntry* e = NextHook(ctx, "+iocontrol", nullptr); e != nullptr;
       e = NextHook(ctx, "+iocontrol", e)) {
    int32_t word = argument;
    int r = HookFunction<StreamIoControlHook>(e)(ctx, fd, request, &word, HookAux(ctx, e));
    if (r == kErrBadFileID) continue;
    if (request == kIocEof && flag_out != nullptr) *flag_out = word != 0 ? 1 : 0;
    if ((request == kIocTell || request == kIocBytesAvailable) && word_out != nullptr) {
      *word_out = word;
    }
    return r;
  }
  return kErrBadFileID;
}

namespace {

bool CrPendingOn(const EngineContext* ctx, int32_t fd) {
  return ctx->stream_cr_pending != 0 && ctx->stream_cr_pending_fd == fd;
}
void SetCrPending(EngineContext* ctx, int32_t fd, bool pending) {
  ctx->stream_cr_pending = pending ? 1 : 0;
  ctx->stream_cr_pending_fd = pending ? fd : 0;
}

// Reads one line byte by byte from a hook that cannot read lines itself. A
// line ends at LF, CR or CR LF; after a CR the LF that may follow is skipped
// by the next line read of the same descriptor, so CR LF text reads as one
// line per line. *handled is false when the hook does not own fd.
int ReadLineByBytes(EngineContext* ctx, const LibraryEntry* e, int32_t fd, char* buffer,
                    int32_t capacity, int32_t* count, bool* handled) {
  StreamReadHook fn = HookFunction<StreamReadHook>(e);
  uintptr_t aux = HookAux(ctx, e);
  int32_t n = 0;
  *handled = true;
  *count = 0;
  while (n < capacity) {
    int32_t got = 0;
    int r = fn(ctx, fd, buffer + n, 1, &got, aux);
    if (r == kErrBadFileID) {
      *handled = false;
      return r;
    }
    if (r == kErrEof && n > 0) {
      SetCrPending(ctx, fd, false);
      *count = n;
      return kOk;
    }
    if (r != kOk) {
      *count = n;
      return r;
    }
    if (got == 0) {
      *count = n;
      return kErrWait;
    }
    char b = buffer[n];
    if (CrPendingOn(ctx, fd)) {
      SetCrPending(ctx, fd, false);
      if (b == '\n') continue;
    }
    if (b == '\n' || b == '\r') {
      buffer[n] = '\n';
      *count = n + 1;
      if (b == '\r') SetCrPending(ctx, fd, true);
      return kOk;
    }
    ++n;
  }
  *count = n;
  return kOk;
}

}  // namespace

int StreamRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t capacity, int line_mode,
               int32_t* count) {
  int32_t dummy = 0;
  if (count == nullptr) count = &dummy;
  int result = kErrBadFileID;
  for (const LibraryEntry* e = NextHook(ctx, "+read", nullptr); e != nullptr;
       e = NextHook(ctx, "+read", e)) {
    if (line_mode && HookMode(e) == 0) {
      bool handled = false;
      int r = ReadLineByBytes(ctx, e, fd, buffer, capacity, count, &handled);
      if (handled) return r;
      continue;
    }
    result = HookFunction<StreamReadHook>(e)(ctx, fd, buffer, capacity, count,
                                             HookAux(ctx, e));
    if (result != kErrBadFileID) {
      if (CrPendingOn(ctx, fd)) SetCrPending(ctx, fd, false);
      return result;
    }
  }
  if (fd == kFdStdin) return kErrEof;
  return result;
}

int32_t ReserveFileIds(EngineContext* ctx, int32_t n) {
  int32_t first = ctx->next_file_id;
  ctx->next_file_id = static_cast<int32_t>(static_cast<uint32_t>(first) +
                                           static_cast<uint32_t>(n));
  return first;
}

int StreamClose(EngineContext* ctx, int32_t fd) {
  if (fd == kFdAll || CrPendingOn(ctx, fd)) SetCrPending(ctx, fd, false);
  int result = kErrBadFileID;
  for (const LibraryEntry* e = NextHook(ctx, "+fclose", nullptr); e != nullptr;
       e = NextHook(ctx, "+fclose", e)) {
    result = HookFunction<StreamCloseHook>(e)(ctx, fd, HookAux(ctx, e));
    if (fd == kFdAll) {
      if (result != kOk && result != kErrBadFileID) return result;
    } else if (result != kErrBadFileID) {
      return result;
    }
  }
  return result;
}

int StreamSetRedirect(EngineContext* ctx, int32_t fd, int32_t target, int copy) {
  if (!IsRedirectable(fd)) return kErrBadFileID;
  ctx->redirection.target[fd - 1] = target;
  ctx->redirection.copy[fd - 1] = copy ? 1 : 0;
  return kOk;
}

void StreamSetCapture(EngineContext* ctx, uint8_t* buffer, int32_t capacity, int32_t* length) {
  if (buffer == nullptr) {
    ctx->capture.buffer = nullptr;
    ctx->capture.capacity = 0;
    ctx->capture.length = nullptr;
    return;
  }
  ctx->capture.buffer = buffer;
  ctx->capture.capacity = capacity;
  ctx->capture.length = length;
}

int CheckWritableFd(EngineContext* ctx, int32_t fd) {
  fd = ApplyPlainRedirect(ctx, fd);
  if (fd >= 0 && fd < kFdFirstProvider) return kOk;
  for (const LibraryEntry* e = NextHook(ctx, "+write", nullptr); e != nullptr;
       e = NextHook(ctx, "+write", e)) {
    int r = HookFunction<StreamWriteHook>(e)(ctx, fd, "", 0, HookAux(ctx, e));
    if (r != kErrBadFileID) return r;
  }
  return kErrBadFileID;
}

void GetHostEolSequence(EngineContext* ctx, char out[3]) {
  out[0] = '\n';
  out[1] = 0;
  out[2] = 0;
  for (const LibraryEntry* e = NextHook(ctx, "+write", nullptr); e != nullptr;
       e = NextHook(ctx, "+write", e)) {
    int r = HookFunction<StreamWriteHook>(e)(ctx, kFdStdout, "", 0, HookAux(ctx, e));
    if (r == kErrBadFileID) continue;
    if (r == kOk) {
      char seq[2];
      int32_t n = EolBytes(HookMode(e), seq);
      out[0] = seq[0];
      out[1] = n == 2 ? seq[1] : 0;
    }
    return;
  }
}

}  // namespace kvx
