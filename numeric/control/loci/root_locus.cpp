#include "numeric/control/loci/root_locus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/kernels/polynomial_kernels.h"

namespace kvx {

namespace {

constexpr int32_t kMaxLevels = 10;
constexpr double kBaseStep = 0.02;
constexpr double kLastStep = 0.995;
constexpr double kHuge = 1e9;
// Root solves for refinement, weighed by n squared (one solve of degree n
// costs at least that): past this the steps are only halved no more, so a
// locus of a high degree takes its base steps instead of minutes at every
// redraw, while one of a low degree is never held back.
constexpr double kRefinementWork = 4e6;
constexpr int64_t kMaxTrials = 10000;
constexpr double kSlowMove = 0.0002;

// Whether two points lie on strictly opposite sides of the real axis: a
// branch and a new root so placed are paired only when nothing else is free.
bool AcrossTheAxis(double im_a, double im_b) { return im_a * im_b < 0; }

double Distance(double ar, double ai, double br, double bi) {
  return std::fabs(ar - br) + std::fabs(ai - bi);
}

double LargestComplex(const double* p_re, const double* p_im, const double* r_re,
                      const double* r_im, int32_t nr, const int32_t* pairing) {
  double m = 0;
  for (int32_t i = 0; i < nr; ++i) {
    const int32_t b = pairing[i];
    if (r_im[i] == 0 && p_im[b] == 0) continue;
    m = std::max(m, Distance(p_re[b], p_im[b], r_re[i], r_im[i]));
  }
  return m;
}

// The roots of the polynomial p of degree n (destroyed).
void Roots(double* p, int32_t n, double* re, double* im) {
  if (n <= 0) return;
  (void)FindPolyRootsLaguerre(p, n, re, im);
}

}  // namespace

void MixLocusPolynomial(const double* a, int32_t na, const double* b, int32_t nb, double t,
                        double* out) {
  const double scale = t / std::fabs(b[0]);
  const int32_t shift = na - nb;
  for (int32_t i = 0; i <= na; ++i) {
    out[i] = (1 - t) * a[i];
    if (i >= shift) out[i] += scale * b[i - shift];
  }
}

namespace {

// The greedy pairing by scanning every free pair at each round, for roots
// with an infinite or NaN coordinate, whose distances can be NaN: the first
// pair scanned is then kept whatever the others give.
double GreedyByScan(const double* p_re, const double* p_im, int32_t np, const double* r_re,
                    const double* r_im, int32_t nr, int32_t* pairing, uint8_t* used) {
  double total = 0;
  for (int32_t round = 0; round < nr; ++round) {
    int32_t bi = -1, bb = -1;
    double best = 0;
    // Branches on the other side of the real axis only when nothing else is
    // free.
    for (int pass = 0; pass < 2 && bi < 0; ++pass) {
      for (int32_t i = 0; i < nr; ++i) {
        if (pairing[i] >= 0) continue;
        for (int32_t b = 0; b < np; ++b) {
          if (used[b] || (pass == 0 && AcrossTheAxis(p_im[b], r_im[i]))) continue;
          const double d = Distance(p_re[b], p_im[b], r_re[i], r_im[i]);
          if (bi < 0 || d < best) {
            bi = i;
            bb = b;
            best = d;
          }
        }
      }
    }
    if (bi < 0) break;
    pairing[bi] = bb;
    used[bb] = 1;
    total += best;
  }
  return total;
}

bool AllFinite(const double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

}  // namespace

double MatchRootsGreedy(const double* p_re, const double* p_im, int32_t np, const double* r_re,
                        const double* r_im, int32_t nr, int32_t* pairing, uint8_t* used,
                        int32_t* nearest, double* largest) {
  *largest = 0;
  bool nan = false;
  for (int32_t i = 0; i < np; ++i) nan = nan || std::isnan(p_re[i]) || std::isnan(p_im[i]);
  for (int32_t i = 0; i < nr; ++i) nan = nan || std::isnan(r_re[i]) || std::isnan(r_im[i]);
  if (nan) {
    for (int32_t i = 0; i < nr; ++i) pairing[i] = i < np ? i : 0;
    return std::nan("");
  }
  for (int32_t b = 0; b < np; ++b) used[b] = 0;
  for (int32_t i = 0; i < nr; ++i) pairing[i] = -1;
  double total = 0;
  if (!AllFinite(p_re, np) || !AllFinite(p_im, np) || !AllFinite(r_re, nr) ||
      !AllFinite(r_im, nr)) {
    total = GreedyByScan(p_re, p_im, np, r_re, r_im, nr, pairing, used);
  } else {
    // Each round pairs the nearest free root and branch, the first of equals
    // in the order of roots and then branches; branches on the other side of
    // the real axis only once no other pair is free, which stays so, as the
    // free pairs only become fewer. Each root keeps its kNearest nearest
    // branches that it may take (the first of equals first), found in one
    // pass over the branches: its nearest free branch is the first of them
    // still free, since every branch not kept was no nearer than the last
    // kept one. The branches are looked at again only when all it keeps are
    // taken, so that the rounds cost a pass over the roots, not over every
    // free pair, even where many roots are nearest to the same branches.
    bool across = false;
    // kNone: no branch is left that the root may take.
    constexpr int32_t kNone = -2;
    auto find_nearest = [&](int32_t i) {
      int32_t* kept = nearest + kNearest * int64_t{i};
      double near[kNearest];
      int32_t count = 0;
      for (int32_t b = 0; b < np; ++b) {
        if (used[b] || (!across && AcrossTheAxis(p_im[b], r_im[i]))) continue;
        const double d = Distance(p_re[b], p_im[b], r_re[i], r_im[i]);
        if (count == kNearest && !(d < near[kNearest - 1])) continue;
        int32_t at = count < kNearest ? count++ : kNearest - 1;
        for (; at > 0 && d < near[at - 1]; --at) {
          near[at] = near[at - 1];
          kept[at] = kept[at - 1];
        }
        near[at] = d;
        kept[at] = b;
      }
      for (int32_t k = count; k < kNearest; ++k) kept[k] = -1;
      if (count == 0) kept[0] = kNone;
    };
    // Root i's nearest free branch, or -1.
    auto nearest_free = [&](int32_t i) {
      const int32_t* kept = nearest + kNearest * int64_t{i};
      if (kept[0] == kNone) return -1;
      for (int32_t k = 0; k < kNearest && kept[k] >= 0; ++k)
        if (!used[kept[k]]) return kept[k];
      find_nearest(i);
      return kept[0];
    };
    for (int32_t i = 0; i < nr; ++i) find_nearest(i);
    for (int32_t round = 0; round < nr;) {
      int32_t bi = -1, bb = -1;
      double best = 0;
      for (int32_t i = 0; i < nr; ++i) {
        if (pairing[i] >= 0) continue;
        const int32_t b = nearest_free(i);
        if (b < 0) continue;
        const double d = Distance(p_re[b], p_im[b], r_re[i], r_im[i]);
        if (bi < 0 || d < best) {
          bi = i;
          bb = b;
          best = d;
        }
      }
      if (bi < 0) {
        if (across) break;
        across = true;
        for (int32_t i = 0; i < nr; ++i)
          if (pairing[i] < 0) find_nearest(i);
        continue;
      }
      pairing[bi] = bb;
      used[bb] = 1;
      total += best;
      ++round;
    }
  }
  for (int32_t i = 0; i < nr; ++i)
    if (pairing[i] < 0) pairing[i] = 0;
  *largest = LargestComplex(p_re, p_im, r_re, r_im, nr, pairing);
  return total;
}

double MatchRootsOptimal(const double* p_re, const double* p_im, int32_t np, const double* r_re,
                         const double* r_im, int32_t nr, int32_t* pairing, int32_t* work,
                         double* running, double* largest) {
  *largest = 0;
  if (nr <= 0) return 0;
  uint8_t* taken = reinterpret_cast<uint8_t*>(work + nr);
  double bound =
      MatchRootsGreedy(p_re, p_im, np, r_re, r_im, nr, pairing, taken, work + 2 * np, largest);
  if (std::isnan(bound)) return bound;
  int32_t* choice = work;
  for (int32_t b = 0; b < np; ++b) taken[b] = 0;
  // A pairing that splits a conjugate pair of new roots between branches
  // whose last points are not conjugates is refused.
  auto keeps_pairs = [&]() {
    for (int32_t i = 0; i < nr; ++i) {
      if (r_im[i] == 0) continue;
      for (int32_t j = i + 1; j < nr; ++j) {
        if (r_re[j] != r_re[i] || r_im[j] != -r_im[i]) continue;
        const int32_t bi = choice[i], bj = choice[j];
        if (p_im[bi] == 0 || p_im[bj] == 0) continue;
        if (p_re[bi] != p_re[bj] || p_im[bi] != -p_im[bj]) return false;
      }
    }
    return true;
  };
  int64_t trials = 0;
  int32_t depth = 0;
  choice[0] = -1;
  while (depth >= 0 && trials < kMaxTrials) {
    if (choice[depth] >= 0) taken[choice[depth]] = 0;
    int32_t b = choice[depth] + 1;
    double sum = 0;
    bool found = false;
    for (; b < np && trials < kMaxTrials; ++b) {
      ++trials;
      if (taken[b] || AcrossTheAxis(p_im[b], r_im[depth])) continue;
      sum = (depth > 0 ? running[depth - 1] : 0) +
            Distance(p_re[b], p_im[b], r_re[depth], r_im[depth]);
      if (sum > bound) continue;
      found = true;
      break;
    }
    if (!found) {
      choice[depth] = -1;
      --depth;
      continue;
    }
    choice[depth] = b;
    taken[b] = 1;
    running[depth] = sum;
    if (depth == nr - 1) {
      if (sum < bound && keeps_pairs()) {
        bound = sum;
        std::memcpy(pairing, choice, static_cast<size_t>(nr) * sizeof(int32_t));
      }
      continue;
    }
    ++depth;
    choice[depth] = -1;
  }
  *largest = LargestComplex(p_re, p_im, r_re, r_im, nr, pairing);
  return bound;
}

namespace {

// The branches being traced: slot b holds its count, P real parts and P
// imaginary parts; the last points are kept apart for the pairing.
class Branches {
 public:
  Branches(double* area, int64_t slot, int32_t n, double* last_re, double* last_im,
           const double region[4], double tolerance, int64_t* budget)
      : area_(area), slot_(slot), p_((slot - 1) / 2), n_(n), last_re_(last_re),
        last_im_(last_im), x0_(region[0]), x1_(region[1]), y0_(region[2]), y1_(region[3]),
        tol_(tolerance), budget_(budget) {}

