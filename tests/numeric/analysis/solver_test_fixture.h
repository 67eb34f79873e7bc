// An engine with the engine's table, one solver table and a "tick"
// built-in that counts the evaluations of the functions under test; a stop
// callback can ask to stop once `limit` of them were made.
#pragma once

#include "engine/core/interruption.h"
#include "engine/interp/apply_builtins.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {

struct Ticks {
  int count = 0;
  int limit = 1 << 30;
};
inline Ticks* g_ticks = nullptr;

inline int Tick(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin != 0) return kErrBadArg;
  ++g_ticks->count;
  return PushReal(ctx, 0);
}

class SolverFixture : public InterpFixture {
 protected:
  explicit SolverFixture(const LibraryEntry* table) {
    g_ticks = &ticks;
    Register({{"tick", &Tick}});
    EXPECT_EQ(RegisterEngineLibrary(ctx), kOk);
    EXPECT_EQ(RegisterLibrary(ctx, table, true), kOk);
  }
  ~SolverFixture() override { g_ticks = nullptr; }

  void StopAfterLimit() {
    SetStopCallback(ctx, [](uintptr_t) { return g_ticks->count >= g_ticks->limit; }, 0);
  }

  Ticks ticks;
};

}  // namespace kvx
