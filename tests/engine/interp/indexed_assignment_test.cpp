// Indexing and indexed assignment run from compiled command text: values
// stored in the variable's heap block, growth, deletion, errors naming the
// variable, and end/matrixrow/matrixcol.
#include "engine/interp/indexed_assignment.h"

#include "engine/compiler/compile_function.h"
#include "engine/compiler/statement_codegen.h"
#include "engine/core/index_kernels.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace indexed_assignment_test {
namespace {

// Runs command text in the base workspace, then reads the result from the variable's heap block
// instead of through the interpreter, so the tests see the stored shape, class and elements
// themselves.
class IndexedAssignmentTest : public InterpFixture {
 protected:
  IndexedAssignmentTest() { Register({}); }

  // Slot of a base-workspace variable by name, -1 when absent.
  int Slot(const char* name) {
    int32_t* base = FrameAt(ctx, 0);
    // After the frame header come as many block slots as the frame's capacity, and only then the
    // names, kFrameNameBytes each. The names therefore start after the capacity, not after the
    // variables in use.
    const char* names = reinterpret_cast<char*>(base + kFrameHeaderWords + base[kFrameCapacity]);
    for (int i = 0; i < base[kFrameVariables]; ++i)
      if (std::strncmp(names + i * kFrameNameBytes, name, kFrameNameBytes) == 0) return i;
    return -1;
  }
  // The variable must exist, since Slot's -1 would address the word before the first slot.
  int32_t Block(const char* name) { return FrameAt(ctx, 0)[kFrameHeaderWords + Slot(name)]; }

