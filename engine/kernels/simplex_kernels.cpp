/*
 * Maximises d·x under linear constraints and bounds by moving from basis to basis. SimplexSolve
 * copies the input into work, shifts or reflects bounded variables so that they start at 0, and
 * adds a row for each one bounded on both sides. RunSimplexPhases makes the right-hand sides
 * non-negative, runs phase 1 if that needed artificials, then phase 2 on the real costs. Both
 * phases repeat Simplex::Iterate, whose Pivot keeps basis, nonbasic and B^-1 in step. SimplexSolve
 * finally maps the solution back to x.
 */
#include "engine/kernels/simplex_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

constexpr double kArtificialTolerance = 2.220446049250313e-15;
// Scales a signed 32-bit integer, at most 2^31 in size, to at most 5e-8.
constexpr double kPerturbation = 1e-7 / 4294967296.0;
constexpr int kIterationsPerRow = 100;

enum Status { kStep = 0, kOptimal = 1, kDegenerate = 2, kUnbounded = 3 };

// The simplex state over a standard form with p rows and n structural
// variables: slacks are n .. n+p-1, artificials n+p and up.
struct Simplex {
  double* w;            // p x n, row-major
  double* r;            // p
  const double* d;      // n costs, or null in phase 1
  const uint8_t* free;  // n flags
  int32_t* label;       // 2p: +i / -1-i unit columns of slacks, then artificials
  Index p, n, artificials;
  int32_t* basis;       // p
  int32_t* nonbasic;    // n + artificials
  Index nonbasic_count;
  double* binv;         // p x p
  double* col;          // p workspace

  bool IsArtificial(Index v) const { return v >= n + p; }
  int32_t Label(Index v) const { return v < n + p ? label[v - n] : label[p + (v - n - p)]; }
  double Cost(Index v) const {
    // Phase 1 maximises minus the sum of the artificials, so its optimum is 0 exactly when the
    // constraints can be met.
    if (d == nullptr) return IsArtificial(v) ? -1.0 : 0.0;
    return v < n ? d[v] : 0.0;
  }
  // col := B^-1·a_v.
  void Column(Index v) const {
    if (v < n) {
      for (Index k = 0; k < p; ++k) {
        double s = 0.0;
        for (Index i = 0; i < p; ++i) s += binv[k * p + i] * w[i * n + v];
        col[k] = s;
      }
      return;
    }
    // A label of -3 decodes to row 2 with sign -1, the slack of a negated row. A unit column needs
    // just one column of B^-1, so no product with w is formed.
    const int32_t lab = Label(v);
    const Index row = lab >= 0 ? lab : -1 - lab;
    const double sign = lab >= 0 ? 1.0 : -1.0;
    for (Index k = 0; k < p; ++k) col[k] = sign * binv[k * p + row];
  }
  // Basic values are recomputed from r on each call and not stored, so a change to r takes effect
  // at once.
  double Value(Index row) const {
    double s = 0.0;
    for (Index i = 0; i < p; ++i) s += binv[row * p + i] * r[i];
    return s;
  }
  // Exchanges nonbasic[q] and basis[row] and updates B^-1 (col must hold
  // B^-1·a of the entering variable, with col[row] != 0).
  void Pivot(Index q, Index row) {
    const int32_t entering = nonbasic[q];
    nonbasic[q] = basis[row];
    basis[row] = entering;
    // For col = (2, 4) and row = 0, f is -0.5 and col becomes (0.5, -2): row 1 gains -2 times row
    // 0, then row 0 is halved. The pivot row is scaled last because the others need its old
    // values.
    const double f = -1.0 / col[row];
    for (Index i = 0; i < p; ++i) col[i] *= f;
    col[row] = -f;
    for (Index i = 0; i < p; ++i) {
      if (i == row) continue;
      for (Index j = 0; j < p; ++j) binv[i * p + j] += col[i] * binv[row * p + j];
    }
    for (Index j = 0; j < p; ++j) binv[row * p + j] *= col[row];
  }
  int Iterate() {
    Index best_q = -1;
    bool increase = true;
    double beta = 0.0;
    for (Index q = 0; q < nonbasic_count; ++q) {
      const Index v = nonbasic[q];
      Column(v);
      double delta = Cost(v);
      for (Index i = 0; i < p; ++i) delta -= Cost(basis[i]) * col[i];
      if (delta > beta) {
        beta = delta;
        best_q = q;
        increase = true;
      } else if (v < n && free[v] && -delta > beta) {
        beta = -delta;
        best_q = q;
        increase = false;
      }
    }
    if (!(beta > 0.0)) return kOptimal;
    // Pricing left the last candidate's column in col, so the chosen one is computed again for the
    // ratio test and Pivot.
    Column(nonbasic[best_q]);
    Index row = -1;
    double chosen = 0.0;
    for (Index i = 0; i < p; ++i) {
      const Index bv = basis[i];
      if (bv < n && free[bv]) continue;
      const double alpha = col[i];
      if (increase ? !(alpha > 0.0) : !(alpha < 0.0)) continue;
      const double ratio = Value(i) / alpha;
      // When the entering variable goes down, alpha is negative and the limit is the ratio nearest
      // zero: of -2 and -5, -2 is kept.
      if (row < 0 || (increase ? ratio < chosen : ratio > chosen)) {
        row = i;
        chosen = ratio;
      }
    }
    if (row < 0) return kUnbounded;
    Pivot(best_q, row);
    return chosen <= 0.0 ? kDegenerate : kStep;
  }
};

