#include <cstring>
#include <string>
#include <vector>

#include "engine/core/call_frame.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/core/workspace.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

// The stored words of a variable of the base workspace (its block's header
// and data, as a saved image holds them), with the block's size in front.
std::vector<uint64_t> StoredWords(EngineContext* ctx, const char* name) {
  const int32_t block = BaseWorkspaceBlock(ctx, name);
  if (block == 0) return {};
  const uint64_t* at = HeapBase(ctx) + block;
  std::vector<uint64_t> w{static_cast<uint64_t>(HeapBlockSize(ctx, block))};
  w.insert(w.end(), at, at + kVarBlockHeaderWords + HeapBlockWords(ctx, block)[1]);
  return w;
}

// One case: `init` defines the variable (copied to t and kept), `path` is
// run on it and `general` the same on t; `read` reads from both afterwards,
// into x and y.
struct PathCase {
  const char* init;
  const char* path;
  const char* general;
  const char* read;
};

class FieldPathTest : public InterpFixture {
 protected:
  // The variable `name` and t store the same words after the case, the
  // stacks balance, kept keeps the words it had, and x and y are alike.
  void ExpectWordsOfTheGeneralPath(const char* name, const PathCase& c) {
    SCOPED_TRACE(c.path);
    ResetWorkspace(ctx);
    const std::string copies = std::string(" t = ") + name + "; kept = " + name + ";";
    ASSERT_EQ(RunText(c.init + copies), kOk);
    const std::vector<uint64_t> before = StoredWords(ctx, name);
    ASSERT_EQ(RunText(c.path), kOk);
    ASSERT_EQ(RunText(c.general), kOk);
    EXPECT_EQ(Values(), 0);
    EXPECT_FALSE(StoredWords(ctx, name).empty());
    EXPECT_EQ(StoredWords(ctx, name), StoredWords(ctx, "t"));
    EXPECT_EQ(StoredWords(ctx, "kept"), before);
    ASSERT_EQ(RunText(c.read), kOk);
    EXPECT_EQ(StoredWords(ctx, "x"), StoredWords(ctx, "y"));
  }
};

// Field writes and reads of a struct variable written as s.a (the fused
// path when the field keeps its size) leave the same stored words as the
// same selections with dynamic names (the general path), header name words
// and the other fields included; a copy taken before keeps its words.
TEST_F(FieldPathTest, FusedFieldPathsStoreTheWordsOfTheGeneralPath) {
  Register({});
  const PathCase cases[] = {
      {"s = struct('a', 1, 'b', 'x');", "s.a = -0;", "t.('a') = -0;", "x = s.b; y = t.('b');"},
      {"s = struct('a', 1, 'b', 'x');", "s.a = s.a + 1; s.b = 'y';",
       "t.('a') = t.('a') + 1; t.('b') = 'y';", "x = s.a; y = t.('a');"},
      // Same size, another kind: 1 x 2 real over complex, int64 over 1 x 3.
      {"s = struct('a', 1 + 2i, 'b', 0);", "s.a = [5 6];", "t.('a') = [5 6];",
       "x = s.a; y = t.('a');"},
      {"s = struct('a', [1 2 3], 'b', 0);", "s.a = int64(-4);", "t.('a') = int64(-4);",
       "x = s.a; y = t.('a');"},
      {"s = struct('a', [1 2], 'b', 0);", "s.a = [1; 2];", "t.('a') = [1; 2];",
       "x = s.a; y = t.('a');"},
      // Nested plain structs, a cell and a struct as the written values.
      {"s.p.q.r = 1; s.p.z = 2;", "s.p.q.r = s.p.q.r * 3; s.p.z = NaN;",
       "t.('p').('q').('r') = t.('p').('q').('r') * 3; t.('p').('z') = NaN;",
       "x = s.p.q; y = t.('p').('q');"},
      {"s = struct('a', {{1}}, 'b', 0);", "s.a = {7};", "t.('a') = {7};", "x = s.a; y = t.('a');"},
      {"s.a = struct('m', 1); s.b = 0;", "s.a = struct('m', 2);", "t.('a') = struct('m', 2);",
       "x = s.a.m; y = t.('a').('m');"},
      // Another size, a new field: the general path on both.
      {"s = struct('a', 1, 'b', 'x');", "s.a = [1 2 3]; s.c = 4;",
       "t.('a') = [1 2 3]; t.('c') = 4;", "x = s.c; y = t.('c');"},
      // Reads into variables of their own.
      {"s.p.q = [1 -0 NaN]; s.b = 2;", "s.b = s.p.q(2) + s.b; s.p.q = s.p.q;",
       "t.('b') = t.('p').('q')(2) + t.('b'); t.('p').('q') = t.('p').('q');",
       "x = s.p; y = t.('p');"},
  };
  for (const PathCase& c : cases) ExpectWordsOfTheGeneralPath("s", c);
}

