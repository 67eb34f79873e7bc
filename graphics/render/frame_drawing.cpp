/*
 * Draws a subplot's frame lines, tick marks, numbers and axis labels, and measures the room the
 * labels take. DrawFrame builds a short-lived drawer that draws the sides first, then either the
 * polar numbers or the x axis and one or two y axes. An axis reserves space for its label at the
 * far end, has tick positions computed in displayed units, converts them to pixels, and stops its
 * numbers short of the label. Formatting and measuring are free functions outside the drawer and
 * keep no state.
 */
#include "graphics/render/frame_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/number_format.h"
#include "graphics/render/math_text.h"
#include "graphics/render/scale_transforms.h"
#include "graphics/render/ticks.h"

namespace kvx {

// The length is cut to the buffer size less one, so the terminator fits even when the formatter
// reports more.
int FormatTickLabel(double value, int digits, char (&text)[kTickLabelBytes]) {
  int length = 0;
  FormatDouble(text, &length, value, digits, 'K', 0, true, false, false, false, false, false,
               kTickLabelBytes);
  if (length >= kTickLabelBytes) length = kTickLabelBytes - 1;
  text[length] = 0;
  return length;
}

// Raises the digit count until no two neighbouring labels read the same. The arguments must mirror
// the caller's drawing loop, since the values tested here have to be the ones printed: first + k *
// step below limit, with those near zero_at shown as 0.
int DistinctTickLabelDigits(double first, double step, double limit, int digits,
                            double zero_step, double zero_at) {
  constexpr int kMaxLabels = 1000;  // a frame never places more
  auto value = [&](int k) {
    const double t = first + k * step;
    // Rounding can leave a tiny remainder at zero: -0.3 + 3 * 0.1 gives about 5.6e-17, which
    // against a step of 0.1 is far below 0.01 and becomes 0.
    return std::fabs((t - zero_at) / zero_step) < 0.01 ? 0.0 : t;
  };
  int count = 0;
  while (count < kMaxLabels && first + count * step < limit) ++count;
  // A lone label has no neighbour to clash with, and a zero step would repeat one value at any
  // precision.
  if (count < 2 || !(step != 0)) return digits;
  char a[kTickLabelBytes], b[kTickLabelBytes];
  constexpr int kMostDigits = 17;  // a double has no more to show
  for (int d = digits; d < kMostDigits; ++d) {
    bool same = false, full = false;
    int na = FormatTickLabel(value(0), d, a);
    // Rounding keeps the order of the values, so equal texts would be neighbours and comparing
    // each with the one before is enough.
    for (int k = 1; k < count && !same; ++k) {
      const int nb = FormatTickLabel(value(k), d, b);
      same = na == nb && std::memcmp(a, b, static_cast<size_t>(na)) == 0;
      full = full || na >= kTickLabelBytes - 1 || nb >= kTickLabelBytes - 1;
      std::memcpy(a, b, sizeof a);
      na = nb;
    }
    // A text that fills the buffer was cut: the digits before it are the most.
    if (full) return d > digits ? d - 1 : digits;
    if (!same) return d;
  }
  // Reached when labels still match at 16 digits, or when the caller already asks for 17 or more.
  return std::max(digits, kMostDigits);
}

// The scan is bounded by the array size, so a label that fills its array needs no terminator.
int AxisLabelLength(const char* label) {
  int n = 0;
  while (n < static_cast<int>(kAxisLabelBytes) && label[n] != 0) ++n;
  return n;
}

// Gives the width kept free for the x label plus a gap of one character width, or 0 without a
// label. Without a measuring slot the left margin's width stands in for the text. cb must not be
// null.
double XLabelExtent(const ScaleObject* s, const char* label, int length,
                    const DeviceCallbacks* cb, void* device, void* scratch,
                    int64_t scratch_bytes) {
  if (length <= 0) return 0;
  if (!cb->measureText) return (s->plotRect[0] - s->outerRect[0]) + s->charWidth;
  double w = 0, ascent = 0, descent = 0;
  if (!MeasureFigureText(label, length, scratch, scratch_bytes, cb, device, &w, &ascent, &descent))
    cb->measureText(label, length, &w, nullptr, nullptr, nullptr, device);
  return w + s->charWidth;
}

// Gives the height kept free at the upper end of a y axis, where the label and a dB unit line
// stack, plus half a line as a gap. With a text height of 12, two lines and a line height of 14,
// that is 12 * 2 + 7 = 31.
double YLabelExtent(const ScaleObject* s, const char* label, int length, bool db,
                    double measured_lines, const DeviceCallbacks* cb, void* device,
                    void* scratch, int64_t scratch_bytes) {
  if (length <= 0 && !db) return 0;
  if (!cb->measureText) {
    const double lines = (length > 0 && db) ? 2.0 : 1.0;
    return lines * std::fabs(s->plotRect[2] - s->outerRect[2]) + 0.5 * s->lineHeight;
  }
  double h = 0;
  cb->measureText(label, length, nullptr, &h, nullptr, nullptr, device);
  // A typeset label takes its box's height in place of its first line's.
  double w = 0, ascent = 0, descent = 0;
  // With a typeset box 20 high, just the second line counts at the plain height of 12: 20 + 12 * 1
  // + 7 = 39.
  if (MeasureFigureText(label, length, scratch, scratch_bytes, cb, device, &w, &ascent, &descent))
    return (ascent - descent) + h * (measured_lines - 1) + 0.5 * std::fabs(s->lineHeight);
  return h * measured_lines + 0.5 * std::fabs(s->lineHeight);
}

namespace {

// Draws one frame and is then discarded. It copies the rectangle and spacings once but works on
// the caller's scale object, because DrawYAxis switches that object's axis flags. The pointers are
// borrowed and must outlive Draw.
class FrameDrawer {
 public:
  FrameDrawer(ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb, void* device,
              void* scratch, int64_t scratch_bytes)
      : s_(s), style_(style), cb_(cb), dev_(device), scratch_(scratch),
        scratchBytes_(scratch_bytes) {
    x0_ = s->plotRect[0];
    x1_ = s->plotRect[1];
    y0_ = s->plotRect[2];
    y1_ = s->plotRect[3];
    cw_ = s->charWidth;
    lh_ = s->lineHeight;
    d_ = s->tickSpacing;
    // Folding the text slot check in here lets both axes call drawText unchecked; for the polar
    // path Draw tests the slot itself.
    labels_ = (s->figureOptions & kOptionMargin) != 0 && cb->drawText != nullptr;
  }

