// zvpack APP.zv OUT [--runtime EXE] [--credit TEXT] [--max-bytes N]: packs
// an application after a copy of a runtime program. The application is
// loaded (its source kept) into a block set up as the runtime's, made the
// current figure, drawn, and its state written as a stored image (undo
// levels collapsed) after EXE's bytes; OUT is made executable. The runtime
// (morvalen beside zvpack by default, else zvrun) restores the image
// appended to its own file when it starts without an application. Exit
// status 1 on failure, 2 for bad options.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/handlers/draw_dispatch.h"
#include "app/store/framework_errors.h"
#include "engine/core/error_codes.h"
#include "host/file_replace.h"
#include "tools/driver_block.h"
#include "tools/program_options.h"
#include "tools/program_output.h"
#include "tools/zvrun_image.h"

namespace {

using namespace kvx;

constexpr char kHelpText[] =
    "usage: zvpack APP.zv OUT [--runtime EXE] [--credit TEXT] [--max-bytes N]\n"
    "Writes OUT: the runtime EXE (the desktop program beside zvpack, else zvrun)\n"
    "with the loaded application APP.zv stored after it.\n";

int Usage() {
  std::fputs(kHelpText, stderr);
  return 2;
}

// The runtime beside this program: the desktop program when it is there,
// else the headless driver.
std::string DefaultRuntime() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "zvrun";
  const std::string path(self, static_cast<size_t>(n));
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  if (access((folder + "morvalen").c_str(), X_OK) == 0) return folder + "morvalen";
  return folder + "zvrun";
}

// Copies the runtime's bytes; a failed write is marked in `to`.
bool CopyFile(const std::string& from, FileReplacement* to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  char buffer[1 << 16];
  bool ok = true;
  size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    ok = std::fwrite(buffer, 1, n, to->stream()) == n;
    if (!ok) to->Fail(errno);
  }
  ok = ok && std::ferror(in) == 0;
  std::fclose(in);
  return ok;
}

// The failure, its code and the code's text.
int Fail(ZvMemoryBlock* block, const char* what, int rc) {
  char text[kFrameworkErrorTextBytes];
  const char* message = FrameworkErrorText(block, rc, text, sizeof text);
  // A code without a text of its own (10200: the event started nothing).
  const std::string bare = "Error " + std::to_string(rc);
  if (message != nullptr && message[0] != 0 && bare != message)
    std::fprintf(stderr, "zvpack: %s (%d: %s)\n", what, rc, message);
  else
    std::fprintf(stderr, "zvpack: %s (%d)\n", what, rc);
  return 1;
}

// OUT could not be written: the file and the reason.
int FailToWrite(ZvMemoryBlock* block, const char* out, int error) {
  return Fail(block, FileWriteErrorText(out, error).c_str(), FileWriteErrorCode(error));
}

}  // namespace

int main(int argc, char** argv) {
  SetUpProgramOutput("zvpack");
  const char* runtime_option = nullptr;
  const char* credit_option = nullptr;
  std::vector<const char*> files;
  ApplicationHostOptions options = DriverHostOptions();
  ProgramOptions arguments;
  arguments.Text("--runtime", &runtime_option);
  arguments.Text("--credit", &credit_option);
  arguments.Size("--max-bytes", &options.max_bytes, kZvMinBlockBytes, 0xFFFFFFFFu);
  bool help = false;
  arguments.Flag("--help", &help);
  arguments.Operands(&files, 2);
  if (!arguments.Parse(argc, argv)) return Usage();
  if (help) {
    std::fputs(kHelpText, stdout);
    return 0;
  }
  if (files.size() != 2) return Usage();
  const char* app = files[0];
  const char* out = files[1];
  const std::string runtime = runtime_option != nullptr ? runtime_option : DefaultRuntime();
  const std::string credit = credit_option != nullptr ? credit_option : "";

  DriverHost host;
  if (const int rc = SetUpDriverHost(&host, options); rc != kOk)
    return Fail(nullptr, "the memory block could not be set up", rc);
  if (const int rc = LoadDriverApplication(&host, app); rc != kOk)
    return Fail(host.app->block(), "the application could not be loaded", rc);
  const int32_t id = host.app->block()->current_figure;
  // The first draw initialises the instance and fills its display list.
  int rc = DispatchDraw(host.app->block_ref(), id);
  if (rc != kOk) return Fail(host.app->block(), "the application could not be initialised", rc);

  // OUT replaces an earlier file only once it is written whole; a new one is
  // made executable, an earlier one keeps its mode, with execute bits added
  // where it may be read.
  FileReplacement file;
  if (!file.Open(out, 0777)) return FailToWrite(host.app->block(), out, file.error());
  struct stat st {};
  if (fstat(file.descriptor(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0111)
    (void)fchmod(file.descriptor(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
  if (file.stream() == nullptr || !CopyFile(runtime, &file)) {
    if (file.error() != 0) return FailToWrite(host.app->block(), out, file.error());
    return Fail(host.app->block(), "the runtime could not be copied", kErrIoErr);
  }
  const size_t limit = host.app->max_size();
  const uint32_t max = static_cast<uint32_t>(limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : limit);
  rc = DumpImageToFile(&host, &file, credit.c_str(), max);
  if (rc == kOk && !file.Commit()) return FailToWrite(host.app->block(), out, file.error());
  if (rc == kErrIoErr && file.error() != 0) return FailToWrite(host.app->block(), out, file.error());
  if (rc != kOk) return Fail(host.app->block(), "the image could not be written", rc);
  return 0;
}
