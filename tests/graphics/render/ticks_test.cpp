/*
 * Checks the choice of tick positions for linear and logarithmic axes. On a linear axis the result
 * is a first position and a step for minor ticks, major ticks and labels. On a logarithmic axis it
 * is a starting decade plus pointers into shared multiplier tables, whose format the last test
 * verifies. Both parts also cover reversed, empty and non-finite ranges, for which the functions
 * return false but still fill in usable outputs.
 */
#include "graphics/render/ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvx {
namespace {

struct Ticks {
  // The -7 is a marker that makes an output left unwritten stand out.
  double firstMinor = -7, minorStep = -7, firstMajor = -7, majorStep = -7, firstLabel = -7,
         labelStep = -7;
  bool ok = false;
};

Ticks Linear(double lo, double hi, double label_limit, double min_tick, double min_label) {
  Ticks t;
  t.ok = ComputeTicks(lo, hi, label_limit, min_tick, min_label, &t.firstMinor, &t.minorStep,
                      &t.firstMajor, &t.majorStep, &t.firstLabel, &t.labelStep);
  return t;
}

TEST(ComputeTicks, TableOfRanges) {
  struct Case {
    double lo, hi, limit, minTick, minLabel;
    double firstMinor, minorStep, firstMajor, majorStep, firstLabel, labelStep;
  };
  // First positions are the first multiples of their step inside the range. For -2.5 to 7.5 a
  // minor step of 0.2 starts at -2.4, a label step of 1 at -2 and a major step of 10 at 0. A step
  // may be well above the requested minimum: for 0 to 10 a label minimum of 0.3 gives 1, as labels
  // 0.5 apart would miss the minor ticks 0.2 apart.
  const Case cases[] = {
      {0, 1, 1, 0.01, 0.05, 0, 0.02, 0, 1, 0, 0.1},
      {0, 100, 95, 2, 12, 0, 5, 0, 100, 0, 20},
      {0, 1, 1, 0.3, 2, 0, 0.5, 0, 1, 0, 2},             // only the label at 0 shows
      {10, 0, 10, 0.01, 0.05, 0, 0.2, 0, 10, 0, 0.2},    // reversed: as [0, 10]
      {0, 10, 10, 0.01, 0.05, 0, 0.2, 0, 10, 0, 0.2},
      {0, 10, 10, 0.01, 0.3, 0, 0.2, 0, 10, 0, 1},       // labels on every fifth minor tick
      {0.3, 0.9, 0.9, 0.001, 0.05, 0.3, 0.002, 0.3, 0.1, 0.3, 0.05},  // first major is lo
      {-2.5, 7.5, 7.5, 0.1, 1, -2.4, 0.2, 0, 10, -2, 1},
      {0.5, 0.9, 0.9, 0.001, 0.05, 0.5, 0.002, 0.5, 0.1, 0.5, 0.05},  // ceil(lo/p)*p not below hi
      {0, 10, 10, 20, 20, 0, 50, 0, 100, 0, 20},        // one major step above the range
      {0, 1, 0.5, 0.3, 100, 0, 0.5, 0, 1, 0, 100},       // too dense: a single label
      {0, 1, 20, 0.3, 100, 0, 0.5, 0, 1, 10, 100},       // the single label moves on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi << " tick " << c.minTick
                                    << " label " << c.minLabel);
    const Ticks t = Linear(c.lo, c.hi, c.limit, c.minTick, c.minLabel);
    EXPECT_TRUE(t.ok);
    EXPECT_DOUBLE_EQ(t.firstMinor, c.firstMinor);
    EXPECT_DOUBLE_EQ(t.minorStep, c.minorStep);
    EXPECT_DOUBLE_EQ(t.firstMajor, c.firstMajor);
    EXPECT_DOUBLE_EQ(t.majorStep, c.majorStep);
    EXPECT_DOUBLE_EQ(t.firstLabel, c.firstLabel);
    EXPECT_DOUBLE_EQ(t.labelStep, c.labelStep);
  }
}

