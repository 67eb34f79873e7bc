#include "graphics/render/display_list_renderer.h"

#include "graphics/render/math_text.h"

#include <cmath>
#include <cstring>

#include "graphics/commands/display_list.h"
#include "graphics/render/axis_box_3d.h"
#include "graphics/render/control_panel.h"
#include "graphics/render/custom_ticks.h"
#include "graphics/render/depth_drawing.h"
#include "graphics/render/depth_sort.h"
#include "graphics/render/erlocus_image.h"
#include "graphics/render/frame_drawing.h"
#include "graphics/render/geometry_drawing.h"
#include "graphics/render/grid_drawing.h"
#include "graphics/render/response_grids.h"
#include "graphics/render/image_drawing.h"
#include "graphics/render/label_margins.h"
#include "graphics/render/legend.h"
#include "graphics/render/math_text.h"
#include "graphics/render/render_state.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "graphics/render/subplot_header.h"

namespace kvx {

namespace {

constexpr StyleRecord Style(uint8_t line_style, uint8_t flags, uint8_t reserved, uint32_t color,
                            uint32_t fill, uint32_t edge, uint32_t face) {
  return StyleRecord{0, 0, line_style, 0, flags, reserved, color, fill, edge, face};
}

constexpr uint32_t kGrey = 0xFFCCCCCCu;
// Written in a subplot whose elements do not fit the drawing's scratch.
constexpr char kShortOfRoomText[] = "Plot memory overflow";
constexpr uint32_t kRed = 0xFF0000FFu;

constexpr StyleRecord kStyleA =
    Style(kLineSolid, StyleFlags::DefaultColors, 0, kColorBlack, kColorBlack, kColorWhite, kColorWhite);
constexpr StyleRecord kStyleB =
    Style(kLineNone, StyleFlags::Fill, 1, kColorWhite, kColorWhite, kColorBlack, kColorWhite);
constexpr StyleRecord kStyleC = Style('n', 0, 0, kGrey, kColorWhite, kColorWhite, kColorWhite);
constexpr StyleRecord kStyleG = Style(kLineNone, StyleFlags::Fill, 1, kGrey, kGrey, kColorBlack, kGrey);

constexpr StyleRecord kBuiltinFrameStyles[kFrameStyleCount] = {kStyleA, kStyleB, kStyleC, kStyleC,
                                                               kStyleA, kStyleA, kStyleG};

// Figure options of custom ticks on x, y and a third axis.
constexpr uint32_t kAnyCustomTicks = (kOptionCustomTicks << kOptionShiftX) |
                                     (kOptionCustomTicks << kOptionShiftY) |
                                     (kOptionCustomTicks << kOptionShiftZ);
static_assert(kAnyCustomTicks == 0x4210);

// A ticks element (kind 63): axis, major values, minor values, label text.
bool ReadTicks(const ElementView& e, CustomTicks* t) {
  if (!e.Int(4, &t->axis) || !e.Count(5, 1, &t->majorCount)) return false;
  const int64_t majors = t->majorCount;
  t->majors = e.Cells(6, majors);
  if (!e.Count(6 + majors, 1, &t->minorCount)) return false;
  const int64_t minors = t->minorCount;
  t->minors = e.Cells(7 + majors, minors);
  if (!e.Int(7 + majors + minors, &t->textLength) || t->textLength < 0) return false;
  return (t->majors || majors == 0) && (t->minors || minors == 0) &&
         e.Text(8 + majors + minors, t->textLength, &t->text);
}

// Kind 64: the y mapping that the following elements are drawn with.
void SelectAltMapping(ScaleObject* s, const ElementView& e) {
  int32_t on = 0;
  if (e.Int(4, &on)) SetAltAxisDrawing(s, on != 0 ? 1 : 0);
}

// A scale with something to frame: a mapping was computed and the limits
// hold data. A redraw that plots nothing empties the limits but leaves the
// flag of the mapping before it, which would frame a meaningless range.
bool HasFramedScale(const ScaleObject* s) {
  return s->mappingValid != 0 && !(s->upperLimit[kAxisX] < s->lowerLimit[kAxisX]);
}

// Title length: up to the first zero byte of its 64-byte field.
int TitleLength(const ScaleObject* s) {
  int n = 0;
  while (n < static_cast<int>(kSubplotTitleBytes) && s->title[n] != 0) ++n;
  return n;
}

class Renderer {
 public:
  Renderer(double* cells, int32_t end, double* scratch, int32_t capacity, ScaleObject* scale,
           const StyleRecord* const (&styles)[kFrameStyleCount], bool draw_nothing,
           const DeviceCallbacks* cb, void* device)
      : cells_(cells), list_{cells, end}, drawNothing_(draw_nothing) {
    for (int k = 0; k < kFrameStyleCount; ++k)
      styles_[k] = styles[k] ? styles[k] : &kBuiltinFrameStyles[k];
    r_.scale = scale;
    r_.cb = cb;
    r_.device = device;
    r_.scratch = scratch;
    r_.capacity = capacity < 0 ? 0 : capacity;
    r_.is3D = IsScale3D(scale);
    r_.clampLimit = ClampLimitOf(scale);
  }

