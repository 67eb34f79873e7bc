#include "engine/interp/calls.h"

#include <algorithm>
#include "engine/compiler/library_text.h"

#include "engine/core/containers.h"
#include "engine/core/plain_calls.h"
#include "engine/core/stack_ops.h"
#include "engine/interp/name_resolution.h"
#include "engine/core/variables.h"
#include "tests/support/frames_test_support.h"
#include "tests/engine/interp/calls_test_support.h"

namespace kvx {
namespace calls_test {
namespace {

// What the test built-ins saw at each call.
struct Seen {
  int nargin;
  int nargout;
  uintptr_t selector;
  int32_t type;
};
std::vector<Seen>* g_seen = nullptr;

int Record(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  if (g_seen) g_seen->push_back({nargin, nargout, selector, ctx->running_library_type});
  return kOk;
}

// Pushes nargout values 1, 2, ... (first result on top) after dropping its inputs.
int Counting(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  Record(ctx, nargin, nargout, selector);
  DropValues(ctx, 0, nargin);
  for (int i = std::max(nargout, 1); i >= 1; --i) {
    if (int e = PushReal(ctx, i); e != kOk) return e;
  }
  return kOk;
}

int Suspends(EngineContext*, int, int, uintptr_t) { return kErrSuspended; }

// Calls the function named by its one input with the argument 5, asking
// for two results; entered again, it sums state and results into one value.
int Mapper(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  Record(ctx, nargin, nargout, selector);
  if (nargin >= 0) {
    if (int e = PushReal(ctx, 100); e != kOk) return e;  // its own state
    if (int e = PushReal(ctx, 5); e != kOk) return e;
    return CallFunctionValue(ctx, 2, 1, 2, true);
  }
  double first = 0, second = 0, state = 0;
  EXPECT_EQ(GetRealScalar(ctx, 0, &first), kOk);
  EXPECT_EQ(GetRealScalar(ctx, 1, &second), kOk);
  EXPECT_EQ(GetRealScalar(ctx, 2, &state), kOk);
  DropValues(ctx, 0, ~nargin + 2);  // results, state, the name
  return PushReal(ctx, state + 10 * first + second);
}

// Runs a function by name from inside a run: the outer loop runs it.
int ByName(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  Record(ctx, nargin, nargout, selector);
  if (nargin < 0) return kOk;  // the function's one result stays
  return CallFunctionByName(ctx, "twice", 0, nargin, 1, false, 0);
}

// Calls the function named by its one input three times, with 1, 2 and 3,
// and gives the sum of the results. State above the name: count, sum.
int ThreeTimes(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  Record(ctx, nargin, nargout, selector);
  double count = 0, sum = 0;
  if (nargin < 0) {
    double result = 0;
    EXPECT_EQ(PopRealScalar(ctx, &result), kOk);
    EXPECT_EQ(PopRealScalar(ctx, &sum), kOk);
    EXPECT_EQ(PopRealScalar(ctx, &count), kOk);
    sum += result;
    if (count == 3) {
      DropValues(ctx, 0, 1);  // the name
      return PushReal(ctx, sum);
    }
  }
  count += 1;
  for (double x : {count, sum, count}) {
    if (int e = PushReal(ctx, x); e != kOk) return e;
  }
  return CallFunctionValue(ctx, 3, 1, 1, true);
}

// Applies the function value given as its one input to 5 and gives the result.
int ApplyToFive(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  Record(ctx, nargin, nargout, selector);
  if (nargin >= 0) {
    if (int e = PushReal(ctx, 5); e != kOk) return e;
    return CallFunctionValue(ctx, 1, 1, 1, true);
  }
  DropValues(ctx, 1, 1);  // the function value under the result
  return kOk;
}

// Pushes the inline function x -> x (no source text, no captured value).
void PushIdentityInline(EngineContext* ctx) {
  const int16_t block[] = {static_cast<int16_t>(kBlockNoNames), 2, 1, 1, 1, 1,
                           OpLoadVar, 1, OpStoreVar, 0, OpReturn};
  const int16_t words = static_cast<int16_t>(sizeof block / 2);
  uint8_t* data = nullptr;
  ASSERT_EQ(PushBlock(ctx, kBlockInlineFunction, 2 + 2 * words + 2, &data), kOk);
  std::memcpy(data, &words, 2);
  std::memcpy(data + 2, block, sizeof block);
  const int16_t sourceLength = 0;
  std::memcpy(data + 2 + sizeof block, &sourceLength, 2);
}

class CallsTest : public CallsFixture {
 protected:
  CallsTest() {
    g_seen = &seen;
    Register({});
  }
  ~CallsTest() override { g_seen = nullptr; }
  std::vector<Seen> seen;
};

TEST_F(CallsTest, LibraryEntriesAreNumberedOverTheRegistry) {
  // Registered later at the front: the five-entry table comes first.
  std::vector<LibraryEntry> ten, five;
  for (int i = 0; i < 10; ++i) ten.push_back(Entry("ten", &Record, 0, kAnyCount, 0, kAnyCount, 0, 100 + i));
  for (int i = 0; i < 5; ++i) five.push_back(Entry("five", &Record, 0, kAnyCount, 0, kAnyCount, -i, 200 + i));
  RegisterTable(ten);
  RegisterTable(five);
  struct Case {
    int opcode;
    int result;
    uintptr_t selector;
    int32_t type;
  } cases[] = {
      {351, kOk, 200, LibraryTypeId(0, 0)},
      {355, kOk, 204, LibraryTypeId(0, 4)},
      {356, kOk, 100, LibraryTypeId(1, 0)},
      {365, kOk, 109, LibraryTypeId(1, 0)},
      {350, kErrIllegal, 0, 0},
  };
  for (const Case& c : cases) {
    seen.clear();
    EXPECT_EQ(CallLibraryFunction(ctx, c.opcode, 2, 1), c.result) << c.opcode;
    if (c.result != kOk) continue;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].nargin, 2);
    EXPECT_EQ(seen[0].nargout, 1);
    EXPECT_EQ(seen[0].selector, c.selector);
    EXPECT_EQ(seen[0].type, c.type);
  }
  // The two registered tables hold 15 entries, the fixture's own two more.
  EXPECT_EQ(CallLibraryFunction(ctx, 351 + 17, 0, 0), kErrIllegal);
  EXPECT_EQ(Run(Code().Op(351 + 17, {0, 0})), kErrNotSupported);
}

TEST_F(CallsTest, BuiltinByPointerTakesTheFirstEntrySelector) {
  RegisterTable({Entry("a", &Counting, 0, kAnyCount, 0, kAnyCount, -3, 41),
                 Entry("b", &Counting, 0, kAnyCount, 0, kAnyCount, 0, 42)});
  ctx->default_selector = 9;
  ctx->running_library_type = 1234;
  ASSERT_EQ(CallBuiltinByPointer(ctx, &Counting, 0, 1), kOk);
  ASSERT_EQ(CallBuiltinByPointer(ctx, &Record, 0, 1), kOk);  // registered nowhere
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].selector, 41u);
  EXPECT_EQ(seen[0].type, LibraryTypeId(0, -3));
  EXPECT_EQ(seen[1].selector, 9u);
  EXPECT_EQ(seen[1].type, LibraryTypeId(0, -3));  // left as it was
}

