#include "tools/zvrun_image.h"

#include <cstring>
#include <string>

#include "app/session/data_files.h"
#include "app/session/stored_image.h"
#include "app/store/framework_errors.h"
#include "app/store/image_file.h"
#include "app/store/zv_memory.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/stream.h"
#include "engine/textio/value_source.h"

namespace kvx {

namespace {

// Restores the image of path, which starts where the file's last 4 bytes
// say: 0 for a file ":dump" wrote, after the runtime for a program zvpack
// packed (for zvrun or morvalen alike). A file whose last 4 bytes name no
// place in it is read from its start; the running program (own) only holds
// an image appended to it. 305 when there is none, the block untouched.
int RestoreImageFile(DriverHost* host, const char* path, bool own) {
  ImageFileReader reader;
  const bool opened = own ? OpenAppendedImage(path, &reader)
                          : OpenImageFile(path, -1, &reader) || OpenImageFile(path, 0, &reader);
  if (!opened) return kErrEof;
  uint32_t max = 0;
  std::string credit;
  const int rc = RestoreState(host->app->block_ref(), &max, &credit, nullptr, &ReadImageItem,
                              &ImageReaderPosition, &reader, nullptr, nullptr);
  CloseImageFile(&reader);
  if (rc == kOk && max > 0) host->app->set_max_size(max);
  return rc;
}

// ":dump FILE": the image alone in a new file.
int CommandDump(DriverHost* host, std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return kZvBlockExpected;
  const std::string path(line.substr(space + 1));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return kErrFileNotFound;
  const int rc = DumpImageToFile(host, file, "", static_cast<uint32_t>(host->app->max_size()));
  return std::fclose(file) != 0 && rc == kOk ? kErrIoErr : rc;
}

}  // namespace

int DumpImageToFile(DriverHost* host, std::FILE* file, const char* credit, uint32_t max_block_size) {
  if (std::fseek(file, 0, SEEK_END) != 0) return kErrIoErr;
  ImageFileWriter writer;
  writer.file = file;
  return DumpState(host->app->block_ref(), max_block_size, credit,
                   static_cast<int32_t>(std::strlen(credit)), true, &WriteImageItem,
                   &ImageWriterPosition, &writer);
}

int StartFromImage(DriverHost* host, const ApplicationHostOptions& options, const char* image_path) {
  const bool own = image_path == nullptr;
  const int rc = RestoreImageFile(host, own ? "/proc/self/exe" : image_path, own);
  if (rc == kOk) {
    // The restored engine keeps the depth this run was given, not the image's.
    SetMaxCallDepth(BlockEngine(host->app->block()), options.max_call_depth);
    return kOk;
  }
  // Nothing read (a plain runtime, no packed program): the block is as set up.
  if (rc == kErrEof) return own ? kOk : rc;
  // The block is unusable after a failed restore: start again empty.
  if (const int setup = SetUpDriverHost(host, options); setup != kOk) return setup;
  return own ? kOk : rc;
}

int RunImageCommand(DriverHost* host, std::string_view name, std::string_view line, bool* handled) {
  *handled = true;
  if (name == ":dump") return CommandDump(host, line);
  if (name == ":zvd" || name == ":zvapp") {
    const int rc = SaveApplicationData(host->app->block_ref(), host->app->block()->current_figure,
                                       kFdStdout, name == ":zvapp", kDefaultDumpPrecision);
    std::fflush(stdout);
    return rc;
  }
  *handled = false;
  return kErrNotSupported;
}

}  // namespace kvx