  void Draw() {
    DrawSides();
    // The axis methods read xmin_ and xmax_, so this has to come before them.
    GetVisibleXRange(s_, &xmin_, &xmax_);
    if (s_->polarAxes) {
      if (cb_->drawText) DrawPolarLabels();
      return;
    }
    const uint32_t opt = s_->figureOptions;
    if ((opt & 0x2) && !(opt & 0x10)) DrawXAxis();
    if ((opt & 0x40) && !(opt & 0x200)) {
      // DrawYAxis overwrites both flags and may return early, so they are saved and restored here,
      // which covers each way out of it.
      const uint8_t selected = s_->altAxisSelected;
      const uint8_t drawing = s_->altAxisDrawing;
      DrawYAxis(false);
      if (s_->altAxisRight) DrawYAxis(true);
      s_->altAxisSelected = selected;
      s_->altAxisDrawing = drawing;
    }
  }

 private:
  void Line(double xa, double ya, double xb, double yb) {
    const double x[2] = {xa, xb}, y[2] = {ya, yb};
    cb_->polyline(x, y, 2, style_, dev_);
  }

  void Text(double x, double y, const char* text, int length, uint32_t flags) {
    cb_->drawText(x, y, text, length, flags, nullptr, dev_);
  }

  // An axis label, typeset when it is TeX notation.
  void Label(double x, double y, const char* text, int length, uint32_t flags) {
    DrawFigureText(x, y, text, length, flags, scratch_, scratchBytes_, cb_, dev_);
  }

  void Number(double x, double y, double value, int digits, uint32_t flags) {
    char text[kTickLabelBytes];
    const int n = FormatTickLabel(value, digits, text);
    Text(x, y, text, n, flags);
  }

