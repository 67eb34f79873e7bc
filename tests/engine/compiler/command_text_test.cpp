// Command text: compiling into frames and the base workspace, code frames,
// the command line with its "_cli" library, text in the caller's scope and
// the data-only check.
#include <string>
#include <vector>

#include "engine/compiler/command_text.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "tests/support/library_text_fixture.h"

namespace kvx {
namespace {

// The tests compile calls to this function and inspect the code or the frame without running it,
// so a bare success code is enough.
int Dummy(EngineContext*, int, int, uintptr_t) { return kOk; }

// Registers a small library table, then lets each test compile text, look at the frame and the
// code left as current, and drop them with DiscardTextFrame before the next compile.
class CommandTextTest : public LibraryTextFixture {
 protected:
  CommandTextTest() {
    // Both counts are opened to kAnyCount so that a call in a test text, such as "pubmake(1)" or a
    // four-output "mysin(1)", cannot fail on its number of arguments. The aux word is what sets
    // the constructors, which get -1 or -2, apart from the plain functions, which get 0.
    auto entry = [](BuiltinFunction fn, const char* name, int32_t aux) {
      LibraryEntry e = Entry(fn, name, 0, 0);
      e.aux = aux;
      e.max_inputs = kAnyCount;
      e.max_outputs = kAnyCount;
      return e;
    };
    // A row without a function is a marker that opens a library: the three rows after "!pubtypes"
    // belong to it, and "hidmake" falls under "@hidtypes". Moving a row across a marker changes
    // the answers the data-only table expects.
    types_[0] = entry(nullptr, "!pubtypes", 0);
    types_[1] = entry(&Dummy, "pubmake", -1);
    types_[2] = entry(&Dummy, "zeros", 0);
    types_[3] = entry(&Dummy, "mysin", 0);
    types_[4] = entry(nullptr, "@hidtypes", 0);
    types_[5] = entry(&Dummy, "hidmake", -2);
    // The all-zero row ends the table; RegisterLibrary is given no row count.
    types_[6] = LibraryEntry{};
    EXPECT_EQ(RegisterLibrary(ctx, types_, true), kOk);
  }

  // The code words of the current code position up to its OpLeaveFrame.
  std::vector<int16_t> CurrentCode() {
    // Stays empty when the current code is not on the data stack, so a test that indexes the
    // result needs a successful compile first.
    std::vector<int16_t> words;
    if (ctx->code_position.region != kCodeRegionDataStack) return words;
    // The code offset counts bytes from the base of the data stack, hence the step through a byte
    // pointer before the code is read as 16-bit words.
    const auto* pc = reinterpret_cast<const int16_t*>(
        reinterpret_cast<const uint8_t*>(DataStackBase(ctx)) + ctx->code_position.offset);
    for (;;) {
      // Steps by whole instructions, so an operand word that happens to equal OpLeaveFrame does
      // not end the walk. The closing instruction is copied before the return, which lets tests
      // check back().
      const int64_t n = InstructionLength(pc);
      words.insert(words.end(), pc, pc + n);
      if (*pc == OpLeaveFrame) return words;
      pc += n;
    }
  }
  // Looked up again at each use, so no test holds a frame pointer across a compile that may grow
  // the frame.
  int32_t* Base() { return FrameAt(ctx, 0); }
  // The names follow the header and one word for each slot of the capacity, not of the variables
  // in use. The offset is in words up to there and in bytes after: slot 2 starts 2 *
  // kFrameNameBytes past the first name.
  std::string BaseName(int slot) {
    return reinterpret_cast<const char*>(Base() + kFrameHeaderWords + Base()[kFrameCapacity]) +
           kFrameNameBytes * slot;
  }

