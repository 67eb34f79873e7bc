// The hit test of a 10^6-point curve against a plain DataToPixel of the same
// points followed by an L1-distance loop; one warm-up call, then one timed
// run each.
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/bench_instance.h"
#include "bench/kvx_timing.h"
#include "graphics/commands/display_list.h"
#include "graphics/commands/plot_arena.h"
#include "plotting/interaction/hit_test.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"

namespace {

// Writes to a volatile count as observable, so the compiler can't discard the results stored here
// as unused.
volatile double g_sink;

}  // namespace

int main() {
  using namespace kvx;
  constexpr int kPoints = 1000000;
  ApplicationHost host(kvx_bench::BlockOptions(size_t{160} << 20));
  int32_t instance = -1, library = -1;
  if (host.init_result() != 0 ||
      !kvx_bench::NewBenchInstance(host.block(), "hit", nullptr, 0, "", &instance, &library)) {
    std::printf("set-up failed\n");
    return 1;
  }
  ZvMemoryBlock* block = host.block();
  InstanceHandle h(host.block_ref(), instance);
  InstanceRecord* record = h.record();
  ScaleObject* s = &record->subplots[0].scale;
  InitSubplotScale(s);
  SetSubplotRect(s, 0, 1200, 0, 800);
  std::vector<double> x(kPoints), y(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    x[i] = i * 1e-3;
    y[i] = std::sin(x[i]);
  }
  // Two opposite corners of the data, (0, -1) and (1000, 1), set the limits without a scan of all
  // points. Each call passes one point, with x and y as separate pointers.
  const double lo[2] = {0, -1}, hi[2] = {kPoints * 1e-3, 1};
  ExtendAutoScaleLimits(s, lo, lo + 1, nullptr, 1);
  ExtendAutoScaleLimits(s, hi, hi + 1, nullptr, 1);
  // The list: a subplot header and one polyline of 8 style cells.
  double* arena = BlockPlotArena(block);
  double* data = nullptr;
  int32_t capacity = 0, total = 0;
  FindLargestFreePlotBlock(arena, &data, &capacity, true, &total);
  // Subplot header, polyline head and the coordinates: 5 + 13 + 2000000 = 2000018 cells. The check
  // below asks for twice that in the largest free block.
  const int32_t cells = 5 + 13 + 2 * kPoints;
  if (capacity < 2 * cells) {
    std::printf("arena too small\n");
    return 1;
  }
  const double head[5] = {kSubplotHeaderElement, -1, -1, 1, 0};
  std::copy(head, head + 5, data);
  double* e = data + 5;
  // e[3] counts the cells that follow it: 8 of style, 1 for the point count and 2 per point, hence
  // 9 + 2 * kPoints.
  e[0] = kPolylineElement, e[1] = 1, e[2] = 1, e[3] = 9 + 2 * kPoints;
  for (int i = 4; i < 12; ++i) e[i] = 0;
  e[12] = kPoints;
  // All x values come first, then all y values; the pairs are not interleaved.
  std::copy(x.begin(), x.end(), e + 13);
  std::copy(y.begin(), y.end(), e + 13 + kPoints);
  if (CommitPlotBlock(arena, instance, data, cells) != 0) return 1;

  const double px = 700, py = 300;
  HitRecord hit{};
  const auto hit_test = [&] {
    (void)HitTestDisplayList(block, record, 0, s, px, py, 20, false, false, &hit);
    g_sink = hit.x0;
  };
  std::vector<double> ex(kPoints), ey(kPoints);
  int best_i = -1;
  // The reference the hit test is measured against: it maps every point to pixels, then keeps the
  // nearest one closer than 20. A point at (703, 296) has distance 3 + 4 = 7 and qualifies. The
  // strict comparison keeps the first of equally near points, and best_i stays -1 when none
  // qualifies.
  const auto plain_loop = [&] {
    DataToPixel(s, x.data(), y.data(), nullptr, kPoints, ex.data(), ey.data(), nullptr);
    double best = 20000;
    for (int i = 0; i < kPoints; ++i) {
      const double d = std::fabs(px - ex[i]) + std::fabs(py - ey[i]);
      if (d < 20 && d < best) best = d, best_i = i;
    }
    g_sink = best;
  };
  // One untimed call each first: the scratch memory and the arrays are
  // touched, then one timed run.
  hit_test();
  plain_loop();
  const double test = kvx_bench::BestSeconds(1, hit_test);
  const double plain = kvx_bench::BestSeconds(1, plain_loop);
  // hit.ix is compared as an index counted from 1, best_i counts from 0. A mismatch is only
  // reported; the times are still printed and the exit status stays 0.
  if (best_i + 1 != hit.ix) std::printf("hit test and plain loop disagree\n");
  std::printf("hit test of 10^6 points %8.3f ms   DataToPixel + L1 %8.3f ms   ratio %.2f\n",
              test * 1e3, plain * 1e3, test / plain);
  return 0;
}
