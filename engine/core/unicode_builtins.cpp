/*
 * Implements the text built-ins as handlers that check the value on top of the stack, compute the
 * result and leave it in the input's place. unicodeclass pops its input before pushing the name,
 * while lower and upper overwrite the units where they lie. The two UTF-8 handlers measure the
 * result, push it at its exact size above the input, fill it and then drop the input from beneath;
 * if filling fails they pop the result, so the input is on top again.
 */
#include "engine/core/unicode_builtins.h"

#include <climits>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/unicode.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

// Units and count of the char array on top; 46 for other values.
int TopCharArray(EngineContext* ctx, char16_t** units, int64_t* count) {
  // The char test has to come first, because GetIntArray also accepts other integer classes, whose
  // elements are not necessarily 16-bit units.
  if (!IsChar(ctx, 0)) return kErrWrongType46;
  DimsOut dims;
  dims.count = count;
  uint8_t* data = nullptr;
  if (GetIntArray(ctx, 0, dims, nullptr, nullptr, &data) != kOk) return kErrWrongType46;
  *units = reinterpret_cast<char16_t*>(data);
  return kOk;
}

}  // namespace

int BuiltinUnicodeclass(EngineContext* ctx, int32_t inputs, int32_t, uintptr_t) {
  if (inputs < 1) return kErrWrongType46;
  char16_t* units = nullptr;
  int64_t count = 0;
  if (int rc = TopCharArray(ctx, &units, &count)) return rc;
  if (count != 1) return kErrBadSize;
  // Looked up before the pop, because units points into the value about to be removed. The name
  // itself is a constant and outlives it.
  const char* name = UnicodeCategoryName(UnicodeCategory(units[0]));
  PopValue(ctx);
  char16_t* out = nullptr;
  if (int rc = PushCharRow(ctx, 2, &out)) {
    RestorePoppedValue(ctx);
    return rc;
  }
  out[0] = static_cast<char16_t>(name[0]);
  out[1] = static_cast<char16_t>(name[1]);
  return kOk;
}

int BuiltinLowerUpper(EngineContext* ctx, int32_t inputs, int32_t, uintptr_t selector) {
  if (inputs < 1) return kErrWrongType46;
  char16_t* units = nullptr;
  int64_t count = 0;
  if (int rc = TopCharArray(ctx, &units, &count)) return rc;
  // A selector other than 'u' means lower case. Working in place is possible because a unit maps
  // to exactly one unit, so the dims stay as they are.
  ConvertTextCase(units, static_cast<size_t>(count), selector == 'u');
  return kOk;
}

int BuiltinUtf8encode(EngineContext* ctx, int32_t inputs, int32_t, uintptr_t) {
  if (inputs < 1) return kErrWrongType46;
  char16_t* units = nullptr;
  int64_t count = 0;
  if (int rc = TopCharArray(ctx, &units, &count)) return rc;
  const int64_t bytes = Utf8EncodedLength(units, count);
  // The result's dims are 32-bit, so a longer row must be refused before the cast below.
  if (bytes > INT32_MAX) return kErrDataOverflow;
  const int32_t dims[2] = {1, static_cast<int32_t>(bytes)};
  uint8_t* out = nullptr;
  if (int rc = PushIntArray(ctx, 2, dims, 1, true, &out)) return rc;
  // The push may not move the input, but its address is read again anyway.
  DimsOut inDims;
  inDims.count = &count;
  uint8_t* in = nullptr;
  int written = 0;
  // The input now lies one below the new row, hence depth 1.
  int rc = GetIntArray(ctx, 1, inDims, nullptr, nullptr, &in);
  if (rc == kOk) {
    rc = Utf8EncodeUnits(reinterpret_cast<const char16_t*>(in), static_cast<int>(count),
                         reinterpret_cast<char*>(out), dims[1], &written);
  }
  if (rc != kOk) {
    PopValue(ctx);
    return rc;
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinUtf8decode(EngineContext* ctx, int32_t inputs, int32_t, uintptr_t) {
  if (inputs < 1) return kErrWrongType46;
  DimsOut inDims;
  int64_t count = 0;
  inDims.count = &count;
  int32_t elementSize = 0;
  uint8_t* in = nullptr;
  // An element size of 1 lets int8, uint8 and logical arrays in and keeps char out, whose units
  // take 2 bytes. Signedness is not asked for, as the bytes are read raw.
  if (GetIntArray(ctx, 0, inDims, &elementSize, nullptr, &in) != kOk || elementSize != 1) {
    return kErrWrongType46;
  }
  if (count > INT32_MAX) return kErrDataOverflow;
  const int length = static_cast<int>(count);
  // This first pass counts with the same decoder that fills the row later, so the capacity passed
  // there is exact.
  const int64_t units = Utf8DecodedLength(reinterpret_cast<const char*>(in), length);
  char16_t* out = nullptr;
  if (int rc = PushCharRow(ctx, static_cast<int32_t>(units), &out)) return rc;
  int produced = 0;
  int rc = GetIntArray(ctx, 1, inDims, nullptr, nullptr, &in);
  if (rc == kOk) {
    rc = Utf8DecodeUnits(reinterpret_cast<const char*>(in), length, out,
                         static_cast<int>(units), &produced);
  }
  if (rc != kOk) {
    PopValue(ctx);
    return rc;
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

}  // namespace kvx
