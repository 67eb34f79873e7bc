// Times RealMatrixProduct against OpenBLAS dgemm (run with
// OPENBLAS_NUM_THREADS=1) on 200 x 200 and 1000 x 1000 matrices and prints
// the times and their ratio.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/kernels/matrix_product.h"

// For each size, fills two matrices from one seeded generator, then times both products on the
// same inputs, each writing to its own output array. The best run of each side gives the rates and
// the ratio, and the two outputs are then compared element by element. The BLAS routine is
// declared by hand, so no CBLAS header is needed, only a library to link.
extern "C" void cblas_dgemm(int order, int trans_a, int trans_b, int m, int n, int k,
                            double alpha, const double* a, int lda, const double* b, int ldb,
                            double beta, double* c, int ldc);

namespace {

constexpr int kRowMajor = 101;
constexpr int kNoTrans = 111;

// Best time in seconds of `reps` runs of f.
template <typename F>
double BestTime(int reps, F f) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (t < best) best = t;
  }
  return best;
}

}  // namespace

int main() {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int n : {200, 1000}) {
    std::vector<double> a(size_t(n) * n), b(a.size()), c(a.size()), d(a.size());
    for (double& x : a) x = dist(rng);
    for (double& x : b) x = dist(rng);
    const int reps = n <= 200 ? 50 : 5;
    const double ours =
        BestTime(reps, [&] { kvx::RealMatrixProduct(n, n, n, a.data(), b.data(), c.data()); });
    const double blas = BestTime(reps, [&] {
      // A beta of 0.0 makes dgemm overwrite d, so repeated runs do not accumulate.
      cblas_dgemm(kRowMajor, kNoTrans, kNoTrans, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0,
                  d.data(), n);
    });
    double max_diff = 0;
    for (size_t i = 0; i < c.size(); ++i) max_diff = std::max(max_diff, std::abs(c[i] - d[i]));
    // One multiply and one add per inner step: n = 200 gives 0.016, n = 1000 gives 2.0.
    const double gflop = 2.0 * n * n * n * 1e-9;
    std::printf("%4d x %-4d  RealMatrixProduct %9.3f ms (%6.1f GFLOP/s)  dgemm %9.3f ms "
                "(%6.1f GFLOP/s)  ratio %.2f  max |diff| %.1e\n",
                n, n, ours * 1e3, gflop / ours, blas * 1e3, gflop / blas, ours / blas, max_diff);
  }
  return 0;
}
