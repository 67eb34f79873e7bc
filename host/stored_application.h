// The start of a runtime program from a stored application image, one for
// every program that runs one (zvrun and the desktop program): the image is
// read from its file and restored into the program's block, and the
// extension modules it names are loaded from the "ZVRuntimeExt" folder
// beside that file, the folder where the packer found them too.
#pragma once

#include <cstdint>
#include <string>

#include "app/builtins/application_host.h"
#include "app/language/zv_parser.h"
#include "host/extension_loader.h"

namespace kvx {

struct StoredImageStart {
  // The file held an image to read: the block was restored into, and after
  // a failure it holds a partial state that only a fresh block replaces.
  bool found = false;
  std::string credit;  // the image's credit text, after a restore
};

// Restores the image of the file at path: one appended to a program (the
// file's last 4 bytes name its start) or one that starts the file, as
// ":dump" writes it. A null path is the running program's own file, which
// holds only an appended image. 0 with the block's growth limit taken from
// the image; 305 with found false when the file holds no image (the block
// untouched); else the restore's error.
[[nodiscard]] int RestoreImageFile(ApplicationHost* host, ExtensionHost* extensions,
                                   const char* path, StoredImageStart* out);

// The folder extension modules of the application file at path are loaded
// from: "ZVRuntimeExt" beside the file (beside the running program for a
// null path).
std::string ApplicationExtensionFolder(const char* path);

// Loads the modules an application source names ("extension" lines) from
// the folder of an ExtensionSource, for ZvParseRequest::extension; a module
// that is not there is not loaded, and the parse goes on.
struct ExtensionSource {
  ExtensionHost* extensions = nullptr;
  std::string folder;
};
int LoadDeclaredExtension(ZvMemoryBlock* block, const char* name, int32_t length, void* source);

}  // namespace kvx