  bool Run(int32_t* cursor) {
    ScaleObject* s = r_.scale;
    const int32_t start = *cursor;
    const bool frame = HasFramedScale(s) && (s->figureOptions & kOptionFrame) != 0;
    frame_ = frame;
    if (!HasExplicitMargins(s)) ApplyDeviceTextMetrics(s, r_.cb, r_.device);
    if (frame && !r_.is3D) FitPlotAreaToLabels(start);
    const double* plot = s->plotRect;
    if (!drawNothing_) {
      if (r_.cb->clip) r_.cb->clip(plot[0], plot[1], plot[2], plot[3], r_.device);
      if (r_.cb->fillRect)
        r_.cb->fillRect(plot[0], plot[2], plot[1], plot[3],
                        frame && !r_.is3D ? kFillPlotArea : kFillBackground, r_.device);
      if (frame) DrawUnderData(start);
    }
    MeasureLines();
    CountPanel(start);
    // A 3-D subplot gives the upper half of the scratch to its depth sort.
    if (r_.is3D) {
      r_.capacity /= 2;
      if (r_.scratch && r_.capacity > 0)
        r_.depth = InitDepthSortList(r_.scratch + r_.capacity,
                                     static_cast<size_t>(r_.capacity) * kPlotCellBytes,
                                     s->plotRect[2] < s->plotRect[3]);
    }

    const int32_t stop = Walk(start);
    SetAltAxisDrawing(s, 0);
    if (r_.is3D) DrawScene();
    if (!drawNothing_) DrawDeferredMenu(panel_, cells_, list_, s, r_.cb, r_.device);
    // In orthographic projection the box's outline and labels lie over the scene.
    if (!drawNothing_ && frame && r_.is3D && !IsPerspective(s))
      DrawBox3DLabels(s, styles_[kFrameStyleFrame], styles_[kFrameStyleGrid], r_.cb, r_.device);
    if (!drawNothing_ && r_.shortOfRoom) DrawShortOfRoomNote();
    if (!drawNothing_ && r_.cb->restore) r_.cb->restore(r_.device);
    *cursor = stop;
    if (!drawNothing_) {
      const double* outer = s->outerRect;
      if (r_.cb->clip) r_.cb->clip(outer[0], outer[1], outer[2], outer[3], r_.device);
      if (frame && !r_.is3D) {
        DrawFrame(s, styles_[kFrameStyleFrame], r_.cb, r_.device, r_.scratch,
                  int64_t{r_.capacity} * 8);
        WalkTicks(start, false, r_.cb, r_.device);
      }
      const uint32_t both = kOptionLabel | kOptionMargin;
      const int title_length = TitleLength(s);
      if ((s->figureOptions & both) == both && title_length > 0 && r_.cb->drawText)
        DrawFigureText(plot[0], (plot[2] + outer[2]) / 2, s->title, title_length,
                       TextAlignFlags::Left, r_.scratch, int64_t{r_.capacity} * 8, r_.cb,
                       r_.device);
      DrawPanelScrollMarks(panel_, s, r_.cb, r_.device);
      if (r_.cb->restore) r_.cb->restore(r_.device);
    }
    SetAltAxisDrawing(s, 0);
    return stop < list_.length;
  }

