// In-place Shell sorts on the gap sequence 1, 4, 13, 40, ... (h = 3h + 1).
// Strided members sort x[0], x[s], ..., x[(n-1)s]; a negative stride walks
// down in memory from x. Carried arrays use the same stride. NaN keys go
// behind all numbers in either direction. Each returns its steps: the
// elements it held plus the moves it made.
#pragma once

#include <cstdint>

namespace kvx {

int64_t ShellSortDoubles(double* x, int64_t n, int64_t s, bool descending);
int64_t ShellSortInts(int32_t* x, int64_t n);
int64_t ShellSortIntPairs(int32_t* k, int32_t* c, int64_t n);
// Keys k with the double array t carried; equivalent keys are ordered by t.
int64_t ShellSortDoublePairs(double* k, double* t, int64_t n, int64_t s, bool descending);
// Complex numbers ordered by squared modulus, then |re|, then im, then re
// (in the sort's direction), NaN last; idx (optional) carries integral
// values and breaks the remaining ties. s must be positive.
int64_t ShellSortComplex(double* re, double* im, double* idx, int64_t n, int64_t s,
                         bool descending);

// compare(i, j, context): negative when index i belongs before index j.
using ShellCompare = int (*)(int32_t i, int32_t j, const void* context);
// Fills idx with 0 .. n-1 and sorts it; ties keep the smaller index first.
int64_t ShellSortIndicesByCallback(int64_t n, ShellCompare compare, int32_t* idx,
                                   const void* context, bool descending);
// Ascending; NaN neither moves nor is passed.
int64_t ShellSortDoublesWithInts(double* x, int32_t* p, int64_t n, int64_t s);
// Contiguous keys k carrying a and b (and t) at stride s; with t,
// equivalent keys are ordered by t, without they keep their place.
int64_t ShellSortKeysCarryingRows(double* k, double* a, double* b, double* t, int64_t n,
                                  int64_t s, bool descending);

// The first gap of the sequence that is not below n (1 for n <= 1).
int64_t ShellStartGap(int64_t n);

}  // namespace kvx