  // The stored numeric array of a variable.
  NumericArray Stored(const char* name) {
    NumericArray a;
    const int32_t b = Block(name);
    const auto* w = reinterpret_cast<const uint32_t*>(HeapBase(ctx) + b);
    // The first three 32-bit words describe the array, and its data starts two 64-bit words into
    // the block. The result holds pointers to elements, so read them before running more text,
    // which may rewrite or move the block.
    EXPECT_TRUE(ReadNumericArray(w[0], w[1], w[2],
                                 reinterpret_cast<uint8_t*>(HeapBase(ctx) + b + 2), &a));
    return a;
  }
  std::vector<double> Reals(const NumericArray& a) {
    std::vector<double> v(static_cast<size_t>(a.count));
    // Copies eight bytes per element, so this fits only arrays of doubles; an empty array skips
    // the copy.
    if (!v.empty()) std::memcpy(v.data(), a.re, 8 * v.size());
    return v;
  }
  std::vector<int32_t> Dims(const NumericArray& a) {
    return std::vector<int32_t>(a.dims, a.dims + a.ndims);
  }
  std::string LastMessage() {
    if (ctx->last_error_record <= 0) return "";
    // The message starts one 64-bit word after the start of the record's block and ends at its
    // NUL.
    return reinterpret_cast<const char*>(HeapBase(ctx) + ctx->last_error_record + 1);
  }
};

// The expected values are in storage order, which runs along the rows: x(2, 2) = 1; x(3, 1) = 2
// gives the rows 0 0, 0 1 and 2 0, listed as 0, 0, 0, 1, 2, 0.
struct Case {
  const char* text;
  std::vector<int32_t> dims;
  std::vector<double> values;
};

TEST_F(IndexedAssignmentTest, StoresGrowsAndDeletes) {
  // A scalar or a missing variable grows by one index into a row, a column grows downwards. In a
  // deletion by list, i = [2 4] takes 2 and 4 out of 0 2 0 4 5 and leaves 0 0 5. An end in the
  // last subscript spans the remaining dimensions: for a 2 x 3 x 2 array, x(2, end) means column 3
  // * 2 = 6, the twelfth element.
  const Case cases[] = {
      {"x(5) = 7;", {1, 5}, {0, 0, 0, 0, 7}},
      {"x = 0; x(3) = 1;", {1, 3}, {0, 0, 1}},
      {"x(2, 3) = 4;", {2, 3}, {0, 0, 0, 0, 0, 4}},
      {"x(2, 2) = 1; x(3, 1) = 2;", {3, 2}, {0, 0, 0, 1, 2, 0}},
      {"x(3, 1) = 1; x(5) = 2;", {5, 1}, {0, 0, 1, 0, 2}},
      {"x(2, 2) = 1; x(:, 1) = 3;", {2, 2}, {3, 0, 3, 1}},
      {"x(1, 5) = 5; x(2) = 2; x(4) = 4; i = x(2); i(2) = x(4); x(i) = [];", {1, 3}, {0, 0, 5}},
      {"x(5) = 5; i(2) = 3; i(1) = 2; x(i) = [];", {1, 3}, {0, 0, 5}},
      {"x(2, 3) = 6; x(:, 2) = [];", {2, 2}, {0, 0, 0, 6}},
      {"x(2, 3) = 6; i(3) = 3; i(1) = 1; i(2) = 2; x(:, i) = [];", {0, 0}, {}},
      {"x(2, 3) = 6; x(2, :) = [];", {1, 3}, {0, 0, 0}},
      {"x(4) = 4; x(:) = [];", {0, 0}, {}},
      {"x(3) = 3; x([]) = [];", {1, 3}, {0, 0, 3}},
      {"x(2, 2, 2) = 8; x(:, :, 1) = [];", {2, 2}, {0, 0, 0, 8}},
      {"x(2, 3, 2) = 9; x(2, end) = 5;", {2, 3, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
      {"x(2, 3, 2) = 9; y = x(2, end);", {2, 3, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.text);
    // The cases rely on x being undefined at first, and a leftover i or y would change later ones.
    ResetWorkspace(ctx);
    ASSERT_EQ(RunText(t.text), kOk) << LastMessage();
    const NumericArray a = Stored("x");
    EXPECT_EQ(Dims(a), t.dims);
    EXPECT_EQ(Reals(a), t.values);
  }
}

TEST_F(IndexedAssignmentTest, ReadsThroughTheVariable) {
  // In the matrixrow case x holds the rows 10 20 0 and 0 0 6. The index is then 1 1 1 over 2 2 2,
  // used as linear positions, so y is three times 10 and three times 20. In the matrixcol case it
  // is 1 2 3 and picks row 1.
  const Case cases[] = {
      {"x(2, 3) = 6; x(1, 2) = 2; y = x(1, :);", {1, 3}, {0, 2, 0}},
      {"x(2, 3) = 6; x(1, 2) = 2; y = x(:);", {6, 1}, {0, 2, 0, 0, 0, 6}},
      {"x(2, 3) = 6; y = x(end);", {1, 1}, {6}},
      {"x(2, 3) = 6; y = x(2, end);", {1, 1}, {6}},
      {"x(2, 3, 4) = 1; y = x(end, end, end) + x(end);", {1, 1}, {2}},
      {"x(2, 3) = 6; x(1) = 10; x(2) = 20; y = x(matrixrow);", {2, 3}, {10, 10, 10, 20, 20, 20}},
      {"x(2, 3) = 6; x(1) = 10; x(2) = 20; y = x(1, matrixcol);", {1, 3}, {10, 20, 0}},
      {"x(3) = 3; x(1) = 1; y = x(x == 0);", {1, 1}, {0}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.text);
    ResetWorkspace(ctx);
    ASSERT_EQ(RunText(t.text), kOk) << LastMessage();
    const NumericArray a = Stored("y");
    EXPECT_EQ(Dims(a), t.dims);
    EXPECT_EQ(Reals(a), t.values);
  }
}

TEST_F(IndexedAssignmentTest, ErrorsNameTheVariable) {
  struct ErrorCase {
    const char* text;
    int code;
    const char* message;
  };
  // A 2 x 2 matrix cannot grow by a single index, so x(5) fails where a row would be extended;
  // reading past the end, as in x(7), fails for a row too. The assignment x(i) = y offers two
  // values for three places.
  const ErrorCase cases[] = {
      {"x(2, 2) = 1; x(5) = 1;", kErrIndexOutOfRange, "Index out of range (5) for variable 'x'"},
      {"x(2, 2) = 1; x(0) = 1;", kErrIndexOutOfRange, "Index out of range (0) for variable 'x'"},
      {"x(2, 2) = 1; x(1.5) = 1;", kErrNonIntegerIndex, "Non-integer index for variable 'x'"},
      {"x(2, 3) = 6; x(1, 2) = [];", kErrDelMultipleDim, "Deleting elements along multiple dimensions"},
      {"x(4) = 1; y(2) = 2; i(3) = 3; i(1) = 1; i(2) = 2; x(i) = y;", kErrIncompAsgnSize,
       "Incompatible size of right-hand side expression in assignment to variable 'x'"},
      {"x(4) = 4; y = x(7);", kErrIndexOutOfRange, "Index out of range (7) for variable 'x'"},
  };
  for (const ErrorCase& t : cases) {
    SCOPED_TRACE(t.text);
    ResetWorkspace(ctx);
    EXPECT_EQ(RunText(t.text), t.code);
    // Searched as a part of the message, so text around it does not matter.
    EXPECT_NE(LastMessage().find(t.message), std::string::npos) << LastMessage();
  }
}

TEST_F(IndexedAssignmentTest, SelectionsReachIntoTheVariableWithoutCopying) {
  // The chain creates what is missing, then later stores of the same size
  // rewrite only the designated part of the variable's block.
  ASSERT_EQ(RunText("s.a{3}.b(2) = 7;"), kOk) << LastMessage();
  // An unchanged block number shows that s was not stored anew, and an unchanged data_top that the
  // statements left nothing on the data stack.
  const int32_t block = Block("s");
  const int32_t data_top = ctx->data_top;
  ASSERT_EQ(RunText("s.a{3}.b(2) = 8; s.a{3}.b(1) = 1; c = {1, 2, 3}; c{2} = 5;"), kOk)
      << LastMessage();
  EXPECT_EQ(Block("s"), block);
  EXPECT_EQ(ctx->data_top, data_top);
  ASSERT_EQ(RunText("y = s.a{3}.b; z = c{2}; n = numel(s.a);"), kOk) << LastMessage();
  // The first store created b as 0 7; the later ones made it 1 8. Storing at a{3} gave a three
  // cells, hence n is 3.
  EXPECT_EQ(Reals(Stored("y")), (std::vector<double>{1, 8}));
  EXPECT_EQ(Reals(Stored("z")), (std::vector<double>{5}));
  EXPECT_EQ(Reals(Stored("n")), (std::vector<double>{3}));
}

TEST_F(IndexedAssignmentTest, ElementsAreWrittenInPlace) {
  // Creates all 2500 elements first, so that no later store has to grow the block.
  ASSERT_EQ(RunText("x(50, 50) = 0;"), kOk);
  const int32_t block = Block("x");
  const int32_t data_top = ctx->data_top;
  ASSERT_EQ(RunText("x(2, 2) = 5; for i = 1:200, x(i) = x(i) + 1; end"), kOk) << LastMessage();
  EXPECT_EQ(Block("x"), block);
  EXPECT_EQ(ctx->data_top, data_top);
  const NumericArray a = Stored("x");
  double v[201];
  std::memcpy(v, a.re, sizeof v);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[199], 1);
  EXPECT_EQ(v[200], 0);
  // x(2, 2) is element 50 + 2 = 52, offset 51. It was set to 5 and the loop over the first 200
  // elements added 1; offset 200 is the first one the loop leaves alone.
  EXPECT_EQ(v[51], 6);
}

TEST_F(IndexedAssignmentTest, TypesOfTheTargetAreKept) {
  // Storing an imaginary value gives the real array an imaginary part, zero for the other
  // elements, and keeps the 3 already there.
  ASSERT_EQ(RunText("x(3) = 3; x(2) = 1i;"), kOk) << LastMessage();
  NumericArray a = Stored("x");
  ASSERT_NE(a.im, nullptr);
  double im[3];
  std::memcpy(im, a.im, sizeof im);
  EXPECT_EQ(Reals(a), (std::vector<double>{0, 0, 3}));
  EXPECT_EQ(std::vector<double>(im, im + 3), (std::vector<double>{0, 1, 0}));

  ASSERT_EQ(RunText("s = 'abc'; s(5) = 'e';"), kOk) << LastMessage();
  a = Stored("s");
  EXPECT_EQ(a.block_kind, kBlockCharArray);
  char16_t chars[5];
  std::memcpy(chars, a.re, sizeof chars);
  // The gap at position 4 is filled with a NUL, so both strings are built with an explicit length
  // of 5; without it the literal would end at abc.
  EXPECT_EQ(std::u16string(chars, 5), std::u16string(u"abc\0e", 5));

  // The stored 2 becomes true, kept as 1, and the skipped second element is false.
  ASSERT_EQ(RunText("l = 1 == 1; l(3) = 2;"), kOk) << LastMessage();
  a = Stored("l");
  EXPECT_EQ(a.block_kind, kBlockLogicalArray);
  EXPECT_EQ(std::vector<uint8_t>(a.re, a.re + 3), (std::vector<uint8_t>{1, 0, 1}));

  // Storing the doubles 300 and 2.5 grows the array to three elements but leaves its class int8.
  ASSERT_EQ(RunText("n = int8(5); n(2) = 300; n(3) = 2.5;"), kOk) << LastMessage();
  a = Stored("n");
  EXPECT_EQ(a.cls, kClassInt8);
  EXPECT_EQ(a.count, 3);
}

}  // namespace
}  // namespace indexed_assignment_test
}  // namespace kvx
