// Values shared without a copy (engine/core/lent_values.h, the holders of
// a heap block): a user function's inputs, the result it returns, y = x and
// the built-ins that read their inputs in place take a large variable's
// block as it is, and the first write on either side copies it. Each case
// checks its values in the script (an error fails it) and counts the words
// copied (WorkCounts::copied_words), never a clock.
#include <string>

#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "tests/support/command_runner.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class SharedValuesTest : public InterpFixture {
 protected:
  SharedValuesTest() { Register({}); }

  // Runs the text; its words copied in *copied.
  int Run(const std::string& text, uint64_t* copied = nullptr) {
    ctx->work.copied_words = 0;
    const int rc = testing::RunCommandLine(ctx, text);
    if (copied != nullptr) *copied = ctx->work.copied_words;
    return rc;
  }

  // Holders beyond the first of base-workspace variable name's block.
  uint32_t Shares(const char* name) {
    const int32_t block = BaseWorkspaceBlock(ctx, name);
    return block > 0 ? HeapShareCount(HeapBase(ctx), block) : 0;
  }
};

// One value of each kind, of 1000 elements or so (every one far above the
// size below which values are copied), made as x.
struct Kind {
  const char* name;
  const char* make;
  const char* write;  // a write of one element of v
  const char* same;   // an expression true when v is still what make made
};

const Kind kKinds[] = {
    {"double", "x = (1:1000) / 7;", "v(3) = -1;", "isequal(v, (1:1000) / 7)"},
    {"complex", "x = (1:500) + 2i;", "v(3) = 0;", "isequal(v, (1:500) + 2i)"},
    {"int8", "x = int8(mod(1:1000, 100));", "v(3) = 5;", "isequal(v, int8(mod(1:1000, 100)))"},
    {"single", "x = single(1:1000);", "v(3) = 0;", "isequal(v, single(1:1000))"},
    {"logical", "x = mod(1:2000, 3) == 0;", "v(1) = true;", "isequal(v, mod(1:2000, 3) == 0)"},
    {"text", "x = repmat('abcd', 1, 250);", "v(3) = 'Z';", "isequal(v, repmat('abcd', 1, 250))"},
    {"cell", "x = num2cell(1:300);", "v{3} = 'w';", "isequal(v, num2cell(1:300))"},
    {"struct", "x = struct('a', 1:500, 'b', 'name');", "v.a(3) = 0;",
     "isequal(v, struct('a', 1:500, 'b', 'name'))"},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Literals of every form pushed while a large value stands lent, before the
// call that takes them all: the values arrive as written, nothing copied.
TEST_F(SharedValuesTest, LiteralsBesideALentValueArriveWhole) {
  ASSERT_EQ(Run("function s = pick(v, a, b, c, d)\n  s = v(2) + 10 * a + 100 * b + 1000 * c + d;\n"
                "endfunction\nx = (1:1000) / 4;"),
            kOk);
  uint64_t copied = 1;
  ASSERT_EQ(Run("s = pick(x, 0, 1, 7, 2.5); t = pick(x, 1, 0, -3, 1e6); n = size(x, 2);\n"
                "if s ~= 0.5 + 100 + 7000 + 2.5 || t ~= 0.5 + 10 - 3000 + 1e6 || n ~= 1000, "
                "error('wrong'); end",
                &copied),
            kOk)
      << output.err;
  EXPECT_EQ(copied, 0u);
}

// A function that only reads its input takes it without a copy, for every
// kind of value, however many calls: its frame holds the caller's block.
TEST_F(SharedValuesTest, AReadingFunctionTakesItsInputWithoutACopy) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    ResetWorkspace(ctx);
    ASSERT_EQ(Run(std::string("function n = reads(v)\n  n = numel(v) + isempty(v);\nendfunction\n") +
                  k.make),
              kOk);
    uint64_t copied = 1;
    ASSERT_EQ(Run("for r = 1:50, n = reads(x); end\nif n ~= numel(x), error('numel'); end", &copied),
              kOk)
        << output.err;
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(Shares("x"), 0u);  // the frames gave their holds back
  }
}

