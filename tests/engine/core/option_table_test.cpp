/*
 * Tests building an options struct from a table of defaults, reading single options back, and
 * collecting option pairs out of an argument list. Helpers push names, numbers and markers onto
 * the value stack; MakeOptions or ParseOptions then replaces them by a struct, and the getters
 * read from it by depth. The tests also compare the stack count before and after, because a call
 * must consume exactly its inputs.
 */
#include "engine/core/option_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace {

// A row gives the name, the kind, a mark that keeps the option out of the default struct, and up
// to four default values. For text the length is added to the kind, so Mode holds the two
// characters of on. The row with a null name ends the table.
const OptionEntry kTable[] = {
    {"TolX", kOptionReal, 0, {1e-4, 0, 0, 0}},
    {"MaxIter", kOptionEmpty, 0, {1000, 0, 0, 0}},
    {"Display", kOptionBool, 0, {1, 0, 0, 0}},
    {"Range", kOptionRow4, 0, {1, 2, 3, 4}},
    {"Hidden", kOptionReal, 1, {7, 0, 0, 0}},
    {"Mode", kOptionText0 + 2, 0, {'o', 'n', 0, 0}},
    {"Out", kOptionEmptyList, 0, {0, 0, 0, 0}},
    {nullptr, kOptionEnd, 0, {0, 0, 0, 0}},
};
// Kind 14 is refused with kErrIllegal, both when the struct is built and when the option is looked
// up.
const OptionEntry kBadTable[] = {
    {"Bad", 14, 0, {0, 0, 0, 0}},
    {nullptr, kOptionEnd, 0, {0, 0, 0, 0}},
};

class OptionTableTest : public ::testing::Test {
 protected:
  ContextFixture fx{64 * 1024};
  EngineContext* ctx = fx.ctx;

  void Text(const char* s) {
    char16_t* units = nullptr;
    const int32_t n = static_cast<int32_t>(std::strlen(s));
    ASSERT_EQ(PushCharRow(ctx, n, &units), kOk);
    // Character data is stored as 16-bit units, so each byte is widened; this is enough for the
    // plain ASCII names used here.
    for (int32_t k = 0; k < n; ++k) units[k] = static_cast<char16_t>(s[k]);
  }
  void Real(double x) { ASSERT_EQ(PushReal(ctx, x), kOk); }
  void Row(std::vector<double> xs) {
    double* re = nullptr;
    ASSERT_EQ(PushMatrix(ctx, 1, static_cast<int32_t>(xs.size()), &re, nullptr), kOk);
    for (size_t k = 0; k < xs.size(); ++k) re[k] = xs[k];
  }
  void Empty() { ASSERT_EQ(PushEmpty(ctx), kOk); }
  void Marker(const char* name) {
    int32_t id = 0;
    ASSERT_EQ(InternName(ctx, name, -1, 32, &id), kOk);
    // Marks the next value as a named argument; the name id is negative and is stored as unsigned.
    AppendValue(ctx, kFlagNamedArg, 0, static_cast<uint32_t>(id));
  }
  int32_t Count() const { return ctx->descriptor_top / kDescriptorWords; }

  // Field names of the struct at depth, in order.
  std::string Fields(int32_t depth) {
    const ValueDescriptor d = ReadDescriptor(ctx, depth);
    EXPECT_EQ(d.flags, kFlagContainer);
    EXPECT_EQ(d.aux, kContainerStruct);
    std::string out;
    const uint64_t* data = ValueData(ctx, depth);
    // The struct is a run of fields, each a header followed by its data. The header's size counts
    // only the data words, so the step has to add the header's own length to reach the next field.
    for (uint32_t at = 0; at < d.size;) {
      ElementHeader h;
      std::memcpy(&h, data + at, sizeof h);
      const char* text = nullptr;
      int32_t len = 0;
      EXPECT_EQ(NameText(ctx, h.name_id, &text, &len), kOk);
      out += (out.empty() ? "" : ",") + std::string(text, len);
      at += kElementHeaderWords + h.size;
    }
    return out;
  }
  // The default of -1 occurs nowhere in the table, so a test can tell the caller's fallback from a
  // table value.
  double Real(int32_t depth, const char* name, double def = -1) {
    double v = 0;
    EXPECT_EQ(GetOptionReal(ctx, depth, name, kTable, def, &v), kOk) << name;
    return v;
  }
};

