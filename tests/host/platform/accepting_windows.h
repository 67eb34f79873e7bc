// Window callbacks for tests that draw figures without windows: every
// figure and every window request is accepted, and nothing is opened.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx::testing {

inline bool AcceptFigure(ZvMemoryBlock*, int32_t, void**, void*) { return true; }
inline bool AcceptWindowRequest(ZvMemoryBlock*, int32_t, int, const char*, int32_t*, void*, void*) {
  return true;
}

}  // namespace kvx::testing