  // Whether the x tick label of value, centred at pixel px, stays clear of
  // the axis label that ends at the right end of the axis and begins at
  // label_left. A number is taken as one character width per character, as
  // the label margins take it; the limit on the tick values alone lets a wide
  // number near the end reach into a short label.
  bool ClearOfXLabel(double px, double value, int digits, double label_left) const {
    // With no gap there is no label to avoid. Otherwise a 4-character number at 7 pixels per
    // character has half = 14: centred at 180 it reaches 194 and is dropped for a label starting
    // at 190, while at 176 it just fits.
    if (!(label_left < x1_)) return true;
    char text[kTickLabelBytes];
    const int n = FormatTickLabel(value, digits, text);
    const double half = 0.5 * n * cw_;
    return px + half <= label_left || px - half >= x1_;
  }

  double PixelX(double v) const {
    double p = 0;
    DataToPixel(s_, &v, nullptr, nullptr, 1, &p, nullptr, nullptr);
    return p;
  }
  double PixelY(double v) const {
    double p = 0;
    DataToPixel(s_, nullptr, &v, nullptr, 1, nullptr, &p, nullptr);
    return p;
  }

  void DrawSides() {
    const uint32_t opt = s_->figureOptions;
    const bool xs = (opt & 0x1) != 0, ys = (opt & 0x20) != 0;
    // One closed outline that returns to its start, instead of four loose strokes.
    if (xs && ys) {
      const double x[5] = {x0_, x1_, x1_, x0_, x0_};
      const double y[5] = {y1_, y1_, y0_, y0_, y1_};
      cb_->polyline(x, y, 5, style_, dev_);
    } else if (xs) {
      Line(x0_, y1_, x1_, y1_);
      Line(x0_, y0_, x1_, y0_);
    } else if (ys) {
      Line(x0_, y0_, x0_, y1_);
      Line(x1_, y0_, x1_, y1_);
    }
  }

  // Bottom and top ticks at pixel x, pointing into the rectangle.
  void XTicks(double px, double len) {
    // The sign makes ticks point inward whichever way pixel rows run. With y0_ = 10, y1_ = 200 and
    // len = 5 they go from 200 to 195 and from 10 to 15; with the sides swapped dir is -1 and they
    // still point inward.
    const double dir = y0_ <= y1_ ? 1.0 : -1.0;
    Line(px, y1_, px, y1_ - dir * len);
    Line(px, y0_, px, y0_ + dir * len);
  }