  int64_t Count(int32_t b) const { return static_cast<int64_t>(area_[b * slot_]); }
  double& Re(int32_t b, int64_t k) { return area_[b * slot_ + 1 + k]; }
  double& Im(int32_t b, int64_t k) { return area_[b * slot_ + 1 + p_ + k]; }

  void Start(int32_t b, double re, double im) {
    area_[b * slot_] = 1;
    Re(b, 0) = re;
    Im(b, 0) = im;
    last_re_[b] = re;
    last_im_[b] = im;
  }
  void Push(int32_t b, double re, double im) {
    const int64_t k = Count(b);
    if (k >= p_) return;
    Re(b, k) = re;
    Im(b, k) = im;
    area_[b * slot_] = static_cast<double>(k + 1);
    last_re_[b] = re;
    last_im_[b] = im;
    *budget_ -= 2;
  }
  void ReplaceLast(int32_t b, double re, double im) {
    const int64_t k = Count(b);
    Re(b, k - 1) = re;
    Im(b, k - 1) = im;
    last_re_[b] = re;
    last_im_[b] = im;
  }
  bool SameOuterSide(double a, double b, double c, double lo, double hi) const {
    return (a < lo && b < lo && c < lo) || (a > hi && b > hi && c > hi);
  }

  // New root i (re, im) for branch b; the other new roots and their
  // branches decide the extra points where branches meet or leave the
  // real axis.
  void Append(int32_t i, const double* r_re, const double* r_im, int32_t nr,
              const int32_t* pairing) {
    const int32_t b = pairing[i];
    const double re = r_re[i], im = r_im[i];
    const int64_t k = Count(b);
    const double rk = Re(b, k - 1), ik = Im(b, k - 1);
    if (k >= 2 && im == 0 && ik == 0 && Im(b, k - 2) == 0) {
      ReplaceLast(b, re, im);
      return;
    }
    const bool full = k >= p_ - 1;
    const bool outside =
        k >= 2 && (SameOuterSide(Re(b, k - 2), rk, re, x0_, x1_) ||
                   SameOuterSide(Im(b, k - 2), ik, im, y0_, y1_));
    // The first point (the pole the branch starts at) is never replaced.
    const bool slow = k >= 2 && std::fabs(re - rk) < kSlowMove * (x1_ - x0_) &&
                      std::fabs(im - ik) < kSlowMove * (y1_ - y0_);
    if (full || outside || slow) {
      ReplaceLast(b, re, im);
      return;
    }
    const double near = 100 * tol_;
    if (im == 0 && ik != 0 && std::fabs(rk - re) < near && std::fabs(ik) < near) {
      // Meeting the axis: the partner whose branch ends at the conjugate.
      for (int32_t j = 0; j < nr; ++j) {
        const int32_t bj = pairing[j];
        if (j == i || last_re_[bj] != rk || last_im_[bj] != -ik) continue;
        if (std::fabs(r_re[j] - re) > 1e-9) {
          Push(b, rk, 0);
          Push(bj, rk, 0);
        }
        break;
      }
    } else if (ik == 0 && im != 0 && std::fabs(rk - re) < near && std::fabs(im) < near) {
      // Leaving the axis: the conjugate new root and where its branch was.
      for (int32_t j = 0; j < nr; ++j) {
        if (j == i || r_re[j] != re || r_im[j] != -im) continue;
        const int32_t bj = pairing[j];
        const int64_t kj = Count(bj);
        const int64_t at = j < i && kj >= 2 ? kj - 2 : kj - 1;
        if (std::fabs(Re(bj, at) - rk) > 1e-9) Push(b, re, 0);
        break;
      }
    }
    Push(b, re, im);
  }

