// Cells of the plot arena and of display lists: 8 bytes each, holding an
// IEEE double or raw little-endian bytes. These helpers read and write the
// raw parts and turn number cells into integers without undefined behaviour,
// since a stored image is outside input.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvx {

constexpr int32_t kPlotCellBytes = 8;
static_assert(sizeof(double) == kPlotCellBytes, "a cell holds one double");

// The number of whole cells that hold n bytes of text: (n + 7) / 8.
constexpr int32_t TextCells(int32_t bytes) { return bytes <= 0 ? 0 : (bytes + 7) / 8; }

// A number cell as a 32-bit integer, truncated toward zero. False for NaN,
// infinities and values outside the 32-bit range.
inline bool CellToInt32(double v, int32_t* out) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Bytes [offset, offset + 4) of a cell as a little-endian 32-bit word.
inline uint32_t CellWord(const double* cell, int32_t offset = 0) {
  unsigned char b[kPlotCellBytes];
  std::memcpy(b, cell, sizeof b);
  const unsigned char* p = b + (offset & 4);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void SetCellWord(double* cell, int32_t offset, uint32_t w) {
  unsigned char b[kPlotCellBytes];
  std::memcpy(b, cell, sizeof b);
  unsigned char* p = b + (offset & 4);
  p[0] = static_cast<unsigned char>(w);
  p[1] = static_cast<unsigned char>(w >> 8);
  p[2] = static_cast<unsigned char>(w >> 16);
  p[3] = static_cast<unsigned char>(w >> 24);
  std::memcpy(cell, b, sizeof b);
}

// One byte of a cell, and a cell rewritten as the given 8 bytes.
inline uint8_t CellByte(const double* cell, int32_t index) {
  unsigned char b[kPlotCellBytes];
  std::memcpy(b, cell, sizeof b);
  return b[index & 7];
}

inline void SetCellBytes(double* cell, const unsigned char (&bytes)[kPlotCellBytes]) {
  std::memcpy(cell, bytes, kPlotCellBytes);
}

}  // namespace kvx