  // Draws ticks, then numbers, then the label at the right end. The label's room is turned from
  // pixels into a data limit X where the numbers stop, while the ticks run on towards xmax_.
  void DrawXAxis() {
    const uint32_t opt = s_->figureOptions;
    // Ticks are chosen in displayed units, data times sx, and divided by sx again for the pixel.
    // With sx = 1000, data from 0 to 0.02 gets ticks over 0 to 20, and tick 5 sits at data 0.005.
    const double sx = s_->scaleFactors[0];
    const double fx = std::fabs(s_->xFactor);
    const char* label = s_->axisLabel[0];
    const int label_length = AxisLabelLength(label);
    const double w = XLabelExtent(s_, label, label_length, cb_, dev_, scratch_, scratchBytes_);
    const bool draw_labels = (opt & 0x8) && !(opt & 0x10) && labels_;
    const double ly = y1_ + 0.15 * lh_;
    // The label's left edge: its extent less the gap before it; without a
    // measured label there is nothing to keep clear of.
    const double label_left = label_length > 0 && cb_->measureText ? x1_ - (w - cw_) : x1_;
    if (s_->scaleType & kScaleLogX) {
      // On a log axis fx is pixels per factor of e, so a pixel distance becomes a ratio: w = 37
      // and fx = 100 give X = 0.69 * xmax_. The tick spacings below are ratios for the same
      // reason.
      const double X = xmax_ * std::exp(-w / fx);
      double decade;
      const double *minor, *major, *label_table;
      ComputeLogTicks(xmin_ * sx, xmax_ * sx, std::exp(d_ / fx), std::exp(6 * cw_ / fx), &decade,
                      &minor, &major, &label_table);
      const double hi = xmax_ * sx;
      auto ticks = [&](const double* table, double len) {
        WalkTickTable(table, decade, hi, [&](double t) {
          if (t / sx >= xmin_ && t / sx <= xmax_) XTicks(PixelX(t / sx), len);
        });
      };
      ticks(minor, s_->tickLengthShort);
      ticks(major, s_->tickLengthLong);
      if (draw_labels)
        WalkTickTable(label_table, decade, hi, [&](double t) {
          // X limits the centre of a number; ClearOfXLabel then accounts for its width.
          if (!(t / sx >= xmin_ && t / sx <= X)) return;
          const double px = PixelX(t / sx);
          if (ClearOfXLabel(px, t, 3, label_left)) Number(px, ly, t, 3, 4);
        });
    } else {
      // On a linear axis the room is subtracted: 37 pixels at 40 pixels per unit take off 0.925,
      // so xmax_ = 10 gives X = 9.075.
      const double X = xmax_ - std::fabs(w / s_->xFactor);
      double fm, ms, fM, MS, fl, ls;
      // Fills a first value and a step each for short ticks, long ticks and numbers. On failure
      // the axis label is left out as well.
      if (!ComputeTicks(xmin_ * sx, xmax_ * sx, X * sx, d_ / fx * sx, 6 * cw_ / fx * sx, &fm, &ms,
                        &fM, &MS, &fl, &ls))
        return;
      const double hi = xmax_ * sx;
      // Multiplying by k instead of adding up the step keeps rounding errors from growing along
      // the axis. The strict test leaves out a tick exactly on the right end.
      for (int k = 0; fm + k * ms < hi; ++k) XTicks(PixelX((fm + k * ms) / sx), s_->tickLengthShort);
      for (int k = 0; fM + k * MS < hi; ++k) XTicks(PixelX((fM + k * MS) / sx), s_->tickLengthLong);
      if (draw_labels) {
        // Takes the same first value, step and limit as the loop below. The result is shared, so
        // the numbers of one axis have the same precision.
        const int digits = DistinctTickLabelDigits(fl, ls, X * sx, 3, ls, 0);
        for (int k = 0; fl + k * ls < X * sx; ++k) {
          double t = fl + k * ls;
          if (std::fabs(t / ls) < 0.01) t = 0;
          const double px = PixelX(t / sx);
          if (ClearOfXLabel(px, t, digits, label_left)) Number(px, ly, t, digits, 4);
        }
      }
    }
    if (draw_labels && label_length > 0) Label(x1_, ly, label, label_length, 6);
  }

  // Without a right axis the ticks go on both sides; with one, each axis keeps to its own side.
  void YTicks(double py, double len, bool alternate) {
    const bool right = s_->altAxisRight != 0;
    if (!(right && alternate)) Line(x0_, py, x0_ + len, py);
    if (!(right && !alternate)) Line(x1_, py, x1_ - len, py);
  }

