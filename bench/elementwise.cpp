// Times BuiltinArithmetic for + and .* on 10^6 doubles (two arrays, and an
// array with a scalar) against a plain C++ loop over the same data, checks
// that the results agree bit for bit and prints the times and their ratio.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/values.h"
#include "engine/core/value_access.h"
#include "engine/corelib/elementwise_ops.h"

namespace {

// kN is a constant expression, so the later size_t{kN} is not a narrowing error, and 8 *
// size_t{kN} is computed in size_t.
constexpr int32_t kRows = 1000, kCols = 1000, kN = kRows * kCols;
constexpr int kRuns = 15;
// The data stack is an eighth of the block: room for two operands and a result.
constexpr size_t kBlockBytes = size_t{210} << 20;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The selector picks both the reference loop and the engine operation. With scalar_x set, the
// reference loop is a sum whatever the selector says, so such a case must use kArithPlus.
struct Case {
  const char* name;
  int selector;
  bool scalar_y;
  bool scalar_x = false;
};

}  // namespace

int main() {
  // Elements of uint64_t give the block 8-byte alignment. The vector must outlive ctx, which is
  // created inside it.
  std::vector<uint64_t> block(kBlockBytes / 8);
  kvx::EngineContext* ctx = nullptr;
  if (kvx::CreateEngineContext(block.data(), kBlockBytes, &ctx) != kvx::kOk) {
    std::fprintf(stderr, "bench_elementwise: the engine could not be created\n");
    return 1;
  }
  std::vector<double> a(kN), b(kN), ref(kN);
  for (int32_t i = 0; i < kN; ++i) {
    a[i] = i;
    // Cycles through 0.5 to 6.5, for example 2.5 at i = 9. Every sum and product here fits a
    // double exactly, so rounding cannot cause a mismatch.
    b[i] = 0.5 + i % 7;
  }
  const double scalar = 1.25;
  const Case cases[] = {{"x + y", kvx::kArithPlus, false},
                        {"x .* y", kvx::kArithTimes, false},
                        {"x + 1.25", kvx::kArithPlus, true},
                        {"x .* 1.25", kvx::kArithTimes, true},
                        {"1.25 + x", kvx::kArithPlus, false, true}};
  int failures = 0;
  for (const Case& c : cases) {
    double plain = 1e30, op = 1e30;
    bool same = true;
    for (int r = 0; r < kRuns; ++r) {
      auto t0 = Clock::now();
      if (c.scalar_x) {
        for (int32_t i = 0; i < kN; ++i) ref[i] = scalar + a[i];
      } else if (c.selector == kvx::kArithPlus) {
        if (c.scalar_y) {
          for (int32_t i = 0; i < kN; ++i) ref[i] = a[i] + scalar;
        } else {
          for (int32_t i = 0; i < kN; ++i) ref[i] = a[i] + b[i];
        }
      } else if (c.scalar_y) {
        for (int32_t i = 0; i < kN; ++i) ref[i] = a[i] * scalar;
      } else {
        for (int32_t i = 0; i < kN; ++i) ref[i] = a[i] * b[i];
      }
      plain = std::min(plain, Seconds(Clock::now() - t0));

      double *pa = nullptr, *pb = nullptr, *res = nullptr;
      // Operands go on the stack left to right, so a scalar x has to be pushed before the matrix.
      if (c.scalar_x && kvx::PushReal(ctx, scalar) != kvx::kOk) return 1;
      if (kvx::PushMatrix(ctx, kRows, kCols, &pa, nullptr) != kvx::kOk) return 1;
      std::memcpy(pa, a.data(), 8 * size_t{kN});
      if (c.scalar_y) {
        if (kvx::PushReal(ctx, scalar) != kvx::kOk) return 1;
      } else if (!c.scalar_x) {
        if (kvx::PushMatrix(ctx, kRows, kCols, &pb, nullptr) != kvx::kOk) return 1;
        std::memcpy(pb, b.data(), 8 * size_t{kN});
      }
      // The clock restarts here to keep the pushes and copies above out of the engine's time.
      t0 = Clock::now();
      const int rc = kvx::BuiltinArithmetic(ctx, c.selector);
      op = std::min(op, Seconds(Clock::now() - t0));
      // The order matters: res is read only after both calls succeed. One bad run marks the whole
      // case, since same is not set back to true.
      if (rc != kvx::kOk ||
          kvx::GetMatrix(ctx, 0, nullptr, nullptr, &res, nullptr) != kvx::kOk ||
          std::memcmp(res, ref.data(), 8 * size_t{kN}) != 0)
        same = false;
      // The stack must be emptied each run: three arrays take 24,000,000 of its 27,525,120 bytes,
      // so a leftover result would leave too little room.
      kvx::PopValue(ctx);
    }
    if (!same) ++failures;
    // A ratio above 1 means the engine's best run was slower than the loop's.
    std::printf("%-10s on 10^6 doubles  BuiltinArithmetic %7.3f ms  plain loop %7.3f ms  "
                "ratio %.2f%s\n",
                c.name, 1e3 * op, 1e3 * plain, op / plain, same ? "" : "  RESULTS DIFFER");
  }
  return failures == 0 ? 0 : 1;
}