TEST_F(CallsTest, SuspendingBuiltinLeavesThePositionPastItsInstruction) {
  RegisterTable({Entry("wait", &Suspends)});
  const int16_t* at = Load(Code().Op(351, {0, 0}).Op(OpPushOne).Op(OpEndThread));
  ASSERT_EQ(ExecuteBytecode(ctx, 0), kErrSuspended);
  EXPECT_EQ(GetCodePointer(ctx), at + 3);
  ASSERT_EQ(ExecuteBytecode(ctx, 0), kOk);
  EXPECT_EQ(Real(), 1);
}

// twice(x) -> [y, z]: y = x, z = 7 (no operators needed).
constexpr int kX = 2;
Code TwiceBody() {
  return Code().Op(OpLoadVar, {kX}).Op(OpStoreVar, {0}).Op(OpPushSmallInt, {7}).Op(OpStoreVar, {1}).Op(OpReturn);
}

TEST_F(CallsTest, CallFunctionInstructionLeavesTheFirstResultOnTop) {
  DefineUserFunction("twice", 1, 2, TwiceBody());
  const int32_t name = Intern("twice");
  ASSERT_EQ(Run(Code().Op(OpPushSmallInt, {3}).Op(OpCallFunction, {name, 1, 2})), kOk);
  ASSERT_EQ(Values(), 2);
  EXPECT_EQ(Real(0), 3);
  EXPECT_EQ(Real(1), 7);
}

