/*
 * Draws one subplot section per call and lays the gesture outlines over it. DrawSubplot checks
 * that the cursor is on a valid header, hands the section and a pointer to the cursor to
 * RenderDisplayList, then draws the gesture rectangles and the layout ghosts. A caller can repeat
 * the call while it returns true. FindSectionPosition gives the start of a section by number, and
 * JoinListItem cuts one item out of a list text.
 */
#include "graphics/render/subplot_drawing.h"

#include <cstring>

#include "graphics/render/display_list_renderer.h"
#include "graphics/render/scale_transforms.h"

namespace kvx {

namespace {

constexpr StyleRecord kOutlineStyle{0, 0, kLineDashed, 0, 0, 0, kColorBlack, 0, 0, 0};

// The gesture rectangle in every subplot that follows it, on top of what
// was drawn so far.
// The selected subplots' outer rectangles, displaced, in the outline style.
void DrawLayoutGhosts(const InstanceDrawing& in, const DeviceCallbacks* cb, void* device) {
  const GestureRectangle& g = in.gesture;
  if (!g.ghost) return;
  // The selection has 32 bits, so the loop stops there; a shift by 32 or more would be undefined.
  for (int32_t j = 0; j < in.subplot_count && j < 32; ++j) {
    if (((g.selection >> j) & 1u) == 0) continue;
    const double* r = in.subplots[j].scale.outerRect;
    DrawSelectionOutline(r[0] + g.ghost_dx, r[1] + g.ghost_dx, r[2] + g.ghost_dy, r[3] + g.ghost_dy,
                         &kOutlineStyle, cb, device);
  }
}

void DrawGestureRectangles(const InstanceDrawing& in, const DeviceCallbacks* cb, void* device) {
  const GestureRectangle& g = in.gesture;
  if (!g.shown || g.subplot < 0 || g.subplot >= in.subplot_count) return;
  const ScaleObject* from = &in.subplots[g.subplot].scale;
  for (int32_t j = 0; j < in.subplot_count; ++j) {
    // The gesture's own subplot is drawn without needing a follower bit. Others need one, and only
    // the first 32 subplots can have it.
    if (j != g.subplot && (j >= 32 || ((g.followers >> j) & 1u) == 0)) continue;
    const ScaleObject* to = &in.subplots[j].scale;
    double xa = g.xa, ya = g.ya, xb = g.xb, yb = g.yb;
    // Tested before the translation, which may turn the zero y values into something else.
    const bool x_only = ya == 0 && yb == 0;
    TranslatePointBetweenSubplots(from, to, &xa, &ya);
    TranslatePointBetweenSubplots(from, to, &xb, &yb);
    if (x_only) {
      ya = from->plotRect[2];
      yb = from->plotRect[3];
    }
    if (cb->focusRect) cb->focusRect(xa, ya, xb, yb, device);
    else DrawSelectionOutline(xa, xb, ya, yb, &kOutlineStyle, cb, device);
  }
}

bool EndsItem(char c) { return c == ',' || c == '\n' || c == '\r'; }

}  // namespace

const StyleRecord& SelectionOutlineStyle() { return kOutlineStyle; }

bool DrawSubplot(const InstanceDrawing& instance, SubplotCursor* cursor, bool renderer_flag,
                 const DeviceCallbacks* callbacks, void* device) {
  if (callbacks == nullptr || instance.list == nullptr || cursor == nullptr ||
      instance.subplots == nullptr)
    return false;
  const DisplayListView list{instance.list, instance.list_cells};
  ElementView header;
  int32_t k = -1;
  // The element must be a readable subplot header before its cell 4 is taken as k, and k is
  // range-checked before it indexes the subplots.
  if (cursor->position < 0 || !ReadElement(list, cursor->position, &header) ||
      header.cells[0] != double{kSubplotHeaderElement} || !header.Int(4, &k) || k < 0 ||
      k >= instance.subplot_count)
    return false;
  ScaleObject* scale = &instance.subplots[k].scale;
  // The defaults live in this frame because the request may point into them until rendering
  // returns.
  StyleRecord defaults[8];
  GetDefaultFigureStyles(defaults);
  const StyleRecord* st = instance.styles ? instance.styles : defaults;
  const bool highlighted = instance.highlight && k < 32 && ((instance.interactive >> k) & 1u) != 0;
  const int32_t* tf = instance.text_field;
  // The request orders the styles differently from the instance: entries 2 and 3 change places,
  // and slot 4 takes st[5] when highlighted, else st[4].
  const SubplotDrawRequest request{
      .cells = instance.list,
      .end = instance.list_cells,
      .scratch = instance.scratch,
      .capacity = instance.scratch_cells,
      .scale = scale,
      .cursor = &cursor->position,
      .styles = {&st[0], &st[1], &st[3], &st[2], &st[highlighted ? 5 : 4], &st[6], &st[7]},
      .focus = {tf[0], tf[1], tf[2], tf[3]},
      .drawNothing = renderer_flag,
  };
  const bool more = RenderDisplayList(request, DeviceRef{callbacks, device});
  // Drawn after every section, the last one included, so that a figure of
  // one subplot shows its gesture too.
  DrawGestureRectangles(instance, callbacks, device);
  DrawLayoutGhosts(instance, callbacks, device);
  return more;
}

void ClearFigureBackground(double x0, double x1, double y0, double y1,
                           const DeviceCallbacks* callbacks, void* device) {
  if (callbacks == nullptr || callbacks->fillRect == nullptr) return;
  if (callbacks->clip != nullptr) callbacks->clip(x0, x1, y0, y1, device);
  callbacks->fillRect(x0, y0, x1, y1, kFillFigure, device);
  if (callbacks->restore != nullptr) callbacks->restore(device);
}

void DrawSelectionOutline(double xa, double xb, double ya, double yb, const StyleRecord* style,
                          const DeviceCallbacks* callbacks, void* device) {
  if (callbacks == nullptr || callbacks->polyline == nullptr) return;
  const double x[5] = {xa, xb, xb, xa, xa};
  const double y[5] = {ya, ya, yb, yb, ya};
  callbacks->polyline(x, y, 5, style, device);
}

bool FindSectionPosition(const DisplayListView& list, int32_t k, int32_t* position) {
  ElementReader reader(list, 0, false);
  ElementView e;
  if (k < 0) {
    int32_t after = 0;
    while (reader.Next(&e))
      if (e.kind == kSubplotHeaderElement) after = e.position + e.size();
    *position = after;
    return true;
  }
  ElementView first;
  int32_t c = k;
  // Without a leading header, section 0 starts at position 0 and section 1 at the first header,
  // hence c = k - 1. An empty list takes this path too, and the length test then refuses section
  // 0.
  if (!(ReadElement(list, 0, &first) && first.kind == kSubplotHeaderElement)) {
    if (k == 0) {
      *position = 0;
      return list.length > 0;
    }
    c = k - 1;
  }
  while (reader.Next(&e)) {
    if (e.kind == kSubplotHeaderElement && --c < 0) {
      *position = e.position;
      return true;
    }
  }
  return false;
}

const char* JoinListItem(const char* suffix, const char* list, int32_t n, int32_t* out_length,
                         char separator, char (&buffer)[kJoinedItemBytes]) {
  const char* p = list;
  for (int32_t i = 0; i < n; ++i) {
    while (*p != 0 && !EndsItem(*p)) ++p;
    // The text ended before item n began. A trailing separator does start one more item, so "a,"
    // has an empty item 1.
    if (*p == 0) return nullptr;
    if (p[0] == '\r' && p[1] == '\n') ++p;
    ++p;
  }
  int32_t length = 0;
  // Stopping at 510 bytes leaves room for the separator and the terminating zero.
  while (p[length] != 0 && !EndsItem(p[length]) && length < kJoinedItemBytes - 2) {
    buffer[length] = p[length];
    ++length;
  }
  const char* s = suffix ? suffix : "";
  // An empty item gets no separator. Item "axis" with suffix "x" and separator '_' gives "axis_x";
  // with a null suffix it gives "axis_".
  if (separator != 0 && length > 0 && buffer[length - 1] != separator && s[0] != separator)
    buffer[length++] = separator;
  for (const char* q = s; *q != 0 && length < kJoinedItemBytes - 1; ++q) buffer[length++] = *q;
  buffer[length] = 0;
  if (out_length) *out_length = length;
  return buffer;
}

}  // namespace kvx
