// fft(x) and ifft(x) of a variable x through the FFT table's "+storedinput"
// hook (FftOfStoredInput), which transforms from x's stored value into the
// pushed result, against the same statements in an engine with the fast
// paths off, where x is loaded and BuiltinFft transforms the pushed copy:
// the same results bit for bit (shape and class too), the same output,
// errors and messages, x left as it was, the hook taking exactly the cases
// it is meant to take; the same outcomes with the data stack nearly full,
// and an interrupt request met at the same point of a loop. A hook that
// alters one bit of the result, or one of x, is caught.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "engine/core/stack_ops.h"
#include "engine/interp/stored_operand_calls.h"
#include "numeric/analysis/fft/fft_builtins.h"
#include "numeric/analysis/fft/fft_library.h"
#include "tests/support/interp_test_fixture.h"
#include "tests/support/library_engine.h"

namespace kvx {
namespace {

// The FFT table with its hooks left out: the same built-in rows at the same
// places, so that the same statements compile to the same code.
std::vector<LibraryEntry> TableWithoutHooks() {
  std::vector<LibraryEntry> rows;
  for (const LibraryEntry* e = kFftLibraryTable; e->name[0] != 0; ++e)
    if (!IsHookEntry(*e)) rows.push_back(*e);
  rows.push_back(LibraryEntry{});
  return rows;
}

// The FFT table with its hook replaced by `hook`.
std::vector<LibraryEntry> TableWithHook(StoredInputHook hook) {
  std::vector<LibraryEntry> rows = TableWithoutHooks();
  rows.insert(rows.end() - 1, LibraryRow(RowKind::kHook, "storedinput", {}, RowWord(hook)));
  return rows;
}

// What a statement left: its result code and output, the words of the
// variable blocks of x and y (header and data: descriptor, shape, class and
// bits) and how many calls the hooks took.
struct Outcome {
  int rc = 0;
  std::string written;
  std::vector<uint64_t> x, y;
  uint64_t taken = 0;
};

class FftEngine : public testing::LibraryEngine {
 public:
  // table: the FFT table to register (kFftLibraryTable, or one of the above).
  // fast: the fast paths on, the hook among them.
  explicit FftEngine(const LibraryEntry* table, int32_t data_words = 1 << 20, bool fast = true)
      : LibraryEngine(table, data_words) {
    SetFastPaths(ctx, fast);
  }

  uint64_t HookCalls() const { return ctx->path_counts[kPathStoredInputHook]; }

  // The setup text, then the statement with its outcome.
  Outcome Statement(const std::string& setup, const std::string& statement) {
    Outcome o;
    EXPECT_EQ(Run(setup), kOk) << setup;
    const std::vector<uint64_t> x_before = BaseWorkspaceBlockWords(ctx, "x");
    DirtyFreeDataStack();
    const uint64_t before = HookCalls();
    o.rc = Run(statement, &o.written);
    o.taken = HookCalls() - before;
    o.x = BaseWorkspaceBlockWords(ctx, "x");
    o.y = BaseWorkspaceBlockWords(ctx, "y");
    x_before_ = x_before;
    return o;
  }
  const std::vector<uint64_t>& XBefore() const { return x_before_; }

  // Fills the free part of the data stack, the built-ins' scratch room,
  // with bits that no transform expects there (it is zero when fresh).
  void DirtyFreeDataStack() {
    int64_t bytes = 0;
    uint64_t* top = nullptr;
    GetFreeDataSpace(ctx, &bytes, &top);
    std::memset(top, 0x5a, static_cast<size_t>(bytes));
  }

