#include "graphics/render/legend.h"

#include <cmath>

#include "graphics/render/markers.h"
#include "graphics/render/math_text.h"

namespace kvx {

namespace {

// Line i of the legend text starts at *pos: its length up to the next line
// feed or the end; *pos moves one byte past it.
int32_t NextLine(const char* text, int32_t text_length, int32_t* pos) {
  const int32_t start = *pos < text_length ? *pos : text_length;
  int32_t end = start;
  while (end < text_length && text[end] != '\n') ++end;
  *pos = end + 1;
  return end - start;
}

// The docked place's shade: no outline, filled with a quarter of the legend
// colour and three quarters of its fill colour.
StyleRecord ShadeStyle(const StyleRecord& legend) {
  StyleRecord shade;
  InitStyleRecord(&shade);
  shade.lineStyle = kLineNone;
  shade.flags = StyleFlags::Fill;
  uint32_t fill = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (legend.color >> shift) & 0xFF, f = (legend.fillColor >> shift) & 0xFF;
    fill |= ((c + 3 * f) / 4) << shift;
  }
  shade.fillColor = fill;
  return shade;
}

// A typeset row is its box's height and a tenth, the leading of a text line.
constexpr double kTypesetRowLeading = 1.1;

// An entry in TeX notation as it is typeset, with h its line's height as
// plain text: its width, how much higher than the other rows its row is
// and how far its baseline lies below the row's middle (y growing down).
// False for an entry drawn as plain text in a row of the line height, as
// every entry is on a device that cannot measure.
bool TypesetEntry(const char* text, int32_t length, double h, void* scratch,
                  int64_t scratch_bytes, const DeviceCallbacks* cb, void* device, double* width,
                  double* extra, double* baseline) {
  double ascent = 0, descent = 0;
  if (!cb->measureText || !MeasureFigureText(text, length, scratch, scratch_bytes, cb, device,
                                             width, &ascent, &descent))
    return false;
  const double row_h = kTypesetRowLeading * (ascent - descent);
  *extra = row_h > h ? row_h - h : 0;
  *baseline = (ascent + descent) / 2;
  return true;
}

}  // namespace

bool LayoutLegend(const ScaleObject* s, int32_t n, int32_t text_length, const char* text,
                  bool frame, const DeviceCallbacks* cb, void* device, double* centre_x,
                  double* centre_y, double* half_width, double* half_height, double* symbol_x,
                  double* row_y, double* row_step, double* symbol_size, void* scratch,
                  int64_t scratch_bytes) {
  const double ux = cb->unitStepX, uy = cb->unitStepY;
  const double x0 = s->plotRect[0], x1 = s->plotRect[1], y0 = s->plotRect[2], y1 = s->plotRect[3];
  // extra: what the typeset rows add to n rows of the line height.
  double text_w = 0, line_h = 0, extra = 0, sym;
  int32_t pos = 0;
  if (cb->measureText) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t start = pos < text_length ? pos : text_length;
      const int32_t length = NextLine(text, text_length, &pos);
      double w = 0, h = 0, more = 0, baseline = 0;
      cb->measureText(text + start, length, &w, &h, nullptr, nullptr, device);
      if (TypesetEntry(text + start, length, h, scratch, scratch_bytes, cb, device, &w, &more,
                       &baseline))
        extra += more;
      if (w > text_w) text_w = w;
      if (h > line_h) line_h = h;
    }
    double h = 0;
    cb->measureText("M", 1, nullptr, &h, nullptr, nullptr, device);
    sym = h / 2;
  } else {
    int32_t longest = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t length = NextLine(text, text_length, &pos);
      if (length > longest) longest = length;
    }
    text_w = longest * ux;
    sym = ux;
    line_h = std::fabs(y0 - s->outerRect[2]);
  }
  const double W = 1.5 * ux + sym + text_w;
  if (symbol_size) *symbol_size = sym;
  if (!(W <= (x1 - x0) - (frame ? 2 * ux : 2))) return false;
  const double rows_h = n * line_h + extra;
  const double H = rows_h + uy;
  if (!(H <= std::fabs(y0 - y1) - (frame ? 2 * uy : 2))) return false;
  const double ix = frame ? ux : 1, iy = frame ? uy : 1;
  const uint32_t opt = s->figureOptions;
  const bool left = (opt & kOptionLegendTopLeft) != 0;
  const bool bottom = (opt & kOptionLegendBottomRight) != 0;
  const double cx = left ? x0 + ix + W / 2 : x1 - ix - W / 2;
  const double hh = H / 2;
  double cy, first_row, step;
  if (y0 < y1) {
    const double top = bottom ? y1 - uy - iy - rows_h : y0 + iy;
    cy = top + hh;
    first_row = (cy - hh) + (line_h + uy) / 2;
    step = line_h;
  } else {
    const double upper = bottom ? y1 + uy + iy + rows_h : y0 - iy;
    cy = upper - hh;
    first_row = (cy + hh) - (line_h + uy) / 2;
    step = -line_h;
  }
  *centre_x = cx;
  *centre_y = cy;
  *half_width = W / 2;
  *half_height = hh;
  if (symbol_x) *symbol_x = cx - W / 2 + (sym + ux) / 2;
  if (row_y) *row_y = first_row;
  if (row_step) *row_step = step;
  return true;
}

