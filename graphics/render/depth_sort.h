// The depth sort of a 3-D subplot: points, lines and triangles in pixel
// coordinates (single-precision), collected in a list that lives in the
// renderer's scratch memory and emitted back to front. Only declared so far:
// no code calls these yet, and a 3-D subplot shows its background only.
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
DepthSortList* InitDepthSortList(void* buffer, size_t bytes, bool flipOrientation);
// owner: the element's cell 0; aux: the material's first data cell or null.
int AddDepthPoint(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                  float x, float y, float z);
int AddDepthTriangle(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                     float x0, float y0, float z0, float x1, float y1, float z1, float x2,
                     float y2, float z2, bool keepFront, bool keepBack, uint8_t edgeBits);

}  // namespace kvx
