// Statement scanner and code generator: normalised statement texts, function
// headers, and the code shapes of every statement kind.
#include "tests/engine/compiler/compiler_fixture.h"

#include "engine/compiler/function_table.h"
#include "engine/core/name_table.h"

namespace kvx {
namespace compiler_statement_test {
namespace {

// The listing is compared as one whole string, so its blanks and semicolons count too.
struct ListingCase {
  const char* text;
  const char* listing;
};

// Adds a view of the scanner alone: Records calls ScanStatements directly, so a wrong statement
// text can be told apart from wrongly generated code.
class StatementTest : public CompilerTest {
 protected:
  // The records of command text as "kind line targets left=right | ...".
  std::string Records(const std::string& text) {
    // The area is counted in 32-bit words, not bytes; used comes back in the same unit and bounds
    // the walk below.
    int32_t records[1024];
    int used = 0, block_length = 0;
    error = ScanStatements(ctx, records, 1024, &used, text.data(), static_cast<int>(text.size()), false, nullptr,
                           0, &block_length, names, &nvars, kMaxVars, false, false, 1);
    // A failed scan gives an empty string, which matches none of the expected listings; the code
    // itself stays in error for the failure message.
    if (error) return "";
    std::string out;
    for (int off = 0; off < used;) {
      // A record is a header followed by the left and the right text. The left text is padded to
      // whole words, so the right one starts at a word boundary: the word count is multiplied by 4
      // because left is a char pointer.
      const auto* r = reinterpret_cast<const StatementRecord*>(records + off);
      const char* left = reinterpret_cast<const char*>(records + off + kStatementRecordHeaderWords);
      const char* right = left + 4 * StatementTextWords(r->left_length);
      if (!out.empty()) out += " | ";
      out += std::to_string(r->kind) + " " + std::to_string(r->line) + " " + std::to_string(r->targets) + " " +
             std::string(left, r->left_length) + "=" + std::string(right, r->right_length);
      // Records differ in length with their texts, so the step comes from the record itself.
      off += StatementRecordWords(*r);
    }
    return out;
  }
};

// Blanks decide the meaning inside brackets: in [1 -2] the minus touches its operand and starts a
// new element, giving [1,-2], while [1 - 2] stays a subtraction. Likewise a - b is an expression,
// but x -1 is a command call with the text '-1'.
TEST_F(StatementTest, NormalisedStatementTexts) {
  const ListingCase cases[] = {
      {"a = [1 -2]", "1 1 1 a=[1,-2]"},
      {"a = [1 - 2]", "1 1 1 a=[1-2]"},
      {"a = [1 2\n 3 4]", "1 1 1 a=[1,2;3,4]"},
      {"a = [1, 2, ]", "1 1 1 a=[1,2]"},
      {"a = {1,\n 2}", "1 1 1 a={1,2}"},
      {"a = f(b +\n c)", "1 1 1 a=f(b+c)"},
      {"a = [x' y']", "1 1 1 a=[x',y']"},
      {"disp hello world", "1 1 0 =disp('hello','world')"},
      {"disp 'a b';", "0 1 0 =disp('a b')"},
      {"x -1", "1 1 0 =x('-1')"},
      {"format long", "1 1 0 =format('long')"},
      {"cd ../x", "1 1 0 =cd('../x')"},
      {"a - b", "1 1 0 =a-b"},
      {"a(1)", "1 1 0 =a(1)"},
      {"x = 1 ...\n\n  + 2\ny", "1 1 1 x=1+2 | 1 4 0 =y"},
      {"[a,b] = f(x)", "1 1 2 [a,b]=f(x)"},
      {"[a b] = f(x);", "0 1 2 [a,b]=f(x)"},
      {"a == b", "1 1 0 =a==b"},
      {"x = 1 % comment\n y = 2; /* block\n */ z", "1 1 1 x=1 | 0 2 1 y=2 | 1 3 0 =z"},
      {"global a b, c", "22 1 2 a,b= | 1 1 0 =c"},
      {"if x, y, end", "3 1 0 =x | 1 1 0 =y | 6 1 0 ="},
      {"for i = 1:3\nend", "10 1 1 i=1:3 | 6 2 0 ="},
      {"try\ncatch err\nend", "20 1 0 = | 21 2 1 err= | 6 3 0 ="},
      {"_pragma line 10\nx", "1 11 0 =x"},
      {"s = 'a % b'", "1 1 1 s='a % b'"},
  };
  for (const ListingCase& c : cases) EXPECT_EQ(Records(c.text), c.listing) << c.text << " error " << error;
}

// Jump offsets count 16-bit words from the word after the jump. In the while a, a = a - 1 case the
// body and closing jump take 2+1+1+2+2 = 8 words, which JumpIfFalse 8 skips; adding LoadVar and
// JumpIfFalse, 2 words each, gives the 12 of Jump -12 back to the condition. A change in the size
// of an instruction therefore shifts many of these listings.
TEST_F(StatementTest, CommandTextCodeShapes) {
  // The four names take variables 0 to 3. Names met in the cases are added behind them and stay
  // for later cases, so i becomes 4 and the e of the first catch becomes 5: reordering the cases
  // changes the expected numbers.
  Vars({"a", "b", "c", "x"});
  // The nested try case shows how break restores the outer handler. Counting words from 0, the
  // outer Try 17 at word 0 takes 3 words and points to 3+17 = 20. The break at word 10 emits Try
  // 7, pointing to 13+7 = 20 again, then Jump 5 to the same place. The normal end of the inner
  // try, at word 15, uses Try 2: 18+2 = 20. A break inside a switch likewise pops the switch value
  // before it jumps out of the loop.
  const ListingCase cases[] = {
      {"x = 1", "PushOne; StoreVar 3; DisplayVar 3; LeaveFrame"},
      {"x", "LoadVar 3; DisplayResult 3; LeaveFrame"},
      {"x + 1", "LoadVar 3; PushOne; plus; disp 1; LeaveFrame"},
      {"x;", "LoadVar 3; Pop; LeaveFrame"},
      {"disp 'a b'", "PushText 'a b'; disp 1; LeaveFrame"},
      {"[a, ~, c] = size(x);", "LoadVar 3; size 1 3; StoreVar 0; Pop; StoreVar 2; LeaveFrame"},
      {"[a, ~, c] = size(x)", "LoadVar 3; size 1 3; StoreVar 0; DisplayVar 0; Pop; StoreVar 2; DisplayVar 2; LeaveFrame"},
      {"a(2) = 5;", "PushSmallInt 5; PushVarRefForWrite 0; PushSmallInt 2; AssignIndexed 1 0; LeaveFrame"},
      {"if a, b=1; else b=2; end",
       "LoadVar 0; JumpIfFalse 5; PushOne; StoreVar 1; Jump 4; PushSmallInt 2; StoreVar 1; LeaveFrame"},
      {"if a, b=1; elseif c, b=2; end",
       "LoadVar 0; JumpIfFalse 5; PushOne; StoreVar 1; Jump 8; LoadVar 2; JumpIfFalse 4; PushSmallInt 2; StoreVar 1; "
       "LeaveFrame"},
      {"if 0, b=1; end", "Jump 3; PushOne; StoreVar 1; LeaveFrame"},
      {"while true, break; end", "JumpNever 4; Jump 2; Jump -6; LeaveFrame"},
      {"while a, a = a - 1; end",
       "LoadVar 0; JumpIfFalse 8; LoadVar 0; PushOne; minus; StoreVar 0; Jump -12; LeaveFrame"},
      {"for i=1:3, x = i; end",
       "PushOne; PushSmallInt 3; PackRange 2; ForStepRange 8; StoreVar 4; LoadVar 4; StoreVar 3; Jump -10; Pop; "
       "LeaveFrame"},
      {"for i = a, end", "LoadVar 0; ForStep 4; StoreVar 4; Jump -6; Pop; LeaveFrame"},
      {"for i = x + 89, end", "LoadVar 3; PushSmallInt 89; plus; ForStep 4; StoreVar 4; Jump -6; Pop; LeaveFrame"},
      {"switch a, case 1, b=1; otherwise, b=2; end",
       "LoadVar 0; Jump 2; Jump 12; PushOne; CaseTest 5; PushOne; StoreVar 1; Jump 4; PushSmallInt 2; StoreVar 1; Pop; "
       "LeaveFrame"},
      {"try, a=1; catch e, b=2; end",
       "Try 8 0; PushOne; StoreVar 0; Try 0 0; Jump 10; Try 0 0; PushCaughtError; StoreVar 5; PushSmallInt 2; "
       "StoreVar 1; LeaveFrame"},
      {"try, a=1; end", "Try 3 0; PushOne; StoreVar 0; Try 0 0; LeaveFrame"},
      {"repeat, a=a+1; until a>3",
       "LoadVar 0; PushOne; plus; StoreVar 0; LoadVar 0; PushSmallInt 3; gt; JumpIfFalse -13; LeaveFrame"},
      {"repeat, continue; until a", "Jump 0; LoadVar 0; JumpIfFalse -6; LeaveFrame"},
      {"while a, switch b, case 1, break; end, end",
       "LoadVar 0; JumpIfFalse 15; LoadVar 1; Jump 2; Jump 6; PushOne; CaseTest 3; Pop; Jump 3; Pop; Jump -19; "
       "LeaveFrame"},
      {"try, while a, try, break; end, end, end",
       "Try 17 0; LoadVar 0; JumpIfFalse 13; Try 5 0; Try 7 0; Jump 5; Try 2 0; Jump -17; Try 0 0; LeaveFrame"},
      {"while a, continue; end", "LoadVar 0; JumpIfFalse 4; Jump -6; Jump -8; LeaveFrame"},
      {"return", "LeaveFrame; LeaveFrame"},
  };
  // Command compiles against the same variable list on each pass, which is what makes the
  // numbering above carry over from case to case.
  for (const ListingCase& c : cases) EXPECT_EQ(Command(c.text), c.listing) << c.text << " error " << error;
}

// x = [x, a, b] refers to x in place of its load, for horzcat to append
// to x where it lies; any other row, target or first element loads x, and
// so does a text that declares a global or persistent variable.
TEST_F(StatementTest, RowsAppendedToTheirTarget) {
  // The numbers in the listings follow this order: a is 0, s is 1 and t is 2.
  Vars({"a", "s", "t"});
  // PushVarRef appears where the whole of s is the target and s itself is the first of at least
  // two elements of a single row. s' is an expression, [s 'b'] inside another row is a value of
  // its own, and s(2) writes one element, so these load s instead.
  const ListingCase cases[] = {
      {"s = [s sprintf('%d', a)];",
       "PushVarRef 1; PushText '%d'; LoadVar 0; sprintf 2; horzcat 2; StoreVar 1; LeaveFrame"},
      {"s = [s 'b' a]", "PushVarRef 1; PushText 'b'; LoadVar 0; horzcat 3; StoreVar 1; DisplayVar 1; LeaveFrame"},
      {"[s] = [s, -a];", "PushVarRef 1; LoadVar 0; uminus; horzcat 2; StoreVar 1; LeaveFrame"},
      {"t = [s 'b'];", "LoadVar 1; PushText 'b'; horzcat 2; StoreVar 2; LeaveFrame"},
      {"s = [s' 'b'];", "LoadVar 1; ctranspose; PushText 'b'; horzcat 2; StoreVar 1; LeaveFrame"},
      {"s = [[s 'b'] 'c'];",
       "LoadVar 1; PushText 'b'; horzcat 2; PushText 'c'; horzcat 2; StoreVar 1; LeaveFrame"},
      {"s = [s 'b'; 'cd'];",
       "LoadVar 1; PushText 'b'; horzcat 2; PushText 'cd'; horzcat 1; vertcat 2; StoreVar 1; LeaveFrame"},
      {"s = [s];", "LoadVar 1; horzcat 1; StoreVar 1; LeaveFrame"},
      {"s(2) = [s 'b'];", "LoadVar 1; PushText 'b'; horzcat 2; PushVarRefForWrite 1; PushSmallInt 2; "
                          "AssignIndexed 1 0; LeaveFrame"},
      {"global t, s = [s 'b'];",
       "DeclareGlobal 2 0; LoadVar 1; PushText 'b'; horzcat 2; StoreVar 1; LeaveFrame"},
  };
  for (const ListingCase& c : cases) EXPECT_EQ(Command(c.text), c.listing) << c.text << " error " << error;
  // At level 0 the same row loads s as well, so the append form depends on the level. The level is
  // lowered after the loop because the listings above need the level the test starts with.
  Level(0);
  EXPECT_EQ(Command("s = [s 'b'];"), "LoadVar 1; PushText 'b'; horzcat 2; StoreVar 1; LeaveFrame");
}

// With the second argument true, a value without a target goes to ans, here variable 0. The
// semicolon then chooses between StoreVar and StoreDisplayVar, where display is part of the store.
TEST_F(StatementTest, ResultsToAns) {
  Vars({"ans"});
  EXPECT_EQ(Command("1+2", true), "PushOne; PushSmallInt 2; plus; StoreDisplayVar 0; LeaveFrame");
  EXPECT_EQ(Command("1+2;", true), "PushOne; PushSmallInt 2; plus; StoreVar 0; LeaveFrame");
}

// A declaration touches two tables: h is new to the variable list and becomes variable 1, and both
// names get a definition entry. The entries outlast the compile, so the second text finds g and
// leaves the count alone.
TEST_F(StatementTest, GlobalDeclarationsEnterTheFunctionTable) {
  Vars({"g"});
  int count = ctx->definition_count;
  EXPECT_EQ(Command("global g h"), "DeclareGlobal 0 0; DeclareGlobal 1 0; LeaveFrame");
  ASSERT_EQ(ctx->definition_count, count + 2);
  EXPECT_EQ(Command("global g"), "DeclareGlobal 0 0; LeaveFrame");
  EXPECT_EQ(ctx->definition_count, count + 2);  // found again, not added
}

TEST_F(StatementTest, LineInformation) {
  // The second argument turns on the Line instructions, whose first operand is -1 for command
  // text; a function has its table index there instead.
  Level(1, true);
  Vars({"a", "b"});
  EXPECT_EQ(Command("a = 1;\nwhile a\n a = 0;\nend"),
            "Line -1 1; PushOne; StoreVar 0; Line -1 2; LoadVar 0; JumpIfFalse 11; Line -1 3; PushZero; StoreVar 0; "
            "Line -1 4; Jump -18; LeaveFrame");
  // The repeat keyword emits no code and so no Line; the backward jump lands on the Line of the
  // first body statement, 3+1+2+3+2+2 = 13 words back.
  EXPECT_EQ(Command("repeat\n a = 0;\nuntil a"),
            "Line -1 2; PushZero; StoreVar 0; Line -1 3; LoadVar 0; JumpIfFalse -13; LeaveFrame");
}

TEST_F(StatementTest, FunctionHeaders) {
  // Outputs are numbered before inputs: y is variable 0 and x variable 1. The words right after
  // the fixed header map each input to its variable, so the first of them holds 1 here.
  EXPECT_EQ(Function("function y = f(x)\n y = x;"), "LoadVar 1; StoreVar 0; Return");
  EXPECT_EQ(code[kBlockVariablesWord], 2);
  EXPECT_EQ(code[kBlockNarginWord], 1);
  EXPECT_EQ(code[kBlockNargoutWord], 1);
  EXPECT_EQ(code[kBlockHeaderWords], 1);
  EXPECT_EQ(VarName(0), "y");
  EXPECT_EQ(VarName(1), "x");

  // A name that is both input and output is one variable: the count is 1 and the input maps to
  // variable 0, so the argument is already in place as the result.
  EXPECT_EQ(Function("function x = g(x)\n x = x + 1;"), "LoadVar 0; PushOne; plus; StoreVar 0; Return");
  EXPECT_EQ(code[kBlockVariablesWord], 1);
  EXPECT_EQ(code[kBlockHeaderWords], 0);

  // varargin, namedargin and varargout count as ordinary parameters in the header, which is why
  // both counts are 2; the flags tell the caller that they are special.
  Function("function [a, varargout] = f(varargin, namedargin)");
  EXPECT_EQ(error, kOk);
  EXPECT_EQ(code[kBlockFlagsWord], kBlockVarargin | kBlockNamedargin | kBlockVarargout);
  EXPECT_EQ(code[kBlockNargoutWord], 2);
  EXPECT_EQ(code[kBlockNarginWord], 2);

  // The ignored input ~ gets no variable and maps to -1, yet it keeps its place in the map, so b
  // is the second input but variable 0.
  EXPECT_EQ(Function("function f(~, b)\n b"), "LoadVar 0; DisplayResult 0; Return");
  EXPECT_EQ(code[kBlockHeaderWords], -1);

  // A default value becomes code at the start of the body: when x is defined, JumpIfFalse 4 skips
  // the 2+2 words that push 3 and store it.
  EXPECT_EQ(Function("function y = f(x = 3)\n y = x + 1;"),
            "isdefined 1; not; JumpIfFalse 4; PushSmallInt 3; StoreVar 1; LoadVar 1; PushOne; plus; StoreVar 0; Return");

  // A constant has no output variable to store to; its value stays on the stack when LeaveFrame
  // ends the block.
  EXPECT_EQ(Function("define answer = 42"), "PushSmallInt 42; LeaveFrame");
  EXPECT_EQ(code[kBlockFlagsWord], kBlockConstant);
}

TEST_F(StatementTest, PersistentDeclarations) {
  // The listing is ignored, since only the error code matters in this first compile.
  Function("function f\npersistent p\np = 1;");
  EXPECT_EQ(error, kErrNotSupported);  // needs line information
  Level(1, true);
  // Read after the failed compile, so the comparison below measures the second compile alone.
  int count = ctx->definition_count;
  // The second operand of DeclareGlobal is 1 for a persistent variable and 0 for a global one.
  EXPECT_EQ(Function("function f\npersistent p\np = 1;"),
            "Line 0 2; DeclareGlobal 0 1; Line 0 3; PushOne; StoreVar 0; Return");
  ASSERT_EQ(ctx->definition_count, count + 1);
  // The new entry lies at the old count. The assertion above has to come first, as this reads the
  // slot without a check of its own.
  const DefinitionEntry& e = DefinitionTable(ctx)[count];
  EXPECT_EQ(e.head, kDefHeadVariable);
  EXPECT_EQ(e.info, FindName(ctx, "p", -1));
  EXPECT_EQ(e.code, -1);
  EXPECT_EQ(e.extra, 0);  // owned by function 0
}

// Leaving out the names must not disturb the rest of the block: x still has its word in the input
// map, so the code starts one word after the fixed header, and variables keep their numbers.
TEST_F(StatementTest, DroppedVariableNames) {
  int length = 0;
  const std::string text = "function y = f(x)\n y = 2.5 * x;";
  error = CompileFunction(ctx, {.text = text.data(),
                                .length = static_cast<int>(text.size()),
                                .block = code,
                                .block_capacity = kCodeWords,
                                .block_length = &length,
                                .mode = 0,
                                .first_line = 1,
                                .defer_unknown = true,
                                .drop_names = true});
  ASSERT_EQ(error, kOk);
  EXPECT_EQ(code[kBlockFlagsWord] & kBlockNoNames, kBlockNoNames);
  EXPECT_EQ(FunctionBlockCodeStart(code), kBlockHeaderWords + 1);
  EXPECT_EQ(List(FunctionBlockCodeStart(code), length), "Nop; PushDouble 2.5; LoadVar 1; mtimes; StoreVar 0; Return");
}

TEST_F(StatementTest, ExpressionTexts) {
  Vars({"a"});
  int length = 0, count = 0;
  const std::string text = "a + 1, 2";
  // Command text compiles to bare code without a header, so the listing starts at word 0. Both
  // expressions leave their value on the stack, and value_count reports 2 although values_wanted
  // was 1.
  error = CompileFunction(ctx, {.text = text.data(), .length = static_cast<int>(text.size()), .block = code, .block_capacity = kCodeWords, .block_length = &length, .caller_names = names, .caller_count = &nvars, .caller_capacity = kMaxVars, .mode = kModeCommandText, .first_line = 1, .values_wanted = 1, .value_count = &count});
  ASSERT_EQ(error, kOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(List(0, length), "LoadVar 0; PushOne; plus; PushSmallInt 2; LeaveFrame");

  // Length 5 cuts the same text to a + 1. Expression text does get a header, with the first line
  // copied into it, but no input map and no names: LoadVar 0 refers to the caller's variable a.
  error = CompileFunction(ctx, {.text = text.data(), .length = 5, .block = code, .block_capacity = kCodeWords, .block_length = &length, .caller_names = names, .caller_count = &nvars, .caller_capacity = kMaxVars, .mode = kModeExpressionText, .first_line = 7, .values_wanted = 1});
  ASSERT_EQ(error, kOk);
  EXPECT_EQ(code[kBlockFlagsWord], kBlockNoNames);
  EXPECT_EQ(code[kBlockNargoutWord], 1);
  EXPECT_EQ(code[kBlockFirstLineWord], 7);
  EXPECT_EQ(List(kBlockHeaderWords, length), "LoadVar 0; PushOne; plus; LeaveFrame");
}

// One expression text asked for several values, its count wanted: the call
// gives them all; a lone value cannot.
TEST_F(StatementTest, ExpressionTextWithSeveralValues) {
  Vars({"a"});
  int length = 0, count = 0;
  const std::string text = "size(a)";
  // size can return several values, so the request for 2 is passed on to the call and shows up
  // both in value_count and in the header.
  error = CompileFunction(ctx, {.text = text.data(), .length = static_cast<int>(text.size()), .block = code, .block_capacity = kCodeWords, .block_length = &length, .caller_names = names, .caller_count = &nvars, .caller_capacity = kMaxVars, .mode = kModeExpressionText, .first_line = 1, .values_wanted = 2, .value_count = &count});
  ASSERT_EQ(error, kOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(code[kBlockNargoutWord], 2);
  const std::string lone = "a";
  error = CompileFunction(ctx, {.text = lone.data(), .length = 1, .block = code, .block_capacity = kCodeWords, .block_length = &length, .caller_names = names, .caller_count = &nvars, .caller_capacity = kMaxVars, .mode = kModeExpressionText, .first_line = 1, .values_wanted = 2, .value_count = &count});
  EXPECT_EQ(error, kErrIncorrectNargout);
}

TEST_F(StatementTest, FunctionTableCompilesOnDemand) {
  int32_t index = -1;
  const std::string text = "function y = twice(x)\n y = 2 * x;\nendfunction\nfunction z = other()";
  // The entry has to exist before its source is compiled: DefineFunction hands out the index under
  // which CompileOnDemand stores the block.
  ASSERT_EQ(DefineFunction(ctx, "twice", -1, nullptr, 0, 0, false, false, false, 0, &index), kOk);
  ASSERT_EQ(CompileOnDemand(ctx, index, text.data(), static_cast<int>(text.size()), false, 1, false), kOk);
  // The entry holds an offset in 16-bit words from the code base, not a pointer, so the address is
  // worked out after the compile.
  const int16_t* block = reinterpret_cast<const int16_t*>(CodeBase(ctx)) + DefinitionTable(ctx)[index].code;
  char out[512];
  int start = FunctionBlockCodeStart(block);
  // Six words are enough: 2+2+1 bring the listing to StoreVar at word 5, which is still printed
  // whole, and it stops there.
  ListCode(ctx, block + start, 6, out, sizeof out);
  EXPECT_STREQ(out, "PushSmallInt 2; LoadVar 1; mtimes; StoreVar 0");
  // A caller sees the user function.
  Vars({"v"});
  // The call names the function by its name index rather than by its table index.
  EXPECT_EQ(Expr("twice(v)"), "LoadVar 0; CallFunction " + std::to_string(FindName(ctx, "twice", -1)) + " 1 1");
}

// Records that fill the records area ask for more memory (the driver then
// grows the engine and compiles again); a first statement that does not fit
// on its own is too large.
TEST_F(StatementTest, FullRecordsAreaIsOutOfMemory) {
  std::string text;
  for (int k = 0; k < 40; ++k) text += "x = x + 1;\n";
  // Forty statements cannot fit in 48 words, since each needs a header and its texts. The first
  // one does fit, which is what separates this error from the next.
  int32_t records[48];
  int used = 0, block_length = 0;
  EXPECT_EQ(ScanStatements(ctx, records, 48, &used, text.data(), static_cast<int>(text.size()), false,
                           nullptr, 0, &block_length, names, &nvars, kMaxVars, false, false, 1),
            kErrCompOutOfMemory);
  // The right side is 402 characters long, more than 100 words of text, so even an empty area of
  // 48 words cannot take it.
  const std::string long_statement = "y = [" + std::string(400, '1') + "];";
  EXPECT_EQ(ScanStatements(ctx, records, 48, &used, long_statement.data(),
                           static_cast<int>(long_statement.size()), false, nullptr, 0, &block_length,
                           names, &nvars, kMaxVars, false, false, 1),
            kErrExprTooLarge);
}

}  // namespace
}  // namespace compiler_statement_test
}  // namespace kvx
