/*
 * Measures elapsed seconds against a start reading that the caller keeps in its own memory.
 */
#include "host/host_clock.h"

#include <time.h>

#include <cstring>

namespace kvx {

double ReadElapsedTime(void* mark, int cpu, int restart) {
  timespec ts{};
  if (clock_gettime(cpu != 0 ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC, &ts) != 0) return 0.0;
  const double now = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  double start;
  // Copied by bytes, because mark is untyped and need not be aligned for a double.
  std::memcpy(&start, mark, sizeof start);
  if (restart != 0) std::memcpy(mark, &now, sizeof now);
  return now - start;
}

}  // namespace kvx
