// Source-to-listing cases of the expression compiler: literals, operators,
// brackets, index chains, calls and anonymous functions.
#include "tests/engine/compiler/compiler_fixture.h"

#include "engine/core/name_table.h"

namespace kvx {
namespace {

// Compiles single expressions and compares the resulting instruction listing, or the error code,
// with an expected one. Most tests are tables of source and listing run through Check, which calls
// the fixture's Expr. Cases that need a result count, statement, late-binding or target flag call
// Expr directly. Operands of LoadVar and PushVarRef are slots in the variable table that SetUp
// fills, so the order of names there is part of the expected listings.
struct ListingCase {
  const char* text;
  const char* listing;
};

class ExpressionTest : public CompilerTest {
 protected:
  // The base SetUp runs first to set the optimisation level. The names then take slots 0 to 3, so
  // LoadVar 2 is c and LoadVar 3 is k.
  void SetUp() override {
    CompilerTest::SetUp();
    Vars({"a", "b", "c", "k"});
  }
  // A failed compile lists as an empty string, so the error code is streamed to tell a failure
  // from a wrong listing.
  void Check(const ListingCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(Expr(cases[i].text), cases[i].listing) << cases[i].text << " error " << error;
    }
  }
  // Gives a name's table index as text, because field and function operands are listed by index
  // and that number is not fixed here.
  std::string Field(const char* name) {
    return std::to_string(FindName(ctx, name, -1));
  }
};

// The three Nops put a floating-point value on a four-word boundary: words 0 to 2 are padding,
// word 3 is the opcode and the value starts at word 4. Whole values up to 32767 fit the one-word
// PushSmallInt operand, so 40000 becomes a double. A decimal point keeps 5.0 a double, while 5e0
// is stored as a small integer. A leading 0 means octal, so 010 is 8.
TEST_F(ExpressionTest, NumberLiterals) {
  const ListingCase cases[] = {
      {"5", "PushSmallInt 5"},
      {"0", "PushZero"},
      {"1", "PushOne"},
      {"5.0", "Nop; Nop; Nop; PushDouble 5"},
      {"1e-1", "Nop; Nop; Nop; PushDouble 0.10000000000000001"},
      {"5e0", "PushSmallInt 5"},
      {"2E+3", "PushSmallInt 2000"},
      {"40000", "Nop; Nop; Nop; PushDouble 40000"},
      {"32767", "PushSmallInt 32767"},
      {".5", "Nop; Nop; Nop; PushDouble 0.5"},
      {"0.3", "Nop; Nop; Nop; PushDouble 0.29999999999999999"},
      {"1i", "i"},
      {"0i", "PushZero"},
      {"3j", "PushSmallImag 3"},
      {"2.5i", "Nop; Nop; Nop; PushImag 2.5"},
      {"1.5single", "Nop; Nop; Nop; PushSingle 1.5"},
      {"2isingle", "Nop; Nop; Nop; PushSingleImag 2"},
      {"0x1F", "PushSmallInt 31"},
      {"0b101", "PushSmallInt 5"},
      {"010", "PushSmallInt 8"},
      {"0x1Fint16", "PushInt16 31"},
      {"3int8", "PushInt8 3"},
      {"200uint8", "PushUint8 200"},
      {"010int32", "PushInt32Short 8"},
      {"70000uint32", "PushUint32 70000"},
      {"5int64", "PushInt64Short 5"},
      {"4294967296int64", "PushInt64 4294967296"},
      {"0xFFFFFFFFFFFFFFFFuint64", "PushUint64Short -1"},
      {"0b11int16", "PushInt16 3"},
  };
  Check(cases, std::size(cases));
}

TEST_F(ExpressionTest, TextLiterals) {
  const ListingCase cases[] = {
      {"'abc'", "PushText 'abc'"},
      {"'it''s'", "PushText 'it's'"},
      {"''", "PushText ''"},
      {"'a\\tb\\n'", "PushText 'a\\x09b\\x0a'"},
      {"'\\x41\\u263a'", "PushText16 u'A\\u263a'"},
      {"'\\377\\101'", "PushText '\\xffA'"},
      {"'\\\\\\''", "PushText '\\x5c''"},
      {"@/base64QUJD", "PushBytes 'ABC'"},
      {"@/base64QUI=", "PushBytes 'AB'"},
      {"@/base64QQ==", "PushBytes 'A'"},
  };
  Check(cases, std::size(cases));
}

// Text is packed two characters to a word after the opcode and the length, so the three characters
// take words 2 and 3.
TEST_F(ExpressionTest, OddLengthTextPadsItsLastWord) {
  Expr("'abc'");
  // The words below mean nothing unless the compile succeeded, so a failure stops the test here.
  ASSERT_EQ(error, kOk);
  EXPECT_EQ(code[1], 3);
  EXPECT_EQ(static_cast<uint16_t>(code[3]), 'c');  // high byte 0
}

// Jump operands count words from the end of the jump instruction. In c?1:2, JumpIfFalse 3 skips
// PushOne (one word) and Jump 2 (two words) to reach the else value. Powers group to the left, so
// 2^3^2 is (2^3)^2, and they bind tighter than a leading minus. The quote in a.^2' applies to the
// 2 before the power is taken. A range takes at most three parts, so a:b:c:k is (a:b:c):k.
TEST_F(ExpressionTest, OperatorsAndPrecedence) {
  const ListingCase cases[] = {
      {"1+2*3", "PushOne; PushSmallInt 2; PushSmallInt 3; mtimes; plus"},
      {"2^3^2", "PushSmallInt 2; PushSmallInt 3; mpower; PushSmallInt 2; mpower"},
      {"-2^2", "PushSmallInt 2; PushSmallInt 2; mpower; uminus"},
      {"~a==b", "LoadVar 0; LoadVar 1; eq; not"},
      {"a-b-c", "LoadVar 0; LoadVar 1; minus; LoadVar 2; minus"},
      {"1./a", "PushOne; LoadVar 0; rdivide"},
      {"a.^2'", "LoadVar 0; PushSmallInt 2; ctranspose; power"},
      {"a'", "LoadVar 0; ctranspose"},
      {"a''", "LoadVar 0; ctranspose; ctranspose"},
      {"a.'", "LoadVar 0; transpose"},
      {"a~=b", "LoadVar 0; LoadVar 1; ne"},
      {"a===b", "LoadVar 0; LoadVar 1; same"},
      {"a|b&c", "LoadVar 0; LoadVar 1; LoadVar 2; and; or"},
      {"-a+b", "LoadVar 0; uminus; LoadVar 1; plus"},
      {"1:3", "PushOne; PushSmallInt 3; colon 2"},
      {"1:2:5", "PushOne; PushSmallInt 2; PushSmallInt 5; colon 3"},
      {"a:b:c:k", "LoadVar 0; LoadVar 1; LoadVar 2; colon 3; LoadVar 3; colon 2"},
      {"a||b", "LoadVar 0; OrElse 2; LoadVar 1"},
      {"a&&b||c", "LoadVar 0; AndThen 2; LoadVar 1; OrElse 2; LoadVar 2"},
      {"c?1:2", "LoadVar 2; JumpIfFalse 3; PushOne; Jump 2; PushSmallInt 2"},
      {"a?b:c?1:2", "LoadVar 0; JumpIfFalse 4; LoadVar 1; Jump 9; LoadVar 2; JumpIfFalse 3; PushOne; Jump 2; PushSmallInt 2"},
      {"a?b?1:2:c", "LoadVar 0; JumpIfFalse 11; LoadVar 1; JumpIfFalse 3; PushOne; Jump 2; PushSmallInt 2; Jump 2; LoadVar 2"},
  };
  Check(cases, std::size(cases));
}

// A matrix row gets its own horzcat even with one element. Brace rows are instead joined as they
// come, with a vertcat 2 after each row from the second on.
TEST_F(ExpressionTest, Brackets) {
  const ListingCase cases[] = {
      {"[1,2;3]", "PushOne; PushSmallInt 2; horzcat 2; PushSmallInt 3; horzcat 1; vertcat 2"},
      {"[]", "PushEmpty"},
      {"{}", "MakeList 0"},
      {"{1,a;b}", "PushOne; LoadVar 0; MakeList 2; LoadVar 1; MakeList 1; vertcat 2"},
      {"(1+2)*3", "PushOne; PushSmallInt 2; plus; PushSmallInt 3; mtimes"},
      {"[1,-2]", "PushOne; PushSmallInt 2; uminus; horzcat 2"},
      // Rows join in one vertcat, however many there are.
      {"[1;2;a;3]", "PushOne; horzcat 1; PushSmallInt 2; horzcat 1; LoadVar 0; horzcat 1; "
                    "PushSmallInt 3; horzcat 1; vertcat 4"},
      {"[1,2;a==b;{c}]", "PushOne; PushSmallInt 2; horzcat 2; LoadVar 0; LoadVar 1; eq; horzcat 1; "
                         "LoadVar 2; MakeList 1; horzcat 1; vertcat 3"},
      {"{1;2;3}", "PushOne; MakeList 1; PushSmallInt 2; MakeList 1; vertcat 2; PushSmallInt 3; "
                  "MakeList 1; vertcat 2"},
  };
  Check(cases, std::size(cases));
}

// A chain on a variable starts from a reference, while a computed value such as (a+1) is indexed
// with Index. A colon pushes nothing and is marked in the second operand of the index instruction.
// For end and its relatives the first operand is the zero-based index position and the last the
// number of indices: in a(matrixrow,matrixcol) they are 0 and 2, then 1 and 2. In a(b(end)) the
// end belongs to b, the innermost variable being indexed.
TEST_F(ExpressionTest, IndexChains) {
  const std::string b = Field("b");
  ListingCase cases[] = {
      {"a(2)", "PushVarRef 0; PushSmallInt 2; IndexVar 1 0 1"},
      {"a{1}", "PushVarRef 0; PushOne; SelectBrace 1 0; Dereference"},
      {"a(:)", "PushVarRef 0; IndexVar 1 1 1"},
      {"a(:,1)", "PushVarRef 0; PushOne; IndexVar 2 1 1"},
      {"a(2,end)", "PushVarRef 0; PushSmallInt 2; PushEnd 1 2 2; IndexVar 2 0 1"},
      {"a(end-1)", "PushVarRef 0; PushEnd 0 1 1; PushOne; minus; IndexVar 1 0 1"},
      {"a(beginning)", "PushVarRef 0; PushBeginning 0 1 1; IndexVar 1 0 1"},
      {"a(matrixrow,matrixcol)", "PushVarRef 0; PushMatrixRow 0 1 2; PushMatrixCol 1 2 2; IndexVar 2 0 1"},
      {"a(b(end))", "PushVarRef 0; PushVarRef 1; PushEnd 0 1 1; IndexVar 1 0 1; IndexVar 1 0 1"},
      {"(a+1)(2)", "LoadVar 0; PushOne; plus; PushSmallInt 2; Index 1 0 1"},
      {"a.(b)", "PushVarRef 0; LoadVar 1; SelectDynField; Dereference"},
  };
  Check(cases, std::size(cases));
  const std::string b_field = Expr("a.b");
  EXPECT_EQ(b_field, "PushVarRef 0; SelectField " + Field("b") + "; Dereference");
  // The parenthesised index and the field after it merge into one SelectParenField, whose last
  // operand is the field's name index.
  EXPECT_EQ(Expr("a(1).b"), "PushVarRef 0; PushOne; SelectParenField 1 0 " + Field("b") + "; Dereference");
  // As an assignment target the chain starts from a write reference and ends in AssignRef where a
  // read would end in Dereference.
  EXPECT_EQ(Expr("a(2).b", 1, false, false, true),
            "PushVarRefForWrite 0; PushSmallInt 2; SelectParenField 1 0 " + Field("b") + "; AssignRef");
  // A target ending in parentheses has no separate select step; the index is part of
  // AssignIndexed.
  EXPECT_EQ(Expr("a(2)", 1, false, false, true), "PushVarRefForWrite 0; PushSmallInt 2; AssignIndexed 1 0");
}

// Calls list just the operands they need: sin none, zeros its argument count, max and size the
// argument and result counts. isdefined takes the variable's slot as its operand and does not load
// the value.
TEST_F(ExpressionTest, CoreCallsAndResultCounts) {
  const ListingCase cases[] = {
      {"sin(1)", "PushOne; sin"},
      {"pi", "pi"},
      {"pi()", "pi"},
      {"zeros(2,3)", "PushSmallInt 2; PushSmallInt 3; zeros 2"},
      {"max(a)+1", "LoadVar 0; max 1 1; PushOne; plus"},
      {"isdefined(a)", "isdefined 0"},
      {"size(a)", "LoadVar 0; size 1 1"},
      {"[size(a)]", "LoadVar 0; size 1 1; horzcat 1"},
  };
  Check(cases, std::size(cases));
  // A statement whose function has 0..1 outputs asks for -1 results.
  EXPECT_EQ(Expr("fprintf('x')", 0, true), "PushText 'x'; fprintf 1 -1");
  // The same call with no results wanted, but not compiled as a statement, asks for 0 instead of
  // -1.
  EXPECT_EQ(Expr("fprintf('x')", 0, false), "PushText 'x'; fprintf 1 0");
  EXPECT_EQ(Expr("size(a)", 2), "LoadVar 0; size 1 2");
  // The values count reported by the compiler must agree with the result operand of size.
  EXPECT_EQ(values, 2);
  // A variable hides a function of the same name.
  Vars({"sin"});
  // The new variable takes slot 4, after the four from SetUp, and the call syntax now indexes it.
  EXPECT_EQ(Expr("sin(1)"), "PushVarRef 4; PushOne; IndexVar 1 0 1");
}

// The operand of inline counts the parts pushed before it: the body text, the parameter names, a
// struct of captured variables and, in some rows, a true. In @(x)x*k the variable k is captured as
// a name and value pair, hence struct 2, while the parameter x is pushed by name alone.
TEST_F(ExpressionTest, FunctionValues) {
  EXPECT_EQ(Expr("@(x)x*k"), "PushText 'x*k'; PushText 'x'; PushText 'k'; LoadVar 3; struct 2; inline 3");
  EXPECT_EQ(Expr("@(x,y)x+y"), "PushText 'x+y'; PushText 'x'; PushText 'y'; inline 3");
  EXPECT_EQ(Expr("@()size(a)"), "PushText 'size(a)'; PushText 'a'; LoadVar 0; struct 2; true 0; inline 3");
  EXPECT_EQ(Expr("@sin"), "PushText 'sin'; MakeFunctionRef 0");
  // Unknown names in the body are bound when the function runs.
  EXPECT_EQ(Expr("@(x)nosuchfun(x)"), "PushText 'nosuchfun(x)'; PushText 'x'; true 0; inline 3");
}

TEST_F(ExpressionTest, LateBindingCallsByName) {
  // Without late binding an unknown function fails the compile; with it, the same text becomes a
  // call by name index.
  EXPECT_EQ(Expr("nosuchfun(1)", 1), "");
  EXPECT_EQ(error, kErrUnknownFun);
  // Compiling in a statement of its own makes FindName run afterwards; the operands of one
  // EXPECT_EQ have no set order.
  std::string listing = Expr("nosuchfun(1)", 1, false, true);
  EXPECT_EQ(listing, "PushOne; CallFunction " + std::to_string(FindName(ctx, "nosuchfun", -1)) + " 1 1");
}

struct ErrorCase {
  const char* text;
  int code;
};

// Some codes name the point where parsing stopped: (1] is an unexpected right bracket, and c?1
// without its else part is an incorrect argument count. @(x fails as a bad function header, while
// @(x) is merely incomplete because its body is missing.
TEST_F(ExpressionTest, Errors) {
  const ErrorCase cases[] = {
      {"'abc", kErrUnterminatedString},
      {"'\\q'", kErrUnknownEscape},
      {"3int12", kErrUnsupportedIntSize},
      {"3in8", kErrUnrecognizedToken},
      {"[1,]", kErrUnexpectedRightBracket},
      {"[1;]", kErrUnexpectedRightBracket},
      {"{1,}", kErrUnexpectedRightBrace},
      {"(1,2)", kErrUnexpectedComma},
      {"1;2", kErrUnexpectedSemicolon},
      {"1)", kErrUnexpectedExprEnd},
      {"(1]", kErrUnexpectedRightBracket},
      {"c?1", kErrIncorrectNargin},
      {"a?b:c:k", kErrUnexpectedColon},
      {"sin(:)", kErrUnexpectedColon},
      {"end", kErrMisplacedEnd},
      {"beginning+1", kErrMisplacedBeginning},
      {"sin(end)", kErrMisplacedEnd},
      {"a(1,matrixrow)", kErrWrongIndex},
      {"@(x", kErrBadAnonFun},
      {"@(x)", kErrIncompleteExpr},
      {"@", kErrBadFunRef},
      {"@/base64QU", kErrBadBase64Data},
      {"@/base32QUJD", kErrBadInlineDataType},
      {"1+", kErrIncompleteExpr},
      {"", kErrIncompleteExpr},
      {"[1,2", kErrIncompleteExpr},
      {"isdefined(3)", kErrBadIsDefArg},
      {"isdefined(a(1))", kErrBadIsDefArg},
      {"sin(a=1)", kErrNamedArg},
      {"sin(1,2)", kErrIncorrectNargin},
      {"a.abcdefghijabcdefghijabcdefghijabc", kErrNameTooLong},
      {"1 2", kErrUnrecognizedToken},
  };
  for (const ErrorCase& c : cases) {
    Expr(c.text);
    EXPECT_EQ(error, c.code) << c.text;
  }
}

// Expr passes a token stack of 40 records. Depth 38 must compile and depth 40 must fail; the exact
// limit between them is left open.
TEST_F(ExpressionTest, NestingLimitOfTheTokenStack) {
  std::string text(38, '(');
  text += "1";
  text += std::string(38, ')');
  // Expr returns an empty string on failure, so a non-empty listing means the text compiled.
  EXPECT_NE(Expr(text), "");
  std::string deep(40, '(');
  deep += "1";
  deep += std::string(40, ')');
  Expr(deep);
  EXPECT_EQ(error, kErrTooManyNestedSubexpr);
}

}  // namespace
}  // namespace kvx
