// The "=lapack" built-ins from KVX against the same LAPACK and BLAS routines
// called directly from C++ on column-major copies made beforehand: *, \,
// inv, det, eig and svd on 200 x 200 and 1000 x 1000 random matrices. The
// built-ins add only the copies into LAPACK's layout and back. Run with
// OPENBLAS_NUM_THREADS=1 (scripts/bench does); times are process CPU time.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/kvx_timing.h"
#include "host/host_library.h"
#include "numeric/linalg/lapack/lapack_routines.h"

namespace {

using kvx_bench::CpuSeconds;
using kvx_bench::kRuns;

// Keeps the smallest of kRuns CPU times, as interruptions can only add to a run. Since f is called
// again and again, it must restore any input that it overwrites.
template <typename F>
double BestCpu(F f) {
  double best = 1e30;
  for (int r = 0; r < kRuns; ++r) {
    const double t0 = CpuSeconds();
    f();
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

// The direct side of the comparison. The inputs a and b stay unchanged after construction;
// routines that overwrite their arguments work on copies in work_a and work_b. Every buffer gets
// its full size in the constructor, so the timed calls copy into existing memory and don't
// allocate.
struct Direct {
  int32_t n;
  std::vector<double> a, b, work_a, work_b;
  std::vector<kvx::LapackInt> ipiv;
  std::vector<double> w1, w2, work;

  explicit Direct(int32_t size) : n(size) {
    const size_t nn = size_t(n) * n;
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    a.resize(nn);
    b.resize(nn);
    for (double& x : a) x = dist(rng);
    for (double& x : b) x = dist(rng);
    work_a.resize(nn);
    work_b.resize(nn);
    ipiv.resize(n);
    w1.resize(n);
    w2.resize(n);
    // One workspace serves both dgeev and dgesvd, with room above their minimum for blocked
    // algorithms. For n = 200 it holds 64 * 200 + 200 * 200 = 52800 doubles.
    work.resize(size_t(64) * n + nn);
  }
  kvx::LapackInt lwork() const { return static_cast<kvx::LapackInt>(work.size()); }
  // No copies are needed here, as dgemm only reads a and b. With a zero beta the old contents of
  // work_a don't enter the result. The two trailing ones are the lengths of the "N" strings, which
  // Fortran expects as hidden arguments.
  void Product() {
    const double one = 1, zero = 0;
    kvx::dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, work_a.data(), &n, 1,
                1);
  }
  void Solve() {  // A \ b for one right-hand side
    work_a = a;
    // Just the first column of b is the right-hand side, matching b = B(:, 1) in the KVX setup.
    std::copy(b.begin(), b.begin() + n, work_b.begin());
    const kvx::LapackInt one = 1;
    kvx::LapackInt info = 0;
    kvx::dgesv_(&n, &one, work_a.data(), &n, ipiv.data(), work_b.data(), &n, &info);
  }
  void Inverse() {
    work_a = a;
    for (size_t k = 0; k < work_b.size(); ++k) work_b[k] = k % (n + 1) == 0 ? 1 : 0;
    kvx::LapackInt info = 0;
    kvx::dgesv_(&n, &n, work_a.data(), &n, ipiv.data(), work_b.data(), &n, &info);
  }
  // Times the LU factorization alone; multiplying the n diagonal elements would add very little to
  // it.
  void Determinant() {
    work_a = a;
    kvx::LapackInt info = 0;
    kvx::dgetrf_(&n, &n, work_a.data(), &n, ipiv.data(), &info);
  }
  void Eigenvalues() {
    work_a = a;
    kvx::LapackInt info = 0, lw = lwork();
    // "N" asks for no eigenvectors, so their arrays may be null, though their leading dimensions
    // must still be valid. The real and imaginary parts go to w1 and w2.
    kvx::dgeev_("N", "N", &n, work_a.data(), &n, w1.data(), w2.data(), nullptr, &n, nullptr, &n,
                work.data(), &lw, &info, 1, 1);
  }
  void SingularValues() {
    work_a = a;
    const kvx::LapackInt one = 1;
    kvx::LapackInt info = 0, lw = lwork();
    kvx::dgesvd_("N", "N", &n, &n, work_a.data(), &n, w1.data(), nullptr, &one, nullptr, &one,
                 work.data(), &lw, &info, 1, 1);
  }
};

}  // namespace

int main() {
  kvx::EngineSession session;
  if (session.Create(size_t{512} << 20) != kvx::kOk) return 1;
  kvx::HostLibraryTable host;
  if (kvx::RegisterHostLibraryTable(session.ctx(), &host, kvx::HostHooks{}) != kvx::kOk) return 1;
  for (int32_t n : {200, 1000}) {
    const std::string setup = "rand('seed', 3); A = rand(" + std::to_string(n) + ") - 0.5; B = rand(" +
                              std::to_string(n) + ") - 0.5; b = B(:, 1);";
    if (kvx::RunCommandText(session.ctx(), setup.data(), static_cast<int32_t>(setup.size())) !=
        kvx::kOk)
      return 1;
    Direct d(n);
    struct Row {
      const char* name;
      const char* text;
      void (Direct::*direct)();
    };
    const Row rows[] = {
        {"A*B", "C = A * B;", &Direct::Product},     {"A\\b", "x = A \\ b;", &Direct::Solve},
        {"inv(A)", "X = inv(A);", &Direct::Inverse}, {"det(A)", "d = det(A);", &Direct::Determinant},
        {"eig(A)", "e = eig(A);", &Direct::Eigenvalues},
        {"svd(A)", "s = svd(A);", &Direct::SingularValues},
    };
    // The variables made by the setup stay in the session, so each text runs on the same A, B and
    // b.
    for (const Row& r : rows) {
      const double kvx_time = kvx_bench::TimeKvx(session.ctx(), r.text);
      const double direct_time = BestCpu([&] { (d.*r.direct)(); });
      std::printf("%4d  %-7s kvx %9.3f ms   direct LAPACK %9.3f ms   ratio %.2f\n", n, r.name,
                  kvx_time * 1e3, direct_time * 1e3, kvx_time / direct_time);
    }
  }
  return 0;
}
