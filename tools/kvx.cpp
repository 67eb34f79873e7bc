// kvx: runs KVX command text from files, from -e TEXT, or line by line from
// standard input. Output channel 1 goes to stdout, channels 2 and 3 to
// stderr; Ctrl+C stops running code with the interruption error.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/compiler/command_text.h"
#include "engine/compiler/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/workspace.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/textio/stream.h"
#include "host/library_files.h"

namespace {

// The engine's block. Growing it on overflow needs relocation, which the
// driver does not do yet.
constexpr size_t kEngineBlockBytes = size_t{64} << 20;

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

// Runs one command text; 0 or the error code (its message already printed).
int RunText(kvx::EngineContext* ctx, const std::string& text) {
  g_interrupted = 0;  // a Ctrl+C typed at the prompt does not stop the next command
  int rc = kvx::ExecuteCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()), true);
  if (rc == kvx::kErrSuspended) {
    do rc = kvx::ExecuteBytecode(ctx, 0);
    while (rc == kvx::kErrSuspended || rc == kvx::kErrRunAgain);
    // An uncaught error leaves the frames of the run in place; the next
    // command line starts again from the base workspace (a stop in the
    // debugger keeps them for the lines that follow).
    if (rc != kvx::kOk && rc != kvx::kErrDebugging) kvx::UnwindFrames(ctx, 0);
  }
  std::fflush(stdout);
  if (rc != kvx::kOk && IsMemoryError(rc))
    std::fprintf(stderr, "kvx: out of memory: the engine's %zu MiB block is full\n",
                 kEngineBlockBytes >> 20);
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
  std::vector<uint64_t> block(kEngineBlockBytes / sizeof(uint64_t));
  kvx::EngineContext* ctx = nullptr;
  if (kvx::CreateEngineContext(block.data(), kEngineBlockBytes, &ctx) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the engine could not be created\n");
    return 1;
  }
  kvx::ResetWorkspace(ctx);
  if (kvx::RegisterLibrary(ctx, kHostTable, true) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the host library could not be registered\n");
    return 1;
  }
  // Library files: the current folder first, then the folder of each script.
  kvx::LibrarySearchPath library_path;
  kvx::SetLibraryPath(&library_path, "", 0);
  for (int i = 1; i < argc && std::strcmp(argv[1], "-e") != 0; ++i)
    if (const char* slash = std::strrchr(argv[i], '/'))
      kvx::AppendLibraryPath(&library_path, argv[i], static_cast<int32_t>(slash - argv[i] + 1));
  const kvx::LibraryFileSource library_files{&library_path, &kvx::ReadLibraryFileFromDisk};
  kvx::LibraryEntry library_file_table[kvx::kLibraryFileTableEntries];
  if (kvx::RegisterLibraryFiles(ctx, &library_files, library_file_table) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the library file reader could not be registered\n");
    return 1;
  }
  // Line records in compiled code, so that errors name their line.
  kvx::SetLineInfoEnabled(ctx, true);
  kvx::SetStopCallback(ctx, &StopRequested, 0);
  std::signal(SIGINT, &OnInterrupt);

  if (argc >= 2 && std::strcmp(argv[1], "-e") == 0) {
    if (argc != 3) return Usage();
    return RunText(ctx, argv[2]) == kvx::kOk ? 0 : 1;
  }
  if (argc >= 2) {
    for (int i = 1; i < argc; ++i) {
      std::string text;
      if (!ReadFile(argv[i], &text)) {
        std::fprintf(stderr, "kvx: cannot read %s\n", argv[i]);
        return 1;
      }
      if (RunText(ctx, text) != kvx::kOk) return 1;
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
    if (RunText(ctx, line) != kvx::kOk) failed = true;
  }
  return failed ? 1 : 0;
}
