// The depth sort of a 3-D subplot: points, lines and triangles in pixel
// coordinates (single-precision), collected in a list that lives in the
// renderer's scratch memory and emitted back to front: a first order by
// largest depth, then pairwise tests that hold a primitive back while one it
// hides is still waiting, and cuts along a triangle's plane where no order
// works (interpenetration, cycles). The list never allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

struct DepthSortList;

// Status of the add operations: 0 added (or dropped by rule), 1 no list,
// 2 the list is full.
constexpr int kDepthAdded = 0;
constexpr int kDepthNoList = 1;
constexpr int kDepthListFull = 2;

// The list over `bytes` bytes of buffer; null below 48 bytes.
DepthSortList* InitDepthSortList(void* buffer, size_t bytes, bool flip_orientation);
// owner: the element's cell 0; aux: the material's first data cell or null.
int AddDepthPoint(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                  float x, float y, float z);

// A vertex in pixel coordinates and depth.
struct DepthVertex {
  float x = 0, y = 0, z = 0;
};

// Which facings of a triangle or quad are kept, and which of its edges are
// drawn (bit k: the edge from vertex k to vertex k + 1).
struct DepthFaces {
  bool keepFront = true, keepBack = true;
  uint8_t edgeBits = 0;
};

int AddDepthTriangle(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                     DepthVertex p0, DepthVertex p1, DepthVertex p2, DepthFaces faces);

// True once an add was refused because the list was full: the scene it
// holds is not the whole one.
bool DepthSortListOverflowed(const DepthSortList* list);

// Drops later primitives that lie wholly outside the rectangle; nothing
// without a list.
void SetDepthSortClip(DepthSortList* list, float x_min, float x_max, float y_min, float y_max);
int AddDepthLine(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                 float x0, float y0, float z0, float x1, float y1, float z1);
// Two triangles P0 P1 P2 and P0 P2 P3 with the diagonal hidden; edgeBits
// bit 0 is the edge P0P1, .. bit 3 the edge P3P0. The first non-zero status.
int AddDepthQuad(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                 DepthVertex p0, DepthVertex p1, DepthVertex p2, DepthVertex p3, DepthFaces faces);

// The output callbacks of the flush, given the caller's three words back.
// The arrays hold three entries (a segment uses two) and are valid only
// during the call; a triangle's edge k (vertex k to k + 1) is 2 drawn or 3
// hidden.
using DepthPointFn = void (*)(void* context, const double* owner, const double* aux, int32_t index,
                              float x, float y, float z);
using DepthLineFn = void (*)(void* context, const double* owner, const double* aux, int32_t index,
                             const float* x, const float* y, const float* z, const int32_t* edge);
using DepthTriangleFn = void (*)(void* context, const double* owner, const double* aux,
                                 int32_t index, const float* x, const float* y, const float* z,
                                 const int32_t* edge, bool front);

// A pixel coordinate for the list: beyond float range it saturates (such a
// point is far outside any device); NaN stays NaN.
inline float ToDepthCoord(double v) {
  if (v > 3.4e38) return 3.4e38f;
  if (v < -3.4e38) return -3.4e38f;
  return static_cast<float>(v);
}

// Orders the primitives farthest first (splitting what no order resolves)
// and hands each to its callback; the list is used up. Nothing without a list.
void FlushDepthSortList(DepthSortList* list, DepthPointFn point_fn, DepthLineFn line_fn,
                        DepthTriangleFn triangle_fn, void* context);

}  // namespace kvx