 private:
  // What lies under the elements of a framed subplot: the 3-D box (with its
  // labels in perspective), or the 2-D grids, polar frame, custom grid lines
  // and overview rectangle.
  void DrawUnderData(int32_t start) {
    ScaleObject* s = r_.scale;
    const StyleRecord* grid = styles_[kFrameStyleGrid];
    if (r_.is3D) {
      DrawBox3D(s, styles_[kFrameStyleFrame], grid, styles_[kFrameStyleBox3D], r_.cb, r_.device);
      if (IsPerspective(s)) DrawBox3DLabels(s, styles_[kFrameStyleFrame], grid, r_.cb, r_.device);
      return;
    }
    // The grid styles "grid" and "fullgrid" choose how a response-plot grid
    // (kinds 49 to 56) is drawn; in a subplot without one they ask for the
    // automatic x and y grid, which would otherwise not be drawn at all.
    const uint32_t options = s->figureOptions;
    if ((options & (kOptionGridBasic | kOptionGridFull)) && !HasResponseGrid(start))
      s->figureOptions |= kOptionGridX | kOptionGridY;
    DrawGrid(s, grid, r_.cb, r_.device);
    s->figureOptions = options;
    DrawPolarFrame(s, grid, r_.cb, r_.device);
    if (s->figureOptions & kAnyCustomTicks) WalkTicks(start, true, r_.cb, r_.device);
    DrawOverviewRect(s, styles_[kFrameStyleOverview], r_.cb, r_.device);
  }

  bool HasResponseGrid(int32_t start) const {
    ElementReader reader(list_, start, true);
    ElementView e;
    while (reader.Next(&e))
      if (e.kind >= kZGridElement && e.kind <= kSGridDampingElement) return true;
    return false;
  }

  // Hands each ticks element of the section to the custom grid lines (under
  // the data) or the custom ticks (over it), with the y mapping that the
  // alternate-scale elements met on the way select.
  void WalkTicks(int32_t start, bool grid_lines, const DeviceCallbacks* cb, void* device) {
    ScaleObject* s = r_.scale;
    ElementReader reader(list_, start, true);
    ElementView e;
    while (reader.Next(&e)) {
      if (e.kind == kAltScaleElement) {
        SelectAltMapping(s, e);
        continue;
      }
      CustomTicks t;
      if (e.kind != kTicksElement || !ReadTicks(e, &t)) continue;
      if (grid_lines)
        DrawCustomGridLines(s, styles_[kFrameStyleGrid], t.axis, t.majorCount, t.majors, cb,
                            device);
      else
        DrawCustomTicks(s, styles_[kFrameStyleFrame], t, cb, device, r_.scratch,
                        int64_t{r_.capacity} * 8);
    }
    SetAltAxisDrawing(s, 0);
  }

  // The top margin a typeset title needs: its baseline lies in the middle
  // of the margin, so each half holds the box's larger extent and a pixel;
  // 0 for a plain title, which keeps the margin it has.
  double TitleRoom() const {
    const ScaleObject* s = r_.scale;
    const uint32_t both = kOptionLabel | kOptionMargin;
    const int title_length = TitleLength(s);
    double w = 0, ascent = 0, descent = 0;
    if ((s->figureOptions & both) != both || title_length <= 0 ||
        !MeasureFigureText(s->title, title_length, r_.scratch, int64_t{r_.capacity} * 8, r_.cb,
                           r_.device, &w, &ascent, &descent))
      return 0;
    return 2 * std::max(ascent, -descent) + 2;
  }

