#include "engine/core/arg_signature.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"

namespace kvx {
namespace {

// Reads word i of the array block header at the start of a block's data.
uint32_t HeaderWord(const void* data, int i) {
  uint32_t w;
  std::memcpy(&w, static_cast<const unsigned char*>(data) + 4 * i, 4);
  return w;
}

bool IsArrayBlock(const ValueDescriptor& v, uint32_t kind) {
  return v.flags == kFlagBlock && v.aux == kind && v.size >= 2;
}

uint64_t BlockElementCount(const void* data) {
  const uint32_t ndims = HeaderWord(data, 1);
  uint64_t count = 1;
  for (uint32_t i = 0; i < ndims; ++i) count *= HeaderWord(data, 2 + i);
  return count;
}

// A plain real matrix whose every element is an integer in the signed
// 32-bit range (NaN and non-integers fail).
bool AllInt32(const ValueDescriptor& v, const void* data) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (uint32_t k = 0; k < v.size; ++k) {
    double x;
    std::memcpy(&x, p + 8 * k, 8);
    if (!(x >= -2147483648.0 && x <= 2147483647.0) || x != std::trunc(x)) return false;
  }
  return true;
}

// The test of one signature letter; -1 for a character that is no letter.
int MatchLetter(char c, const ValueDescriptor& v, const void* data) {
  const bool plain = v.flags == 0u || v.flags == kFlagComplex;
  const bool container = v.flags == kFlagContainer;
  auto double_nd = [&](bool real_only) {
    if (plain) return !real_only || v.flags == 0u;
    if (!IsArrayBlock(v, kBlockNumericArray)) return false;
    const uint32_t cls = HeaderWord(data, 0);
    return cls == kClassDouble || (!real_only && cls == kClassDoubleComplex);
  };
  auto single_nd = [&](bool real_only) {
    if (!IsArrayBlock(v, kBlockNumericArray)) return false;
    const uint32_t cls = HeaderWord(data, 0);
    return cls == kClassSingle || (!real_only && cls == kClassSingleComplex);
  };
  switch (c) {
    case '?': return 1;
    case 'A': return double_nd(false);
    case 'a': return double_nd(true);
    case 'B': return single_nd(false);
    case 'b': return single_nd(true);
    case 'C': return plain;
    case 'c': return plain && v.size == (v.flags == kFlagComplex ? 2u : 1u);
    case 'R': return v.flags == 0u;
    case 'r': return v.flags == 0u && v.size == 1;
    case 'I': return v.flags == 0u && AllInt32(v, data);
    case 'i': return v.flags == 0u && v.size == 1 && AllInt32(v, data);
    case 'L': return IsArrayBlock(v, kBlockLogicalArray);
    case 'S': return IsArrayBlock(v, kBlockCharArray);
    case 's': return IsArrayBlock(v, kBlockCharArray) && BlockElementCount(data) == 1;
    case 'j':
      return v.flags == kFlagBlock && v.size >= 2 &&
             (v.aux == kBlockNumericArray || v.aux == kBlockCharArray || v.aux == kBlockLogicalArray) &&
             IsIntegerClass(HeaderWord(data, 0));
    case 'E': return container && (v.aux == kContainerList || v.aux == kContainerCell);
    case 'l': return container && v.aux == kContainerList;
    case 'e': return container && v.aux == kContainerCell;
    case 'T': return container && (v.aux == kContainerStruct || v.aux == kContainerStructArray);
    case 't': return container && v.aux == kContainerStruct;
    case 'f': return v.flags == kFlagBlock && (v.aux == kBlockInlineFunction || v.aux == kBlockFunctionRef);
    default: return -1;
  }
}

bool IsLetter(char c) {
  static const ValueDescriptor kAny{kFlagVoid, 0, 0};
  return c != '\0' && MatchLetter(c, kAny, nullptr) >= 0;
}

}  // namespace

int CheckArgs(EngineContext* ctx, int n, const char* signature) {
  if (signature == nullptr) {
    for (int d = 0; d < n; ++d) {
      const ValueDescriptor v = *ValueDescriptorAt(ctx, d);
      const int32_t aux = static_cast<int32_t>(v.aux);
      if (v.flags == kFlagContainer && (aux < 0 || aux > kContainerFreeList)) return kErrWrongType46;
      if (v.flags == kFlagBlock && v.aux >= kBlockFirstLibraryType) return kErrWrongType46;
    }
    return kOk;
  }
  const char* p = signature;
  bool skip_named = false;
  if (*p == '$') {
    skip_named = true;
    ++p;
  }
  bool optional = false;
  int d = n - 1;
  for (;;) {
    if (*p == '\0') return kOk;
    if (skip_named && d >= 0 && ValueDescriptorAt(ctx, d)->flags == kFlagNamedArg) {
      d -= 2;
      continue;
    }
    if (d < 0) break;
    const char* q = p;
    if (*q == '+') {
      // "+" checks this input against the letter before it and stays in
      // place; anything else before it is a malformed signature (and "[+"
      // would otherwise never consume an input).
      if (q == signature || !IsLetter(q[-1])) return kErrWrongType46;
      --q;
    }
    if (*q == '*') return kOk;
    if (*q == '[') {
      optional = true;
      ++p;
      continue;
    }
    if (MatchLetter(*q, *ValueDescriptorAt(ctx, d), ValueDataAt(ctx, d)) <= 0) return kErrWrongType46;
    if (*p != '+') ++p;
    --d;
  }
  if (optional || *p == '[' || *p == '*' || *p == '+') return kOk;
  return kErrWrongType46;
}

}  // namespace kvx
