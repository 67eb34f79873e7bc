/*
 * Runs short hand-assembled bytecode sequences to check how variables are declared, stored,
 * cleared and classified. A test first prepares state in ctx, either definitions for declarations
 * to find or named slots in the base workspace, then runs code and reads back the stack, the frame
 * words or the error code. State carries over from one Run to the next within a test, so a value
 * left on the stack or in a slot is there for the following step.
 */
#include "engine/compiler/function_table.h"
#include "engine/core/name_table.h"
#include "engine/interp/scope_variables.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class ScopeVariablesTest : public InterpFixture {
 protected:
  ScopeVariablesTest() { Register({}); }

  // A kind-1 definition of a global (owner -1) or persistent variable.
  void DefineVariable(const char* name, int32_t owner) {
    int32_t id = 0;
    // A failed ASSERT returns from this helper only; the calling test goes on without the
    // definition.
    ASSERT_EQ(InternName(ctx, name, -1, 32, &id), kOk);
    ASSERT_LT(ctx->definition_count, ctx->definition_capacity);
    DefinitionTable(ctx)[ctx->definition_count++] = DefinitionEntry{kDefHeadVariable, id, -1, owner};
  }
  // Names base-workspace slots 1.. and marks them in use.
  void NameBaseSlots(std::vector<std::string> names) {
    int32_t* base = FrameAt(ctx, 0);
    // The name table follows the frame header and all kFrameCapacity slots, not just those in use,
    // with 32 bytes to a name.
    char* table = reinterpret_cast<char*>(base + kFrameHeaderWords + base[kFrameCapacity]);
    for (size_t i = 0; i < names.size(); ++i)
      std::memcpy(table + 32 * (i + 1), names[i].data(), std::min<size_t>(32, names[i].size()));
    // The count includes slot 0, which gets no name here: three names give 4.
    base[kFrameVariables] = static_cast<int32_t>(names.size() + 1);
  }
  int32_t BaseSlot(int i) { return FrameAt(ctx, 0)[kFrameHeaderWords + i]; }
};

TEST_F(ScopeVariablesTest, FunctionsDeclaringAGlobalShareOneValue) {
  DefineVariable("g", -1);
  EnterFunction(1, {"g"});
  // The first declaration creates the value as [].
  ASSERT_EQ(Run(Code().Op(OpDeclareGlobal, {0, 0}).Op(OpLoadVar, {0}).Op(OpEndThread)), kOk);
  EXPECT_EQ(ReadDescriptor(ctx, 0).size, 0u);
  // The [] loaded by the previous run is still on the stack, so it is popped before 5 is stored.
  ASSERT_EQ(Run(Code().Op(OpPop).Op(OpPushSmallInt, {5}).Op(OpStoreVar, {0}).Op(OpEndThread)),
            kOk);
  // A second frame has its own slot 0, so reading 5 there shows that the value outlives the frame
  // that stored it.
  EnterFunction(1, {"g"});
  ASSERT_EQ(Run(Code().Op(OpDeclareGlobal, {0, 0}).Op(OpLoadVar, {0}).Op(OpEndThread)), kOk);
  EXPECT_EQ(Real(), 5);
  EXPECT_EQ(GetVariableContainerKind(ctx, 0), 0u);
}

TEST_F(ScopeVariablesTest, PersistentBelongsToItsFunction) {
  DefineVariable("p", 4);
  EnterFunction(1, {"p"});
  // Declared by function 4 it binds; by another function there is no definition.
  EXPECT_EQ(Run(Code().Op(OpLine, {4, 1}).Op(OpDeclareGlobal, {0, 1}).Op(OpPushSmallInt, {9})
                    .Op(OpStoreVar, {0}).Op(OpEndThread)),
            kOk);
  EnterFunction(1, {"p"});
  EXPECT_EQ(Run(Code().Op(OpLine, {4, 1}).Op(OpDeclareGlobal, {0, 1}).Op(OpLoadVar, {0})
                    .Op(OpEndThread)),
            kOk);
  EXPECT_EQ(Real(), 9);
  EnterFunction(1, {"p"});
  EXPECT_EQ(Run(Code().Op(OpLine, {5, 1}).Op(OpDeclareGlobal, {0, 1}).Op(OpEndThread)),
            kErrIllegal);
}