  // The frame's texts (tick labels, axis labels, custom tick texts) are
  // placed beside the plot area; where one would lie outside the subplot's
  // outer rectangle, the plot area moves inward so that it is shown whole.
  // A typeset title gets a top margin that holds it.
  // The placement depends on the mapping, which the move changes: a few
  // rounds settle it.
  void FitPlotAreaToLabels(int32_t start) {
    ScaleObject* s = r_.scale;
    if (!(s->figureOptions & kOptionMargin) || !r_.cb->measureText || !r_.cb->drawText) return;
    TextExtentDevice texts(r_.cb, r_.device, s->charWidth, s->lineHeight);
    const double title_room = TitleRoom();
    for (int round = 0; round < 3; ++round) {
      texts.ClearBoxes();
      texts.HoldAbove(title_room);
      DrawFrame(s, styles_[kFrameStyleFrame], texts.callbacks(), texts.device(), r_.scratch,
                int64_t{r_.capacity} * 8);
      WalkTicks(start, false, texts.callbacks(), texts.device());
      if (!GrowPlotAreaToHold(s, texts)) break;
    }
  }

  // The line height and small gap of texts and controls, from the height
  // of "M" or, without a measure slot, from the top margin.
  void MeasureLines() {
    if (r_.cb->measureText) {
      double h = 0;
      r_.cb->measureText("M", 1, nullptr, &h, nullptr, nullptr, r_.device);
      lineHeight_ = std::trunc(1.2 * h);
      gap_ = 0.4 * h;
    } else {
      lineHeight_ = std::fabs(r_.scale->plotRect[2] - r_.scale->outerRect[2]);
      gap_ = 5.0;
    }
  }

  // Pre-pass: the rows and columns of the control panel.
  void CountPanel(int32_t start) {
    panel_.lineHeight = lineHeight_;
    panel_.gap = gap_;
    ElementReader reader(list_, start, true);
    ElementView e;
    while (reader.Next(&e)) {
      CountPanelElement(&panel_, e);
      if (e.kind == kColormapElement && !drawNothing_) ReadColormap(e);
      if (e.kind == kLightElement) light_ = e;
    }
  }

  // Kind 13: [k entries, k red, k green, k blue values].
  void ReadColormap(const ElementView& e) {
    int32_t k = 0;
    if (!e.Int(4, &k) || k < 0) return;
    const double* colours = e.Cells(5, int64_t{3} * k);
    if (!colours) return;
    colormap_ = colours;
    colormapCount_ = k;
  }

  // After the walk of a 3-D subplot: the depth-sorted scene, lit by the
  // subplot's light element (6 numbers per light).
  // The note of a subplot that left elements out for want of scratch, in
  // the middle of its plot rectangle.
  void DrawShortOfRoomNote() {
    if (!r_.cb->drawText) return;
    const double* plot = r_.scale->plotRect;
    r_.cb->drawText((plot[0] + plot[1]) / 2, (plot[2] + plot[3]) / 2, kShortOfRoomText,
                    static_cast<int32_t>(sizeof kShortOfRoomText - 1), 0, nullptr, r_.device);
  }

  void DrawScene() {
    const double* lights = nullptr;
    int32_t light_count = 0;
    if (light_.cells) {
      // A light element too short for one light still sets the ambient level.
      light_count = light_.length / 6;
      lights = light_.Cells(4, int64_t{6} * light_count);
      if (!lights) light_count = 0;
    }
    // A scene that did not fit the scratch is not drawn in part (a part in
    // depth order looks whole): the plot says why it is empty.
    if (DepthSortListOverflowed(r_.depth) || r_.shortOfRoom) {
      r_.depth = nullptr;
      r_.shortOfRoom = true;
      return;
    }
    DrawDepthSorted(r_.depth, r_.cb, r_.device, colormap_, colormapCount_, lights, light_count,
                    r_.scratch, r_.capacity);
    r_.depth = nullptr;
  }

  // Texts of a 3-D subplot (kinds 58 to 61) go to the depth sort at their
  // projected point.
  void AddText3D(const ElementView& e) {
    if (!r_.cb->drawText || r_.capacity < 3) return;
    const bool with_z = e.kind == kText3Element || e.kind == kMath3Element;
    double x, y, z = 0;
    if (!e.Number(4, &x) || !e.Number(5, &y) || (with_z && !e.Number(6, &z))) return;
    double* p = r_.scratch;
    DataToPixel(r_.scale, &x, &y, &z, 1, p, p + 1, p + 2);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return;
    (void)AddDepthPoint(r_.depth, e.cells, nullptr, 0, ToDepthCoord(p[0]), ToDepthCoord(p[1]),
                        ToDepthCoord(p[2]));
  }

