// Times the native eig, svd, schur and chol of a 200 x 200 matrix against
// the "=lapack" built-ins of the same names on the same input in the same
// run, and prints the times and their ratio.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/kvx_timing.h"
#include "engine/core/registry.h"
#include "engine/core/context.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "numeric/linalg/lapack/lapack_library.h"
#include "numeric/linalg/native/eig_builtins.h"
#include "numeric/linalg/native/factorization_builtins.h"
#include "numeric/linalg/native/svd_builtins.h"

int main() {
  using namespace kvx;
  constexpr int32_t n = 200;
  const size_t size = size_t(64) << 20;
  std::vector<uint64_t> block(size / 8);
  EngineContext* ctx = nullptr;
  if (CreateEngineContext(block.data(), size, &ctx) != 0) return 1;
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> general(n * n), spd(n * n, 0.0);
  for (double& v : general) v = dist(rng);
  // A'·A + n·I: symmetric positive definite for chol (and Jacobi for eig).
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = i == j ? n : 0.0;
      for (int k = 0; k < n; ++k) s += general[k * n + i] * general[k * n + j];
      spd[i * n + j] = s;
    }

  struct Case {
    const char* name;
    BuiltinFunction native, lapack;
    const std::vector<double>* input;
    int nout;
    double goal;  // the ratio aimed at, 0 when none is set
  };
  const Case cases[] = {
      {"eig, general, values", &BuiltinEig, &LapackEig, &general, 1, 0},
      {"eig, symmetric, vectors", &BuiltinEig, &LapackEig, &spd, 2, 4},
      {"svd, values", &BuiltinSvd, &LapackSvd, &general, 1, 0},
      {"svd, U S V", &BuiltinSvd, &LapackSvd, &general, 3, 0},
      {"schur, U T", &BuiltinSchur, &LapackSchur, &general, 2, 0},
      {"chol", &BuiltinChol, &LapackChol, &spd, 1, 0},
  };
  for (const Case& c : cases) {
    auto time = [&](BuiltinFunction fn) {
      return kvx_bench::BestTime(3, [&] {
        double* re = nullptr;
        if (PushMatrix(ctx, n, n, &re, nullptr) != 0) std::abort();
        std::copy(c.input->begin(), c.input->end(), re);
        if (fn(ctx, 1, c.nout, 0) != 0) std::abort();
        DropValues(ctx, 0, c.nout);
      });
    };
    const double native = time(c.native), lapack = time(c.lapack);
    std::printf("%-26s native %8.4f s  =lapack %8.4f s  ratio %.2f", c.name, native, lapack,
                native / lapack);
    if (c.goal > 0) std::printf(" (target <= %.0f)", c.goal);
    std::printf("\n");
  }
  return 0;
}
