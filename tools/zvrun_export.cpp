#include "tools/zvrun_export.h"

#include <string>

#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "host/platform/figure_export.h"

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
    *rc = rest.empty() ? kErrBadArg : ExportFigurePdf(block_ref, instance, std::string(rest).c_str());
    return true;
  }
  std::string file;
  int width = 0, height = 0;
  if (!SplitSized(rest, &file, &width, &height)) {
    *rc = kErrBadArg;
    return true;
  }
  *rc = name == ":png" ? ExportFigurePng(block_ref, instance, file.c_str(), width, height)
                       : ExportFigureSvg(block_ref, instance, file.c_str(), width, height);
  return true;
}

}  // namespace kvx
