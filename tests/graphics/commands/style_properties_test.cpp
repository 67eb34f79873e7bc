/*
 * Tests how values on the engine's stack become plot styles: colours as four bytes, style strings
 * and property structures as arrays of StyleRecord. The fixture pushes the values; a test then
 * calls a parser, mostly with an index counted from the top of the stack, and compares records,
 * return codes and stack depth. ParseColorName removes its value on success, while
 * ParseStyleProperties puts a block with the records in its place. In the failures tested here the
 * argument stays on the stack. Depths are often compared with fixed numbers, so values are dropped
 * before the next case.
 */
#include "graphics/commands/style_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/containers.h"
#include "engine/core/context.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/option_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

#include "tests/graphics/commands/style_test_support.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

// Red is in the low byte and alpha in the high one, so opaque red is 0xFF0000FF and opaque blue
// 0xFFFF0000.
constexpr uint32_t kRed = 0xFF0000FFu;

// GoogleTest builds a new fixture for each test, so no values carry over from one test to the
// next. An ASSERT inside a helper leaves that helper, not the test.
class StyleArgs : public ::testing::Test {
 protected:
  StyleArgs() : engine_(kBytes) {
    ctx = engine_.ctx;
  }
  void Text(const std::string& s) {
    char16_t* d = nullptr;
    ASSERT_EQ(PushCharRow(ctx, static_cast<int32_t>(s.size()), &d), 0);
    // The cast keeps a byte of 0x80 or more from being sign-extended when it is widened to 16
    // bits.
    for (size_t k = 0; k < s.size(); ++k) d[k] = static_cast<unsigned char>(s[k]);
  }
  void Row(const std::vector<double>& v) {
    // An empty vector becomes the empty matrix, which the parsers take as "not given".
    if (v.empty()) {
      ASSERT_EQ(PushEmpty(ctx), 0);
      return;
    }
    double* re = nullptr;
    ASSERT_EQ(PushMatrix(ctx, 1, static_cast<int32_t>(v.size()), &re, nullptr), 0);
    std::memcpy(re, v.data(), v.size() * sizeof(double));
  }
  void Ints(int32_t size, bool is_unsigned, const std::vector<uint64_t>& v) {
    const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
    uint8_t* d = nullptr;
    ASSERT_EQ(PushIntArray(ctx, 2, dims, size, is_unsigned, &d), 0);
    // Copies the low bytes of each 64-bit number, which relies on a little-endian host: 65535 with
    // size 2 becomes FF FF.
    for (size_t k = 0; k < v.size(); ++k) std::memcpy(d + k * size, &v[k], static_cast<size_t>(size));
  }
  // A style structure of the given properties: pushes(name k) for each.
  void Struct(const std::vector<std::pair<std::string, std::function<void()>>>& fields) {
    ASSERT_EQ(PushEmpty(ctx), 0);
    for (const auto& [name, push] : fields) {
      Text(name);
      push();
    }
    ASSERT_EQ(MakeOptions(ctx, static_cast<int32_t>(2 * fields.size() + 1), StylePropertyTable()), 0);
  }
  // Values on the stack.
  int32_t Depth() const { return ctx->descriptor_top / static_cast<int32_t>(kDescriptorWords); }

  static constexpr size_t kBytes = 1 << 20;
  ContextFixture engine_;
  EngineContext* ctx = nullptr;
};