TEST(ComputeTicks, ExactMultiplesStayInRange) {
  // A first position equal to lo must not be rounded below it.
  for (double lo : {0.3, 0.7, 1.1, 2.3, -0.3, 0.15}) {
    SCOPED_TRACE(lo);
    const Ticks t = Linear(lo, lo + 0.6, lo + 0.6, 0.001, 0.05);
    EXPECT_GE(t.firstMinor, lo);
    EXPECT_GE(t.firstMajor, lo);
    EXPECT_GE(t.firstLabel, lo);
    // Each lo is a multiple of the 0.05 label step, so the first label must be lo itself, compared
    // exactly and not within a tolerance.
    EXPECT_EQ(t.firstLabel, lo);
  }
}

TEST(ComputeTicks, DegenerateRangesGivePlaceholders) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Ticks t = Linear(nan, 1, 1, 1, 1);
  EXPECT_FALSE(t.ok);
  // With NaN there is no midpoint to fall back on, so positions and steps alike become 1.
  for (double v : {t.firstMinor, t.minorStep, t.firstMajor, t.majorStep, t.firstLabel, t.labelStep})
    EXPECT_EQ(v, 1.0);
  struct Case {
    double lo, hi, mid;
  };
  for (const Case& c : {Case{5, 5, 5}, Case{1, 1 + 1e-9, 1 + 5e-10}, Case{-1e18, 1e18, 0},
                        Case{0, std::numeric_limits<double>::infinity(), 0}}) {
    SCOPED_TRACE(c.hi);
    t = Linear(c.lo, c.hi, c.hi, 0.1, 0.1);
    EXPECT_FALSE(t.ok);
    // An infinite bound has no finite midpoint, so that case checks only the steps; its mid value
    // is not used.
    if (std::isfinite(c.hi)) {
      EXPECT_DOUBLE_EQ(t.firstMajor, c.mid);
      EXPECT_DOUBLE_EQ(t.firstMinor, c.mid);
      EXPECT_DOUBLE_EQ(t.firstLabel, c.mid);
    }
    EXPECT_EQ(t.majorStep, 1.0);
    EXPECT_EQ(t.minorStep, 1.0);
    EXPECT_EQ(t.labelStep, 1.0);
  }
  // Without a label request the label outputs are not written.
  double fm, ms, fM, MS, ls = -3;
  EXPECT_TRUE(ComputeTicks(0, 1, 1, 0.01, 0.05, &fm, &ms, &fM, &MS, nullptr, &ls));
  // A null first label drops the label step as well, although its own pointer is valid, both on
  // success and on failure.
  EXPECT_EQ(ls, -3);
  EXPECT_FALSE(ComputeTicks(5, 5, 5, 0.01, 0.05, &fm, &ms, &fM, &MS, nullptr, &ls));
  EXPECT_EQ(ls, -3);
}

// The sub-table number (from 1) of a pointer into a multiplier table.
int SubTableOf(const double* table, const double* p) {
  int n = 1;
  // A negative entry closes each sub-table, so one more than the number of negatives before p is
  // the sub-table that p lies in.
  for (const double* q = table; q < p; ++q)
    if (*q < 0) ++n;
  return n;
}

struct LogTicks {
  double decade = -7;
  const double *minor = nullptr, *major = nullptr, *label = nullptr;
  bool ok = false;
};

LogTicks RunLog(double lo, double hi, double pixels, double min_tick_px, double min_label_px) {
  LogTicks t;
  // Pixels per unit of natural logarithm, so a distance of d pixels is a ratio of exp(d / f). For
  // 1 to 1000 over 400 pixels f is about 57.9, and 72 pixels become a ratio of about 3.47.
  const double f = pixels / std::log(hi / lo);
  t.ok = ComputeLogTicks(lo, hi, std::exp(min_tick_px / f), std::exp(min_label_px / f), &t.decade,
                         &t.minor, &t.major, &t.label);
  return t;
}

