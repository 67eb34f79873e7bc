// Index kernels: subscript arithmetic over the engine's linear order (each
// page row by row), conversion of index values to int32 subscripts, the
// resolver that checks indices against an array's dimensions, and the
// gather, store and deletion-planning kernels of numeric arrays.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/value_format.h"

namespace kvx {

inline constexpr int kMaxIndices = 16;

// Whether index j is a colon in a colon mask (one bit per index; indices
// past the mask's 32 bits are no colons).
inline bool IsColonIndex(uint32_t colon_mask, int32_t j) {
  return j >= 0 && j < 32 && ((colon_mask >> j) & 1u) != 0;
}

// ---- Subscript arithmetic -------------------------------------------------------

// Zero-based offset in linear order of m zero-based subscripts; m = 1 gives
// the subscript itself, m = 0 gives 0. Dimensions beyond ndims count as 1.
int64_t ComputeLinearOffset(int32_t ndims, const int32_t* dims, int32_t m, const int32_t* subs);

// Inverse of ComputeLinearOffset for ndims subscripts (one dimension: the
// offset itself). Operations along one dimension: operating_dimension.h.
void ComputeSubscripts(int32_t ndims, const int32_t* dims, int64_t offset, int32_t* subs);


// ---- Numeric arrays wherever they are stored ------------------------------------

// A double, single, integer, char or logical array read from its descriptor
// words and data, on a stack or in a variable block.
struct NumericArray {
  enum Kind : int { kDouble, kSingle, kInteger } kind = kDouble;
  int32_t element_size = 8;   // bytes of one element (of one part when complex)
  bool is_unsigned = false;
  uint32_t block_kind = 0;    // 0 plain matrix, else 3, 4 (char) or 5 (logical)
  uint32_t cls = kClassDouble;
  int32_t ndims = 2;
  int32_t dims[kMaxIndices] = {};
  int64_t count = 0;
  uint8_t* re = nullptr;
  uint8_t* im = nullptr;      // null when real
};

// Parses a value; false when it is no numeric, char or logical array.
bool ReadNumericArray(uint32_t flags, uint32_t size, uint32_t aux, uint8_t* data,
                      NumericArray* out);
// The value at depth, read the same way.
bool ReadNumericArrayAt(EngineContext* ctx, int32_t depth, NumericArray* out);

// ---- Index values ---------------------------------------------------------------

// Converts the non-colon ones of n indices on top to int32 arrays in place
// (logical arrays stay masks) and gives their count k. With `check`, the
// indices of an object or function value below them stay unconverted.
[[nodiscard]] int ConvertIndicesToInt32(EngineContext* ctx, int32_t n, uint32_t colon_mask,
                                        bool check, int32_t* out_k);

// The product of the dims, 0 when one is 0 or below, saturated at 2^40 (more
// elements than any array holds) so that it never overflows.
[[nodiscard]] int64_t SaturatedProduct(int32_t ndims, const int32_t* dims);

// Indices checked against an array: per index a list of zero-based
// subscripts, a mask, or neither (all positions).
struct ResolvedIndices {
  int32_t n = 0;                        // indices after a trailing colon was spread
  int32_t ndims = 0;                    // of the selection (1 for a single index)
  int32_t k = 0;                        // non-colon indices
  int32_t count[kMaxIndices] = {};
  int64_t total = 0;
  int32_t* list[kMaxIndices] = {};      // zero-based subscripts
  const uint8_t* mask[kMaxIndices] = {};
  int32_t size[kMaxIndices] = {};       // extent of each index's dimension
  int32_t index_depth[kMaxIndices] = {};  // -1 for colons
  bool folded = false;                  // the last index spans the trailing dims
  bool empty_read = false;              // an empty array read with a colon: 0 x 0
  // Assignment only: dimensions the array needs and whether it grows.
  int32_t new_ndims = 0;
  int32_t new_dims[kMaxIndices] = {};
  bool grows = false;
  int32_t bad_index = 0;                // the subscript behind an error 29
};

// Resolves n indices (colon mask, values on top) against an array of ndims
// and dims (ndims 0: absent, 0 x 0). rhs_ndims < 0 reads; otherwise it is an
// assignment of a value of rhs dims. `sort` sorts each list and removes
// duplicates (deletion).
[[nodiscard]] int ResolveIndices(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                 int32_t rhs_ndims, const int32_t* rhs_dims, int32_t n,
                                 uint32_t colon_mask, bool sort, ResolvedIndices* out);

// ---- Kernels --------------------------------------------------------------------

// Pushes the elements of src that the n indices on top select and removes
// the index values (the source, wherever it is, stays).
[[nodiscard]] int GatherIndexedElements(EngineContext* ctx, const NumericArray& src, int32_t n,
                                        uint32_t colon_mask, int32_t* out_bad_index);

// Stores the right-hand value v (below the target at depth k, which is below
// the k index values) into target (null: missing). v, the target and the
// indices are removed; *out_new tells that a new array was made, left on top
// (growth, a missing target, complex into real).
[[nodiscard]] int StoreIndexedElements(EngineContext* ctx, const NumericArray* target, int32_t n,
                                       uint32_t colon_mask, bool* out_new,
                                       int32_t* out_bad_index);

// A deletion along one dimension: element e of the array lies at
// ((o * length + q) * stride + r); the deleted q are listed (sorted, distinct)
// or masked.
struct DeletionPlan {
  int64_t outer = 0;
  int64_t deleted = 0;
  int64_t length = 0;
  int64_t stride = 0;
  const int32_t* list = nullptr;
  const uint8_t* mask = nullptr;
  bool all = false;      // every element goes (all indices colons)
  bool active = false;   // a deletion is planned
};

// Plans a(i, ...) = v for an empty v (stack as for a store). No deletion:
// plan inactive and the stack unchanged. A planned deletion removes the
// index values and the target (v stays) and rewrites ndims and dims.
[[nodiscard]] int PlanElementDeletion(EngineContext* ctx, int32_t* ndims, int32_t* dims,
                                      int32_t n, uint32_t colon_mask, DeletionPlan* out,
                                      int32_t* out_bad_index);

// Writes, for each selected position in selection order, its linear offset
// in an array of ndims x dims (the dims the indices were resolved for).
void ListSelectedOffsets(const ResolvedIndices& r, int32_t ndims, const int32_t* dims,
                         int32_t* out);

}  // namespace kvx
