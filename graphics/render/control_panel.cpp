// The control panel of a subplot (control_panel.h): the widgets drawn one by
// one (DrawSliderControl, DrawButtonControls, DrawPopupMenuControl,
// DrawTextFieldControl, DrawBevelBox), then the panel during one drawing:
// its rows counted and laid out, each element drawn (DrawPanelElement), the
// open popup menu last (DrawDeferredMenu) and the scroll marks. Callers: the
// display list renderer (display_list_renderer.cpp) and, for the scroll state
// kept across a redraw, the framework's draw dispatch (app/handlers/).
#include "graphics/render/control_panel.h"

#include <cmath>
#include <cstring>

namespace kvx {

namespace {

// In 0xAABBGGRR order this is blue 0 with green and red 255.
constexpr uint32_t kOpaqueYellow = 0xFF00FFFFu;
// Step in pixels between the pieces of a bevel box row. Wider boxes are drawn in several pieces,
// so the row buffer in DrawBevelBox can have a fixed size.
constexpr int32_t kBevelRun = 64;
constexpr unsigned char kBevelLight = 250;
constexpr unsigned char kBevelDark = 127;
constexpr unsigned char kFacePressed = 200;
constexpr unsigned char kFaceRaised = 220;
constexpr unsigned char kThumbLight = 250;
constexpr unsigned char kThumbDark = 150;
const unsigned char kWhiteText[3] = {255, 255, 255};

// With no line and only the Fill flag, a closed polyline in this style paints its inside and
// leaves no edge. Callers use it to clear or tint an area before drawing over it.
constexpr StyleRecord FillOnly(uint32_t fill) {
  return StyleRecord{0, 0, kLineNone, 0, StyleFlags::Fill, 0, kColorWhite, fill, kColorWhite,
                     kColorWhite};
}
constexpr StyleRecord kWhiteFillStyle = FillOnly(kColorWhite);
constexpr StyleRecord kSelectionFillStyle = FillOnly(kOpaqueYellow);

// Red, green and blue bytes of a 0xAABBGGRR colour.
void ColourBytes(uint32_t colour, unsigned char (&out)[3]) {
  out[0] = static_cast<unsigned char>(colour);
  out[1] = static_cast<unsigned char>(colour >> 8);
  out[2] = static_cast<unsigned char>(colour >> 16);
}

// A colour cell (a number 0 .. 2^32 - 1) as a colour word; 0 otherwise.
uint32_t ColourCell(double v) {
  // The range is tested before the conversion because casting an out-of-range double to uint32_t
  // is undefined. NaN fails the test as well and gives 0.
  return v >= 0 && v <= 4294967295.0 ? static_cast<uint32_t>(v) : 0;
}

// Width of a text: measured, or 10 per byte.
double TextWidth(const char* text, int32_t length, const DeviceCallbacks* cb, void* device) {
  // Without a measuring callback a text of 5 bytes counts as 50 wide.
  if (!cb->measureText) return 10.0 * length;
  double w = 0;
  cb->measureText(text, length, &w, nullptr, nullptr, nullptr, device);
  return w;
}

// Does nothing when the device cannot draw text, so callers may draw the rest of a control without
// testing drawText first.
void Text(double x, double y, const char* text, int32_t length, uint32_t align,
          const unsigned char* colour, const DeviceCallbacks* cb, void* device) {
  if (cb->drawText) cb->drawText(x, y, text, length, align, colour, device);
}

// Integer part of a pixel count, 0 when negative or not finite, capped so
// that no image call gets an absurd size.
int32_t PixelCount(double v) {
  // Written as a negated comparison so that NaN also gives 0. The cap below keeps infinity and
  // huge values away from the integer cast.
  if (!(v > 0)) return 0;
  return v < 1e6 ? static_cast<int32_t>(v) : 1000000;
}

// A grey run of n pixels (at most kBevelRun + 1) repeated over `rows` rows.
void GreyRun(double x, double y, int32_t n, int32_t rows, const unsigned char* grey,
             const DeviceCallbacks* cb, void* device) {
  // One row of n bytes is passed with a vertical repeat of `rows`. An empty run or a row count of
  // 0 makes no image call, which lets DrawBevelBox pass a face of no height.
  if (n > 0 && rows > 0) cb->rgbImage(x, y, n, 1, 1, rows, grey, nullptr, nullptr, device);
}

}  // namespace

// Position of a column's left edge, counted from x0 towards x1, so a reversed axis mirrors the
// columns. With two or more tabs the column must not be negative, because it indexes the tab
// array; DrawSliderControl replaces such columns before calling.
double PanelColumnX(double x0, double x1, int32_t columns, const double* tabs, int32_t tab_count,
                    int32_t column) {
  const double d = x1 > x0 ? 1.0 : -1.0;
  if (tabs == nullptr || tab_count < 1) {
    // 80 is the smallest column width, even if the columns then run past x1. Three columns over 0
    // .. 600 are 200 wide, so column 2 is at 400; over 0 .. 200 they stay 80 wide and column 2 is
    // at 160.
    const double w = std::fabs(x1 - x0) <= 80.0 * columns ? d * 80.0 : (x1 - x0) / columns;
    return x0 + column * w;
  }
  if (column == 0) return x0;
  // A single tab has no interval before it to repeat, so its own position serves as the column
  // width.
  if (tab_count == 1) return x0 + d * tabs[0] * column;
  // Columns past the last tab repeat the last interval. With tabs 50 and 120, column 2 is at 120
  // and column 4 at 120 + 2 * 70 = 260.
  if (column > tab_count)
    return x0 + d * (tabs[tab_count - 1] +
                     (column - tab_count) * (tabs[tab_count - 1] - tabs[tab_count - 2]));
  return x0 + d * tabs[column - 1];
}

// Splits the text at tabs and line feeds and draws each field at its column and line. In
// "a\tb\nc", a is at column 0, b at column 1 and c back at column 0, one row_step further on.
void DrawPanelText(double x0, double x1, double y, double row_step, int32_t columns,
                   const double* tabs, int32_t tab_count, const char* text, int32_t length,
                   const DeviceCallbacks* cb, void* device) {
  if (!cb->drawText || text == nullptr) return;
  int32_t column = 0, line = 0, from = 0;
  // Draws the bytes from `from` up to `to` at the current column and line, so it has to run before
  // those three variables move on. An empty field draws nothing but its separator still advances
  // the position.
  auto field = [&](int32_t to) {
    if (to > from)
      cb->drawText(PanelColumnX(x0, x1, columns, tabs, tab_count, column), y + line * row_step,
                   text + from, to - from, TextAlignFlags::Left, nullptr, device);
  };
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != '\t' && text[i] != '\n') continue;
    field(i);
    if (text[i] == '\t') {
      ++column;
    } else {
      ++line;
      column = 0;
    }
    from = i + 1;
  }
  // The last field has no separator after it and is drawn here.
  field(length);
}

