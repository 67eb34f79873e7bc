#include "tools/zvrun_export.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "host/platform/figure_export_module.h"
#include "host/shared_module.h"

namespace kvx {

namespace {

// "FILE W H": the file is everything before the last two words.
bool SplitSized(std::string_view rest, std::string* file, int* width, int* height) {
  const size_t b = rest.find_last_of(' ');
  if (b == std::string_view::npos || b == 0) return false;
  const size_t a = rest.find_last_of(' ', b - 1);
  if (a == std::string_view::npos || a == 0) return false;
  const std::string sizes(rest.substr(a));
  int position = 0;
  double w = 0, h = 0;
  if (!ParseNumber(sizes.c_str(), static_cast<int>(sizes.size()), &position, &w) ||
      !ParseNumber(sizes.c_str(), static_cast<int>(sizes.size()), &position, &h))
    return false;
  if (!(w >= 1 && w <= 16384 && h >= 1 && h <= 16384)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  *file = std::string(rest.substr(0, a));
  return !file->empty();
}

// The export module beside this program's file: opened on the first
// picture, never closed (the Qt application object it makes lives until the
// process ends), and found again by the loader on later pictures. Null, the
// reason on stderr, when it cannot be opened.
FigureExportEntry OpenExportModule() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return nullptr;
  std::string path(exe, static_cast<size_t>(n));
  path.resize(path.find_last_of('/') + 1);
  path += kFigureExportModuleName;
  const SharedModule module = OpenSharedModule(path.c_str());
  void* entry = FindModuleExport(module, kFigureExportEntryName);
  if (entry == nullptr) {
    std::fprintf(stderr, "zvrun: the picture module %s could not be opened\n", path.c_str());
    CloseSharedModule(module);
    return nullptr;
  }
  return reinterpret_cast<FigureExportEntry>(entry);
}

int ExportFigure(const FigureExportRequest& request) {
  const FigureExportEntry entry = OpenExportModule();
  return entry == nullptr ? kErrNotSupported : entry(&request);
}

}  // namespace

bool RunExportCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc) {
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  if (name != ":png" && name != ":svg" && name != ":pdf") return false;
  const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
  const int32_t instance = (*block_ref)->current_figure;
  if (FindInstance(*block_ref, instance) == nullptr) {
    *rc = kZvNonexistentInstance;
    return true;
  }
  if (name == ":pdf") {
    const std::string path(rest);
    *rc = path.empty() ? kErrBadArg
                       : ExportFigure({block_ref, instance, FigureExportFormat::kPdf, path.c_str(), 0, 0});
    return true;
  }
  std::string file;
  int width = 0, height = 0;
  if (!SplitSized(rest, &file, &width, &height)) {
    *rc = kErrBadArg;
    return true;
  }
  *rc = ExportFigure({block_ref, instance,
                      name == ":png" ? FigureExportFormat::kPng : FigureExportFormat::kSvg,
                      file.c_str(), width, height});
  return true;
}

}  // namespace kvx