void DrawLegend(const ScaleObject* s, int32_t n, int32_t text_length, const char* text,
                const double* entry_styles, bool frame, const StyleRecord* style, double* centre_x,
                double* centre_y, double* half_width, double* half_height,
                const DeviceCallbacks* cb, void* device, void* scratch, int64_t scratch_bytes) {
  if (!cb || n < 1 || text_length < 0) return;
  double cx, cy, hw, hh, sym_x, row_y, dy, sym;
  if (!LayoutLegend(s, n, text_length, text, frame, cb, device, &cx, &cy, &hw, &hh, &sym_x, &row_y,
                    &dy, &sym, scratch, scratch_bytes))
    return;
  *centre_x = cx;
  *centre_y = cy;
  *half_width = hw;
  *half_height = hh;
  double bx[5] = {cx - hw, cx - hw, cx + hw, cx + hw, cx - hw};
  double by[5] = {cy - hh, cy + hh, cy + hh, cy - hh, cy - hh};
  const double lx = s->legendPosition[0], ly = s->legendPosition[1];
  if (lx != kLegendAutomatic) {
    const StyleRecord shade = ShadeStyle(*style);
    if (cb->polyline) cb->polyline(bx, by, 5, &shade, device);
    const double sx = lx - (cx - hw);
    const double sy = s->plotRect[2] < s->plotRect[3] ? ly - (cy - hh) : ly - (cy + hh);
    for (int k = 0; k < 5; ++k) {
      bx[k] += sx;
      by[k] += sy;
    }
    sym_x += sx;
    row_y += sy;
  }
  if (cb->polyline) cb->polyline(bx, by, 5, style, device);

  const double ux = cb->unitStepX;
  const double half = sym / 2;
  // Rows below a typeset one move down by what it added (down: +1 when y
  // grows downward); a typeset entry's box is centred in its row.
  const double down = s->plotRect[2] < s->plotRect[3] ? 1 : -1;
  double below = 0;
  int32_t pos = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t start = pos < text_length ? pos : text_length;
    const int32_t length = NextLine(text, text_length, &pos);
    double more = 0, baseline = 0;
    bool typeset = false;
    if (cb->measureText && cb->typeset && IsTexText(text + start, length)) {
      double h = 0, w = 0;
      cb->measureText(text + start, length, nullptr, &h, nullptr, nullptr, device);
      typeset = TypesetEntry(text + start, length, h, scratch, scratch_bytes, cb, device, &w, &more,
                             &baseline);
    }
    const double y = row_y + i * dy + down * (below + more / 2);
    const double text_y = typeset ? y + (cb->yAxisUp ? -baseline : baseline) : y;
    below += more;
    StyleRecord entry;
    LoadStyleCells(entry_styles + int64_t{8} * i, false, nullptr, &entry);
    const uint8_t line_style = entry.lineStyle, marker = entry.marker;
    entry.lineStyle = kLineNone;
    entry.marker = 0;
    if (cb->polyline) {
      if (entry.flags & StyleFlags::Fill) {
        const double qx[4] = {sym_x - half, sym_x - half, sym_x + half, sym_x + half};
        const double qy[4] = {y - half, y + half, y + half, y - half};
        cb->polyline(qx, qy, 4, &entry, device);
      }
      if (line_style != kLineNone) {
        entry.lineStyle = line_style;
        const double qx[2] = {sym_x - half, sym_x + half}, qy[2] = {y, y};
        cb->polyline(qx, qy, 2, &entry, device);
        entry.lineStyle = kLineNone;
      }
      if (marker != 0) {
        entry.marker = marker;
        DrawMarker(&sym_x, &y, 1, &entry, cb, device);
      }
    }
    DrawFigureText(sym_x + (sym + ux) / 2, text_y, text + start, length, TextAlignFlags::Left,
                   scratch, scratch_bytes, cb, device);
  }
}

bool PointInLegendBox(double cx, double cy, double hw, double hh, double px, double py) {
  return std::fabs(px - cx) < hw && std::fabs(py - cy) < hh;
}

}  // namespace kvx
