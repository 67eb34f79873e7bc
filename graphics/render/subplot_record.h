// The 968-byte record of one subplot. Its first 905 bytes are the
// ScaleObject, the subplot's coordinate system: limits and how each axis got
// them, scale types, rectangles, margins, the data-to-pixel mapping, the 3-D
// camera, figure options, texts and the overview rectangle. The tail names the
// figure shown and its handlers; the framework writes it, no scale operation
// touches it.
//
// Instance records are saved byte for byte, so the layout is fixed: offsets
// from the start of the record, little-endian, IEEE doubles, no pointers.
// Gaps between fields are padding that no code reads or writes; records are
// never copied as whole structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kvx {

inline constexpr size_t kSubplotRecordBytes = 968;
inline constexpr size_t kScaleObjectBytes = 905;   // bytes of scale state
inline constexpr size_t kSubplotTitleBytes = 64;
inline constexpr size_t kAxisLabelBytes = 16;

// Index of an axis in the four-element limit and state arrays.
enum ScaleAxis : int { kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisAltY = 3 };

// Axis states. Operations test them only by comparison (below 2: data may
// extend the limits; below 3: limits may be recomputed; equal to 3: locked),
// so the frozen bit makes every state count as fixed but not as locked.
inline constexpr int32_t kAxisNoLimits = 0;
inline constexpr int32_t kAxisAutomatic = 1;
inline constexpr int32_t kAxisGiven = 2;
inline constexpr int32_t kAxisUserFixed = 3;
inline constexpr int32_t kAxisFrozen = 64;

// Scale-type bits (scaleType, allowedScaleTypes).
inline constexpr uint32_t kScaleLogX = 0x001;
inline constexpr uint32_t kScaleLogY = 0x002;
inline constexpr uint32_t kScaleDbX = 0x008;
inline constexpr uint32_t kScaleDbY = 0x010;
inline constexpr uint32_t kScaleEqualAspect = 0x040;
inline constexpr uint32_t kScaleLogAltY = 0x080;
inline constexpr uint32_t kScaleDbAltY = 0x100;
inline constexpr uint32_t kScalePixelUnits = 0x200;
// An axis is mapped through ln(value) when any of its bits is set.
inline constexpr uint32_t kScaleLogMappedX = kScaleLogX | kScaleDbX;
inline constexpr uint32_t kScaleLogMappedY = kScaleLogY | kScaleDbY;
inline constexpr uint32_t kScaleLogMappedAltY = kScaleLogAltY | kScaleDbAltY;
// Bits a later `scale` command keeps (the user's menu choice).
inline constexpr uint32_t kScaleUserTypeBits = kScaleLogX | kScaleLogY | kScaleDbY;

// Camera bits (cameraFlags).
inline constexpr uint32_t kCameraAutoTarget = 1;
inline constexpr uint32_t kCameraAutoViewPoint = 2;
inline constexpr uint32_t kCameraAutoUp = 4;
inline constexpr uint32_t kCameraZoomReset = 8;   // every view computation sets zoom 1
inline constexpr uint32_t kCameraFill = 16;       // projected box fills the plot area
inline constexpr uint32_t kCameraDefaultFlags =
    kCameraAutoTarget | kCameraAutoViewPoint | kCameraAutoUp | kCameraZoomReset;

// Figure-option bits. Bits 0-14 are three groups of five for x, y and z.
inline constexpr int kOptionShiftX = 0;
inline constexpr int kOptionShiftY = 5;
inline constexpr int kOptionShiftZ = 10;
inline constexpr uint32_t kOptionAxisLine = 0x1;     // within a group
inline constexpr uint32_t kOptionTicks = 0x2;
inline constexpr uint32_t kOptionGrid = 0x4;
inline constexpr uint32_t kOptionTickNumbers = 0x8;
inline constexpr uint32_t kOptionCustomTicks = 0x10;
inline constexpr uint32_t kOptionGridX = kOptionGrid << kOptionShiftX;
inline constexpr uint32_t kOptionGridY = kOptionGrid << kOptionShiftY;
inline constexpr uint32_t kOptionGridZ = kOptionGrid << kOptionShiftZ;
inline constexpr uint32_t kOptionGridNone = 0x010000;
inline constexpr uint32_t kOptionGridBasic = 0x020000;
inline constexpr uint32_t kOptionGridFull = 0x040000;
inline constexpr uint32_t kOptionGridStyles = 0x070000;
inline constexpr uint32_t kOptionFrame = 0x080000;
inline constexpr uint32_t kOptionLabel = 0x100000;
inline constexpr uint32_t kOptionLegend = 0x200000;
inline constexpr uint32_t kOptionLegendCorner = 0xC00000;
inline constexpr uint32_t kOptionLegendTopRight = 0x000000;
inline constexpr uint32_t kOptionLegendTopLeft = 0x400000;
inline constexpr uint32_t kOptionLegendBottomRight = 0x800000;
inline constexpr uint32_t kOptionLegendBottomLeft = 0xC00000;
inline constexpr uint32_t kOptionMargin = 0x1000000;
// Margin, legend, label and frame, and per axis the line, ticks and numbers.
inline constexpr uint32_t kDefaultFigureOptions = 0x01382D6B;
static_assert(kDefaultFigureOptions ==
              (kOptionMargin | kOptionLegend | kOptionLabel | kOptionFrame |
               ((kOptionAxisLine | kOptionTicks | kOptionTickNumbers) *
                ((1u << kOptionShiftX) | (1u << kOptionShiftY) | (1u << kOptionShiftZ)))));