// The perturbation of the degenerate steps: low 32 bits of a linear
// congruential step as a signed integer.
double Perturbation(int64_t t) {
  const uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(t) * 1664525u + 1013904223u);
  return static_cast<double>(static_cast<int32_t>(bits)) * kPerturbation;
}

// Runs one phase; kOptimal, kUnbounded, or -1 at the iteration limit.
int RunPhase(Simplex& s, int64_t limit) {
  int64_t degenerate = 0;
  for (int64_t t = 0; t < limit; ++t) {
    const int status = s.Iterate();
    if (status == kOptimal || status == kUnbounded) return status;
    if (status == kStep) {
      degenerate = 0;
    } else if (degenerate > s.n + s.p) {
      // More than n + p degenerate steps in a row suggest cycling, so each right-hand side gets a
      // small shift to break ties. The shifts stay in r and enter the final values.
      for (Index i = 0; i < s.p; ++i) s.r[i] += Perturbation(t + i);
      degenerate = 0;
    } else {
      ++degenerate;
    }
  }
  return -1;
}

SimplexResult RunSimplexPhases(double* w, double* r, const double* d, const uint8_t* free,
                               Index p, Index n, double* y, double* work) {
  double* binv = work;
  double* col = binv + p * p;
  int32_t* ints = reinterpret_cast<int32_t*>(col + p);
  int32_t* label = ints;
  int32_t* basis = label + 2 * p;
  int32_t* nonbasic = basis + p;
  Simplex s{w, r, nullptr, free, label, p, n, 0, basis, nonbasic, n, binv, col};
  for (Index i = 0; i < p; ++i) label[i] = static_cast<int32_t>(i);
  for (Index j = 0; j < n; ++j) nonbasic[j] = static_cast<int32_t>(j);
  for (Index i = 0; i < p; ++i) basis[i] = static_cast<int32_t>(n + i);
  std::memset(binv, 0, sizeof(double) * static_cast<size_t>(p * p));
  for (Index i = 0; i < p; ++i) binv[i * p + i] = 1.0;
  Index a = 0;
  for (Index i = 0; i < p; ++i) {
    // A negative right-hand side would start the slack below zero. Negating the row gives the
    // slack coefficient -1, so an artificial takes its place in the basis and B^-1 stays the
    // identity: -y <= -3 becomes y - slack + artificial = 3.
    if (!(r[i] < 0.0)) continue;
    for (Index j = 0; j < n; ++j) w[i * n + j] = -w[i * n + j];
    r[i] = -r[i];
    label[i] = -1 - label[i];
    label[p + a] = static_cast<int32_t>(i);
    nonbasic[n + a] = basis[i];
    basis[i] = static_cast<int32_t>(n + p + a);
    ++a;
  }
  s.artificials = a;
  s.nonbasic_count = n + a;
  if (a > 0) {
    const int status = RunPhase(s, kIterationsPerRow * p);
    if (status < 0) return SimplexResult::kIterationLimit;
    if (status == kUnbounded) return SimplexResult::kUnbounded;
    for (Index i = 0; i < p; ++i) {
      if (!s.IsArtificial(basis[i])) continue;
      if (s.Value(i) >= kArtificialTolerance) return SimplexResult::kInfeasible;
      // Drive the artificial out through the first non-artificial column
      // with a non-zero entry in its row; none means the row is redundant,
      // and the artificial stays basic at zero.
      for (Index q = 0; q < s.nonbasic_count; ++q) {
        if (s.IsArtificial(nonbasic[q])) continue;
        s.Column(nonbasic[q]);
        if (col[i] == 0.0) continue;
        s.Pivot(q, i);
        break;
      }
    }
    Index kept = 0;
    for (Index q = 0; q < s.nonbasic_count; ++q)
      if (!s.IsArtificial(nonbasic[q])) nonbasic[kept++] = nonbasic[q];
    s.nonbasic_count = kept;
  }
  s.d = d;
  // The extra 1 lets a problem without rows (p = 0) run one Iterate, which settles it as optimal
  // or unbounded.
  const int status = RunPhase(s, kIterationsPerRow * p + 1);
  if (status < 0) return SimplexResult::kIterationLimit;
  if (status == kUnbounded) return SimplexResult::kUnbounded;
  for (Index j = 0; j < n; ++j) y[j] = 0.0;
  for (Index i = 0; i < p; ++i)
    if (basis[i] < n) y[basis[i]] = s.Value(i);
  return SimplexResult::kSolved;
}

}  // namespace