// A call site resolved once still follows the function table: a user
// function defined after the first call replaces the built-in, one removed
// gives it back, one defined again under the same name is called anew.
TEST_F(CallsTest, CallsByNameFollowFunctionsDefinedAndRemovedLater) {
  RegisterTable({Entry("twice", &Counting, 0, kAnyCount, 0, kAnyCount)});
  const int32_t name = Intern("twice");
  const Code call = Code().Op(OpPushSmallInt, {3}).Op(OpCallFunction, {name, 1, 1});
  const Code eight = Code().Op(OpPushSmallInt, {8}).Op(OpStoreVar, {0}).Op(OpReturn);
  struct Step {
    const char* what;
    int change;  // 0 none, 1 define TwiceBody, 2 remove the last function, 3 define `eight`
    double top;
    size_t builtin_calls;
  } steps[] = {
      {"built-in", 0, 1, 1},       {"built-in again", 0, 1, 1},
      {"user function", 1, 3, 0},  {"user function again", 0, 3, 0},
      {"removed", 2, 1, 1},        {"defined anew", 3, 8, 0},
  };
  for (const Step& s : steps) {
    if (s.change == 1) DefineUserFunction("twice", 1, 2, TwiceBody());
    if (s.change == 2) RemoveLastFunction(ctx);
    if (s.change == 3) DefineUserFunction("twice", 1, 1, eight);
    seen.clear();
    ASSERT_EQ(Run(call), kOk) << s.what;
    ASSERT_EQ(Values(), 1) << s.what;
    EXPECT_EQ(Real(0), s.top) << s.what;
    EXPECT_EQ(seen.size(), s.builtin_calls) << s.what;
    DropValues(ctx, 0, 1);
  }
}

// A library that starts using another one after a call site was resolved:
// the next call finds the user function of the used library.
TEST_F(CallsTest, CallsByNameFollowALibraryThatIsUsedLater) {
  RegisterTable({Entry("twice", &Counting, 0, kAnyCount, 0, kAnyCount)});
  int32_t other = -1;
  ASSERT_EQ(FindOrAddLibrary(ctx, "other", -1, true, &other), kOk);
  DefineUserFunction("twice", 1, 2, TwiceBody(), nullptr, kBlockNoNames, 0, other);
  const int32_t name = Intern("twice");
  const Code call = Code().Op(OpPushSmallInt, {3}).Op(OpCallFunction, {name, 1, 1});
  const std::string use = "use other\n";
  for (const bool used : {false, true}) {
    if (used) {
      ASSERT_EQ(RegisterLibraryUses(ctx, 0, use.data(), static_cast<int32_t>(use.size()), nullptr,
                                    1, false, false),
                kOk);
    }
    seen.clear();
    ASSERT_EQ(Run(call), kOk) << used;
    EXPECT_EQ(Real(0), used ? 3 : 1) << used;
    EXPECT_EQ(seen.size(), used ? 0u : 1u) << used;
    DropValues(ctx, 0, 1);
  }
}

TEST_F(CallsTest, CallFunctionInstructionReachesBuiltinsThroughStubs) {
  RegisterTable({Entry("two", &Counting, 0, kAnyCount, 2, 3)});
  const int32_t two = Intern("two"), pi = Intern("pi");
  struct Case {
    const char* name;
    Code code;
    std::vector<double> top;  // from the top down
    int nargout;              // what the built-in was asked for
  } cases[] = {
      {"library, two results", Code().Op(OpPushOne).Op(OpCallFunction, {two, 1, 2}), {1, 2}, 2},
      {"library as a statement asks for its minimum", Code().Op(OpCallFunction, {two, 0, -1}), {1}, 2},
      {"core built-in", Code().Op(OpCallFunction, {pi, 0, 1}), {3.141592653589793}, -100},
  };
  for (Case& c : cases) {
    seen.clear();
    const int32_t before = ctx->descriptor_top;
    ASSERT_EQ(Run(c.code), kOk) << c.name;
    ASSERT_EQ((ctx->descriptor_top - before) / kDescriptorWords, static_cast<int>(c.top.size())) << c.name;
    for (size_t i = 0; i < c.top.size(); ++i) EXPECT_EQ(Real(static_cast<int>(i)), c.top[i]) << c.name;
    if (c.nargout != -100) {
      ASSERT_EQ(seen.size(), 1u) << c.name;
      EXPECT_EQ(seen[0].nargout, c.nargout) << c.name;
    }
    DropValues(ctx, 0, static_cast<int32_t>(c.top.size()));
  }
  // More results than the built-in can give.
  EXPECT_EQ(Run(Code().Op(OpCallFunction, {two, 0, 4})), kErrTooManyArgout);
}

