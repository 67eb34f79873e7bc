// a*b of two variables through mtimes's own stored-input hook
// (MtimesOfStoredInputs), which multiplies the stored values where they lie,
// against the same statements in an engine with the fast paths off, where
// both are loaded and LapackMtimes multiplies the pushed copies: the
// same results bit for bit, the same output, errors and messages, the hook
// taking exactly the calls it is meant to take, and the same outcomes when
// the data stack has no room for the copies.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "engine/interp/stored_operand_calls.h"
#include "numeric/linalg/lapack/lapack_library.h"
#include "tests/support/interp_test_fixture.h"
#include "tests/support/library_engine.h"

namespace kvx {
namespace {
// Named apart from the other tests built into the same unity file.
namespace stored_inputs {

// The library's rows as a table of their own, mtimes's own hook set before
// it is registered.
const LibraryEntry* LapackTable() {
  static const std::vector<LibraryEntry> rows = [] {
    SetStoredInputHookOf(&LapackMtimes, &MtimesOfStoredInputs);
    std::vector<LibraryEntry> r(kLapackLibraryRows, kLapackLibraryRows + kLapackLibraryRowCount);
    r.push_back(LibraryEntry{});
    return r;
  }();
  return rows.data();
}

struct Outcome {
  int rc = 0;
  std::string written;
  std::vector<uint64_t> a, b, c;
  uint64_t taken = 0;
};

class LapackEngine : public testing::LibraryEngine {
 public:
  // data_words: the data stack's capacity, a multiple of 8.
  // general: the fast paths off, the hook among them.
  explicit LapackEngine(bool general, int32_t data_words = 1 << 20)
      : LibraryEngine(LapackTable(), data_words) {
    SetFastPaths(ctx, !general);
  }

  uint64_t HookCalls() const { return ctx->path_counts[kPathStoredInputHook]; }

