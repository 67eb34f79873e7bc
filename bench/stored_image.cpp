// Restoring a stored image whose application holds a variable of 10^6
// doubles, against reading and inflating the same framed items (zlib's
// uncompress of each item), in the same run. Target: within 1.5x.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/session/stored_image.h"
#include "app/store/image_file.h"
#include "bench/kvx_timing.h"

namespace {

using namespace kvx;

constexpr size_t kBlockBytes = size_t{96} << 20;
// The variable's initial value is 0.5, 1.0 and so on up to 500000, which is 8,000,000 bytes as
// doubles and makes up nearly all of the application's data. The function body is empty.
const char kApp[] =
    "variable v = (1:1e6) * 0.5\n"
    "function {@\n"
    "function f\n"
    "endfunction\n"
    "@}\n";

// Returns null when the host fails to initialise; otherwise the caller owns it.
std::unique_ptr<ApplicationHost> NewHost(size_t bytes) {
  ApplicationHostOptions o;
  o.block_bytes = bytes;
  o.max_bytes = size_t{1} << 30;
  auto host = std::make_unique<ApplicationHost>(o);
  return host->init_result() == 0 ? std::move(host) : nullptr;
}

// The sizes of the items written, for the reference.
struct LoggingWriter {
  ImageFileWriter file;
  std::vector<size_t> sizes;
};
// Notes each item's size in writing order before passing it on. The reference pass needs these
// sizes to ask for the same items again.
bool LogWrite(const void* source, size_t size, void* argument) {
  auto* w = static_cast<LoggingWriter*>(argument);
  w->sizes.push_back(size);
  return WriteImageItem(source, size, &w->file);
}
bool LogPosition(int mode, uint32_t* position, void* argument) {
  return ImageWriterPosition(mode, position, &static_cast<LoggingWriter*>(argument)->file);
}

}  // namespace

int main() {
  // The process id keeps two benchmarks running at once from sharing a file.
  const std::string path = "/tmp/bench_stored_image_" + std::to_string(getpid()) + ".img";
  LoggingWriter writer;
  size_t block_bytes = kBlockBytes;
  {
    // The writing host lives only in this scope, so its memory is released before any restore is
    // timed.
    auto host = NewHost(block_bytes);
    if (host == nullptr) return 1;
    ZvParseRequest request;
    request.name = "big.zv";
    request.text = kApp;
    request.text_length = static_cast<int32_t>(std::strlen(kApp));
    int32_t id = -1;
    // The block can grow during set-up, so these calls take the host's block reference, and
    // host->block() is asked for only after them.
    int rc = LoadApplicationWithRetry(host->block_ref(), &id, request);
    if (rc == 0) rc = InitializeInstance(host->block_ref(), id);
    if (rc != 0) {
      std::fprintf(stderr, "the application could not be set up (%d)\n", rc);
      return 1;
    }
    host->block()->current_figure = id;
    writer.file.file = std::fopen(path.c_str(), "wb");
    if (writer.file.file == nullptr ||
        DumpState(host->block_ref(), 0, "", 0, true, &LogWrite, &LogPosition, &writer) != 0) {
      std::fprintf(stderr, "the image could not be written\n");
      return 1;
    }
    // Closing flushes what stdio still buffers; the file has to be complete before it is opened
    // for reading below.
    std::fclose(writer.file.file);
    // The restoring block starts at the size the writer grew to.
    block_bytes = host->size();
  }
  double best_restore = 1e30, best_inflate = 1e30;
  for (int r = 0; r < kvx_bench::kRuns; ++r) {
    // Every run restores into a new host, so none starts from the state of the run before.
    // Creating the host and opening the file stay outside the timed part.
    auto host = NewHost(block_bytes);
    ImageFileReader reader;
    if (host == nullptr || !OpenImageFile(path.c_str(), 0, &reader)) return 1;
    double t0 = kvx_bench::CpuSeconds();
    const int rc = RestoreState(host->block_ref(), nullptr, nullptr, nullptr, &ReadImageItem,
                                &ImageReaderPosition, &reader, nullptr, nullptr);
    best_restore = std::min(best_restore, kvx_bench::CpuSeconds() - t0);
    CloseImageFile(&reader);
    if (rc != 0) {
      std::fprintf(stderr, "restore failed (%d)\n", rc);
      return 1;
    }
    if (!OpenImageFile(path.c_str(), 0, &reader)) return 1;
    std::vector<std::vector<uint8_t>> items;
    items.reserve(writer.sizes.size());
    // Allocating and zeroing the buffers happens before the clock starts, so the reference pays
    // only for reading and inflating.
    for (size_t size : writer.sizes) items.emplace_back(size);
    t0 = kvx_bench::CpuSeconds();
    // Items are read one after another from the file, so the order and sizes must be those logged
    // while writing.
    for (size_t k = 0; k < items.size(); ++k)
      if (!ReadImageItem(items[k].data(), items[k].size(), &reader)) return 1;
    best_inflate = std::min(best_inflate, kvx_bench::CpuSeconds() - t0);
    CloseImageFile(&reader);
  }
  std::remove(path.c_str());
  std::printf("restore of an image with 10^6 doubles: %.4f s\n", best_restore);
  std::printf("reading and inflating its items:       %.4f s\n", best_inflate);
  std::printf("ratio restore / inflate: %.2f (target <= 1.5)\n", best_restore / best_inflate);
  return 0;
}
