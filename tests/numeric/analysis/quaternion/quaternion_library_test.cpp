// The quaternion table's order and the block layout, which stored
// applications and the engine's writers rely on.
#include "numeric/analysis/quaternion/quaternion_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/values.h"
#include "numeric/analysis/quaternion/quaternion_block.h"

namespace kvx {
namespace {

class QuaternionLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    words_.assign((size_t{4} << 20) / 8, 0);
    ASSERT_EQ(CreateEngineContext(words_.data(), 8 * words_.size(), &ctx), kOk);
    ASSERT_EQ(RegisterQuaternionLibrary(ctx, &lib), kOk);
    ctx->running_library_type = LibraryTypeId(ctx->library_count - 1, 1);
  }
  std::vector<uint32_t> Words(int32_t depth) {
    const ValueDescriptor d = ReadDescriptor(ctx, depth);
    std::vector<uint32_t> w(2 * size_t{d.size});
    std::memcpy(w.data(), ValueData(ctx, depth), 8 * size_t{d.size});
    return w;
  }
  std::vector<uint64_t> words_;
  EngineContext* ctx = nullptr;
  QuaternionLibrary lib;
};

// Compiled code calls entries by position: the names in this order, from
// the marker to the hook, are part of the stored format.
TEST_F(QuaternionLibraryTest, TableOrder) {
  const std::vector<std::string> expected = {
      "!quaternion", "quaternion", "abs", "beginning", "cat", "q2str", "conj", "cos",
      "ctranspose", "cumsum", "diff", "disp", "double", "eq", "end", "exp", "flipdim",
      "fliplr", "flipud", "horzcat", "ipermute", "isempty", "isquaternion", "ldivide",
      "length", "log", "mean", "minus", "mldivide", "mpower", "mrdivide", "mtimes", "ndims",
      "ne", "numel", "permute", "plus", "power", "q2mat", "q2rpy", "qimag", "qinv", "qnorm",
      "qslerp", "real", "rdivide", "repmat", "reshape", "rot90", "rpy2q", "sign", "sin", "size",
      "sqrt", "squeeze", "subsasgn", "subsref", "sum", "times", "transpose", "uminus", "uplus",
      "vertcat", "+dump"};
  ASSERT_EQ(expected.size(), size_t{kQuaternionTableRows});
  for (int k = 0; k < kQuaternionTableRows; ++k) {
    EXPECT_EQ(lib.table[k].name, expected[k]) << "row " << k;
    const std::string name = lib.table[k].name;
    const int32_t aux = name == "!quaternion" ? 0
                        : name == "quaternion" || name == "isquaternion" || name == "rpy2q"
                            ? -1
                            : 1;
    EXPECT_EQ(lib.table[k].aux, aux) << name;
  }
  EXPECT_EQ(lib.table[kQuaternionTableRows].name[0], 0);
  EXPECT_GT(lib.subsasgn.count, 18);  // the nine stores and the compiled text
}

// {ndims, count, header words, dims, zero pad} then w, x, y, z by offset;
// trailing ones go while more than two dimensions remain.
TEST_F(QuaternionLibraryTest, BlockLayout) {
  struct Case {
    std::vector<int32_t> dims;
    std::vector<uint32_t> header;
  };
  const Case cases[] = {
      {{2, 3}, {2, 6, 3, 2, 3, 0}},
      {{2, 3, 1, 1}, {2, 6, 3, 2, 3, 0}},
      {{1, 2, 2}, {3, 4, 3, 1, 2, 2}},
      {{1, 1, 1, 2}, {4, 2, 4, 1, 1, 1, 2, 0}},
      {{0, 3}, {2, 0, 3, 0, 3, 0}},
  };
  for (const Case& c : cases) {
    QuaternionView q;
    ASSERT_EQ(AllocQuaternion(ctx, static_cast<int32_t>(c.dims.size()), c.dims.data(), &q), kOk);
    for (int64_t i = 0; i < 4 * q.count; ++i) q.w[i] = static_cast<double>(i + 1);
    const std::vector<uint32_t> w = Words(0);
    ASSERT_EQ(w.size(), c.header.size() + 8 * static_cast<size_t>(q.count));
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + static_cast<long>(c.header.size())),
              c.header);
    const double* data = reinterpret_cast<const double*>(ValueData(ctx, 0)) + c.header.size() / 2;
    EXPECT_EQ(q.x, data + q.count);
    EXPECT_EQ(q.z, data + 3 * q.count);
    QuaternionView back;
    ASSERT_EQ(GetQuaternion(ctx, 0, &back), kOk);
    EXPECT_EQ(back.w, q.w);
    EXPECT_EQ(back.count, q.count);
    EXPECT_EQ(ReadDescriptor(ctx, 0).aux, static_cast<uint32_t>(ctx->running_library_type));
    PopValue(ctx);
  }
  QuaternionView q;
  const int32_t negative[] = {2, -1};
  EXPECT_EQ(AllocQuaternion(ctx, 2, negative, &q), kErrBadDim);
}

// Blocks of another type, and damaged headers, are not quaternions.
TEST_F(QuaternionLibraryTest, GetQuaternionRefusesOtherValues) {
  uint8_t* data = nullptr;
  ASSERT_EQ(PushBlock(ctx, static_cast<uint32_t>(ctx->running_library_type + 1), 40, &data), kOk);
  EXPECT_EQ(GetQuaternion(ctx, 0, nullptr), kErrWrongType);
  PopValue(ctx);
  ASSERT_EQ(PushBlock(ctx, static_cast<uint32_t>(ctx->running_library_type), 24, &data), kOk);
  const uint32_t header[6] = {2, 5, 3, 5, 1, 0};  // five elements in a block with none
  std::memcpy(data, header, sizeof header);
  EXPECT_EQ(GetQuaternion(ctx, 0, nullptr), kErrWrongType);
}

}  // namespace
}  // namespace kvx
