// kvx: runs KVX command text from files, from -e TEXT, or line by line from
// standard input. Output channel 1 goes to stdout, channels 2 and 3 to
// stderr; Ctrl+C stops running code with the interruption error.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/developer_library.h"
#include "engine/core/context.h"
#include "host/file_io.h"
#include "host/file_or_url.h"
#include "host/host_library_table.h"
#include "tools/command_reader.h"
#include "tools/engine_session.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Answers the engine's stop polls: true once after each Ctrl+C.
bool StopRequested(uintptr_t) {
  if (g_interrupted == 0) return false;
  g_interrupted = 0;
  return true;
}

// Runs one command text; 0 or the error code (its message already printed).
int RunText(kvx::EngineSession* session, const std::string& text) {
  g_interrupted = 0;  // a Ctrl+C typed at the prompt does not stop the next command
  const int rc = session->Run(text.data(), static_cast<int32_t>(text.size()));
  std::fflush(stdout);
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

constexpr char kUsage[] =
    "usage: kvx [--block-bytes N] [--max-bytes N] [--no-lapack] [FILE...]\n"
    "       kvx [--block-bytes N] [--max-bytes N] [--no-lapack] -e TEXT\n"
    "Runs KVX files in order, or the text given with -e; without either, runs\n"
    "the command lines read from standard input (end with Ctrl+D).\n"
    "  --block-bytes N  a smaller first block for the engine, in bytes, that grows\n"
    "                   on overflow (by default the block has its full size at once,\n"
    "                   its memory taken only as it is used)\n"
    "  --max-bytes N    the most the engine's block takes (by default the machine's\n"
    "                   memory, at most 4 GiB)\n"
    "  --no-lapack      the engine's own tables only, without the host's library\n"
    "                   table (and with it the \"=lapack\" built-ins)\n"
    "  --help           this text\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // --block-bytes N: a first block that grows on overflow (by default the
  // block spans the whole limit from the start); --max-bytes N: the limit.
  size_t sizes[2] = {0, 0};
  bool host_table = true;
  for (;;) {
    const bool block = argc >= 3 && std::strcmp(argv[1], "--block-bytes") == 0;
    if (block || (argc >= 3 && std::strcmp(argv[1], "--max-bytes") == 0)) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(argv[2], &end, 10);
      if (end == argv[2] || *end != 0 || n == 0 || n > kvx::kMaxSessionBlockBytes) return Usage();
      sizes[block ? 0 : 1] = static_cast<size_t>(n);
      argv += 2;
      argc -= 2;
    } else if (argc >= 2 && std::strcmp(argv[1], "--no-lapack") == 0) {
      host_table = false;
      ++argv;
      --argc;
    } else {
      break;
    }
  }
  kvx::EngineSession session;
  if (session.Create(sizes[0], sizes[1]) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the engine could not be set up\n");
    return 1;
  }
  kvx::EngineContext* ctx = session.ctx();
  // Library files: the current folder first, then the folder of each script.
  kvx::LibrarySearchPath library_path;
  kvx::SetLibraryPath(&library_path, "", 0);
  for (int i = 1; i < argc && std::strcmp(argv[1], "-e") != 0; ++i)
    if (const char* slash = std::strrchr(argv[i], '/'))
      kvx::AppendLibraryPath(&library_path, argv[i], static_cast<int32_t>(slash - argv[i] + 1));
  const kvx::LibraryFileSource library_files{&library_path, &kvx::ReadFileOrUrl};
  // The host's library table (clock, environment, "=lapack"), in front of
  // the engine's tables as the desktop host registers it.
  kvx::HostLibraryTable host_library;
  if (host_table &&
      kvx::RegisterHostLibraryTable(ctx, &host_library, kvx::HostHooks{}) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the host library table could not be registered\n");
    return 1;
  }
  // "=fileio": files for KVX code and library files; open files close at exit.
  kvx::FileioLibrary fileio;
  if (kvx::RegisterFileioLibrary(ctx, &fileio, &library_files) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the library file reader could not be registered\n");
    return 1;
  }
  session.AttachFileio(&fileio);
  kvx::SetStopCallback(ctx, &StopRequested, 0);
  std::signal(SIGINT, &OnInterrupt);

  if (argc >= 2 && std::strcmp(argv[1], "-e") == 0) {
    if (argc != 3) return Usage();
    return RunText(&session, argv[2]) == kvx::kOk ? 0 : 1;
  }
  if (argc >= 2) {
    for (int i = 1; i < argc; ++i) {
      std::string text;
      if (!ReadFile(argv[i], &text)) {
        std::fprintf(stderr, "kvx: cannot read %s\n", argv[i]);
        return 1;
      }
      if (RunText(&session, text) != kvx::kOk) return 1;
    }
    return 0;
  }
  // Interactive: one command per input line, a construct spread over lines
  // collected until it is closed; errors do not end the session.
  // The debugger, profiler and help commands for the interactive user.
  if (kvx::RegisterLibrary(ctx, kvx::DeveloperLibraryTable(), true) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the developer commands could not be registered\n");
    return 1;
  }
  kvx::CommandReader reader(isatty(0) != 0);
  bool failed = false;
  std::string command;
  while (reader.Next(&command)) {
    if (RunText(&session, command) != kvx::kOk) failed = true;
  }
  return failed ? 1 : 0;
}
