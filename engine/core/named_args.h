// Named arguments: a call passes name = value as a named-argument marker
// carrying the name id, followed by the value. n is always the number of
// inputs a built-in received, marker and value counting as one input each.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Pushes the marker {32, 0, name id}.
[[nodiscard]] int PushNamedArgMarker(EngineContext* ctx, int32_t name_id);

// True when the value at depth has flags exactly 32.
bool IsNamedArgMarker(EngineContext* ctx, int depth);

// True when any input at depths n-1 down to 1 is a marker.
bool HasNamedArgs(EngineContext* ctx, int n);

// Depth of the value of the first-passed named argument with that id; -1
// when absent or when the id is 0.
int FindNamedArg(EngineContext* ctx, int n, int32_t name_id);

// Read the named argument's value and remove the marker and value; 130 when
// the name is not passed. A failed read leaves the pair in place.
[[nodiscard]] int TakeNamedArgReal(EngineContext* ctx, int n, int32_t name_id, double* out);
[[nodiscard]] int TakeNamedArgInt(EngineContext* ctx, int n, int32_t name_id,
                                  bool unsigned_range, int32_t* out);
[[nodiscard]] int TakeNamedArgBool(EngineContext* ctx, int n, int32_t name_id, uint8_t* out);

// The named argument "fd" among the top *nargin inputs as an unsigned
// channel number into *fd (unchanged when absent), removed with *nargin
// lowered; 130 for any other named argument.
[[nodiscard]] int TakeFdArgument(EngineContext* ctx, int* nargin, int32_t* fd);

// Moves every marker/value pair among the top n inputs above the positional
// inputs; both keep their order.
void MoveNamedArgsToTop(EngineContext* ctx, int n);

}  // namespace kvx