inline constexpr double kEmptyLowerLimit = 1e30;
inline constexpr double kEmptyUpperLimit = -1e30;
inline constexpr double kLegendAutomatic = -1e9;

// The `scale` command's type names: the bits put in effect and the bits the
// user may switch from the menus.
struct ScaleTypeName {
  const char* name;
  uint32_t type;
  uint32_t allowed;
};
inline constexpr ScaleTypeName kScaleTypeNames[] = {
    {"equal", kScaleEqualAspect, 0},
    {"pixel", kScalePixelUnits, 0},
    {"linlin", 0, 0},
    {"linlog", kScaleLogY, kScaleLogY},
    {"loglin", kScaleLogX, kScaleLogX},
    {"loglog", kScaleLogX | kScaleLogY, kScaleLogX | kScaleLogY},
    {"lindb", kScaleDbY, kScaleDbY | kScaleLogY},
    {"logdb", kScaleDbY | kScaleLogX, kScaleDbY | kScaleLogY | kScaleLogX},
};

// The row of a type name of `length` bytes (exact, case-sensitive), or null.
inline const ScaleTypeName* FindScaleTypeName(const char* name, size_t length) {
  for (const ScaleTypeName& row : kScaleTypeNames)
    if (std::strlen(row.name) == length && std::memcmp(row.name, name, length) == 0) return &row;
  return nullptr;
}

// Scale state of one subplot (bytes 0 to 904 of its SubplotRecord).
struct ScaleObject {
  uint8_t mappingValid;          // a mapping was computed from non-empty limits
  int32_t axisState[4];          // x, y, z, alternate y
  uint8_t noAutoLock;            // `scale` ignores a lone "lock" (the framework's drawn mark)
  double lowerLimit[4];
  double upperLimit[4];
  double auxValues[3];           // the active control (below); no scale operation writes them
  double baseLowerLimit[4];      // limits ResetScaleLimits returns to
  double baseUpperLimit[4];
  double plotRect[4];            // x0, x1, y0 (largest y drawn here), y1
  double outerRect[4];
  double margins[4];             // left, right (characters), top, bottom (lines)
  double minSpan[2];             // zoom bounds of x and y
  double maxSpan[2];
  uint8_t spanBoundsSet[2];
  uint8_t autoMargins;
  double charWidth;
  double lineHeight;             // negative when plotRect y0 > y1
  double xOffset;                // pixel = offset + factor * value (or ln value)
  double xFactor;
  double yOffset;
  double yFactor;
  double altOffset;
  double altFactor;
  uint32_t scaleType;
  uint8_t is3D;
  uint32_t cameraFlags;
  double cameraPosition[3];      // a direction in orthographic projection
  double cameraTarget[3];
  double cameraUp[3];
  uint8_t orthographic;
  double cameraZoom;
  uint8_t autoAspect;
  double dataAspect[3];
  double aspectScale[3];         // 1 / dataAspect
  double viewMatrix[16];         // rows u, v, w, (0 0 0 1)
  uint8_t polarAxes;
  uint8_t altAxisSelected;       // commands' y limits go to the alternate axis
  uint8_t altAxisDrawing;        // transforms of y use the alternate mapping
  uint8_t altAxisRight;
  uint32_t allowedScaleTypes;
  double scaleFactors[3];
  double tickSpacing;
  double tickLengthLong;
  double tickLengthShort;
  uint32_t availableOptions;
  uint32_t figureOptions;
  uint8_t optionsExplicit;
  double legendPosition[2];
  char title[kSubplotTitleBytes];              // not terminated when full
  char axisLabel[3][kAxisLabelBytes];          // x, y, z; not terminated when full
  uint8_t overviewSet;
  int32_t overviewState;
  double overviewRect[4];        // x low, x high, y low, y high
  uint8_t scaleInitialised;      // SetScaleOptions ran since the last reset
};

