// 32-bit little-endian words in the framework's saved areas (name table,
// variable store), read and written without alignment or aliasing
// assumptions.
#pragma once

#include <cstdint>
#include <cstring>

namespace kvx {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "saved areas are little-endian and used in place");

inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }
inline void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void StoreI32(uint8_t* p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }

}  // namespace kvx
