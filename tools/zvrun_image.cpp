#include "tools/zvrun_image.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "app/session/data_files.h"
#include "app/session/stored_image.h"
#include "app/store/framework_errors.h"
#include "app/store/image_file.h"
#include "app/store/zv_memory.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/stream.h"
#include "engine/textio/value_source.h"
#include "host/file_replace.h"
#include "host/stored_application.h"

namespace kvx {

namespace {

// ":dump FILE": the image alone in a file, which replaces FILE only once it
// is written whole. A failure to write names the file and the reason.
int CommandDump(DriverHost* host, std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return kZvBlockExpected;
  const std::string path(line.substr(space + 1));
  FileReplacement file;
  int rc = file.Open(path.c_str()) ? kOk : FileWriteErrorCode(file.error());
  if (rc == kOk) rc = DumpImageToFile(host, &file, "", static_cast<uint32_t>(host->app->max_size()));
  if (rc == kOk && !file.Commit()) rc = FileWriteErrorCode(file.error());
  file.Abandon();
  if ((rc == kErrIoErr || rc == kErrFileNotFound) && file.error() != 0) {
    const std::string text = FileWriteErrorText(path, file.error());
    RecordError(BlockEngine(host->app->block()), rc, text.c_str(), -1, false);
  }
  return rc;
}

}  // namespace

int DumpImageToFile(DriverHost* host, FileReplacement* file, const char* credit,
                    uint32_t max_block_size) {
  ImageFileWriter writer;
  writer.file = file->stream();
  if (writer.file == nullptr || std::fseek(writer.file, 0, SEEK_END) != 0) {
    file->Fail(errno);
    return kErrIoErr;
  }
  const int rc = DumpState(host->app->block_ref(), max_block_size, credit,
                           static_cast<int32_t>(std::strlen(credit)), true, &WriteImageItem,
                           &ImageWriterPosition, &writer);
  if (rc != kOk) file->Fail(writer.error != 0 ? writer.error : EIO);
  return rc;
}

int StartFromImage(DriverHost* host, const ApplicationHostOptions& options, const char* image_path) {
  // The file ":dump" wrote, or a program zvpack packed (for zvrun or
  // morvalen alike); without a path the image appended to this program.
  const bool own = image_path == nullptr;
  StoredImageStart start;
  const int rc = RestoreImageFile(host->app.get(), host->extensions.get(), image_path, &start);
  if (rc == kOk) {
    // The restored engine keeps the depth this run was given, not the image's.
    SetMaxCallDepth(BlockEngine(host->app->block()), options.max_call_depth);
    return kOk;
  }
  // Nothing read (a plain runtime, no packed program): the block is as set up.
  if (!start.found) return own ? kOk : rc;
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
