// The clock the host gives the engine and the framework: each mark holds the
// reading of its last restart in seconds, on the process's CPU-time clock
// (cpu nonzero) or on the monotonic clock.
#pragma once

namespace kvx {

inline constexpr int kClockMarkCount = 6;

// Seconds since the mark's last restart; with restart nonzero the mark
// becomes now. A failed reading answers 0.0 and leaves the mark unchanged.
double ReadElapsedTime(void* mark, int cpu, int restart);

}  // namespace kvx
