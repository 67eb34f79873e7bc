// Figures written to files through the Qt drawing device without a window:
// PNG and SVG at a given size, PDF on an A4 page through the print path.
// The programs without windows (zvrun) use them to check a figure as a
// picture. Qt runs offscreen when no application object exists yet.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// Each lays the instance's figure out for the picture (redrawing it), draws
// it, and leaves the block's device table and device argument as it found
// them. The figure is laid out in width x height pixels and drawn scaled
// by `scale` (lines and texts too), so the picture has width x scale by
// height x scale pixels of 1/(96 x scale) inch. 0, kErrBadArg for a size
// below 1 or a picture above 16384 pixels, or kErrIoErr when the file
// cannot be written.
[[nodiscard]] int ExportFigurePng(ZvMemoryBlock** block_ref, int32_t instance, const char* path,
                                  int width, int height, double scale = 1);
[[nodiscard]] int ExportFigureSvg(ZvMemoryBlock** block_ref, int32_t instance, const char* path,
                                  int width, int height, double scale = 1);
[[nodiscard]] int ExportFigurePdf(ZvMemoryBlock** block_ref, int32_t instance, const char* path);

}  // namespace kvx
