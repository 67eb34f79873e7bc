#include "tools/engine_session.h"

#include <cstdio>
#include <cstring>

#include "engine/compiler/command_text.h"
#include "engine/compiler/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/workspace.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/textio/engine_library.h"
#include "engine/textio/stream.h"

namespace kvx {
namespace {

// Channel 1 goes to stdout, channels 2 and 3 to stderr.
int WriteHook(EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t) {
  FILE* out = nullptr;
  if (fd == kFdStdout) out = stdout;
  else if (fd == kFdStderr || fd == kFdPrompt) out = stderr;
  else return kErrBadFileID;
  if (length < 0) length = static_cast<int32_t>(std::strlen(bytes));
  if (length > 0) std::fwrite(bytes, 1, static_cast<size_t>(length), out);
  if (out == stderr) std::fflush(stdout);
  return kOk;
}

LibraryEntry HostEntry(BuiltinFunction fn, const char* name, int8_t mode) {
  LibraryEntry e{};
  e.function = fn;
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.min_inputs = mode;
  return e;
}

// The host's own library table: the stream hook of channels 1 to 3 and the
// engine's error messages.
const LibraryEntry kHostTable[] = {
    HostEntry(nullptr, "!kvxhost", 0),
    HostEntry(reinterpret_cast<BuiltinFunction>(
                  reinterpret_cast<void (*)()>(const_cast<ErrorMessageRecord*>(kEngineErrorTable))),
              "+errmsgtable", 0),
    HostEntry(reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&WriteHook)),
              "+write", kEolModeLf),
    LibraryEntry{},
};

}  // namespace

int EngineSession::Create(size_t block_bytes) {
  block_.assign((block_bytes + 7) / 8, 0);
  ctx_ = nullptr;
  EngineContext* ctx = nullptr;
  if (const int rc = CreateEngineContext(block_.data(), 8 * block_.size(), &ctx); rc != kOk)
    return rc;
  ResetWorkspace(ctx);
  if (const int rc = RegisterEngineLibrary(ctx); rc != kOk) return rc;
  if (const int rc = RegisterLibrary(ctx, kHostTable, true); rc != kOk) return rc;
  // Line records in compiled code, so that errors name their line.
  SetLineInfoEnabled(ctx, true);
  ctx_ = ctx;
  return kOk;
}

int RunCommandText(EngineContext* ctx, const char* text, int32_t length) {
  int rc = ExecuteCommandLine(ctx, text, length, true);
  if (rc == kErrSuspended) {
    do rc = ExecuteBytecode(ctx, 0);
    while (rc == kErrSuspended || rc == kErrRunAgain);
    // An uncaught error leaves the frames of the run in place; the next
    // command text starts again from the base workspace (a stop in the
    // debugger keeps them for the lines that follow).
    if (rc != kOk && rc != kErrDebugging) UnwindFrames(ctx, 0);
  }
  return rc;
}

bool IsMemoryError(int code) {
  return code == kErrStackOverflow || code == kErrDataOverflow || code == kErrCodeOverflow ||
         code == kErrVarOverflow;
}

}  // namespace kvx
