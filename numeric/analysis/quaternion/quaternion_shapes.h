// Reshaping, reducing, concatenating and indexing quaternion arrays by
// applying the engine's core function of the same name to each of the four
// component arrays and joining the results with the constructor; field
// access reads or writes one component directly.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Replaces the top value by four double arrays w, x, y, z of its dims (z on
// top): copies of a quaternion's components, or a double array (imaginary
// part dropped) and three arrays of zeros. 45 for other values.
[[nodiscard]] int SplitQuaternion(EngineContext* ctx);

// transpose 't', ctranspose 'T', cumsum 'U', diff 'd', flipdim 'F',
// flipud 'f', fliplr 'g', mean 'm', sum 'u', permute 'p', ipermute 'P',
// repmat 'R', reshape 'r', rot90 '9', squeeze 's'.
[[nodiscard]] int QuaternionShape(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// cat 'c' (dim, a, b, ...), horzcat 'h', vertcat 'v'.
[[nodiscard]] int QuaternionConcat(EngineContext* ctx, int nargin, int nargout,
                                   uintptr_t selector);
// subsref(q, s): "()" indexing and "." fields w, x, y, z and v.
[[nodiscard]] int QuaternionSubsref(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);

// The code that subsasgn(q, s, value) runs for "()": nine inputs s, w, x,
// y, z of q and w, x, y, z of value, one output.
struct SubsasgnCode {
  static constexpr int kMaxWords = 256;
  int16_t words[kMaxWords] = {};
  int32_t count = 0;
};

// Compiles the "()" assignment sequence from its KVX source; 0 or the
// compiler's error.
[[nodiscard]] int CompileSubsasgnCode(EngineContext* ctx, SubsasgnCode* out);

// subsasgn(q, s, value); the selector is the address of the SubsasgnCode.
// "()" runs that code through a frame; "." replaces one component in place.
[[nodiscard]] int QuaternionSubsasgn(EngineContext* ctx, int nargin, int nargout,
                                     uintptr_t selector);

}  // namespace kvx
