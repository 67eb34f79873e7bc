/*
 * Exercises a MathML reader end to end: formula text goes in, and the tests check result codes,
 * the box tree, box geometry and a text log of drawing calls. Layout runs first and leaves its
 * boxes in the reader state, where tests read them by index in document order, with box 0 as the
 * root. Drawing through the fixture lays out, draws and releases the memory, so tests that inspect
 * boxes stop after layout. A counting heap supplies the reader's memory, which lets the tests
 * bound the peak, provoke failures at chosen limits and confirm that nothing stays allocated.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/richtext/mathml/mathml_test_device.h"

namespace kvx {
namespace {

using mathml_test::Fixture;
using mathml_test::Geometry;

// The array is indexed by the numeric box kind, so its order must follow those numbers: kind 4
// gives "mi", kind 22 gives "munderover". Any kind outside 0 to 22 becomes "unknown", which is how
// the expected trees spell unrecognised elements.
const char* KindName(int32_t kind) {
  static constexpr const char* names[] = {
      "math", "merror", "mfenced", "mfrac", "mi", "mn", "mo", "mover", "?", "mphantom", "mroot",
      "mrow", "ms", "msqrt", "msub", "msubsup", "msup", "mtable", "mtd", "mtext", "mtr",
      "munder", "munderover"};
  return kind >= 0 && kind <= 22 ? names[kind] : "unknown";
}

// The tree below box i as name:level(children...).
std::string Tree(const Fixture& f, int32_t i) {
  // Children form a linked list of box indices: firstChild starts it, nextSibling continues it,
  // and a negative index ends it. The walk is recursive, so it suits only shallow trees like those
  // in the table.
  const MathBox& b = f.Box(i);
  std::string s = std::string(KindName(b.kind)) + ":" + std::to_string(b.level);
  if (b.firstChild >= 0) {
    s += "(";
    for (int32_t c = b.firstChild; c >= 0; c = f.Box(c).nextSibling) {
      if (c != b.firstChild) s += " ";
      s += Tree(f, c);
    }
    s += ")";
  }
  return s;
}

TEST(MathMLReader, WellFormedInputsGiveTheirBoxTrees) {
  // The number after each name is the script level. In x to the power y squared, the outer
  // exponent is at level 1 and its own exponent at level 2; a fraction leaves both parts at level
  // 0, while a root raises only its index.
  struct Case {
    const char* mathml;
    const char* tree;
  } cases[] = {
      {"<math><mi>x</mi></math>", "math:0(mi:0)"},
      {"<math><msup><mi>x</mi><msup><mi>y</mi><mn>2</mn></msup></msup></math>",
       "math:0(msup:0(mi:0 msup:1(mi:1 mn:2)))"},
      {"<math><mfrac><mn>1</mn><mi>b</mi></mfrac></math>", "math:0(mfrac:0(mn:0 mi:0))"},
      {"<math><mroot><mi>x</mi><mn>3</mn></mroot></math>", "math:0(mroot:0(mi:0 mn:1))"},
      {"<math><munderover><mo>&sum;</mo><mi>i</mi><mi>n</mi></munderover></math>",
       "math:0(munderover:0(mo:0 mi:1 mi:1))"},
      // Indented MathML, as the TeX converter writes it: blanks are no content.
      {"<math>\n  <mrow>\n    <mi>a</mi>\n    <mo>+</mo>\n  </mrow>\n</math>\n",
       "math:0(mrow:0(mi:0 mo:0))"},
      // A prefixed name is no MathML element, whatever its local part.
      {"<math><m:mrow><mi>x</mi></m:mrow><foo><mi>y</mi></foo></math>",
       "math:0(unknown:0(mi:0) unknown:0(mi:0))"},
      {"<math><mtable><mtr><mtd><mn>1</mn></mtd></mtr></mtable></math>",
       "math:0(mtable:0(mtr:0(mtd:0(mn:0))))"},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_EQ(f.Layout(c.mathml), 0) << c.mathml;
    // A result of 0 does not imply a root, since text without elements also succeeds, so the
    // pointer is checked before the tree is read from box 0.
    ASSERT_NE(f.root, nullptr) << c.mathml;
    EXPECT_EQ(Tree(f, 0), c.tree) << c.mathml;
  }
}

TEST(MathMLReader, TextWithoutElementsLaysOutToNoRoot) {
  for (const char* text : {"", "   \n\t ", "<!-- nothing -->"}) {
    Fixture f;
    // Empty, blank and comment-only input counts as success, so a caller has to test the root
    // pointer as well as the code.
    EXPECT_EQ(f.Layout(text), 0) << text;
    EXPECT_EQ(f.root, nullptr) << text;
  }
}

TEST(MathMLReader, MalformedInputGivesItsCode) {
  // One attribute value of 5000 characters is enough to get the out-of-memory code, although the
  // heap has no limit set in this test.
  const std::string hugeValue(5000, 'a');
  struct Case {
    std::string mathml;
    int code;
  } cases[] = {
      {"<math><mi>x</mi>", kSaxEndElementStop},                 // unclosed element
      {"<math><mrow><mi>x</mi></math>", kSaxEndElementStop},    // wrong end tag
      {"<math><mi>x</mn></math>", kSaxEndElementStop},
      {"<math></math>", kSaxEndElementStop},                    // empty math
      {"<math><msqrt></msqrt></math>", kSaxEndElementStop},
      {"<math><mfrac><mn>1</mn></mfrac></math>", kSaxEndElementStop},
      {"<math><msubsup><mi>x</mi><mn>1</mn></msubsup></math>", kSaxEndElementStop},
      {"<math><mtd><mn>1</mn></mtd></math>", kSaxEndElementStop},
      {"<math><mtr></mtr></math>", kSaxEndElementStop},
      {"<math><mrow>x</mrow></math>", kSaxCharactersStop},      // text outside a token
      {"x<math><mi>x</mi></math>", kSaxCharactersStop},         // text outside the root
      {"<math><ms>a</ms></math>", kSaxCharactersStop},
      {"<math><m:mi>a</m:mi></math>", kSaxCharactersStop},     // a prefixed token is unknown
      {"<math><mi>&nosuch;</mi></math>", kSaxUnknownEntity},
      {"<math><mi mathcolor=\"" + hugeValue + "\">x</mi></math>", kSaxNoMemory},
      {"<math><mi x>y</mi></math>", kSaxAttributeWithoutValue},
      {"<math><mi>x</mi", kSaxIncompleteTag},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(f.Layout(c.mathml), c.code) << c.mathml;
    // A failed layout may still hold memory. Freeing explicitly, while the fixture is alive, lets
    // the next line check that an error at any of these stages leaks nothing.
    MathMLFree(&f.reader);
    EXPECT_EQ(f.heap.used, 0) << c.mathml;
  }
}

TEST(MathMLReader, DeepNestingIsRefusedWithoutRecursionOrUnboundedMemory) {
  std::string text;
  // The opening tags alone make 600,000 characters. The peak check below allows less than 1 MiB,
  // so memory must not keep growing with each level once the limit is reached.
  for (int k = 0; k < 100000; ++k) text += "<mrow>";
  Fixture f;
  EXPECT_EQ(f.Layout("<math>" + text), kSaxStartElementStop);
  EXPECT_LT(f.heap.peak, 1 << 20);
  // Nesting within the limit is laid out and drawn.
  std::string deep = "<math>", close;
  // With the math element and the mi, this makes 402 nested boxes, which must pass through both
  // layout and drawing.
  for (int k = 0; k < 400; ++k) {
    deep += "<mrow>";
    close += "</mrow>";
  }
  Fixture g;
  // The fixture reports a failed layout through this string instead of a log, so any other result
  // means that layout succeeded.
  EXPECT_NE(g.Draw(deep + "<mi>x</mi>" + close + "</math>"), "layout failed");
  EXPECT_EQ(g.heap.used, 0);
}

TEST(MathMLReader, MemoryFailuresGiveTheirCodes) {
  // Allocations in order: state, stack, boxes, work buffer, then growth.
  const std::string text = "<math><mi>x</mi></math>";
  std::string many = "<math>";
  // Forty tokens and the math element need 41 boxes. Arrays grow by 16, so a capacity of 48 is
  // required; under the 7168 byte limit a growth step fails while an element is being opened,
  // hence the start-element code.
  for (int k = 0; k < 40; ++k) many += "<mi>x</mi>";
  many += "</math>";
  struct Case {
    std::string mathml;
    int64_t limit;
    int code;
  } cases[] = {
      {text, 0, kSaxNoMemory},
      {text, 100, kSaxNoMemory},  // the state fits, the box array does not
      {text, 4096, kSaxNoBuffer},
      {many, 4096 + 3 * 1024, kSaxStartElementStop},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The limit has to be set before layout, because the reader allocates its state there.
    f.heap.limit = c.limit;
    EXPECT_EQ(f.Layout(c.mathml), c.code) << c.limit;
    MathMLFree(&f.reader);
    MathMLFree(&f.reader);  // twice does nothing more
    EXPECT_EQ(f.heap.used, 0) << c.limit;
  }
  // Freeing a reader that never laid anything out must do nothing, not even create the state.
  Fixture unused;
  MathMLFree(&unused.reader);
  EXPECT_EQ(unused.heap.allocations, 0);
}

TEST(MathMLReader, ArraysGrowBySixteen) {
  std::string text = "<math>";
  // Twenty rows inside math give 21 boxes and a nesting depth of 21. Both exceed 16, so each array
  // grows to 32, while boxCount shows the number really in use.
  for (int k = 0; k < 20; ++k) text += "<mrow>";
  for (int k = 0; k < 20; ++k) text += "</mrow>";
  text += "</math>";
  Fixture f;
  ASSERT_EQ(f.Layout(text), 0);
  EXPECT_EQ(f.reader.state->stackCapacity, 32);
  EXPECT_EQ(f.reader.state->boxCapacity, 32);
  EXPECT_EQ(f.reader.state->boxCount, 21);
}

TEST(MathMLReader, ColoursParseAsHtmlDoes) {
  // Three hex digits are each doubled, so #ABC becomes AA BB CC, and six are taken in pairs. Other
  // lengths fail, as do "Red" with its capital and the empty string. A character that is no hex
  // digit counts as zero instead of failing, so #zz0000 is black.
  struct Case {
    const char16_t* value;
    bool ok;
    uint8_t r, g, b;
  } cases[] = {
      {u"#ABC", true, 0xAA, 0xBB, 0xCC},  {u"#aabbcc", true, 0xAA, 0xBB, 0xCC},
      {u"#AaBbCc", true, 0xAA, 0xBB, 0xCC}, {u"#f00", true, 255, 0, 0},
      {u"#zz0000", true, 0, 0, 0},        {u"teal", true, 0, 128, 128},
      {u"fuchsia", true, 255, 0, 255},    {u"#12345", false, 0, 0, 0},
      {u"#", false, 0, 0, 0},             {u"Red", false, 0, 0, 0},
      {u"#abcd", false, 0, 0, 0},         {u"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The start values differ from every expected colour, so a component left unwritten on success
    // shows up. After a failure the contents are not checked.
    uint8_t rgb[3] = {1, 2, 3};
    EXPECT_EQ(MathParseColor(c.value, rgb), c.ok);
    if (c.ok) {
      EXPECT_EQ(rgb[0], c.r);
      EXPECT_EQ(rgb[1], c.g);
      EXPECT_EQ(rgb[2], c.b);
    }
  }
}

TEST(MathMLReader, AttributesAndInheritance) {
  Fixture f;
  // Boxes are numbered in order of their start tags: 0 math, 1 the outer mrow, 2 a, 3 the inner
  // mrow, 4 b, 5 mphantom, 6 c, 7 mfenced, 8 d, 9 the mo. The indices below depend on this order.
  ASSERT_EQ(f.Layout("<math><mrow mathcolor=\"red\" mathvariant=\"bold\" stretchy=\"true\">"
                     "<mi>a</mi><mrow mathcolor=\"nonsense\"><mi>b</mi></mrow>"
                     "<mphantom><mi>c</mi></mphantom>"
                     "<mfenced open=\"\" close=\"]\"><mi>d</mi></mfenced>"
                     "<mo m:stretchy=\"false\">x</mo></mrow></math>"),
            0);
  const MathBox& row = f.Box(1);
  EXPECT_EQ(row.mathvariant, 2);
  // The attribute has three states: 0 when it is not given, 1 for false and 2 for true. Box 2
  // below shows the 0 and box 9 the 1.
  EXPECT_EQ(row.stretchy, 2);
  const MathBox& a = f.Box(2);
  EXPECT_TRUE(a.hasColour);
  EXPECT_EQ(a.rgb[0], 255);
  EXPECT_EQ(a.mathvariant, 0);  // not inherited
  EXPECT_EQ(a.stretchy, 0);
  EXPECT_FALSE(f.Box(3).hasColour);  // a failing colour ends the inherited one
  // The failed colour is what the child inherits: b gets no colour, not the red from two levels
  // up.
  EXPECT_FALSE(f.Box(4).hasColour);
  EXPECT_TRUE(f.Box(6).phantom);  // inside the mphantom
  // An empty attribute value is stored as character 0, meaning no fence on that side.
  EXPECT_EQ(f.Box(7).open, 0);
  EXPECT_EQ(f.Box(7).close, u']');
  EXPECT_EQ(f.Box(9).stretchy, 1);  // a prefixed attribute name counts
}

TEST(MathMLReader, EntitiesDecodeToTheirCharacters) {
  int n = 0;
  // The table has no stored length; an entry with a null reference ends it.
  for (const SaxEntity* e = MathEntityTable(); e->reference != nullptr; ++e) ++n;
  EXPECT_EQ(n, 127);  // every name once
  struct Case {
    const char* entity;
    const char* drawn;
  } cases[] = {
      {"&sum;", "\u2211"}, {"&Sum;", "\u2211"}, {"&Upsilon;", "\u03D2"}, {"&nan;", "NaN"},
      {"&sigmav;", "\u03C2"}, {"&Omega;", "\u03A9"}, {"&lt;", "<"}, {"&#x3b1;", "\u03B1"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const std::string log = f.Draw(std::string("<math><mtext>") + c.entity + "</mtext></math>");
    // The quotes on both sides make the match cover the whole drawn text, so extra characters
    // around the decoded one would fail the test.
    EXPECT_NE(log.find(std::string("\"") + c.drawn + "\""), std::string::npos) << c.entity << log;
  }
}

// ---- Layout ---------------------------------------------------------------------------

TEST(MathMLLayout, BoxesMatchHandComputedGeometry) {
  // Level 0 text is 10 wide per character, 8 up and 2 down; level 1 is 7, 5 and 1. In the
  // fraction, the numerator sits at x (20 - 10) / 2 = 5, and at y 4 its bottom is 2 above the bar.
  // Table columns are 30 and 20 wide with 10 between them, so "1" starts at (30 - 10) / 2 = 10 and
  // "4" at 40 + 5 = 45. The rows cover 10 + 3 + 10 = 23, split evenly into 11.5 above and below.
  struct Case {
    const char* mathml;
    // Positions are relative to the parent, except that table cells are placed from the table's
    // origin and their mtr keeps x, y and width 0. Strings are compared, so number formatting
    // matters too.
    std::vector<std::string> boxes;  // geometry of boxes 0, 1, ... (x y descent ascent width)
  } cases[] = {
      {"<math><mfrac><mn>1</mn><mn>23</mn></mfrac></math>",
       {"0 0 -12 12 20", "0 0 -12 12 20", "5 4 -2 8 10", "0 -10 -2 8 20"}},
      {"<math><msup><mi>x</mi><mn>2</mn></msup></math>",
       {"0 0 -2 13 17", "0 0 -2 13 17", "0 0 -2 8 10", "10 8 -1 5 7"}},
      {"<math><msub><mi>x</mi><mn>2</mn></msub></math>",
       {"0 0 -6 8 17", "0 0 -6 8 17", "0 0 -2 8 10", "10 -5 -1 5 7"}},
      {"<math><msqrt><mi>x</mi></msqrt></math>",
       {"0 0 -2 10 15", "0 0 -2 10 15", "5 0 -2 8 10"}},
      {"<math><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>22</mn></mtd></mtr>"
       "<mtr><mtd><mn>333</mn></mtd><mtd><mn>4</mn></mtd></mtr></mtable></math>",
       {"0 0 -11.5 11.5 60", "0 0 -11.5 11.5 60", "0 0 -2 8 0", "10 3.5 -2 8 10",
        "0 0 -2 8 10", "40 3.5 -2 8 20", "0 0 -2 8 20", "0 0 -2 8 0", "0 -9.5 -2 8 30",
        "0 0 -2 8 30", "45 -9.5 -2 8 10", "0 0 -2 8 10"}},
      // A parenthesis spans the fraction beside it; each has 0.1 em spaces.
      {"<math><mrow><mo>(</mo><mfrac><mn>1</mn><mn>2</mn></mfrac><mo>)</mo></mrow></math>",
       {"0 0 -12 12 21", "0 0 -12 12 21", "1 0 -12 12 5", "5.5 0 -12 12 10", "0 4 -2 8 10",
        "0 -10 -2 8 10", "17 0 -12 12 5"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_EQ(f.Layout(c.mathml), 0) << c.mathml;
    // Besides catching surplus boxes, this keeps the loop below from asking for a box that does
    // not exist.
    ASSERT_EQ(f.reader.state->boxCount, static_cast<int32_t>(c.boxes.size())) << c.mathml;
    for (size_t i = 0; i < c.boxes.size(); ++i)
      EXPECT_EQ(Geometry(f.Box(static_cast<int32_t>(i)).g), c.boxes[i]) << c.mathml << " box " << i;
  }
}

TEST(MathMLLayout, OperatorsTakeTheSpacesOfTheirClass) {
  // A row puts 0.5 between neighbours; an operator's x lies after its left space and its width
  // includes both spaces. For the minus in a - b, x is 10 + 0.5 + 3 = 13.5 and the width is 3 + 10
  // + 3 = 16. A relation has 5 on each side, giving 15.5 and 20. The stretchy "/" is 3 wide plus
  // two spaces of 1, so 5 instead of 12.
  struct Case {
    const char* mathml;
    int32_t box;  // the mo
    int32_t operatorClass;
    const char* geometry;
  } cases[] = {
      {"<math><mi>a</mi><mo>-</mo><mi>b</mi></math>", 2, kMathOpBinary, "13.5 0 -2 8 16"},
      {"<math><mo>-</mo><mi>b</mi></math>", 1, kMathOpPrefix, "0 0 -2 8 11"},
      {"<math><mi>a</mi><mo>,</mo><mi>b</mi></math>", 2, kMathOpSeparator, "10.5 0 -2 8 12"},
      // A relation at the edge of a row loses both spaces.
      {"<math><mo>=</mo><mi>b</mi></math>", 1, kMathOpRelation, "0 0 -2 8 10"},
      {"<math><mi>a</mi><mo>=</mo><mi>b</mi></math>", 2, kMathOpRelation, "15.5 0 -2 8 20"},
      {"<math><mi>a</mi><mo>&it;</mo><mi>b</mi></math>", 2, kMathOpInvisibleTimes,
       "11 0 -2 8 1"},
      {"<math><mi>a</mi><mo>sin</mo></math>", 2, kMathOpOther, "11.5 0 -2 8 32"},
      // Stretchy only on request: "/" is text without it.
      {"<math><mi>a</mi><mo>/</mo></math>", 2, kMathOpOther, "11.5 0 -2 8 12"},
      {"<math><mi>a</mi><mo stretchy=\"true\">/</mo></math>", 2, kMathOpOther,
       "11.5 0 -2 8 5"},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_EQ(f.Layout(c.mathml), 0) << c.mathml;
    EXPECT_EQ(f.Box(c.box).operatorClass, c.operatorClass) << c.mathml;
    EXPECT_EQ(Geometry(f.Box(c.box).g), c.geometry) << c.mathml;
  }
}

TEST(MathMLLayout, EmptyRowsAndAccents) {
  // An empty row keeps the normal text height with width 0, but an empty table has no height at
  // all; its descent is a negative zero, and the string comparison sees the sign. In the plain
  // mover the height is 8 for the base, 2 for the gap and 1 + 5 for the script, which gives 16.
  struct Case {
    const char* mathml;
    int32_t box;
    const char* geometry;
  } cases[] = {
      {"<math><mrow></mrow></math>", 1, "0 0 -2 8 0"},
      // A token text in two pieces keeps the extent of the last.
      {"<math><mi>ab<!-- c -->cde</mi></math>", 1, "0 0 -2 8 30"},
      {"<math><mtable></mtable></math>", 1, "0 0 -0 0 0"},
      // A stretchy accent over a wide base takes the base's width.
      {"<math><mover><mi>abc</mi><mo>^</mo></mover></math>", 3, "0.7 11.05 -1.05 1.05 30"},
      // The overscript gap is 2 units when 0.1 em is less.
      {"<math><mover><mi>a</mi><mi>b</mi></mover></math>", 1, "0 0 -2 16 10"},
      // An index wider than 0.3 h pushes the base right by its width + 0.2 h.
      {"<math><mroot><mi>x</mi><mn>3</mn></mroot></math>", 2, "9 0 -2 8 10"},
      {"<math><mroot><mi>x</mi><mn>3</mn></mroot></math>", 3, "0 4 -1 5 7"},
      {"<math><mroot><mi>x</mi><mn>3</mn></mroot></math>", 1, "0 0 -2 10 19"},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_EQ(f.Layout(c.mathml), 0) << c.mathml;
    EXPECT_EQ(Geometry(f.Box(c.box).g), c.geometry) << c.mathml;
  }
}

// ---- Drawing --------------------------------------------------------------------------

TEST(MathMLDraw, DrawingLogs) {
  // Each log line is one device call in drawing order, with positions now absolute. Text carries
  // its level and an "i" when italic; lines carry the point count, the points and the pen width;
  // "none" means no colour was set. A fraction or root draws its contents before its own line. A
  // phantom still takes its room, so c starts at 10 + 0.5. The two dots are one-point lines placed
  // evenly around 10, the middle of the 20 wide base.
  struct Case {
    const char* mathml;
    const char* log;
  } cases[] = {
      {"<math><mfrac><mn>1</mn><mn>23</mn></mfrac></math>",
       "text \"1\" L0 at 5,4 none\n"
       "text \"23\" L0 at 0,-10 none\n"
       "line 2 (0,0) (20,0) w0 none\n"},
      {"<math><msqrt><mi>x</mi></msqrt></math>",
       "text \"x\" L0 i at 5,0 none\n"
       "line 4 (0,3) (2,-2) (5,10) (15,10) w0 none\n"},
      {"<math><msup><mi mathvariant=\"normal\">x</mi><mn mathcolor=\"#00f\">2</mn></msup></math>",
       "text \"x\" L0 at 0,0 none\n"
       "text \"2\" L1 at 10,8 rgb(0,0,255)\n"},
      // The minus of an mo is U+2212; in an mn it stays.
      {"<math><mo>-</mo><mn>-1</mn></math>",
       "text \"\u2212\" L0 at 0,0 none\n"
       "text \"-1\" L0 at 11.5,0 none\n"},
      // Nothing inside a phantom is drawn.
      {"<math><mphantom><mfrac><mi>a</mi><mi>b</mi></mfrac></mphantom><mi>c</mi></math>",
       "text \"c\" L0 i at 10.5,0 none\n"},
      // No opening fence and no room for it; the closing one at the right.
      {"<math><mfenced open=\"\" close=\"|\"><mi>x</mi></mfenced></math>",
       "text \"x\" L0 i at 0,0 none\n"
       "line 2 (13.5,8) (13.5,-2) w0 none\n"},
      {"<math><mover><mi>ab</mi><mo>&DoubleDot;</mo></mover></math>",
       "text \"ab\" L0 at 0,0 none\n"
       "line 1 (9.125,10.35) w1 none\n"
       "line 1 (10.875,10.35) w1 none\n"},
      {"<math><merror><mi>x</mi></merror></math>", "text \"x\" L0 i at 0,0 rgb(255,0,0)\n"},
      // Longer identifiers are upright; an mo ignores mathvariant.
      {"<math><mi>sin</mi></math>", "text \"sin\" L0 at 0,0 none\n"},
      {"<math><mo mathvariant=\"bold\">+</mo></math>", "text \"+\" L0 at 0,0 none\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(f.Draw(c.mathml), c.log) << c.mathml;
    EXPECT_EQ(f.heap.used, 0) << c.mathml;  // drawing frees everything
  }
}

TEST(MathMLDraw, FencesFollowTheParenthesisProfile) {
  Fixture f;
  const std::string log = f.Draw("<math><mo>(</mo><mi>x</mi></math>");
  // 10 points from the top to the bottom of the row; the ends at the outer
  // side (x + 0.3 em), the middle close to x.
  ASSERT_EQ(log.rfind("line 10 (4,8) ", 0), 0u) << log;
  EXPECT_NE(log.find(" (4,-2) w0 none"), std::string::npos) << log;
  // Ten points make nine equal steps over the height of 10. The fifth is at 8 - 4 * 10 / 9 =
  // 3.55556 and the sixth at 2.44444, symmetric about the row's middle at 3.
  EXPECT_NE(log.find(" (1.03508,3.55556) (1.03508,2.44444) "), std::string::npos) << log;
}

TEST(MathMLDraw, StretchyFalseFenceIsOneEmHigh) {
  Fixture f;
  // In a subscript the row is 6 high, below the script em of 7: the fence is
  // drawn 7 high around the row's middle.
  const std::string log =
      f.Draw("<math><msub><mi>x</mi><mrow><mo stretchy=\"false\">[</mo></mrow></msub></math>");
  // The subscript baseline is at -5 and its row runs from 5 above to 1 below, so the middle is at
  // -3 and the fence reaches 3.5 to either side, from 0.5 to -6.5. The left edge is 10 + 0.1 * 7 =
  // 10.7 and the hooks are 0.3 * 7 = 2.1 long, ending at 12.8.
  EXPECT_NE(log.find("line 4 (12.8,0.5) (10.7,0.5) (10.7,-6.5) (12.8,-6.5) w1 none"), std::string::npos)
      << log;
}

TEST(MathMLDraw, DiagnosticFramesAndOrigins) {
  Fixture f;
  const std::string log =
      f.Draw("<math><mi>x</mi><mphantom><mi>y</mi></mphantom></math>", true, true);
  EXPECT_NE(log.find("text \"x\" L0 i at 0,0 none\nline 2 (-1.25,-1.25) (1.25,1.25) w1000 "
                     "rgb(255,0,0)\n"),
            std::string::npos)
      << log;
  // Frames for all four boxes, the phantom's too; no cross for the phantom's text.
  size_t frames = 0;
  // Each frame is logged as a line of five points, so counting that prefix counts the frames.
  for (size_t at = log.find("line 5"); at != std::string::npos; at = log.find("line 5", at + 1))
    ++frames;
  EXPECT_EQ(frames, 4u) << log;
  EXPECT_EQ(log.find("\"y\""), std::string::npos);
}

TEST(MathMLDraw, SixteenBitInputDrawsTheSameFormula) {
  // The fixture is bypassed here to pass 16-bit text, so the test sets up the reader itself: init
  // first, then the callbacks and the allocator, all before layout.
  mathml_test::Device device;
  mathml_test::Heap heap;
  MathMLReader reader{};
  MathMLInit(&reader, 0);
  MathMLSetDeviceCallbacks(
      &reader,
      [](const char*, int32_t length, int32_t level, uint8_t, uint8_t, MathMetrics* m, void*) {
        // Width follows from the length alone and the text is not read. The length must count
        // characters: "23" has to give 2 * 10 = 20, where a byte count would give 40.
        m->width = (level == 0 ? 10.0 : 7.0) * length;
        m->ascent = 8;
        m->descent = -2;
      },
      nullptr, mathml_test::DrawLine, &device);
  MathMLSetAllocator(&reader, mathml_test::Allocate, mathml_test::Free, &heap);
  const std::u16string text = u"<math><mfrac><mn>1</mn><mn>23</mn></mfrac></math>";
  MathMetrics* root = nullptr;
  ASSERT_EQ(MathMLLayout(&reader, text.data(), static_cast<int32_t>(text.size()), &root), 0);
  ASSERT_NE(root, nullptr);
  // The metrics are read before drawing, because drawing returns every allocation to the heap, as
  // the last check confirms.
  EXPECT_EQ(Geometry(*root), "0 0 -12 12 20");
  EXPECT_EQ(MathMLDraw(&reader, text.data(), static_cast<int32_t>(text.size())), 0);
  // With a null text callback the digits leave no trace, and only the fraction bar is logged.
  EXPECT_EQ(device.log, "line 2 (0,0) (20,0) w0 none\n");
  EXPECT_EQ(heap.used, 0);
}

}  // namespace
}  // namespace kvx