TEST_F(StyleArgs, ColourValues) {
  struct Case {
    const char* what;
    std::function<void()> push;
    int rc;
    bool given;
    std::vector<uint8_t> rgba;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Names ignore case, and a three-digit hex colour doubles its digits: A0B is AA 00 BB, or 170,
  // 0, 187. One number gives grey, three give opaque RGB, and a fourth is alpha. The results fit a
  // scale just under 256 that truncates and keeps the low byte: 0.5 gives 127, 2 gives 511 and so
  // 255, -1 gives -255 and so 1. A wrong count fails with 21, a wrong type with 45.
  const std::vector<Case> cases = {
      {"name", [&] { Text("Red"); }, 0, true, {255, 0, 0, 255}},
      {"hex", [&] { Text("#A0B"); }, 0, true, {170, 0, 187, 255}},
      {"empty text", [&] { Text(""); }, 0, false, {}},
      {"empty matrix", [&] { Row({}); }, 0, false, {}},
      {"grey", [&] { Row({0.5}); }, 0, true, {127, 127, 127, 255}},
      {"rgb", [&] { Row({0.5, 0.5, 0.5}); }, 0, true, {127, 127, 127, 255}},
      {"rgba", [&] { Row({1, 0, 0.25, 0.5}); }, 0, true, {255, 0, 63, 127}},
      {"NaN is 0", [&] { Row({nan, 1, 1}); }, 0, true, {0, 255, 255, 255}},
      {"low 8 bits", [&] { Row({2, -1, 1e30}); }, 0, true, {255, 1, 0, 255}},
      {"uint8", [&] { Ints(1, true, {1, 2, 3}); }, 0, true, {1, 2, 3, 255}},
      {"uint16 by its high byte", [&] { Ints(2, true, {65535}); }, 0, true, {255, 255, 255, 255}},
      {"two numbers", [&] { Row({1, 2}); }, 21, false, {}},
      {"int8", [&] { Ints(1, false, {1, 2, 3}); }, 45, false, {}},
      {"uint32", [&] { Ints(4, true, {1, 2, 3}); }, 45, false, {}},
      {"logical", [&] { ASSERT_EQ(PushLogical(ctx, 1), 0); }, 45, false, {}},
      {"struct", [&] { Struct({{"Fill", [&] { Row({1}); }}}); }, 45, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.push();
    const int32_t depth = Depth();
    uint8_t rgba[4] = {9, 9, 9, 9};
    // Starts as the opposite of the expected answer, so a parser that forgets to set it is caught.
    bool given = !c.given;
    ASSERT_EQ(ParseColorName(ctx, rgba, &given), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(Depth(), depth) << "the value stays for the caller";
      // The refused value has to be dropped here, or it would stay below the values of later
      // cases.
      DropValues(ctx, 0, 1);
      continue;
    }
    // Success removes the value even when it was empty and gave no colour.
    EXPECT_EQ(Depth(), depth - 1);
    EXPECT_EQ(given, c.given);
    if (c.given) {
      EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), c.rgba);
    }
  }
  Text("nosuchcolour");
  const int rc = ParseColorName(ctx, nullptr, nullptr);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(Depth(), 1);
}