TEST_F(OptionTableTest, DefaultStruct) {
  const int32_t before = Count();
  ASSERT_EQ(MakeOptions(ctx, 0, kTable), kOk);
  EXPECT_EQ(Count(), before + 1);
  EXPECT_EQ(Fields(0), "TolX,MaxIter,Display,Range,Mode,Out");
  EXPECT_EQ(Real(0, "TolX"), 1e-4);
  EXPECT_EQ(Real(0, "MaxIter", 200), 200);  // [] in the struct: the caller's default
  EXPECT_EQ(Real(0, "Hidden"), 7);          // known, absent: the table's default

  // PushOption puts the value on top of the struct. Each value is dropped again before the next
  // lookup so that the struct is back at depth 0.
  ASSERT_EQ(PushOption(ctx, 0, "Range", kTable), kOk);
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  ASSERT_EQ(GetMatrix(ctx, 0, &rows, &cols, &re, nullptr), kOk);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 4);
  EXPECT_EQ(std::vector<double>(re, re + 4), (std::vector<double>{1, 2, 3, 4}));
  DropValues(ctx, 0, 1);
  ASSERT_EQ(PushOption(ctx, 0, "Mode", kTable), kOk);
  EXPECT_TRUE(IsChar(ctx, 0));
  ArrayBlockView v;
  ASSERT_TRUE(ReadArrayBlock(ctx, 0, &v));
  ASSERT_EQ(v.count, 2);
  // Four bytes are the two 16-bit units of the text.
  EXPECT_EQ(std::memcmp(v.elements, u"on", 4), 0);
  DropValues(ctx, 0, 1);
  ASSERT_EQ(PushOption(ctx, 0, "Out", kTable), kOk);
  EXPECT_EQ(ReadDescriptor(ctx, 0).flags, kFlagContainer);
  EXPECT_EQ(ReadDescriptor(ctx, 0).aux, kContainerList);
  DropValues(ctx, 0, 1);

  bool flag = false;
  ASSERT_EQ(GetOptionBool(ctx, 0, "Display", kTable, false, &flag), kOk);
  EXPECT_TRUE(flag);
  EXPECT_EQ(PushOption(ctx, 0, "Nosuch", kTable), kErrUndefField);
  EXPECT_EQ(PushOption(ctx, 0, "Bad", kBadTable), kErrIllegal);
  EXPECT_EQ(MakeOptions(ctx, 0, kBadTable), kErrIllegal);
  // The three failed calls above must leave nothing behind on the stack.
  EXPECT_EQ(Count(), before + 1);
}

TEST_F(OptionTableTest, PairsReplaceInPlaceAndAppend) {
  Text("TolX");
  Real(0.5);
  Marker("Display");
  Real(0);
  Text("TolX");
  Row({1, 2, 3});  // grows the first field in place
  Text("Hidden");
  Real(9);
  const int32_t before = Count();
  ASSERT_EQ(MakeOptions(ctx, 8, kTable), kOk);
  // Eight inputs are replaced by one struct.
  EXPECT_EQ(Count(), before - 7);
  // Hidden is not among the default fields, so setting it appends it at the end, while the other
  // names keep their places.
  EXPECT_EQ(Fields(0), "TolX,MaxIter,Display,Range,Mode,Out,Hidden");
  double v = 0;
  // The size error shows that the later TolX won: the field now holds the row of three instead of
  // the scalar 0.5.
  EXPECT_EQ(GetOptionReal(ctx, 0, "TolX", kTable, 0, &v), kErrBadSize);
  EXPECT_EQ(Real(0, "Hidden"), 9);
  EXPECT_EQ(Real(0, "Display"), 0);
  EXPECT_EQ(GetOptionReal(ctx, 0, "Range", kTable, 0, &v), kErrBadSize);  // a row
}