// Finds the centre of the first row. Rows that fit are centred in the plot rectangle; otherwise
// they start at its near edge, moved by the scroll offset. A vertical panel lays its rows out
// along x, a horizontal one along y, and only the latter takes a reversed axis into account.
void LayoutControlPanel(bool vertical, ScaleObject* s, double line_height, int32_t rows,
                        double* cursor) {
  const double x0 = s->plotRect[0], x1 = s->plotRect[1], y0 = s->plotRect[2], y1 = s->plotRect[3];
  const double dir = vertical || y0 <= y1 ? 1.0 : -1.0;
  const double half = line_height / 2;
  // Centre of the first row when all rows are centred: 5 rows of 20 in 0 .. 400 give (400 - 80) /
  // 2 = 160, and the last row is at 240.
  double c = vertical ? ((x1 - x0) - (rows - 1) * line_height) / 2 + x0
                      : ((y1 - y0) - dir * (rows - 1) * line_height) / 2 + y0;
  // The rows fit when the first one keeps at least half a line to the near edge; by symmetry the
  // last one then does too.
  const bool fits = vertical ? x0 + half <= c : dir > 0 ? y0 + half <= c : c <= y0 - half;
  const int axis = vertical ? 0 : 1;
  double& offset = vertical ? s->xOffset : s->yOffset;
  if (fits) {
    s->axisState[axis] = 0;
  } else {
    // Only the change from fitting to not fitting resets the offset. A panel that already scrolls
    // keeps its position when it is drawn again.
    if (s->axisState[axis] == 0) {
      s->axisState[axis] = 2;
      offset = 0;
    }
    const double start = vertical ? x0 : y0;
    // For 30 rows of 20 in 0 .. 400, c is -90 and the range 2 * 90 + 20 = 200. At offset 0 the
    // first row is centred at 10; at offset 200 the last one is at 10 - 200 + 580 = 390, half a
    // line from the far edge.
    const double range = 2 * std::fabs(start - c) + line_height;
    s->upperLimit[axis] = range;
    // The range may have shrunk since the last drawing, for example through fewer rows, so an
    // offset beyond it is pulled back.
    if (range < offset) offset = range;
    c = vertical ? (half + x0) - offset : (half - offset) * dir + y0;
  }
  *cursor = c;
}

// Saves, for each axis, the state and extent that LayoutControlPanel wrote. An axis counts only if
// its limits look like the layout's work: the lower one still at its base and the upper one
// changed. A scale with a valid mapping gives back the default record.
PanelScrollState KeepPanelScroll(const ScaleObject& s) {
  PanelScrollState kept;
  if (s.mappingValid != 0) return kept;
  for (int axis = 0; axis < 2; ++axis) {
    // The layout writes the extent as the upper limit and leaves the lower
    // one at its base; states of 3 and above are not reset.
    kept.kept[axis] = s.axisState[axis] != kAxisNoLimits && s.axisState[axis] < kAxisUserFixed &&
                      s.lowerLimit[axis] == s.baseLowerLimit[axis] &&
                      s.upperLimit[axis] != s.baseUpperLimit[axis];
    // Stored for both axes in any case; PutBackPanelScroll reads them only where the flag above is
    // set.
    kept.state[axis] = s.axisState[axis];
    kept.extent[axis] = s.upperLimit[axis];
  }
  return kept;
}

// Restores what KeepPanelScroll saved, but only onto a scale whose two axes are both automatic and
// at their base limits. One axis that differs stops the whole restore before anything is written,
// so limits set in the meantime survive.
void PutBackPanelScroll(ScaleObject* s, const PanelScrollState& kept) {
  for (int axis = 0; axis < 2; ++axis)
    if (s->axisState[axis] != kAxisAutomatic || s->lowerLimit[axis] != s->baseLowerLimit[axis] ||
        s->upperLimit[axis] != s->baseUpperLimit[axis])
      return;
  for (int axis = 0; axis < 2; ++axis) {
    if (!kept.kept[axis]) continue;
    s->axisState[axis] = kept.state[axis];
    s->upperLimit[axis] = kept.extent[axis];
  }
}

// Draws a closed path of five points, the first repeated at the end. With a Fill style it paints
// the area, so callers pass it first with a filling style and then with the line style.
void DrawRectOutline(double x0, double x1, double y0, double y1, const StyleRecord* style,
                     const DeviceCallbacks* cb, void* device) {
  if (!cb->polyline) return;
  const double x[5] = {x0, x1, x1, x0, x0};
  const double y[5] = {y0, y0, y1, y1, y0};
  cb->polyline(x, y, 5, style, device);
}