// The callee's write copies the value once, the caller's value unchanged;
// the caller's write after y = x likewise leaves y as it was.
TEST_F(SharedValuesTest, AWriteOnEitherSideCopiesAndLeavesTheOther) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    ResetWorkspace(ctx);
    const std::string v_same = k.same;
    const std::string x_same = Replace(v_same, "isequal(v", "isequal(x");
    const std::string y_same = Replace(v_same, "isequal(v", "isequal(y");
    ASSERT_EQ(Run(std::string("function v = writes(v)\n  ") + k.write +
                  "\nendfunction\n" + k.make),
              kOk);
    const std::vector<uint64_t> before = BaseWorkspaceBlockWords(ctx, "x");
    uint64_t copied = 0;
    ASSERT_EQ(Run("w = writes(x);\nif ~(" + x_same + "), error('caller changed'); end\n"
                  "v = w; if " + v_same + ", error('no write'); end",
                  &copied),
              kOk)
        << output.err;
    EXPECT_EQ(BaseWorkspaceBlockWords(ctx, "x"), before);
    EXPECT_GT(copied, 0u);
    // The caller's side: y = x shares, x's write copies, y keeps the value.
    ASSERT_EQ(Run("y = x;"), kOk);
    EXPECT_EQ(BaseWorkspaceBlock(ctx, "y"), BaseWorkspaceBlock(ctx, "x"));
    EXPECT_EQ(Shares("x"), 1u);
    ASSERT_EQ(Run("v = x; " + std::string(k.write) + " x = v;"), kOk);
    ASSERT_EQ(Run("if ~(" + y_same + "), error('y changed'); end"), kOk) << output.err;
    EXPECT_NE(BaseWorkspaceBlock(ctx, "y"), BaseWorkspaceBlock(ctx, "x"));
  }
}

// A write of x itself while y holds its block, through each writing form:
// indexed, field, brace, appended, grown, deleted, in a loop's body.
TEST_F(SharedValuesTest, EveryFormOfWriteCopiesASharedValue) {
  const char* const writes[] = {
      "x(5) = 0;",
      "r(end + 1) = 4;",
      "r(end + 1) = r(1);",
      "r = [r, 5];",
      "for i = 1:3, r(end + 1) = i; end",
      "x(2, 3) = 0;",
      "x(end + 1, :) = 1:100;",
      "x(:, 1) = [];",
      "x(1:3) = [7 8 9];",
      "for i = 1:10, x(i) = i; end",
      "for i = 1:10, x(i) = x(i) * 2; end",
      "k = 1; while k < 10, x(k) = -k; k = k + 1; end",
      "x = x + 1;",
      "x = x .* 2;",
      "x(x > 50) = 0;",
  };
  for (const char* write : writes) {
    SCOPED_TRACE(write);
    ResetWorkspace(ctx);
    ASSERT_EQ(Run("x = reshape(1:1000, 10, 100) / 3; y = x; r = 1:1000; q = r;"), kOk);
    EXPECT_EQ(Shares("x"), 1u);
    ASSERT_EQ(Run(write), kOk) << output.err;
    ASSERT_EQ(Run("if ~isequal(y, reshape(1:1000, 10, 100) / 3), error('y changed'); end\n"
                  "if ~isequal(q, 1:1000), error('q changed'); end"),
              kOk)
        << output.err;
    // The pair that was not written still shares.
    EXPECT_EQ(Shares("y") + Shares("q"), 1u);
  }
  const char* const container_writes[] = {
      "c{3} = 'w';",      "c{end + 1} = 5;",   "c(2) = [];",
      "for i = 1:5, c{i} = c{i} + 1; end",     "c{4} = c{4} / 3;",
      "s.a(2) = 0;",      "s.b = 'other';",    "s.a = s.a + 1;",
      "s.n = s.n + 1;",   "for i = 1:5, s.n = s.n * 2; end",
      "s(2).a = 1;",
  };
  for (const char* write : container_writes) {
    SCOPED_TRACE(write);
    ResetWorkspace(ctx);
    ASSERT_EQ(Run("c = num2cell(1:300); d = c; s = struct('a', 1:500, 'b', 'x', 'n', 1); t = s;"),
              kOk);
    ASSERT_EQ(Run(write), kOk) << output.err;
    ASSERT_EQ(Run("if ~isequal(d, num2cell(1:300)), error('d changed'); end\n"
                  "if ~isequal(t, struct('a', 1:500, 'b', 'x', 'n', 1)), error('t changed'); end"),
              kOk)
        << output.err;
  }
}

