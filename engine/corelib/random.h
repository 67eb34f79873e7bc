// The engine's random-number generators: a linear congruential word and a
// xorshift word combined, one state for uniform and one for normal draws,
// kept in the context's random-state words.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

struct RandomGeneratorState {
  uint32_t s0;
  uint32_t s1;
};

// One step of a generator: a double in [0, 1 - 2^-32].
double RandNext(RandomGeneratorState* state);

// The uniform (normal = false) or normal generator's state of the context.
RandomGeneratorState LoadRandomState(const EngineContext* ctx, bool normal);
void StoreRandomState(EngineContext* ctx, bool normal, RandomGeneratorState state);

// One normal sample from two steps of `state`; a first step of 0 is drawn
// again so that the sample is always finite.
double NormalSample(RandomGeneratorState* state);

// One sample: normal for kind 'n' (normal generator), else uniform.
double DrawRandomSample(EngineContext* ctx, char kind);

// Sets the uniform state (kind 'r') to (seed, 1), else the normal state to
// (seed, 2).
void SeedRandomGenerator(EngineContext* ctx, char kind, uint32_t seed);

}  // namespace kvx