// Draws a raised or pressed box from grey image runs: one edge, the face rows, then the opposite
// edge. The corners may come in either order. Without image support it becomes a white rectangle
// with an outline.
void DrawBevelBox(double x0, double x1, double y0, double y1, const StyleRecord* style,
                  bool pressed, const ScaleObject* s, const DeviceCallbacks* cb, void* device) {
  if (!cb->rgbImage) {
    DrawRectOutline(x0, x1, y0, y1, &kWhiteFillStyle, cb, device);
    DrawRectOutline(x0, x1, y0, y1, style, cb, device);
    return;
  }
  // The pixel counts below need ascending corners. The axis direction lost by the swap is taken
  // from the scale or the device when `down` is computed.
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // A raised box reaches one pixel further than a pressed one. For y 10 .. 30 the far edge is at
  // 31 and the 20 face rows cover 11 .. 30.
  if (!pressed) y1 += 1;
  const int32_t w = PixelCount(x1 - x0 + 1);
  // Anything this narrow has no room for a face between its two side edges.
  if (w <= 2) return;
  // c1 colours the top and left edges, c2 the face, c3 the bottom and right edges. Pressing
  // exchanges light and dark at the edges and darkens the face.
  const unsigned char c1 = pressed ? kBevelDark : kBevelLight;
  const unsigned char c2 = pressed ? kFacePressed : kFaceRaised;
  const unsigned char c3 = pressed ? kBevelLight : kBevelDark;
  // Decides which numeric end of the box is the upper one on screen, and so which gets the top
  // edge colour. Without a scale the device's own y direction is used.
  const bool down = s != nullptr ? s->plotRect[2] <= s->plotRect[3] : cb->yAxisUp == 0;
  // One byte more than a run, for the right edge added to the last face run.
  unsigned char run[kBevelRun + 1];
  // Top edge.
  std::memset(run, c1, sizeof run);
  for (int32_t k = 0; k < w; k += kBevelRun)
    GreyRun(x0 + k, down ? y0 : y1, w - k < kBevelRun ? w - k : kBevelRun, 1, run, cb, device);
  // Face rows, drawn once and repeated down the box: the left edge, the face
  // and the right edge in the last run, which is one pixel wider.
  const int32_t rows = PixelCount(y1 - y0 - 1);
  // For w = 100 the first run has 64 pixels and the second 100 - 64 + 1 = 37, with the right edge
  // in run[36]. For w = 64 a single run uses all 65 bytes.
  for (int32_t k = 0; k < w; k += kBevelRun) {
    const bool last = w - k <= kBevelRun;
    const int32_t n = last ? w - k + 1 : kBevelRun;
    // Refilled on each pass, since the first pass leaves the left edge colour in run[0].
    std::memset(run, c2, sizeof run);
    if (k == 0) run[0] = c1;
    if (last) run[n - 1] = c3;
    GreyRun(x0 + k, y0 + 1, n, rows, run, cb, device);
  }
  // Bottom edge.
  std::memset(run, c3, sizeof run);
  // Starts one pixel to the right of the top edge, so it ends under the right edge, which the face
  // rows put at x0 + w.
  for (int32_t k = 0; k < w; k += kBevelRun)
    GreyRun(x0 + 1 + k, down ? y1 : y0, w - k < kBevelRun ? w - k : kBevelRun, 1, run, cb, device);
}

// Draws label, track and thumbs, and reports the track's extent for later use. Start and end run
// along the slider, top and bottom across it; for a vertical slider row.y is therefore an x
// coordinate and the argument pairs are exchanged in each call. Without a polyline callback it
// returns before writing *track.
void DrawSliderControl(const SliderRow& row, SliderTrack* track, bool layout_only,
                       const ScaleObject* s, const DeviceCallbacks* cb, void* device) {
  if (!cb->polyline) return;
  const bool vertical = row.vertical;
  const double y = row.y;
  const int32_t columns = row.columns, column = row.column;
  const double* tabs = row.tabs;
  const int32_t tab_count = row.tabCount;
  const double min = row.min, max = row.max;
  const StyleRecord* style = row.style;
  const double line_height = row.lineHeight, gap = row.gap;
  const char* label = row.label;
  const int32_t label_length = row.labelLength;
  const double a = row.nearBound, b = row.farBound;
  // Half the thickness of the track. Lines under 12 use half a line less 1, so a line height of 10
  // gives 4; taller lines use the gap.
  const double t = std::fabs(line_height) < 12 ? std::fabs(line_height) / 2 - 1 : gap;
  const double label_x = column <= 0 ? a : PanelColumnX(a, b, columns, tabs, tab_count, column);
  if (!layout_only && label_length > 0) {
    if (vertical)
      Text(y, label_x, label, label_length, TextAlignFlags::Bottom, nullptr, cb, device);
    else
      Text(label_x, y, label, label_length, TextAlignFlags::Left, nullptr, cb, device);
  }
  // The track takes the column after the label's: column 2 has its label at 2 and its track from 3
  // to 4. A negative column puts the label at the near bound and stretches the track from column 1
  // to the far bound.
  const double start = PanelColumnX(a, b, columns, tabs, tab_count, column <= 0 ? 1 : column + 1);
  const double end = column < 0 ? b : PanelColumnX(a, b, columns, tabs, tab_count, column + 2);
  *track = SliderTrack{start, end, y - t, y + t};
  if (layout_only) return;
  if (vertical) DrawBevelBox(y - t, y + t, start, end, style, true, s, cb, device);
  else DrawBevelBox(start, end, y - t, y + t, style, true, s, cb, device);
  // The coloured part of a thumb sticks out one pixel on each side of the track, from y - t - 1 to
  // y + t + 1, which is 2t + 3 pixels.
  const int32_t rows = PixelCount(2 * t + 3);
  for (int32_t i = 0; i < row.thumbCount; ++i) {
    const double v = row.thumbs[i];
    // Values outside the range are not drawn at all rather than moved to an end. The negated form
    // also drops NaN.
    if (!(v >= min && v <= max)) continue;
    // Fraction of the track before the thumb. In a logarithmic range 1 .. 100 the value 10 gives
    // 0.5; in a linear range it would give 9 / 99.
    const double f = row.logarithmic ? std::log(v / min) / std::log(max / min) : (v - min) / (max - min);
    // The half pixel centres the thumb, which is drawn from p to p + 1: halfway along a track 100
    // .. 300, p is 199.5.
    const double p = (end - start) * f + start - 0.5;
    // Equal bounds give 0 / 0 above, and a logarithmic range with a zero bound gives no finite
    // position either.
    if (!std::isfinite(p)) continue;
    if (!cb->rgbImage) {
      if (vertical) DrawRectOutline(y - t - 1, y + t + 1, p, p + 1, style, cb, device);
      else DrawRectOutline(p, p + 1, y - t - 1, y + t + 1, style, cb, device);
      continue;
    }
    unsigned char rgb[3];
    ColourBytes(ColourCell(row.thumbColours[i]), rgb);
    const unsigned char light[3] = {kThumbLight, kThumbLight, kThumbLight};
    const unsigned char dark[3] = {kThumbDark, kThumbDark, kThumbDark};
    // One line across the thumb as red, green and blue planes: a light pixel, two in the thumb's
    // colour, a dark one. Repeated over `rows` it makes the raised body, and the separate 3-pixel
    // lines close it at both ends.
    const unsigned char r[4] = {kThumbLight, rgb[0], rgb[0], kThumbDark};
    const unsigned char g[4] = {kThumbLight, rgb[1], rgb[1], kThumbDark};
    const unsigned char bl[4] = {kThumbLight, rgb[2], rgb[2], kThumbDark};
    if (vertical) {
      cb->rgbImage(y - t - 2, p - 1, 1, 3, 1, 1, light, nullptr, nullptr, device);
      if (rows > 0) cb->rgbImage(y - t - 1, p - 1, 1, 4, rows, 1, r, g, bl, device);
      cb->rgbImage(y + t + 1, p - 1, 1, 3, 1, 1, dark, nullptr, nullptr, device);
    } else {
      cb->rgbImage(p - 1, y - t - 2, 3, 1, 1, 1, light, nullptr, nullptr, device);
      if (rows > 0) cb->rgbImage(p - 1, y - t - 1, 4, 1, 1, rows, r, g, bl, device);
      cb->rgbImage(p - 1, y + t + 1, 3, 1, 1, 1, dark, nullptr, nullptr, device);
    }
  }
}