TEST_F(OptionTableTest, PairsReplaceShrinking) {
  Text("Range");
  Real(5);  // the 4-element default shrinks to one
  Text("TolX");
  Real(2);
  ASSERT_EQ(MakeOptions(ctx, 4, kTable), kOk);
  // The fields behind Range have to move down when it shrinks; the later reads of TolX and Mode
  // check that they can still be found.
  EXPECT_EQ(Fields(0), "TolX,MaxIter,Display,Range,Mode,Out");
  EXPECT_EQ(Real(0, "Range"), 5);
  EXPECT_EQ(Real(0, "TolX"), 2);
  ASSERT_EQ(PushOption(ctx, 0, "Mode", kTable), kOk);  // fields after it intact
  EXPECT_TRUE(IsChar(ctx, 0));
}

TEST_F(OptionTableTest, BaseStruct) {
  Empty();  // [] base becomes an empty struct
  Marker("TolX");
  Real(3);
  // An odd count means that the first input is the base struct and the rest are pairs. Given a
  // base, only the fields it has and those set by the pairs appear; the table's defaults are not
  // filled in.
  ASSERT_EQ(MakeOptions(ctx, 3, kTable), kOk);
  EXPECT_EQ(Fields(0), "TolX");
  Text("Display");
  Real(0);
  ASSERT_EQ(MakeOptions(ctx, 3, kTable), kOk);  // the struct is the base
  EXPECT_EQ(Fields(0), "TolX,Display");
  EXPECT_EQ(Real(0, "TolX"), 3);
  bool flag = true;
  ASSERT_EQ(GetOptionBool(ctx, 0, "Display", kTable, true, &flag), kOk);
  EXPECT_FALSE(flag);
  EXPECT_EQ(Real(0, "MaxIter", 42), 42);
  Real(5);
  // A lone input is taken as the base, and a number cannot serve as one.
  EXPECT_EQ(MakeOptions(ctx, 1, kTable), kErrWrongType46);
}

TEST_F(OptionTableTest, UnknownNamesAndCase) {
  struct Case { bool marker; const char* name; int rc; };
  // Names are case-sensitive. The error code tells whether the unknown name came as text or as a
  // marker.
  for (const Case c : {Case{false, "tolx", kErrUnknownOpt}, Case{false, "Nosuch", kErrUnknownOpt},
                       Case{true, "tolx", kErrUnknownNamedArg}, Case{true, "Foo", kErrUnknownNamedArg},
                       Case{false, "TolX", kOk}}) {
    const int32_t before = Count();
    c.marker ? Marker(c.name) : Text(c.name);
    Real(1);
    EXPECT_EQ(MakeOptions(ctx, 2, kTable), c.rc) << c.name;
    // A success leaves one struct while a failure may leave other values, so the difference in
    // count decides how much to drop.
    DropValues(ctx, 0, Count() - before);
  }
  Real(1);
  Real(2);
  EXPECT_EQ(MakeOptions(ctx, 2, kTable), kErrWrongType46);  // a name must be text
}

TEST_F(OptionTableTest, OptionValueNaNAndEmptyDepth) {
  Text("Display");
  Real(std::nan(""));
  ASSERT_EQ(MakeOptions(ctx, 2, kTable), kOk);
  bool flag = false;
  ASSERT_EQ(GetOptionBool(ctx, 0, "Display", kTable, false, &flag), kOk);
  // NaN counts as true.
  EXPECT_TRUE(flag);
  Empty();  // [] in place of a struct: every option is its default
  EXPECT_EQ(Real(0, "TolX"), 1e-4);
  EXPECT_EQ(Real(0, "MaxIter", 17), 17);
  double v = 0;
  // The empty value stands in for the struct, but the name must still be in the table.
  EXPECT_EQ(GetOptionReal(ctx, 0, "Unknown", kTable, 0, &v), kErrUndefField);
  // Takes the empty value off the top and yields the given default of 8.
  ASSERT_EQ(PopRealOrDefault(ctx, 8, &v), kOk);
  EXPECT_EQ(v, 8);
}