// The ten mouse-handler slots of the record's tail, in stored order.
enum SubplotMouseHandler : int {
  kHandlerMouseDown = 0,
  kHandlerMouseDrag,
  kHandlerMouseDragCont,
  kHandlerMouseUp,
  kHandlerMouseDoubleClick,
  kHandlerMouseOver,
  kHandlerMouseOut,
  kHandlerMouseScroll,
  kHandlerDragIn,
  kHandlerDragOut,
  kSubplotMouseHandlerCount
};

// Tail values of a fresh subplot.
inline constexpr int32_t kSubplotNoFigure = -3;
inline constexpr int32_t kSubplotUnsetFigure = -2;
inline constexpr int32_t kSubplotNoHandler = -2;
inline constexpr int32_t kSyncNone = 1;
inline constexpr int32_t kSyncX = 2;
inline constexpr int32_t kSyncY = 4;
inline constexpr int32_t kSyncXY = 8;

// One subplot. The ScaleObject's own alignment padding (bytes 905 to 911)
// precedes the tail's words.
struct SubplotRecord {
  ScaleObject scale;
  int32_t syncGroup;             // 0 when not synchronised
  int32_t syncMode;              // kSyncNone, kSyncX, kSyncY, kSyncXY
  int32_t figure;                // word offset of the figure declaration, or -3 / -2
  int32_t drawHandler;           // word offset of the handler block; negative: none
  int32_t mouseHandlers[kSubplotMouseHandlerCount];
};

static_assert(std::is_standard_layout_v<ScaleObject> && std::is_trivially_copyable_v<ScaleObject>);
static_assert(std::is_standard_layout_v<SubplotRecord>);
static_assert(sizeof(double) == 8 && sizeof(int32_t) == 4 && alignof(double) == 8);

