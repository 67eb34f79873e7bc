#include "tools/zvrun_mouse.h"

#include <cstdio>
#include <string>

#include "app/figures/figure_layout.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "app/store/var_store.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "plotting/interaction/cursor_keys.h"
#include "plotting/interaction/hit_test.h"
#include "plotting/interaction/interaction_modes.h"
#include "plotting/interaction/mouse_drag.h"
#include "plotting/interaction/mouse_hover.h"
#include "plotting/interaction/mouse_press.h"
#include "tools/zvrun_paint.h"

namespace kvx {

namespace {

// Up to `count` numbers after the command name; the number read.
int ReadNumbers(std::string_view arguments, double* out, int count) {
  const std::string text(arguments);
  int position = 0, n = 0;
  while (n < count && ParseNumber(text.c_str(), static_cast<int>(text.size()), &position, &out[n])) ++n;
  return n;
}

bool HasWord(std::string_view arguments, std::string_view word) {
  return arguments.find(word) != std::string_view::npos;
}

void PrintHit(const HitRecord& h) {
  std::printf("flags 0x%x", h.flags);
  if (h.flags & kHitId) std::printf(" id %d", h.id);
  if (h.flags & kHitNb) std::printf(" nb %d", h.nb);
  if (h.flags & kHitIx) std::printf(" ix %d", h.ix);
  if (h.flags & kHitX) std::printf(" x %.6g", h.x);
  if (h.flags & kHitY) std::printf(" y %.6g", h.y);
  if (h.flags & kHitX0) std::printf(" x0 %.6g", h.x0);
  if (h.flags & kHitY0) std::printf(" y0 %.6g", h.y0);
  if (h.flags & kHitX1) std::printf(" x1 %.6g", h.x1);
  if (h.flags & kHitY1) std::printf(" y1 %.6g", h.y1);
  std::printf("\n");
}

// The desktop program paints a figure before a pointer reaches it. Before a
// command at a pointer position, a figure without a rectangle yet (a new
// instance's is 1 x 1) is laid out and painted at a new window's size, and
// one whose controls have no places yet (drawn but never painted) is
// painted as it stands, so that its controls take the press. A figure that
// :rect and :draw laid out keeps that layout otherwise: its texts are not
// measured until it is painted.
int PrepareForPointer(InstanceHandle& h, DriverPaintSize* last_paint) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return kOk;
  if (LacksFigureRect(record))
    return PaintFigure(h, kDefaultFigureWidth, kDefaultFigureHeight, last_paint, nullptr);
  if (HasUnplacedControls(h.block(), h.id())) PaintDisplayList(h.block(), record);
  return kOk;
}

// The wording of a press that answered 10200; null when the press did its
// work (nothing follows it, but it is no failure).
const char* PressEndText(PressEnd end) {
  switch (end) {
    case PressEnd::kDone: return nullptr;
    case PressEnd::kNoSubplot: return "Not handled: no subplot under the point";
    case PressEnd::kNoHandler: return "Not handled: no handler for this point";
    case PressEnd::kRefused: return "Not handled: the mode's gesture cannot start in this subplot";
    case PressEnd::kGesture: break;
  }
  return "Not handled";
}

}  // namespace

bool RunMouseCommand(ZvMemoryBlock** block_ref, DriverPaintSize* last_paint, std::string_view line,
                     int* rc, const char** text) {
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::string_view args = space == std::string_view::npos ? std::string_view{} : line.substr(space);
  const int32_t instance = (*block_ref)->current_figure;
  // The instance is named once for the command: a handler it runs may move
  // the block, and the handle finds the record again after it.
  InstanceHandle h(block_ref, instance);
  const bool shift = HasWord(args, "shift");
  double v[3] = {0, 0, 0};
  const int n = ReadNumbers(args, v, 3);
  const auto need = [&](int count) {
    if (n >= count) return true;
    *rc = kErrBadArg;
    return false;
  };
  const bool at_pointer =
      name == ":press" || name == ":hover" || name == ":wheel" || name == ":cursor";
  if (at_pointer && n >= 2) {
    if (const int prepared = PrepareForPointer(h, last_paint); prepared != kOk) {
      *rc = prepared;
      return true;
    }
  }
  // A drag or release without a gesture, or one that cannot go on.
  const char* const gesture_text = (*block_ref)->interaction.activeSubplot < 0
                                       ? "Not handled: no gesture under way"
                                       : "Not handled: the gesture cannot go on in this subplot";
  if (name == ":press") {
    PressEnd end = PressEnd::kGesture;
    if (need(2)) *rc = OnMouseDown(h, v[0], v[1], shift, &end);
    if (*rc == kNotHandled) {
      *text = PressEndText(end);
      if (*text == nullptr) *rc = kOk;
    }
  } else if (name == ":drag") {
    if (need(2)) *rc = OnMouseDrag(h, v[0], v[1], shift);
    *text = gesture_text;
  } else if (name == ":release") {
    *rc = OnMouseUp(h, shift);
    *text = gesture_text;
  } else if (name == ":hover") {
    if (need(2)) *rc = OnMouseOver(h, v[0], v[1], shift);
  } else if (name == ":wheel") {
    if (need(3)) *rc = OnMouseScroll(h, v[0], v[1], 0, v[2], shift);
  } else if (name == ":mode") {
    if (need(1)) {
      SetInteractionMode(*block_ref, static_cast<int32_t>(v[0]));
      *rc = kOk;
    }
  } else if (name == ":cursor") {
    if (need(2)) {
      std::printf("cursor %d\n", GetMouseCursor(*block_ref, instance, v[0], v[1], shift));
      *rc = kOk;
    }
  } else if (name == ":key") {
    if (need(1)) *rc = OnTextFieldKey(h, static_cast<uint16_t>(v[0]));
  } else if (name == ":hit") {
    PrintHit((*block_ref)->interaction.hit);
    *rc = kOk;
  } else if (name == ":levels") {
    int32_t count = 0, current = 0;
    if (!GetUndoLevels(BlockVarStore(*block_ref), instance, &count, &current)) {
      *rc = kZvNonexistentInstance;
    } else {
      std::printf("levels %d current %d tag %u\n", count, current,
                  GetUndoLevelTag(BlockVarStore(*block_ref), instance));
      *rc = kOk;
    }
  } else if (name == ":limits") {
    const InstanceRecord* record = h.record();
    if (!need(1)) return true;
    const int k = static_cast<int>(v[0]);
    *rc = record == nullptr ? kZvNonexistentInstance : k < 0 || k >= kMaxSubplots ? kErrBadArg : kOk;
    if (*rc == kOk) {
      const ScaleObject& s = record->subplots[k].scale;
      std::printf("x %.6g %.6g y %.6g %.6g\n", s.lowerLimit[0], s.upperLimit[0], s.lowerLimit[1],
                  s.upperLimit[1]);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace kvx
