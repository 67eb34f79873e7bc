// Installing the host's tables and devices around painting and mouse
// processing; painting an instance's figure through a kept back buffer, on a
// printer or PDF page and as SVG. A target that is a widget must be painted
// from its paint event.
#pragma once

#include <QFont>
#include <QIODevice>
#include <QImage>
#include <QPaintDevice>
#include <QRect>

#include <cstdint>
#include <memory>

#include "app/store/zv_memory.h"
#include "host/platform/drawing_device.h"

namespace kvx {

// The screen's resolution: a figure's pixel is 1/96 inch on paper and in
// exported pictures at scale 1.
inline constexpr double kScreenDpi = 96.0;

// Writes the screen metrics into the host's screen table and installs it.
void PrepareScreenDevice(DrawingHost* host, ZvMemoryBlock* block);
// Installs the screen table and makes the device the device argument, for
// work that measures text outside painting (mouse handling).
void AttachDevice(DrawingHost* host, ZvMemoryBlock* block, PaintDevice* device);
// Clears the device argument, so that no destroyed device stays in the
// framework.
void DetachDevice(ZvMemoryBlock* block);
// Fills the painter's clip box (the whole device without a clip) with the
// system window colour before a figure is drawn.
void PrepareDeviceContext(PaintDevice* device);

// The view's state kept between paints: the client size of the last paint
// and the back buffer.
struct FigureSurface {
  int32_t last_width = 0;
  int32_t last_height = 0;
  std::unique_ptr<QImage> kept;
};

// Paints an instance's figure on the target: installs the screen table; on
// a client size other than the last one drops the back buffer, gives the
// framework the figure rectangle and rebuilds the display lists; at the
// same size runs no draw handler, laying the figure out back at that size
// only where a picture left it at another (LayOutWindowFigure); draws the
// figure into the kept back buffer (made when missing) and copies it to the
// target at (0, 0). Without a back buffer it draws on the target directly.
// The device argument is cleared before the device goes.
void PaintInstanceFigure(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                         QPaintDevice* target, const QFont& figure_font, const QRect& client,
                         FigureSurface* surface);

// The part of the page a figure of the window's size takes: fitted to the
// page with the window's aspect ratio and centred (the whole page when the
// size is unknown).
QRect FitPageRect(const QRect& page, int width, int height);

// The factor from figure pixels to page pixels: 1/96 inch each on a device
// of device_dpi, less when the figure would not fit the page.
double PrintScale(const QRect& page, int width, int height, double device_dpi);

// The metrics a page is laid out with: the print table's (printing and
// print preview), or the screen's, which give a PDF picture the layout of
// the PNG and SVG pictures of its size.
enum class PageMetrics { kPrinter, kPicture };

// The figure laid out in the surface's size (the instance's figure
// rectangle, or 640 x 480, before any paint) with the metrics and drawn
// through the print table's slots with the figure font, scaled by
// PrintScale and centred on the page, without the selection frame and on
// white.
// Afterwards the device is detached, the screen table installed again and
// the figure laid out for the window again; the back buffer is dropped, so
// the next paint draws afresh.
void PrintInstanceFigure(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                         QPaintDevice* printer, const QRect& page, FigureSurface* surface,
                         PageMetrics metrics = PageMetrics::kPrinter);

// The clipboard's vector form: the figure laid out at 0.95 of the last
// paint's size and written as SVG through the screen table with the copy's
// metrics, after which the window's layout is restored, the device detached
// and the screen table installed again.
void WriteFigureSvg(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                    const QFont& figure_font, QIODevice* out, FigureSurface* surface);

// The figure laid out for the size and drawn on the target directly, without
// a back buffer (vector targets: SVG; scaled pictures), scaled by `scale`.
// The device argument is cleared after.
void DrawInstanceFigure(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                        QPaintDevice* target, const QFont& figure_font, const QSize& size,
                        double scale = 1);

// The figure laid out for the size as a picture (LayOutFigure: the draw
// handlers run only when the state asks for it) and painted offscreen, as
// the window paints it (the PNG form).
QImage RenderFigureImage(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                         const QSize& size, const QFont& figure_font);

}  // namespace kvx
