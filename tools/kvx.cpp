// kvx: runs KVX command text from files, from -e TEXT, or line by line from
// standard input. Output channel 1 goes to stdout, channels 2 and 3 to
// stderr; Ctrl+C stops running code with the interruption error.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "engine/compiler/command_text.h"
#include "engine/compiler/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/relocation.h"
#include "engine/core/workspace.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/textio/stream.h"

namespace {

// The engine's block: 64 MiB at first, grown by half on each overflow up to
// 1 GiB.
constexpr size_t kEngineBlockBytes = size_t{64} << 20;
constexpr size_t kMaxEngineBlockBytes = size_t{1} << 30;

struct EngineBlock {
  std::vector<uint64_t> words;
  kvx::EngineContext* ctx = nullptr;
};

// While set, channel 2 and 3 text is kept in g_held instead of printed, so
// that the messages of a compilation that is retried never show.
bool g_hold_messages = false;
std::string g_held;

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Answers the engine's stop polls: true once after each Ctrl+C.
bool StopRequested(uintptr_t) {
  if (g_interrupted == 0) return false;
  g_interrupted = 0;
  return true;
}

int WriteHook(kvx::EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t) {
  FILE* out = nullptr;
  if (fd == kvx::kFdStdout) out = stdout;
  else if (fd == kvx::kFdStderr || fd == kvx::kFdPrompt) out = stderr;
  else return kvx::kErrBadFileID;
  if (length < 0) length = static_cast<int32_t>(std::strlen(bytes));
  if (out == stderr && g_hold_messages) {
    if (length > 0) g_held.append(bytes, static_cast<size_t>(length));
    return kvx::kOk;
  }
  if (length > 0) std::fwrite(bytes, 1, static_cast<size_t>(length), out);
  if (out == stderr) std::fflush(stdout);
  return kvx::kOk;
}

kvx::LibraryEntry HostEntry(kvx::BuiltinFunction fn, const char* name, int8_t mode) {
  kvx::LibraryEntry e{};
  e.function = fn;
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.min_inputs = mode;
  return e;
}

// The host's own library table: the stream hook of channels 1 to 3 and the
// engine's error messages.
const kvx::LibraryEntry kHostTable[] = {
    HostEntry(nullptr, "!kvxhost", 0),
    HostEntry(reinterpret_cast<kvx::BuiltinFunction>(
                  reinterpret_cast<void (*)()>(const_cast<kvx::ErrorMessageRecord*>(kvx::kEngineErrorTable))),
              "+errmsgtable", 0),
    HostEntry(reinterpret_cast<kvx::BuiltinFunction>(reinterpret_cast<void (*)()>(&WriteHook)),
              "+write", kvx::kEolModeLf),
    kvx::LibraryEntry{},
};

bool IsMemoryError(int code) {
  return code == kvx::kErrStackOverflow || code == kvx::kErrDataOverflow ||
         code == kvx::kErrCodeOverflow || code == kvx::kErrVarOverflow;
}

// Moves the engine into a block half as large again, the region named by the
// overflow code receiving the growth; false at the limit or on no memory.
bool GrowBlock(EngineBlock* b, int code) {
  const size_t old_bytes = b->words.size() * sizeof(uint64_t);
  if (old_bytes >= kMaxEngineBlockBytes) return false;
  const size_t new_bytes = std::min(old_bytes + old_bytes / 2, kMaxEngineBlockBytes) & ~size_t{7};
  if (kvx::StoreContextOffsets(b->ctx) != kvx::kOk) return false;
  std::vector<uint64_t> bigger;
  try {
    bigger.resize(new_bytes / sizeof(uint64_t));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::memcpy(bigger.data(), b->words.data(), old_bytes);
  auto* moved = reinterpret_cast<kvx::EngineContext*>(bigger.data());
  if (kvx::RelocateContext(moved, new_bytes, code) != kvx::kOk) return false;
  b->words.swap(bigger);
  b->ctx = moved;
  return true;
}

// Runs one command text; 0 or the error code (its message already printed).
// An overflow while compiling grows the block and compiles again (nothing has
// run yet); one while running grows the block for the commands that follow.
int RunText(EngineBlock* b, const std::string& text) {
  g_interrupted = 0;  // a Ctrl+C typed at the prompt does not stop the next command
  int rc;
  for (;;) {
    g_hold_messages = true;
    g_held.clear();
    rc = kvx::ExecuteCommandLine(b->ctx, text.data(), static_cast<int32_t>(text.size()), true);
    g_hold_messages = false;
    if (!IsMemoryError(rc) || !GrowBlock(b, rc)) break;
  }
  std::fflush(stdout);
  std::fwrite(g_held.data(), 1, g_held.size(), stderr);
  kvx::EngineContext* ctx = b->ctx;
  if (rc == kvx::kErrSuspended) {
    do rc = kvx::ExecuteBytecode(ctx, 0);
    while (rc == kvx::kErrSuspended || rc == kvx::kErrRunAgain);
    // An uncaught error leaves the frames of the run in place; the next
    // command line starts again from the base workspace (a stop in the
    // debugger keeps them for the lines that follow).
    if (rc != kvx::kOk && rc != kvx::kErrDebugging) kvx::UnwindFrames(ctx, 0);
  }
  std::fflush(stdout);
  if (IsMemoryError(rc)) {
    if (GrowBlock(b, rc))
      std::fprintf(stderr, "kvx: out of memory: the engine's block grew to %zu MiB for the next command\n",
                   (b->words.size() * sizeof(uint64_t)) >> 20);
    else
      std::fprintf(stderr, "kvx: out of memory: the engine's %zu MiB block is full\n",
                   (b->words.size() * sizeof(uint64_t)) >> 20);
  }
  return rc;
}

bool ReadFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: kvx [FILE...] | kvx -e TEXT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  EngineBlock block;
  block.words.resize(kEngineBlockBytes / sizeof(uint64_t));
  kvx::EngineContext*& ctx = block.ctx;
  if (kvx::CreateEngineContext(block.words.data(), kEngineBlockBytes, &ctx) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the engine could not be created\n");
    return 1;
  }
  kvx::ResetWorkspace(ctx);
  if (kvx::RegisterLibrary(ctx, kHostTable, true) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the host library could not be registered\n");
    return 1;
  }
  // Line records in compiled code, so that errors name their line.
  kvx::SetLineInfoEnabled(ctx, true);
  kvx::SetStopCallback(ctx, &StopRequested, 0);
  std::signal(SIGINT, &OnInterrupt);

  if (argc >= 2 && std::strcmp(argv[1], "-e") == 0) {
    if (argc != 3) return Usage();
    return RunText(&block, argv[2]) == kvx::kOk ? 0 : 1;
  }
  if (argc >= 2) {
    for (int i = 1; i < argc; ++i) {
      std::string text;
      if (!ReadFile(argv[i], &text)) {
        std::fprintf(stderr, "kvx: cannot read %s\n", argv[i]);
        return 1;
      }
      if (RunText(&block, text) != kvx::kOk) return 1;
    }
    return 0;
  }
  // Interactive: one command line per input line; errors do not end the session.
  const bool tty = isatty(0) != 0;
  bool failed = false;
  std::string line;
  for (;;) {
    if (tty) {
      std::fputs(">> ", stderr);
      std::fflush(stderr);
    }
    if (!std::getline(std::cin, line)) break;
    if (RunText(&block, line) != kvx::kOk) failed = true;
  }
  return failed ? 1 : 0;
}
