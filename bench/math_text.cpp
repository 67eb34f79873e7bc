// A 2 KB MathML formula read, laid out and drawn 10^4 times through the
// recording device, against drawing the same token texts as plain text
// through the same device's text slot, in the same run. The reader's own
// share is timed too, with callbacks that do nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/kvx_timing.h"
#include "graphics/render/math_text.h"
#include "graphics/render/recording_device.h"
#include "richtext/mathml/mathml_reader.h"
#include "richtext/mathml/mathml_typeset.h"

int main() {
  constexpr int kFormulas = 10000;
  // One term: x^2 + 1/y_k, and its token texts.
  std::string mathml = "<math><mrow>";
  std::vector<std::string> tokens;
  for (int k = 0; mathml.size() < 2000; ++k) {
    const std::string index = std::to_string(k % 10);
    mathml += "<msup><mi>x</mi><mn>2</mn></msup><mo>+</mo><mfrac><mn>1</mn><msub><mi>y</mi><mn>" +
              index + "</mn></msub></mfrac><mo>-</mo>";
    for (const std::string& t : {std::string("x"), std::string("2"), std::string("+"),
                                 std::string("1"), std::string("y"), index, std::string("-")})
      tokens.push_back(t);
  }
  mathml += "<mi>z</mi></mrow></math>";
  tokens.push_back("z");
  kvx::RecordingDevice dev;
  dev.mutable_callbacks()->typeset = kvx::TypesetMathText;
  std::vector<double> scratch(1 << 17);
  const uint32_t colour = 0xFF000000u;
  const double typeset = kvx_bench::BestSeconds(3, [&] {
    for (int i = 0; i < kFormulas; ++i) {
      dev.Clear();
      kvx::DrawMathText(100, 100, 1, mathml.data(), static_cast<int32_t>(mathml.size()), 12,
                        &colour, 0, scratch.data(), static_cast<int64_t>(scratch.size()) * 8,
                        dev.callbacks(), dev.device());
    }
  });
  const size_t drawn = dev.lines().size();
  const kvx::DeviceCallbacks* cb = dev.callbacks();
  const double plain = kvx_bench::BestSeconds(3, [&] {
    for (int i = 0; i < kFormulas; ++i) {
      dev.Clear();
      double x = 100;
      for (const std::string& t : tokens) {
        cb->drawText(x, 100, t.data(), static_cast<int32_t>(t.size()), 1, nullptr, dev.device());
        x += 6;
      }
    }
  });
  // The reader alone: measuring gives fixed extents, drawing does nothing,
  // memory comes from the same scratch.
  kvx::TypesetCallbackContext pool;
  pool.poolBase = reinterpret_cast<unsigned char*>(scratch.data());
  pool.poolCapacity = static_cast<int32_t>(scratch.size() * 8);
  const double reader = kvx_bench::BestSeconds(3, [&] {
    for (int i = 0; i < kFormulas; ++i) {
      pool.poolUsed = 0;
      kvx::MathMLReader r{};
      kvx::MathMLInit(&r, 1);
      kvx::MathMLSetDeviceCallbacks(
          &r,
          [](const char*, int32_t n, int32_t, uint8_t, uint8_t, kvx::MathMetrics* m, void*) {
            m->width = 6.0 * n;
            m->ascent = 8;
            m->descent = -2;
          },
          [](const char*, int32_t, int32_t, uint8_t, uint8_t, const unsigned char*, double,
             double, void*) {},
          [](const double*, const double*, int32_t, int32_t, const unsigned char*, void*) {},
          nullptr);
      kvx::MathMLSetAllocator(&r, kvx::AllocTypesetScratch, kvx::FreeTypesetScratch, &pool);
      kvx::MathMetrics* root = nullptr;
      const auto n = static_cast<int32_t>(mathml.size());
      if (kvx::MathMLLayout(&r, mathml.data(), n, &root) == 0)
        (void)kvx::MathMLDraw(&r, mathml.data(), n);
      kvx::MathMLFree(&r);
    }
  });
  std::printf("MathML formula of %zu bytes (%zu tokens, %zu device calls)   typeset %8.2f us   "
              "plain text %8.2f us   ratio %.2f\n"
              "  of which the reader alone %8.2f us (ratio %.2f to the plain text)\n",
              mathml.size(), tokens.size(), drawn, typeset / kFormulas * 1e6,
              plain / kFormulas * 1e6, typeset / plain, reader / kFormulas * 1e6,
              reader / plain);
  return 0;
}
