#include "graphics/render/label_margins.h"

#include <algorithm>
#include <cmath>

#include "graphics/render/math_text.h"
#include "graphics/render/scale_mapping.h"

namespace kvx {

namespace {
void Polyline(const double*, const double*, int32_t, const StyleRecord*, void*) {}
}  // namespace

TextExtentDevice::TextExtentDevice(const DeviceCallbacks* measure, void* measure_device,
                                   double char_width, double line_height)
    : measure_(measure), measureDevice_(measure_device), charWidth_(char_width),
      lineHeight_(std::fabs(line_height)) {
  table_ = *measure;
  table_.clip = nullptr;
  table_.restore = nullptr;
  table_.polyline = &Polyline;
  table_.ellipse = nullptr;
  table_.drawText = &DrawText;
  table_.measureText = measure->measureText ? &MeasureText : nullptr;
  table_.typeset = measure->typeset && measure->measureText ? &Typeset : nullptr;
  table_.selectFont = nullptr;
  table_.focusRect = nullptr;
  table_.rgbImage = nullptr;
  table_.fillRect = nullptr;
}

const double* TextExtentDevice::Measure(const char* text, int32_t length) {
  const std::string key(text, static_cast<size_t>(length));
  for (const Measured& m : measured_)
    if (m.text == key) return m.values;
  Measured m{key, {0, 0, 0, 0}};
  measure_->measureText(text, length, &m.values[0], &m.values[1], &m.values[2], &m.values[3],
                        measureDevice_);
  measured_.push_back(m);
  return measured_.back().values;
}

const double* TextExtentDevice::MeasureTypeset(const char* text, int32_t length, void* scratch,
                                              int64_t scratch_bytes) {
  const std::string key(text, static_cast<size_t>(length));
  for (const Measured& m : typeset_)
    if (m.text == key) return m.values[3] != 0 ? m.values : nullptr;
  Measured m{key, {0, 0, 0, 0}};
  if (MeasureFigureText(text, length, scratch, scratch_bytes, measure_, measureDevice_,
                        &m.values[0], &m.values[1], &m.values[2]))
    m.values[3] = 1;
  typeset_.push_back(m);
  return m.values[3] != 0 ? typeset_.back().values : nullptr;
}

// A TeX text drawn through this device is typeset on the measure device
// (laid out only) in the scratch left to it, and its root box is placed as
// the typesetter places it: by the alignment flags, vertically by its
// baseline unless Top or Bottom is given.
int TextExtentDevice::Typeset(const MathTypesetRequest* request) {
  constexpr int kCannotTypeset = -1;
  TypesetCallbackContext* context = request->context;
  if (context == nullptr || request->tex == 0 || request->text == nullptr || request->length <= 0)
    return kCannotTypeset;
  auto* self = static_cast<TextExtentDevice*>(context->deviceArg);
  const int32_t used = std::clamp(context->poolUsed, 0, std::max(context->poolCapacity, 0));
  unsigned char* pool = context->poolBase != nullptr ? context->poolBase + used : nullptr;
  const double* v = self->MeasureTypeset(request->text, request->length, pool,
                                         int64_t{context->poolCapacity} - used);
  if (v == nullptr) return kCannotTypeset;
  const double w = v[0], ascent = v[1], descent = v[2];
  if (request->box != nullptr) {
    request->box->width = w;
    request->box->ascent = ascent;
    request->box->descent = descent;
    return 0;
  }
  const uint32_t a = request->alignment;
  const double xa = (a & TextAlignFlags::Left)    ? request->x
                    : (a & TextAlignFlags::Right) ? request->x - w
                                                  : request->x - w / 2;
  // The baseline in the typesetter's coordinates (y growing upwards).
  const double base = (a & TextAlignFlags::Top)      ? request->y - ascent
                      : (a & TextAlignFlags::Bottom) ? request->y - descent
                                                     : request->y;
  const double up = self->table_.yAxisUp != 0 ? 1.0 : -1.0;
  const double ya = up * (base + descent), yb = up * (base + ascent);
  self->Add(xa, std::min(ya, yb), w, std::max(ya, yb));
  return 0;
}

void TextExtentDevice::MeasureText(const char* text, int32_t length, double* width,
                                   double* height, double* descent, double* mid_height,
                                   void* device) {
  const double* v = static_cast<TextExtentDevice*>(device)->Measure(text, length < 0 ? 0 : length);
  if (width) *width = v[0];
  if (height) *height = v[1];
  if (descent) *descent = v[2];
  if (mid_height) *mid_height = v[3];
}

namespace {
bool IsNumber(const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e')) return false;
  }
  return true;
}
}  // namespace

