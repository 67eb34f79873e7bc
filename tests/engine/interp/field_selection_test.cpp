#include <cstring>
#include <string>
#include <vector>

#include "engine/core/call_frame.h"
#include "engine/core/fast_paths.h"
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

// One case: `init` defines the variable (copied to kept), `path` is run on
// it, `read` reads from it afterwards into x; `taken` is the fast path the
// case means, or kNone where the general steps run.
constexpr int kNone = -1;
struct PathCase {
  const char* init;
  const char* path;
  const char* read;
  int taken;
};

class FieldPathTest : public InterpFixture {
 protected:
  // The case run with the fast paths on and off: the variable `name` stores
  // the same words after it, the stacks balance, kept keeps the words it
  // had, x is alike; the fast run takes the path the case means, the other
  // none.
  void ExpectWordsOfTheGeneralPath(const char* name, const PathCase& c) {
    SCOPED_TRACE(c.path);
    std::vector<uint64_t> words[2], read[2];
    for (int general = 0; general < 2; ++general) {
      ResetWorkspace(ctx);
      SetFastPaths(ctx, general == 0);
      ASSERT_EQ(RunText(c.init + std::string(" kept = ") + name + ";"), kOk);
      const std::vector<uint64_t> before = StoredWords(ctx, name);
      ResetPathCounts(ctx);
      ASSERT_EQ(RunText(c.path), kOk);
      if (general == 0 && c.taken != kNone) {
        EXPECT_GT(ctx->path_counts[c.taken], 0u);
      }
      if (general == 1) {
        EXPECT_EQ(std::vector<uint64_t>(ctx->path_counts, ctx->path_counts + kFastPathCount),
                  std::vector<uint64_t>(kFastPathCount, 0));
      }
      EXPECT_EQ(Values(), 0);
      words[general] = StoredWords(ctx, name);
      EXPECT_FALSE(words[general].empty());
      EXPECT_EQ(StoredWords(ctx, "kept"), before);
      ASSERT_EQ(RunText(c.read), kOk);
      read[general] = StoredWords(ctx, "x");
      SetFastPaths(ctx, true);
    }
    EXPECT_EQ(words[0], words[1]);
    EXPECT_EQ(read[0], read[1]);
  }
};

// Field writes and reads of a struct variable written as s.a (the fused
// path when the field keeps its size) leave the stored words that the
// general steps leave, header name words and the other fields included; a
// copy taken before keeps its words.
TEST_F(FieldPathTest, FusedFieldPathsStoreTheWordsOfTheGeneralPath) {
  Register({});
  const PathCase cases[] = {
      {"s = struct('a', 1, 'b', 'x');", "s.a = -0;", "x = s.b;", kPathWriteStoredField},
      {"s = struct('a', 1, 'b', 'x');", "s.a = s.a + 1; s.b = 'y';", "x = s.a;",
       kPathUpdateStoredField},
      // Same size, another kind: 1 x 2 real over complex, int64 over 1 x 3.
      {"s = struct('a', 1 + 2i, 'b', 0);", "s.a = [5 6];", "x = s.a;", kPathWriteStoredField},
      {"s = struct('a', [1 2 3], 'b', 0);", "s.a = int64(-4);", "x = s.a;", kPathWriteStoredField},
      {"s = struct('a', [1 2], 'b', 0);", "s.a = [1; 2];", "x = s.a;", kPathWriteStoredField},
      // Nested plain structs, a cell and a struct as the written values.
      {"s.p.q.r = 1; s.p.z = 2;", "s.p.q.r = s.p.q.r * 3; s.p.z = NaN;", "x = s.p.q;",
       kPathUpdateStoredField},
      {"s = struct('a', {{1}}, 'b', 0);", "s.a = {7};", "x = s.a;", kNone},
      {"s.a = struct('m', 1); s.b = 0;", "s.a = struct('m', 2);", "x = s.a.m;",
       kPathWriteStoredField},
      // Another size, a new field: the general steps in both runs.
      {"s = struct('a', 1, 'b', 'x');", "s.a = [1 2 3]; s.c = 4;", "x = s.c;", kNone},
      // Reads into variables of their own.
      {"s.p.q = [1 -0 NaN]; s.b = 2;", "s.b = s.p.q(2) + s.b; s.p.q = s.p.q;", "x = s.p;",
       kPathReadStoredField},
  };
  for (const PathCase& c : cases) ExpectWordsOfTheGeneralPath("s", c);
}

// A row or column cell array or struct array grown by one element at its end
// in place (c{end+1} = v, c(end+1) = {v}, s(end+1).f = v) stores the words
// that the general steps store; the elements read afterwards are theirs, and
// copies taken before keep their words.
TEST_F(FieldPathTest, ContainersGrownInPlaceStoreTheWordsOfARebuild) {
  Register({});
  const PathCase cases[] = {
      {"c = cell(1, 2); c{1} = 'ab';", "c{end+1} = -0;", "x = c{3};", kPathAppendStored},
      {"c = num2cell([1; 2]);", "c{end+1} = [1 2; 3 4];", "x = c{3};", kPathAppendStored},
      {"c = num2cell(5);", "c{end+1} = {};", "x = c(2);", kNone},
      {"c = num2cell([1 2]);", "c(end+1) = {int8(-3)};", "x = c{3};", kNone},
      {"c = num2cell([1; 2]);", "c(end+1) = c(1);", "x = c{3};", kNone},
      // The new element selected further, a nested cell and a cell field.
      {"c = cell(1, 2);", "c{end+1}(3) = 7;", "x = c{3};", kNone},
      {"c = {num2cell([1 2]), 'z'};", "c{1}{end+1} = NaN;", "x = c{2};", kNone},
      {"c.a = num2cell([1 2]); c.b = 'tail';", "c.a{end+1} = 'q';", "x = c.b;", kNone},
      // Struct arrays: a named field, the first field, a field deeper in.
      {"c = struct('a', 1, 'b', 2); c(2).a = 3;", "c(end+1).b = 'x';", "x = c(3).a;", kNone},
      {"c = struct('a', 1, 'b', 2); c(2, 1).a = 3;", "c(end+1).a = -0;", "x = c(3).b;", kNone},
      {"c = struct('a', 1, 'b', 2); c(2).a = 3;", "c(end+1).b.q = 1;", "x = c(3).b;", kNone},
      // A field the records lack: the general steps in both runs.
      {"c = struct('a', 1); c(2).a = 3;", "c(end+1).z = 4;", "x = c(1).z;", kNone},
      // Lists: the element added after the last, reads in between.
      {"c = {1, 'ab'};", "c{end+1} = [1 2; 3 4];", "x = c{3};", kPathAppendStored},
      {"c = {0};", "for k = 1:40, c{end+1} = k * ones(1, mod(k, 3)); x = c{k}; end", "x = c;",
       kPathAppendStored},
      // Many appends, reads in between.
      {"c = cell(1, 1); s = struct('a', 0); s(2).a = 1;",
       "for k = 1:40, c{end+1} = k * ones(1, mod(k, 3)); x = c{k}; s(end+1).a = k; end", "x = s;",
       kPathAppendStored},
  };
  for (const PathCase& c : cases) ExpectWordsOfTheGeneralPath("c", c);
}

}  // namespace
}  // namespace kvx
