/*
 * Drives the core opcodes through DispatchCoreFunction, either directly with operand words or from
 * small bytecode functions, and checks the values, error codes and text they give. The fixture
 * registers the built-ins and then a write hook that appends standard output to its string, so
 * display opcodes can be checked as text. Inputs go on the stack before a dispatch and results are
 * read back by depth, so what one step leaves behind shifts what the next one reads. The last test
 * walks the dispatch table itself.
 */
#include "engine/interp/core_dispatch.h"

#include <cmath>

#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "tests/engine/interp/calls_test_support.h"

namespace kvx {
namespace {

// The write hook is a plain function without fixture state, so it reaches the running test's
// string through this pointer. It is null while no fixture is alive.
std::string* g_stdout = nullptr;

// Output to a descriptor other than 1 fails with 301, so misdirected text shows up as an error and
// not just as an empty string. The text is taken by its length n, not up to a terminating zero.
int CaptureStdout(EngineContext*, int32_t fd, const char* bytes, int32_t n, uintptr_t) {
  if (fd != 1) return 301;
  if (g_stdout != nullptr) g_stdout->append(bytes, static_cast<size_t>(n));
  return kOk;
}

class CoreDispatchTest : public CallsFixture {
 protected:
  CoreDispatchTest() {
    Register({});
    // The cast goes through void (*)() because compilers that warn about casts between unlike
    // function types accept that type as a neutral step.
    LibraryEntry hook = Entry("+write", reinterpret_cast<BuiltinFunction>(
                                            reinterpret_cast<void (*)()>(&CaptureStdout)),
                              1);
    RegisterTable({hook});
    g_stdout = &out;
  }
  // The string dies with the fixture, so the pointer is cleared to keep it from dangling.
  ~CoreDispatchTest() override { g_stdout = nullptr; }
  std::string out;
  // Pads the operands with zeros to four words, so a routine that reads a word the test did not
  // give sees 0 and not memory past the vector.
  int Dispatch(int opcode, std::initializer_list<int> operands = {}) {
    std::vector<int16_t> w;
    for (int x : operands) w.push_back(static_cast<int16_t>(x));
    w.resize(4, 0);
    return DispatchCoreFunction(ctx, opcode, w.data());
  }
};

TEST_F(CoreDispatchTest, ConstantsComputedByTheLoop) {
  struct Case {
    int opcode;
    double re, im;
  } cases[] = {
      {3, 0, 1},
      {4, 3.141592653589793, 0},
      {5, 1.618033988749895, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Dispatch(c.opcode), kOk) << c.opcode;
    double re = 0, im = 0;
    ASSERT_EQ(GetComplexScalar(ctx, 0, &re, &im), kOk);
    EXPECT_EQ(re, c.re) << c.opcode;
    EXPECT_EQ(im, c.im) << c.opcode;
  }
  ASSERT_EQ(Dispatch(348), kOk);
  EXPECT_EQ(TopText(), "KVX 6.0");
}

TEST_F(CoreDispatchTest, RealDropsTheImaginaryPartAndRefusesObjectsAsWrongType) {
  ASSERT_EQ(PushComplex(ctx, 2, 3), kOk);
  ASSERT_EQ(Dispatch(128), kOk);
  // The imaginary part must be gone, not merely zero: real(2+3i) has to leave a plain matrix with
  // no flags set.
  EXPECT_TRUE(IsPlainMatrix(ctx, 0));
  EXPECT_EQ(ReadDescriptor(ctx, 0).flags, 0u);
  EXPECT_EQ(Real(), 2);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  EXPECT_EQ(Dispatch(128), kErrWrongType46);
}

TEST_F(CoreDispatchTest, NarginAndNargout) {
  // probe(a, b) -> [y, z]: y = nargin, z = nargout.
  DefineUserFunction("probe", 2, 2,
                     Code().Op(120, {0}).Op(OpStoreVar, {0}).Op(121, {0}).Op(OpStoreVar, {1}).Op(OpReturn));
  const int32_t probe = Intern("probe");
  // Two inputs and two results are asked for, so both counts read 2. With operand 0, opcodes 120
  // and 121 report on the running call.
  ASSERT_EQ(Run(Code().Op(OpPushOne).Op(OpPushOne).Op(OpCallFunction, {probe, 2, 2})), kOk);
  EXPECT_EQ(Real(0), 2);
  EXPECT_EQ(Real(1), 2);
  DropValues(ctx, 0, 2);
  ASSERT_EQ(Run(Code().Op(OpPushOne).Op(OpCallFunction, {probe, 1, 1})), kOk);
  // One input and one result: the value left is y, which is nargin and so 1.
  EXPECT_EQ(Real(0), 1);
  DropValues(ctx, 0, 1);
  // nargin('probe') and nargout('probe'): the declared counts.
  PushString("probe");
  // With operand 1 the opcode takes a function name from the stack instead of looking at the
  // running call.
  ASSERT_EQ(Dispatch(120, {1}), kOk);
  EXPECT_EQ(Real(), 2);
  PushString("probe");
  ASSERT_EQ(Dispatch(121, {1}), kOk);
  EXPECT_EQ(Real(), 2);
}

TEST_F(CoreDispatchTest, AssertTakesTheTruthOfItsFirstInput) {
  struct Case {
    const char* what;
    std::vector<double> numbers;  // the condition first
    const char* message;          // a format after the condition, or null
    int error;
  } cases[] = {
      {"false alone", {0}, nullptr, kErrAssert},
      {"true with a message", {1}, "x", kOk},
      {"true alone", {1}, nullptr, kOk},
  };
  for (const Case& c : cases) {
    const int32_t before = ctx->descriptor_top;
    ASSERT_EQ(PushReal(ctx, c.numbers[0]), kOk);
    int n = 1;
    if (c.message != nullptr) {
      PushString(c.message);
      ++n;
    }
    // The operand tells the routine how many stack values belong to the call: 1 for the condition
    // alone, 2 with a message.
    EXPECT_EQ(Dispatch(349, {n}), c.error) << c.what;
    if (c.error == kOk) {
      EXPECT_EQ(ctx->descriptor_top, before) << c.what;
    }
    // A failed assert may leave its inputs on the stack, so the top is reset by hand before the
    // next row.
    ctx->descriptor_top = before;
  }
  // assert(false, 'bad input') raises the message.
  ASSERT_EQ(PushReal(ctx, 0), kOk);
  PushString("bad input");
  // The code is tested only for being an error; what matters is that GetErrorText turns it back
  // into the message.
  const int e = Dispatch(349, {2});
  EXPECT_NE(e, kOk);
  char text[64];
  size_t len = 0;
  GetErrorText(ctx, e, true, text, sizeof text, &len);
  EXPECT_STREQ(text, "bad input");
}

TEST_F(CoreDispatchTest, IntegerClassesReportWrongTypeForMethods) {
  ASSERT_EQ(PushReal(ctx, 5), kOk);
  ASSERT_EQ(Dispatch(216), kOk);  // uint8
  ArrayBlockView v;
  ASSERT_TRUE(ReadArrayBlock(ctx, 0, &v));
  EXPECT_EQ(v.cls, kClassUint8);
  EXPECT_EQ(v.elements[0], 5);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  // A struct is refused with the wrong-type code, which is what lets a class method take over the
  // conversion.
  EXPECT_EQ(Dispatch(213), kErrWrongType46);
}

TEST_F(CoreDispatchTest, FevalCallsTheFunctionValueUnderItsArguments) {
  DefineUserFunction("first", 1, 1, Code().Op(OpLoadVar, {1}).Op(OpStoreVar, {0}).Op(OpReturn));
  Code code;
  // The name is pushed before the argument and so lies under it. The count 2 covers both the name
  // and the argument 4; the 1 asks for one result. The function copies variable 1, its input, to
  // variable 0, its output.
  code.Text(OpPushText, "first").Op(OpPushSmallInt, {4}).Op(317, {2, 1});
  ASSERT_EQ(Run(code), kOk);
  ASSERT_EQ(Values(), 1);
  EXPECT_EQ(Real(), 4);
  // builtin() resolves built-ins only.
  Code builtinOnly;
  // Same stack and counts as above, but the user function must not be found.
  builtinOnly.Text(OpPushText, "first").Op(OpPushSmallInt, {4}).Op(318, {2, 1});
  EXPECT_EQ(Run(builtinOnly), kErrUndefFun);
}

TEST_F(CoreDispatchTest, StatementResultsAreStoredAndDisplayed) {
  EnterFunction(1);
  // x = 3 without a semicolon: stored, then the name line and the value.
  ASSERT_EQ(PushReal(ctx, 3), kOk);
  ASSERT_EQ(Dispatch(OpStoreDisplayVar, {0}), kOk);
  EXPECT_NE(out.find(" =\n"), std::string::npos) << out;
  EXPECT_NE(out.find("3"), std::string::npos) << out;
  EXPECT_EQ(Values(), 0);
  ASSERT_EQ(Dispatch(OpDisplayVar, {0}), kOk);  // x alone
  EXPECT_EQ(Values(), 0);
  // A call that gives nothing stores and displays nothing.
  out.clear();
  ASSERT_EQ(PushVoid(ctx), kOk);
  ASSERT_EQ(Dispatch(OpStoreDisplayVar, {0}), kOk);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Values(), 0);
  // A free list: all but the last element shown with disp, the last stored.
  out.clear();
  ASSERT_EQ(PushReal(ctx, 11), kOk);
  ASSERT_EQ(PushReal(ctx, 22), kOk);
  ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), kOk);
  // ReadDescriptor returns a copy, so the changed aux takes effect only when it is written back.
  // The change turns the packed list into a free list.
  ValueDescriptor fl = ReadDescriptor(ctx, 0);
  fl.aux = kContainerFreeList;
  WriteDescriptor(ctx, 0, fl);
  ASSERT_EQ(Dispatch(OpStoreDisplayVar, {0}), kOk);
  EXPECT_EQ(Values(), 0);
  // The expected order is 11, the name line, then 22. The name needs no check against npos: it
  // must be less than last, which was found.
  const size_t first = out.find("11"), name = out.find(" =\n"), last = out.find("22");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(last, std::string::npos) << out;
  EXPECT_LT(first, name) << out;
  EXPECT_LT(name, last) << out;
  // An object is refused so that its disp method can run.
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  // An interned class name in aux is what makes this struct an object.
  d.aux = static_cast<uint32_t>(Intern("A"));
  WriteDescriptor(ctx, 0, d);
  EXPECT_EQ(Dispatch(OpDisplayResult, {0}), kErrWrongType46);
}

