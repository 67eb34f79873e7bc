// The recording device's polyline lines: every point written as "%.9g"
// writes it, whatever its size or sign, and the line ends with the style.
#include "graphics/render/recording_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "graphics/commands/style_record.h"

namespace kvx {
namespace {

// Reference form of one point with its leading space. The longest number, such as
// -1.79769313e+308, has 16 characters, so two of them with punctuation fit the buffer easily.
std::string PrintfPoint(double x, double y) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " (%.9g,%.9g)", x, y);
  return buf;
}

TEST(RecordingDevice, PolylinePointsAreWrittenAsPrintfWritesThem) {
  // The values sit where %.9g changes form: 123456789 stays plain while 1234567890 becomes
  // 1.23456789e+09, 0.0001 stays plain while 1e-5 becomes 1e-05, and 999999999.5 rounds up to
  // 1e+09. Negative zero must keep its sign.
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      42.1458273,
                                      449.240980123,
                                      123456789.0,
                                      1234567890.0,
                                      -9.87654321e-7,
                                      1e-5,
                                      0.0001,
                                      1e300,
                                      -1e-300,
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::max(),
                                      -std::numeric_limits<double>::max(),
                                      0.1 + 0.2,
                                      2.0 / 3.0,
                                      999999999.5,
                                      1e9};
  std::vector<double> x, y;
  for (const double v : values) {
    // Pairing each value with each gives 20 * 20 = 400 points, so every form occurs both as x and
    // as y.
    for (const double w : values) {
      x.push_back(v);
      y.push_back(w);
    }
  }
  RecordingDevice device;
  StyleRecord style{};
  device.callbacks()->polyline(x.data(), y.data(), static_cast<int32_t>(x.size()), &style,
                               device.device());
  std::string expected = "polyline " + std::to_string(x.size());
  for (size_t k = 0; k < x.size(); ++k) expected += PrintfPoint(x[k], y[k]);
  // The suffix comes from FormatStyle itself, so this test depends on the points and not on the
  // style's contents.
  expected += " " + FormatStyle(style);
  ASSERT_EQ(device.lines().size(), 1u);
  EXPECT_EQ(device.lines()[0], expected);
  EXPECT_EQ(device.Log(), expected + "\n");
}

}  // namespace
}  // namespace kvx
