#include "tools/program_output.h"

#include <stdio_ext.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace kvx {
namespace {

// The program's name for the message, set once before the handler can run.
const char* g_program = "program";

void CloseStandardOutput() {
  const bool pending = __fpending(stdout) != 0;
  const bool failed_before = std::ferror(stdout) != 0;
  errno = 0;
  const bool close_failed = std::fclose(stdout) != 0;
  const int error = close_failed ? errno : 0;
  // A closed descriptor 1 that was never written to is no failure.
  if (!failed_before && (!close_failed || (error == EBADF && !pending))) return;
  if (error != 0)
    std::fprintf(stderr, "%s: standard output could not be written: %s\n", g_program,
                 std::strerror(error));
  else
    std::fprintf(stderr, "%s: standard output could not be written\n", g_program);
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

void SetUpProgramOutput(const char* program) {
  g_program = program;
  std::signal(SIGXFSZ, SIG_IGN);
  std::atexit(&CloseStandardOutput);
}

}  // namespace kvx
