// The switch and the counters of the engine's fast paths (engine/core/
// fast_paths.h): each path, run on a statement it takes, counts its entry
// and leaves what the general steps leave with the fast paths off, where no
// path counts anything; every path of the table has such a case; and the
// environment turns the paths off for every engine made after it asks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/fast_paths.h"
#include "engine/core/registry.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "tests/support/interp_test_fixture.h"
#include "tests/support/library_engine.h"

namespace kvx {
namespace {

// probe(x): the data words of x, as a real scalar.
int Probe(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin != 1) return kErrBadArg;
  const double words = ReadDescriptor(ctx, 0).size;
  PopValue(ctx);
  return PushReal(ctx, words);
}

// The table's stored-input hook: probe(x) on x's stored value.
bool ProbeStoredInput(EngineContext* ctx, BuiltinFunction function, uintptr_t,
                      const StoredValueView* inputs, int nargin, int nargout,
                      StoredResultTarget*) {
  if (function != &Probe || nargin != 1 || nargout > 1) return false;
  return PushReal(ctx, inputs[0].descriptor.size) == kOk;
}

// The library's * of two real scalars ("=lapack" makes it the operator).
int ScalarProduct(EngineContext* ctx, int nargin, int, uintptr_t) {
  double x = 0, y = 0;
  if (nargin != 2 || GetRealScalar(ctx, 1, &x) != kOk || GetRealScalar(ctx, 0, &y) != kOk)
    return kErrBadArg;
  DropValues(ctx, 0, 2);
  return PushReal(ctx, x * y);
}

const LibraryEntry kProbeTable[] = {
    LibraryRow(RowKind::kLibrary, "probe"),
    LibraryRow(RowKind::kFeature, "lapack"),
    LibraryRow(RowKind::kBuiltin, "mtimes", {2, 2, 0, 1}, &ScalarProduct),
    LibraryRow(RowKind::kBuiltin, "probe", {1, 1, 0, 1}, &Probe),
    LibraryRow(RowKind::kHook, "storedinput", {}, RowWord(&ProbeStoredInput)),
    LibraryEntry{},
};

// A statement a path takes, and the variables it leaves.
struct Case {
  FastPath path;
  const char* text;
  std::vector<const char*> names;
};

const char kScalarFunction[] = "function y = f(x)\n  y = 2 * x + 1;\nendfunction\n";
const char kRowFunction[] = "function y = g(x)\n  y = [x x];\nendfunction\n";

const Case kCases[] = {
    {kPathHeldScalar, "a = 2.5; b = a;", {"a", "b"}},
    {kPathLoadVar, "x = [1 -0 NaN]; y = x;", {"x", "y"}},
    {kPathStoreScalarVar, "a = -0;", {"a"}},
    {kPathScalarArithmetic, "x = [3 -0]; y = x(1) + x(2);", {"y"}},
    {kPathScalarCompare, "x = [3 NaN]; t = x(1) < x(2); u = x(1) > 2;", {"t", "u"}},
    {kPathLibraryScalarOperator, "x = [3 -0]; y = x(1) * x(2);", {"y"}},
    {kPathDoubleRangeStep, "s = 0; for k = 0.5:0.5:2, s = s - k; end", {"s", "k"}},
    {kPathTextCompare, "a = 'abc'; t = 0; if strcmp(a, 'abc'), t = 1; end", {"t"}},
    // A text that declares a global keeps the load of x that the path takes
    // (elsewhere x = [x v] appends through a reference to x).
    {kPathAppendRow, "global g; x = [1 2]; x = [x 3];", {"x"}},
    {kPathCallOnLoadedVars, "x = [1 2 3]; n = numel(x); y = x + 1;", {"n", "y"}},
    {kPathStoredInputHook, "x = zeros(1, 100); n = probe(x);", {"n"}},
    {kPathReadStoredElement, "x = [1 -0 3]; i = 2; y = x(i);", {"y"}},
    {kPathWriteStoredElement, "x = [1 2 3]; i = 2; x(i) = -0;", {"x"}},
    {kPathReadStoredFieldElement, "s.a = [1 -0 3]; i = 2; y = s.a(i);", {"y"}},
    {kPathWriteStoredFieldElement, "s.a = [1 2 3]; i = 2; s.a(i) = -0;", {"s"}},
    {kPathReadStoredField, "s.a = -0; s.b = 'x'; y = s.a;", {"y"}},
    {kPathWriteStoredField, "s.a = 1; s.b = 'x'; s.a = -0;", {"s"}},
    {kPathUpdateStoredField, "s.a = 1; s.b = 'x'; s.a = s.a * 0.5;", {"s"}},
    {kPathReadStoredCell, "c = {1, -0}; i = 2; y = c{i};", {"y"}},
    {kPathWriteStoredCell, "c = {1, 2}; i = 2; c{i} = -0;", {"c"}},
    {kPathUpdateStoredCell, "c = {1, 2}; i = 2; c{i} = c{i} - 0.5;", {"c"}},
    {kPathAppendStored, "x = [1 2]; x(end+1) = -0; c = {1}; c{end+1} = 'a';", {"x", "c"}},
    {kPathScalarLoop, "k = 0; s = 0; while k < 3000, k = k + 1; s = s - 1 / k; end",
     {"k", "s"}},
    {kPathScalarForLoop, "s = 0; for k = 1:3000, s = s + k * k; end", {"s", "k"}},
    {kPathScalarFunctionCall, "r = 0; for i = 1:3, r = f(r); end", {"r"}},
    {kPathScalarArgumentsCall, "for i = 1:3, r = g(i); end", {"r"}},
    {kPathPlainCall, "v = [1 2]; for i = 1:3, r = g(v); end", {"r"}},
    {kPathPlainFrame, "r = feval('g', [1 2]);", {"r"}},
    {kPathPlainReturn, "v = [1 2]; r = g(v);", {"r"}},
    {kPathScalarArrayfun, "y = arrayfun(@(v) 2 * v + 1, [1 -0 3]);", {"y"}},
    {kPathScalarCellfun, "c = num2cell([1 -0 3]); y = cellfun(@(v) 2 * v + 1, c);", {"y"}},
};

// What a run left: its code, what it wrote, the variables' words and the
// counts of the paths.
struct Ran {
  int rc = 0;
  std::string written;
  std::vector<std::vector<uint64_t>> words;
  std::vector<uint64_t> counts;
};

Ran RunOneWay(const Case& c, bool fast) {
  testing::LibraryEngine engine(kProbeTable);
  SetFastPaths(engine.ctx, fast);
  EXPECT_EQ(engine.Run(std::string(kScalarFunction) + kRowFunction), kOk);
  ResetPathCounts(engine.ctx);
  Ran r;
  r.rc = engine.Run(c.text, &r.written);
  for (const char* name : c.names) r.words.push_back(BaseWorkspaceBlockWords(engine.ctx, name));
  r.counts.assign(engine.ctx->path_counts, engine.ctx->path_counts + kFastPathCount);
  return r;
}

TEST(FastPaths, EachIsTakenAndTheSwitchStopsIt) {
  std::set<int> covered;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(kFastPathNames[c.path]) + ": " + c.text);
    covered.insert(c.path);
    const Ran fast = RunOneWay(c, true);
    const Ran general = RunOneWay(c, false);
    EXPECT_EQ(fast.rc, kOk) << fast.written;
    EXPECT_GT(fast.counts[c.path], 0u);
    EXPECT_EQ(general.counts, std::vector<uint64_t>(kFastPathCount, 0));
    EXPECT_EQ(general.rc, fast.rc);
    EXPECT_EQ(general.written, fast.written);
    EXPECT_EQ(general.words, fast.words);
    for (const std::vector<uint64_t>& w : fast.words) EXPECT_FALSE(w.empty());
  }
  // A path added to the table needs its case here.
  for (int p = 0; p < kFastPathCount; ++p)
    EXPECT_TRUE(covered.count(p) != 0) << kFastPathNames[p] << " has no case";
}

