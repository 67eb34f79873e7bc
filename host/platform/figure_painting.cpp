#include "host/platform/figure_painting.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

#include "app/store/instance_handle.h"
#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/handlers/host_interface.h"
#include "app/store/instances.h"
#include "host/platform/svg_writer.h"

namespace kvx {
namespace {

// A figure printed before any layout: the size of a new window's figure.
constexpr int kDefaultPrintWidth = 640;
constexpr int kDefaultPrintHeight = 480;

// Makes a device the device argument for one scope; it is cleared again
// before the device is destroyed. The block is read through the reference
// each time, as drawing may move it.
class ScopedDeviceArgument {
 public:
  ScopedDeviceArgument(ZvMemoryBlock** block_ref, PaintDevice* device) : block_ref_(block_ref) {
    if (*block_ref_ != nullptr) SetDeviceContext(*block_ref_, device);
  }
  ~ScopedDeviceArgument() { DetachDevice(*block_ref_); }
  ScopedDeviceArgument(const ScopedDeviceArgument&) = delete;
  ScopedDeviceArgument& operator=(const ScopedDeviceArgument&) = delete;

 private:
  ZvMemoryBlock** block_ref_;
};

void DrawOn(DrawingHost* host, InstanceHandle& h, QPainter* painter, const QFont& font) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  PaintDevice device(host, painter, font);
  ScopedDeviceArgument attach(block_ref, &device);
  PrepareDeviceContext(&device);
  DrawFigure(*block_ref, h.record());
}

// The figure laid out for a picture's size, or for the window's again after
// one; the draw handlers run only when the state asks for it, so that the
// window, the page and every picture of one state show the same figure.
void Relayout(InstanceHandle& h, double width, double height) {
  if (h.block() == nullptr) return;
  // Handlers report their own errors; the layout stands either way.
  (void)LayOutFigure(h, 0, width, 0, height);
}

// A figure rectangle of at most a pixel along an axis is the one of a
// figure never laid out for a window.
bool HasWindowSize(int width, int height) { return width > 1 && height > 1; }

}  // namespace

void PaintInstanceFigure(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                         QPaintDevice* target, const QFont& figure_font, const QRect& client,
                         FigureSurface* surface) {
  // The paint names its instance once: the layout may run handlers that
  // move the block, and the drawing takes the record from the handle.
  InstanceHandle handle(block_ref, instance);
  const RunningInstanceScope running(handle);
  PrepareScreenDevice(host, *block_ref);
  const int w = client.width(), h = client.height();
  PaintSize size = PaintSize::kSame;
  if (w != surface->last_width || h != surface->last_height) {
    surface->last_width = w;
    surface->last_height = h;
    surface->kept.reset();
    size = PaintSize::kNew;
  }
  // Handlers report their own errors; the layout stands either way.
  if (*block_ref != nullptr) (void)LayOutWindowFigure(handle, w, h, size);
  if (!surface->kept && w > 0 && h > 0) {
    surface->kept = std::make_unique<QImage>(w, h, QImage::Format_RGB32);
    if (surface->kept->isNull()) surface->kept.reset();
  }
  if (surface->kept) {
    {
      QPainter buffer(surface->kept.get());
      DrawOn(host, handle, &buffer, figure_font);
    }
    QPainter window(target);
    window.drawImage(QPoint(0, 0), *surface->kept);
  } else {
    QPainter window(target);
    DrawOn(host, handle, &window, figure_font);
  }
}

QRect FitPageRect(const QRect& page, int width, int height) {
  if (width <= 0 || height <= 0 || page.width() <= 0 || page.height() <= 0) return page;
  const double scale = std::min(static_cast<double>(page.width()) / width,
                                static_cast<double>(page.height()) / height);
  const int w = std::max(1, static_cast<int>(width * scale));
  const int h = std::max(1, static_cast<int>(height * scale));
  return QRect(page.left() + (page.width() - w) / 2, page.top() + (page.height() - h) / 2, w, h);
}

double PrintScale(const QRect& page, int width, int height, double device_dpi) {
  if (width <= 0 || height <= 0 || page.width() <= 0 || page.height() <= 0) return 1;
  const double natural = device_dpi > 0 ? device_dpi / kScreenDpi : 1;
  return std::min({natural, static_cast<double>(page.width()) / width,
                   static_cast<double>(page.height()) / height});
}

