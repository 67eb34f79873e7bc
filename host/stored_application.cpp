/*
 * Opens a stored image, restores it into the host's block and hands back its credit text. During
 * the restore, RestoreState calls back into this code for each extension name, and the
 * ExtensionSource passed along carries the module host and the folder to scan. Only after a
 * successful restore is the growth limit applied.
 */
#include "host/stored_application.h"

#include <filesystem>
#include <system_error>

#include "app/language/application_loading.h"
#include "app/session/stored_image.h"
#include "app/store/image_file.h"
#include "engine/core/error_codes.h"

namespace kvx {
namespace {

constexpr char kOwnFile[] = "/proc/self/exe";

// The loader the restore calls once for every name of the image's list.
void LoadImageExtension(ZvMemoryBlock* block, const char* name, int32_t length, void* source) {
  (void)LoadDeclaredExtension(block, name, length, source);
}

}  // namespace

std::string ApplicationExtensionFolder(const char* path) {
  std::string folder;
  if (path == nullptr) {
    folder = ProgramFolder();
  } else {
    // The error_code overload reports failure without throwing; the folder then stays empty and
    // becomes "." below. For example, "/opt/a/x.img" gives "/opt/a/ZVRuntimeExt".
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    folder = ec ? std::string() : absolute.parent_path().string();
  }
  return (folder.empty() ? std::string(".") : folder) + "/" + kRuntimeExtensionFolder;
}

int LoadDeclaredExtension(ZvMemoryBlock* block, const char* name, int32_t length, void* source) {
  auto* s = static_cast<ExtensionSource*>(source);
  // The folder scan answers 0 whether or not a module matched.
  (void)LoadExtensionsForEngine(block, &LoadFrameworkExtensions, s->extensions, 'a',
                                s->folder.c_str(), false, name, length);
  return kOk;
}

int RestoreImageFile(ApplicationHost* host, ExtensionHost* extensions, const char* path,
                     StoredImageStart* out) {
  out->found = false;
  ImageFileReader reader;
  // The open at 0 is tried only after the one at -1 has failed.
  const bool opened = path == nullptr ? OpenAppendedImage(kOwnFile, &reader)
                                      : OpenImageFile(path, -1, &reader) ||
                                            OpenImageFile(path, 0, &reader);
  if (!opened) return kErrEof;
  out->found = true;
  // Lives on this stack frame, as RestoreState passes its address to LoadImageExtension.
  ExtensionSource source{extensions, ApplicationExtensionFolder(path)};
  uint32_t max = 0;
  const int rc = RestoreState(host->block_ref(), &max, &out->credit, nullptr, &ReadImageItem,
                              &ImageReaderPosition, &reader, &LoadImageExtension, &source);
  // Closed before rc is looked at, so a failed restore releases the reader too.
  CloseImageFile(&reader);
  if (rc == kOk && max > 0) host->set_max_size(max);
  return rc;
}

}  // namespace kvx