  Outcome Statement(const std::string& setup, const std::string& statement) {
    Outcome o;
    EXPECT_EQ(Run(setup), kOk) << setup;
    const uint64_t before = HookCalls();
    o.rc = Run(statement, &o.written);
    o.taken = HookCalls() - before;
    o.a = BaseWorkspaceBlockWords(ctx, "a");
    o.b = BaseWorkspaceBlockWords(ctx, "b");
    o.c = BaseWorkspaceBlockWords(ctx, "c");
    return o;
  }
};

struct Case {
  const char* name;
  const char* setup;  // sets a and b (c is cleared before)
  const char* statement;
  bool taken;  // whether the hook takes the call
};

// Operands of mixed signs and sizes whose sums round: a product summed in
// another order would differ in its last bits. A first operand of fewer
// than 64 words is copied as always.
const Case kCases[] = {
    {"real 64 x 100 times 100 x 127",
     "a = sin(reshape(1:6400, 64, 100)); b = cos(reshape(1:12700, 100, 127) * 0.3);",
     "c = a * b;", true},
    {"real 8 x 12 times 12 x 5", "a = sin(reshape(1:96, 8, 12)); b = cos(reshape(1:60, 12, 5));",
     "c = a * b;", true},
    {"row times matrix", "a = sin(1:131); b = cos(reshape(1:1048, 131, 8));", "c = a * b;", true},
    {"outer product", "a = sin(1:70)'; b = cos(1:13);", "c = a * b;", true},
    {"inner product", "a = sin(1:80); b = cos(1:80)';", "c = a * b;", true},
    {"complex times real",
     "a = reshape(sin(1:104) + 1i * cos(1:104), 8, 13); b = reshape(cos(1:221), 13, 17);",
     "c = a * b;", true},
    {"real times complex",
     "a = reshape(sin(1:104), 8, 13); b = reshape(cos(1:221) - 2i * sin(1:221), 13, 17);",
     "c = a * b;", true},
    {"complex times complex",
     "a = reshape(sin(1:221) + 1i * cos(1:221), 13, 17); b = reshape(cos(1:85) + 1i, 17, 5);",
     "c = a * b;", true},
    {"signed zeros, NaN and Inf", "a = repmat([0 -0; 1 NaN; Inf 2], 30, 1); b = [-0 1 2; 3 -Inf 0];",
     "c = a * b;", true},
    {"a variable times itself", "a = magic(9) / 7; b = 0;", "c = a * a;", true},
    {"shown, not assigned", "a = reshape(1:120, 10, 12); b = reshape(1:24, 12, 2);", "a * b",
     true},
    {"in an expression", "a = reshape(1:120, 10, 12); b = reshape(1:24, 12, 2);",
     "c = 2 * (a * b) + 1;", true},
    {"a global", "global g; g = sin(reshape(1:64, 8, 8)); a = 0; b = cos(reshape(1:64, 8, 8));",
     "c = g * b;", true},
    {"small first operand (copied)", "a = [1 2; 3 4]; b = reshape(1:200, 2, 100);", "c = a * b;",
     false},
    {"small second operand", "a = reshape(1:200, 100, 2); b = [1 2; 3 4];", "c = a * b;", true},
    {"scalar times matrix", "a = 3; b = reshape(1:100, 10, 10);", "c = a * b;", false},
    {"matrix times scalar", "a = reshape(1:100, 10, 10); b = 1i;", "c = a * b;", false},
    {"inner sizes disagree", "a = reshape(1:100, 10, 10); b = ones(9, 3);", "c = a * b;", false},
    {"empty operand", "a = zeros(0, 70); b = ones(70, 3);", "c = a * b;", false},
    {"zero inner size", "a = zeros(70, 0); b = zeros(0, 3);", "c = a * b;", false},
    {"3-D operand", "a = ones(4, 4, 4); b = ones(4, 4);", "c = a * b;", false},
    {"int32 operand", "a = int32(reshape(1:100, 10, 10)); b = ones(10);", "c = a * b;", false},
    {"char operand", "a = repmat('abcdefgh', 10, 1); b = ones(8, 2);", "c = a * b;", false},
    {"cell operand", "a = num2cell(ones(10)); b = ones(10);", "c = a * b;", false},
    {"undefined second operand", "a = ones(10); b = 1; clear b", "c = a * b;", false},
    {"a literal operand", "a = ones(10); b = 1;", "c = a * ones(10, 2);", false},
    // The store after the product: into c's block in place when it has the
    // result's size, whatever c held; else the result is pushed and stored.
    {"into c of the result's size", "a = sin(reshape(1:96, 8, 12)); b = cos(reshape(1:60, 12, 5));"
     " c = ones(8, 5) * 7;", "c = a * b;", true},
    {"into c of its size, another shape", "a = sin(reshape(1:96, 8, 12));"
     " b = cos(reshape(1:60, 12, 5)); c = (1:40) + 0.5;", "c = a * b;", true},
    {"into c of its size, complex", "a = reshape(sin(1:104) + 1i * cos(1:104), 8, 13);"
     " b = reshape(cos(1:65) + 1i, 13, 5); c = (1:40) * 1i;", "c = a * b;", true},
    {"into c of another size", "a = sin(reshape(1:96, 8, 12)); b = cos(reshape(1:60, 12, 5));"
     " c = ones(9, 5);", "c = a * b;", true},
    {"into the first operand", "a = sin(reshape(1:96, 8, 12)); b = cos(reshape(1:144, 12, 12));",
     "a = a * b; c = a;", true},
    {"into the second operand", "a = sin(reshape(1:144, 12, 12)); b = cos(reshape(1:60, 12, 5));",
     "b = a * b; c = b;", true},
    {"into a global (its value then in b)",
     "global c; a = sin(reshape(1:96, 8, 12)); b = cos(reshape(1:60, 12, 5)); c = zeros(8, 5);",
     "c = a * b; b = c;", true},
};

TEST(LapackStoredInputs, GiveTheGeneralPathsResultsBitForBit) {
  for (const Case& t : kCases) {
    SCOPED_TRACE(t.name);
    const std::string setup = std::string("clear c; ") + t.setup;
    Outcome hooked, general;
    {
      LapackEngine engine(false);
      hooked = engine.Statement(setup, t.statement);
    }
    {
      LapackEngine engine(true);
      general = engine.Statement(setup, t.statement);
    }
    EXPECT_EQ(hooked.rc, general.rc);
    EXPECT_EQ(hooked.written, general.written);
    EXPECT_EQ(hooked.c, general.c) << "the results differ";
    EXPECT_EQ(hooked.a, general.a);
    EXPECT_EQ(hooked.b, general.b);
    EXPECT_EQ(hooked.taken, t.taken ? 1u : 0u);
    EXPECT_EQ(general.taken, 0u);
  }
}

// A loop's products and a function's (its frame's variables) take the hook
// every time.
TEST(LapackStoredInputs, TakeTheProductsOfALoopAndOfAFunctionsFrame) {
  const std::string text =
      "a = sin(reshape(1:400, 20, 20)); b = cos(reshape(1:400, 20, 20)); s = 0;"
      " for k = 1:10, c = a * b; s = s + c(k, k); b = c / 20; end\n"
      "function r = f(x, y)\n  r = x * y;\nendfunction\nc = f(a, b);";
  LapackEngine engine(false), general(true);
  ASSERT_EQ(engine.Run(text), kOk);
  EXPECT_EQ(engine.HookCalls(), 11u);
  ASSERT_EQ(general.Run(text), kOk);
  EXPECT_EQ(general.HookCalls(), 0u);
  for (const char* name : {"s", "b", "c"}) {
    EXPECT_EQ(BaseWorkspaceBlockWords(engine.ctx, name),
              BaseWorkspaceBlockWords(general.ctx, name))
        << name;
  }
}

// A data stack with room for the product but not for the copies of the
// operands: the call on the copies fails, and so does the statement with
// the hook, which leaves the call to the built-in; with room for the copies
// but not for the built-in's scratch beside them, the same.
TEST(LapackStoredInputs, FailWhereTheCopiesFindNoRoom) {
  struct Room {
    const char* name;
    int32_t data_words;
    bool fits;
  };
  // a and b take 2 x 4096 words; the product and its scratch 2 x 64.
  const Room rooms[] = {{"copies do not fit", 8184, false},
                        {"scratch does not fit beside them", 8248, false},
                        {"room for all", 8192 + 256, true}};
  const std::string setup =
      "clear c; a = sin(reshape(1:4096, 8, 512)); b = cos(reshape(1:4096, 512, 8));";
  for (const Room& r : rooms) {
    SCOPED_TRACE(r.name);
    LapackEngine engine(false, r.data_words), general(true, r.data_words);
    const Outcome hooked = engine.Statement(setup, "c = a * b;");
    const Outcome plain = general.Statement(setup, "c = a * b;");
    EXPECT_EQ(plain.rc == kOk, r.fits);
    EXPECT_EQ(hooked.rc, plain.rc);
    EXPECT_EQ(hooked.written, plain.written);
    EXPECT_EQ(hooked.c, plain.c);
    EXPECT_EQ(hooked.taken, r.fits ? 1u : 0u);
  }
}

// An interrupt request is met at the same pass of a loop of products, with
// the host polled at any of the heads between the loads, the call and the
// store (the statements before the product move them): the same k, the
// same error, the same products.
int g_polls = 0;
bool StopAtThirdPoll(uintptr_t) { return ++g_polls >= 3; }

TEST(LapackStoredInputs, MeetAnInterruptWhereTheGeneralPathMeetsIt) {
  const std::string setup =
      "a = sin(reshape(1:64, 8, 8)); b = cos(reshape(1:64, 8, 8)); c = zeros(8); k = 0; t = 0;";
  const char* const before_product[] = {"", "t = k; ", "t = k; t = t + 1; ",
                                        "t = k; t = t + 1; t = t * 2; "};
  // The product stored into c's block, and the product pushed for an
  // operator after it.
  const char* const products[] = {"c = a * b; b = c - b;", "c = a * b - b; b = c / 2;"};
  for (const char* statements : before_product) {
    for (const char* product : products) {
      SCOPED_TRACE(std::string(statements) + product);
      const std::string loop = std::string("for k = 1:100000, ") + statements + product + " end";
      std::vector<uint64_t> k_at[2], c_at[2];
      int rc[2] = {};
      uint64_t taken = 0;
      for (int i = 0; i < 2; ++i) {
        LapackEngine engine(i == 1);
        ASSERT_EQ(engine.Run(setup), kOk);
        g_polls = 0;
        SetStopCallback(engine.ctx, &StopAtThirdPoll, 0);
        const uint64_t calls = engine.HookCalls();
        rc[i] = engine.Run(loop);
        if (i == 0) taken = engine.HookCalls() - calls;
        SetStopCallback(engine.ctx, nullptr, 0);
        k_at[i] = BaseWorkspaceBlockWords(engine.ctx, "k");
        c_at[i] = BaseWorkspaceBlockWords(engine.ctx, "c");
      }
      EXPECT_EQ(rc[0], kErrHalted);
      EXPECT_EQ(rc[0], rc[1]);
      EXPECT_EQ(k_at[0], k_at[1]);
      EXPECT_EQ(c_at[0], c_at[1]);
      EXPECT_GT(taken, 50u);
    }
  }
}

}  // namespace stored_inputs
}  // namespace
}  // namespace kvx
