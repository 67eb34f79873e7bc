#include "tools/zvrun_layout.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/store/instance_handle.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_zoom.h"
#include "tools/zvrun_paint.h"

namespace kvx {
namespace {

// The whitespace-separated numbers after the command; false when one is no number.
bool ParseNumbers(std::string_view text, std::vector<double>* out) {
  const std::string copy(text);
  const char* p = copy.c_str();
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0) return true;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) return false;
    out->push_back(v);
    p = end;
  }
}

// The offset from the header of the first figure declaration titled `title`.
int FindFigureByTitle(ZvMemoryBlock* block, int32_t instance, std::string_view title,
                      int32_t* out) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, instance, &header); rc != kOk) return rc;
  for (int32_t at = -1; FindNextRecord(block, instance, &at, kRecordFigure) == kOk;) {
    const RecordText text = RecordString(block, at, 2);
    if (std::string_view(text.text == nullptr ? "" : text.text, text.length) == title) {
      *out = at - header;
      return kOk;
    }
  }
  return kZvUndefElement;
}

// ":subplots": the grid, the interaction mode, then per subplot the title
// of the figure shown ("-" none), the scale type, the grid style, the scale
// lock and the selection.
int PrintSubplots(InstanceHandle& h) {
  ZvMemoryBlock* block = h.block();
  const InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  std::printf("grid %d %d%s mode %d\n", record->rows, record->columns,
              record->free_layout ? " free" : "", GetInteractionMode(block));
  const int32_t n = InstanceSubplotCount(record);
  for (int32_t k = 0; k < n; ++k) {
    const ScaleObject& s = record->subplots[k].scale;
    const RecordText title = GetSubplotFigureTitle(h, k / record->columns, k % record->columns);
    uint32_t type = 0;
    GetScaleType(&s, &type);
    const uint32_t options = GetFigureOptions(&s);
    const char* grid = (options & kOptionGridFull) != 0    ? "full"
                       : (options & kOptionGridBasic) != 0 ? "basic"
                                                            : "none";
    std::printf("%d %.*s type 0x%x grid %s%s%s\n", k, title.text == nullptr ? 1 : title.length,
                title.text == nullptr ? "-" : title.text, type, grid,
                IsScaleLocked(&s) ? " locked" : "", (record->selection >> k & 1u) != 0 ? " selected" : "");
  }
  return kOk;
}

}  // namespace

bool RunLayoutCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc) {
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
  const int32_t id = (*block_ref)->current_figure;
  // The instance is named once for the command and handed down.
  InstanceHandle h(block_ref, id);
  std::vector<double> v;
  if (name == ":draw") {
    *rc = DispatchDraw(h);
  } else if (name == ":watch") {
    *rc = DispatchWatch(h);
    if (*rc == kZvUndefElement) *rc = kOk;  // after the last watch record
  } else if (name == ":rect") {
    *rc = ParseNumbers(rest, &v) && v.size() == 4
              ? SetFigureRect(h, v[0], v[1], v[2], v[3])
              : kErrBadArg;
  } else if (name == ":grid") {
    *rc = ParseNumbers(rest, &v) && v.size() == 2
              ? SetLayoutGrid(h, static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]))
              : kErrBadArg;
  } else if (name == ":select") {
    InstanceRecord* record = h.record();
    uint32_t mask = 0;
    bool valid = ParseNumbers(rest, &v);
    for (double k : v) {
      valid = valid && k >= 0 && k < kMaxSubplots && k == static_cast<int32_t>(k);
      if (valid) mask |= 1u << static_cast<int32_t>(k);
    }
    *rc = record == nullptr ? kZvNonexistentInstance : !valid ? kErrBadArg : kOk;
    if (*rc == kOk) record->selection = mask;
  } else if (name == ":choose") {
    int32_t figure = -1;
    *rc = rest.empty() ? kOk : FindFigureByTitle(*block_ref, id, rest, &figure);
    // The subplot that the choice adds to a free layout is placed beside the
    // first one in pixels, which a figure without a rectangle yet would
    // magnify when it is laid out: it gets a new window's rectangle first,
    // as the desktop program's figure always has one.
    if (*rc == kOk && GetFreeLayoutKind(h, nullptr, nullptr) &&
        LacksFigureRect(h.record()))
      *rc = SetFigureRect(h, 0, kDefaultFigureWidth, 0, kDefaultFigureHeight);
    if (*rc == kOk) *rc = ChoosePlot(h, figure);
  } else if (name == ":undo") {
    *rc = UndoInstance(h);
  } else if (name == ":redo") {
    *rc = RedoInstance(h);
  } else if (name == ":subplots") {
    *rc = PrintSubplots(h);
  } else if (name == ":flags") {
    const InstanceRecord* record = h.record();
    *rc = record == nullptr ? kZvNonexistentInstance : kOk;
    if (record != nullptr) std::printf("0x%x\n", record->flags);
  } else {
    return false;
  }
  return true;
}

}  // namespace kvx