TEST_F(StyleArgs, StyleArgumentTest) {
  struct Case {
    const char* what;
    std::function<void()> push;
    bool is;
  };
  // Text counts even when empty. A structure needs a known property name, so "Colour" does not
  // count and neither does a structure without fields. A list counts when it holds a style
  // structure.
  const std::vector<Case> cases = {
      {"text", [&] { Text("r-"); }, true},
      {"empty text", [&] { Text(""); }, true},
      {"properties", [&] { Struct({{"Color", [&] { Text("red"); }}}); }, true},
      {"number", [&] { Row({1}); }, false},
      {"other field",
       [&] {
         Row({1});
         ASSERT_EQ(PackList(ctx, 1, false, "Colour", 6), 0);
       },
       false},
      {"empty struct", [&] { ASSERT_EQ(PushEmptyStruct(ctx), 0); }, false},
      {"list of a style struct",
       [&] {
         // The second element is a plain number, yet the list still counts as a style.
         // ParseStyleProperties refuses such a mixed list with 45, so a true answer here does not
         // promise that parsing succeeds.
         Struct({{"Fill", [&] { ASSERT_EQ(PushLogical(ctx, 1), 0); }}});
         Row({2});
         ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), 0);
       },
       true},
      {"list of numbers",
       [&] {
         Row({2});
         ASSERT_EQ(PackList(ctx, 1, false, nullptr, 0), 0);
       },
       false},
      {"empty list", [&] { ASSERT_EQ(PushEmptyList(ctx), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.push();
    Row({7});  // the argument is tested below the top
    const int32_t depth = Depth();
    EXPECT_EQ(IsStyleArgument(ctx, 1), c.is);
    // The question must leave the stack as it was, whatever the answer.
    EXPECT_EQ(Depth(), depth);
    DropValues(ctx, 0, 2);
  }
}

TEST_F(StyleArgs, StyleStringBecomesRecordBlockInPlace) {
  Row({1});
  Text("r-o");
  Row({2});
  StyleRecord* records = nullptr;
  int32_t n = 0;
  // One string gives two records here: a solid red line, and a marker 'o' without a line that does
  // not take over the red.
  ASSERT_EQ(ParseStyleProperties(ctx, 1, nullptr, &records, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(Depth(), 3);
  uint8_t* block = nullptr;
  int64_t bytes = 0;
  ASSERT_EQ(GetBlock(ctx, 1, nullptr, &bytes, &block), 0);
  // The records lie inside the block on the stack, so the tests read them before they drop that
  // value.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(records), block);
  EXPECT_GE(bytes, 2 * kStyleRecordBytes);
  EXPECT_EQ(Show(records[0]), Show(With([](StyleRecord& r) { r.color = kRed; r.lineStyle = '-'; r.flags = 0; })));
  EXPECT_EQ(Show(records[1]), Show(With([](StyleRecord& r) { r.lineStyle = 0; r.marker = 'o'; })));
  // The numbers 2 above and 1 below the argument show that the exchange did not disturb its
  // neighbours.
  double top = 0;
  ASSERT_EQ(GetRealScalar(ctx, 0, &top), 0);
  EXPECT_EQ(top, 2);
  ASSERT_EQ(GetRealScalar(ctx, 2, &top), 0);
  EXPECT_EQ(top, 1);
}

TEST_F(StyleArgs, StyleStringsEmptyAndBad) {
  Text("");
  StyleRecord* records = nullptr;
  int32_t n = -1;
  ASSERT_EQ(ParseStyleProperties(ctx, 0, nullptr, &records, &n), 0);
  // An empty string is no error: it gives 0 records, and one value still stands in its place. The
  // count starts at -1 to prove that it was written.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Depth(), 1);
  DropValues(ctx, 0, 1);
  for (const char* bad : {",r", "rq"}) {
    SCOPED_TRACE(bad);
    Text(bad);
    // Both strings hold a character that cannot be used where it stands. The text must still be
    // there afterwards, not a half-built block.
    EXPECT_EQ(ParseStyleProperties(ctx, 0, nullptr, &records, &n), 108);
    EXPECT_EQ(Depth(), 1);
    EXPECT_TRUE(IsChar(ctx, 0)) << "the argument stays";
    DropValues(ctx, 0, 1);
  }
  Row({3});
  EXPECT_EQ(ParseStyleProperties(ctx, 0, nullptr, &records, &n), 45);
  EXPECT_EQ(Depth(), 1);
}

TEST_F(StyleArgs, StructuresGiveWholeRecords) {
  using Fields = std::vector<std::pair<std::string, std::function<void()>>>;
  // These helpers return a function that runs later, so v, s and b are captured by value; a
  // reference to the parameter would dangle by then.
  auto num = [&](double v) { return [&, v] { Row({v}); }; };
  auto text = [&](const char* s) { return [&, s] { Text(s); }; };
  auto flag = [&](bool b) { return [&, b] { ASSERT_EQ(PushLogical(ctx, b ? 1 : 0), 0); }; };
  constexpr uint8_t kNoFace = StyleFlags::NoMarkerFace;
  constexpr uint8_t kDefault = StyleFlags::DefaultColors;
  struct Case {
    const char* what;
    Fields fields;
    int rc;
    StyleRecord want;
  };
  // Widths and sizes are stored in millionths, so 2 becomes 2000000. A marker alone switches the
  // line off (lineStyle 0), but a LineWidth or LineStyle beside it keeps the line. Color also sets
  // the marker's edge and clears DefaultColors, and NoMarkerFace stays set until a face colour is
  // given. An empty value counts as absent, so an empty Marker does not switch the line off. Rows
  // that fail have an empty record, which is not compared.
  const std::vector<Case> cases = {
      {"LineWidth 2", {{"LineWidth", num(2)}}, 0,
       With([&](StyleRecord& r) { r.lineWidth = 2000000; r.flags = kDefault | kNoFace; })},
      {"Marker o", {{"Marker", text("o")}}, 0,
       With([&](StyleRecord& r) { r.marker = 'o'; r.lineStyle = 0; r.flags = kDefault | kNoFace; })},
      {"Marker o, LineWidth 1", {{"Marker", text("o")}, {"LineWidth", num(1)}}, 0,
       With([&](StyleRecord& r) { r.marker = 'o'; r.lineWidth = 1000000; r.flags = kDefault | kNoFace; })},
      {"Marker <> and [] ", {{"Marker", text("<>")}, {"LineStyle", text(":")}}, 0,
       With([&](StyleRecord& r) { r.marker = 'd'; r.lineStyle = ':'; r.flags = kDefault | kNoFace; })},
      {"LineStyle space", {{"LineStyle", text(" ")}}, 0,
       With([&](StyleRecord& r) { r.lineStyle = 0; r.flags = kDefault | kNoFace; })},
      {"Color", {{"Color", text("red")}}, 0,
       With([&](StyleRecord& r) { r.color = r.markerEdgeColor = kRed; r.flags = kNoFace; })},
      {"FillColor alone fills and outlines", {{"FillColor", [&] { Row({0, 0, 1}); }}}, 0,
       With([&](StyleRecord& r) {
         // {0, 0, 1} is opaque blue, 0xFFFF0000. Without a Color, the fill colour serves for the
         // line and the marker's edge too, and it sets the Fill flag by itself.
         r.fillColor = r.color = r.markerEdgeColor = 0xFFFF0000u;
         r.flags = StyleFlags::Fill | kNoFace;
       })},
      {"every colour",
       {{"Color", text("#010203")}, {"MarkerEdgeColor", text("#040506")},
        {"MarkerFaceColor", text("#07080900")}},
       0,
       With([&](StyleRecord& r) {
         // Six digits give an opaque colour: #010203 is 0xFF030201. The last two of eight digits
         // are alpha, so #07080900 is 0x00090807. A transparent face still counts as given, which
         // clears NoMarkerFace.
         r.color = 0xFF030201u;
         r.markerEdgeColor = 0xFF060504u;
         r.markerFaceColor = 0x00090807u;
         r.flags = 0;
       })},
      {"Stems", {{"Stems", flag(true)}}, 0,
       With([&](StyleRecord& r) { r.marker = 'o'; r.flags = StyleFlags::Stems | kDefault | kNoFace; })},
      {"arrows and stairs", {{"ArrowEnd", flag(true)}, {"ArrowStart", flag(true)}, {"Stairs", flag(true)}}, 0,
       With([&](StyleRecord& r) {
         r.flags = StyleFlags::ArrowEnd | StyleFlags::ArrowStart | StyleFlags::Stairs | kDefault | kNoFace;
       })},
      {"Size", {{"Size", num(20)}}, 0,
       With([&](StyleRecord& r) { r.markerSize = 20000000; r.flags = kDefault | kNoFace; })},
      {"empty values are not given", {{"Marker", text("")}, {"Size", [&] { Row({}); }}, {"Color", [&] { Row({}); }}}, 0,
       With([&](StyleRecord& r) { r.flags = kDefault | kNoFace; })},
      {"unknown marker", {{"Marker", text("xx")}}, 108, {}},
      {"numeric marker", {{"Marker", num(1)}}, 45, {}},
      {"two widths", {{"LineWidth", [&] { Row({1, 2}); }}}, 108, {}},
      {"text width", {{"LineWidth", text("2")}}, 45, {}},
      {"bad colour size", {{"Color", [&] { Row({1, 2}); }}}, 21, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Struct(c.fields);
    StyleRecord* records = nullptr;
    int32_t n = 0;
    ASSERT_EQ(ParseStyleProperties(ctx, 0, nullptr, &records, &n), c.rc);
    // One value is left in both outcomes: the block of records after success, the structure after
    // failure.
    EXPECT_EQ(Depth(), 1);
    if (c.rc == 0) {
      ASSERT_EQ(n, 1);
      EXPECT_EQ(Show(records[0]), Show(c.want));
    } else {
      EXPECT_TRUE(IsStruct(ctx, 0)) << "the argument stays";
    }
    DropValues(ctx, 0, 1);
  }
  Struct({{"Color", text("nosuch")}});
  StyleRecord* records = nullptr;
  int32_t n = 0;
  // The colour name is unknown. The test asks for a code other than 0 without fixing which one.
  EXPECT_NE(ParseStyleProperties(ctx, 0, nullptr, &records, &n), 0);
  EXPECT_EQ(Depth(), 1);
}

TEST_F(StyleArgs, StartRecordAndStructureArrays) {
  // A list of two style structures becomes a structure array: two records.
  Struct({{"Color", [&] { Text("red"); }}});
  Struct({{"Marker", [&] { Text("x"); }}});
  ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), 0);
  // Gives the parser a record to start from in place of the null pointer used in the other tests.
  const StyleRecord start = With([](StyleRecord& r) { r.lineStyle = '-'; r.lineWidth = 5; });
  StyleRecord* records = nullptr;
  int32_t n = 0;
  ASSERT_EQ(ParseStyleProperties(ctx, 0, &start, &records, &n), 0);
  ASSERT_EQ(n, 2);
  // The first structure has no LineStyle, so its record takes the '-' from start.
  EXPECT_EQ(Show(records[0]),
            Show(With([](StyleRecord& r) { r.lineStyle = '-'; r.color = r.markerEdgeColor = kRed; r.flags = StyleFlags::NoMarkerFace; })));
  // A marker without line properties switches the line off even though start has one.
  EXPECT_EQ(Show(records[1]),
            Show(With([](StyleRecord& r) { r.lineStyle = 0; r.marker = 'x'; r.flags |= StyleFlags::NoMarkerFace; })));
  EXPECT_EQ(Depth(), 1);
  DropValues(ctx, 0, 1);
  Struct({{"Color", [&] { Text("red"); }}});
  Struct({{"Size", [&] { Row({2}); }}});
  ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), 0);
  // The list is converted by hand here, because ParseStyleProperties above was given the list
  // itself.
  ASSERT_EQ(ListToStructArray(ctx), 0);
  EXPECT_TRUE(IsStyleArgument(ctx, 0)) << "a structure array of style structures";
  DropValues(ctx, 0, 1);

  // A list holding something other than structures: 45, the list stays.
  Row({5});
  Struct({{"Fill", [&] { ASSERT_EQ(PushLogical(ctx, 1), 0); }}});
  Row({1});
  ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), 0);
  Row({6});
  // The list sits at index 1 between 6 on top and 5 below, and both must be unchanged after the
  // failure.
  EXPECT_EQ(ParseStyleProperties(ctx, 1, nullptr, &records, &n), 45);
  EXPECT_EQ(Depth(), 3);
  EXPECT_TRUE(IsList(ctx, 1));
  double v = 0;
  ASSERT_EQ(GetRealScalar(ctx, 0, &v), 0);
  EXPECT_EQ(v, 6);
  ASSERT_EQ(GetRealScalar(ctx, 2, &v), 0);
  EXPECT_EQ(v, 5);
}

