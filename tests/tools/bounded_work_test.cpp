// Work counted by the engine (its WorkCounts) where it once grew with the
// square of the size, or ran on long after the answer was known: filling
// the cells of a preallocated cell array, stores into cells, and refusals of
// containers too large for the stacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/error_codes.h"
#include "tests/tools/work_texts.h"
#include "tools/engine_session.h"

namespace kvx {
namespace bounded_work {

int RunText(EngineSession& session, const std::string& text) {
  return session.Run(text.data(), static_cast<int32_t>(text.size()));
}

// The engine's work counts of the text, run in a new session from zero.
WorkCounts WorkOf(const std::string& text) {
  EngineSession session;
  EXPECT_EQ(session.Create(kSessionBlockBytes), 0);
  session.ctx()->work = WorkCounts{};
  EXPECT_EQ(RunText(session, text), kOk) << text;
  return session.ctx()->work;
}

// Words moved inside variable blocks while the text runs.
uint64_t MovedWords(const std::string& text) { return WorkOf(text).moved_words; }

// c{k} = v into the empty cells of cell(1, n), in order: each grown cell
// once moved all the empty cells after it (n^2 / 2 words in all); ten times
// the cells now move about ten times the words.
TEST(BoundedWork, FillingEmptyCellsMovesWordsInProportion) {
  const char* const fills[] = {
      "c = cell(1, N); for k = 1:N, c{k} = k; end; assert(c{N} == N);",
      "c = cell(N, 1); for k = 1:N, c{k} = [k k]; end; assert(c{N}(2) == N);",
      "s.c = cell(1, N); s.z = 1; for k = 1:N, s.c{k} = k; end; assert(s.c{N} == N && s.z == 1);",
      "c = cell(1, N); for k = 1:N, c{k}(2) = k; end; assert(c{N}(2) == N);",
  };
  for (const char* fill : fills) {
    const uint64_t small = MovedWords(WithSize(fill, 3000));
    const uint64_t large = MovedWords(WithSize(fill, 30000));
    EXPECT_LT(large, 20 * (small + 3000)) << fill << ": " << small << " words, then " << large;
    EXPECT_LT(large, uint64_t{30000} * 16) << fill;
  }
}

// Words of variables' values copied by loads and moved inside variable
// blocks while the text runs.
uint64_t CopiedWords(const std::string& text) {
  const WorkCounts work = WorkOf(text);
  return work.loaded_words + work.moved_words;
}

// x = [x p] with computed pieces p (a formatted number, a character, sums)
// appends to x where it is stored: each append once loaded a copy of the
// whole of x (n^2 / 2 words in all); ten times the appends now copy about
// ten times the words.
TEST(BoundedWork, RowsGrownByComputedPiecesCopyWordsInProportion) {
  const char* const appends[] = {
      "s = ''; for k = 1:N, s = [s sprintf('%d,', k)]; end; assert(numel(s) > N);",
      "s = 'a'; for k = 1:N, s = [s char(65 + mod(k, 26)) upper('b')]; end; "
      "assert(numel(s) == 2 * N + 1);",
      "x = 0; for k = 1:N, x = [x, k * 2, k + 1]; end; assert(numel(x) == 2 * N + 1);",
  };
  for (const char* append : appends) {
    const uint64_t small = CopiedWords(WithSize(append, 3000));
    const uint64_t large = CopiedWords(WithSize(append, 30000));
    EXPECT_LT(large, 20 * (small + 3000)) << append << ": " << small << " words, then " << large;
  }
}

// A container or cell array that cannot fit is refused before any of its
// elements is laid out or counted, with the error its filling would have
// met: t{2^31-1} once counted two billion new elements first, num2cell
// filled the stacks part by part (43 s for zeros(1, 2e8)), a struct without
// fields grew to two billion empty records one by one (42 s) before its new
// field was found not to fit, c(1e8) = {1} laid out its cells, and repmat
// and permute of a cell array laid out its element offsets, before the
// result was found too large.
TEST(BoundedWork, OversizedContainersAreRefusedBeforeTheyAreBuilt) {
  struct Case {
    const char* setup;
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"t = {1; 2; 3};", "t{2^31-1} = 1;", kErrDataOverflow},
      {"t = cell(2, 2);", "t{3, 2^30} = 1;", kErrObjTooLarge},
      {"t = cell(2, 2);", "t{3, 2^28} = 1;", kErrDataOverflow},
      {"y = zeros(1, 4e6);", "c = num2cell(y);", kErrStackOverflow},
      {"y = zeros(2, 3e6);", "c = num2list(y, 2);", kErrStackOverflow},
      {"y = int8(zeros(1, 2.6e6));", "c = num2cell(y);", kErrDataOverflow},
      {"y = zeros(3e6, 2);", "c = num2cell(y, 2);", kErrStackOverflow},
      {"t = struct();", "t(2^31-1).f = 1;", kErrDataOverflow},
      {"x.y = struct();", "x.y(2^31-1).f = 1;", kErrDataOverflow},
      {"t = struct('a', 1);", "t(3, 2^29).a = 1;", kErrDataOverflow},
      {"c = cell(1, 3);", "c(5e6) = {1};", kErrDataOverflow},
      {"c = {1, 2};", "c(2e3, 2.5e3) = {1};", kErrDataOverflow},
      {"", "c = repmat({1}, 2000, 4000);", kErrDataOverflow},
      {"", "c = repmat(struct('a', 1), 4000, 2000);", kErrDataOverflow},
      {"", "s = cell2struct(cell(1, 5e6), {'a'}, 1);", kErrDataOverflow},
      {"", "c = permute(cell(5e6, 1), [2 1]);", kErrDataOverflow},
  };
  // The block has its full size at once (96 MB of data stack, 32 MB of
  // descriptors): a session that may grow its block takes a refused command
  // back, work counts included, to run it again in a larger one.
  constexpr size_t kBlockBytes = size_t{256} << 20;
  for (const Case& c : cases) {
    EngineSession session;
    ASSERT_EQ(session.Create(kBlockBytes, kBlockBytes), 0);
    ASSERT_EQ(RunText(session, c.setup), kOk) << c.setup;
    session.ctx()->work.built_elements = 0;
    const uint64_t steps = session.ctx()->work.steps;
    EXPECT_EQ(RunText(session, c.text), c.code) << c.text;
    EXPECT_EQ(session.ctx()->work.built_elements, 0u) << c.text;
    EXPECT_LT(session.ctx()->work.steps - steps, 1000u) << c.text;
    // The session goes on.
    EXPECT_EQ(RunText(session, "x = num2cell(1:3); assert(x{3} == 3);"), kOk) << c.text;
  }
}

// A thousand stores that change the size of one of the first elements of a
// container, and of one of the last: each store once moved every element
// after the one it changed (a 10^6-cell container took seconds), where now
// the words before it move, or the words after it when they are fewer. The
// words moved are about the same at ten times the elements: a move of the
// whole container, once, and the stores' own words.
TEST(BoundedWork, StoresThatChangeAnElementsSizeMoveWordsInProportionToTheChange) {
  const char* const stores[] = {
      "c = num2cell(1:N); for k = 1:1000, c{k} = [k k]; end;"
      "assert(isequal(c{1000}, [1000 1000]) && c{1001} == 1001 && c{N} == N);",
      "c = num2cell(1:N); for k = 1:1000, c{k} = []; end;"
      "assert(isempty(c{1000}) && c{1001} == 1001 && c{N} == N && numel(c) == N);",
      "c = num2cell(1:N); for k = 1:1000, c{k} = [k k]; c{k} = k; end;"
      "assert(c{1000} == 1000 && c{N} == N);",
      "c = num2cell(1:N); for k = N-999:N, c{k} = [k k]; end;"
      "assert(isequal(c{N}, [N N]) && c{1} == 1);",
      "s = structarray('a', num2cell(1:N)); for k = 1:1000, s(k).a = [k k]; end;"
      "assert(isequal(s(1000).a, [1000 1000]) && s(N).a == N);",
      "s = structarray('a', num2cell(1:N)); for k = 1:1000, s(k).a = []; end;"
      "assert(isempty(s(1000).a) && s(N).a == N);",
      "s = structarray('a', num2cell(1:N)); for k = 1:1000, s(k).b = k; end;"
      "assert(s(1000).b == 1000 && isempty(s(N).b) && s(N).a == N);",
      "x.c = num2cell(1:N); x.z = 5; for k = 1:1000, x.c{k} = [k k]; end;"
      "assert(isequal(x.c{1000}, [1000 1000]) && x.c{N} == N && x.z == 5);",
      "c = num2cell(1:N); for k = 1:1000, c{k} = {k, [k k]}; end;"
      "assert(isequal(c{1000}, {1000, [1000 1000]}) && c{N} == N);",
  };
  const bool full = std::getenv("KVX_FULL_TESTS") != nullptr;
  const int n = full ? 100000 : 10000;
  for (const char* store : stores) {
    const uint64_t small = MovedWords(WithSize(store, n));
    const uint64_t large = MovedWords(WithSize(store, 10 * n));
    // The container's words (each cell a header and a number) at most four
    // times over, and for each store at most the words of the first
    // thousand elements, grown.
    EXPECT_LT(large, uint64_t{4} * 3 * 10 * n + 1000 * 6000) << store << ": " << large << " words";
    EXPECT_LT(large, 3 * small + uint64_t{10} * 3 * 10 * n) << store << ": " << small
                                                            << " words, then " << large;
  }
}

// c(k) = {v} into an element that c has: each store once rebuilt the whole
// container (12 ms a store on 10^6 cells), where now v's element is written
// over c's, as c{k} = v writes it, and nothing is rebuilt. Each text checks
// that c ends as the brace stores leave it, word for word (dumpvar), and
// that a copy made before the stores keeps its elements.
TEST(BoundedWork, CellStoresOfOneElementRebuildNothing) {
  const char* const stores[] = {
      "c = num2cell(1:N); d = c; y = c; for k = 1:1000, c(k) = {'ab'}; d{k} = 'ab'; end;"
      "assert(strcmp(dumpvar(c), dumpvar(d)) && y{1} == 1 && strcmp(c{1000}, 'ab'));",
      "c = num2cell(1:N); d = c; for k = N-999:N, c(k) = {[k k]}; d{k} = [k k]; end;"
      "assert(strcmp(dumpvar(c), dumpvar(d)) && c{1} == 1);",
      "c = cell(1, N); d = c; for k = 1:N, c(k) = {k}; d{k} = k; end;"
      "assert(strcmp(dumpvar(c), dumpvar(d)) && c{N} == N);",
      "c = num2cell(1:N); d = c; for k = 1:1000, c(k) = {{k, 'x'}}; c(k) = {[]}; d{k} = []; end;"
      "assert(strcmp(dumpvar(c), dumpvar(d)) && numel(c) == N);",
      "x.c = num2cell(1:N); x.z = 5; for k = 1:1000, x.c(k) = {-k}; end;"
      "assert(x.c{1000} == -1000 && x.c{N} == N && x.z == 5);",
      "c = num2list(1:N); d = c; for k = 1:1000, c(k) = {'q'}; d{k} = 'q'; end;"
      "assert(strcmp(dumpvar(c), dumpvar(d)) && numel(c) == N);",
  };
  for (const char* store : stores) {
    uint64_t moved[2] = {};
    for (int i = 0; i < 2; ++i) {
      EngineSession session;
      ASSERT_EQ(session.Create(kSessionBlockBytes), 0);
      // The set-up's num2cell counts the cells it lays out: only the stores'
      // own count is taken.
      const std::string text = WithSize(store, i == 0 ? 3000 : 30000);
      const size_t loop = text.find("for");
      ASSERT_EQ(RunText(session, text.substr(0, loop)), kOk) << text;
      session.ctx()->work.built_elements = 0;
      session.ctx()->work.moved_words = 0;
      ASSERT_EQ(RunText(session, text.substr(loop)), kOk) << text;
      EXPECT_EQ(session.ctx()->work.built_elements, 0u) << text;
      moved[i] = session.ctx()->work.moved_words;
    }
    EXPECT_LT(moved[1], 3 * moved[0] + uint64_t{4} * 3 * 30000) << store << ": " << moved[0]
                                                                 << " words, then " << moved[1];
  }
}

// Field reads of struct-array records, appends to a list and stores into
// cells, with another variable holding the container: the holder keeps its
// elements, the reads copy nothing, and the first write copies the shared
// block once, whatever the number of writes after it. The words copied and
// moved at ten times the elements are about ten times those at n.
TEST(BoundedWork, ReadsAndWritesOfASharedContainerCopyItOnce) {
  const char* const texts[] = {
      "s = structarray('a', num2cell(1:N), 'b', num2cell(-(1:N))); t = s; u = 0;"
      "for k = 1:N, u = u + s(k).a + t(k).b; end; t(1).a = 'x'; for k = 2:1000, t(k).a = k; end;"
      "assert(u == 0 && s(1).a == 1 && strcmp(t(1).a, 'x') && s(N).b == -N && t(N).a == N);",
      "c = {}; for k = 1:N, c{end+1} = [k k k]; end; y = c; for k = 1:1000, c{end+1} = k; end;"
      "assert(numel(y) == N && numel(c) == N + 1000 && isequal(c{N}, [N N N]) && c{end} == 1000);",
      "c = num2cell(1:N); y = c; for k = 1:1000, c(k) = {'ab'}; c{k + 1000} = [k k]; end;"
      "assert(y{1} == 1 && y{1001} == 1001 && strcmp(c{1}, 'ab') && isequal(c{2000}, [1000 1000]));",
  };
  for (const char* text : texts) {
    uint64_t copied[2] = {}, moved[2] = {};
    for (int i = 0; i < 2; ++i) {
      EngineSession session;
      ASSERT_EQ(session.Create(kSessionBlockBytes), 0);
      session.ctx()->work.copied_words = 0;
      session.ctx()->work.moved_words = 0;
      const std::string t = WithSize(text, i == 0 ? 3000 : 30000);
      ASSERT_EQ(RunText(session, t), kOk) << t;
      copied[i] = session.ctx()->work.copied_words;
      moved[i] = session.ctx()->work.moved_words;
    }
    // A copy of a container of 30000 elements takes about 5 words each.
    EXPECT_LT(copied[1], 12 * copied[0] + 100000) << text << ": " << copied[0] << ", " << copied[1];
    EXPECT_LT(copied[1], uint64_t{30000} * 40) << text;
    EXPECT_LT(moved[1], 12 * moved[0] + 100000) << text << ": " << moved[0] << ", " << moved[1];
  }
}

}  // namespace bounded_work
}  // namespace kvx
