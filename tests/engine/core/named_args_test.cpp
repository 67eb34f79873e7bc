/*
 * Exercises finding, taking and moving named arguments on the value stack. Push builds a stack
 * from short text tokens and Stack turns it back into tokens, so a test can compare whole stacks
 * before and after a call. A named argument takes two stack places, its marker and, directly above
 * it, its value.
 */
#include "engine/core/named_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "container_test_values.h"
#include "engine/core/name_table.h"

namespace kvx {
namespace {

using namespace testvalues;

// Inputs written as tokens: a number is a real scalar, "=x" the marker of
// the name x (followed by its value as the next token).
class NamedArgs : public ::testing::Test {
 protected:
  NamedArgs() : f_(1 << 16) {}

  // Interning the same name again returns the same id, so tests can call this both to push a
  // marker and to search for it.
  int32_t Id(const std::string& name) {
    int32_t id = 0;
    EXPECT_EQ(InternName(ctx(), name.c_str(), -1, kMaxIdentifierLength, &id), kOk);
    return id;
  }

  void Push(const std::vector<std::string>& tokens) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    for (const auto& t : tokens) {
      if (t[0] == '=') {
        ASSERT_EQ(PushNamedArgMarker(ctx(), Id(t.substr(1))), kOk);
      } else {
        PushScalar(ctx(), std::stod(t));
      }
    }
  }

  // The stack as tokens, deepest first.
  std::vector<std::string> Stack() {
    std::vector<std::string> out;
    // Depth 0 is the top, so counting down from the deepest value lists the inputs in the order
    // they were pushed.
    for (int d = Count(ctx()) - 1; d >= 0; --d) {
      const ValueDescriptor v = Desc(ctx(), d);
      if (IsNamedArgValue(v)) {
        const char* text = nullptr;
        int32_t len = 0;
        // The marker keeps its name id in an unsigned field; ids are negative, hence the cast back
        // to a signed type.
        EXPECT_EQ(NameText(ctx(), static_cast<int32_t>(v.aux), &text, &len), kOk);
        out.push_back("=" + std::string(text, len));
      } else {
        char buf[32];
        snprintf(buf, sizeof buf, "%g", Real(Data(ctx(), d)[0]));
        out.push_back(buf);
      }
    }
    return out;
  }

  EngineContext* ctx() { return f_.ctx; }