TEST_F(StyleArgs, PlotsetMakesAllThirteenProperties) {
  ASSERT_EQ(PlotsetBuiltin(ctx, 0, 1, 0), 0);
  ASSERT_EQ(Depth(), 1);
  const char* names[] = {"ArrowEnd", "ArrowStart", "Color", "Fill", "FillColor", "LineStyle",
                         "LineWidth", "Marker", "MarkerEdgeColor", "MarkerFaceColor", "Size",
                         "Stairs", "Stems"};
  // Field numbers start at 1 and the names come in alphabetical order. The failing request for
  // field 14 after the loop shows that there are exactly 13.
  for (int i = 1; i <= 13; ++i) {
    const char* text = nullptr;
    int length = 0;
    ASSERT_EQ(GetFieldName(ctx, 0, i, &text, &length), 0);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), names[i - 1]);
    const int32_t id = FindName(ctx, names[i - 1], -1);
    // Puts the field's value above the structure, so the checks below read index 0. It is dropped
    // at the end of the pass, which brings the structure back to index 0 for the next one.
    ASSERT_EQ(PushStructField(ctx, 0, id), 0);
    const std::string n = names[i - 1];
    // Two defaults are text. The four colours, LineWidth and Size are empty matrices, which count
    // as not given, and the other five are logical.
    if (n == "LineStyle" || n == "Marker") {
      EXPECT_TRUE(IsChar(ctx, 0)) << n;
    } else if (n.find("Color") != std::string::npos || n == "LineWidth" || n == "Size") {
      double* re = nullptr;
      int32_t rows = -1;
      ASSERT_EQ(GetMatrix(ctx, 0, &rows, nullptr, &re, nullptr), 0) << n;
      EXPECT_EQ(rows, 0) << n;
    } else {
      EXPECT_TRUE(IsLogical(ctx, 0)) << n;
    }
    DropValues(ctx, 0, 1);
  }
  const char* text = nullptr;
  int length = 0;
  EXPECT_NE(GetFieldName(ctx, 0, 14, &text, &length), 0);
  // Its defaults make the default record with NoMarkerFace.
  StyleRecord* records = nullptr;
  int32_t n = 0;
  ASSERT_EQ(ParseStyleProperties(ctx, 0, nullptr, &records, &n), 0);
  ASSERT_EQ(n, 1);
  // The empty MarkerFaceColor is what sets NoMarkerFace. It is added with |=, so the other default
  // flags are kept.
  EXPECT_EQ(Show(records[0]), Show(With([](StyleRecord& r) { r.flags |= StyleFlags::NoMarkerFace; })));
  DropValues(ctx, 0, 1);
  Text("Colour");
  Text("red");
  // "Colour" is not among the 13 names, so the pair is refused.
  EXPECT_EQ(PlotsetBuiltin(ctx, 2, 1, 0), 108);
}

