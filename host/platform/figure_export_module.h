// The picture export as a module of its own: the Qt drawing code of
// figure_export.h built into a shared object that a program without
// windows opens on its first picture, so that its start loads no Qt
// library. The module takes the framework calls it makes from the program
// that opens it (the program exports its symbols). This header needs no Qt.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

enum class FigureExportFormat : int32_t { kPng = 1, kSvg = 2, kPdf = 3 };

// One picture: the instance's figure into the file, laid out at width and
// height in pixels and drawn scaled by scale (PNG, SVG; a PDF is an A4 page).
struct FigureExportRequest {
  ZvMemoryBlock** block_ref;
  int32_t instance;
  FigureExportFormat format;
  const char* path;
  int32_t width;
  int32_t height;
  double scale;
};

// The module's file name, looked for beside the program, and its entry.
inline constexpr char kFigureExportModuleName[] = "figure_export.so";
inline constexpr char kFigureExportEntryName[] = "KvxExportFigure";
// The entry: the code of ExportFigurePng, ExportFigureSvg or ExportFigurePdf.
using FigureExportEntry = int (*)(const FigureExportRequest* request);

}  // namespace kvx