  // The main walk; returns the index where it stopped.
  int32_t Walk(int32_t start) {
    ElementReader reader(list_, start, true);
    ElementView e;
    while (reader.Next(&e)) Dispatch(e);
    int32_t stop = reader.position();
    // A damaged element ends the list: nothing readable follows it.
    ElementView next;
    if (stop < list_.length && !(ReadElement(list_, stop, &next) &&
                                 next.kind == kSubplotHeaderElement && stop != start))
      stop = list_.length;
    return stop;
  }

  void Dispatch(const ElementView& e) {
    const bool draw = !drawNothing_;
    const bool flat = !r_.is3D;
    switch (e.kind) {
      case kPolylineElement:
      case kParametricPolylineElement:
      case kAreaElement:
      case kPolyline3Element:
        if (draw) DrawPolylineElement(r_, e);
        break;
      case kLineEquationElement:
        if (draw && flat) DrawInfiniteLine(r_, e);
        break;
      case kCircleElement:
      case kEllipseElement:
        if (draw && flat) DrawCircleElement(r_, e);
        break;
      case kBarElement:
        if (draw && flat) DrawBarElement(r_, e);
        break;
      case kImageElement8:
      case kImageElement16:
        if (draw && flat) DrawImageElement(r_, e, colormap_, colormapCount_);
        break;
      case kPcolorElement:
        if (draw && flat) DrawPcolorElement(r_, e, colormap_, colormapCount_);
        break;
      case kColormapElement:
        break;
      case kErlocusElement:
        if (draw && flat) DrawErlocus(e);
        break;
      case kZGridElement:
      case kSGridElement:
      case kHGridElement:
      case kNGridElement:
      case kZGridFrequencyElement:
      case kZGridDampingElement:
      case kSGridFrequencyElement:
      case kSGridDampingElement:
        if (draw && flat) DrawResponseGrid(e);
        break;
      case kPolylineSetElement:
        if (draw && flat) DrawPolylineSet(r_, e);
        break;
      case kPlanePairElement:
        if (draw) DrawPlanePairLine(r_, e);
        break;
      case kPolygonSetElement:
        if (draw && !flat) AddPolygonSet3D(r_, e);
        break;
      case kMaterialElement:
        r_.material = e.position;
        r_.materialCells = e.Cells(4, 2);
        break;
      case kTextElement:
      case kText3Element:
        if (draw && flat) DrawText(e);
        if (draw && !flat) AddText3D(e);
        break;
      case kMathElement:
      case kMath3Element:
        if (draw && flat) DrawMath(e);
        if (draw && !flat) AddText3D(e);
        break;
      case kLegendElement:
        if (draw && (r_.scale->figureOptions & kOptionLegend)) DrawLegendElement(e);
        break;
      case kAltScaleElement:
        SelectAltMapping(r_.scale, e);
        break;
      case kFontElement:
        if (flat) SelectFont(e);
        break;
      case kFontResetElement:
        if (flat && r_.cb->selectFont) r_.cb->selectFont(nullptr, 0, 0, nullptr, r_.device);
        break;
      default:
        // The control panel; other kinds are drawn elsewhere or not at all.
        DrawPanelElement(&panel_, cells_, e, drawNothing_, r_.scale, r_.cb, r_.device);
        break;
    }
  }

