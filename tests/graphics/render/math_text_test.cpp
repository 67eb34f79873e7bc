/*
 * Checks which texts reach a typesetter and what is drawn when it is absent or fails.
 * RecordTypeset goes into the callback table's typeset slot and logs each request on the same
 * device that logs drawText, so one log shows both the attempt and the fallback in order.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/render/math_text.h"
#include "graphics/render/recording_device.h"
#include "graphics/render/typeset_callbacks.h"

namespace kvx {
namespace {

// A typesetter that records the request on the recording device and fails
// the texts that say "fail".
int RecordTypeset(const MathTypesetRequest* r) {
  const std::string text(r->text, static_cast<size_t>(r->length));
  static_cast<RecordingDevice*>(r->context->deviceArg)
      ->Record("typeset " + text + " tex=" + std::to_string(r->tex) + " at " +
               std::to_string(static_cast<int>(r->x)) + "," +
               std::to_string(static_cast<int>(r->y)) + " align=" +
               std::to_string(r->alignment) + " pool=" +
               std::to_string(r->context->poolCapacity));
  // A nonzero result makes DrawFigureText draw the source text instead.
  return text.find("fail") != std::string::npos ? 5 : 0;
}

std::string Log(const RecordingDevice& dev) {
  std::string s;
  // Measuring lines are dropped, so the expectations cover just typesetting and drawing, however
  // often the text is measured.
  for (const std::string& line : dev.lines())
    if (line.rfind("measureText", 0) != 0) s += line + "\n";
  return s;
}

TEST(MathText, FigureTextsInTexNotationGoToTheTypesetter) {
  struct Case {
    const char* text;
    const char* log;
  } cases[] = {
      {" $x^2$", "typeset  $x^2$ tex=1 at 10,-20 align=1 pool=64\n"},
      // Not typeset: the source is shown.
      {"$fail$", "typeset $fail$ tex=1 at 10,-20 align=1 pool=64\n"
                 "drawText 10 20 \"$fail$\" 1 none\n"},
      {"x$", "drawText 10 20 \"x$\" 1 none\n"},
  };
  for (const Case& c : cases) {
    RecordingDevice dev;
    dev.mutable_callbacks()->typeset = RecordTypeset;
    double scratch[8];
    const auto n = static_cast<int32_t>(std::string(c.text).size());
    // The device's y grows downward, so the typesetter gets 20 as -20. The pool is the scratch
    // size in bytes, 8 doubles * 8 = 64. A lone closing dollar does not make a text TeX.
    DrawFigureText(10, 20, c.text, n, 1, scratch, sizeof scratch, dev.callbacks(), dev.device());
    EXPECT_EQ(Log(dev), c.log) << c.text;
  }
  // Without a typesetter TeX is shown as it stands.
  RecordingDevice dev;
  DrawFigureText(10, 20, "$x$", 3, 1, nullptr, 0, dev.callbacks(), dev.device());
  EXPECT_EQ(Log(dev), "drawText 10 20 \"$x$\" 1 none\n");
}

TEST(MathText, MathTextIsMathMLAndKeepsTheDevicesYDirection) {
  RecordingDevice dev;
  dev.mutable_callbacks()->typeset = RecordTypeset;
  dev.mutable_callbacks()->yAxisUp = 1;
  double scratch[4];
  // With y already upward, 20 is passed on unchanged, and the negative scratch size arrives as a
  // pool of 0.
  DrawMathText(10, 20, 6, "<mi>x</mi>", 10, 12, nullptr, 0, scratch, -5, dev.callbacks(),
               dev.device());
  EXPECT_EQ(Log(dev), "typeset <mi>x</mi> tex=0 at 10,20 align=6 pool=0\n");
}

}  // namespace
}  // namespace kvx
