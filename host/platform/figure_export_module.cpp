/*
 * Checks a picture request that arrives through a plain C entry point and passes it to the
 * exporter for its format, returning that exporter's code unchanged.
 */
#include "host/platform/figure_export_module.h"

#include "engine/core/error_codes.h"
#include "host/platform/figure_export.h"

// The module's one export, with C linkage so that it is found by name.
extern "C" int KvxExportFigure(const kvx::FigureExportRequest* r) {
  using kvx::FigureExportFormat;
  if (r == nullptr || r->block_ref == nullptr || r->path == nullptr) return kvx::kErrBadArg;
  switch (r->format) {
    case FigureExportFormat::kPng:
      return kvx::ExportFigurePng(r->block_ref, r->instance, r->path, r->width, r->height,
                                   r->scale);
    case FigureExportFormat::kSvg:
      return kvx::ExportFigureSvg(r->block_ref, r->instance, r->path, r->width, r->height,
                                   r->scale);
    case FigureExportFormat::kPdf:
      return kvx::ExportFigurePdf(r->block_ref, r->instance, r->path);
  }
  // Reached when format holds a value outside the enumerators, such as 4, which its int32_t base
  // can carry.
  return kvx::kErrBadArg;
}