// Tells whether the whole text is the caption of one check box or radio button. With a tab, or for
// push buttons, the first field is a label for the row instead. CountPanelElement and
// DrawButtonControls both ask here, so the counted columns match the drawn ones.
bool IsSingleButtonText(char kind, const char* text, int32_t length) {
  if (kind != 'c' && kind != 'r') return false;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] == '\t') return false;
  return true;
}

// Draws one row of push buttons ('b'), check boxes ('c') or radio buttons and reports its extent.
// If the callback that the kind needs is missing, it returns with *extent untouched.
void DrawButtonControls(const ButtonRow& row, ButtonRowExtent* extent, bool layout_only,
                        const ScaleObject* s, DeviceRef dev) {
  const DeviceCallbacks* cb = dev.cb;
  void* device = dev.device;
  const char kind = row.kind;
  if (kind == 'r' ? !cb->ellipse : !cb->polyline) return;
  const double x0 = row.x0, x1 = row.x1, y = row.y;
  const int32_t columns = row.columns, tab_count = row.tabCount, value = row.value;
  const int32_t length = row.length;
  const double* tabs = row.tabs;
  const char* text = row.text;
  const StyleRecord* style = row.style;
  const double h = row.halfHeight;
  extent->columnCount = columns;
  extent->top = y - h;
  extent->bottom = y + h;
  if (layout_only) return;
  // Sign of a downward step on screen, used to move the caption of a pressed button.
  const double down = s == nullptr || s->plotRect[2] <= s->plotRect[3] ? 1.0 : -1.0;
  unsigned char colour[3];
  ColourBytes(style->color, colour);
  // Button i (from 1) in column i with its field's text.
  const auto button = [&](int32_t i, const char* f, int32_t n) {
    const double x = PanelColumnX(x0, x1, columns, tabs, tab_count, i);
    if (kind == 'b') {
      const double tw = TextWidth(f, n, cb, device);
      const bool pressed = value == i;
      // The box is as wide as its caption plus h on either side, so buttons in one row can differ
      // in width. The caption is placed at the middle, x + h + tw / 2, and moves one pixel right
      // and down when pressed.
      DrawBevelBox(x - 1, x + 2 * h + tw, y - h, y + h, style, pressed, s, cb, device);
      const double shift = pressed ? 1.0 : 0.0;
      Text(x + h + tw / 2 + shift, y + shift * down, f, n, 0, colour, cb, device);
      return;
    }
    if (kind == 'c') {
      DrawRectOutline(x, x + 2 * h, y - h, y + h, &kWhiteFillStyle, cb, device);
      DrawRectOutline(x, x + 2 * h, y - h, y + h, style, cb, device);
      // For check boxes the value is a bit mask: 5 checks boxes 1 and 3. The limit of 32 comes
      // first because a shift by the full width of the word is undefined.
      const bool checked = i <= 32 && ((static_cast<uint32_t>(value) >> (i - 1)) & 1u) != 0;
      if (checked) {
        const double dx[2] = {x, x + 2 * h};
        const double d1[2] = {y - h, y + h};
        const double d2[2] = {y + h, y - h};
        cb->polyline(dx, d1, 2, style, device);
        cb->polyline(dx, d2, 2, style, device);
      }
    } else {
      cb->ellipse(x + h, y, h, h, &kWhiteFillStyle, device);
      cb->ellipse(x + h, y, h, h, style, device);
      if (value == i) {
        // A copy of the style filled with its own line colour, so the mark matches the ring. Its
        // radius is 2 less, which leaves a white gap.
        StyleRecord dot = *style;
        dot.flags |= StyleFlags::Fill;
        dot.fillColor = dot.color;
        cb->ellipse(x + h, y, h - 2, h - 2, &dot, device);
      }
    }
    // The mark is 2h wide, so the caption starts h after it.
    if (n > 0) Text(x + 3 * h, y, f, n, TextAlignFlags::Left, nullptr, cb, device);
  };
  if (IsSingleButtonText(kind, text, length)) {
    button(1, text, length);
    return;
  }
  int32_t from = 0, field = 0;
  // Runs one step past the text so that its end closes the last field like a tab. "Mode\tA\tB"
  // gives the label Mode at x0, then A as button 1 and B as button 2.
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != '\t') continue;
    const char* f = text + from;
    const int32_t n = i - from;
    from = i + 1;
    if (field == 0) {
      if (n > 0) Text(x0, y, f, n, TextAlignFlags::Left, nullptr, cb, device);
      ++field;
      continue;
    }
    button(field++, f, n);
  }
}

