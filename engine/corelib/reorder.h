// Moving the elements of one array into a new order or shape: flips, rot90,
// permute, ipermute, reshape and squeeze, and the element-array reader and
// strided copy that the building and matrix-part built-ins share.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/value_access.h"

namespace kvx {


// An array of any element class as the readers give it: kind 'd' double,
// 's' single, 'i' integer, 'c' char, 'l' logical. `im` (null when real)
// holds the imaginary block of the same layout as `re`.
struct ElementArray {
  char kind = 0;
  int32_t element_size = 0;
  bool is_unsigned = false;
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  uint8_t* re = nullptr;
  uint8_t* im = nullptr;
};

// Reads the value at depth with the double, single and integer readers in
// this order; 46 when none accepts it.
[[nodiscard]] int ReadElementArray(EngineContext* ctx, int32_t depth, ElementArray* out);
// The same for a value already located: its descriptor and its data.
[[nodiscard]] int ReadElementArrayAt(const ValueDescriptor& desc, uint8_t* data,
                                     ElementArray* out);

// Pushes an uninitialised array of the class of `like` with the given dims
// (trailing ones dropped, empties 0 x 0 by the pushes); *out_im is set only
// for a complex double or single result.
[[nodiscard]] int PushArrayLike(EngineContext* ctx, const ElementArray& like, int32_t ndims,
                                const int32_t* dims, bool complex, uint8_t** out_re,
                                uint8_t** out_im);

// Storage strides (in elements) of each dimension: the column varies fastest,
// then the row, then the third and further subscripts.
void StorageStrides(int32_t ndims, const uint32_t* dims, int64_t* strides);

// Stride, length and number of lines of dimension `dim` (zero-based; beyond
// the dims it has length 1).
void LineLayout(int32_t ndims, const uint32_t* dims, int32_t dim, int64_t* stride,
                int64_t* length, int64_t* outer);

// Fills dst, an array of dims rdims walked in storage order, with the source
// element at base + sum of subscript * steps[dimension].
void StridedGather(const uint8_t* src, uint8_t* dst, int32_t element_size, int32_t ndims,
                   const int64_t* rdims, int64_t base, const int64_t* steps);

// Puts the element offset array of the container at depth directly above
// it, below the depth values that were above it (45 becomes 46). A
// container whose offsets, their rearranged copy and the container rebuilt
// from them, holding its elements `copies` times, cannot fit the data stack
// is refused (3) before anything is laid out.
[[nodiscard]] int SwitchToOffsetArray(EngineContext* ctx, int32_t depth, int64_t copies = 1);
// Replaces the container and its (rearranged) offset array on top by the
// container rebuilt from the offsets; on failure the offsets are removed.
[[nodiscard]] int RebuildFromOffsetArray(EngineContext* ctx);

// fliplr (x): x reversed along dimension 2.
[[nodiscard]] int BuiltinFlipLR(EngineContext* ctx);
// flipud (dim 1) and flipdim (dim 0: the dimension is the top input).
[[nodiscard]] int BuiltinFlipUD(EngineContext* ctx, int32_t dim);
// rot90 (x [, k]): each page rotated counterclockwise k times.
[[nodiscard]] int BuiltinRot90(EngineContext* ctx, int32_t inputs);
// permute (x, order), or ipermute with `inverse`.
[[nodiscard]] int BuiltinPermute(EngineContext* ctx, int32_t inverse);
// reshape (x, ...) with `inputs` inputs, or squeeze (x) for inputs -1.
[[nodiscard]] int BuiltinReshape(EngineContext* ctx, int32_t inputs);

}  // namespace kvx