// Nested calls pass the value on without a copy; the innermost write copies
// it for the innermost frame only.
TEST_F(SharedValuesTest, NestedCallsShareUntilTheInnermostWrites) {
  ASSERT_EQ(Run("function n = outer(v)\n  n = middle(v) + v(1);\nendfunction\n"
                "function n = middle(v)\n  n = inner(v);\n  if v(2) ~= 2, error('middle'); end\n"
                "endfunction\n"
                "function n = inner(v)\n  n = numel(v);\nendfunction\n"
                "function n = inner_writes(v)\n  v(2) = 0;\n  n = sum(v);\nendfunction\n"
                "function n = middle_writes(v)\n  n = inner_writes(v) + v(2);\nendfunction\n"
                "x = 1:1000;"),
            kOk);
  uint64_t copied = 1;
  ASSERT_EQ(Run("n = outer(x);", &copied), kOk) << output.err;
  EXPECT_EQ(copied, 0u);
  ASSERT_EQ(Run("m = middle_writes(x);", &copied), kOk) << output.err;
  EXPECT_EQ(copied, 1000u);  // the innermost write's copy, no other
  ASSERT_EQ(Run("if m ~= sum(1:1000) || ~isequal(x, 1:1000), error('wrong'); end"), kOk)
      << output.err;
  EXPECT_EQ(Shares("x"), 0u);
}

// A recursion hands the value down without copies until a level writes it;
// each level's write copies the value that level holds.
TEST_F(SharedValuesTest, RecursionSharesUntilALevelWrites) {
  ASSERT_EQ(Run("function n = depth(v, k)\n  if k == 0, n = numel(v); else, n = depth(v, k - 1); end\n"
                "endfunction\n"
                "function r = marks(v, k)\n  if k == 0, r = v; else, v(k) = k; r = marks(v, k - 1);"
                " end\nendfunction\n"
                "x = zeros(1, 1000);"),
            kOk);
  uint64_t copied = 1;
  ASSERT_EQ(Run("n = depth(x, 30);", &copied), kOk) << output.err;
  EXPECT_EQ(copied, 0u);
  ASSERT_EQ(Run("r = marks(x, 5);\n"
                "if any(x) || ~isequal(r(1:6), [1 2 3 4 5 0]), error('wrong'); end",
                &copied),
            kOk)
      << output.err;
  EXPECT_EQ(copied, 5000u);  // one copy a writing level
  EXPECT_EQ(Shares("x"), 0u);
  EXPECT_EQ(Shares("r"), 0u);
}