// Measures the items, reports the box of the closed control and draws the menu closed or open. A
// highlighted index of 0 or more means open. The reported box covers just the control's own row
// even when the open list is larger.
void DrawPopupMenuControl(const PopupMenuRow& menu, PlaneRect* box, bool layout_only,
                          const ScaleObject* s, DeviceRef dev) {
  const DeviceCallbacks* cb = dev.cb;
  void* device = dev.device;
  const double x0 = menu.x0, y = menu.y, menu_x = menu.menuX, gap = menu.gap;
  const char* label = menu.label;
  const char* items = menu.items;
  const int32_t label_length = menu.labelLength, items_length = menu.itemsLength;
  const int32_t selected = menu.selected, highlighted = menu.highlighted;
  const int32_t item_count = menu.itemCount;
  double* left = &box->x0;
  double* right = &box->x1;
  double* top = &box->y0;
  double* bottom = &box->y1;
  StyleRecord style;
  InitStyleRecord(&style);
  style.color = menu.colour;
  // The items as (offset, length) one after another.
  double widest = 0, height = 0;
  // Items are zero-terminated strings one after another, and bytes after the last zero are not an
  // item. The width is that of the widest item, the height that of the last one measured.
  for (int32_t i = 0, from = 0; i < items_length; ++i) {
    if (items[i] != 0) continue;
    double w = 0, h = 0;
    if (cb->measureText) {
      cb->measureText(items + from, i - from, &w, &h, nullptr, nullptr, device);
    } else {
      w = (i - from) * s->charWidth;
      h = s->lineHeight;
    }
    if (w > widest) widest = w;
    height = h;
    from = i + 1;
  }
  const double H = height;
  *left = menu_x;
  *right = menu_x + 2 * gap + widest;
  *top = y - H / 2;
  *bottom = y + H / 2;
  if (layout_only) return;
  const bool open = highlighted >= 0;
  const bool down = s->plotRect[2] <= s->plotRect[3];
  if (!open) {
    DrawBevelBox(*left, *right, *top, *bottom, &style, false, s, cb, device);
  } else {
    // The open list is placed so that the selected item lies on the control's own row. With 5
    // items and index 1 selected it reaches 1 row above and 3 below; when y runs upward the two
    // counts change places.
    const double above = down ? selected : item_count - selected - 1;
    const double below = down ? item_count - selected - 1 : selected;
    DrawBevelBox(*left, *right, *top - above * H, *bottom + below * H, &style, false, s, cb, device);
  }
  if (!cb->drawText) return;
  if (label_length > 0) Text(x0, y, label, label_length, TextAlignFlags::Left, nullptr, cb, device);
  const double step = down ? H : -H;
  for (int32_t i = 0, from = 0, k = 0; i < items_length; ++i) {
    if (items[i] != 0) continue;
    const char* item = items + from;
    const int32_t n = i - from;
    from = i + 1;
    const int32_t index = k++;
    if (!open) {
      if (index == selected)
        Text(menu_x + gap, y, item, n, TextAlignFlags::Left, nullptr, cb, device);
      continue;
    }
    const double row = y + (index - selected) * step;
    // The bar is painted before the item's text, which is then drawn over it in white.
    if (index == highlighted && cb->polyline) {
      StyleRecord bar = style;
      bar.flags |= StyleFlags::Fill;
      DrawRectOutline(*left, *right, row - 0.5 * step, row + 0.5 * step, &bar, cb, device);
    }
    Text(menu_x + gap, row, item, n, TextAlignFlags::Left,
         index == highlighted ? kWhiteText : nullptr, cb, device);
  }
}

// Draws a label in one column and a white box with right-aligned text in the next. The text is two
// zero-terminated strings in a row, label then value, and both zeros must exist because strlen
// finds them; DrawTextField checks this beforehand.
void DrawTextFieldControl(const TextFieldRow& field, PlaneRect* box, bool layout_only,
                          DeviceRef dev) {
  const DeviceCallbacks* cb = dev.cb;
  void* device = dev.device;
  const double x0 = field.x0, x1 = field.x1, y = field.y;
  const int32_t columns = field.columns, tab_count = field.tabCount, column = field.column;
  const double* tabs = field.tabs;
  const char* text = field.text;
  int32_t selection_start = field.selectionStart, selection_end = field.selectionEnd;
  const StyleRecord* style = field.style;
  const double label_x = PanelColumnX(x0, x1, columns, tabs, tab_count, column);
  const double l = PanelColumnX(x0, x1, columns, tabs, tab_count, column + 1);
  const double r = PanelColumnX(x0, x1, columns, tabs, tab_count, column + 2);
  // The box is 0.8 of a line high, 16 for a line height of 20, which leaves a gap between fields
  // in neighbouring rows.
  const double half = 0.4 * field.lineHeight;
  if (box) *box = PlaneRect{l, r, y - half, y + half};
  if (layout_only || cb == nullptr || !cb->drawText) return;
  const int32_t label_length = static_cast<int32_t>(std::strlen(text));
  Text(label_x, y, text, label_length, TextAlignFlags::Left, nullptr, cb, device);
  const char* value = text + label_length + 1;
  const int32_t value_length = static_cast<int32_t>(std::strlen(value));
  // The selection can be longer than the current value, so both ends are limited to its length
  // before they serve as offsets into it.
  if (selection_end > value_length) selection_end = value_length;
  if (selection_start > value_length) selection_start = value_length;
  DrawRectOutline(l, r, y - half, y + half, &kWhiteFillStyle, cb, device);
  // The x position of byte k: the value ends at r, so it is r less the width of the bytes from k
  // on. At 10 per byte, "1234" with r = 200 has byte 1 at 170.
  auto from = [&](int32_t k) { return r - TextWidth(value + k, value_length - k, cb, device); };
  // Painted after the white box and before the text, so that the selected characters stay
  // readable.
  if (selection_start >= 0 && selection_start < selection_end && cb->measureText)
    DrawRectOutline(from(selection_start), from(selection_end), y - half, y + half,
                    &kSelectionFillStyle, cb, device);
  unsigned char colour[3];
  ColourBytes(style->color, colour);
  Text(r, y, value, value_length, TextAlignFlags::Right, colour, cb, device);
  // An empty selection is shown as a caret. A start of -1, which DrawTextField passes for a field
  // without focus, gives neither caret nor selection.
  if (selection_start >= 0 && selection_start == selection_end && cb->polyline && cb->measureText) {
    const double x = from(selection_start);
    const double px[2] = {x, x};
    const double py[2] = {y + half, y - half};
    cb->polyline(px, py, 2, style, device);
  }
}

// ---- The panel during one drawing --------------------------------------------

namespace {

int32_t CountByte(const char* text, int32_t length, char byte) {
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) n += text[i] == byte ? 1 : 0;
  return n;
}

// Line feeds that are not the text's last byte.
int32_t InnerLineFeeds(const char* text, int32_t length) {
  // A final line feed opens no further row: "a\nb\n" gives 1, and with the 1 that callers add, 2
  // rows.
  const int32_t n = CountByte(text, length, '\n');
  return length > 0 && text[length - 1] == '\n' ? n - 1 : n;
}

// Most tabs in one line of the text.
int32_t MostTabsInALine(const char* text, int32_t length) {
  int32_t most = 0, here = 0;
  for (int32_t i = 0; i < length; ++i) {
    // The count starts again on each line, so "a\tb\tc\nd\te" gives 2.
    if (text[i] == '\n') here = 0;
    else if (text[i] == '\t' && ++here > most) most = here;
  }
  return most;
}