  // The result over the start of the area; its cells.
  int64_t Write() {
    int64_t out = 0;
    for (int32_t b = 0; b < n_; ++b) {
      const int64_t c = Count(b);
      const double* re = &Re(b, 0);
      const double* im = &Im(b, 0);
      area_[out] = static_cast<double>(c);
      std::memmove(area_ + out + 1, re, static_cast<size_t>(c) * 8);
      std::memmove(area_ + out + 1 + c, im, static_cast<size_t>(c) * 8);
      out += 1 + 2 * c;
    }
    area_[out] = -1;
    return out + 1;
  }

 private:
  double* area_;
  int64_t slot_, p_;
  int32_t n_;
  double* last_re_;
  double* last_im_;
  double x0_, x1_, y0_, y1_;
  double tol_;
  int64_t* budget_;
};

}  // namespace

int64_t ComputeRootLocus(const double* a, int32_t na, const double* b, int32_t nb,
                         double tolerance, double x0, double x1, double y0, double y1,
                         double* area, int64_t cap, int64_t budget, int64_t* out_solves) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  const int32_t n = na, m = nb;
  const int64_t work = RootLocusWorkCells(n);
  const int64_t slot = n > 0 ? (cap - work) / n : 0;
  if (n <= 0 || slot < 5) {
    if (cap >= 1) area[0] = -1;
    return 1;
  }
  // The work area, from the end of the area downward.
  double* poly = area + cap - (n + 1);
  double* last_re = poly - 2 * int64_t{n};
  double* last_im = last_re + n;
  double* pairing_cells = last_re - 3 * int64_t{n};
  double* running = pairing_cells - n;
  double* level_roots = running - 20 * int64_t{n};
  double* t_low = level_roots - 20;
  double* t_at = t_low + kMaxLevels;
  int32_t* pairing = new (pairing_cells) int32_t[n];
  // The pairing's work, (2 + kNearest) n ints, in the 2.5 n cells left.
  static_assert(2 + kNearest <= 5);
  int32_t* match_work = pairing + n;
  auto roots_re = [&](int32_t level) { return level_roots + level * 2 * int64_t{n}; };
  auto roots_im = [&](int32_t level) { return roots_re(level) + n; };