TEST_F(ScopeVariablesTest, DeclarationInASandboxFails) {
  DefineVariable("g", -1);
  EnterFunction(1, {"g"});
  // The definition of g exists and the flag is set on the entered frame, so the error comes from
  // the flag and not from a missing name.
  CurrentFrame(ctx)[kFrameSandbox] = 1;
  EXPECT_EQ(Run(Code().Op(OpDeclareGlobal, {0, 0}).Op(OpEndThread)), kErrSecViolationGlobal);
}

TEST_F(ScopeVariablesTest, ClearNamedVariables) {
  const std::string long_name(40, 'v');
  NameBaseSlots({"x", "y", long_name.substr(0, 32)});
  Code c;
  for (int slot = 1; slot <= 3; ++slot) c.Op(OpPushSmallInt, {slot}).Op(OpStoreVar, {slot});
  // No slot is named w, yet the run must still succeed. The 40-character name has to match slot 3,
  // which holds only its first 32.
  c.Text(OpPushText, "x").Text(OpPushText, "w").Text(OpPushText, long_name).Op(93, {3});
  c.Op(OpEndThread);
  ASSERT_EQ(Run(c), kOk);
  EXPECT_EQ(BaseSlot(1), kUnboundSlot);
  EXPECT_NE(BaseSlot(2), kUnboundSlot);
  EXPECT_EQ(BaseSlot(3), kUnboundSlot);
  // The three name operands are consumed and no result is pushed.
  EXPECT_EQ(Values(), 0);
  // Without inputs every variable goes.
  ASSERT_EQ(Run(Code().Op(93, {0}).Op(OpEndThread)), kOk);
  EXPECT_EQ(BaseSlot(2), kUnboundSlot);
}

TEST_F(ScopeVariablesTest, ClearMinusFOnlyOutsideFunctions) {
  ASSERT_EQ(Run(Code().Text(OpPushText, "-f").Op(93, {1}).Op(OpEndThread)), kOk);
  EnterFunction(1, {"a"});
  EXPECT_EQ(Run(Code().Text(OpPushText, "-f").Op(93, {1}).Op(OpEndThread)), kErrBadContext);
}

TEST_F(ScopeVariablesTest, KindsOfVariableValues) {
  NameBaseSlots({"s", "t", "n"});
  int32_t a = 0;
  ASSERT_EQ(InternName(ctx, "a", -1, 32, &a), kOk);
  Code c;
  // The named argument a and the value 1 make a two-item list, which is stored as a struct.
  c.Op(OpPushNamedArg, {a}).Op(OpPushOne).Op(OpMakeList, {2}).Op(OpStoreVar, {1});
  c.Text(OpPushText, "ab").Op(OpStoreVar, {2});
  c.Op(OpEndThread);
  ASSERT_EQ(Run(c), kOk);
  EXPECT_EQ(GetVariableContainerKind(ctx, 1), static_cast<uint32_t>(kContainerStruct));
  EXPECT_EQ(GetVariableBlockKind(ctx, 1), 0u);
  EXPECT_EQ(GetVariableBlockKind(ctx, 2), static_cast<uint32_t>(kBlockCharArray));
  EXPECT_EQ(GetVariableContainerKind(ctx, 3), 0u);  // undefined
  EXPECT_EQ(GetVariableBlockKind(ctx, 3), 0u);
}

TEST_F(ScopeVariablesTest, TraceLineCutsTheNameTo16) {
  ctx->trace_arg = 2;
  WriteTraceLine(ctx, "averyveryverylongname", 21, 42, "x = 1;", 6);
  // The 21-character name keeps its first 16, and 42 is right-aligned in the five columns after
  // it.
  EXPECT_EQ(output.err, "averyveryverylon   42 x = 1;\n");
}

}  // namespace
}  // namespace kvx
