// Initial and reset states of a subplot's ScaleObject and its plain setters
// and getters. Getters with pointer results write only the non-null ones.
#pragma once

#include <cstdint>

#include "graphics/render/subplot_record.h"

namespace kvx {

// Gives every field its initial value (auxValues, the zoom bounds, the
// alternate mapping and the padding are left alone), then the camera
// defaults and the view computation, which set the x and y mapping.
void InitSubplotScale(ScaleObject* s);

// Prepares the record for another figure: states, limits, scale types,
// camera, texts and overview back to their empty values. With reset_options
// the figure options and the legend position return to their defaults too.
// Rectangles, margins, text metrics and the zoom bounds are kept.
void ResetSubplotScale(ScaleObject* s, uint8_t reset_options);

// Camera fields to their defaults; the view is not recomputed.
void SetCameraDefaults(ScaleObject* s);

void SetTextMetrics(ScaleObject* s, double char_width, double line_height);
void SetAutoMargins(ScaleObject* s);
bool HasExplicitMargins(const ScaleObject* s);
void SetTickLengths(ScaleObject* s, double tick_long, double tick_short);

// The first call after a reset puts all of `type` in effect and computes the
// mapping; later calls keep the user's log x, log y and dB y choice.
void SetScaleOptions(ScaleObject* s, uint32_t allowed, uint32_t type);

void SetDefaultGrid(ScaleObject* s, uint32_t available, uint32_t options);
void MarkFigureOptionsSet(ScaleObject* s);
void SetScaleInitialised(ScaleObject* s, uint8_t value);
void SetAvailableFigureOptions(ScaleObject* s, uint32_t bits);
// The options the menus enable.
uint32_t GetAvailableFigureOptions(const ScaleObject* s);
// Replaces the masked bits; a changed frame or margin bit lays the subplot out again.
void SetFigureOptions(ScaleObject* s, uint32_t value, uint32_t mask);
// The options in effect, without frame before a mapping and without label
// for an empty title. Inline, as the few accessors below: the figure state
// reads them for every subplot of every redraw.
inline uint32_t GetFigureOptions(const ScaleObject* s) {
  uint32_t bits = s->figureOptions;
  if (!s->mappingValid) bits &= ~kOptionFrame;
  if (s->title[0] == 0) bits &= ~kOptionLabel;
  return bits;
}

void SetScaleType(ScaleObject* s, uint32_t value, uint32_t mask);
inline void GetScaleType(const ScaleObject* s, uint32_t* type) {
  if (type) *type = s->scaleType;
}
void SetAllowedScaleTypes(ScaleObject* s, uint32_t bits);
uint32_t GetAllowedScaleTypes(const ScaleObject* s);

// aspect (3 values) fixes the data aspect; null makes it automatic again.
void SetDataAspect(ScaleObject* s, const double* aspect);
// Copies the aspect; true when it was given rather than automatic.
bool GetDataAspect(const ScaleObject* s, double* aspect);

// Each non-null label: its first min(len, 16) bytes, zero-filled.
void SetAxisLabels(ScaleObject* s, const char* x, int x_len, const char* y, int y_len,
                   const char* z, int z_len);
// len >= 0: up to len bytes; len < 0: up to a zero byte; at most 64; null clears.
void SetSubplotTitle(ScaleObject* s, const char* text, int len);

void SetScaleFactors(ScaleObject* s, double x, double y, double z);
void GetScaleFactors(const ScaleObject* s, double* x, double* y, double* z);
void SetAltScaleActive(ScaleObject* s, uint8_t on);
void SetAltAxisDrawing(ScaleObject* s, uint8_t on);
void SetAltAxisRight(ScaleObject* s, uint8_t on);
void SetScale3D(ScaleObject* s, uint8_t on);
inline bool IsScale3D(const ScaleObject* s) { return s->is3D != 0; }
void GetCameraFlags(const ScaleObject* s, bool* auto_target, bool* auto_view_point, bool* auto_up,
                    bool* perspective);
void SetAutoTarget(ScaleObject* s, uint8_t on);
void SetAutoViewPoint(ScaleObject* s, uint8_t on);
void SetAutoUpVector(ScaleObject* s, uint8_t on);
void SetPerspective(ScaleObject* s, uint8_t on);
bool IsPerspective(const ScaleObject* s);

// Sets or clears the frozen bit of all four axis states (a mouse gesture
// keeps the scale still while its handlers redraw).
void SetScaleFrozen(ScaleObject* s, uint8_t on);

}  // namespace kvx
