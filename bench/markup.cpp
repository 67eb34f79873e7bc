// The markup engine: a 1 MB markup document (headings, nested lists,
// tables, links, inline styles) converted to HTML and to plain text,
// against cmark converting a CommonMark document of the same structure to
// HTML in the same run (cmark has no tables: its table lines are
// paragraphs). Throughput in MB/s of the input, best of several runs,
// process CPU time; target: at least cmark's speed.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "richtext/markup_converter.h"

namespace {

// User plus system time of this process or of its children, as `who` selects. Children count only
// once they have ended and been waited for.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The same document in both languages, section by section.
void MakeDocuments(size_t bytes, std::string* wiki, std::string* commonmark) {
  // Only the length of the first document ends the loop, and it is tested between sections. Both
  // documents therefore get the same number of whole sections, while their byte counts differ and
  // the first may run past `bytes` by part of a section.
  for (int s = 1; wiki->size() < bytes; ++s) {
    const std::string n = std::to_string(s);
    *wiki += "= Section " + n + " =\n";
    *commonmark += "# Section " + n + "\n\n";
    const std::string para = "Some **bold** and //italic// text with a [[http://example.org/" + n +
                             "|link number " + n + "]] and ##code## in a paragraph that runs on\n"
                             "over two lines of ordinary words.\n\n";
    *wiki += para;
    *commonmark += "Some **bold** and *italic* text with a [link number " + n +
                   "](http://example.org/" + n + ") and `code` in a paragraph that runs on\n"
                   "over two lines of ordinary words.\n\n";
    *wiki += "== Items ==\n* first item\n** nested item\n* second item\n# one\n# two\n\n";
    *commonmark += "## Items\n\n- first item\n  - nested item\n- second item\n\n1. one\n2. two\n\n";
    *wiki += "|= Name |= Value |\n| alpha | 1 |\n| beta | 2 |\n\n";
    *commonmark += "| Name | Value |\n| --- | --- |\n| alpha | 1 |\n| beta | 2 |\n\n";
  }
}

// Each run builds a new converter, so its setup is part of the measured time and no run can profit
// from an earlier one. A failed conversion gives -1 at once.
double BestConvert(const std::string& text, const kvx::MarkupFormat& format, int runs, size_t* out_bytes) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const double t0 = CpuSeconds(RUSAGE_SELF);
    kvx::MarkupConverter converter(text.data(), static_cast<int32_t>(text.size()));
    converter.SetFormat(format);
    const char* out = nullptr;
    int32_t length = 0;
    if (converter.Convert(&out, &length) != 0) return -1;
    // The clock is read while the converter still exists, so its destruction is not counted.
    best = std::min(best, CpuSeconds(RUSAGE_SELF) - t0);
    *out_bytes = static_cast<size_t>(length);
  }
  return best;
}

}  // namespace

int main() {
  std::string wiki, commonmark;
  MakeDocuments(1 << 20, &wiki, &commonmark);
  // The process id in the name keeps benchmarks running at the same time from sharing a file.
  const std::string path = "/tmp/bench_markup_" + std::to_string(getpid()) + ".md";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(commonmark.data(), 1, commonmark.size(), f);
    std::fclose(f);
  }
  constexpr int kRuns = 7;
  // Each converter is rated by the size of its own input, in units of 10^6 bytes; the requested 1
  // << 20 bytes thus show as about 1.05 MB.
  const double mb = static_cast<double>(wiki.size()) / 1e6;
  const double cmark_mb = static_cast<double>(commonmark.size()) / 1e6;
  double cmark = 1e30;
  const std::string command = "cmark " + path + " > /dev/null";
  for (int r = 0; r < kRuns; ++r) {
    // The children's total grows with every command, so each run is a difference of two readings.
    // std::system waits for the shell, which makes the time complete when it returns. Unlike the
    // in-process figures, it includes starting the shell and cmark and reading the file.
    const double t0 = CpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) {
      // A missing cmark also ends here, as the shell then returns a nonzero status; the negative
      // value marks the result as unavailable.
      cmark = -1;
      break;
    }
    cmark = std::min(cmark, CpuSeconds(RUSAGE_CHILDREN) - t0);
  }
  std::remove(path.c_str());
  size_t html_bytes = 0, text_bytes = 0;
  const double html = BestConvert(wiki, kvx::MarkupHtmlFormat, kRuns, &html_bytes);
  const double text = BestConvert(wiki, kvx::MarkupTextFormat, kRuns, &text_bytes);
  if (html < 0 || text < 0) {
    std::printf("markup conversion failed\n");
    return 1;
  }
  std::printf("markup to HTML:  %.1f MB/s (%.2f MB in, %.2f MB out)\n", mb / html, mb,
              static_cast<double>(html_bytes) / 1e6);
  std::printf("markup to text:  %.1f MB/s (%.2f MB out)\n", mb / text, static_cast<double>(text_bytes) / 1e6);
  // Zero is caught too, since a run too short for the clock would make the rate below divide by
  // zero. The markup results stand without the peer, so the exit status is still success.
  if (cmark <= 0) {
    std::printf("cmark: not available (scripts/bench installs it)\n");
    return 0;
  }
  const double cmark_rate = cmark_mb / cmark;
  std::printf("cmark to HTML:   %.1f MB/s (%.2f MB in)\n", cmark_rate, cmark_mb);
  // Ratios of throughput, not of time, so higher is better: 50 MB/s against 40 MB/s prints 1.25.
  std::printf("ratio HTML / cmark: %.2f, text / cmark: %.2f (target >= 1)\n", (mb / html) / cmark_rate,
              (mb / text) / cmark_rate);
  return 0;
}