TEST_F(OptionTableTest, ParseGathersOptionPairs) {
  Real(1);
  Real(2);
  Marker("TolX");
  Real(0.1);
  Marker("Foo");  // not an option: stays an argument
  Real(3);
  Marker("Display");
  Real(0);
  int32_t argc = 8;
  const int32_t before = Count();
  ASSERT_EQ(ParseOptions(ctx, &argc, -1, false, kTable), kOk);
  EXPECT_EQ(argc, 5);
  // Two option pairs, four values, leave the stack and one struct joins it, so the count falls by
  // three, and argc falls from 8 to 5 with it.
  EXPECT_EQ(Count(), before - 3);
  // The struct lies above the plain inputs and below the pair for Foo, at depth 2. It holds only
  // the options that were passed, without the table's other defaults.
  EXPECT_EQ(Fields(2), "TolX,Display");
  EXPECT_EQ(Real(2, "TolX"), 0.1);
  EXPECT_EQ(ReadDescriptor(ctx, 1).flags, kFlagNamedArg);
  double x = 0;
  ASSERT_EQ(GetRealScalar(ctx, 0, &x), kOk);
  EXPECT_EQ(x, 3);
  ASSERT_EQ(GetRealScalar(ctx, 3, &x), kOk);
  EXPECT_EQ(x, 2);
}

TEST_F(OptionTableTest, ParseWithUserStruct) {
  Real(1);
  Text("TolX");
  Real(2);
  ASSERT_EQ(MakeOptions(ctx, 2, kTable), kOk);  // a struct of every option
  Marker("Display");
  Real(0);
  int32_t argc = 4;
  ASSERT_EQ(ParseOptions(ctx, &argc, -2, false, kTable), kOk);
  // The user's struct serves as the base and takes in the Display pair, so four inputs become two,
  // and TolX keeps the value 2.
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(Real(0, "TolX"), 2);
  EXPECT_EQ(Real(0, "Display"), 0);
  double x = 0;
  ASSERT_EQ(GetRealScalar(ctx, 1, &x), kOk);
  EXPECT_EQ(x, 1);
}

TEST_F(OptionTableTest, ParseFindsStructAnywhere) {
  Text("TolX");
  Real(5);
  ASSERT_EQ(MakeOptions(ctx, 2, kTable), kOk);
  Real(7);
  Real(8);
  int32_t argc = 3;
  ASSERT_EQ(ParseOptions(ctx, &argc, -4, false, kTable), kOk);
  EXPECT_EQ(argc, 3);
  // The struct was passed first but ends up on top. The numbers keep their order and now lie at
  // depths 2 and 1, so argc does not change.
  EXPECT_EQ(Real(0, "TolX"), 5);
  double x = 0;
  ASSERT_EQ(GetRealScalar(ctx, 2, &x), kOk);
  EXPECT_EQ(x, 7);
}

TEST_F(OptionTableTest, ParseWithoutOptions) {
  Real(1);
  Real(2);
  int32_t argc = 2;
  const int32_t before = Count();
  ASSERT_EQ(ParseOptions(ctx, &argc, -1, true, kTable), kOk);
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(Count(), before);
  // The flag decides what happens when no option was given: with true the stack is left alone,
  // with false an empty struct is added and counted in argc.
  ASSERT_EQ(ParseOptions(ctx, &argc, -1, false, kTable), kOk);
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(Fields(0), "");
  // A number where the options belong is refused.
  argc = 3;
  EXPECT_EQ(ParseOptions(ctx, &argc, 1, true, kTable), kErrWrongType46);
}

}  // namespace
}  // namespace kvx
