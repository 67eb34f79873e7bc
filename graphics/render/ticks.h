// Where an axis gets its ticks and labels. Both functions are pure: callers
// pass the visible range in display units (data times the axis' scale
// factor) and the smallest allowed spacings, and walk the results
// themselves, mapping each position to pixels.
#pragma once

namespace kvx {

// Upper bound on the steps of one multiplier-table walk (the largest finite
// double is below 1e309), so that a walk always ends.
constexpr int kMaxTickTableSteps = 4096;

// Calls visit(t) for each position of a multiplier table walked from the
// decade while the decade is below hi (as ComputeLogTicks describes).
template <typename Visit>
void WalkTickTable(const double* table, double decade, double hi, Visit visit) {
  double d = decade;
  int i = 0;
  for (int steps = 0; d < hi && steps < kMaxTickTableSteps; ++steps) {
    const double m = table[i];
    if (m > 0) {
      visit(d * m);
      ++i;
    } else {
      d *= -m;
      i = 0;
    }
  }
}

// Multiplier tables: rows of sub-tables, each a list of increasing
// multipliers starting with 1 and ended by a negative entry whose absolute
// value is the factor to the next period; a 0 ends the whole table.
extern const double* const kLogTickTable;
extern const double* const kLogLabelTable;
extern const double* const kMajorDecadeTable;  // {1, -10}
extern const double* const kMajorUnitTable;    // {1, 2, ..., 9, -10}

// Linear ticks of lo..hi (either order): minor ticks at first_minor +
// k*minor_step, majors at first_major + k*major_step while below hi; labels at
// first_label + k*label_step while below label_limit. first_label may be null
// (label_step is then not written). False for a NaN, tiny (< 1e-8) or huge
// (> 1e18) span, whose outputs are placeholders: all 1 for NaN, else first
// positions at the midpoint and steps 1.
bool ComputeTicks(double lo, double hi, double label_limit, double min_tick_step,
                  double min_label_step, double* first_minor, double* minor_step,
                  double* first_major, double* major_step, double* first_label, double* label_step);

// Logarithmic ticks of lo..hi: the largest power of ten not above the lower
// bound and the densest sub-tables whose neighbouring entries keep the given
// ratios. A table is walked from first_decade: an entry m > 0 is a tick at
// d*m, an entry m <= 0 multiplies d by -m and restarts the sub-table, until d
// reaches hi. False, with the decade table everywhere, for a degenerate
// range: NaN or a span below 1e-8 (first decade 1, or lo for a tiny span),
// and a lower bound that is not a finite positive value or an upper bound
// that is not finite (first decade 1), whose walk could never end.
bool ComputeLogTicks(double lo, double hi, double min_tick_ratio, double min_label_ratio,
                     double* first_decade, const double** minor_table, const double** major_table,
                     const double** label_table);

}  // namespace kvx
