// The FFT built-ins: fft and ifft along one dimension (selectors 'f', 'i'),
// fft2 and ifft2 along the first two ('2', 'I'), fftn and ifftn along every
// dimension ('f', 'i'), and the resizing of an array along a dimension.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Replaces the array on top by the same array cut or padded with zeros to
// length n along dim (negative: the first dimension of size other than 1);
// n < 1 gives the empty matrix.
[[nodiscard]] int FftResize(EngineContext* ctx, int32_t dim, int64_t n);

[[nodiscard]] int BuiltinFft(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinFftn(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
