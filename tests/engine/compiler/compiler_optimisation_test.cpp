// Constant folding at level 4, the jump optimiser at level 2 and the empty
// range loop rewrite at level 3.
#include "tests/engine/compiler/compiler_fixture.h"

#include <cmath>
#include <cstdio>

namespace kvx {
namespace compiler_optimisation_test {
namespace {

// Compares listings of the same kind of source at different optimisation levels to pin down what
// each level changes and what it must leave alone. Level selects the level, then Expr, Command or
// Function compiles the text. Later compiles in a test keep the level last set, so the order of
// the Level calls matters.
struct ListingCase {
  const char* text;
  const char* listing;
};

// Seventeen significant digits identify a double exactly, so a folded constant can be compared as
// text.
std::string DoubleText(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Integer conversions wrap: int8(300) is 300 - 256 = 44. In -(c?x:1) the uminus stays, because
// PushOne is on one of two paths that reach it and folding would negate that path alone. In
// [--1,2.5] the folded push takes two words, so a single Nop is enough to align the double.
TEST_F(CompilerTest, ConstantFoldingAtLevel4) {
  Level(4);
  Vars({"a", "b", "c", "x"});
  const ListingCase cases[] = {
      {"-1", "PushSmallInt -1"},
      {"--5", "PushSmallInt 5"},
      {"-+a", "LoadVar 0; uminus"},
      {"int8(3)", "PushInt8 3"},
      {"int8(300)", "PushInt8 44"},
      {"uint8(-1)", "PushUint8 255"},
      {"uint16(-5)", "PushUint16 -5"},
      {"int64(1)", "PushInt64Short 1"},
      {"uint32(0)", "PushUint32Short 0"},
      {"sqrt(-1)", "i"},
      {"3*i", "PushSmallImag 3"},
      {"i*3", "PushSmallImag 3"},
      {"-2i", "PushSmallImag -2"},
      {"2.5*i", "Nop; Nop; Nop; PushDouble 2.5; i; mtimes"},
      {"sin(1)", "PushOne; sin"},
      {"log(2.5)", "Nop; Nop; Nop; PushDouble 2.5; log"},
      {"sign(-0.5)", "PushSmallInt -1"},
      {"sign(2.5)", "PushOne"},
      {"imag(2.5)", "PushZero"},
      {"abs(-7)", "PushSmallInt 7"},
      {"double(7)", "PushSmallInt 7"},
      {"a||-1", "LoadVar 0; OrElse 2; PushSmallInt -1"},
      {"-(c?x:1)", "LoadVar 2; JumpIfFalse 4; LoadVar 3; Jump 1; PushOne; uminus"},
      {"[--1,2.5]", "PushSmallInt 1; Nop; PushDouble 2.5; horzcat 2"},
  };
  for (const ListingCase& c : cases) EXPECT_EQ(Expr(c.text), c.listing) << c.text << " error " << error;
  // The expected digits are computed at run time, not written out, as they depend on the math
  // library.
  EXPECT_EQ(Expr("sin(0.5)"), "Nop; Nop; Nop; PushDouble " + DoubleText(std::sin(0.5)));
  EXPECT_EQ(Expr("-2.5"), "Nop; Nop; Nop; PushDouble -2.5");
}

TEST_F(CompilerTest, SideEffectFreeStatementsAreDroppedAtLevel4) {
  Vars({"x"});
  Level(4);
  EXPECT_EQ(Command("x;"), "LeaveFrame");
  // The semicolon does not make this removable, since the call to disp has an effect.
  EXPECT_EQ(Command("disp(x);"), "LoadVar 0; disp 1; LeaveFrame");
  Level(3);
  EXPECT_EQ(Command("x;"), "LoadVar 0; Pop; LeaveFrame");
}

TEST_F(CompilerTest, JumpOptimiser) {
  Vars({"c", "x", "y"});
  Level(1, true);
  EXPECT_EQ(Command("while c, if x, y, end, end"),
            "Line -1 1; LoadVar 0; JumpIfFalse 22; Line -1 1; LoadVar 1; JumpIfFalse 10; Line -1 1; LoadVar 2; "
            "DisplayResult 2; Line -1 1; Line -1 1; Jump -29; LeaveFrame");
  // The inner test's false jump used to land on word 24, from where control ran on to the Jump
  // back to word 0. It now goes there directly: the instruction ends at word 14, hence -14.
  Level(2, true);
  EXPECT_EQ(Command("while c, if x, y, end, end"),
            "Line -1 1; LoadVar 0; JumpIfFalse 22; Line -1 1; LoadVar 1; JumpIfFalse -14; Line -1 1; LoadVar 2; "
            "DisplayResult 2; Line -1 1; Line -1 1; Jump -29; LeaveFrame");
  Level(2);
  // The jump over the else part would only reach Return, so Return takes its place. The Nop fills
  // the spare word and keeps JumpIfFalse 5 pointing at the else part.
  EXPECT_EQ(Function("function f(a)\nif a, a = 1; else a = 2; end"),
            "LoadVar 0; JumpIfFalse 5; PushOne; StoreVar 0; Return; Nop; PushSmallInt 2; StoreVar 0; Return");
}

TEST_F(CompilerTest, EmptyRangeLoops) {
  Vars({"i", "n"});
  Level(3);
  // RangeLast leaves the final value, 10, which StoreVar takes off the stack. Jump 2 then skips
  // the Nop and the Pop, as no range is left to remove.
  EXPECT_EQ(Command("for i = 1:10, end"),
            "PushOne; PushSmallInt 10; PackRange 2; RangeLast; StoreVar 0; Jump 2; Nop; Pop; LeaveFrame");
  EXPECT_EQ(Command("for i = 1:10, n = i; end"),
            "PushOne; PushSmallInt 10; PackRange 2; ForStepRange 8; StoreVar 0; LoadVar 0; StoreVar 1; Jump -10; Pop; "
            "LeaveFrame");
  // Only a range known to be non-empty with a non-zero step is rewritten:
  // the loop never assigns a value it does not take.
  const char* kept[] = {"for i = 1:0, end", "for i = 1:0:5, end", "for i = 1:n, end", "for i = 5:1, end",
                        "for i = (n?20:5):10, end"};
  // The last row guards against judging the start by its nearest push: 5:10 is non-empty, but with
  // n true the range is 20:10, which is empty.
  for (const char* text : kept) {
    std::string listing = Command(text);
    EXPECT_NE(listing.find("ForStepRange"), std::string::npos) << text;
    EXPECT_EQ(listing.find("RangeLast"), std::string::npos) << text;
  }
  Level(4);
  // Level 4 folds -1 into a constant, so the descending range is known to be non-empty.
  EXPECT_NE(Command("for i = 5:-1:1, end").find("RangeLast"), std::string::npos);
  Level(2);
  EXPECT_EQ(Command("for i = 1:10, end").find("RangeLast"), std::string::npos);
}

}  // namespace
}  // namespace compiler_optimisation_test
}  // namespace kvx
