// The FFT built-ins: fft and ifft along one dimension (selectors 'f', 'i'),
// fft2 and ifft2 along the first two ('2', 'I'), fftn and ifftn along every
// dimension ('f', 'i'), and the resizing of an array along a dimension.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/registry.h"

namespace kvx {

// Replaces the array on top by the same array cut or padded with zeros to
// length n along dim (negative: the first dimension of size other than 1);
// n < 1 gives the empty matrix.
[[nodiscard]] int FftResize(EngineContext* ctx, int32_t dim, int64_t n);

[[nodiscard]] int BuiltinFft(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinFftn(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The "+storedinput" hook of the FFT table (StoredInputHook): fft(x) and
// ifft(x) of a variable x that BuiltinFft would transform in place on the
// pushed copy of x (a nonempty double array of a pushed result's form, a
// power-of-two length along its first dimension longer than 1, no real
// pairs to pack, room for the result and the workspace) are transformed
// from x's stored data straight into the pushed result, with the same bits;
// every other call is left to BuiltinFft.
bool FftOfStoredInput(EngineContext* ctx, BuiltinFunction function, uintptr_t selector,
                      const StoredValueView* inputs, int nargin, int nargout,
                      StoredResultTarget* target);

}  // namespace kvx
