// Times the Hamilton product of two 10^6-element quaternion arrays against
// the same product written in KVX on eight double arrays, and q(idx) of
// 10^5 indices against indexing one double array the same way, each pair in
// the same run. Process CPU time, best of several runs.
#include <cstdio>
#include <string>

#include "bench/kvx_timing.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "tools/engine_session.h"

namespace {

constexpr size_t kBlockBytes = size_t{768} << 20;

const char kSetup[] =
    "n = 1000000; aw = rand(1, n); ax = rand(1, n); ay = rand(1, n); az = rand(1, n);"
    "bw = rand(1, n); bx = rand(1, n); by = rand(1, n); bz = rand(1, n);"
    "a = quaternion(aw, ax, ay, az); b = quaternion(bw, bx, by, bz);"
    "idx = floor(rand(1, 100000) * n) + 1; x = aw;";
const char kNative[] = "r = a .* b;";
const char kWritten[] =
    "rw = aw.*bw - ax.*bx - ay.*by - az.*bz; rx = aw.*bx + ax.*bw + ay.*bz - az.*by;"
    "ry = aw.*by + ay.*bw + az.*bx - ax.*bz; rz = aw.*bz + az.*bw + ax.*by - ay.*bx;";
const char kCheck[] =
    "if max(abs(r.w - rw)) + max(abs(r.x - rx)) + max(abs(r.y - ry)) + max(abs(r.z - rz)) > 0,"
    " error('products differ'); end";
const char kQuaternionIndex[] = "s = a(idx);";
const char kDoubleIndex[] = "t = x(idx);";

}  // namespace

using kvx_bench::TimeKvx;

int main() {
  kvx::EngineSession session;
  if (session.Create(kBlockBytes) != kvx::kOk) {
    std::fprintf(stderr, "engine creation failed\n");
    return 1;
  }
  kvx::EngineContext* ctx = session.ctx();
  if (kvx::RunCommandText(ctx, kSetup, sizeof kSetup - 1) != kvx::kOk) {
    std::fprintf(stderr, "set-up failed\n");
    return 1;
  }
  const double native = TimeKvx(ctx, kNative);
  const double written = TimeKvx(ctx, kWritten);
  const double qindex = TimeKvx(ctx, kQuaternionIndex);
  const double dindex = TimeKvx(ctx, kDoubleIndex);
  if (native < 0 || written < 0 || qindex < 0 || dindex < 0 ||
      kvx::RunCommandText(ctx, kCheck, sizeof kCheck - 1) != kvx::kOk) {
    std::fprintf(stderr, "a benchmark program failed\n");
    return 1;
  }
  std::printf("%-36s %8.2f ms  (%.2fx the product on eight double arrays, %.2f ms)\n",
              "a .* b, 10^6 quaternions", 1e3 * native, native / written, 1e3 * written);
  std::printf("%-36s %8.3f ms  (%.2fx x(idx) of one double array, %.3f ms)\n",
              "a(idx), 10^5 indices", 1e3 * qindex, qindex / dindex, 1e3 * dindex);
  return 0;
}