SimplexResult SimplexSolve(const double* a, const double* b, const double* d, int32_t m32,
                           int32_t n32, const double* lb, int32_t nlb, const double* ub,
                           int32_t nub, double* x, double* work) {
  const Index m = m32, n = n32, rows = m + n;
  double* w = work;
  double* r = w + rows * n;
  double* cost = r + rows;
  double* shift = cost + n;
  uint8_t* reflected = reinterpret_cast<uint8_t*>(shift + n);
  uint8_t* free = reflected + n;
  // Rounds the 2n flag bytes up to whole doubles to keep what follows aligned: n = 3 takes 6
  // bytes, hence 1 double.
  double* rest = shift + n + (2 * n + 7) / 8;
  std::memcpy(w, a, sizeof(double) * static_cast<size_t>(m * n));
  std::memcpy(r, b, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(cost, d, sizeof(double) * static_cast<size_t>(n));
  const double inf = std::numeric_limits<double>::infinity();
  Index p = m;
  for (Index j = 0; j < n; ++j) {
    const double lo = j < nlb ? lb[j] : -inf;
    const double hi = j < nub ? ub[j] : inf;
    const bool has_lo = lo > -inf, has_hi = hi < inf;
    reflected[j] = 0;
    free[j] = 0;
    shift[j] = 0.0;
    if (has_lo) {
      shift[j] = lo;
      // Substitutes x = lo + y. With 2 <= x <= 5 the added row says y <= 3. It is added after the
      // shift, since its right-hand side is already in terms of y.
      for (Index i = 0; i < p; ++i) r[i] -= w[i * n + j] * lo;
      if (has_hi) {
        for (Index k = 0; k < n; ++k) w[p * n + k] = k == j ? 1.0 : 0.0;
        r[p] = hi - lo;
        ++p;
      }
    } else if (has_hi) {
      shift[j] = hi;
      reflected[j] = 1;
      // Substitutes x = hi - y. The right-hand side must use the coefficient before its sign
      // flips: 3x <= 10 with hi = 4 becomes -3y <= -2.
      for (Index i = 0; i < p; ++i) {
        r[i] -= w[i * n + j] * hi;
        w[i * n + j] = -w[i * n + j];
      }
      cost[j] = -cost[j];
    } else {
      free[j] = 1;
    }
  }
  double* y = x;
  const SimplexResult result = RunSimplexPhases(w, r, cost, free, p, n, y, rest);
  if (result == SimplexResult::kInfeasible || result == SimplexResult::kUnbounded) {
    const double v = result == SimplexResult::kInfeasible ? std::numeric_limits<double>::quiet_NaN()
                                                           : inf;
    for (Index j = 0; j < n; ++j) x[j] = v;
    return result;
  }
  // At the iteration limit y was not written, so x keeps what the caller had in it.
  if (result == SimplexResult::kSolved)
    for (Index j = 0; j < n; ++j) x[j] = reflected[j] ? shift[j] - y[j] : shift[j] + y[j];
  return result;
}

}  // namespace kvx