TEST_F(StyleArgs, GatherMergesNamedArgumentsIntoTheStructure) {
  Row({1, 2, 3});
  Struct({{"Color", [&] { Text("red"); }}});
  int32_t width_id = 0;
  ASSERT_EQ(InternName(ctx, "LineWidth", -1, 32, &width_id), 0);
  ASSERT_EQ(PushNamedArgMarker(ctx, width_id), 0);
  Row({3});
  // The marker and its value count as two arguments, so matrix, structure, marker and value make
  // 4. Merging folds the last three into one structure, and argc drops to 2.
  int32_t argc = 4;
  ASSERT_EQ(GatherStyleOptions(ctx, &argc), 0);
  ASSERT_EQ(argc, 2);
  ASSERT_TRUE(IsStyleArgument(ctx, 0));
  StyleRecord* records = nullptr;
  int32_t n = 0;
  ASSERT_EQ(ParseStyleProperties(ctx, 0, nullptr, &records, &n), 0);
  ASSERT_EQ(n, 1);
  // The red comes from the structure and the width from the named argument, 3 becoming 3000000.
  EXPECT_EQ(records[0].color, kRed);
  EXPECT_EQ(records[0].lineWidth, 3000000);
  DropValues(ctx, 0, 2);

  // Named arguments alone become a style structure.
  Row({1, 2, 3});
  ASSERT_EQ(PushNamedArgMarker(ctx, width_id), 0);
  Row({4});
  argc = 3;
  // There is no structure to merge into, so marker and value become a new one, and argc goes from
  // 3 to 2.
  ASSERT_EQ(GatherStyleOptions(ctx, &argc), 0);
  ASSERT_EQ(argc, 2);
  ASSERT_TRUE(IsStruct(ctx, 0));
  ASSERT_EQ(ParseStyleProperties(ctx, 0, nullptr, &records, &n), 0);
  EXPECT_EQ(records[0].lineWidth, 4000000);
  DropValues(ctx, 0, 2);

  // A structure array stays as it is, named arguments too.
  Struct({{"Color", [&] { Text("red"); }}});
  Struct({{"Size", [&] { Row({2}); }}});
  ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), 0);
  ASSERT_EQ(ListToStructArray(ctx), 0);
  ASSERT_EQ(PushNamedArgMarker(ctx, width_id), 0);
  Row({4});
  argc = 3;
  // Nothing is merged into an array, so argc stays 3 and the caller still finds the marker and its
  // value on the stack.
  ASSERT_EQ(GatherStyleOptions(ctx, &argc), 0);
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(Depth(), 3);
  DropValues(ctx, 0, 3);

  // Without either nothing changes.
  Row({1});
  Text("r");
  argc = 2;
  // A number and a style string hold neither a structure nor a named argument, so both stay as
  // they are.
  ASSERT_EQ(GatherStyleOptions(ctx, &argc), 0);
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(Depth(), 2);
}

}  // namespace
}  // namespace kvx
