// zvrun's commands for stored images and data files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "host/file_replace.h"
#include "tools/driver_block.h"

namespace kvx {

// Without an application: restores the image of `image_path` (0 or the
// restore's error), or, without one, an image appended to this program's
// own file; a program without a valid image starts empty (0). A failed
// restore leaves a fresh block behind.
[[nodiscard]] int StartFromImage(DriverHost* host, const ApplicationHostOptions& options,
                                 const char* image_path);

// ":dump FILE", ":zvd", ":zvapp": *handled tells whether the name was one
// of them; the command's code.
[[nodiscard]] int RunImageCommand(DriverHost* host, std::string_view name, std::string_view line,
                                  bool* handled);

// Writes the block's state as an image at the end of the file being
// written (the image's start is its current end); 0 or the dump's error,
// which is also marked in the file (its Commit then refuses).
[[nodiscard]] int DumpImageToFile(DriverHost* host, FileReplacement* file, const char* credit,
                                  uint32_t max_block_size);

}  // namespace kvx