  // Draws the left or the right y axis on a log, dB or linear scale. Each scale lowers the limit
  // of its numbers to make room for the label at y0_, which is drawn last.
  void DrawYAxis(bool alternate) {
    // Set before the range and PixelY calls, which receive the scale object but no axis argument.
    s_->altAxisSelected = alternate ? 1 : 0;
    s_->altAxisDrawing = alternate ? 1 : 0;
    double ymin, ymax;
    GetVisibleYRange(s_, &ymin, &ymax);
    const AxisMapping map = MappingOf(*s_, alternate ? kAxisAltY : kAxisY);
    const double fy = std::fabs(map.factor);
    const double sy = s_->scaleFactors[1];
    const char* label = s_->axisLabel[alternate ? 2 : 1];
    const int label_length = AxisLabelLength(label);
    const bool db = (s_->scaleType & (alternate ? kScaleDbAltY : kScaleDbY)) != 0;
    const bool log = (s_->scaleType & (alternate ? kScaleLogAltY : kScaleLogY)) != 0;
    // A single space counts as a label but shows nothing, so the dB unit can take its line.
    const bool blank = label_length == 1 && label[0] == ' ';

    const double h =
        YLabelExtent(s_, label, label_length, db, (label_length > 0 && db) ? 2.0 : 1.0, cb_, dev_,
                     scratch_, scratchBytes_);
    const uint32_t opt = s_->figureOptions;
    const bool draw_labels = (opt & 0x100) && !(opt & 0x200) && labels_;
    const double lx = alternate ? x1_ + 0.5 * cw_ : x0_ - 0.5 * cw_;
    const uint32_t flags = alternate ? 1 : 2;
    const double ltick = s_->tickLengthLong, stick = s_->tickLengthShort;

    if (log) {
      const double Y = ymax * std::exp(-h / fy);
      double decade;
      const double *minor, *major, *label_table;
      ComputeLogTicks(ymin * sy, ymax * sy, std::exp(d_ / fy), std::exp(2 * std::fabs(lh_ / fy)),
                      &decade, &minor, &major, &label_table);
      const double hi = ymax * sy;
      auto ticks = [&](const double* table, double len) {
        WalkTickTable(table, decade, hi, [&](double t) {
          if (t / sy >= ymin && t / sy <= ymax) YTicks(PixelY(t / sy), len, alternate);
        });
      };
      ticks(minor, stick);
      ticks(major, ltick);
      if (draw_labels)
        WalkTickTable(label_table, decade, hi, [&](double t) {
          if (t / sy >= ymin && t / sy <= Y) Number(lx, PixelY(t / sy), t, 3, flags);
        });
    } else if (db) {
      // The logarithms below need a positive upper end; without one the axis gets neither ticks
      // nor label.
      if (!(ymax > 0)) return;
      // In dB the display factor becomes a shift: sy = 10 adds 20 dB.
      const double D = 20 * std::log10(sy);
      // Pixels per dB: map.factor counts pixels per factor of e, and 1 dB is ln(10) / 20 of that,
      // so 100 becomes about 11.5.
      const double g = map.factor * std::log(10.0) / 20;
      const int n = (label_length > 0 && !blank) ? 2 : 1;
      // A height of h pixels is worth 20 * h / (|factor| * ln 10) dB: h = 10 at a factor of 100
      // takes off 0.87 dB, n times.
      const double Z = 20 * std::log10(ymax) - 20 * n * std::fabs(h / map.factor) / std::log(10.0);
      double fm, ms, fM, MS, fl, ls;
      if (!ComputeTicks(20 * std::log10(ymin) + D, 20 * std::log10(ymax) + D, Z + D,
                        d_ / std::fabs(g), 2 * std::fabs(lh_ / g), &fm, &ms, &fM, &MS, &fl, &ls))
        return;
      const double top = std::log(ymax * sy);
      // t is a displayed dB value, so D comes off before the mapping. PixelY would not do, as it
      // expects a data value.
      auto pixel = [&](double t) { return map.offset + g * (t - D); };
      auto below = [&](double t) { return t * std::log(10.0) / 20 < top; };
      for (int k = 0; below(fm + k * ms); ++k) YTicks(pixel(fm + k * ms), stick, alternate);
      for (int k = 0; below(fM + k * MS); ++k) YTicks(pixel(fM + k * MS), ltick, alternate);
      if (draw_labels) {
        const int digits = DistinctTickLabelDigits(fl, ls, Z + D, 1, ls, D);
        for (int k = 0; fl + k * ls < Z + D; ++k) {
          double t = fl + k * ls;
          const double shown = std::fabs((t - D) / ls) < 0.01 ? 0 : t;
          Number(lx, pixel(t), shown, digits, flags);
        }
      }
    } else {
      const double Y = ymax - std::fabs(h / map.factor);
      double fm, ms, fM, MS, fl, ls;
      // Numbers stack vertically here, so their spacing is given as two line heights instead of
      // six character widths.
      if (!ComputeTicks(ymin * sy, ymax * sy, Y * sy, d_ / fy * sy, 2 * std::fabs(lh_ / map.factor) * sy,
                        &fm, &ms, &fM, &MS, &fl, &ls))
        return;
      const double hi = ymax * sy;
      for (int k = 0; fm + k * ms < hi; ++k) YTicks(PixelY((fm + k * ms) / sy), stick, alternate);
      for (int k = 0; fM + k * MS < hi; ++k) YTicks(PixelY((fM + k * MS) / sy), ltick, alternate);
      if (draw_labels) {
        const int digits = DistinctTickLabelDigits(fl, ls, Y * sy, 1, ls, 0);
        for (int k = 0; fl + k * ls < Y * sy; ++k) {
          double t = fl + k * ls;
          if (std::fabs(t / ls) < 0.01) t = 0;
          Number(lx, PixelY(t / sy), t, digits, flags);
        }
      }
    }
    if (draw_labels && label_length > 0) {
      const uint32_t label_flags = alternate ? 5 : 6;
      Label(lx, y0_, label, label_length, label_flags);
      // The unit goes one line below the label, or in its place when the label is blank.
      if (db) Text(lx, blank ? y0_ : y0_ + lh_, "[dB]", 4, label_flags);
    }
  }