TEST_F(CallsTest, BindingErrorsOfCallsByName) {
  DefineUserFunction("twice", 1, 2, TwiceBody());
  const int32_t name = Intern("twice"), nosuch = Intern("nosuch");
  struct Case {
    const char* what;
    Code code;
    int error;
  } cases[] = {
      {"too many inputs", Code().Op(OpPushOne).Op(OpPushOne).Op(OpCallFunction, {name, 2, 1}), kErrTooManyArgin},
      {"too many outputs", Code().Op(OpPushOne).Op(OpCallFunction, {name, 1, 3}), kErrTooManyArgout},
      {"unknown name", Code().Op(OpCallFunction, {nosuch, 0, 1}), kErrUndefFun},
  };
  for (Case& c : cases) EXPECT_EQ(Run(c.code), c.error) << c.what;
}

TEST_F(CallsTest, ReenteredBuiltinGetsTheComplementOfTheResultCount) {
  DefineUserFunction("twice", 1, 2, TwiceBody());
  RegisterTable({Entry("mapper", &Mapper, 0, kAnyCount, 0, kAnyCount, 0, 55)});
  Code code;
  code.Text(OpPushText, "twice").Op(351, {1, 1});
  ASSERT_EQ(Run(code), kOk);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].nargin, -3);
  EXPECT_EQ(seen[1].nargout, 1);
  EXPECT_EQ(seen[1].selector, 55u);
  ASSERT_EQ(Values(), 1);
  EXPECT_EQ(Real(), 100 + 10 * 5 + 7);  // state, first result 5, second 7
}

TEST_F(CallsTest, CallFunctionByName) {
  DefineUserFunction("twice", 1, 2, TwiceBody());
  // From native code: runs at once.
  ASSERT_EQ(PushReal(ctx, 4), kOk);
  ASSERT_EQ(CallFunctionByName(ctx, "twice", 0, 1, 2, false, 0), kOk);
  EXPECT_EQ(Real(0), 4);
  EXPECT_EQ(Real(1), 7);
  DropValues(ctx, 0, 2);
  // Unknown: 121 printed with the name, no code position left.
  EXPECT_EQ(CallFunctionByName(ctx, "nosuch", 0, 0, 1, false, 0), kErrUndefFun);
  EXPECT_NE(output.err.find("Undefined function 'nosuch'\n"), std::string::npos) << output.err;
  EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
  // A binding error leaves the caller's frame current.
  const int32_t frame = ctx->current_frame;
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  EXPECT_EQ(CallFunctionByName(ctx, "twice", 0, 2, 1, false, 0), kErrTooManyArgin);
  EXPECT_EQ(ctx->current_frame, frame);
  EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
  DropValues(ctx, 0, 2);
  // From a built-in while running: the outer loop runs it.
  RegisterTable({Entry("byname", &ByName)});
  ASSERT_EQ(Run(Code().Op(OpPushSmallInt, {6}).Op(351, {1, 1}).Op(OpPushOne)), kOk);
  ASSERT_EQ(Values(), 2);
  EXPECT_EQ(Real(0), 1);
  EXPECT_EQ(Real(1), 6);
}

TEST_F(CallsTest, CallValueExpandsFreeListsAndTakesTheFevalForm) {
  RegisterTable({Entry("count", &Counting)});
  auto pushFreeList = [&](int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(PushReal(ctx, i), kOk);
    ASSERT_EQ(PackList(ctx, n, false, nullptr, 0), kOk);
    ValueDescriptor d = ReadDescriptor(ctx, 0);
    d.aux = kContainerFreeList;
    WriteDescriptor(ctx, 0, d);
  };
  // Function value on top of its arguments: 1, a free list of 3, 1.
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  pushFreeList(3);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  PushString("count");
  ASSERT_EQ(Run(Code().Op(OpCallValue, {4, 1})), kOk);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].nargin, 5);
  DropValues(ctx, 0, 1);
  // feval form: the function value is the deepest item, an empty matrix on top.
  seen.clear();
  PushString("count");
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  ASSERT_EQ(PushEmpty(ctx), kOk);
  ASSERT_EQ(Run(Code().Op(OpCallValue, {3, 1})), kOk);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].nargin, 1);
}

