// An engine whose channel output is captured, a display list of plain
// cells and a canvas that records what the engines ask of the subplot.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/engine_setup.h"
#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "numeric/control/responses/response_model.h"
#include "numeric/control/responses/response_options.h"
#include "tests/support/captured_output.h"

namespace kvx::response_test {

// CreateEngine works on the memory of words, 2^19 words of 8 bytes or 4 MiB, so the vector must
// not be resized while ctx is in use. A copied Engine would share ctx with the one it came from.
struct Engine {
  std::vector<uint64_t> words = std::vector<uint64_t>(size_t{1} << 19);
  EngineContext* ctx = nullptr;
  testing::Captured captured;
  std::vector<LibraryEntry> table;
  // The checks here are EXPECT because the return statement inside ASSERT does not compile in a
  // constructor, so a failed setup is reported but the test goes on.
  Engine() {
    EXPECT_EQ(CreateEngine({words.data(), words.size() * 8}, &ctx), kOk);
    table = captured.Table();
    EXPECT_EQ(RegisterLibrary(ctx, table.data(), false), kOk);
  }
  // A vector becomes a 1 x n row and an empty one a 0 x 0 matrix, for which the copy is skipped.
  // PushMatrix hands back the address of the new elements in re, and the values are then written
  // straight to it. A failed ASSERT leaves this helper only, not the calling test.
  void Push(const std::vector<double>& v) {
    double* re = nullptr;
    const int32_t n = static_cast<int32_t>(v.size());
    ASSERT_EQ(PushMatrix(ctx, n == 0 ? 0 : 1, n, &re, nullptr), kOk);
    if (n > 0) std::memcpy(re, v.data(), v.size() * 8);
  }
  void PushString(const std::string& s) {
    ASSERT_EQ(PushText(ctx, static_cast<int>(s.size()), s.c_str()), kOk);
  }
  // responseset of text name / row value pairs, left on top.
  int Options(const std::vector<std::pair<std::string, std::vector<double>>>& pairs) {
    // Each name goes below its value, so two pairs give the four inputs that the call counts as 2
    // * pairs.size(). The return code is passed on unchecked because some tests expect an error.
    for (const auto& [name, value] : pairs) {
      PushString(name);
      Push(value);
    }
    return BuiltinResponseset(ctx, static_cast<int>(2 * pairs.size()), 1, 0);
  }
  int32_t Depth() const { return ctx->descriptor_top; }
};

// Records the calls; its styles write 77 into every style cell.
struct RecordingCanvas final : ResponseCanvas {
  bool log_x = false;
  bool fixed = false;
  double lo = 0, hi = 0;
  std::vector<bool> stems;
  bool stairs = false, no_line = false;
  // One record for each ExtendLimits call. first_y is 0 when y was null or the call had no points,
  // so has_y and n are needed to tell that from a real 0.
  struct Extend {
    bool has_x, has_y;
    int32_t n;
    double first_y;
  };
  std::vector<Extend> extends;
  int origin_calls = 0;
  std::vector<std::pair<double, double>> points;  // every point the limits took
  std::vector<int64_t> styled;