TEST_F(CoreDispatchTest, TextRoutinesReceiveTheirCounts) {
  PushString("a%sc");
  PushString("b");
  // The count 2 covers the format and its one argument, giving "a" + "b" + "c".
  ASSERT_EQ(Dispatch(45, {2}), kOk);  // sprintf
  EXPECT_EQ(TopText(), "abc");
  PushString("x\n");
  ASSERT_EQ(Dispatch(46, {1, -1}), kOk);  // fprintf as a statement
  EXPECT_EQ(out, "x\n");
}

TEST_F(CoreDispatchTest, EveryRowHasARoutineAndIsFoundByItsOpcode) {
  for (int i = 0; i < CoreDispatchRowCount(); ++i) {
    const CoreDispatchRow& row = CoreDispatchRowAt(i);
    EXPECT_LE(row.argc, kMaxCoreRoutineArgs);
    EXPECT_NE(row.call, nullptr) << row.opcode;
    // Comparing addresses also catches two rows that share an opcode, since the lookup can return
    // only one of them.
    EXPECT_EQ(FindCoreDispatchRow(row.opcode), &row);
  }
  // Language opcodes the loop runs itself have no row; 336 is reserved.
  EXPECT_EQ(FindCoreDispatchRow(OpJump), nullptr);
  EXPECT_EQ(Dispatch(336), kErrNotSupported);
}

}  // namespace
}  // namespace kvx
