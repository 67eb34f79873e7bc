// The sort built-in for every element class and for lists of strings, and
// the ordering of elements that unique and the set operations share.
// NaN goes behind all numbers in either direction; complex numbers are
// ordered by squared modulus, |re|, im, re, so equal values sit together.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// sort(x [, dim] [, mode]) with `inputs` inputs and `outputs` outputs:
// the sorted array on top, the index output below it.
[[nodiscard]] int BuiltinSort(EngineContext* ctx, int inputs, int outputs);

// Elements of one array value as the ordering sees them.
struct SortElements {
  enum Kind { kDouble, kDoubleComplex, kSingle, kSingleComplex, kInt, kUint, kString };
  Kind kind = kDouble;
  const uint8_t* data = nullptr;  // first element (real part)
  const uint8_t* im = nullptr;    // imaginary part of complex kinds
  int size = 8;                   // bytes of one element (part)
  // kString: per element its code units and length.
  const char16_t* const* strings = nullptr;
  const int32_t* lengths = nullptr;
};

// Reads the array at depth into `out` (45 when it is no numeric, char or
// logical array); *out_count gets the element count.
[[nodiscard]] int ReadSortElements(EngineContext* ctx, int32_t depth, SortElements* out,
                                   int64_t* out_count);

// Fills idx with the stable order of the n elements start, start + stride,
// ... (as offsets 0 .. n-1); buf holds n further int32 entries. With `keys`
// (2n words), real doubles are ordered by a radix sort, the same order, and
// keys[k] is then the key of the k-th number in that order (NaNs, last,
// have none): equal keys for values that compare equal, distinct keys else.
void StableOrder(const SortElements& e, int64_t start, int64_t stride, int64_t n,
                 bool descending, int32_t* idx, int32_t* buf, uint64_t* keys = nullptr);

// True when elements i and j hold the same value (a NaN equals nothing).
bool SameElement(const SortElements& e, int64_t i, int64_t j);

// Code units compared unsigned; a prefix comes first.
int CompareStrings(const char16_t* a, int32_t la, const char16_t* b, int32_t lb);

// Stable ascending sort of n doubles carrying their positions (distinct
// doubles) in pos: the order of ShellSortDoublePairs, computed by merging
// when `scratch` (4n words) is given, by the Shell sort otherwise. Returns
// the sort's steps (elements held, moved, compared or passed).
int64_t SortDoublesWithPositions(double* keys, double* pos, int64_t n, int64_t stride,
                                 bool descending, uint64_t* scratch);

}  // namespace kvx