 private:
  ContextFixture f_;
};

using Tokens = std::vector<std::string>;

TEST_F(NamedArgs, MarkerAndDetection) {
  Push({"1", "=tol", "0.1", "2"});
  // Depths run from the top: 2 is at 0, 0.1 at 1, the marker at 2 and the leading 1 at 3.
  EXPECT_EQ(Desc(ctx(), 2).flags, kFlagNamedArg);
  EXPECT_EQ(Desc(ctx(), 2).size, 0u);
  EXPECT_EQ(static_cast<int32_t>(Desc(ctx(), 2).aux), Id("tol"));
  EXPECT_TRUE(IsNamedArgMarker(ctx(), 2));
  EXPECT_FALSE(IsNamedArgMarker(ctx(), 1));
  EXPECT_TRUE(HasNamedArgs(ctx(), 4));
  EXPECT_FALSE(HasNamedArgs(ctx(), 2));  // only the last two inputs
}

TEST_F(NamedArgs, MarkerOnTopIsNotCounted) {
  Push({"1", "=a"});
  // A marker with no value above it does not form a pair, so neither the test for named arguments
  // nor the search sees it.
  EXPECT_FALSE(HasNamedArgs(ctx(), 2));
  EXPECT_EQ(FindNamedArg(ctx(), 2, Id("a")), -1);
}

TEST_F(NamedArgs, FindTakesTheFirstPassed) {
  Push({"=a", "1", "=b", "2", "=a", "3"});
  // The result is the depth of the value, not of the marker. Of the two pairs named a, the one
  // passed first lies deeper, with its marker at 5 and its value at 4.
  EXPECT_EQ(FindNamedArg(ctx(), 6, Id("a")), 4);
  EXPECT_EQ(FindNamedArg(ctx(), 6, Id("b")), 2);
  EXPECT_EQ(FindNamedArg(ctx(), 6, Id("c")), -1);
  EXPECT_EQ(FindNamedArg(ctx(), 6, 0), -1);
  // Only the top n inputs are searched.
  EXPECT_EQ(FindNamedArg(ctx(), 2, Id("a")), 0);
}

TEST_F(NamedArgs, TakeRealRemovesThePair) {
  Push({"1", "=tol", "0.1", "2"});
  double tol = 0;
  ASSERT_EQ(TakeNamedArgReal(ctx(), 4, Id("tol"), &tol), kOk);
  EXPECT_EQ(tol, 0.1);
  EXPECT_EQ(Stack(), (Tokens{"1", "2"}));
  // Two real scalars remain at one data word each, so the pair's data was removed along with its
  // descriptors.
  EXPECT_EQ(ctx()->data_top, 2);
}

TEST_F(NamedArgs, TakeFailuresLeaveTheInputs) {
  Push({"1", "=n", "2.5", "=flag", "3", "4"});
  const Tokens before = Stack();
  double x = 0;
  int32_t i = 0;
  uint8_t b = 0;
  EXPECT_EQ(TakeNamedArgReal(ctx(), 6, Id("missing"), &x), kErrUnknownNamedArg);
  // 2.5 is no integer, and the pair must still be there afterwards, since it is read again as a
  // real below.
  EXPECT_EQ(TakeNamedArgInt(ctx(), 6, Id("n"), false, &i), kErrNonIntArg);
  EXPECT_EQ(Stack(), before);
  ASSERT_EQ(TakeNamedArgBool(ctx(), 6, Id("flag"), &b), kOk);
  // A nonzero number counts as true and is stored as 1, not as the 3 that was passed.
  EXPECT_EQ(b, 1);
  EXPECT_EQ(Stack(), (Tokens{"1", "=n", "2.5", "4"}));
  // The earlier take removed two stack places, so the input count passed here drops from 6 to 4.
  ASSERT_EQ(TakeNamedArgReal(ctx(), 4, Id("n"), &x), kOk);
  EXPECT_EQ(Stack(), (Tokens{"1", "4"}));
}

TEST_F(NamedArgs, TakeIntReadsAnIntegerScalar) {
  Push({"=dim", "2"});
  int32_t dim = 0;
  ASSERT_EQ(TakeNamedArgInt(ctx(), 2, Id("dim"), false, &dim), kOk);
  EXPECT_EQ(dim, 2);
  EXPECT_EQ(Count(ctx()), 0);
}

struct MoveCase {
  Tokens before, after;
};

class MoveNamedArgs : public NamedArgs, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveNamedArgs, GathersPairsOnTop) {
  Push({"99"});  // below the inputs: must not move
  Push(GetParam().before);
  MoveNamedArgsToTop(ctx(), static_cast<int>(GetParam().before.size()));
  Tokens expected = {"99"};
  expected.insert(expected.end(), GetParam().after.begin(), GetParam().after.end());
  EXPECT_EQ(Stack(), expected);
}

// Plain inputs and pairs each keep their own order. The rows cover pairs between plain inputs,
// pairs that are already on top, pairs alone, no pairs and no inputs at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveNamedArgs,
    ::testing::Values(
        MoveCase{{"1", "=a", "5", "2", "=b", "6", "3"}, {"1", "2", "3", "=a", "5", "=b", "6"}},
        MoveCase{{"=a", "5", "=b", "6", "1"}, {"1", "=a", "5", "=b", "6"}},
        MoveCase{{"=a", "5", "1", "=b", "6", "=c", "7", "2"},
                 {"1", "2", "=a", "5", "=b", "6", "=c", "7"}},
        MoveCase{{"1", "2", "=a", "5"}, {"1", "2", "=a", "5"}},
        MoveCase{{"=a", "5"}, {"=a", "5"}},
        MoveCase{{"1", "2"}, {"1", "2"}},
        MoveCase{{}, {}}));

}  // namespace
}  // namespace kvx