void PrintInstanceFigure(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                         QPaintDevice* printer, const QRect& page, FigureSurface* surface,
                         PageMetrics metrics) {
  const int window_width = surface->last_width, window_height = surface->last_height;
  InstanceHandle handle(block_ref, instance);
  const RunningInstanceScope running(handle);
  if (*block_ref != nullptr) {
    // The page shows the figure as the window does: laid out in the
    // window's pixels, each 1/96 inch on paper, shrunk only to fit the page
    // and centred, so lines and texts keep their size against the figure.
    // The selection frame and the window's background colour are the
    // screen's.
    int width = window_width, height = window_height;
    InstanceRecord* record = handle.record();
    if (!HasWindowSize(width, height) && record != nullptr) {
      width = TruncCoord(std::abs(record->figure_rect[1] - record->figure_rect[0]));
      height = TruncCoord(std::abs(record->figure_rect[3] - record->figure_rect[2]));
    }
    if (!HasWindowSize(width, height)) width = kDefaultPrintWidth, height = kDefaultPrintHeight;
    const double scale = PrintScale(page, width, height, printer->logicalDpiX());
    const uint32_t selection = record != nullptr ? record->selection : 0;
    if (record != nullptr) record->selection = 0;
    const uint32_t background = host->background_color;
    host->background_color = 0xFFFFFF;
    // The print table's slots and margins (a picture's: the screen's);
    // layout steps in the window's pixels, which the layout now counts in.
    DeviceCallbacks table = host->print_table;
    if (metrics == PageMetrics::kPicture) SetScreenDeviceMetrics(&table);
    table.unitStepX = host->screen_table.unitStepX;
    table.unitStepY = host->screen_table.unitStepY;
    SetDeviceCallbacks(*block_ref, &table);
    QPainter painter(printer);
    painter.translate(page.left() + (page.width() - width * scale) / 2,
                      page.top() + (page.height() - height * scale) / 2);
    painter.scale(scale, scale);
    PaintDevice device(host, &painter, host->default_font);
    {
      // The printer is the device from the layout on, so resize handlers
      // measure on it.
      ScopedDeviceArgument attach(block_ref, &device);
      if ((record = handle.record()) != nullptr) InvalidateSubplotScales(record);
      Relayout(handle, width, height);
      if ((record = handle.record()) != nullptr) {
        InvalidateSubplotScales(record);
        DrawFigure(*block_ref, record);
        InvalidateSubplotScales(record);
      }
    }
    host->background_color = background;
    if ((record = handle.record()) != nullptr) record->selection = selection;
  }
  // No printer device stays in the framework, and the screen table is back.
  DetachDevice(*block_ref);
  PrepareScreenDevice(host, *block_ref);
  // The window's layout as before the print, drawn afresh at the next paint.
  surface->kept.reset();
  if (window_width > 0 && window_height > 0) Relayout(handle, window_width, window_height);
}

void WriteFigureSvg(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                    const QFont& figure_font, QIODevice* out, FigureSurface* surface) {
  if (*block_ref != nullptr) {
    InstanceHandle h(block_ref, instance);
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    GetCurrentSubplotRect(h, &x0, &x1, &y0, &y1);
    const QSize size(std::max(TruncCoord(x1 - x0), 0), std::max(TruncCoord(y1 - y0), 0));
    SvgDocument document;
    document.out = out;
    document.size = size;
    // A pixel is 1/96 inch, as in the SVG and PNG pictures.
    document.dpi = static_cast<int>(kScreenDpi);
    document.title = QStringLiteral("Morvalen");
    document.description = QStringLiteral("Figures");
    SvgWriter svg(document);
    QPainter painter(&svg);
    PaintDevice device(host, &painter, figure_font);
    // The copy's metrics: layout steps of half the cell height of the
    // figure font.
    const QFontMetrics metrics(figure_font, &svg);
    DeviceCallbacks* t = &host->screen_table;
    SetScreenDeviceMetrics(t);
    t->marginTop = 1.5;
    t->marginBottom = 1.3;
    t->unitStepX = t->unitStepY = (metrics.ascent() + metrics.descent()) / 2;
    SetDeviceCallbacks(*block_ref, t);
    {
      ScopedDeviceArgument attach(block_ref, &device);
      Relayout(h, 0.95 * surface->last_width, 0.95 * surface->last_height);
      if (*block_ref != nullptr)
        (void)DrawCurrentSubplotInRect(h, 0, x1 - x0, 0, y1 - y0);
    }
    painter.end();
    // The window's layout as before the copy.
    PrepareScreenDevice(host, *block_ref);
    Relayout(h, surface->last_width, surface->last_height);
  }
  // No vector device stays in the framework, and the screen table is back.
  DetachDevice(*block_ref);
  PrepareScreenDevice(host, *block_ref);
}

void DrawInstanceFigure(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                        QPaintDevice* target, const QFont& figure_font, const QSize& size,
                        double scale) {
  InstanceHandle handle(block_ref, instance);
  PrepareScreenDevice(host, *block_ref);
  QPainter painter(target);
  painter.scale(scale, scale);
  PaintDevice device(host, &painter, figure_font);
  {
    // The target is the device from the layout on, so resize handlers
    // measure on it.
    ScopedDeviceArgument attach(block_ref, &device);
    Relayout(handle, size.width(), size.height());
    PrepareDeviceContext(&device);
    DrawFigure(*block_ref, handle.record());
  }
  DetachDevice(*block_ref);
}

QImage RenderFigureImage(DrawingHost* host, ZvMemoryBlock** block_ref, int32_t instance,
                         const QSize& size, const QFont& figure_font) {
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) return image;
  image.fill(Qt::white);
  InstanceHandle handle(block_ref, instance);
  PrepareScreenDevice(host, *block_ref);
  Relayout(handle, size.width(), size.height());
  QPainter painter(&image);
  DrawOn(host, handle, &painter, figure_font);
  return image;
}

void PrepareScreenDevice(DrawingHost* host, ZvMemoryBlock* block) {
  SetScreenDeviceMetrics(&host->screen_table);
  if (block != nullptr) SetDeviceCallbacks(block, &host->screen_table);
}

void AttachDevice(DrawingHost* host, ZvMemoryBlock* block, PaintDevice* device) {
  PrepareScreenDevice(host, block);
  if (block != nullptr) SetDeviceContext(block, device);
}

void DetachDevice(ZvMemoryBlock* block) {
  if (block != nullptr) SetDeviceContext(block, nullptr);
}

void PrepareDeviceContext(PaintDevice* device) {
  QPainter* p = device->painter;
  const QRect box = p->hasClipping() ? p->clipBoundingRect().toAlignedRect()
                                     : QRect(0, 0, p->device()->width(), p->device()->height());
  if (!box.isEmpty()) p->fillRect(box, QGuiApplication::palette().color(QPalette::Base));
}

}  // namespace kvx
