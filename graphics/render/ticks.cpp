#include "graphics/render/ticks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace kvx {

namespace {

// The sub-tables, sparse to dense; each ends with the factor to the next
// period (negative).
template <size_t N>
using Row = std::array<double, N>;
constexpr Row<12> kDecades = {1, -1e6, 1, -1e5, 1, -1e4, 1, -1000, 1, -100, 1, -10};
constexpr Row<4> kOneTwoFive = {1, 2, 5, -10};
constexpr Row<6> kEvens = {1, 2, 4, 6, 8, -10};
constexpr Row<8> kNoSeven = {1, 2, 3, 4, 5, 6, 8, -10};
constexpr Row<10> kUnits = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10};
constexpr Row<14> kHalves = {1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10};
constexpr Row<22> kLabelFifths = {1,   1.2, 1.4, 1.6, 1.8, 2,   2.2, 2.4, 2.6, 2.8, 3,
                                  3.5, 4,   4.5, 5,   5.5, 6,   6.5, 7,   8,   9,   -10};
constexpr Row<28> kFifths = {1,   1.2, 1.4, 1.6, 1.8, 2,   2.2, 2.4, 2.6, 2.8,
                             3,   3.2, 3.4, 3.6, 3.8, 4,   4.5, 5,   5.5, 6,
                             6.5, 7,   7.5, 8,   8.5, 9,   9.5, -10};
constexpr Row<51> kTenths = {1,   1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2,   2.2, 2.4,
                             2.6, 2.8, 3,   3.2, 3.4, 3.6, 3.8, 4,   4.2, 4.4, 4.6, 4.8, 5,
                             5.2, 5.4, 5.6, 5.8, 6,   6.2, 6.4, 6.6, 6.8, 7,   7.2, 7.4, 7.6,
                             7.8, 8,   8.2, 8.4, 8.6, 8.8, 9,   9.2, 9.4, 9.6, 9.8, -10};
constexpr Row<1> kEnd = {0};

template <size_t... N>
constexpr Row<(N + ...)> Concat(const Row<N>&... parts) {
  Row<(N + ...)> out{};
  size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), out.begin() + at), at += N), ...);
  return out;
}

constexpr auto kTicks = Concat(kDecades, kOneTwoFive, kEvens, kUnits, kHalves, kFifths, kTenths, kEnd);
constexpr auto kLabels = Concat(kDecades, kOneTwoFive, kEvens, kNoSeven, kUnits, kHalves,
                                kLabelFifths, kFifths, kTenths, kEnd);
constexpr Row<2> kDecadeMajors = {1, -10};

}  // namespace

const double* const kLogTickTable = kTicks.data();
const double* const kLogLabelTable = kLabels.data();
const double* const kMajorDecadeTable = kDecadeMajors.data();
const double* const kMajorUnitTable = kUnits.data();

namespace {

// Powers of ten up to 1e22 are exact doubles.
double PowerOfTen(int e) {
  double p = 1.0;
  for (int i = 0; i < (e < 0 ? -e : e); ++i) p *= 10.0;
  return p;
}

// A tick step c x 10^e with c in {1, 2, 5}. Multiples are evaluated as one
// product or one quotient of exact integers and powers, so that a multiple
// of a decimal step is the double nearest to its decimal value.
struct Step {
  int c;
  int e;
  double Value() const { return Multiple(1); }
  double Multiple(double k) const {
    const double n = k * c;
    return e >= 0 ? n * PowerOfTen(e) : n / PowerOfTen(-e);
  }
  // The smallest multiple not below lo.
  double FirstFrom(double lo) const {
    double k = std::ceil(lo / Value());
    if (Multiple(k - 1) >= lo) k -= 1;
    return Multiple(k) + 0.0;  // no negative zero
  }
};

// 10^e for any e (0 below the smallest double).
double TenTo(int e) { return e >= 0 ? PowerOfTen(e) : 1.0 / PowerOfTen(-e); }

void Placeholder(double v, double step, double* first_minor, double* minor_step,
                 double* first_major, double* major_step, double* first_label, double* label_step) {
  *first_minor = v;
  *minor_step = step;
  *first_major = v;
  *major_step = step;
  if (first_label) {
    *first_label = v;
    *label_step = step;
  }
}

// The densest sub-table of `table` (from its second sub-table on) whose
// neighbouring entries keep min_ratio; `major`, when given, receives the
// decade table while every examined multiplier is whole, else the unit table.
const double* DensestSubTable(const double* table, double min_ratio, const double** major) {
  const double* chosen = table;
  if (major) *major = table;
  bool whole = true;
  const double* p = table;
  while (*p > 0) ++p;  // the first sub-table's terminator
  ++p;
  while (*p != 0) {
    const double* start = p;
    bool ok = true;
    for (const double* q = p + 1;; ++q) {
      if (std::fabs(q[0] / q[-1]) < min_ratio) {
        ok = false;
        break;
      }
      if (q[0] < 0) break;
    }
    if (!ok) break;
    for (const double* q = start; *q > 0; ++q)
      if (*q != std::floor(*q)) whole = false;
    chosen = start;
    if (major) *major = whole ? kMajorDecadeTable : kMajorUnitTable;
    while (*p > 0) ++p;
    ++p;
  }
  return chosen;
}

}  // namespace

