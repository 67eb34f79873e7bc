// Timing of an element-wise built-in over a row of doubles on the value
// stack against a plain loop of the same function over the same data.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/kvx_timing.h"
#include "engine/core/context.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx_bench {

inline volatile double g_element_sink;

inline void ReportRatio(const char* name, double engine, double plain) {
  std::printf("%-28s engine %9.3f ms   plain %9.3f ms   ratio %.2f\n", name, engine * 1e3,
              plain * 1e3, engine / plain);
}

inline double* PushRow(kvx::EngineContext* ctx, const std::vector<double>& v) {
  double* re = nullptr;
  if (kvx::PushMatrix(ctx, 1, static_cast<int32_t>(v.size()), &re, nullptr)) std::abort();
  std::memcpy(re, v.data(), v.size() * 8);
  return re;
}

// The built-in b works in place on the row on top; both sides start each
// repetition from a fresh copy of x.
template <class Builtin, class Fn>
void ElementWise(kvx::EngineContext* ctx, const char* name, const std::vector<double>& x,
                 Builtin b, Fn fn, int repetitions) {
  const size_t n = x.size();
  double* re = PushRow(ctx, x);
  const double engine = BestTime(repetitions, [&] {
    std::memcpy(re, x.data(), n * 8);
    if (b(ctx)) std::abort();
    g_element_sink = re[n / 2];
  });
  kvx::PopValue(ctx);
  std::vector<double> y(n);
  const double plain = BestTime(repetitions, [&] {
    std::memcpy(y.data(), x.data(), n * 8);
    for (size_t i = 0; i < n; ++i) y[i] = fn(y[i]);
    g_element_sink = y[n / 2];
  });
  ReportRatio(name, engine, plain);
}

}  // namespace kvx_bench
