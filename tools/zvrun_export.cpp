/*
 * Writes the current figure to a picture file by handing a request to a separately loaded module.
 * RunExportCommand checks the instance, then the arguments, and only then calls ExportFigure, so a
 * mistyped line never loads the module. The module's entry point does the drawing, and its return
 * value becomes the command's code.
 */
#include "tools/zvrun_export.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/store/framework_errors.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "host/platform/figure_export_module.h"
#include "host/shared_module.h"

namespace kvx {

namespace {

// "FILE W H [SCALE]": the file is everything before the last two numbers,
// or the last three when they all are numbers.
bool SplitSized(std::string_view rest, std::string* file, int* width, int* height, double* scale) {
  // Filled from the right end of the line, which lets the file name contain spaces.
  std::string_view words[3];
  size_t end = rest.size();
  int found = 0;
  for (; found < 3; ++found) {
    const size_t space = end == 0 ? std::string_view::npos : rest.find_last_of(' ', end - 1);
    // A space at position 0 ends the search as well, since no file name would be left in front of
    // it.
    if (space == std::string_view::npos || space == 0) break;
    words[found] = rest.substr(space + 1, end - space - 1);
    end = space;
  }
  double v[3] = {0, 0, 0};
  int numbers = 0;
  for (; numbers < found; ++numbers) {
    const std::string word(words[numbers]);
    int position = 0;
    // An empty word, as a trailing space produces, is no number; as the last word it makes the
    // whole line invalid.
    if (word.empty() || !ParseNumber(word.c_str(), static_cast<int>(word.size()), &position,
                                     &v[numbers]) ||
        position != static_cast<int>(word.size()))
      break;
  }
  if (numbers < 2) return false;
  // For "a b.png 640 480 2" the words are "2", "480", "640", so v[2] is the width, v[1] the height
  // and v[0] the scale. Without a scale the width is v[1] and the height v[0]. A file name ending
  // in a separate number therefore needs the scale written out: "plot 3 640 480" reads 3 as the
  // width.
  const int used = numbers >= 3 ? 3 : 2;  // words[0] is the last word
  const double w = v[used - 1], h = v[used - 2];
  *scale = used == 3 ? v[0] : 1;
  // Tested as doubles before the casts, so NaN and values too large for an int never reach them.
  if (!(w >= 1 && w <= 16384 && h >= 1 && h <= 16384)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  size_t cut = rest.size();
  // Each word goes with the space before it: the 17 characters of "a b.png 640 480 2" lose 2, 4
  // and 4, leaving the 7 of "a b.png".
  for (int k = 0; k < used; ++k) cut -= words[k].size() + 1;
  *file = std::string(rest.substr(0, cut));
  return !file->empty();
}

// The export module beside this program's file: opened on the first
// picture, never closed (the Qt application object it makes lives until the
// process ends), and found again by the loader on later pictures. Null, the
// reason on stderr, when it cannot be opened.
FigureExportEntry OpenExportModule() {
  char exe[4096];
  // readlink does not terminate its result, so the path is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return nullptr;
  std::string path(exe, static_cast<size_t>(n));
  // Keeps the directory with its slash, ready for the module's name.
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
  if (RunningInstanceRecord(*block_ref, instance) == nullptr) {
    *rc = kZvNonexistentInstance;
    return true;
  }
  if (name == ":pdf") {
    // All of the rest is the file name, spaces included; the request carries 0 for both sizes.
    const std::string path(rest);
    if (path.empty()) {
      std::printf(":pdf FILE: FILE is the PDF file to write\n");
      *rc = kErrBadArg;
      return true;
    }
    *rc = ExportFigure({block_ref, instance, FigureExportFormat::kPdf, path.c_str(), 0, 0, 1});
    return true;
  }
  std::string file;
  int width = 0, height = 0;
  double scale = 1;
  if (!SplitSized(rest, &file, &width, &height, &scale)) {
    std::printf("%.*s FILE W H [S]: FILE is the file to write, W and H the size in pixels "
                "(1 to 16384), S the scale (default 1: 96 dpi)\n",
                static_cast<int>(name.size()), name.data());
    *rc = kErrBadArg;
    return true;
  }
  *rc = ExportFigure({block_ref, instance,
                      name == ":png" ? FigureExportFormat::kPng : FigureExportFormat::kSvg,
                      file.c_str(), width, height, scale});
  return true;
}

}  // namespace kvx
