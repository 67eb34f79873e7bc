// The host's drawing device: the slots of DeviceCallbacks over a QPainter on
// any paint device (a QImage back buffer or PNG, an SVG generator, a PDF
// writer or a printer). The device argument of every slot is a PaintDevice;
// a null argument draws nothing and measures with the fallback figure font
// on a scratch image. On a raster device lines along the axes (frames,
// ticks, grids) and rectangles are truncated to whole pixels, rectangles
// excluding their right and bottom edges; other lines are smoothed where
// they lie. On a PDF engine a solid line is written as the points where it
// turns by more than 1/9600 inch: every point left out lies within that of
// the line written.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"

namespace kvx {

// The figure background preference's default: light grey as a GDI colour
// word (red in the low byte).
inline constexpr uint32_t kDefaultFigureBackground = 0xE5E5E5;

// The host's drawing state, one per host: the two drawing preferences, the
// default font that a selectFont without a name restores, and the screen and
// print tables (the screen table's metrics are rewritten before every paint).
struct DrawingHost {
  uint32_t background_color = kDefaultFigureBackground;
  bool thick_lines = false;
  QFont default_font;
  DeviceCallbacks screen_table;
  DeviceCallbacks print_table;

  DrawingHost();
  DrawingHost(const DrawingHost&) = delete;
  DrawingHost& operator=(const DrawingHost&) = delete;
};

// The object behind the device argument: the painter, the fonts and the text
// colour override. A named selectFont creates the one created font, which
// replaces the previous one.
struct PaintDevice {
  PaintDevice(DrawingHost* host, QPainter* painter, const QFont& font);
  ~PaintDevice();  // undoes clips left open
  PaintDevice(const PaintDevice&) = delete;
  PaintDevice& operator=(const PaintDevice&) = delete;

  DrawingHost* host;
  QPainter* painter;
  bool raster;                          // a raster paint engine (QImage)
  // The SVG engine writes no clip of its own: the device clips what it
  // draws to the innermost clip rectangle itself.
  bool clips_itself;
  // The PDF engine (the PDF writer, printers) writes every point it is
  // given into the file: the device gives it the points of a solid line
  // where it turns by more than 1/9600 inch, not every point of a dense line.
  bool writes_points;
  bool clipped_before;                  // the painter had a clip of its own
  QFont font;                           // the selected font
  QFont base_font;                      // the figure font, which selectFont without a name restores
  std::unique_ptr<QFont> created_font;  // made by the last named selectFont
  uint32_t override_color = 0;          // colour word of selectFont
  bool override_enabled = false;
  QColor text_color = Qt::black;
  int clip_depth = 0;
  std::vector<QRectF> clips;    // the clip rectangles in force, innermost last
  std::vector<QPointF> points;  // scratch of the polyline slot
  std::vector<QPoint> pixels;   // scratch of the focus frame
  QImage scan_line;            // scratch of the image slot
};

// The slots (signatures of DeviceCallbacks).
void BeginDeviceClip(double x0, double x1, double y0, double y1, void* device);
void EndDeviceClip(void* device);
void DrawLines(const double* x, const double* y, int32_t n, const StyleRecord* style,
               void* device);
void DrawDeviceEllipse(double cx, double cy, double rx, double ry, const StyleRecord* style,
                       void* device);
void DrawDeviceText(double x, double y, const char* text, int32_t length, uint32_t flags,
                    const unsigned char* colour, void* device);
void MeasureDeviceText(const char* text, int32_t length, double* width, double* height,
                       double* descent, double* mid_height, void* device);
void SelectDeviceFont(const char* name, double size, uint32_t style, const unsigned char* colour,
                      void* device);
void DrawDeviceFocusRect(double x0, double y0, double x1, double y1, void* device);
void DrawDeviceImage(double x, double y, int32_t width, int32_t height, int32_t zoom_x,
                     int32_t zoom_y, const unsigned char* red, const unsigned char* green,
                     const unsigned char* blue, void* device);
void GetDeviceScaleFactors(double* sx, double* sy, void* device);
void FillDeviceRect(double x0, double y0, double x1, double y1, int32_t kind, void* device);

// The pen and brush of a style: width = lineWidth / 1,000,000 when that
// field is positive, else 1 or 2 (doubled by the thick flag), with thick
// lines on 2 or 4; dashes only at width 1; no line style: a solid 1-pixel
// pen of the fill colour. The brush is the fill colour with the fill flag,
// else none.
QPen StylePen(const DrawingHost& host, const StyleRecord& style);
QBrush StyleBrush(const StyleRecord& style);
// Width in pixels of the style's pen (0 is one pixel).
int32_t StylePenWidth(const DrawingHost& host, const StyleRecord& style);

// A double coordinate truncated toward zero, clamped to the range the paint
// engines handle (NaN gives 0).
int TruncCoord(double v);

// A point of a line or of a filled area on the device. Lines and fills are
// drawn anti-aliased. On a raster device the coordinates are truncated as a
// pixel grid has them: a line runs through the pixel centres (x + 0.5), so
// that a one-pixel line along an axis stays one pixel wide, and a filled
// area has its corners on the pixel edges. On a vector device (SVG, PDF,
// printer) the coordinates are kept as given, clamped like TruncCoord. A
// line of even pen width runs along the pixel edges instead.
QPointF LinePoint(const PaintDevice& device, double x, double y, int32_t pen_width);
QPointF FillPoint(const PaintDevice& device, double x, double y);

// Clips the segment a-b to the rectangle (Liang-Barsky); false when no part
// of it lies inside.
bool ClipSegment(const QRectF& r, QPointF* a, QPointF* b);
// Clips a closed polygon to the rectangle (Sutherland-Hodgman) in place.
void ClipPolygon(const QRectF& r, std::vector<QPointF>* polygon);

// The installed family for a face name: sans faces to DejaVu Sans, "Times"
// and serif faces to DejaVu Serif, "Courier" and fixed faces to DejaVu Sans
// Mono; an unknown face that is not installed to DejaVu Sans.
QString MapFontFace(const QString& face);
// The figure font when none is given: DejaVu Sans, 11 pixels.
QFont FallbackFigureFont();

// The preferences.
void SetFigureBackgroundColor(DrawingHost* host, uint32_t gdi_color);
uint32_t GetFigureBackgroundColor(const DrawingHost* host);
void SetThickLines(DrawingHost* host, bool on);
// Opens the colour dialog on the background colour; true when the user
// confirmed a colour, which is then stored.
bool ChooseBackgroundColor(DrawingHost* host);
// The font that selectFont without a name restores.
void SetDefaultDeviceFont(DrawingHost* host, const QFont& font);

// A GDI colour word (red in the low byte) and a style colour word (bytes
// red, green, blue, alpha) as colours; alpha is ignored.
QColor GdiColor(uint32_t gdi_color);
uint32_t ToGdiColor(const QColor& color);
QColor StyleColor(uint32_t word);

}  // namespace kvx