// y = g(x) of a function that returns its input, and y = x, copy nothing:
// y holds x's block until one of them writes.
TEST_F(SharedValuesTest, AReturnedInputAndAnAssignmentCopyNothing) {
  ASSERT_EQ(Run("function v = same(v)\nendfunction\n"
                "function [a, b] = twice(v)\n  a = v; b = v;\nendfunction\n"
                "x = rand(100);"),
            kOk);
  uint64_t copied = 1;
  ASSERT_EQ(Run("y = same(x); z = x; [p, q] = twice(x);", &copied), kOk) << output.err;
  EXPECT_EQ(copied, 0u);
  const int32_t block = BaseWorkspaceBlock(ctx, "x");
  for (const char* name : {"y", "z", "p", "q"}) EXPECT_EQ(BaseWorkspaceBlock(ctx, name), block);
  EXPECT_EQ(Shares("x"), 4u);
  ASSERT_EQ(Run("x0 = x(1); p(1) = -1; q(2) = -2;\n"
                "if x(1) ~= x0 || y(1) ~= x0 || z(1) ~= x0 || q(1) ~= x0 || p(2) ~= x(2), "
                "error('wrong'); end",
                &copied),
            kOk)
      << output.err;
  EXPECT_EQ(copied, 2u * 10000u);
  EXPECT_EQ(Shares("x"), 2u);
  ASSERT_EQ(Run("clear y z; x(3) = 0;", &copied), kOk);
  EXPECT_EQ(copied, 0u);  // the last holder writes in place
}

// A function of several outputs returns them in order without copies of
// the large ones, asked for all of them, for fewer, in a recursion and with
// an output bound to a global (which the general return takes).
TEST_F(SharedValuesTest, SeveralResultsReturnInOrderWithoutCopies) {
  ASSERT_EQ(Run("function [a, b, c] = three(v)\n  a = v; b = numel(v); c = -v;\nendfunction\n"
                "function [s, n] = walk(v, k)\n  if k == 0, s = v; n = 0; else, [s, n] = walk(v, k - 1);"
                " n = n + 1; end\nendfunction\n"
                "function [g, m] = bound(v)\n  global G\n  G = v; g = 1; m = v;\nendfunction\n"
                "x = (1:500) * 3;"),
            kOk);
  uint64_t copied = 1;
  ASSERT_EQ(Run("[p, q, r] = three(x); [p2, q2] = three(x); p3 = three(x); [s, n] = walk(x, 20);",
                &copied),
            kOk)
      << output.err;
  // Only -v copies: the operand taken from v and the result stored into c,
  // 500 words each, in each of the three calls of three.
  EXPECT_LE(copied, 3u * 2u * 500u);
  const int32_t block = BaseWorkspaceBlock(ctx, "x");
  for (const char* name : {"p", "p2", "p3", "s"}) EXPECT_EQ(BaseWorkspaceBlock(ctx, name), block);
  ASSERT_EQ(Run("if q ~= 500 || q2 ~= 500 || ~isequal(r, -x) || n ~= 20, error('wrong'); end\n"
                "global G\n[g, m] = bound(x); if g ~= 1 || ~isequal(m, x) || ~isequal(G, x), "
                "error('bound'); end"),
            kOk)
      << output.err;
  // A result stored over the variable whose block another result stands for
  // leaves that one whole.
  ASSERT_EQ(Run("y = x; [w, y] = three(y); if y ~= 500 || ~isequal(w, x), error('w'); end\n"
                "[y, w] = three(w); if w ~= 500 || ~isequal(y, x), error('y'); end\n"
                "z = x; z(1) = z(1); [w, z] = three(z); if z ~= 500 || ~isequal(w, x), error('z'); end\n"
                "z = x; z(1) = z(1); [z, w] = three(z); if w ~= 500 || ~isequal(z, x), error('z2'); end\n"
                "z = x; z(1) = z(1); [z, w] = three(z); z = z; if w ~= 500 || ~isequal(z, x), error('z3'); end"),
            kOk)
      << output.err;
}