  bool LogX() const override { return log_x; }
  // The bounds are written even when the answer is false, so a caller has to go by the return
  // value and not by the numbers.
  bool FixedXRange(double* l, double* h) const override {
    *l = lo;
    *h = hi;
    return fixed;
  }
  bool fixed_y = false, log_y = false;
  double ylo = 0, yhi = 0, x_span = 0, x_factor = 1, y_factor = 1;
  bool FixedYRange(double* l, double* h) const override {
    *l = ylo;
    *h = yhi;
    return fixed_y;
  }
  double XLimitSpan() const override { return x_span; }
  double XPixelFactor() const override { return x_factor; }
  double YPixelFactor() const override { return y_factor; }
  bool LogY() const override { return log_y; }
  bool has_x = false, has_y = false;
  double vxlo = 0, vxhi = 0, vylo = 0, vyhi = 0;
  // A fixed range takes precedence over the visible one. With fixed set, lo = 0 and hi = 10, the
  // answer is 0 to 10 whatever vxlo, vxhi and has_x hold.
  bool VisibleXRange(double* l, double* h) const override {
    *l = fixed ? lo : vxlo;
    *h = fixed ? hi : vxhi;
    return has_x || fixed;
  }
  bool VisibleYRange(double* l, double* h) const override {
    *l = fixed_y ? ylo : vylo;
    *h = fixed_y ? yhi : vyhi;
    return has_y || fixed_y;
  }
  // The short style fills cells 4 to 7, so the data of such an element starts at cell 8.
  void StoreShortStyle(double* element, int64_t) const override {
    for (int k = 4; k < 8; ++k) element[k] = 77;
  }
  // The full style fills cells 4 to 11, which puts the point count of a curve at cell 12. The
  // method is const in the interface, so noting the curve number needs the cast, and the canvas
  // object itself must not be declared const.
  void StoreStyle(double* element, int64_t curve) const override {
    for (int k = 4; k < 12; ++k) element[k] = 77;
    const_cast<RecordingCanvas*>(this)->styled.push_back(curve);
  }
  bool Stems(int64_t curve) const override {
    return curve < static_cast<int64_t>(stems.size()) && stems[curve];
  }
  bool Stairs(int64_t) const override { return stairs; }
  bool NoLine(int64_t) const override { return no_line; }
  // A null column is recorded as zeros. With x null, y = {3, 4} and n = 2, the points are (0, 3)
  // and (0, 4), and first_y is 3.
  void ExtendLimits(const double* x, const double* y, int32_t n) override {
    extends.push_back({x != nullptr, y != nullptr, n, y != nullptr && n > 0 ? y[0] : 0});
    for (int32_t i = 0; i < n; ++i) points.emplace_back(x != nullptr ? x[i] : 0, y != nullptr ? y[i] : 0);
  }
  void IncludeOriginY() override { ++origin_calls; }
};

// A display list of plain cells.
struct Cells {
  // The filler -123 differs from 0 and from the 77 of the styles, so a cell that was never written
  // stands out.
  std::vector<double> cells;
  int32_t used = 0;
  explicit Cells(int32_t capacity = 20000) : cells(static_cast<size_t>(capacity), -123) {}
  // The list refers to the cells and the used counter of this object, so appending through it
  // moves used here. The object must stay in place for as long as the list is in use.
  ResponseList List() { return {cells.data(), static_cast<int32_t>(cells.size()), &used}; }
};

// A transfer function over the coefficient vectors, highest power first.
inline ResponseModel Tf(const std::vector<double>& num, const std::vector<double>& den) {
  // The model keeps pointers into the caller's vectors, which must outlive it. The degree is one
  // less than the number of coefficients: {1, -0.5} has degree 1.
  ResponseModel m;
  m.num = num.data();
  m.den = den.data();
  m.num_degree = static_cast<int32_t>(num.size()) - 1;
  m.den_degree = static_cast<int32_t>(den.size()) - 1;
  return m;
}

// A state-space model over the matrices (an empty D for none).
inline ResponseModel Ss(const std::vector<double>& a, const std::vector<double>& b,
                        const std::vector<double>& c, const std::vector<double>& d, int32_t n,
                        int32_t nu, int32_t ny) {
  ResponseModel m;
  m.form = ResponseModel::kStateSpace;
  m.a = a.data();
  m.b = b.data();
  m.c = c.data();
  // A null d is how the model says that there is no direct term, so an empty vector is not passed
  // on as a pointer.
  m.d = d.empty() ? nullptr : d.data();
  m.n = n;
  m.nu = nu;
  m.ny = ny;
  return m;
}

// The two-column curve elements of a list: their indices and columns.
struct Curve {
  double index = 0;
  std::vector<double> t, y;
};
inline std::vector<Curve> CurvesOf(const Cells& list) {
  std::vector<Curve> out;
  // Cell 3 holds the number of cells after the first four, so each step of 4 + e[3] lands on the
  // next element. A curve of n points has 8 style cells, the count and two columns of n: for n =
  // 203 that is e[3] = 415 and 419 cells in all.
  for (int32_t pos = 0; pos < list.used;) {
    const double* e = list.cells.data() + pos;
    EXPECT_EQ(e[0], 1);
    const auto n = static_cast<int32_t>(e[12]);
    EXPECT_EQ(e[3], 2 * n + 9);
    out.push_back({e[2], std::vector<double>(e + 13, e + 13 + n),
                   std::vector<double>(e + 13 + n, e + 13 + 2 * n)});
    pos += 4 + static_cast<int32_t>(e[3]);
  }
  return out;
}

}  // namespace kvx::response_test
