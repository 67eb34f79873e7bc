#include "graphics/render/legend.h"

#include <cmath>

#include "graphics/render/markers.h"
#include "graphics/render/math_text.h"

namespace kvx {

namespace {

// Line i of the legend text starts at *pos: its length up to the next line
// feed or the end; *pos moves one byte past it.
int32_t NextLine(const char* text, int32_t textLength, int32_t* pos) {
  const int32_t start = *pos < textLength ? *pos : textLength;
  int32_t end = start;
  while (end < textLength && text[end] != '\n') ++end;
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
                  int64_t scratchBytes, const DeviceCallbacks* cb, void* device, double* width,
                  double* extra, double* baseline) {
  double ascent = 0, descent = 0;
  if (!cb->measureText ||
      !MeasureFigureText(text, length, scratch, scratchBytes, cb, device, width, &ascent, &descent))
    return false;
  const double rowH = kTypesetRowLeading * (ascent - descent);
  *extra = rowH > h ? rowH - h : 0;
  *baseline = (ascent + descent) / 2;
  return true;
}

}  // namespace

bool LayoutLegend(const ScaleObject* s, int32_t n, int32_t textLength, const char* text, bool frame,
                  const DeviceCallbacks* cb, void* device, double* centreX, double* centreY,
                  double* halfWidth, double* halfHeight, double* symbolX, double* rowY,
                  double* rowStep, double* symbolSize, void* scratch, int64_t scratchBytes) {
  const double ux = cb->unitStepX, uy = cb->unitStepY;
  const double x0 = s->plotRect[0], x1 = s->plotRect[1], y0 = s->plotRect[2], y1 = s->plotRect[3];
  // extra: what the typeset rows add to n rows of the line height.
  double textW = 0, lineH = 0, extra = 0, sym;
  int32_t pos = 0;
  if (cb->measureText) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t start = pos < textLength ? pos : textLength;
      const int32_t length = NextLine(text, textLength, &pos);
      double w = 0, h = 0, more = 0, baseline = 0;
      cb->measureText(text + start, length, &w, &h, nullptr, nullptr, device);
      if (TypesetEntry(text + start, length, h, scratch, scratchBytes, cb, device, &w, &more,
                       &baseline))
        extra += more;
      if (w > textW) textW = w;
      if (h > lineH) lineH = h;
    }
    double h = 0;
    cb->measureText("M", 1, nullptr, &h, nullptr, nullptr, device);
    sym = h / 2;
  } else {
    int32_t longest = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t length = NextLine(text, textLength, &pos);
      if (length > longest) longest = length;
    }
    textW = longest * ux;
    sym = ux;
    lineH = std::fabs(y0 - s->outerRect[2]);
  }
  const double W = 1.5 * ux + sym + textW;
  if (symbolSize) *symbolSize = sym;
  if (!(W <= (x1 - x0) - (frame ? 2 * ux : 2))) return false;
  const double rowsH = n * lineH + extra;
  const double H = rowsH + uy;
  if (!(H <= std::fabs(y0 - y1) - (frame ? 2 * uy : 2))) return false;
  const double ix = frame ? ux : 1, iy = frame ? uy : 1;
  const uint32_t opt = s->figureOptions;
  const bool left = (opt & kOptionLegendTopLeft) != 0;
  const bool bottom = (opt & kOptionLegendBottomRight) != 0;
  const double cx = left ? x0 + ix + W / 2 : x1 - ix - W / 2;
  const double hh = H / 2;
  double cy, firstRow, step;
  if (y0 < y1) {
    const double top = bottom ? y1 - uy - iy - rowsH : y0 + iy;
    cy = top + hh;
    firstRow = (cy - hh) + (lineH + uy) / 2;
    step = lineH;
  } else {
    const double upper = bottom ? y1 + uy + iy + rowsH : y0 - iy;
    cy = upper - hh;
    firstRow = (cy + hh) - (lineH + uy) / 2;
    step = -lineH;
  }
  *centreX = cx;
  *centreY = cy;
  *halfWidth = W / 2;
  *halfHeight = hh;
  if (symbolX) *symbolX = cx - W / 2 + (sym + ux) / 2;
  if (rowY) *rowY = firstRow;
  if (rowStep) *rowStep = step;
  return true;
}

void DrawLegend(const ScaleObject* s, int32_t n, int32_t textLength, const char* text,
                const double* entryStyles, bool frame, const StyleRecord* style, double* centreX,
                double* centreY, double* halfWidth, double* halfHeight, const DeviceCallbacks* cb,
                void* device, void* scratch, int64_t scratchBytes) {
  if (!cb || n < 1 || textLength < 0) return;
  double cx, cy, hw, hh, symX, rowY, dy, sym;
  if (!LayoutLegend(s, n, textLength, text, frame, cb, device, &cx, &cy, &hw, &hh, &symX, &rowY,
                    &dy, &sym, scratch, scratchBytes))
    return;
  *centreX = cx;
  *centreY = cy;
  *halfWidth = hw;
  *halfHeight = hh;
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
    symX += sx;
    rowY += sy;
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
    const int32_t start = pos < textLength ? pos : textLength;
    const int32_t length = NextLine(text, textLength, &pos);
    double more = 0, baseline = 0;
    bool typeset = false;
    if (cb->measureText && cb->typeset && IsTexText(text + start, length)) {
      double h = 0, w = 0;
      cb->measureText(text + start, length, nullptr, &h, nullptr, nullptr, device);
      typeset = TypesetEntry(text + start, length, h, scratch, scratchBytes, cb, device, &w, &more,
                             &baseline);
    }
    const double y = rowY + i * dy + down * (below + more / 2);
    const double textY = typeset ? y + (cb->yAxisUp ? -baseline : baseline) : y;
    below += more;
    StyleRecord entry;
    LoadStyleCells(entryStyles + int64_t{8} * i, false, nullptr, &entry);
    const uint8_t lineStyle = entry.lineStyle, marker = entry.marker;
    entry.lineStyle = kLineNone;
    entry.marker = 0;
    if (cb->polyline) {
      if (entry.flags & StyleFlags::Fill) {
        const double qx[4] = {symX - half, symX - half, symX + half, symX + half};
        const double qy[4] = {y - half, y + half, y + half, y - half};
        cb->polyline(qx, qy, 4, &entry, device);
      }
      if (lineStyle != kLineNone) {
        entry.lineStyle = lineStyle;
        const double qx[2] = {symX - half, symX + half}, qy[2] = {y, y};
        cb->polyline(qx, qy, 2, &entry, device);
        entry.lineStyle = kLineNone;
      }
      if (marker != 0) {
        entry.marker = marker;
        DrawMarker(&symX, &y, 1, &entry, cb, device);
      }
    }
    DrawFigureText(symX + (sym + ux) / 2, textY, text + start, length, TextAlignFlags::Left,
                   scratch, scratchBytes, cb, device);
  }
}

bool PointInLegendBox(double cx, double cy, double hw, double hh, double px, double py) {
  return std::fabs(px - cx) < hw && std::fabs(py - cy) < hh;
}

}  // namespace kvx