  const double region[4] = {x0, x1, y0, y1};
  budget -= 6 * int64_t{n} + 1;
  Branches branches(area, slot, n, last_re, last_im, region, tolerance, &budget);
  std::memcpy(poly, a, static_cast<size_t>(n + 1) * 8);
  Roots(poly, n, roots_re(0), roots_im(0));
  if (out_solves != nullptr) ++*out_solves;
  for (int32_t i = 0; i < n; ++i) branches.Start(i, roots_re(0)[i], roots_im(0)[i]);

  auto count_at = [&](int32_t level) { return t_at[level] >= 1 ? m : n; };
  const double refinement_solves = kRefinementWork / (static_cast<double>(n) * n);
  double solves = 0;
  auto compute = [&](int32_t level) {
    ++solves;
    if (out_solves != nullptr) ++*out_solves;
    if (t_at[level] >= 1) {
      std::memcpy(poly, b, static_cast<size_t>(m + 1) * 8);
      Roots(poly, m, roots_re(level), roots_im(level));
    } else {
      MixLocusPolynomial(a, n, b, m, t_at[level], poly);
      Roots(poly, n, roots_re(level), roots_im(level));
    }
  };
  auto pair = [&](int32_t level, double* d_prev, double* largest) {
    const int32_t nr = count_at(level);
    double d = MatchRootsOptimal(last_re, last_im, n, roots_re(level), roots_im(level), nr,
                                 pairing, match_work, running, largest);
    if (t_at[level] >= 1 && nr < n) {
      // Branches left without a root of B go to infinity; while one of them
      // still ends inside the region the last step is refined.
      for (int32_t br = 0; br < n; ++br) {
        bool taken = false;
        for (int32_t i = 0; i < nr; ++i) taken = taken || pairing[i] == br;
        if (taken) continue;
        if (last_re[br] > x0 && last_re[br] < x1 && last_im[br] > y0 && last_im[br] < y1) {
          d = kHuge;
          *d_prev = kHuge;
          *largest = kHuge;
          break;
        }
      }
    }
    return d;
  };

