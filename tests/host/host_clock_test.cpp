// The host clock: a mark restarts only when asked, on either clock.
#include "host/host_clock.h"

#include <gtest/gtest.h>

#include <time.h>

namespace kvx {
namespace {

TEST(HostClock, MarksRestartOnlyWhenAsked) {
  for (const int cpu : {0, 1}) {
    double mark = 0;
    EXPECT_GT(ReadElapsedTime(&mark, cpu, 1), 0.0);  // since the clock's zero
    const double start = mark;
    EXPECT_GT(start, 0.0);
    // Burn a little time on both clocks.
    volatile double sink = 0;
    for (int i = 0; i < 2000000; ++i) sink = sink + i;
    const double first = ReadElapsedTime(&mark, cpu, 0);
    EXPECT_GT(first, 0.0);
    EXPECT_EQ(mark, start);  // no restart: the mark stays
    EXPECT_GE(ReadElapsedTime(&mark, cpu, 1), first);
    EXPECT_GT(mark, start);
    // Read from the new mark (a loaded machine may pause between the reads).
    EXPECT_LT(ReadElapsedTime(&mark, cpu, 0), first + 60.0);
  }
}

}  // namespace
}  // namespace kvx
