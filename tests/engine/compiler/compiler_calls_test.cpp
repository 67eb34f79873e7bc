// Calls of library built-ins, user functions, named arguments, expanding
// calls and verbatim literals.
#include "tests/engine/compiler/compiler_fixture.h"

#include "engine/compiler/function_table.h"
#include "engine/core/registry.h"
#include "engine/core/name_table.h"

namespace kvx {
namespace {

int Builtin(EngineContext*, int, int, uintptr_t) { return kOk; }

const LibraryEntry kTable[] = {
    {Builtin, 0, 0, "libfun", 0, 2, 0, 1},
    {Builtin, 0, 0, "named", 0, kAnyNamedCount, 1, 1},
    {Builtin, 0, 0, "mtimes", 2, 2, 1, 1},
    {Builtin, 0, 5, "sin", 1, 1, 1, 1},
    {Builtin, 0, 0, "cos", 1, 1, 1, 1},
    {Builtin, 0, 0, "needsone", 1, 1, 1, 1},
    {},
};

class CallsTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    ASSERT_EQ(RegisterLibrary(ctx, kTable, true), kOk);
    Vars({"a", "b", "s", "c", "h"});
  }
  std::string Id(const char* name) { return std::to_string(FindName(ctx, name, -1)); }
};

TEST_F(CallsTest, LibraryBuiltins) {
  EXPECT_EQ(Expr("libfun(1)"), "PushOne; libfun 1 1");
  EXPECT_EQ(Expr("libfun", 0, true), "libfun 0 -1");
  EXPECT_EQ(Expr("libfun(1)+1"), "PushOne; libfun 1 1; PushOne; plus");
  // A library built-in named like an operator function takes the operator over.
  EXPECT_EQ(Expr("a*b"), "LoadVar 0; LoadVar 1; mtimes 2 1");
  // A method of a library value type yields to the core function; a plain
  // built-in is preferred to it.
  EXPECT_EQ(Expr("sin(a)"), "LoadVar 0; sin");
  EXPECT_EQ(Expr("cos(a)"), "LoadVar 0; cos 1 1");
  Expr("libfun(1,2,3)");
  EXPECT_EQ(error, kErrIncorrectNargin);
  Expr("needsone");
  EXPECT_EQ(error, kErrIncorrectNargin);
}

TEST_F(CallsTest, NamedArguments) {
  std::string listing = Expr("named(x=1)");
  EXPECT_EQ(listing, "PushNamedArg " + Id("x") + "; PushOne; named 2 1");
  listing = Expr("struct(f=1)");
  EXPECT_EQ(listing, "PushNamedArg " + Id("f") + "; PushOne; struct 2");
  Expr("libfun(x=1)");
  EXPECT_EQ(error, kErrNamedArg);
}

TEST_F(CallsTest, ExpandingCalls) {
  std::string listing = Expr("f(s.a)", 1, false, true);
  EXPECT_EQ(listing, "PushVarRef 2; SelectField " + Id("a") + "; Dereference; PushText 'f'; CallValue 2 1");
  EXPECT_EQ(Expr("f(c{:})", 1, false, true), "PushVarRef 3; SelectBrace 1 1; Dereference; PushText 'f'; CallValue 2 1");
  listing = Expr("feval(h,s.a)");
  EXPECT_EQ(listing,
            "LoadVar 4; PushVarRef 2; SelectField " + Id("a") + "; Dereference; PushEmpty; CallValue 3 1");
}

TEST_F(CallsTest, UserFunctionsTakeOperatorsOver) {
  ASSERT_EQ(DefineFunction(ctx, "plus", -1, nullptr, 0, 0, false, false, false, 0, nullptr), kOk);
  EXPECT_EQ(Expr("a+b"), "LoadVar 0; LoadVar 1; CallFunction " + Id("plus") + " 2 1");
  ASSERT_EQ(DefineFunction(ctx, "g", -1, nullptr, 0, 0, false, false, false, 0, nullptr), kOk);
  EXPECT_EQ(Expr("g(a)", 2), "LoadVar 0; CallFunction " + Id("g") + " 1 2");
  EXPECT_EQ(values, 2);
  EXPECT_EQ(Expr("[g(a)]", 1), "LoadVar 0; CallFunction " + Id("g") + " 1 1; horzcat 1");
  EXPECT_EQ(Expr("g", 0, true), "CallFunction " + Id("g") + " 0 -1");
  // A built-in called with too many arguments falls back to a user function.
  ASSERT_EQ(DefineFunction(ctx, "libfun", -1, nullptr, 0, 0, false, false, false, 0, nullptr), kOk);
  EXPECT_EQ(Expr("libfun(1,2,3)"), "PushOne; PushSmallInt 2; PushSmallInt 3; CallFunction " + Id("libfun") + " 3 1");
}

// Generic-function hooks: "vv" is claimed by a hook whose row takes the
// name alone (a value), "gg" by one that takes arguments.
int HookFor(const char* claimed, const char* name, int32_t length) {
  return name != nullptr && std::string(name, static_cast<size_t>(length)) == claimed ? kOk : kErrUndefFun;
}
int ValueHook(EngineContext*, const char* name, int32_t length, int32_t, int, int, int, uintptr_t) {
  return HookFor("vv", name, length);
}
int CallHook(EngineContext*, const char* name, int32_t length, int32_t, int, int, int, uintptr_t) {
  return HookFor("gg", name, length);
}
BuiltinFunction AsRow(GenericFunHook hook) {
  return reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(hook));
}

TEST_F(CallsTest, GenericHookValuesAreIndexed) {
  static const LibraryEntry hooks[] = {
      {AsRow(&ValueHook), 0, 0, "+genericFun", 1, 1, 0, kAnyCount},
      {AsRow(&CallHook), 0, 0, "+genericFun", 1, kAnyCount, 0, kAnyCount},
      {},
  };
  ASSERT_EQ(RegisterLibrary(ctx, hooks, false), kOk);
  // The value is pushed, then indexed; end refers to it.
  EXPECT_EQ(Expr("vv(2)"), "PushText 'vv'; +genericFun 1 1; PushSmallInt 2; Index 1 0 1");
  EXPECT_EQ(Expr("vv(end)+1"), "PushText 'vv'; +genericFun 1 1; PushEnd 0 1 1; Index 1 0 1; PushOne; plus");
  EXPECT_EQ(Expr("vv()"), "PushText 'vv'; +genericFun 1 1");
  // A hook taking arguments gets them after the name.
  EXPECT_EQ(Expr("gg(2)"), "PushText 'gg'; PushSmallInt 2; +genericFun 2 1");
  Expr("gg(end)");
  EXPECT_EQ(error, kErrMisplacedEnd);
}

TEST_F(CallsTest, AssertionRemoval) {
  EXPECT_EQ(Command("assert(a>0)"), "LoadVar 0; PushZero; gt; assert 1; LeaveFrame");
  SetOptimizationLevel(ctx, 1, 1);
  EXPECT_EQ(Command("assert(a>0)"), "LeaveFrame");
}

TEST_F(CallsTest, VerbatimLiterals) {
  std::strcpy(ctx->block_comment_open, "<<");
  std::strcpy(ctx->block_comment_close, ">>");
  EXPECT_EQ(Command("a = <<x % y>>;"), "PushText 'x % y'; StoreVar 0; LeaveFrame");
}

}  // namespace
}  // namespace kvx
