// Glyphs drawn with lines (fences, accents) inside scripts and over bases,
// typeset from TeX notation through the converter and the reader with the
// fixed-pitch test device (em 10, script em 7).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "richtext/tex/mathml_writer.h"
#include "richtext/tex/tex_converter.h"
#include "tests/richtext/mathml/mathml_test_device.h"

namespace kvx {
namespace {

using mathml_test::Fixture;

// The MathML of a TeX formula, as the figure text code converts it.
std::string MathMLOf(const std::string& tex) {
  std::vector<char16_t> work(8192);
  if (ConvertTexToMathML(tex.data(), static_cast<int32_t>(tex.size()), &ReadTex8, &WriteMathML,
                         nullptr, kTexDefaultFlags, work.data(),
                         static_cast<int32_t>(work.size())) != kTexOk)
    return "";
  const char* text = nullptr;
  int32_t length = 0;
  if (GetMathMLOutputUtf8(work.data(), &text, &length) != kTexOk) return "";
  return std::string(text, static_cast<size_t>(length));
}

struct Polyline {
  std::vector<double> xs, ys;
  int width = -1;
  double Left() const { return *std::min_element(xs.begin(), xs.end()); }
  double Right() const { return *std::max_element(xs.begin(), xs.end()); }
  double Bottom() const { return *std::min_element(ys.begin(), ys.end()); }
  double Top() const { return *std::max_element(ys.begin(), ys.end()); }
};

// The polylines of a drawing log ("line N (x,y) ... wW colour").
std::vector<Polyline> Polylines(const std::string& log) {
  std::vector<Polyline> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("line ", 0) != 0) continue;
    Polyline p;
    size_t at = line.find('(');
    while (at != std::string::npos) {
      double x = 0, y = 0;
      if (std::sscanf(line.c_str() + at, "(%lf,%lf)", &x, &y) == 2) {
        p.xs.push_back(x);
        p.ys.push_back(y);
      }
      at = line.find('(', at + 1);
    }
    const size_t w = line.find(" w");
    if (w != std::string::npos) std::sscanf(line.c_str() + w, " w%d", &p.width);
    out.push_back(p);
  }
  return out;
}

// The log writes six significant digits.
constexpr double kLogged = 1e-4;

// The across extent of the parenthesis profile, as a share of its column:
// the middle sample lies a little inside the column's inner edge.
const double kParenInk = 1 - (1 - std::sqrt(1 - 0.05 * 0.05)) / (1 - std::sqrt(1 - 0.45 * 0.45));

// A parenthesis in a script has the script's size: its column is 0.3
// script em wide, and a row lower than 1 script em gets a fence of exactly
// 1 script em; at level 0 the same fence is 0.3 em wide and spans its row.
TEST(MathMLScriptGlyphs, FencesInScriptsTakeTheScriptSize) {
  struct Case {
    const char* tex;
    int scriptFences;
    int baseFences;
  } cases[] = {
      {"x^{(k)}", 2, 0},
      {"x_{(i)}", 2, 0},
      {"x_{i}^{(k)}", 2, 0},
      {"x^{k}_{(i)}", 2, 0},
      {"(x+1)^2", 0, 2},
  };
  for (const Case& c : cases) {
    const std::string mathml = MathMLOf(c.tex);
    ASSERT_FALSE(mathml.empty()) << c.tex;
    Fixture f;
    const std::string log = f.Draw(mathml);
    int script = 0, base = 0;
    for (const Polyline& p : Polylines(log)) {
      if (p.xs.size() != 10) continue;  // the parenthesis profile
      const double em = p.width == 0 ? 10 : 7;
      EXPECT_NEAR(p.Right() - p.Left(), 0.3 * em * kParenInk, kLogged) << c.tex << "\n" << log;
      EXPECT_NEAR(p.Top() - p.Bottom(), em, kLogged) << c.tex << "\n" << log;
      // Every fence lies right of the base "x" (0 to 10 wide).
      EXPECT_GE(p.Left(), p.width == 0 ? 0.0 : 10.0) << c.tex << "\n" << log;
      (p.width == 0 ? base : script) += 1;
    }
    EXPECT_EQ(script, c.scriptFences) << c.tex << "\n" << log;
    EXPECT_EQ(base, c.baseFences) << c.tex << "\n" << log;
  }
}

// An arrow accent over a letter: centred over it, its lowest point the
// overscript gap (2 units) above the letter's ascent (8), the head 0.3
// script em long and 0.15 script em to each side of the shaft.
TEST(MathMLScriptGlyphs, VectorArrowSitsCentredAboveItsBase) {
  Fixture f;
  const std::string log = f.Draw(MathMLOf("\\vec{v}"));
  const std::vector<Polyline> lines = Polylines(log);
  ASSERT_EQ(lines.size(), 2u) << log;
  const Polyline& shaft = lines[0];
  const Polyline& head = lines[1];
  ASSERT_EQ(shaft.xs.size(), 2u) << log;
  ASSERT_EQ(head.xs.size(), 3u) << log;
  EXPECT_EQ(shaft.width, 1) << log;  // drawn at script level
  EXPECT_NEAR((shaft.Left() + shaft.Right()) / 2, 5, kLogged) << log;
  EXPECT_GE(shaft.Left(), 0) << log;
  EXPECT_LE(shaft.Right(), 10) << log;
  EXPECT_NEAR(std::min(shaft.Bottom(), head.Bottom()) - 8, 2, kLogged) << log;
  EXPECT_NEAR(head.xs[1], shaft.Right(), kLogged) << log;  // the tip ends the shaft
  EXPECT_NEAR(head.Right() - head.Left(), 0.3 * 7, kLogged) << log;
  EXPECT_NEAR(head.Top() - shaft.Top(), 0.15 * 7, kLogged) << log;
  EXPECT_NEAR(shaft.Bottom() - head.Bottom(), 0.15 * 7, kLogged) << log;
}

}  // namespace
}  // namespace kvx