  // Numbers a polar plot along one side, from 0 to the positive end of the range, without ticks or
  // an axis label.
  void DrawPolarLabels() {
    const uint32_t opt = s_->figureOptions;
    const bool margin = (opt & kOptionMargin) != 0;
    double ymin, ymax;
    GetVisibleYRange(s_, &ymin, &ymax);
    double fm, ms, fM, MS, fl, ls;
    // The bottom side needs an x range that spans 0 and either ends above ymax or meets a y range
    // on one side of 0. With x from -2 to 3 and y from -2 to 2 it is chosen; with x from -2 to 2
    // and y from -3 to 3 the test 3 < 2 fails and the left side is tried.
    if ((opt & 0x8) && margin && xmin_ * xmax_ < 0 && (ymax < xmax_ || ymin * ymax > 0)) {
      const double sx = s_->scaleFactors[0];
      const double fx = std::fabs(s_->xFactor);
      const double hi = xmax_ * sx;
      // hi is also the limit for the numbers, as no label needs room here.
      if (!ComputeTicks(0, hi, hi, d_ / fx * sx, 6 * cw_ / fx * sx, &fm, &ms, &fM, &MS, &fl, &ls))
        return;
      const int digits = DistinctTickLabelDigits(fl, ls, hi, 3, ls, 0);
      for (int k = 0; fl + k * ls < hi; ++k) {
        double t = fl + k * ls;
        if (std::fabs(t / ls) < 0.01) t = 0;
        Number(PixelX(t / sx), y1_ + 0.15 * lh_, t, digits, 4);
      }
    } else if ((opt & 0x100) && margin && ymin * ymax < 0) {
      const double sy = s_->scaleFactors[1];
      // This path sets no axis flags, so it asks the scale object which y axis is being drawn.
      const double fy = std::fabs(MappingOf(*s_, DrawingYAxis(*s_)).factor);
      const double hi = ymax * sy;
      if (!ComputeTicks(0, hi, hi, d_ / fy * sy, 2 * std::fabs(lh_) / fy * sy, &fm, &ms, &fM, &MS,
                        &fl, &ls))
        return;
      const int digits = DistinctTickLabelDigits(fl, ls, hi, 1, ls, 0);
      for (int k = 0; fl + k * ls < hi; ++k) {
        double t = fl + k * ls;
        if (std::fabs(t / ls) < 0.01) t = 0;
        Number(x0_ - 0.5 * cw_, PixelY(t / sy), t, digits, 2);
      }
    }
  }

  ScaleObject* s_;
  const StyleRecord* style_;
  const DeviceCallbacks* cb_;
  void* dev_;
  void* scratch_;
  int64_t scratchBytes_;
  double x0_, x1_, y0_, y1_, cw_, lh_, d_;
  // Visible x range, 0 until Draw fills it.
  double xmin_ = 0, xmax_ = 0;
  bool labels_;
};

}  // namespace

// polyline is the one slot a frame cannot do without, and testing it here spares the drawer's
// methods the check; drawText and measureText may be null. s must not be null, as the constructor
// reads it at once.
void DrawFrame(ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb, void* device,
               void* scratch, int64_t scratch_bytes) {
  if (!cb || !cb->polyline) return;
  FrameDrawer(s, style, cb, device, scratch, scratch_bytes).Draw();
}

}  // namespace kvx
