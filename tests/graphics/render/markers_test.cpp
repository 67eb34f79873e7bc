/*
 * Draws markers and arrow heads on a recording device and compares the logged text with literal
 * lines. Each drawing case builds a style, passes the device's callback table and device pointer
 * to DrawMarker or DrawArrowHead, and reads back what the callbacks logged. Slots and table flags
 * are set before the draw call, as they decide which shapes come out. The last two tests pin the
 * log format and the slot switching on which these comparisons rest.
 */
#include "graphics/render/markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/render/recording_device.h"

namespace kvx {
namespace {

// Edge red, face green, no line; the marker as given.
StyleRecord MarkerStyle(uint8_t marker, int32_t size) {
  StyleRecord s;
  InitStyleRecord(&s);
  // A freshly initialised record logs ls=_, so this 0 lets the log tell the caller's style from
  // the one made for the shapes.
  s.lineStyle = 0;
  s.marker = marker;
  s.markerSize = size;
  s.markerEdgeColor = 0xFF0000FFu;
  s.markerFaceColor = 0xFF00FF00u;
  return s;
}

const std::string kPoint = "polyline 1 (100,50) style{w=0 s=12000000 ls=0 mk=";
// Style expected on each shape: the edge colour becomes the line colour c and the face colour the
// fill fc, while size and marker carry over.
std::string Local(char marker) {
  return std::string(" style{w=0 s=12000000 ls=_ mk=") + marker +
         " f=5 c=ff0000ff fc=ff00ff00 me=ff0000ff mf=ff00ff00}";
}

TEST(DrawMarker, EachMarkerAtOnePoint) {
  // d = 12 at (100, 50): half 6, third 4.
  struct Case {
    char marker;
    std::vector<std::string> shapes;  // after the point's own polyline
  };
  // With y growing downward, '<' has its tip at x = 100-6 = 94 and its base at 100+4 = 104, and
  // '^' its tip at y = 50-6 = 44. Outlines repeat their first point to close. The unknown 'q' adds
  // no shape, which leaves just the point's own polyline.
  const std::vector<Case> cases = {
      {'*', {"polyline 2 (96,56) (104,44)", "polyline 2 (104,56) (96,44)", "polyline 2 (94,50) (106,50)"}},
      {'+', {"polyline 2 (94,50) (106,50)", "polyline 2 (100,44) (100,56)"}},
      {'x', {"polyline 2 (94,44) (106,56)", "polyline 2 (94,56) (106,44)"}},
      {'<', {"polyline 4 (94,50) (104,44) (104,56) (94,50)"}},
      {'>', {"polyline 4 (106,50) (96,44) (96,56) (106,50)"}},
      {'^', {"polyline 4 (100,44) (94,54) (106,54) (100,44)"}},
      {'v', {"polyline 4 (100,56) (94,46) (106,46) (100,56)"}},
      {'[', {"polyline 5 (94,44) (94,56) (106,56) (106,44) (94,44)"}},
      {'d', {"polyline 5 (106,50) (100,56) (94,50) (100,44) (106,50)"}},
      {'o', {"ellipse 100 50 6 6"}},
      {'q', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    RecordingDevice dev;
    const StyleRecord s = MarkerStyle(static_cast<uint8_t>(c.marker), 12000000);
    const double x = 100, y = 50;
    DrawMarker(&x, &y, 1, &s, dev.callbacks(), dev.device());
    std::vector<std::string> want = {kPoint + c.marker +
                                     " f=1 c=ff000000 fc=ff000000 me=ff0000ff mf=ff00ff00}"};
    for (const std::string& shape : c.shapes) want.push_back(shape + Local(c.marker));
    EXPECT_EQ(dev.lines(), want);
  }
}

TEST(DrawMarker, DotsSizesAndFallbacks) {
  const double x[] = {100, 110}, y[] = {50, 60};
  {
    SCOPED_TRACE("dot of default size: solid circle of radius 0.8 in the edge colour");
    RecordingDevice dev;
    const StyleRecord s = MarkerStyle('.', 0);
    DrawMarker(x, y, 1, &s, dev.callbacks(), dev.device());
    ASSERT_EQ(dev.lines().size(), 2u);
    EXPECT_EQ(dev.lines()[1],
              "ellipse 100 50 0.8 0.8 style{w=0 s=0 ls=_ mk=. f=5 c=ff0000ff fc=ff0000ff "
              "me=ff0000ff mf=ff00ff00}");
  }
  {
    SCOPED_TRACE("default size 8; every point");
    RecordingDevice dev;
    const StyleRecord s = MarkerStyle('o', 0);
    DrawMarker(x, y, 2, &s, dev.callbacks(), dev.device());
    ASSERT_EQ(dev.lines().size(), 3u);
    // Thirty characters reach the s of "style", so the match also shows that the list ends after
    // the second point.
    EXPECT_EQ(dev.lines()[0].substr(0, 30), "polyline 2 (100,50) (110,60) s");
    EXPECT_EQ(dev.lines()[1].substr(0, 18), "ellipse 100 50 4 4");
    EXPECT_EQ(dev.lines()[2].substr(0, 18), "ellipse 110 60 4 4");
  }
  {
    SCOPED_TRACE("size 20,000,000 gives d = 20");
    RecordingDevice dev;
    // Sizes count millionths: 20000000 / 1000000 = 20, and the circle's radius is half of that,
    // 10.
    const StyleRecord s = MarkerStyle('o', 20000000);
    DrawMarker(x, y, 1, &s, dev.callbacks(), dev.device());
    EXPECT_EQ(dev.lines()[1].substr(0, 20), "ellipse 100 50 10 10");
  }
  {
    SCOPED_TRACE("no ellipse slot: diamonds");
    RecordingDevice dev;
    // The fallback outline has the same points as marker 'd', while the logged style still names
    // 'o'.
    dev.SetSlot(kSlotEllipse, false);
    const StyleRecord s = MarkerStyle('o', 12000000);
    DrawMarker(x, y, 1, &s, dev.callbacks(), dev.device());
    ASSERT_EQ(dev.lines().size(), 2u);
    EXPECT_EQ(dev.lines()[1], "polyline 5 (106,50) (100,56) (94,50) (100,44) (106,50)" + Local('o'));
  }
  {
    SCOPED_TRACE("y axis up: the triangles exchange");
    RecordingDevice dev;
    // Up now means larger y, so the tip of '^' moves to 50+6 = 56; the style keeps mk=^.
    dev.mutable_callbacks()->yAxisUp = 1;
    const StyleRecord s = MarkerStyle('^', 12000000);
    DrawMarker(x, y, 1, &s, dev.callbacks(), dev.device());
    ASSERT_EQ(dev.lines().size(), 2u);
    EXPECT_EQ(dev.lines()[1], "polyline 4 (100,56) (94,46) (106,46) (100,56)" + Local('^'));
  }
  {
    SCOPED_TRACE("lines only");
    RecordingDevice dev;
    dev.mutable_callbacks()->linesOnly = 1;
    const StyleRecord s = MarkerStyle('x', 0);
    DrawMarker(x, y, 2, &s, dev.callbacks(), dev.device());
    EXPECT_EQ(dev.lines().size(), 1u);
  }
  {
    SCOPED_TRACE("no polyline slot: nothing");
    RecordingDevice dev;
    // The ellipse slot is still set, yet the circles are left out too: a missing polyline slot
    // ends the whole call.
    dev.SetSlot(kSlotPolyline, false);
    const StyleRecord s = MarkerStyle('o', 0);
    DrawMarker(x, y, 2, &s, dev.callbacks(), dev.device());
    EXPECT_TRUE(dev.lines().empty());
  }
}

TEST(DrawArrowHead, FilledOpenAndDegenerate) {
  StyleRecord filled;
  ASSERT_EQ(ParseStyleItem("ra", 2, 0, nullptr, &filled), 0);  // face white, no NoMarkerFace
  filled.markerEdgeColor = 0xFF123456u;
  // Copied after the edge colour is set, so that open and big differ from filled just in the field
  // changed below.
  StyleRecord open = filled;
  open.flags |= StyleFlags::NoMarkerFace | StyleFlags::Fill;
  StyleRecord big = filled;
  big.markerSize = 20000000;
  struct Case {
    const char* what;
    const StyleRecord* style;
    double xp, yp;
    std::vector<std::string> want;
  };
  // The head reaches 2d back from the tip and d to either side. With d = 6 and the line coming
  // from (90,50), the base lies at x = 100-12 = 88, y = 44 and 56; with d = 20 and the line coming
  // from (100,40), at y = 50-40 = 10, x = 80 and 120. The open head omits the closing point.
  const std::vector<Case> cases = {
      {"filled, d = 6", &filled, 90, 50,
       {"polyline 4 (88,56) (100,50) (88,44) (88,56) style{w=0 s=0 ls=_ mk=0 f=20 c=ff123456 "
        "fc=ffffffff me=ff123456 mf=ffffffff}"}},
      {"open", &open, 90, 50,
       {"polyline 3 (88,56) (100,50) (88,44) style{w=0 s=0 ls=_ mk=0 f=144 c=ff123456 "
        "fc=ff000000 me=ff123456 mf=ffffffff}"}},
      {"d = 20, pointing down", &big, 100, 40,
       {"polyline 4 (80,10) (100,50) (120,10) (80,10) style{w=0 s=20000000 ls=_ mk=0 f=20 "
        "c=ff123456 fc=ffffffff me=ff123456 mf=ffffffff}"}},
      {"tip on the previous point: no head", &filled, 100, 50, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingDevice dev;
    // The tip comes first, then the point before it; when the two coincide there is no direction
    // to draw along.
    DrawArrowHead(100, 50, c.xp, c.yp, c.style, dev.callbacks(), dev.device());
    EXPECT_EQ(dev.lines(), c.want);
  }
  RecordingDevice dev;
  dev.SetSlot(kSlotPolyline, false);
  DrawArrowHead(100, 50, 90, 50, &filled, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
}

TEST(RecordingDevice, LogsEverySlotAndMeasuresDeterministically) {
  RecordingDevice dev;
  const DeviceCallbacks* t = dev.callbacks();
  void* d = dev.device();
  EXPECT_EQ(t->reserved, nullptr);
  EXPECT_EQ(t->marginLeft, 5.0);
  EXPECT_EQ(t->marginRight, 0.5);
  EXPECT_EQ(t->marginTop, 2.0);
  EXPECT_EQ(t->marginBottom, 2.0);
  EXPECT_EQ(t->pickDistance, 20.0);
  EXPECT_EQ(t->unitStepX, 8.0);
  StyleRecord s;
  InitStyleRecord(&s);
  const unsigned char rgb[3] = {1, 2, 3};
  const unsigned char grey[2] = {0, 255};
  const double xs[] = {0.1, 1.0 / 3}, ys[] = {-2, 1e-12};
  double w = 0, h = 0, ds = 0, m = 0, sx = 0, sy = 0;
  t->clip(0, 100, 0.5, 50, d);
  t->restore(d);
  t->polyline(xs, ys, 2, &s, d);
  t->ellipse(1, 2, 3, 4, &s, d);
  t->drawText(1, 2, "h\xC3\xA9llo", 6, 5, rgb, d);
  t->drawText(1, 2, "x", 1, 0, nullptr, d);
  // Width counts characters, not bytes: the accented letter takes two of the six bytes, so 5
  // characters * 6 = 30.
  t->measureText("h\xC3\xA9llo", 6, &w, &h, &ds, &m, d);
  // Null outputs are skipped, yet the log line still carries all four figures.
  t->measureText("0", 1, nullptr, nullptr, nullptr, nullptr, d);
  t->selectFont("Times", 12.5, 3, rgb, d);
  t->selectFont(nullptr, 0, 0, nullptr, d);
  t->focusRect(1, 2, 3, 4, d);
  t->rgbImage(5, 6, 2, 1, 1, 3, grey, nullptr, nullptr, d);
  t->scaleFactors(&sx, &sy, d);
  t->fillRect(0, 0, 10, 20, kFillPlotArea, d);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 11);
  EXPECT_EQ(ds, -2);
  EXPECT_DOUBLE_EQ(m, 3.2);
  EXPECT_EQ(sx, 1);
  EXPECT_EQ(sy, 1);
  // One string for the whole log also fixes the order of the calls, the nine significant digits
  // (1/3 gives 0.333333333) and the words for null arguments: none for a colour, default for a
  // font name.
  EXPECT_EQ(dev.Log(),
            "clip 0 100 0.5 50\n"
            "restore\n"
            "polyline 2 (0.1,-2) (0.333333333,1e-12) style{w=0 s=0 ls=_ mk=0 f=1 c=ff000000 "
            "fc=ff000000 me=ff000000 mf=ffffffff}\n"
            "ellipse 1 2 3 4 style{w=0 s=0 ls=_ mk=0 f=1 c=ff000000 fc=ff000000 me=ff000000 "
            "mf=ffffffff}\n"
            "drawText 1 2 \"h\xC3\xA9llo\" 5 rgb(1,2,3)\n"
            "drawText 1 2 \"x\" 0 none\n"
            "measureText \"h\xC3\xA9llo\" -> 30 11 -2 3.2\n"
            "measureText \"0\" -> 6 11 -2 3.2\n"
            "selectFont \"Times\" 12.5 3 rgb(1,2,3)\n"
            "selectFont default 0 0 none\n"
            "focusRect 1 2 3 4\n"
            "rgbImage 5 6 2 1 1 3 r=00ff g=- b=-\n"
            "scaleFactors -> 1 1\n"
            "fillRect 0 0 10 20 1\n");
}

TEST(RecordingDevice, SlotsSwitchOffAndOn) {
  RecordingDevice dev;
  for (int slot = 0; slot < kDeviceSlotCount; ++slot) dev.SetSlot(static_cast<DeviceSlot>(slot), false);
  // SetSlot changes the table in place, so this one pointer also sees the slots that are switched
  // on again further down.
  const DeviceCallbacks* t = dev.callbacks();
  EXPECT_EQ(t->clip, nullptr);
  EXPECT_EQ(t->polyline, nullptr);
  EXPECT_EQ(t->measureText, nullptr);
  EXPECT_EQ(t->fillRect, nullptr);
  dev.SetSlot(kSlotFillRect, true);
  dev.SetSlot(kSlotReserved, true);
  EXPECT_NE(t->fillRect, nullptr);
  EXPECT_EQ(t->reserved, nullptr) << "the reserved slot is never set";
  // Pitch is the width per character: 3 * 10 = 30 instead of 3 * 6 = 18 with the default.
  dev.pitch = 10;
  dev.SetSlot(kSlotMeasureText, true);
  double w = 0;
  t->measureText("abc", 3, &w, nullptr, nullptr, nullptr, dev.device());
  EXPECT_EQ(w, 30);
  dev.Clear();
  EXPECT_EQ(dev.Log(), "");
}

}  // namespace
}  // namespace kvx