  int32_t level = 0;
  t_low[0] = 0;
  t_at[0] = kBaseStep;
  double d_prev = kHuge;
  bool have_roots = false;
  while (t_at[0] <= 1 && budget >= 1) {
    if (!have_roots) compute(level);
    have_roots = false;
    double largest = 0;
    double d = pair(level, &d_prev, &largest);
    if (level + 1 < kMaxLevels && largest > tolerance && d < 100 * d_prev &&
        solves < refinement_solves) {
      t_low[level + 1] = t_low[level];
      t_at[level + 1] = (t_low[level] + t_at[level]) / 2;
      d_prev = d;
      ++level;
      continue;
    }
    if (level >= 1 && !(d < 100 * d_prev)) {
      --level;
      compute(level);
      d = pair(level, &d_prev, &largest);
    }
    d_prev = d;
    const int32_t nr = count_at(level);
    for (int32_t i = 0; i < nr; ++i)
      branches.Append(i, roots_re(level), roots_im(level), nr, pairing);
    const double accepted = t_at[level];
    if (accepted >= 1) break;
    if (level == 0) {
      t_low[0] = accepted;
      t_at[0] += kBaseStep;
      if (t_at[0] > kLastStep) t_at[0] = 1;
      d_prev = kHuge;
    } else {
      --level;
      t_low[level] = accepted;
      have_roots = true;  // the roots at t[level] are kept from before
    }
  }
  return branches.Write();
}

}  // namespace kvx