// Raises *v to at_least, up to 100000. The 64-bit argument lets callers add to a 32-bit number
// from a cell without overflow.
void AtLeast(int32_t* v, int64_t at_least) {
  if (at_least > *v) *v = at_least < 100000 ? static_cast<int32_t>(at_least) : 100000;
}

// A text of `length_cell` bytes at `text_cell`; false when it does not fit.
bool TextOf(const ElementView& e, int64_t length_cell, int64_t text_cell, const char** text,
            int32_t* length) {
  // The order matters: the length is read first and must not be negative before it is used to
  // reach the text.
  return e.Int(length_cell, length) && *length >= 0 && e.Text(text_cell, *length, text);
}

// Signed distance from one row to the next. It is negative only in a horizontal panel whose y axis
// is reversed, which matches `dir` in LayoutControlPanel.
double RowStep(const ControlPanel& p, const ScaleObject* s) {
  return !p.vertical && s->plotRect[2] > s->plotRect[3] ? -p.lineHeight : p.lineHeight;
}

void LayOut(ControlPanel* p, ScaleObject* s) {
  // The layout runs once per drawing, at the first control that needs a position. A second run
  // would set the cursor back to the first row.
  if (p->laidOut) return;
  LayoutControlPanel(p->vertical, s, p->lineHeight, p->rows, &p->cursor);
  p->laidOut = true;
}

// Lays the panel out when not done and returns the row step; a control with
// a row position above 0 continues the previous row, so the cursor steps
// back first.
double BeginRow(ControlPanel* p, ScaleObject* s, int32_t row) {
  LayOut(p, s);
  const double step = RowStep(*p, s);
  // The previous control has already moved on by one step. If it was drawn at 100 with step 20,
  // the cursor is 120 and returns to 100; the caller adds the step again after drawing.
  if (row > 0) p->cursor -= step;
  return step;
}

// Kind 72: the tab positions written into cells 5 .. 4 + t.
void SetTabStops(ControlPanel* p, double* cells, const ElementView& e, const DeviceCallbacks* cb,
                 void* device) {
  int32_t t = 0, length = 0;
  const char* text = nullptr;
  // Cell 4 holds the number of stops t, the stops follow, and the text's length and bytes come
  // after them. That is why the last two cells depend on t.
  if (!e.Count(4, 1, &t) || !TextOf(e, 5 + int64_t{t}, 6 + int64_t{t}, &text, &length)) return;
  double* stops = cells + e.position + 5;
  double position = 0;
  int32_t k = 0;
  // A field's width: measured (a leading backspace adds 3 g to the rest),
  // or 10 pixels a byte.
  auto width = [&](const char* field, int32_t n) {
    if (!cb->measureText) return 10.0 * n;
    return n > 0 && field[0] == '\b' ? TextWidth(field + 1, n - 1, cb, device) + 3 * p->gap
                                     : TextWidth(field, n, cb, device);
  };
  int32_t from = 0;
  // Each stop is the sum of the widths so far: fields of 40 and 60 wide put stops at 40 and 100.
  // Tabs beyond the t available cells are ignored.
  for (int32_t i = 0; i < length && k < t; ++i) {
    if (text[i] != '\t') continue;
    position += width(text + from, i - from);
    stops[k++] = position;
    from = i + 1;
  }
  // A last column without a final tab.
  if (k < t) {
    // The text after the last tab sets one more stop, and any stops still left over repeat that
    // position.
    position += width(text + from, length - from);
    while (k < t) stops[k++] = position;
  }
  // The panel points into the element's cells and keeps no copy, so they must stay in place while
  // later elements are drawn.
  p->tabs = stops;
  p->tabCount = t;
}

// While a slider is dragged (its axis marked as dragged and the slider the
// scale's active control), its range is the one saved at the press, so that
// a range that follows the value does not move the thumb away from the
// pointer.
void DraggedSliderRange(const ScaleObject& s, const ElementView& e, bool vertical, double* min,
                        double* max) {
  // Without the dragged mark, or for another slider, min and max keep the values read from the
  // element. Both id and number must match, since either alone could belong to a different
  // control.
  if ((s.axisState[vertical ? kAxisY : kAxisX] & kAxisFrozen) == 0) return;
  const ActiveControl active = GetActiveControl(s);
  int32_t id = 0;
  if (!CellToInt32(e.id, &id) || id != active.id || e.number != active.number) return;
  *min = active.low;
  *max = active.high;
}

void DrawSlider(ControlPanel* p, double* cells, const ElementView& e, bool layout_only,
                ScaleObject* s, const DeviceCallbacks* cb, void* device) {
  double min = 0, max = 0;
  int32_t row = 0, k = 0, length = 0;
  const char* label = nullptr;
  // Everything is read before the cursor moves, so an element that does not parse takes up no row
  // here. The k thumb values from cell 12 are followed by k colours, then the label.
  if (!e.Number(4, &min) || !e.Number(5, &max) || !e.Int(6, &row) || !e.Cells(7, 4) ||
      !e.Count(11, 2, &k) || !TextOf(e, 12 + 2 * int64_t{k}, 13 + 2 * int64_t{k}, &label, &length))
    return;
  DraggedSliderRange(*s, e, p->vertical, &min, &max);
  const double step = BeginRow(p, s, row);
  StyleRecord style;
  InitStyleRecord(&style);
  double* out = cells + e.position + 7;
  const double* plot = s->plotRect;
  SliderRow slider;
  slider.vertical = p->vertical;
  // A vertical slider runs along y from plotRect[3] to plotRect[2], so its minimum lies at the
  // plotRect[3] end.
  slider.nearBound = p->vertical ? plot[3] : plot[0];
  slider.farBound = p->vertical ? plot[2] : plot[1];
  slider.y = p->cursor;
  slider.columns = p->columns;
  slider.tabs = p->tabs;
  slider.tabCount = p->tabCount;
  slider.column = row;
  slider.gap = p->gap;
  slider.lineHeight = p->lineHeight;
  slider.thumbs = e.Cells(12, k);
  slider.thumbCount = k;
  slider.min = min;
  slider.max = max;
  slider.logarithmic = e.kind == kLogSliderElement;
  slider.label = label;
  slider.labelLength = length;
  slider.style = &style;
  slider.thumbColours = e.Cells(12 + int64_t{k}, k);
  SliderTrack track;
  // Starts from the cells' present values, because DrawSliderControl may return without writing
  // the track; the copy back then changes nothing.
  track.start = out[0];
  track.end = out[1];
  track.top = out[2];
  track.bottom = out[3];
  DrawSliderControl(slider, &track, layout_only, s, cb, device);
  // The extent goes back into the element's own cells, also when only the layout was asked for.
  out[0] = track.start;
  out[1] = track.end;
  out[2] = track.top;
  out[3] = track.bottom;
  p->cursor += step;
}