void TextExtentDevice::DrawText(double x, double y, const char* text, int32_t length,
                                uint32_t flags, const unsigned char*, void* device) {
  auto* self = static_cast<TextExtentDevice*>(device);
  if (self->measure_->measureText == nullptr || length <= 0) return;
  double w = 0, h = 0;
  if (IsNumber(text, length)) {
    w = self->charWidth_ * length;
    h = self->lineHeight_;
  } else {
    const double* v = self->Measure(text, length);
    w = v[0];
    h = v[1];
  }
  const double xa = (flags & TextAlignFlags::Left)    ? x
                    : (flags & TextAlignFlags::Right) ? x - w
                                                      : x - w / 2;
  // "Top at the point" means below it on the screen: larger y on a device
  // whose y grows downward, smaller y on one whose y grows upward.
  const double down = self->table_.yAxisUp != 0 ? -1.0 : 1.0;
  const double ya = (flags & TextAlignFlags::Top)      ? y
                    : (flags & TextAlignFlags::Bottom) ? y - down * h
                                                       : y - down * h / 2;
  const double yb = ya + down * h;
  self->Add(xa, std::min(ya, yb), w, std::max(ya, yb));
}

void TextExtentDevice::Add(double xa, double lo, double w, double hi) {
  if (!std::isfinite(xa) || !std::isfinite(lo) || !std::isfinite(w) || !std::isfinite(hi)) return;
  if (!any_) {
    left_ = xa, right_ = xa + w, low_ = lo, high_ = hi;
    any_ = true;
    return;
  }
  left_ = std::min(left_, xa);
  right_ = std::max(right_, xa + w);
  low_ = std::min(low_, lo);
  high_ = std::max(high_, hi);
}

bool GrowPlotAreaToHold(ScaleObject* s, const TextExtentDevice& texts) {
  if (!texts.any() && !(texts.topRoom() > 0)) return false;
  const double* outer = s->outerRect;
  const double* plot = s->plotRect;
  constexpr double kPad = 1;  // a pixel between the text and the top or bottom edge
  // A text that crosses the left or right edge is moved to keep half a
  // character from it, as the tick labels keep from the frame.
  const double side = std::max(kPad, 0.5 * s->charWidth);
  const double xl = std::min(outer[0], outer[1]), xr = std::max(outer[0], outer[1]);
  const double yl = std::min(outer[2], outer[3]), yh = std::max(outer[2], outer[3]);
  const bool any = texts.any();
  const double left = any && texts.left() < xl ? xl - texts.left() + side : 0.0;
  const double right = any && texts.right() > xr ? texts.right() - xr + side : 0.0;
  const double below = any ? std::max(0.0, yl - texts.low() + kPad * (texts.low() < yl)) : 0.0;
  const double above = any ? std::max(0.0, texts.high() - yh + kPad * (texts.high() > yh)) : 0.0;
  // Insets of the plot area now, then widened by the overflow on each side.
  // y0 is the edge of the top margin: on a device whose y grows upward it
  // is the larger coordinate.
  const bool y_down = outer[2] <= outer[3];
  double inset[4] = {plot[0] - outer[0], outer[1] - plot[1], std::fabs(plot[2] - outer[2]),
                     std::fabs(outer[3] - plot[3])};
  inset[0] += left;
  inset[1] += right;
  inset[2] += y_down ? below : above;
  inset[3] += y_down ? above : below;
  const bool room_above = inset[2] < texts.topRoom();
  if (left == 0 && right == 0 && below == 0 && above == 0 && !room_above) return false;
  if (room_above) inset[2] = texts.topRoom();
  const double width = xr - xl, height = yh - yl;
  if (inset[0] + inset[1] > 2 * width / 3 || inset[2] + inset[3] > 2 * height / 3) return false;
  // The plot area is set through the margins so that fixed axes keep their
  // visible range; the stored margins are put back afterwards.
  const double cw = s->charWidth, lh = std::fabs(s->lineHeight);
  if (!(cw > 0) || !(lh > 0)) return false;
  double saved[4];
  std::copy(s->margins, s->margins + 4, saved);
  s->margins[0] = inset[0] / cw;
  s->margins[1] = inset[1] / cw;
  s->margins[2] = inset[2] / lh;
  s->margins[3] = inset[3] / lh;
  const uint8_t right_axis = s->altAxisRight;
  s->altAxisRight = 0;  // the right inset is measured, not copied from the left
  SetSubplotRect(s, outer[0], outer[1], outer[2], outer[3]);
  s->altAxisRight = right_axis;
  std::copy(saved, saved + 4, s->margins);
  return true;
}

}  // namespace kvx