bool ComputeTicks(double lo, double hi, double label_limit, double min_tick_step,
                  double min_label_step, double* first_minor, double* minor_step,
                  double* first_major, double* major_step, double* first_label,
                  double* label_step) {
  const double span = hi - lo;
  if (std::isnan(span)) {
    Placeholder(1.0, 1.0, first_minor, minor_step, first_major, major_step, first_label,
                label_step);
    return false;
  }
  if (std::fabs(span) < 1e-8 || std::fabs(span) > 1e18) {
    Placeholder((hi + lo) / 2, 1.0, first_minor, minor_step, first_major, major_step, first_label,
                label_step);
    return false;
  }
  if (lo > hi) {
    const double t = lo;
    lo = hi;
    hi = t;
  }
  const double range = hi - lo;
  // The decade p = 10^ep: the largest power of ten not above the range.
  int ep = 0;
  while (range > TenTo(ep)) ++ep;
  while (range < TenTo(ep)) --ep;
  const Step p{1, ep};

  Step major = p;
  double f_major = p.FirstFrom(lo);
  if (!(f_major < hi)) {
    major = {1, ep - 1};
    f_major = major.FirstFrom(lo);
  } else if (p.Value() < min_tick_step) {
    major = {1, ep + 1};  // at most one major tick in the range
  }
  const double ms = major.Value();
  const int me = major.e;
  Step minor = major;
  if (50 * min_tick_step < ms) minor = {2, me - 2};
  else if (20 * min_tick_step < ms) minor = {5, me - 2};
  else if (10 * min_tick_step < ms) minor = {1, me - 1};
  else if (5 * min_tick_step < ms) minor = {2, me - 1};
  else if (2 * min_tick_step < ms) minor = {5, me - 1};
  *major_step = ms;
  *first_major = f_major;
  *minor_step = minor.Value();
  *first_minor = minor.FirstFrom(lo);
  if (!first_label) return true;

  auto fits = [&](double s, double f) { return f >= lo && f + s < label_limit; };
  auto accept = [&](double s, double f) { return s >= min_label_step && fits(s, f); };
  auto take = [&](double s, double f) {
    *first_label = f;
    *label_step = s;
    return true;
  };
  if (accept(*minor_step, *first_minor)) return take(*minor_step, *first_minor);
  if (*minor_step <= 0.1 * ms) {
    for (const Step s : {Step{1, me - 1}, Step{2, me - 1}, Step{5, me - 1}}) {
      if (accept(s.Value(), s.FirstFrom(lo))) return take(s.Value(), s.FirstFrom(lo));
    }
  }
  if (accept(ms, f_major)) return take(ms, f_major);
  {
    const Step s{2, me};
    if (accept(s.Value(), s.FirstFrom(lo))) return take(s.Value(), s.FirstFrom(lo));
  }
  // Coarse to fine from q = 10p: q, q/2, q/5, q/10, then q/20.
  const Step row[] = {{1, ep + 1}, {5, ep}, {2, ep}, {1, ep}, {5, ep - 1}};
  Step s = row[4];
  for (int i = 0; i < 4; ++i) {
    const double f = row[i].FirstFrom(lo);
    if (row[i + 1].Value() < min_label_step || fits(row[i].Value(), f)) {
      s = row[i];
      break;
    }
  }
  double f = s.FirstFrom(lo);
  double step = s.Value();
  if (step < min_label_step) {
    // Too dense whatever is taken: show a single label.
    if (f + step < label_limit || f > label_limit) f += step;
    step = Step{1, ep + 2}.Value();
  }
  return take(step, f);
}

bool ComputeLogTicks(double lo, double hi, double min_tick_ratio, double min_label_ratio,
                     double* first_decade, const double** minor_table, const double** major_table,
                     const double** label_table) {
  auto degenerate = [&](double decade) {
    *first_decade = decade;
    *minor_table = kMajorDecadeTable;
    *major_table = kMajorDecadeTable;
    *label_table = kMajorDecadeTable;
    return false;
  };
  const double span = hi - lo;
  if (std::isnan(span)) return degenerate(1.0);
  if (std::fabs(span) < 1e-8) return degenerate(lo);
  if (lo > hi) {
    const double t = lo;
    lo = hi;
    hi = t;
  }
  if (!(lo > 0) || !std::isfinite(hi)) return degenerate(1.0);
  int e = 0;
  while (TenTo(e) < lo) ++e;
  while (TenTo(e) > lo) --e;
  const double d = TenTo(e);
  if (!(d > 0)) return degenerate(1.0);  // below the smallest powers of ten
  *first_decade = d;
  *minor_table = DensestSubTable(kLogTickTable, min_tick_ratio, major_table);
  *label_table = DensestSubTable(kLogLabelTable, min_label_ratio, nullptr);
  return true;
}

}  // namespace kvx
