// Data formats: md5 and sha1 of a 256 MiB file against md5sum and sha1sum,
// and xmlimport of a 50 MB document of paragraphs against Python's minidom
// (the tree of structs lives on the data stack, an eighth of the engine's
// block, so the block is 2 GiB here), each measured
// in the same run (process CPU time, best of several runs). Targets: the
// digests reach at least 0.7 of the tools' throughput; xmlimport takes at
// most 3 times minidom's time.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/kvx_timing.h"
#include "host/file_io.h"
#include "host/file_or_url.h"

namespace {

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Best CPU time of a shell command over `runs` runs; negative when it fails.
double TimeCommand(const std::string& command, int runs) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const double t0 = ChildCpuSeconds();
    if (std::system(command.c_str()) != 0) return -1;
    best = std::min(best, ChildCpuSeconds() - t0);
  }
  return best;
}

bool WriteDigestInput(const std::string& path, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::string block(1 << 20, 0);
  uint64_t x = 88172645463325252ull;
  for (size_t done = 0; done < bytes; done += block.size()) {
    for (char& c : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
    std::fwrite(block.data(), 1, block.size(), f);
  }
  return std::fclose(f) == 0;
}

bool WriteXmlInput(const std::string& path, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  size_t written = std::fprintf(f, "<?xml version=\"1.0\"?>\n<doc>\n");
  for (long i = 0; written < bytes; ++i) {
    written += static_cast<size_t>(std::fprintf(f, "  <p n=\"%ld\">", i));
    for (int k = 0; k < 9; ++k) written += static_cast<size_t>(std::fprintf(f, "text of the paragraph "));
    written += static_cast<size_t>(std::fprintf(f, "&amp; entry %ld</p>\n", i));
  }
  std::fprintf(f, "</doc>\n");
  return std::fclose(f) == 0;
}

void Report(const char* name, double kvx_t, double ref_t, const char* ref_name, double bytes,
            const char* target) {
  if (kvx_t < 0 || ref_t <= 0) {
    std::printf("%-22s failed (KVX %.3f s, %s %.3f s)\n", name, kvx_t, ref_name, ref_t);
    return;
  }
  std::printf("%-22s KVX %7.3f s (%6.0f MB/s)  %-8s %7.3f s (%6.0f MB/s)  ratio %.2f  %s\n", name,
              kvx_t, bytes / kvx_t / 1e6, ref_name, ref_t, bytes / ref_t / 1e6, ref_t / kvx_t, target);
}

}  // namespace

int main() {
  kvx::EngineSession session;
  if (session.Create(size_t{2} << 30) != kvx::kOk) {
    std::fprintf(stderr, "bench_data_formats: the engine could not be set up\n");
    return 1;
  }
  kvx::EngineContext* ctx = session.ctx();
  kvx::LibrarySearchPath library_path;
  kvx::SetLibraryPath(&library_path, "", 0);
  const kvx::LibraryFileSource library_files{&library_path, &kvx::ReadFileOrUrl};
  kvx::FileioLibrary fileio;
  if (kvx::RegisterFileioLibrary(ctx, &fileio, &library_files) != kvx::kOk) return 1;

  const std::string base = "/tmp/bench_data_formats_" + std::to_string(getpid());
  const std::string data = base + ".bin", doc = base + ".xml";
  const size_t data_bytes = size_t{256} << 20, doc_bytes = 50000000;
  if (!WriteDigestInput(data, data_bytes) || !WriteXmlInput(doc, doc_bytes)) {
    std::fprintf(stderr, "bench_data_formats: cannot write the input files\n");
    return 1;
  }
  for (const char* fn : {"md5", "sha1"}) {
    const std::string text = "fd = fopen('" + data + "'); h = " + fn + "(fd); fclose(fd);";
    const double kvx_t = kvx_bench::TimeKvx(ctx, text);
    const double ref_t = TimeCommand(std::string(fn) + "sum " + data + " > /dev/null", kvx_bench::kRuns);
    Report((std::string(fn) + " of 256 MiB").c_str(), kvx_t, ref_t,
           fn[0] == 'm' ? "md5sum" : "sha1sum", static_cast<double>(data_bytes), "(target >= 0.7)");
  }
  {
    const std::string text =
        "fd = fopen('" + doc + "'); t = xmlimport(fd); fclose(fd); n = length(t{2}.children); clear t";
    const double kvx_t = kvx_bench::TimeKvx(ctx, text);
    const std::string show = "fprintf('xmlimport read %d paragraphs\\n', n);";
    if (kvx_t >= 0) (void)kvx::RunCommandText(ctx, show.data(), static_cast<int32_t>(show.size()));
    const double ref_t = TimeCommand(
        "python3 -c \"import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])\" " + doc, 1);
    Report("xmlimport of 50 MB", kvx_t, ref_t, "minidom", static_cast<double>(doc_bytes),
           "(target >= 0.33)");
  }
  std::remove(data.c_str());
  std::remove(doc.c_str());
  return 0;
}
