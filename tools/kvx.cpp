// kvx: runs KVX command text from files, from -e TEXT, or line by line from
// standard input. Output channel 1 goes to stdout, channels 2 and 3 to
// stderr; Ctrl+C stops running code with the interruption error.
#include <signal.h>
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
#include "engine/core/errors.h"
#include "host/runtime_setup.h"
#include "tools/command_reader.h"
#include "tools/engine_session.h"
#include "tools/path_counts.h"
#include "tools/program_options.h"
#include "tools/program_output.h"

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
    "usage: kvx [--block-bytes N] [--max-bytes N] [--max-depth N] [--no-lapack]\n"
    "           [--no-fast-paths] [--path-counts] [FILE...]\n"
    "       kvx [the same options] -e TEXT\n"
    "Runs KVX files in order, or the text given with -e (given more than once,\n"
    "the texts run in order as lines of one text); without either, runs the\n"
    "command lines read from standard input (end with Ctrl+D).\n"
    "  --block-bytes N  a smaller first block for the engine, in bytes, that grows\n"
    "                   on overflow (by default the block has its full size at once,\n"
    "                   its memory taken only as it is used)\n"
    "  --max-bytes N    the most the engine's block takes (by default the machine's\n"
    "                   memory, at most 4 GiB)\n"
    "  --max-depth N    the most calls open at once (10000 by default): deeper\n"
    "                   recursion fails with \"Maximum call depth exceeded\"\n"
    "  --no-lapack      the engine's own tables only, without the host's library\n"
    "                   table (and with it the \"=lapack\" built-ins)\n"
    "  --no-fast-paths  every statement through the engine's general steps, as\n"
    "                   KVX_NO_FAST_PATHS=1 in the environment asks: slower, with\n"
    "                   the same results, errors and messages\n"
    "  --path-counts    at exit, how often each of the engine's fast paths was\n"
    "                   taken, on stderr: one line \"name count\" for each taken\n"
    "  --help           this text\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Runs the files, the -e text or the command lines read from standard input
// in the session; the exit status.
int RunAll(kvx::EngineSession* session, const std::string& text, bool has_text,
           const std::vector<const char*>& files);

}  // namespace

int main(int argc, char** argv) {
  kvx::SetUpProgramOutput("kvx");
  bool help = false;
  bool no_lapack = false;
  bool no_fast_paths = false;
  bool path_counts = false;
  // --block-bytes N: a first block that grows on overflow (by default the
  // block spans the whole limit from the start); --max-bytes N: the limit.
  size_t block_bytes = 0, max_bytes = 0;
  size_t max_depth = kvx::kDefaultMaxCallDepth;
  std::string text;
  bool has_text = false;
  std::vector<const char*> files;
  kvx::ProgramOptions options;
  options.Flag("--help", &help);
  options.Flag("-h", &help);
  options.Size("--block-bytes", &block_bytes, 0, kvx::kMaxSessionBlockBytes);
  options.Size("--max-bytes", &max_bytes, 0, kvx::kMaxSessionBlockBytes);
  options.Size("--max-depth", &max_depth, 1, kvx::kMaxCallDepthLimit);
  options.Flag("--no-lapack", &no_lapack);
  options.Flag("--no-fast-paths", &no_fast_paths);
  options.Flag("--path-counts", &path_counts);
  options.Lines("-e", &text, &has_text);
  options.Operands(&files, static_cast<size_t>(argc));
  if (!options.Parse(argc, argv)) return Usage();
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (has_text && !files.empty()) return Usage();
  if (no_fast_paths) kvx::TurnFastPathsOff();
  kvx::EngineSession session;
  if (session.Create(block_bytes, max_bytes) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the engine could not be set up\n");
    return 1;
  }
  kvx::EngineContext* ctx = session.ctx();
  kvx::SetMaxCallDepth(ctx, static_cast<int32_t>(max_depth));
  // The host's library table (clock, environment, "=lapack") and "=fileio"
  // (files for KVX code and library files; open files close at exit), in
  // front of the engine's tables as the runtime registers them.
  kvx::HostLibraries host;
  if (kvx::RegisterHostLibraries(ctx, &host, kvx::HostHooks{}, !no_lapack) != kvx::kOk) {
    std::fprintf(stderr, "kvx: the host libraries could not be registered\n");
    return 1;
  }
  // Library files: the current folder first, then the folder of each script.
  for (const char* file : files)
    if (const char* slash = std::strrchr(file, '/'))
      kvx::AppendLibraryPath(&host.library_path, file, static_cast<int32_t>(slash - file + 1));
  session.AttachFileio(&host.fileio);
  kvx::SetStopCallback(ctx, &StopRequested, 0);
  // Without SA_RESTART: a read at the prompt that Ctrl+C breaks off returns,
  // and the reader clears the line.
  struct sigaction interrupt {};
  interrupt.sa_handler = &OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  (void)sigaction(SIGINT, &interrupt, nullptr);

  const int status = RunAll(&session, text, has_text, files);
  if (path_counts) kvx::PrintPathCounts(session.ctx(), stderr);
  return status;
}

namespace {

int RunAll(kvx::EngineSession* session_ref, const std::string& text, bool has_text,
           const std::vector<const char*>& files) {
  kvx::EngineSession& session = *session_ref;
  kvx::EngineContext* ctx = session.ctx();
  if (has_text) return RunText(&session, text) == kvx::kOk ? 0 : 1;
  if (!files.empty()) {
    for (const char* file : files) {
      std::string source;
      if (!ReadFile(file, &source)) {
        std::fprintf(stderr, "kvx: cannot read %s\n", file);
        return 1;
      }
      if (RunText(&session, source) != kvx::kOk) {
        // The engine's message has the function and line; the file is ours.
        // The file by its name, as the engine names functions.
        const char* slash = std::strrchr(file, '/');
        const char* base = slash != nullptr ? slash + 1 : file;
        char name[64], callee[40];
        const int line = kvx::GetErrorLocation(ctx, name, sizeof name, callee, sizeof callee);
        if (ctx->error_function < 0 && line > 0)
          std::fprintf(stderr, "in %s, line %d\n", base, line);
        else
          std::fprintf(stderr, "in %s\n", base);
        return 1;
      }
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
  kvx::CommandReader reader(isatty(0) != 0, &g_interrupted);
  bool failed = false;
  std::string command;
  while (reader.Next(&command)) {
    if (RunText(&session, command) != kvx::kOk) failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace
