/*
 * Each draw loads a generator state from the context, steps a local copy and stores it back, so
 * uniform and normal draws keep separate sequences. Code that steps a loaded state itself must
 * store it again, or the next load repeats the same numbers.
 */
#include "engine/corelib/random.h"

#include <cmath>
#include <cstring>

namespace kvx {

double RandNext(RandomGeneratorState* state) {
  state->s0 = state->s0 * 1664525u + 1013904223u;
  uint32_t s1 = state->s1;
  s1 ^= s1 << 13;
  s1 ^= s1 >> 17;
  s1 ^= s1 << 5;
  state->s1 = s1;
  return static_cast<double>(state->s0 ^ s1) / 4294967296.0;
}

RandomGeneratorState LoadRandomState(const EngineContext* ctx, bool normal) {
  RandomGeneratorState s;
  std::memcpy(&s, ctx->random_state + (normal ? 2 : 0), sizeof s);
  return s;
}

void StoreRandomState(EngineContext* ctx, bool normal, RandomGeneratorState state) {
  std::memcpy(ctx->random_state + (normal ? 2 : 0), &state, sizeof state);
}

double NormalSample(RandomGeneratorState* state) {
  double u1 = RandNext(state);
  while (u1 == 0.0) u1 = RandNext(state);
  const double u2 = RandNext(state);
  return std::sqrt(-2.0 * std::log(u1)) * std::sin(6.283185307179586 * u2);
}

double DrawRandomSample(EngineContext* ctx, char kind) {
  const bool normal = kind == 'n';
  RandomGeneratorState s = LoadRandomState(ctx, normal);
  const double x = normal ? NormalSample(&s) : RandNext(&s);
  StoreRandomState(ctx, normal, s);
  return x;
}

void SeedRandomGenerator(EngineContext* ctx, char kind, uint32_t seed) {
  const bool uniform = kind == 'r';
  // The xorshift word must start nonzero: shifts and xors map 0 to 0, so it would stay there
  // whatever the seed.
  StoreRandomState(ctx, !uniform, {seed, uniform ? 1u : 2u});
}

}  // namespace kvx
