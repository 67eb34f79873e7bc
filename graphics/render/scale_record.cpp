/*
 * Puts a subplot's ScaleObject into its starting state and changes its fields afterwards.
 * Initialisation and reset share one helper for states and limits, then store the camera defaults
 * and finish with the view computation. Most setters only store a value, so the pixel mapping
 * stays as it was until it is recomputed; SetScaleOptions, SetFigureOptions and SetDataAspect can
 * trigger that work themselves. The flags scaleInitialised and optionsExplicit let program
 * defaults in once, and later calls then leave the protected bits alone.
 */
#include "graphics/render/scale_record.h"

#include <cmath>
#include <cstring>

#include "graphics/render/camera_view.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/vector3.h"

namespace kvx {

namespace {

void Set4(double* dst, double a, double b, double c, double d) {
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
  dst[3] = d;
}

void EmptyLimits(double* lower, double* upper) {
  for (int i = 0; i < 4; ++i) {
    lower[i] = kEmptyLowerLimit;
    upper[i] = kEmptyUpperLimit;
  }
}

// What initialisation and reset share: no mapping, no limits, linear 2-D
// axes, default ticks, and the markers of the last draw cleared.
void ClearLimitsAndStates(ScaleObject* s) {
  s->mappingValid = 0;
  // Assigns the whole state, so a frozen bit left by SetScaleFrozen is dropped as well.
  for (int32_t& state : s->axisState) state = kAxisNoLimits;
  s->noAutoLock = 0;
  s->spanBoundsSet[0] = s->spanBoundsSet[1] = 0;
  // With this flag at 0 the next SetScaleOptions call takes over the complete scale type and
  // computes the mapping.
  s->scaleInitialised = 0;
  s->tickSpacing = 10;
  s->tickLengthLong = 4;
  s->tickLengthShort = 2;
  EmptyLimits(s->lowerLimit, s->upperLimit);
  EmptyLimits(s->baseLowerLimit, s->baseUpperLimit);
  s->allowedScaleTypes = 0;
  s->scaleType = 0;
  s->is3D = 0;
}

// The polar byte and the three alternate-axis bytes.
void ClearAxisBytes(ScaleObject* s) {
  s->polarAxes = 0;
  s->altAxisSelected = 0;
  s->altAxisDrawing = 0;
  s->altAxisRight = 0;
}

void ClearOverview(ScaleObject* s) {
  s->overviewSet = 0;
  s->overviewState = kAxisNoLimits;
  Set4(s->overviewRect, 0, 0, 0, 0);
}

void SetCameraBit(ScaleObject* s, uint32_t bit, uint8_t on) {
  if (on)
    s->cameraFlags |= bit;
  else
    s->cameraFlags &= ~bit;
}

// Copies at most `capacity` bytes of text and zero-fills the rest.
void CopyFixedText(char* dst, size_t capacity, const char* text, size_t length) {
  // Longer text is cut and then fills the field without a zero byte: 20 bytes into a 16-byte label
  // store 16 and pad none. Readers must stop at the field size.
  if (length > capacity) length = capacity;
  std::memcpy(dst, text, length);
  std::memset(dst + length, 0, capacity - length);
}

}  // namespace

void InitSubplotScale(ScaleObject* s) {
  ClearLimitsAndStates(s);
  Set4(s->plotRect, 0, 1000, 0, 1000);
  Set4(s->outerRect, 0, 1000, 0, 1000);
  Set4(s->margins, 0, 0, 0, 0);
  s->autoMargins = 1;
  s->charWidth = 12;
  s->lineHeight = 20;
  ClearAxisBytes(s);
  Set3(s->scaleFactors, 1, 1, 1);
  s->availableOptions = 0;
  s->figureOptions = kDefaultFigureOptions;
  s->optionsExplicit = 0;
  s->legendPosition[0] = s->legendPosition[1] = kLegendAutomatic;
  std::memset(s->title, 0, sizeof s->title);
  std::memset(s->axisLabel, 0, sizeof s->axisLabel);
  ClearOverview(s);
  SetCameraDefaults(s);
  // Comes last because it works from the camera fields set just before.
  ComputeView3D(s);
}

void ResetSubplotScale(ScaleObject* s, uint8_t reset_options) {
  ClearLimitsAndStates(s);
  // Back to the identity mapping, pixel = value, before the view computation below sets its own.
  s->xOffset = 0;
  s->xFactor = 1;
  s->yOffset = 0;
  s->yFactor = 1;
  SetCameraDefaults(s);
  ComputeView3D(s);
  ClearAxisBytes(s);
  Set3(s->scaleFactors, 1, 1, 1);
  // Clearing the first byte is enough to make a text count as empty, since the option getters test
  // only title[0]; the remaining bytes keep their old content.
  s->title[0] = 0;
  for (char* label : s->axisLabel) label[0] = 0;
  ClearOverview(s);
  if (reset_options) {
    s->optionsExplicit = 0;
    s->availableOptions = 0;
    s->figureOptions = kDefaultFigureOptions;
    s->legendPosition[0] = s->legendPosition[1] = kLegendAutomatic;
  }
}

void SetCameraDefaults(ScaleObject* s) {
  s->cameraFlags = kCameraDefaultFlags;
  Set3(s->cameraPosition, -3, -2, 1);
  Set3(s->cameraTarget, 0, 0, 0);
  Set3(s->cameraUp, 0, 0, 1);
  s->orthographic = 1;
  s->cameraZoom = 1;
  s->autoAspect = 1;
  Set3(s->dataAspect, 1, 1, 1);
}

void SetTextMetrics(ScaleObject* s, double char_width, double line_height) {
  s->charWidth = char_width;
  // The sign follows the direction of the plot area: with plotRect running from y 400 to 100, a
  // height of 20 is stored as -20. It is taken from the rectangle as it is at this call, whatever
  // sign the caller passes.
  s->lineHeight =
      s->plotRect[2] > s->plotRect[3] ? -std::fabs(line_height) : std::fabs(line_height);
}

void SetAutoMargins(ScaleObject* s) { s->autoMargins = 1; }

bool HasExplicitMargins(const ScaleObject* s) { return s->autoMargins == 0; }

void SetTickLengths(ScaleObject* s, double tick_long, double tick_short) {
  s->tickLengthLong = tick_long;
  s->tickLengthShort = tick_short;
}

void SetScaleOptions(ScaleObject* s, uint32_t allowed, uint32_t type) {
  s->allowedScaleTypes = allowed;
  if (!s->scaleInitialised) {
    s->scaleType = type;
    // The type must be stored before this call, because the mapping depends on which axes are
    // logarithmic.
    ComputeScaleMapping(s, 1, 0.04);
    s->scaleInitialised = 1;
  } else {
    // Takes the user bits from the current type and the other bits from the new one. The mapping
    // is not recomputed on this path.
    s->scaleType = (s->scaleType & kScaleUserTypeBits) | (type & ~kScaleUserTypeBits);
  }
}

void SetDefaultGrid(ScaleObject* s, uint32_t available, uint32_t options) {
  s->availableOptions = available;
  // Grid styles are accepted only while nobody has set the options; the flag then closes the door,
  // so a second call changes just the available bits.
  if (!s->optionsExplicit) {
    s->figureOptions = (s->figureOptions & ~kOptionGridStyles) | (options & kOptionGridStyles);
    s->optionsExplicit = 1;
  }
}

void MarkFigureOptionsSet(ScaleObject* s) { s->optionsExplicit = 1; }

void SetScaleInitialised(ScaleObject* s, uint8_t value) { s->scaleInitialised = value; }

void SetAvailableFigureOptions(ScaleObject* s, uint32_t bits) { s->availableOptions = bits; }

uint32_t GetAvailableFigureOptions(const ScaleObject* s) {
  // The margin option is offered unconditionally, while grid styles and legend entries must have
  // been made available by the plot.
  uint32_t bits = (s->availableOptions & (kOptionGridStyles | kOptionLegend | kOptionLegendCorner)) |
                  kOptionMargin;
  if (s->mappingValid) {
    bits |= kOptionFrame | kOptionGridX | kOptionGridY;
    if (s->is3D) bits |= kOptionGridZ;
  }
  // A label needs both a title and the margin switched on.
  if (s->title[0] != 0 && (s->figureOptions & kOptionMargin)) bits |= kOptionLabel;
  return bits;
}

void SetFigureOptions(ScaleObject* s, uint32_t value, uint32_t mask) {
  const uint32_t old = s->figureOptions;
  // Bits outside the mask survive: old 0110, value 1001 and mask 0011 give 0101.
  s->figureOptions = (old & ~mask) | (value & mask);
  // Compares old and new bits, so writing the same frame or margin setting again costs no layout.
  // The outer rectangle is passed back unchanged to derive the plot area anew.
  if ((old ^ s->figureOptions) & (kOptionFrame | kOptionMargin))
    SetSubplotRect(s, s->outerRect[0], s->outerRect[1], s->outerRect[2], s->outerRect[3]);
}

void SetScaleType(ScaleObject* s, uint32_t value, uint32_t mask) {
  // Only the type bits change here; offsets and factors still belong to the old type until
  // ComputeScaleMapping runs.
  s->scaleType = (s->scaleType & ~mask) | (value & mask);
}

void SetAllowedScaleTypes(ScaleObject* s, uint32_t bits) { s->allowedScaleTypes = bits; }

uint32_t GetAllowedScaleTypes(const ScaleObject* s) { return s->allowedScaleTypes; }

void SetDataAspect(ScaleObject* s, const double* aspect) {
  if (aspect) {
    s->autoAspect = 0;
    Set3(s->dataAspect, aspect[0], aspect[1], aspect[2]);
  } else {
    // The earlier dataAspect values are not cleared here; only the flag says they are no longer
    // prescribed.
    s->autoAspect = 1;
  }
  ComputeView3D(s);
}

bool GetDataAspect(const ScaleObject* s, double* aspect) {
  // The values are copied in automatic mode too, so the caller has to use the return value to tell
  // the two cases apart.
  if (aspect) Set3(aspect, s->dataAspect[0], s->dataAspect[1], s->dataAspect[2]);
  return s->autoAspect == 0;
}

void SetAxisLabels(ScaleObject* s, const char* x, int x_len, const char* y, int y_len,
                   const char* z, int z_len) {
  const char* texts[3] = {x, y, z};
  const int lengths[3] = {x_len, y_len, z_len};
  // A null text leaves its label untouched, whereas a length of zero or below blanks it. Without
  // the test a negative length would turn into a huge size_t and a full 16 bytes would be read
  // from the text.
  for (int i = 0; i < 3; ++i)
    if (texts[i])
      CopyFixedText(s->axisLabel[i], kAxisLabelBytes, texts[i],
                    lengths[i] > 0 ? static_cast<size_t>(lengths[i]) : 0);
}

void SetSubplotTitle(ScaleObject* s, const char* text, int len) {
  size_t n = 0;
  if (text) {
    if (len >= 0)
      n = static_cast<size_t>(len);
    else
      while (n < kSubplotTitleBytes && text[n] != 0) ++n;
    CopyFixedText(s->title, kSubplotTitleBytes, text, n);
  } else {
    std::memset(s->title, 0, kSubplotTitleBytes);
  }
}

void SetScaleFactors(ScaleObject* s, double x, double y, double z) {
  Set3(s->scaleFactors, x, y, z);
}

void GetScaleFactors(const ScaleObject* s, double* x, double* y, double* z) {
  if (x) *x = s->scaleFactors[0];
  if (y) *y = s->scaleFactors[1];
  if (z) *z = s->scaleFactors[2];
}

void SetAltScaleActive(ScaleObject* s, uint8_t on) { s->altAxisSelected = on; }

void SetAltAxisDrawing(ScaleObject* s, uint8_t on) { s->altAxisDrawing = on; }

void SetAltAxisRight(ScaleObject* s, uint8_t on) {
  // Moving the axis to the other side changes the room needed there, so explicit margins are given
  // up. Repeating the current value keeps them.
  if (s->altAxisRight != on) {
    s->altAxisRight = on;
    s->autoMargins = 1;
  }
}

void SetScale3D(ScaleObject* s, uint8_t on) { s->is3D = on; }

void GetCameraFlags(const ScaleObject* s, bool* auto_target, bool* auto_view_point, bool* auto_up,
                    bool* perspective) {
  if (auto_target) *auto_target = (s->cameraFlags & kCameraAutoTarget) != 0;
  if (auto_view_point) *auto_view_point = (s->cameraFlags & kCameraAutoViewPoint) != 0;
  if (auto_up) *auto_up = (s->cameraFlags & kCameraAutoUp) != 0;
  if (perspective) *perspective = s->orthographic == 0;
}

void SetAutoTarget(ScaleObject* s, uint8_t on) { SetCameraBit(s, kCameraAutoTarget, on); }

void SetAutoViewPoint(ScaleObject* s, uint8_t on) { SetCameraBit(s, kCameraAutoViewPoint, on); }

void SetAutoUpVector(ScaleObject* s, uint8_t on) { SetCameraBit(s, kCameraAutoUp, on); }

// Stored inverted and reduced to 0 or 1, so any nonzero argument means perspective.
void SetPerspective(ScaleObject* s, uint8_t on) { s->orthographic = on == 0; }

bool IsPerspective(const ScaleObject* s) { return s->orthographic == 0; }

void SetScaleFrozen(ScaleObject* s, uint8_t on) {
  // The bit is added to the state instead of replacing it, so clearing it brings back the state
  // underneath, and freezing twice does no harm.
  for (int32_t& state : s->axisState) state = on ? (state | kAxisFrozen) : (state & ~kAxisFrozen);
}

}  // namespace kvx