TEST_F(CallsTest, FunctionReferenceIsCalledInItsLibrary) {
  DefineUserFunction("twice", 1, 2, TwiceBody());
  Code code;
  code.Op(OpPushSmallInt, {9}).Text(OpPushText, "twice").Op(OpMakeFunctionRef, {0}).Op(OpCallValue, {2, 1});
  ASSERT_EQ(Run(code), kOk);
  ASSERT_EQ(Values(), 1);
  EXPECT_EQ(Real(), 9);
  EXPECT_EQ(Run(Code().Op(OpPushOne).Op(OpMakeFunctionRef, {0})), kErrWrongType46);
}

TEST_F(CallsTest, BuiltinCallingThreeTimesIsEnteredThreeMoreTimes) {
  DefineUserFunction("twice", 1, 2, TwiceBody());
  RegisterTable({Entry("three", &ThreeTimes)});
  Code code;
  code.Text(OpPushText, "twice").Op(351, {1, 1});
  ASSERT_EQ(Run(code), kOk);
  ASSERT_EQ(seen.size(), 4u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(seen[i].nargin, -2) << i;
  ASSERT_EQ(Values(), 1);
  EXPECT_EQ(Real(), 1 + 2 + 3);
}

TEST_F(CallsTest, CompiledFunctionsCallFunctionsAndBuiltinsByName) {
  RegisterTable({Entry("lib", &Counting)});
  const std::string g = "function y = g(x)\n y = x;\n";
  const std::string f = "function [a, b] = f(x)\n a = g(x);\n b = lib(x);\n";
  ASSERT_EQ(DefineAndCompileFunction(ctx, "g", nullptr, 0, g.data(), static_cast<int32_t>(g.size()), 1, false), kOk);
  ASSERT_EQ(DefineAndCompileFunction(ctx, "f", nullptr, 0, f.data(), static_cast<int32_t>(f.size()), 1, false), kOk);
  ASSERT_EQ(PushReal(ctx, 6), kOk);
  ASSERT_EQ(CallFunctionByName(ctx, "f", 0, 1, 2, false, 0), kOk) << output.err;
  EXPECT_EQ(Real(0), 6);  // a: from g
  EXPECT_EQ(Real(1), 1);  // b: the built-in's first result
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].nargin, 1);
  EXPECT_EQ(seen[0].nargout, 1);
}

TEST_F(CallsTest, InlineFunctionsAreCalledFromCodeAndFromBuiltins) {
  // From code: the inline function on top of its argument.
  ASSERT_EQ(PushReal(ctx, 4), kOk);
  PushIdentityInline(ctx);
  ASSERT_EQ(Run(Code().Op(OpCallValue, {2, 1})), kOk);
  ASSERT_EQ(Values(), 1);
  EXPECT_EQ(Real(), 4);
  DropValues(ctx, 0, 1);
  // From a built-in, which is entered again with the one result.
  RegisterTable({Entry("apply", &ApplyToFive)});
  PushIdentityInline(ctx);
  ASSERT_EQ(Run(Code().Op(351, {1, 1})), kOk);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].nargin, -2);
  ASSERT_EQ(Values(), 1);
  EXPECT_EQ(Real(), 5);
}

TEST_F(CallsTest, SandboxedFramesCallOnlyEntriesAfterAnAllowingMarker) {
  RegisterTable({Entry("before", &Record), Entry("!open", nullptr), Entry("allowed", &Record),
                 Entry("@closed", nullptr), Entry("refused", &Record), Entry("!again", nullptr),
                 Entry("later", &Record), Entry("method", &Record, 0, kAnyCount, 0, kAnyCount, 3),
                 Entry("=feature", nullptr)});
  struct Case {
    int opcode;
    bool sandboxed;
    int error;
  } cases[] = {
      {351, true, kErrSecViolation},  // before any marker
      {353, true, kOk},
      {355, true, kErrSecViolation},
      {357, true, kOk},
      {351, false, kOk},
      {355, false, kOk},
      {358, false, kErrWrongType46},  // a method entry is not callable
      {359, false, kErrIllegal},      // nor a feature
  };
  for (const Case& c : cases) {
    CurrentFrame(ctx)[kFrameSandbox] = c.sandboxed ? 1 : 0;
    EXPECT_EQ(Run(Code().Op(c.opcode, {0, 0})), c.error) << c.opcode << " " << c.sandboxed;
  }
}


}  // namespace
}  // namespace calls_test
}  // namespace kvx

