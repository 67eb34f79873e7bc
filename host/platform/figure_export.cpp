#include "host/platform/figure_export.h"

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "host/file_replace.h"
#include "host/platform/drawing_device.h"
#include "host/platform/figure_painting.h"
#include "host/platform/svg_writer.h"

namespace kvx {
namespace {

constexpr int kMaxSide = 16384;

void EnsureGuiApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt wants a private runtime folder and warns on every start without
  // one: the user's own under /tmp, mode 0700, made when missing and taken
  // only when it is the user's and private.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == 0) {
    const std::string folder = "/tmp/morvalen-runtime-" + std::to_string(getuid());
    (void)mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
        (info.st_mode & 0777) == 0700)
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  static int argc = 1;
  static char name[] = "morvalen-export";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);  // lives until the process ends
}

// Puts the block's device table and argument back when the export ends.
class KeepDevice {
 public:
  explicit KeepDevice(ZvMemoryBlock** block_ref)
      : block_ref_(block_ref), table_((*block_ref)->device), argument_((*block_ref)->device_argument) {}
  ~KeepDevice() {
    if (*block_ref_ == nullptr) return;
    (*block_ref_)->device = table_;
    (*block_ref_)->device_argument = argument_;
  }
  KeepDevice(const KeepDevice&) = delete;
  KeepDevice& operator=(const KeepDevice&) = delete;

 private:
  ZvMemoryBlock** block_ref_;
  const DeviceCallbacks* table_;
  void* argument_;
};

// A picture file written through a FileReplacement: Qt writes into the new
// file's descriptor, which replaces the target only when everything was
// written and closed. A failure is recorded as the engine's current error,
// with the file and the reason.
class PictureFile {
 public:
  PictureFile(ZvMemoryBlock** block_ref, const char* path) : block_ref_(block_ref), path_(path) {
    if (replacement_.Open(path) &&
        !device_.open(replacement_.descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
      replacement_.Fail(EIO);
  }
  QFile* device() { return &device_; }
  bool is_open() const { return device_.isOpen(); }
  // The code of the whole write: kOk only once the target is replaced.
  int Finish(bool written) {
    if (device_.isOpen() && !device_.flush()) written = false;
    // A failed write of the device leaves its errno; any other failure
    // (an image that could not be encoded) has none.
    const bool device_ok = device_.error() == QFileDevice::NoError;
    const int error = !device_ok && errno != 0 ? errno : EIO;
    device_.close();
    if (!written || !device_ok) replacement_.Fail(error);
    if (replacement_.Commit()) return kOk;
    const int code = FileWriteErrorCode(replacement_.error());
    if (*block_ref_ != nullptr) {
      const std::string text = FileWriteErrorText(path_, replacement_.error());
      RecordError(BlockEngine(*block_ref_), code, text.c_str(), -1, false);
    }
    return code;
  }

 private:
  ZvMemoryBlock** block_ref_;
  std::string path_;
  FileReplacement replacement_;
  QFile device_;
};

constexpr double kMaxScale = 16.0;

bool SizeOk(int width, int height, double scale) {
  return width >= 1 && height >= 1 && scale > 0 && scale <= kMaxScale &&
         width * scale <= kMaxSide && height * scale <= kMaxSide;
}

QSize ScaledSize(int width, int height, double scale) {
  return QSize(std::max(1, static_cast<int>(width * scale + 0.5)),
               std::max(1, static_cast<int>(height * scale + 0.5)));
}

}  // namespace

int ExportFigurePng(ZvMemoryBlock** block_ref, int32_t instance, const char* path, int width,
                    int height, double scale) {
  if (!SizeOk(width, height, scale)) return kErrBadArg;
  EnsureGuiApplication();
  KeepDevice keep(block_ref);
  DrawingHost host;
  if (scale == 1) {
    const QImage image = RenderFigureImage(&host, block_ref, instance, QSize(width, height),
                                           host.default_font);
    if (image.isNull()) return kErrIoErr;
    PictureFile file(block_ref, path);
    if (!file.is_open()) return file.Finish(false);
    return file.Finish(image.save(file.device(), "PNG"));
  }
  QImage image(ScaledSize(width, height, scale), QImage::Format_RGB32);
  if (image.isNull()) return kErrIoErr;
  image.fill(Qt::white);
  const int dots_per_metre = static_cast<int>(kScreenDpi * scale / 0.0254 + 0.5);
  image.setDotsPerMeterX(dots_per_metre);
  image.setDotsPerMeterY(dots_per_metre);
  DrawInstanceFigure(&host, block_ref, instance, &image, host.default_font, QSize(width, height),
                     scale);
  PictureFile file(block_ref, path);
  if (!file.is_open()) return file.Finish(false);
  return file.Finish(image.save(file.device(), "PNG"));
}

int ExportFigureSvg(ZvMemoryBlock** block_ref, int32_t instance, const char* path, int width,
                    int height, double scale) {
  if (!SizeOk(width, height, scale)) return kErrBadArg;
  EnsureGuiApplication();
  KeepDevice keep(block_ref);
  PictureFile file(block_ref, path);
  if (!file.is_open()) return file.Finish(false);
  DrawingHost host;
  {
    SvgDocument document;
    document.out = file.device();
    document.size = ScaledSize(width, height, scale);
    // The PNG's resolution: a figure pixel is 1/96 inch at scale 1.
    document.dpi = static_cast<int>(kScreenDpi * scale + 0.5);
    document.title = QStringLiteral("Morvalen");
    document.description = QStringLiteral("Figures");
    SvgWriter svg(document);
    DrawInstanceFigure(&host, block_ref, instance, &svg, host.default_font, QSize(width, height),
                       scale);
  }
  return file.Finish(true);
}

int ExportFigurePdf(ZvMemoryBlock** block_ref, int32_t instance, const char* path) {
  EnsureGuiApplication();
  KeepDevice keep(block_ref);
  PictureFile file(block_ref, path);
  if (!file.is_open()) return file.Finish(false);
  DrawingHost host;
  {
    QPdfWriter pdf(file.device());
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    pdf.setTitle(QStringLiteral("Morvalen"));
    FigureSurface surface;
    // The painter's origin is the corner of the area inside the margins.
    // The page holds the layout of the other pictures of the figure's size.
    const QRect page(QPoint(0, 0), pdf.pageLayout().paintRectPixels(pdf.resolution()).size());
    PrintInstanceFigure(&host, block_ref, instance, &pdf, page, &surface, PageMetrics::kPicture);
  }
  return file.Finish(true);
}

}  // namespace kvx