void DrawButtons(ControlPanel* p, double* cells, const ElementView& e, ScaleObject* s,
                 const DeviceCallbacks* cb, void* device) {
  int32_t value = 0, length = 0;
  double colour = 0;
  const char* text = nullptr;
  // All cells are checked before the layout runs or the cursor moves.
  if (!e.Int(4, &value) || !e.Cells(5, 3) || !e.Number(8, &colour) || !TextOf(e, 9, 10, &text, &length))
    return;
  LayOut(p, s);
  StyleRecord style;
  InitStyleRecord(&style);
  style.color = ColourCell(colour);
  const char letter = e.kind == kPushButtonElement ? 'b' : e.kind == kCheckBoxElement ? 'c' : 'r';
  ButtonRow row;
  row.x0 = s->plotRect[0];
  row.x1 = s->plotRect[1];
  row.y = p->cursor;
  row.columns = p->columns;
  row.tabs = p->tabs;
  row.tabCount = p->tabCount;
  row.halfHeight = p->gap;
  row.kind = letter;
  row.value = value;
  row.text = text;
  row.length = length;
  row.style = &style;
  double* out = cells + e.position + 5;
  // Preloaded like the slider's track, for the case in which DrawButtonControls returns early.
  ButtonRowExtent extent{out[0], out[1], out[2]};
  DrawButtonControls(row, &extent, false, s, DeviceRef{cb, device});
  out[0] = extent.columnCount;
  out[1] = extent.top;
  out[2] = extent.bottom;
  p->cursor += RowStep(*p, s);
}

// Kind 70 at row y: the menu drawn closed, or open with its highlighted item.
void DrawMenuAt(const ControlPanel& p, double* cells, const ElementView& e, double y,
                double menu_x, bool open, ScaleObject* s, const DeviceCallbacks* cb, void* device) {
  int32_t selected = 0, state = 0, count = 0, label_length = 0, items_length = 0;
  double colour = 0;
  const char* text = nullptr;
  // Label and items share one text starting at cell 14. Their lengths are added in 64 bits so that
  // two large values cannot overflow before the bounds check.
  if (!e.Int(4, &selected) || !e.Int(5, &state) || !e.Int(6, &count) || !e.Int(7, &label_length) ||
      !e.Int(8, &items_length) || label_length < 0 || items_length < 0 || !e.Cells(9, 4) ||
      !e.Number(13, &colour) ||
      !e.Text(14, int64_t{label_length} + items_length, &text))
    return;
  const double* plot = s->plotRect;
  PopupMenuRow menu;
  menu.x0 = plot[0];
  menu.x1 = plot[1];
  menu.y = y;
  menu.menuX = menu_x;
  menu.gap = p.gap;
  menu.label = text;
  menu.labelLength = label_length;
  menu.items = text + label_length;
  menu.itemsLength = items_length;
  // The cells count items from 1, the drawing from 0, so a selection of 3 becomes index 2. A state
  // of 0 becomes -1, which DrawPopupMenuControl draws in the closed form.
  menu.selected = selected - 1;
  menu.highlighted = open ? state - 1 : -1;
  menu.itemCount = count;
  menu.colour = ColourCell(colour);
  double* out = cells + e.position + 9;
  PlaneRect box{out[0], out[1], out[2], out[3]};
  DrawPopupMenuControl(menu, &box, false, s, DeviceRef{cb, device});
  out[0] = box.x0;
  out[1] = box.x1;
  out[2] = box.y0;
  out[3] = box.y1;
}

void DrawMenu(ControlPanel* p, double* cells, const ElementView& e, ScaleObject* s,
              const DeviceCallbacks* cb, void* device) {
  double state = -1;
  if (!e.Number(5, &state)) return;
  LayOut(p, s);
  const double menu_x =
      PanelColumnX(s->plotRect[0], s->plotRect[1], p->columns, p->tabs, p->tabCount, 1);
  // A menu with a state of 0 or more is put off until DrawDeferredMenu, so that later controls do
  // not cover its list. Cursor and column are saved because both may change before then. There is
  // one slot, so a later such menu replaces an earlier one.
  if (state >= 0) {
    p->deferredMenu = e.position;
    p->deferredCursor = p->cursor;
    p->deferredMenuX = menu_x;
  } else {
    DrawMenuAt(*p, cells, e, p->cursor, menu_x, false, s, cb, device);
  }
  // The row is used up in both cases, which keeps the following controls in place while the menu
  // is open.
  p->cursor += RowStep(*p, s);
}

void DrawTextField(ControlPanel* p, double* cells, const ElementView& e, ScaleObject* s,
                   const DeviceCallbacks* cb, void* device) {
  int32_t row = 0, length = 0;
  double colour = 0;
  const char* text = nullptr;
  if (!e.Cells(4, 4) || !e.Int(8, &row) || !e.Number(10, &colour) || !TextOf(e, 11, 12, &text, &length))
    return;
  // The label and the value must each end in a zero byte inside the text.
  const char* zero = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(length)));
  // The second search covers only what follows the first zero. For a 5-byte text whose only zero
  // is its last byte, 0 bytes remain and the field is skipped.
  if (zero == nullptr ||
      !std::memchr(zero + 1, 0, static_cast<size_t>(length - (zero + 1 - text))))
    return;
  const double step = BeginRow(p, s, row);
  StyleRecord style;
  InitStyleRecord(&style);
  style.color = ColourCell(colour);
  // Focus is recorded as an element position, so the stored selection applies to this one field
  // and others get -1.
  const bool focused = p->focusedElement == e.position;
  TextFieldRow field;
  field.x0 = s->plotRect[0];
  field.x1 = s->plotRect[1];
  field.y = p->cursor;
  field.columns = p->columns;
  field.tabs = p->tabs;
  field.tabCount = p->tabCount;
  field.column = row;
  field.lineHeight = p->lineHeight;
  field.text = text;
  field.selectionStart = focused ? p->selectionStart : -1;
  field.selectionEnd = focused ? p->selectionEnd : -1;
  field.style = &style;
  double* out = cells + e.position + 4;
  PlaneRect box{out[0], out[1], out[2], out[3]};
  DrawTextFieldControl(field, &box, false, DeviceRef{cb, device});
  out[0] = box.x0;
  out[1] = box.x1;
  out[2] = box.y0;
  out[3] = box.y1;
  p->cursor += step;
}

}  // namespace