// KVX_NO_FAST_PATHS=1 turns them off for every engine made while it is
// set; any other value, or none, leaves them on.
TEST(FastPaths, TheEnvironmentTurnsThemOff) {
  const char* was = std::getenv(kNoFastPathsVariable);
  const std::string kept = was != nullptr ? was : "";
  struct Setting {
    const char* value;  // null: unset
    bool on;
  };
  for (const Setting& s : {Setting{"1", false}, Setting{"0", true}, Setting{"", true},
                           Setting{nullptr, true}}) {
    if (s.value != nullptr)
      setenv(kNoFastPathsVariable, s.value, 1);
    else
      unsetenv(kNoFastPathsVariable);
    testing::LibraryEngine engine(kProbeTable);
    EXPECT_EQ(FastPathsOn(engine.ctx), s.on) << (s.value ? s.value : "unset");
    ASSERT_EQ(engine.Run("s = 0; for k = 1:100, s = s + k; end"), kOk);
    uint64_t taken = 0;
    for (const uint64_t n : engine.ctx->path_counts) taken += n;
    EXPECT_EQ(taken > 0, s.on);
  }
  if (was != nullptr)
    setenv(kNoFastPathsVariable, kept.c_str(), 1);
  else
    unsetenv(kNoFastPathsVariable);
}

}  // namespace
}  // namespace kvx