 private:
  LibraryEntry types_[7];
};

TEST_F(CommandTextTest, DataOnlyCodeTable) {
  struct Case {
    const char* text;
    bool data_only;
  } cases[] = {
      {"1", true},
      {"-2.5", true},
      {"'text'", true},
      {"[1 2; 3 4]", true},
      {"int8(5)", true},
      {"70000uint32", true},
      {"-5000000000int64", true},
      {"12345678901uint64", true},
      {"struct('a', 1)", true},
      {"[1 2]'", true},
      {"true", true},
      {"pi", true},
      {"inline('x+1')", true},
      {"zeros(2)", true},    // a library built-in named like an allowed core built-in
      {"pubmake(1)", true},  // constructor of a "!" library
      {"hidmake(1)", false},  // constructor under an "@" marker
      {"mysin(1)", false},
      {"sin(1)", false},
      {"numel(1)", false},
      {"userfn(1)", false},  // a user function
      {"ans", false},
      // Arithmetic only in the value writer's forms: complex elements and runs.
      {"1+2j", true},
      {"-3-4.5j", true},
      {"[1-2j, nan-1e999j]", true},
      {"single(1+2j)", true},
      {"7*ones(1,5)", true},
      {"int8(7)*ones(1,5)", true},
      {"1e20+1j", true},
      {"(int64(-2147483648)*int64(4294967296)+int64(0))", true},
      {"(int64(-2147483648).*int64(4294967296)+int64(0))", true},
      {"7int64.*ones(1,5)", true},
      // A zero imaginary part: the compiler pushes 0j as a plain 0.
      {"3+0j", true},
      {"3-0j", true},
      {"[1 2]+0j", true},
      {"[1+2j,3+0j; 4+0j,5-1j]", true},
      {"single([1+1j,2+0j])", true},
      // A product with the imaginary unit is an imaginary part.
      {"2.5*1j", true},
      {"1+0*1j", true},
      {"[1 2]-0.5*1j", true},
      // A NaN imaginary part: infinities that cancel.
      {"2+1e999j-1e999j", true},
      {"1+1", false},
      {"1-2", false},
      {"2j+1", false},
      {"1+2j+3", false},
      {"[1 2]+[3 4]", false},
      {"2*3", false},
      {"ones(1,2)*3", false},
      {"[1 2].*[3 4]", false},
      {"1+0*1", false},
      {"2*3+0j", false},
  };
  const std::string fn = "function y = userfn(x)\ny = x;\n";
  // Defined before the loop so that "userfn(1)" in the table compiles to a call of a known
  // function.
  ASSERT_EQ(DefineAndCompileFunction(ctx, "userfn", nullptr, 0, fn.data(), static_cast<int32_t>(fn.size()),
                                     1, false),
            kOk);
  // The whole table runs with line information off and on, because the verdict must not depend on
  // it.
  for (bool line_info : {false, true}) {
    SetLineInfoEnabled(ctx, line_info);
    for (const Case& c : cases) {
      int values = 0;
      ASSERT_EQ(CompileTextInCallerScope(ctx, c.text, -1, &values), kOk) << c.text;
      EXPECT_EQ(values, 1) << c.text;
      // Cleared first, so that a set flag afterwards can only come from IsDataOnlyCode. The check
      // is more than a query: for "[1 2; 3 4]" it sets this flag and the frame's kFrameSandbox
      // word, while for "1+1" both stay zero.
      ctx->code_position.data_only = 0;
      EXPECT_EQ(IsDataOnlyCode(ctx), c.data_only) << c.text;
      EXPECT_EQ(ctx->code_position.data_only != 0, c.data_only) << c.text;
      EXPECT_EQ(CurrentFrame(ctx)[kFrameSandbox] != 0, c.data_only) << c.text;
      ctx->code_position.data_only = 0;
      EXPECT_EQ(DiscardTextFrame(ctx), kOk);
      EXPECT_EQ(ctx->current_frame, 0);
      EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
    }
  }
}

TEST_F(CommandTextTest, FunctionBlocksMadeByDataTextAreSandboxed) {
  uint16_t block[5] = {kBlockTrusted, 0, 0, 1, 1};
  SandboxNewFunctionBlock(ctx, block);
  EXPECT_EQ(block[0], kBlockTrusted);  // ordinary code: unchanged
  ASSERT_EQ(CompileTextInCallerScope(ctx, "inline('x')", -1, nullptr), kOk);
  // Establishes that the current code counts as data; the same block that was left alone above
  // then has its first word turned from trusted to sandboxed.
  ASSERT_TRUE(IsDataOnlyCode(ctx));
  SandboxNewFunctionBlock(ctx, block);
  EXPECT_EQ(block[0], kBlockSandboxed);
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
}

TEST_F(CommandTextTest, TextInCallerScopeIsAListOfValues) {
  int values = 0;
  ASSERT_EQ(CompileTextInCallerScope(ctx, "1, 'two'", -1, &values), kOk);
  EXPECT_EQ(values, 2);
  EXPECT_EQ(CurrentFrame(ctx)[kFrameNargout], 2);
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
  const int32_t top = ctx->descriptor_top;
  // An assignment is not a value, so the compile fails, and it must clean up after itself: no
  // frame stays and the descriptor stack is back at the height noted before.
  EXPECT_NE(CompileTextInCallerScope(ctx, "y = 1", -1, &values), kOk);
  EXPECT_EQ(ctx->current_frame, 0);
  EXPECT_EQ(ctx->descriptor_top, top);
  // Names of the base workspace resolve: "ans" is its slot 0.
  ASSERT_EQ(CompileTextInCallerScope(ctx, "ans", -1, &values), kOk);
  EXPECT_EQ(CurrentCode()[0], OpLoadVar);
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
}

TEST_F(CommandTextTest, WorkspaceGrowsAndDropsUndefinedVariables) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "v" + std::to_string(i) + " = 1;\n";
  CommandTextOptions o;
  ASSERT_EQ(CompileCommandText(ctx, text.data(), static_cast<int32_t>(text.size()), o), kOk);
  EXPECT_GE(Base()[kFrameVariables], 41);  // "ans" and the forty
  EXPECT_GE(Base()[kFrameCapacity], 41);
  EXPECT_EQ(BaseName(0), "ans");
  EXPECT_EQ(BaseName(40), "v39");
  // The text's own frame is on top here, while the variables it names were added to the base frame
  // checked above.
  EXPECT_EQ(CurrentFrame(ctx)[kFrameOwnValues], 1);
  EXPECT_EQ(ctx->code_position.region, kCodeRegionDataStack);
  EXPECT_EQ(CurrentCode().back(), OpLeaveFrame);
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
  // None of them got a value, so the next text starts from "ans" again.
  ASSERT_EQ(CompileCommandText(ctx, "w = 2;", -1 + 7, o), kOk);
  EXPECT_EQ(Base()[kFrameVariables], 2);
  EXPECT_EQ(BaseName(1), "w");
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
}

TEST_F(CommandTextTest, ReturnVariablesEndsWithTheirStruct) {
  CommandTextOptions o;
  o.new_frame = true;
  o.return_variables = true;
  const std::string text = "a = 1; b = 2;";
  ASSERT_EQ(CompileCommandText(ctx, text.data(), static_cast<int32_t>(text.size()), o), kOk);
  const std::vector<int16_t> code = CurrentCode();
  ASSERT_GE(code.size(), 2u);
  EXPECT_EQ(code[code.size() - 2], 123);  // variables
  EXPECT_EQ(code.back(), OpLeaveFrame);
  // Only a and b: the new frame has variables of its own and, unlike the base workspace, no "ans"
  // in slot 0.
  EXPECT_EQ(CurrentFrame(ctx)[kFrameVariables], 2);
  // The struct is the frame's single result, although the text itself returns nothing.
  EXPECT_EQ(CurrentFrame(ctx)[kFrameNargout], 1);
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
  EXPECT_EQ(ctx->current_frame, 0);
}

TEST_F(CommandTextTest, CodeFrameRunsACopyUnderItsInputs) {
  ASSERT_EQ(PushReal(ctx, 1.0), kOk);
  ASSERT_EQ(PushReal(ctx, 2.0), kOk);
  const int16_t code[] = {OpPushOne, OpNop};
  // The two code words carry no OpLeaveFrame; the copy gets one appended.
  ASSERT_EQ(PushCodeFrame(ctx, code, 2, 2, 1, 3, 0, false), kOk);
  const std::vector<int16_t> copy = CurrentCode();
  EXPECT_EQ(copy, (std::vector<int16_t>{OpPushOne, OpNop, OpLeaveFrame}));
  const int32_t* f = CurrentFrame(ctx);
  EXPECT_EQ(f[kFrameVariables], 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f[kFrameHeaderWords + k], kUnboundSlot);
  EXPECT_EQ(ValuesAbove(ctx, FrameValuesStart(ctx, ctx->current_frame)), 3);  // code, then the inputs
  // Index 2 is the deepest of the three values, so the code lies below the inputs although they
  // were pushed first. Its three 16-bit words take 6 bytes and fit in one 8-byte data word.
  EXPECT_EQ(ReadDescriptor(ctx, 2).size, 1u);
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
}

TEST_F(CommandTextTest, CommandLineDefinesFunctionsInCli) {
  const std::string line = "function y = sq(x)\ny = x;\nendfunction\nz = 1;";
  // With the last argument true the call returns before the statements run, so kErrSuspended is
  // the success code here, and the compiled frame stays until it is discarded.
  EXPECT_EQ(ExecuteCommandLine(ctx, line.data(), static_cast<int32_t>(line.size()), true), kErrSuspended);
  const int32_t cli = Library("_cli");
  ASSERT_GE(cli, 0);
  const int32_t sq = Function("sq", cli);
  ASSERT_GE(sq, 0);
  EXPECT_GT(Def(sq).code, 0);
  EXPECT_TRUE(IsLibraryUsedBy(ctx, cli, 0));
  EXPECT_EQ(BaseName(1), "z");  // the statements compiled in the base workspace
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
  // A later line replaces the definition.
  const std::string again = "function y = sq(x)\ny = 2;\nendfunction";
  EXPECT_EQ(ExecuteCommandLine(ctx, again.data(), -1 + static_cast<int32_t>(again.size()) + 1, true),
            kErrSuspended);
  // The new body takes over the same function index instead of adding a second "sq".
  EXPECT_EQ(Function("sq", cli), sq);
  EXPECT_GT(Def(sq).code, 0);
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
  EXPECT_EQ(err, "");
}

TEST_F(CommandTextTest, CommandLineErrorsArePrintedWithTheirLine) {
  const std::string line = "x = 1;\ny = bad syntax here (;";
  // The fault is on the second line of the text, which is the 2 in the message. A failed line
  // leaves no frame, so nothing is discarded in this test.
  EXPECT_EQ(ExecuteCommandLine(ctx, line.data(), static_cast<int32_t>(line.size()), true), kErrSyntaxErr);
  EXPECT_EQ(err, "Syntax error (2)\n");
  EXPECT_EQ(ctx->current_frame, 0);
  EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
  err.clear();
  // "9x" starts with a digit and is refused as a name, whereas "nolib" below is well formed and
  // fails only when it is looked up.
  const std::string bad_use = "use 9x";
  EXPECT_EQ(ExecuteCommandLine(ctx, bad_use.data(), -1, true), kErrBadLibName);
  EXPECT_EQ(err, "Bad library name in \"use\" statement\n");
  err.clear();
  EXPECT_EQ(ExecuteCommandLine(ctx, "use nolib", -1, true), kErrLibNotFound);
  EXPECT_EQ(err, "Library not found 'nolib'\n");
}

TEST_F(CommandTextTest, CommandLineUsesLibraries) {
  // Has to be in place before the "use" line, which finds the library's source by this key.
  texts["tools"] = "function y = helper(x)\ny = x;\n";
  EXPECT_EQ(ExecuteCommandLine(ctx, "use tools", -1, true), kErrSuspended);
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
  const int32_t tools = Library("tools");
  ASSERT_GE(tools, 0);
  EXPECT_TRUE(IsLibraryUsedBy(ctx, tools, 0));
  EXPECT_GE(Function("helper", tools), 0);
}

// A long text finds its names through the compile's hash index: a name used
// again gets its first slot, and the workspace grows however many names are
// new.
TEST_F(CommandTextTest, ManyNamesKeepOneSlotEach) {
  CommandTextOptions o;
  std::string text = "first = 1;\n";
  for (int i = 0; i < 1000; ++i) {
    // Each line adds one new name and reads one already seen: v7 reads v3, and v0 reads itself.
    text += "v" + std::to_string(i) + " = v" + std::to_string(i / 2) + " + first;\n";
  }
  // Of the four outputs only w is new, so the line adds a single slot.
  text += "[v0, w, first, v999] = mysin(1);\n";
  ASSERT_EQ(CompileCommandText(ctx, text.data(), static_cast<int32_t>(text.size()), o), kOk);
  const int32_t before = 2;  // "ans" and "first"
  EXPECT_EQ(BaseName(1), "first");
  // That is 1003 slots: two from before, a thousand numbered names and w.
  EXPECT_EQ(Base()[kFrameVariables], before + 1001);  // v0 ... v999 and w
  EXPECT_EQ(BaseName(before), "v0");
  EXPECT_EQ(BaseName(before + 999), "v999");
  EXPECT_EQ(BaseName(before + 1000), "w");
  for (int slot = 0; slot < Base()[kFrameVariables]; ++slot) {
    // Comparing all 502,503 pairs is needless work, so each slot is checked against those 1, 98,
    // 195 and so on places further.
    for (int other = slot + 1; other < Base()[kFrameVariables]; other += 97) {
      EXPECT_NE(BaseName(slot), BaseName(other));
    }
  }
  EXPECT_EQ(DiscardTextFrame(ctx), kOk);
}

}  // namespace
}  // namespace kvx