// A global that takes a variable's value shares its block; a write of
// either copies it. A callee that keeps its input in a global while the
// caller's assignment to the same variable waits for its index still leaves
// the global as it was.
TEST_F(SharedValuesTest, GlobalsShareAndAWriteCopies) {
  ASSERT_EQ(Run("function i = keep(v)\n  global G\n  G = v;\n  i = 1;\nendfunction\n"
                "global G\nx = zeros(1, 500);"),
            kOk);
  ASSERT_EQ(Run("G = x; x(1) = 5; G(2) = 6;\n"
                "if G(1) ~= 0 || x(2) ~= 0 || x(1) ~= 5 || G(2) ~= 6, error('wrong'); end"),
            kOk)
      << output.err;
  ASSERT_EQ(Run("x = zeros(1, 500); x(keep(x)) = 7;\n"
                "if G(1) ~= 0 || x(1) ~= 7, error('the global changed'); end"),
            kOk)
      << output.err;
  ASSERT_EQ(Run("y = G; clear global G; y(2) = 1; if any(y(3:end)), error('wrong'); end"), kOk)
      << output.err;
}

// An error in the callee, caught or not, gives the frame's holds back and
// leaves the caller's value whole; a later write of it copies nothing.
TEST_F(SharedValuesTest, AnErrorMidCallGivesTheHoldsBack) {
  ASSERT_EQ(Run("function fails(v)\n  v(1) = 2;\n  error('stop');\nendfunction\n"
                "function fails_reading(v, w)\n  n = numel(v) + numel(w);\n  error('stop');\n"
                "endfunction\n"
                "x = ones(1, 800);"),
            kOk);
  ASSERT_EQ(Run("try, fails(x); catch, end\ntry, fails_reading(x, x); catch, end\n"
                "if ~isequal(x, ones(1, 800)), error('x changed'); end"),
            kOk)
      << output.err;
  EXPECT_EQ(Shares("x"), 0u);
  EXPECT_NE(Run("fails_reading(x, x);"), kOk);
  EXPECT_EQ(Shares("x"), 0u);
  uint64_t copied = 1;
  ASSERT_EQ(Run("x(2) = 3;", &copied), kOk);
  EXPECT_EQ(copied, 0u);
  // Too many inputs fail before any frame binds them.
  EXPECT_NE(Run("fails_reading(x, x, x);"), kOk);
  EXPECT_EQ(Shares("x"), 0u);
}

// Built-ins that read their input take a stored value where it lies; those
// that change theirs get a copy; one that gives its input back (sum along a
// dimension of length 1) leaves a value that is copied when written.
TEST_F(SharedValuesTest, BuiltinsReadInPlaceAndOthersTakeCopies) {
  ASSERT_EQ(Run("x = (1:1000) / 3; c = num2cell(1:200); s = struct('a', 1:300);"), kOk);
  uint64_t copied = 1;
  ASSERT_EQ(Run("for r = 1:20, a = size(x, 2); b = class(x); n = numel(c) + length(s.a); "
                "e = isempty(x) + ndims(x) + isa(x, 'float') + iscell(c) + isstruct(s) + "
                "isfield(s, 'a') + isnumeric(x) + ischar(x) + isvector(x) + isscalar(x); "
                "m = max(x); t = sum(x) + prod(x(1:3)) + mean(x) + any(x) + all(x) + nnz(x); end",
                &copied),
            kOk)
      << output.err;
  EXPECT_EQ(copied, 0u);
  ASSERT_EQ(Run("y = cumsum(x); z = sort(-x); w = abs(x); u = sum(x, 3); u(1) = 9;\n"
                "if ~isequal(x, (1:1000) / 3), error('x changed'); end"),
            kOk)
      << output.err;
}

// A large value passed on into varargin, into an inline function or through
// feval arrives whole (those take copies).
TEST_F(SharedValuesTest, OtherCalleesTakeCopies) {
  ASSERT_EQ(Run("function n = several(varargin)\n  n = numel(varargin{2});\n"
                "  varargin{2}(1) = 0;\nendfunction\n"
                "x = (1:700) * 2;"),
            kOk);
  ASSERT_EQ(Run("n = several(1, x) + feval('numel', x) + feval(@(v) v(2), x);\n"
                "if n ~= 700 + 700 + 4 || ~isequal(x, (1:700) * 2), error('wrong'); end"),
            kOk)
      << output.err;
}

}  // namespace
}  // namespace kvx