#define KVX_SCALE_FIELD_AT(field, offset) \
  static_assert(offsetof(ScaleObject, field) == (offset), #field " is out of place")
KVX_SCALE_FIELD_AT(mappingValid, 0);
KVX_SCALE_FIELD_AT(axisState, 4);
KVX_SCALE_FIELD_AT(noAutoLock, 20);
KVX_SCALE_FIELD_AT(lowerLimit, 24);
KVX_SCALE_FIELD_AT(upperLimit, 56);
KVX_SCALE_FIELD_AT(auxValues, 88);
KVX_SCALE_FIELD_AT(baseLowerLimit, 112);
KVX_SCALE_FIELD_AT(baseUpperLimit, 144);
KVX_SCALE_FIELD_AT(plotRect, 176);
KVX_SCALE_FIELD_AT(outerRect, 208);
KVX_SCALE_FIELD_AT(margins, 240);
KVX_SCALE_FIELD_AT(minSpan, 272);
KVX_SCALE_FIELD_AT(maxSpan, 288);
KVX_SCALE_FIELD_AT(spanBoundsSet, 304);
KVX_SCALE_FIELD_AT(autoMargins, 306);
KVX_SCALE_FIELD_AT(charWidth, 312);
KVX_SCALE_FIELD_AT(lineHeight, 320);
KVX_SCALE_FIELD_AT(xOffset, 328);
KVX_SCALE_FIELD_AT(xFactor, 336);
KVX_SCALE_FIELD_AT(yOffset, 344);
KVX_SCALE_FIELD_AT(yFactor, 352);
KVX_SCALE_FIELD_AT(altOffset, 360);
KVX_SCALE_FIELD_AT(altFactor, 368);
KVX_SCALE_FIELD_AT(scaleType, 376);
KVX_SCALE_FIELD_AT(is3D, 380);
KVX_SCALE_FIELD_AT(cameraFlags, 384);
KVX_SCALE_FIELD_AT(cameraPosition, 392);
KVX_SCALE_FIELD_AT(cameraTarget, 416);
KVX_SCALE_FIELD_AT(cameraUp, 440);
KVX_SCALE_FIELD_AT(orthographic, 464);
KVX_SCALE_FIELD_AT(cameraZoom, 472);
KVX_SCALE_FIELD_AT(autoAspect, 480);
KVX_SCALE_FIELD_AT(dataAspect, 488);
KVX_SCALE_FIELD_AT(aspectScale, 512);
KVX_SCALE_FIELD_AT(viewMatrix, 536);
KVX_SCALE_FIELD_AT(polarAxes, 664);
KVX_SCALE_FIELD_AT(altAxisSelected, 665);
KVX_SCALE_FIELD_AT(altAxisDrawing, 666);
KVX_SCALE_FIELD_AT(altAxisRight, 667);
KVX_SCALE_FIELD_AT(allowedScaleTypes, 668);
KVX_SCALE_FIELD_AT(scaleFactors, 672);
KVX_SCALE_FIELD_AT(tickSpacing, 696);
KVX_SCALE_FIELD_AT(tickLengthLong, 704);
KVX_SCALE_FIELD_AT(tickLengthShort, 712);
KVX_SCALE_FIELD_AT(availableOptions, 720);
KVX_SCALE_FIELD_AT(figureOptions, 724);
KVX_SCALE_FIELD_AT(optionsExplicit, 728);
KVX_SCALE_FIELD_AT(legendPosition, 736);
KVX_SCALE_FIELD_AT(title, 752);
KVX_SCALE_FIELD_AT(axisLabel, 816);
KVX_SCALE_FIELD_AT(overviewSet, 864);
KVX_SCALE_FIELD_AT(overviewState, 868);
KVX_SCALE_FIELD_AT(overviewRect, 872);
KVX_SCALE_FIELD_AT(scaleInitialised, 904);
#undef KVX_SCALE_FIELD_AT
static_assert(offsetof(ScaleObject, scaleInitialised) + 1 == kScaleObjectBytes);

static_assert(offsetof(SubplotRecord, scale) == 0);
static_assert(offsetof(SubplotRecord, syncGroup) == 912);
static_assert(offsetof(SubplotRecord, syncMode) == 916);
static_assert(offsetof(SubplotRecord, figure) == 920);
static_assert(offsetof(SubplotRecord, drawHandler) == 924);
static_assert(offsetof(SubplotRecord, mouseHandlers) == 928);
static_assert(sizeof(SubplotRecord) == kSubplotRecordBytes);

// The control the hit test last found under the pointer (slider, button
// row or popup menu), kept in the aux values: the first holds the element's
// id and number as two 32-bit words, the second and third a slider's value
// range as it was at the press, which a drag keeps drawing and tracking.
struct ActiveControl {
  int32_t id = -1;
  int32_t number = 0;
  double low = 0, high = 0;
};
inline ActiveControl GetActiveControl(const ScaleObject& s) {
  ActiveControl c;
  std::memcpy(&c.id, &s.auxValues[0], sizeof c.id);
  std::memcpy(&c.number, reinterpret_cast<const char*>(&s.auxValues[0]) + sizeof c.id,
              sizeof c.number);
  c.low = s.auxValues[1];
  c.high = s.auxValues[2];
  return c;
}
inline void SetActiveControl(ScaleObject* s, const ActiveControl& c) {
  std::memcpy(&s->auxValues[0], &c.id, sizeof c.id);
  std::memcpy(reinterpret_cast<char*>(&s->auxValues[0]) + sizeof c.id, &c.number,
              sizeof c.number);
  s->auxValues[1] = c.low;
  s->auxValues[2] = c.high;
}

// Typed views of the per-axis mapping.

// Index of the y axis that commands address: the alternate one while
// `altscale` has selected it.
inline int SelectedYAxis(const ScaleObject& s) { return s.altAxisSelected ? kAxisAltY : kAxisY; }

// Scale-type bits that make an axis logarithmic (none for z).
inline constexpr uint32_t LogBitsOfAxis(int axis) {
  return axis == kAxisX ? kScaleLogMappedX
         : axis == kAxisY ? kScaleLogMappedY
         : axis == kAxisAltY ? kScaleLogMappedAltY
                             : 0;
}
inline bool IsLogAxis(const ScaleObject& s, int axis) {
  return (s.scaleType & LogBitsOfAxis(axis)) != 0;
}

// The offset and factor of one 2-D axis (x, y or alternate y).
struct AxisMapping {
  double offset;
  double factor;
  bool log;
};
inline AxisMapping MappingOf(const ScaleObject& s, int axis) {
  switch (axis) {
    case kAxisX: return {s.xOffset, s.xFactor, IsLogAxis(s, kAxisX)};
    case kAxisAltY: return {s.altOffset, s.altFactor, IsLogAxis(s, kAxisAltY)};
    default: return {s.yOffset, s.yFactor, IsLogAxis(s, kAxisY)};
  }
}
inline double& OffsetOf(ScaleObject& s, int axis) {
  return axis == kAxisX ? s.xOffset : axis == kAxisAltY ? s.altOffset : s.yOffset;
}
inline double& FactorOf(ScaleObject& s, int axis) {
  return axis == kAxisX ? s.xFactor : axis == kAxisAltY ? s.altFactor : s.yFactor;
}

// The y mapping the transforms use: alternate while the renderer draws
// alternate-axis elements.
inline int DrawingYAxis(const ScaleObject& s) { return s.altAxisDrawing ? kAxisAltY : kAxisY; }

}  // namespace kvx
