/*
 * Checks which texts count as TeX and what their conversion yields. Recognition needs no engine.
 * Conversion runs on a fresh engine inside the fixture's own word vector, and a failure comes back
 * as a code whose message is read from that engine.
 */
#include "richtext/tex/tex_figure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/engine_setup.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"

namespace kvx {
namespace {

class FigureTexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1 << 17 words of 8 bytes give a 1 MiB block; resizing the vector afterwards would leave ctx
    // dangling.
    words_.assign(1 << 17, 0);
    ASSERT_EQ(CreateEngine({words_.data(), 8 * words_.size()}, &ctx), 0);
  }
  std::string ErrorText(int code) {
    char buf[128];
    size_t len = 0;
    GetErrorText(ctx, code, true, buf, sizeof buf, &len);
    return std::string(buf, len);
  }
  std::vector<uint64_t> words_;
  EngineContext* ctx = nullptr;
};

TEST_F(FigureTexTest, DollarTextsAreRecognised) {
  const struct {
    const char* text;
    bool tex;
  } cases[] = {{"$x$", true}, {"  \t$x", true}, {"x $y$", false}, {"", false}, {"   ", false}};
  for (const auto& c : cases) EXPECT_EQ(IsTexFigureText(c.text, -1), c.tex) << c.text;
  // Length 2 covers just the two blanks, so the dollar at index 2 must not be seen.
  EXPECT_FALSE(IsTexFigureText("  $", 2));
}

TEST_F(FigureTexTest, ConvertsInTheFreeDataSpace) {
  const char* mathml = nullptr;
  int32_t length = 0;
  const std::string text = " $\\frac{\\alpha}{2}$ ";
  ASSERT_EQ(ConvertFigureTexToMathML(ctx, text.data(), static_cast<int32_t>(text.size()), &mathml,
                                     &length),
            0);
  EXPECT_EQ(std::string(mathml, static_cast<size_t>(length)),
            "<mfrac><mi>\xCE\xB1</mi><mn>2</mn></mfrac>");
}

TEST_F(FigureTexTest, FailuresRaiseTexMathml) {
  const char* mathml = nullptr;
  int32_t length = 0;
  // A second superscript on one base is an error in TeX.
  const int code = ConvertFigureTexToMathML(ctx, "$x^2^3$", -1, &mathml, &length);
  EXPECT_EQ(code, FindName(ctx, "tex:mathml", -1));
  EXPECT_EQ(ErrorText(code), "Cannot convert from TeX to MathML");
}

}  // namespace
}  // namespace kvx