  // Kinds 49 to 52: the control grids, basic with the grid option and full
  // with the full-grid option; kinds 53 to 56: one line of the value in
  // cell 8, always. The short style reads over the grid-line style.
  void DrawResponseGrid(const ElementView& e) {
    StyleRecord style;
    LoadElementStyle(cells_, e.position, true, styles_[kFrameStyleGrid], &style);
    const ScaleObject* s = r_.scale;
    const uint32_t options = s->figureOptions;
    const bool full = (options & kOptionGridFull) != 0;
    const bool shown = (options & (kOptionGridBasic | kOptionGridFull)) != 0;
    constexpr int32_t kSteps = 10;
    double value = 0;
    switch (e.kind) {
      case kZGridElement:
        if (shown) DrawZGrid(s, kSteps, kSteps, &style, full, r_.cb, r_.device);
        return;
      case kSGridElement:
        if (shown) DrawSGrid(s, kSteps, kSteps, &style, full, r_.cb, r_.device);
        return;
      case kHGridElement:
        if (shown) DrawHGrid(s, &style, full, r_.cb, r_.device);
        return;
      case kNGridElement:
        if (shown) DrawNGrid(s, &style, full, r_.cb, r_.device);
        return;
      default:
        break;
    }
    if (!e.Number(8, &value)) return;
    if (e.kind == kZGridFrequencyElement) DrawZFrequencyCurve(s, value, &style, r_.cb, r_.device);
    if (e.kind == kZGridDampingElement) DrawZDampingCurve(s, value, &style, r_.cb, r_.device);
    if (e.kind == kSGridFrequencyElement) DrawSFrequencyCircle(s, value, &style, r_.cb, r_.device);
    if (e.kind == kSGridDampingElement) DrawSDampingLines(s, value, &style, r_.cb, r_.device);
  }

  // Kind 48: [n, p (n + 1), R (n x n), L, L squared levels, 3L colour bytes].
  void DrawErlocus(const ElementView& e) {
    int32_t n = 0, levels = 0;
    if (!e.Int(4, &n) || n < 1 || n > 4096) return;
    const int64_t nn = int64_t{n} * n;
    const double* p = e.Cells(5, n + 1);
    const double* R = e.Cells(6 + n, nn);
    if (!p || !R || !e.Int(6 + n + nn, &levels) || levels < 0) return;
    const double* squared = e.Cells(7 + n + nn, levels);
    const double* colours = e.Cells(7 + n + nn + levels, (3 * int64_t{levels} + 7) / 8);
    if (levels > 0 && (!squared || !colours)) return;
    DrawErlocusImage(p, R, n, levels, squared, reinterpret_cast<const unsigned char*>(colours),
                     r_.scratch, r_.capacity, r_.scale, r_.cb, r_.device);
  }

  // Kind 62: [n, text length, docked box (4 cells, written), n style
  // blocks of 8 cells, text bytes].
  void DrawLegendElement(const ElementView& e) {
    int32_t n = 0, length = 0;
    const char* text = nullptr;
    if (!e.Int(4, &n) || n < 1 || !e.Int(5, &length) || length < 0 || !e.Cells(6, 4)) return;
    const double* styles = e.Cells(10, int64_t{8} * n);
    if (!styles || !e.Text(10 + int64_t{8} * n, length, &text)) return;
    double* box = cells_ + e.position + 6;
    DrawLegend(r_.scale, n, length, text, styles, frame_, styles_[kFrameStyleLegend], &box[0],
               &box[1], &box[2], &box[3], r_.cb, r_.device, r_.scratch, int64_t{r_.capacity} * 8);
  }

  // Kinds 58 and 60: [x, y, z, alignment, length, text bytes].
  void DrawText(const ElementView& e) {
    if (!r_.cb->drawText || r_.capacity < 3) return;
    double x, y;
    int32_t align = 0, length = 0;
    const char* text = nullptr;
    if (!e.Number(4, &x) || !e.Number(5, &y) || !e.Int(7, &align) || !e.Int(8, &length) ||
        length < 0 || !e.Text(9, length, &text))
      return;
    double* p = r_.scratch;
    DataToPixel(r_.scale, &x, &y, nullptr, 1, p, p + 1, nullptr);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
    r_.cb->drawText(p[0], p[1], text, length, static_cast<uint32_t>(align), nullptr, r_.device);
  }