 private:
  std::vector<uint64_t> x_before_;
};

struct Case {
  const char* name;
  const char* setup;      // sets x (y is cleared before)
  const char* statement;  // run after the setup
  bool taken;             // whether the hook takes the call
  bool assigns_x = false;
};

const Case kCases[] = {
    {"complex row 2^5", "x = sin(1:32) + 1i * cos((1:32) * 0.7);", "y = fft(x);", true},
    {"complex row 2^5, inverse", "x = sin(1:32) + 1i * cos((1:32) * 0.7);", "y = ifft(x);",
     true},
    {"complex row 2^4 (fewer than 64 words: copied)", "x = sin(1:16) + 1i * cos(1:16);",
     "y = fft(x);", false},
    {"complex column 2^6", "x = (sin(1:64) + 1i * cos((1:64) * 0.7)).';", "y = fft(x);", true},
    {"real row 2^7", "x = sin((1:128) * 1.3);", "y = fft(x);", true},
    {"real row 2^6", "x = sin((1:64) * 1.3);", "y = ifft(x);", true},
    {"real column 2^10, inverse", "x = sin((1:1024) * 1.3)';", "y = ifft(x);", true},
    {"real 1 x 2", "x = [3 -1];", "y = fft(x);", false},
    {"complex scalar", "x = 2 - 3i;", "y = fft(x);", false},
    {"real signed zeros", "x = (mod(1:64, 3) - 1) * 0;", "y = fft(x);", true},
    {"complex NaN and Inf", "x = [1 NaN 3 -Inf sin(1:28)] + 1i * [-0 1 Inf 2 cos(1:28)];",
     "y = ifft(x);", true},
    {"real scalar (one word, loaded)", "x = 2;", "y = fft(x);", false},
    {"complex matrix, along columns of stride 6",
     "x = reshape(sin(1:48) + 1i * cos(1:48), 8, 6);", "y = fft(x);", true},
    {"complex matrix, inverse", "x = reshape(sin(1:48) + 1i * cos(1:48), 8, 6);",
     "y = ifft(x);", true},
    {"real matrix of an even stride (packed pairs)", "x = reshape(sin(1:48), 8, 6);",
     "y = fft(x);", false},
    {"real matrix of an odd stride", "x = reshape(sin(1:80), 16, 5);", "y = fft(x);", true},
    {"real matrix 2^7 x 2^7", "x = reshape(sin(1:2^14), 2^7, 2^7);", "y = fft(x);", false},
    {"complex matrix 2^7 x 2^7", "x = reshape(sin(1:2^14) + 1i, 2^7, 2^7);", "y = fft(x);",
     true},
    {"complex 3-D", "x = reshape(sin(1:64) + 1i * cos(1:64), 4, 4, 4);", "y = fft(x);", true},
    {"real 3-D along the third", "x = reshape(sin(1:64), 1, 1, 64);", "y = fft(x);", true},
    {"real 3-D along the second", "x = reshape(sin(1:64), 1, 32, 2);", "y = ifft(x);", true},
    {"complex 3-D of length 3 along the first",
     "x = reshape(sin(1:24) + 1i * cos(1:24), 3, 4, 2);", "y = fft(x);", false},
    {"complex length 12", "x = sin(1:12) + 1i * cos(1:12);", "y = fft(x);", false},
    {"real length 100", "x = sin(1:100);", "y = fft(x);", false},
    {"complex 2^16 (blocked stages)", "x = sin(1:2^16) + 1i * cos((1:2^16) * 0.7);",
     "y = fft(x);", true},
    {"real 2^17 (blocked stages), inverse", "x = sin((1:2^17) * 1.3);", "y = ifft(x);", true},
    {"complex 2^16 x 2 (strided, last stages by columns)",
     "x = reshape(sin(1:2^17) + 1i * cos((1:2^17) * 0.7), 2^16, 2);", "y = fft(x);", true},
    {"real 2^15 x 3, inverse", "x = reshape(sin((1:3 * 2^15) * 1.3), 2^15, 3);",
     "y = ifft(x);", true},
    {"n argument, padded", "x = sin(1:16) + 1i;", "y = fft(x, 32);", false},
    {"n argument, cut", "x = sin(1:16) + 1i;", "y = fft(x, 8);", false},
    {"n argument empty", "x = sin(1:16) + 1i;", "y = fft(x, []);", false},
    {"dim argument", "x = reshape(sin(1:32) + 1i, 4, 8);", "y = fft(x, [], 2);", false},
    {"dim argument, inverse", "x = reshape(sin(1:32), 4, 8);", "y = ifft(x, 4, 1);", false},
    {"empty 0 x 0", "x = [];", "y = fft(x);", false},
    {"empty 0 x 3", "x = zeros(0, 3);", "y = fft(x);", false},
    {"empty 3 x 0", "x = zeros(3, 0);", "y = ifft(x);", false},
    {"char", "x = 'abcd';", "y = fft(x);", false},
    {"logical", "x = true(1, 4);", "y = fft(x);", false},
    {"int8", "x = int8([1 2 3 4]);", "y = fft(x);", false},
    {"single", "x = single([1 2 3 4]);", "y = fft(x);", false},
    {"cell", "x = {1, 2};", "y = fft(x);", false},
    {"struct", "x = struct('a', 1);", "y = fft(x);", false},
    {"undefined", "x = 1; clear x", "y = fft(x);", false},
    {"two outputs", "x = (1:32) + 1i;", "[y, z] = fft(x);", false},
    {"no output, shown", "x = (1:32) + 1i;", "fft(x)", true},
    {"in an expression", "x = (1:32) + 1i;", "y = 2 * fft(x) + 1;", true},
    {"as an argument", "x = (1:32) + 1i;", "y = abs(ifft(x));", true},
    {"the result into x", "x = sin(1:32) + 1i;", "x = fft(x); y = x;", true, true},
    {"a global", "global g; g = sin(1:32) + 1i; x = 0;", "y = fft(g);", true},
};

void ExpectSameOutcome(const Outcome& hooked, const Outcome& general, const char* name) {
  EXPECT_EQ(hooked.rc, general.rc) << name;
  EXPECT_EQ(hooked.written, general.written) << name;
  EXPECT_EQ(hooked.y, general.y) << name << ": the results differ";
  EXPECT_EQ(hooked.x, general.x) << name;
}

TEST(FftStoredInput, GivesTheGeneralPathsResultsBitForBit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string setup = std::string("clear y; ") + c.setup;
    Outcome hooked, general;
    {
      FftEngine engine(kFftLibraryTable);
      hooked = engine.Statement(setup, c.statement);
      if (!c.assigns_x) {
        EXPECT_EQ(hooked.x, engine.XBefore()) << c.name << ": x changed";
      }
    }
    {
      FftEngine engine(kFftLibraryTable, 1 << 20, false);
      general = engine.Statement(setup, c.statement);
    }
    ExpectSameOutcome(hooked, general, c.name);
    EXPECT_EQ(hooked.taken, c.taken ? 1u : 0u) << c.name;
    EXPECT_EQ(general.taken, 0u) << c.name;
  }
}

// A loop of calls takes the hook every time, and so does the call in a
// function's frame.
TEST(FftStoredInput, TakesTheCallsOfALoopAndOfAFunctionsFrame) {
  FftEngine engine(kFftLibraryTable);
  const std::string text =
      "x = sin(1:64) + 1i * cos(1:64); s = 0;"
      " for k = 1:10, y = fft(x); s = s + y(k); end";
  const uint64_t before = engine.HookCalls();
  ASSERT_EQ(engine.Run(text), kOk);
  EXPECT_EQ(engine.HookCalls() - before, 10u);
  FftEngine general(kFftLibraryTable, 1 << 20, false);
  ASSERT_EQ(general.Run(text), kOk);
  EXPECT_EQ(BaseWorkspaceBlockWords(engine.ctx, "s"), BaseWorkspaceBlockWords(general.ctx, "s"));
  const std::string call = "function r = g(v)\n  r = ifft(v);\nendfunction\ny = g(x);";
  const uint64_t again = engine.HookCalls();
  ASSERT_EQ(engine.Run(call), kOk);
  EXPECT_EQ(engine.HookCalls() - again, 1u);
  ASSERT_EQ(general.Run(call), kOk);
  EXPECT_EQ(BaseWorkspaceBlockWords(engine.ctx, "y"), BaseWorkspaceBlockWords(general.ctx, "y"));
}

// With a small data stack and a block of K words pushed below the call
// ({zeros(1, K), fft(x)}), K runs across the room where the call succeeds
// and beyond: the hook takes the call only while x's copy would have found
// room for the transform and its workspace, and every K gives the general
// path's outcome (the result, or the same error and message).
TEST(FftStoredInput, AShortWorkspaceGivesTheGeneralPathsOutcome) {
  constexpr int32_t kDataWords = 1 << 15;
  struct Room {
    const char* name;
    const char* x;
    int n;
  };
  const Room rooms[] = {{"complex", "x = sin(1:256) + 1i * cos(1:256);", 256},
                        {"real", "x = sin(1:256);", 256}};
  for (const Room& r : rooms) {
    SCOPED_TRACE(r.name);
    FftEngine hooked(kFftLibraryTable, kDataWords);
    FftEngine general(kFftLibraryTable, kDataWords, false);
    ASSERT_EQ(hooked.Run(r.x), kOk);
    ASSERT_EQ(general.Run(r.x), kOk);
    auto run = [](FftEngine& e, int k, Outcome* o) {
      const std::string s = "clear c; c = {zeros(1, " + std::to_string(k) + "), fft(x)};";
      e.DirtyFreeDataStack();
      const uint64_t before = e.HookCalls();
      o->rc = e.Run(s, &o->written);
      o->taken = e.HookCalls() - before;
      o->y = BaseWorkspaceBlockWords(e.ctx, "c");
      o->x = BaseWorkspaceBlockWords(e.ctx, "x");
    };
    // The largest K for which the general path succeeds.
    int lo = 0, hi = kDataWords;
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      Outcome o;
      run(general, mid, &o);
      (o.rc == kOk ? lo : hi) = mid;
    }
    int taken = 0, declined_ok = 0, failed = 0;
    for (int k = lo - r.n - 40; k <= lo + 40; ++k) {
      Outcome a, b;
      run(hooked, k, &a);
      run(general, k, &b);
      ExpectSameOutcome(a, b, r.name);
      EXPECT_EQ(b.taken, 0u);
      if (a.taken != 0) {
        ++taken;
        EXPECT_EQ(a.rc, kOk) << k;
      } else if (a.rc == kOk) {
        ++declined_ok;
      } else {
        ++failed;
      }
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(failed, 0);
    // The hook takes every size at which the general path succeeds: a real
    // x of even length needs no zero imaginary part beside the result.
    EXPECT_EQ(declined_ok, 0);
  }
}

// An interrupt request is met at the same pass of the loop: the same k,
// the same error and message.
int g_polls = 0;
bool StopAtThirdPoll(uintptr_t) { return ++g_polls >= 3; }

TEST(FftStoredInput, AnInterruptIsMetWhereTheGeneralPathMeetsIt) {
  const std::string setup = "x = sin(1:64) + 1i * cos(1:64); k = 0;";
  const std::string loop = "for k = 1:100000, y = fft(x); end";
  std::vector<uint64_t> k_at[2];
  std::string written[2];
  int rc[2] = {};
  for (int i = 0; i < 2; ++i) {
    FftEngine engine(kFftLibraryTable, 1 << 20, i == 0);
    ASSERT_EQ(engine.Run(setup), kOk);
    g_polls = 0;
    SetStopCallback(engine.ctx, &StopAtThirdPoll, 0);
    rc[i] = engine.Run(loop, &written[i]);
    if (i == 0) {
      EXPECT_GT(engine.HookCalls(), 100u);
    } else {
      EXPECT_EQ(engine.HookCalls(), 0u);
    }
    SetStopCallback(engine.ctx, nullptr, 0);
    k_at[i] = BaseWorkspaceBlockWords(engine.ctx, "k");
  }
  EXPECT_EQ(rc[0], kErrHalted);
  EXPECT_EQ(rc[0], rc[1]);
  EXPECT_EQ(written[0], written[1]);
  EXPECT_EQ(k_at[0], k_at[1]);
}

// The comparison above sees a hook that alters one bit of the result, or
// one bit of x's stored value.
bool FlipResultBit(EngineContext* ctx, BuiltinFunction function, uintptr_t selector,
                   const StoredValueView* x, int nargin, int nargout,
                   StoredResultTarget* target) {
  if (!FftOfStoredInput(ctx, function, selector, x, nargin, nargout, target)) return false;
  ValueData(ctx, 0)[0] ^= 1;
  return true;
}

bool FlipInputBit(EngineContext* ctx, BuiltinFunction function, uintptr_t selector,
                  const StoredValueView* x, int nargin, int nargout,
                  StoredResultTarget* target) {
  if (!FftOfStoredInput(ctx, function, selector, x, nargin, nargout, target)) return false;
  const_cast<uint64_t*>(x[0].data)[x[0].descriptor.size - 1] ^= 1;
  return true;
}

TEST(FftStoredInput, AFaultInTheHookIsCaught) {
  const std::string setup = "clear y; x = sin(1:64) + 1i * cos(1:64);";
  const std::string statement = "y = fft(x);";
  FftEngine reference(kFftLibraryTable, 1 << 20, false);
  const Outcome general = reference.Statement(setup, statement);
  for (const StoredInputHook faulty : {&FlipResultBit, &FlipInputBit}) {
    const std::vector<LibraryEntry> table = TableWithHook(faulty);
    FftEngine engine(table.data());
    const Outcome o = engine.Statement(setup, statement);
    EXPECT_EQ(o.taken, 1u);
    EXPECT_EQ(o.rc, kOk);
    EXPECT_TRUE(o.y != general.y || o.x != engine.XBefore());
  }
}

}  // namespace
}  // namespace kvx