// A row or column cell array or struct array grown by one element at its end
// in place (c{end+1} = v, c(end+1) = {v}, s(end+1).f = v) stores the words
// of the same growth with both subscripts given, which rebuilds it; the
// elements read afterwards are those of the rebuilt one, and copies taken
// before keep their words.
TEST_F(FieldPathTest, ContainersGrownInPlaceStoreTheWordsOfARebuild) {
  Register({});
  const PathCase cases[] = {
      {"c = cell(1, 2); c{1} = 'ab';", "c{end+1} = -0;", "t{1, 3} = -0;", "x = c{3}; y = t{3};"},
      {"c = num2cell([1; 2]);", "c{end+1} = [1 2; 3 4];", "t{3, 1} = [1 2; 3 4];",
       "x = c{3}; y = t{3};"},
      {"c = num2cell(5);", "c{end+1} = {};", "t{1, 2} = {};", "x = c(2); y = t(2);"},
      {"c = num2cell([1 2]);", "c(end+1) = {int8(-3)};", "t(int32(3)) = {int8(-3)};",
       "x = c{3}; y = t{3};"},
      {"c = num2cell([1; 2]);", "c(end+1) = c(1);", "t(int32(3)) = t(1);", "x = c{3}; y = t{3};"},
      // The new element selected further, a nested cell and a cell field.
      {"c = cell(1, 2);", "c{end+1}(3) = 7;", "t{1, 3}(3) = 7;", "x = c{3}; y = t{3};"},
      {"c = {num2cell([1 2]), 'z'};", "c{1}{end+1} = NaN;", "t{1}{1, 3} = NaN;",
       "x = c{2}; y = t{2};"},
      {"c.a = num2cell([1 2]); c.b = 'tail';", "c.a{end+1} = 'q';", "t.a{1, 3} = 'q';",
       "x = c.b; y = t.b;"},
      // Struct arrays: a named field, the first field, a field deeper in.
      {"c = struct('a', 1, 'b', 2); c(2).a = 3;", "c(end+1).b = 'x';", "t(1, 3).b = 'x';",
       "x = c(3).a; y = t(3).a;"},
      {"c = struct('a', 1, 'b', 2); c(2, 1).a = 3;", "c(end+1).a = -0;", "t(3, 1).a = -0;",
       "x = c(3).b; y = t(3).b;"},
      {"c = struct('a', 1, 'b', 2); c(2).a = 3;", "c(end+1).b.q = 1;", "t(1, 3).b.q = 1;",
       "x = c(3).b; y = t(3).b;"},
      // A field the records lack: the general path on both.
      {"c = struct('a', 1); c(2).a = 3;", "c(end+1).z = 4;", "t(1, 3).z = 4;",
       "x = c(1).z; y = t(1).z;"},
      // Lists: the element added after the last, reads in between.
      {"c = {1, 'ab'};", "c{end+1} = [1 2; 3 4];", "t{3} = [1 2; 3 4];", "x = c{3}; y = t{3};"},
      {"c = {0};", "for k = 1:40, c{end+1} = k * ones(1, mod(k, 3)); x = c{k}; end",
       "for k = 1:40, t{k + 1} = k * ones(1, mod(k, 3)); y = t{k}; end", "x = c; y = t;"},
      // Many appends, reads in between.
      {"c = cell(1, 1); s = struct('a', 0); s(2).a = 1; u = s;",
       "for k = 1:40, c{end+1} = k * ones(1, mod(k, 3)); x = c{k}; s(end+1).a = k; end",
       "for k = 1:40, t{1, k + 1} = k * ones(1, mod(k, 3)); y = t{k}; u(1, k + 2).a = k; end",
       "x = s; y = u;"},
  };
  for (const PathCase& c : cases) ExpectWordsOfTheGeneralPath("c", c);
}

}  // namespace
}  // namespace kvx