namespace kvx {
namespace calls_test {
namespace {

int resumed_nargin = 0;
int ResumedBuiltin(EngineContext*, int nargin, int, uintptr_t) {
  resumed_nargin = nargin;
  return kOk;
}

// The short entry of a call from running code builds the frame, slots,
// stacks and heap that the general entry builds, with names or without,
// for every argument count it takes and one it leaves to the general
// entry; with no heap room for every argument it leaves the stacks, the
// frames and the free heap as they were. A last scalar argument given to
// the entry unpushed ends as its push and the general entry leave it, and
// so does the entry of a site's frame shape for real scalar arguments,
// which leaves any other pushed argument to the general entry.
TEST_F(CallsTest, PlainEntryBuildsTheFrameOfTheGeneralEntry) {
  struct Case {
    const char* what;
    int nargs;       // values passed (the function takes 4)
    int r;           // results asked for
    uint16_t flags;  // of the block
    int heap_left;   // > 0: free heap words left before the call
    bool unpushed = false;  // the last argument, a real scalar, given to the short entry unpushed
    bool shaped = false;    // ... to the entry of the site's frame shape (ScalarCallShape)
    bool text = true;       // the second argument, when pushed, is a text
  };
  const Case cases[] = {
      {"no argument", 0, 1, 0, 0},
      {"one argument, statement", 1, -1, 0, 0},
      {"three arguments", 3, 1, 0, 0},
      {"three arguments, no names", 3, 1, kBlockNoNames, 0},
      {"four arguments", 4, 1, 0, 0},
      {"room for two of three blocks", 3, 1, 0, 8 + 5},
      {"one scalar unpushed", 1, 1, 0, 0, true},
      {"one scalar unpushed, statement, no names", 1, -1, kBlockNoNames, 0, true},
      {"one scalar unpushed, no heap room", 1, 1, 0, 3, true},
      {"two arguments, the scalar unpushed", 2, 1, 0, 0, true},
      {"three arguments, the scalar unpushed, statement", 3, -1, 0, 0, true},
      {"three arguments, the scalar unpushed, no names", 3, 1, kBlockNoNames, 0, true},
      {"two arguments, the scalar unpushed, room for one of their blocks", 2, 1, 0, 6, true},
      {"shaped, one scalar", 1, 1, 0, 0, true, true},
      {"shaped, two scalars", 2, 1, 0, 0, true, true},
      {"shaped, three scalars, statement, no names", 3, -1, kBlockNoNames, 0, true, true, false},
      {"shaped, three scalars, no heap room", 3, 1, 0, 3, true, true, false},
      {"shaped, two scalars, room for one of their blocks", 2, 1, 0, 6, true, true},
      {"shaped, a text pushed", 3, 1, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("f_") + std::to_string(&c - cases);
    const int32_t index =
        DefineUserFunction(name.c_str(), 4, 1, TwiceBody(), nullptr, c.flags, 1);
    const int32_t code = DefinitionTable(ctx)[index].code;
    const int32_t code_used = ctx->code_used;
    std::vector<uint32_t> frames[2];
    std::vector<uint64_t> heaps[2];
    // The stack tops and current frame, and where the heap's next first-fit
    // search starts (the short entries keep it in a local while binding).
    int32_t tops[2][4] = {};
    bool entered[2] = {};
    for (int general = 0; general < 2; ++general) {
      ResetWorkspace(ctx);
      ctx->code_used = code_used;  // the caller's code at the same place for both entries
      EnterFunction(1);
      if (c.heap_left > 0) {
        int32_t filler = 0;
        const int32_t tail = MergeFreeHeapBlocks(ctx);
        ASSERT_EQ(AllocHeapBlock(ctx, ctx->heap_capacity - tail - 1 - c.heap_left, &filler), kOk);
      }
      // The unpushed argument is the last one, a real scalar.
      const int last = c.nargs - 1;
      for (int i = 0; i < (c.unpushed && !general ? last : c.nargs); ++i) {
        if (i == 1 && c.text && !(c.unpushed && i == last))
          PushString("two words and more");
        else
          ASSERT_EQ(PushReal(ctx, 1.5 + i), kOk);
      }
      const int32_t before[3] = {ctx->descriptor_top, ctx->data_top, ctx->current_frame};
      const std::vector<uint32_t> stack(DescriptorBase(ctx), DescriptorBase(ctx) + before[0]);
      if (general) {
        const CodePosition caller = ctx->code_position;
        entered[1] = PushCallFrameGeneral(ctx, &caller, CodeBase(ctx) + code, 0, 0, c.r,
                                          c.nargs) == kOk;
      } else {
        ScalarCallShape shape;
        if (c.shaped) {
          ASSERT_TRUE(ReadScalarCallShape(CodeBase(ctx) + code, code, 0, 0, c.nargs, c.r, &shape));
          entered[0] = (c.nargs == 1   ? EnterScalarCallFrame<1>(ctx, shape, 1.5 + last)
                        : c.nargs == 2 ? EnterScalarCallFrame<2>(ctx, shape, 1.5 + last)
                                       : EnterScalarCallFrame<3>(ctx, shape, 1.5 + last)) != nullptr;
        } else {
          entered[0] =
              (c.unpushed ? EnterPlainCallWithScalar(ctx, code, 0, 0, c.r, c.nargs, 1.5 + last)
                          : EnterPlainCall(ctx, code, 0, 0, c.r, c.nargs)) != nullptr;
        }
        if (!entered[0]) {
          EXPECT_EQ(ctx->descriptor_top, before[0]);
          EXPECT_EQ(ctx->data_top, before[1]);
          EXPECT_EQ(ctx->current_frame, before[2]);
          EXPECT_TRUE(std::equal(stack.begin(), stack.end(), DescriptorBase(ctx)));
          if (c.heap_left > 0) {
            int32_t room = 0;
            EXPECT_EQ(AllocHeapBlock(ctx, c.heap_left - 1, &room), kOk);
            FreeHeapBlock(ctx, room);
          }
        }
      }
      tops[general][0] = ctx->descriptor_top;
      tops[general][1] = ctx->data_top;
      tops[general][2] = ctx->current_frame;
      tops[general][3] = ctx->heap_search_start;
      frames[general].assign(DescriptorBase(ctx), DescriptorBase(ctx) + ctx->descriptor_top);
      heaps[general].assign(HeapBase(ctx), HeapBase(ctx) + ctx->heap_capacity);
    }
    EXPECT_EQ(entered[0], c.heap_left == 0 && !(c.shaped && c.text && c.nargs > 2));
    if (!entered[0]) continue;
    EXPECT_TRUE(entered[1]);
    EXPECT_EQ(tops[0][0], tops[1][0]);
    EXPECT_EQ(tops[0][1], tops[1][1]);
    EXPECT_EQ(tops[0][2], tops[1][2]);
    EXPECT_EQ(tops[0][3], tops[1][3]);
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_TRUE(heaps[0] == heaps[1]);
  }
}

TEST(ResumeTest, LeavingAResumeFrameEntersTheBuiltinAgain) {
  ContextFixture fx(65536);
  EngineContext* ctx = fx.ctx;
  ResetWorkspace(ctx);
  LibraryEntry table[2] = {};
  table[0].function = &ResumedBuiltin;
  std::strcpy(table[0].name, "caller");
  ASSERT_EQ(RegisterLibrary(ctx, table, true), kOk);
  // The library call instruction {351, 1, 1} lies just before the return position.
  uint16_t* code = CodeBase(ctx) + ctx->code_used;
  code[0] = 351;
  code[1] = 1;
  code[2] = 1;
  uint32_t offset = 2 * static_cast<uint32_t>(ctx->code_used + 3);
  ctx->code_used += 4;
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 1, {"r"});
  CodePosition caller{kCodeRegionCodeArea, 0, {0, 0, 0}, offset};
  ASSERT_EQ(PushCallFrame(ctx, &caller, f, 0, 0, 1, 0, FrameEntry::kResume), kOk);
  ASSERT_EQ(PushReal(ctx, 4), kOk);
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  ASSERT_EQ(ReturnInstruction(ctx), kOk);
  EXPECT_EQ(resumed_nargin, ~1);
  EXPECT_EQ(ctx->code_position.offset, offset);
  EXPECT_EQ(TopReal(ctx), 4);
}

}  // namespace
}  // namespace calls_test
}  // namespace kvx