// Adds one element to the row and column counts. It must have seen the panel's elements before the
// first control is drawn, because the layout centres the rows by their total. The amounts mirror
// how far the drawing functions move the cursor.
void CountPanelElement(ControlPanel* p, const ElementView& e) {
  switch (e.kind) {
    case kTextLineElement: {
      int32_t length = 0;
      const char* text = nullptr;
      if (p->vertical || !TextOf(e, 4, 5, &text, &length)) return;
      p->rows += 1 + InnerLineFeeds(text, length);
      AtLeast(&p->columns, 1 + int64_t{MostTabsInALine(text, length)});
      return;
    }
    case kSliderElement:
    case kLogSliderElement:
    case kTextFieldElement: {
      int32_t row = 0;
      // A vertical panel counts only its sliders, the one kind of control DrawPanelElement still
      // draws there.
      if (e.kind == kTextFieldElement && p->vertical) return;
      if (!e.Int(e.kind == kTextFieldElement ? 8 : 6, &row)) return;
      // A row position of 1 or more shares the previous control's row, the case in which BeginRow
      // steps back.
      if (row < 1) ++p->rows;
      AtLeast(&p->columns, 2);
      // The control needs its label column and the one after it: position 2 uses columns 2 and 3,
      // so 4 in all.
      AtLeast(&p->columns, int64_t{row} + 2);
      return;
    }
    case kPushButtonElement:
    case kCheckBoxElement:
    case kRadioButtonElement: {
      int32_t length = 0;
      const char* text = nullptr;
      if (p->vertical || !TextOf(e, 9, 10, &text, &length)) return;
      ++p->rows;
      const char letter = e.kind == kCheckBoxElement ? 'c' : e.kind == kRadioButtonElement ? 'r' : 'b';
      // A lone button takes column 1, so 2 columns. Otherwise each tab starts one button after the
      // label: "Mode\tA\tB" needs 3.
      AtLeast(&p->columns, IsSingleButtonText(letter, text, length)
                               ? 2
                               : 1 + int64_t{CountByte(text, length, '\t')});
      return;
    }
    case kPopupMenuElement:
      if (p->vertical) return;
      ++p->rows;
      AtLeast(&p->columns, 2);
      return;
    case kVertControlsElement: {
      double v = 0;
      // Applies to the elements counted after this one, since each case reads the flag as it
      // stands.
      if (e.Number(4, &v)) p->vertical = v != 0;
      return;
    }
    default: return;
  }
}

// Draws one element and tells whether its kind belongs to the panel. True is returned even if the
// element is malformed or left undrawn; false leaves it to the caller.
bool DrawPanelElement(ControlPanel* p, double* cells, const ElementView& e, bool layout_only,
                      ScaleObject* s, const DeviceCallbacks* cb, void* device) {
  // Text, buttons, menus and fields are skipped in a layout-only pass and in vertical panels.
  // Sliders and tab stops are handled in both, as they write results into their cells.
  const bool draw = !layout_only && !p->vertical;
  switch (e.kind) {
    case kTextLineElement: {
      int32_t length = 0;
      const char* text = nullptr;
      if (!draw || !TextOf(e, 4, 5, &text, &length)) return true;
      LayOut(p, s);
      const double step = RowStep(*p, s);
      DrawPanelText(s->plotRect[0], s->plotRect[1], p->cursor, step, p->columns, p->tabs,
                    p->tabCount, text, length, cb, device);
      // Moves on by the same number of rows that CountPanelElement added for this text.
      p->cursor += step * (1 + InnerLineFeeds(text, length));
      return true;
    }
    case kSliderElement:
    case kLogSliderElement: DrawSlider(p, cells, e, layout_only, s, cb, device); return true;
    case kPushButtonElement:
    case kCheckBoxElement:
    case kRadioButtonElement:
      if (draw) DrawButtons(p, cells, e, s, cb, device);
      return true;
    case kPopupMenuElement:
      if (draw) DrawMenu(p, cells, e, s, cb, device);
      return true;
    case kTextFieldElement:
      if (draw) DrawTextField(p, cells, e, s, cb, device);
      return true;
    case kTabsElement: SetTabStops(p, cells, e, cb, device); return true;
    default: return false;
  }
}

// To be called after the panel's other elements, so that the open list lies on top. The element is
// read again from its saved position and its kind checked; a negative position means that no menu
// was put off.
void DrawDeferredMenu(const ControlPanel& p, double* cells, const DisplayListView& list,
                      ScaleObject* s, const DeviceCallbacks* cb, void* device) {
  ElementView menu;
  if (p.deferredMenu >= 0 && ReadElement(list, p.deferredMenu, &menu) &&
      menu.kind == kPopupMenuElement)
    DrawMenuAt(p, cells, menu, p.deferredCursor, p.deferredMenuX, true, s, cb, device);
}

void DrawPanelScrollMarks(const ControlPanel& p, const ScaleObject* s, const DeviceCallbacks* cb,
                          void* device) {
  // Only the y axis is considered, so a vertical panel, which scrolls along x, gets no marks from
  // its own layout.
  if (p.rows < 1 || s->mappingValid != 0 || s->axisState[1] == 0 || !cb->drawText) return;
  const double* plot = s->plotRect;
  // One mark shows rows hidden before the start, the other rows hidden past the end. With an
  // extent of 200, offset 0 shows only the end mark, 100 both and 200 only the start mark.
  if (s->yOffset > 0)
    cb->drawText(plot[1], (plot[2] + s->outerRect[2]) / 2, "...", 3, TextAlignFlags::Right, nullptr,
                 device);
  if (s->yOffset < s->upperLimit[1])
    cb->drawText(plot[1], plot[3], "...", 3, TextAlignFlags::Right | TextAlignFlags::Top, nullptr,
                 device);
}

}  // namespace kvx