  // Kinds 59 and 61 in 2-D: [x, y, z, alignment, size, colour, switches,
  // length, MathML]; the scratch behind the pixel point is the typesetter's.
  void DrawMath(const ElementView& e) {
    if (!r_.cb->drawText || r_.capacity < 3) return;
    double x, y, size = 0, colour_cell = 0;
    int32_t align = 0, switches = 0, length = 0;
    const char* text = nullptr;
    if (!e.Number(4, &x) || !e.Number(5, &y) || !e.Int(7, &align) || !e.Number(8, &size) ||
        !e.Number(9, &colour_cell) || !e.Int(10, &switches) || !e.Int(11, &length) ||
        length < 0 || !e.Text(12, length, &text))
      return;
    double* p = r_.scratch;
    DataToPixel(r_.scale, &x, &y, nullptr, 1, p, p + 1, nullptr);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
    uint32_t colour = 0xFF000000u;
    if (colour_cell >= 0 && colour_cell <= 4294967295.0)
      colour = static_cast<uint32_t>(colour_cell);
    DrawMathText(p[0], p[1], static_cast<uint32_t>(align), text, length, size, &colour,
                 static_cast<uint8_t>(switches), p + 2, int64_t{r_.capacity - 2} * 8, r_.cb,
                 r_.device);
  }

  // Kind 74: [size, style bits, colour, zero-terminated font name].
  void SelectFont(const ElementView& e) {
    if (!r_.cb->selectFont) return;
    double size = 0, colour_cell = 0;
    int32_t style = 0;
    if (!e.Number(4, &size) || !e.Int(5, &style) || !e.Number(6, &colour_cell)) return;
    const int64_t name_bytes = int64_t{e.length - 3} * kPlotCellBytes;
    const char* name = nullptr;
    if (name_bytes <= 0 || !e.Text(7, name_bytes, &name) || !std::memchr(name, 0, name_bytes))
      return;
    unsigned char rgb[3];
    const unsigned char* colour = nullptr;
    if (colour_cell >= 0 && colour_cell <= 4294967295.0 && colour_cell == std::floor(colour_cell)) {
      const uint32_t w = static_cast<uint32_t>(colour_cell);
      rgb[0] = static_cast<unsigned char>(w);
      rgb[1] = static_cast<unsigned char>(w >> 8);
      rgb[2] = static_cast<unsigned char>(w >> 16);
      colour = rgb;
    }
    r_.cb->selectFont(name, size, static_cast<uint32_t>(style), colour, r_.device);
  }

  double* cells_;  // the list, for the cells the renderer writes back
  DisplayListView list_;
  bool drawNothing_;
  const StyleRecord* styles_[kFrameStyleCount];
  RenderState r_;
  bool frame_ = false;
  double lineHeight_ = 0;
  double gap_ = 0;
  const double* colormap_ = nullptr;
  int32_t colormapCount_ = 0;
  ElementView light_;  // the last light element of the section

 public:
  ControlPanel panel_;  // the focused text field is set before Run
};

}  // namespace

const StyleRecord& BuiltinFrameStyle(int position) {
  return kBuiltinFrameStyles[position >= 0 && position < kFrameStyleCount ? position : 0];
}

StyleRecord GetDefaultFigureStyles(StyleRecord (&out)[8]) {
  const StyleRecord five =
      Style(kLineSolid, StyleFlags::DefaultColors, 3, kColorBlack, kColorBlack, kColorWhite, kColorWhite);
  StyleRecord six = five;
  six.color = kRed;
  out[0] = kStyleA;
  out[1] = kStyleB;
  out[2] = kStyleC;
  out[3] = kStyleC;
  out[4] = five;
  out[5] = six;
  out[6] = Style(kLineSolid, StyleFlags::Fill | StyleFlags::DefaultColors, 3, kColorBlack,
                 kColorWhite, kColorWhite, kColorWhite);
  out[7] = kStyleG;
  return out[5];
}

bool RenderDisplayList(const SubplotDrawRequest& r, DeviceRef dev) {
  if (!r.cells || !r.scale || !r.cursor || !dev.cb || r.end < 0) return false;
  Renderer renderer(r.cells, r.end, r.scratch, r.capacity, r.scale, r.styles, r.drawNothing,
                    dev.cb, dev.device);
  renderer.panel_.focusedElement = r.focus.element;
  renderer.panel_.selectionStart = r.focus.selectionStart;
  renderer.panel_.selectionEnd = r.focus.selectionEnd;
  return renderer.Run(r.cursor);
}

}  // namespace kvx