TEST(ComputeLogTicks, PicksTheDensestSubTables) {
  LogTicks t = RunLog(1, 1000, 400, 10, 72);
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.decade, 1);
  EXPECT_EQ(SubTableOf(kLogTickTable, t.minor), 8);
  EXPECT_EQ(t.major, kMajorDecadeTable);
  EXPECT_EQ(SubTableOf(kLogLabelTable, t.label), 6);

  t = RunLog(2, 20, 400, 10, 72);
  EXPECT_TRUE(t.ok);
  // The decade is the power of ten at or below the lower bound, here 1 for a range that starts at
  // 2.
  EXPECT_EQ(t.decade, 1);
  EXPECT_EQ(SubTableOf(kLogTickTable, t.minor), 10);
  EXPECT_EQ(t.major, kMajorUnitTable);

  // Reversed bounds; a decade below 1; six decades per tick when crowded.
  t = RunLog(1e-3, 5e-2, 400, 10, 72);
  LogTicks r;
  // Worked out from the ordered bounds. RunLog with swapped bounds would get a negative factor and
  // so ratios below 1.
  const double f = 400 / std::log(5e-2 / 1e-3);
  r.ok = ComputeLogTicks(5e-2, 1e-3, std::exp(10 / f), std::exp(72 / f), &r.decade, &r.minor,
                         &r.major, &r.label);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.decade, 1e-3);
  EXPECT_EQ(r.minor, t.minor);
  EXPECT_EQ(r.label, t.label);
  EXPECT_TRUE(ComputeLogTicks(1, 1e30, 1e7, 1e7, &r.decade, &r.minor, &r.major, &r.label));
  EXPECT_EQ(r.minor, kLogTickTable);
  EXPECT_EQ(r.major, kLogTickTable);
  EXPECT_EQ(r.label, kLogLabelTable);
  // Very dense: the finest sub-tables.
  EXPECT_TRUE(ComputeLogTicks(1, 10, 1.0001, 1.0001, &r.decade, &r.minor, &r.major, &r.label));
  EXPECT_EQ(SubTableOf(kLogTickTable, r.minor), 12);
  EXPECT_EQ(SubTableOf(kLogLabelTable, r.label), 14);
  EXPECT_EQ(r.major, kMajorUnitTable);
}

TEST(ComputeLogTicks, DegenerateRangesEndAtOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double lo, hi, decade;
  };
  // Where no decade can be derived the result is 1, while the empty range at 3 returns 3. The last
  // case starts at the smallest positive double.
  for (const Case& c : {Case{nan, 10, 1}, Case{3, 3, 3}, Case{0, 100, 1}, Case{-5, 100, 1},
                        Case{100, -inf, 1}, Case{1, inf, 1}, Case{-inf, 10, 1},
                        Case{4.9e-324, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi);
    LogTicks t;
    EXPECT_FALSE(ComputeLogTicks(c.lo, c.hi, 1.1, 2, &t.decade, &t.minor, &t.major, &t.label));
    EXPECT_EQ(t.decade, c.decade);
    // The pointers are set on failure too, so a caller never receives null from these cases.
    EXPECT_EQ(t.minor, kMajorDecadeTable);
    EXPECT_EQ(t.major, kMajorDecadeTable);
    EXPECT_EQ(t.label, kMajorDecadeTable);
  }
}

TEST(LogTables, SubTablesAreIncreasingAndTerminated) {
  for (const double* table : {kLogTickTable, kLogLabelTable}) {
    int subTables = 0;
    const double* p = table;
    // A zero follows the last sub-table and ends the whole table. Each sub-table starts at 1,
    // rises strictly and is closed by a negative entry.
    while (*p != 0) {
      EXPECT_EQ(*p, 1.0);
      double prev = 0;
      for (; *p > 0; ++p) {
        EXPECT_GT(*p, prev);
        prev = *p;
      }
      EXPECT_LT(*p, 0);
      ++p;
      ++subTables;
    }
    // These counts match the sub-table numbers expected above for very dense ticks, so the finest
    // sub-table is the last one.
    EXPECT_EQ(subTables, table == kLogTickTable ? 12 : 14);
  }
}

}  // namespace
}  // namespace kvx
