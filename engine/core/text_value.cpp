#include "engine/core/text_value.h"

#include <algorithm>
#include <cstring>

#include "engine/core/charset.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

// Header bytes of a two-dimensional array block.
constexpr int kRowHeaderBytes = static_cast<int>(ArrayHeaderBytes(2));

// Value at a depth: its descriptor words and the start of its data.
struct StackValue {
  uint32_t* descriptor;  // flags, size, aux
  uint8_t* data;
};

// Finds the value at depth; false when the stack holds fewer values.
bool LocateValue(EngineContext* ctx, int depth, StackValue* v) {
  if (depth < 0 || ctx->descriptor_top < kDescriptorWords * (depth + 1)) return false;
  v->descriptor = DescriptorWordsAt(ctx, depth);
  v->data = ValueBytes(ctx, depth);
  return true;
}

// Words of a row of n elements of elem_bytes each.
int RowWords(int n, int elem_bytes) {
  return static_cast<int>((kRowHeaderBytes + static_cast<int64_t>(n) * elem_bytes + 7) / 8);
}

// Rewrites the top value (a row at least as long) as a 1 x n row (0 x 0 when
// n is 0) of the given block kind and class; its data stays where it is.
void ReshapeTopRow(EngineContext* ctx, uint32_t kind, uint32_t class_code, int elem_bytes, int n) {
  uint8_t* data = ValueBytes(ctx, 0);
  const int words = RowWords(n, elem_bytes);
  const int used = kRowHeaderBytes + n * elem_bytes;
  const uint32_t dims[2] = {n > 0 ? 1u : 0u, static_cast<uint32_t>(n)};
  WriteArrayHeader(data, class_code, 2, dims);
  std::memset(data + used, 0, static_cast<size_t>(8 * words - used));
  ctx->data_top = ValueDataIndex(ctx, 0) + words;
  WriteDescriptor(ctx, 0, ValueDescriptor{kFlagBlock, static_cast<uint32_t>(words), kind});
}

// Pushes an uninitialised uint8 row of n bytes (0 x 0 when n is 0).
int PushByteRow(EngineContext* ctx, int n, uint8_t** data) {
  const int32_t dims[2] = {n == 0 ? 0 : 1, n};
  return PushIntArray(ctx, 2, dims, 1, true, data);
}

// Moves the top value below the depth values that lie under it.
void MoveTopToDepth(EngineContext* ctx, int depth) {
  if (depth >= 1) RotateValues(ctx, depth + 1, depth);
}

// Finds the char array at depth: its units and their number.
int LocateCharArray(EngineContext* ctx, int depth, StackValue* v, uint8_t** units, int* count) {
  ArrayBlockView a;
  if (!LocateValue(ctx, depth, v) || !ReadArrayBlock(ctx, depth, &a) || a.kind != kBlockCharArray)
    return kErrWrongType;
  *units = a.elements;
  *count = static_cast<int>(a.count);
  return kOk;
}

// Characters granted for a reservation request (-1 or -2 ask for free space).
int GrantedChars(const EngineContext* ctx, int request) {
  if (request >= 0) return std::min<int64_t>(request, kMaxIntArrayElements);
  const int64_t freeBytes = 8 * static_cast<int64_t>(ctx->data_capacity - ctx->data_top);
  int64_t chars = 0;
  if (request == kReserveAllFree) chars = (freeBytes - kRowHeaderBytes) / 2 - kTextReserveSlack;
  else if (request == kReserveHalfFree) chars = (freeBytes / 2 - kRowHeaderBytes) / 2;
  return static_cast<int>(std::clamp<int64_t>(chars, 0, kMaxIntArrayElements));
}

// The reservation on top and the characters it holds; 45 when the top is
// not a char row.
int TopReservation(EngineContext* ctx, StackValue* v, int* reserved) {
  uint8_t* units;
  return LocateCharArray(ctx, 0, v, &units, reserved);
}

int TextLength(const char* text, int length) {
  if (length == -1) return text ? static_cast<int>(std::strlen(text)) : 0;
  return length < 0 || text == nullptr ? 0 : length;
}

// Decodes the length bytes of the reservation on top into a char row that
// takes its place, with the context's decoder (native) or as UTF-8.
int FinishDecoded(EngineContext* ctx, int length, bool native) {
  StackValue v{};
  int reserved;
  if (int err = TopReservation(ctx, &v, &reserved)) return err;
  length = std::clamp(length, 0, 2 * reserved);
  // Keep the written bytes as a uint8 row in the reservation's place.
  ReshapeTopRow(ctx, kBlockNumericArray, kClassUint8, 1, length);
  const uint8_t* bytes = v.data + kRowHeaderBytes;
  int capacity = kReserveAllFree;
  char16_t* out;
  if (int err = ReserveWideTextBuffer(ctx, &capacity, &out)) return err;
  int count = 0;
  const TextDecoder decoder = native ? ctx->codec_decode : nullptr;
  if (native && decoder == nullptr) {
    if (length > capacity) return kErrDataOverflow;
    for (; count < length; ++count) out[count] = bytes[count];
  } else {
    for (int pos = 0; pos < length;) {
      const int before = pos;
      char16_t u;
      const bool ok = decoder ? decoder(bytes, &u, &pos, length)
                              : DecodeUtf8Unit(bytes, length, &pos, &u);
      if (pos <= before) pos = before + 1;  // a decoder must make progress
      if (!ok) continue;
      if (count == capacity) return kErrDataOverflow;
      out[count++] = u;
    }
  }
  if (int err = FinishWideTextBuffer(ctx, count)) return err;
  DropValues(ctx, 1, 1);
  return kOk;
}

int PushDecodedText(EngineContext* ctx, int length, const char* text, bool native) {
  const int n = TextLength(text, length);
  int capacity = n;
  char* buffer;
  if (int err = ReserveUtf8Buffer(ctx, &capacity, &buffer)) return err;
  if (n > 0) std::memmove(buffer, text, static_cast<size_t>(n));
  return native ? FinishNativeTextBuffer(ctx, n) : FinishUtf8Buffer(ctx, n);
}

}  // namespace

int PushText(EngineContext* ctx, int length, const char* text) {
  const int n = TextLength(text, length);
  char16_t* data;
  if (int err = PushCharRow(ctx, n, &data)) return err;
  for (int i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(text[i]);
  return kOk;
}

int PushWideText(EngineContext* ctx, int length, const char16_t* text) {
  int n = 0;
  if (text != nullptr && length == -1) {
    while (text[n] != 0) ++n;
  } else if (text != nullptr && length > 0) {
    n = length;
  }
  char16_t* data;
  if (int err = PushCharRow(ctx, n, &data)) return err;
  if (n > 0) std::memmove(data, text, 2 * static_cast<size_t>(n));
  return kOk;
}

int PushUtf8Text(EngineContext* ctx, int length, const char* text) {
  return PushDecodedText(ctx, length, text, false);
}

int PushNativeText(EngineContext* ctx, int length, const char* text) {
  return PushDecodedText(ctx, length, text, true);
}

int ReserveTextBuffer(EngineContext* ctx, int* capacity, char** buffer) {
  const int chars = GrantedChars(ctx, *capacity);
  char16_t* data;
  if (int err = PushCharRow(ctx, chars, &data)) return err;
  *capacity = chars;
  *buffer = reinterpret_cast<char*>(data);
  return kOk;
}

int ReserveWideTextBuffer(EngineContext* ctx, int* capacity, char16_t** buffer) {
  char* data;
  if (int err = ReserveTextBuffer(ctx, capacity, &data)) return err;
  *buffer = reinterpret_cast<char16_t*>(data);
  return kOk;
}

int ReserveUtf8Buffer(EngineContext* ctx, int* capacity, char** buffer) {
  const int asked = *capacity;
  if (int err = ReserveTextBuffer(ctx, capacity, buffer)) return err;
  if (asked < 0) *capacity *= 2;
  return kOk;
}

int ReserveNativeTextBuffer(EngineContext* ctx, int* capacity, char** buffer) {
  return ReserveUtf8Buffer(ctx, capacity, buffer);
}

int FinishTextBuffer(EngineContext* ctx, int length) {
  StackValue v{};
  int reserved;
  if (int err = TopReservation(ctx, &v, &reserved)) return err;
  length = std::clamp(length, 0, reserved);
  // Widen from the last byte to the first so no byte is overwritten unread.
  uint8_t* p = v.data + kRowHeaderBytes;
  for (int i = length - 1; i >= 0; --i) {
    const char16_t u = p[i];
    std::memcpy(p + 2 * i, &u, 2);
  }
  ReshapeTopRow(ctx, kBlockCharArray, kClassChar, 2, length);
  return kOk;
}

int FinishWideTextBuffer(EngineContext* ctx, int length) {
  StackValue v{};
  int reserved;
  if (int err = TopReservation(ctx, &v, &reserved)) return err;
  ReshapeTopRow(ctx, kBlockCharArray, kClassChar, 2, std::clamp(length, 0, reserved));
  return kOk;
}

int FinishUtf8Buffer(EngineContext* ctx, int length) { return FinishDecoded(ctx, length, false); }

int FinishNativeTextBuffer(EngineContext* ctx, int length) {
  return FinishDecoded(ctx, length, true);
}

int CopyTextToBuffer(EngineContext* ctx, int depth, char* buffer, int capacity, int* length) {
  StackValue v{};
  uint8_t* units;
  int n;
  if (int err = LocateCharArray(ctx, depth, &v, &units, &n)) return err;
  const int64_t needed = length ? n : static_cast<int64_t>(n) + 1;
  if (needed > capacity) return kErrObjTooLarge;
  for (int i = 0; i < n; ++i) buffer[i] = static_cast<char>(units[2 * i]);  // low byte
  if (length) *length = n;
  else buffer[n] = 0;
  return kOk;
}

int PopTextToBuffer(EngineContext* ctx, char* buffer, int capacity, int* length) {
  if (int err = CopyTextToBuffer(ctx, 0, buffer, capacity, length)) return err;
  DropValues(ctx, 0, 1);
  return kOk;
}

int GetText(EngineContext* ctx, int depth, char** text, int* length) {
  StackValue v{};
  uint8_t* units;
  int n;
  if (int err = LocateCharArray(ctx, depth, &v, &units, &n)) return err;
  for (int i = 0; i < n; ++i) units[i] = units[2 * i];  // low byte, read before written
  if (n >= 1) units[n] = 0;
  if (text) *text = reinterpret_cast<char*>(units);
  if (length) *length = n;
  return kOk;
}

int GetNativeText(EngineContext* ctx, int depth, bool nul, char** text, int* length) {
  StackValue v{};
  uint8_t* units;
  int n;
  if (int err = LocateCharArray(ctx, depth, &v, &units, &n)) return err;
  const TextEncoder encoder = ctx->codec_encode;
  uint8_t* bytes;
  int encoded = n;
  if (encoder == nullptr) {
    if (int err = PushByteRow(ctx, n + (nul ? 1 : 0), &bytes))
      return err;
    for (int i = 0; i < n; ++i) bytes[i] = units[2 * i];
  } else {
    if (int err = PushByteRow(ctx, 1, &bytes)) return err;
    const uint8_t* end = reinterpret_cast<const uint8_t*>(DataStackBase(ctx) + ctx->data_capacity);
    const int room = static_cast<int>(end - bytes);
    int pos = 0;
    bool fits = true;
    for (int i = 0; i < n && fits; ++i) {
      char16_t u;
      std::memcpy(&u, units + 2 * i, 2);
      fits = room - pos >= 3 && encoder(u, bytes, &pos, room);
    }
    const int total = pos + (nul ? 1 : 0);
    const int64_t start = ValueDataIndex(ctx, 0);
    if (!fits || start + RowWords(total, 1) >= ctx->data_capacity) {
      DropValues(ctx, 0, 1);
      return kErrDataOverflow;
    }
    ReshapeTopRow(ctx, kBlockNumericArray, kClassUint8, 1, total);
    encoded = pos;
  }
  if (nul) bytes[encoded] = 0;
  DropValues(ctx, depth + 1, 1);
  MoveTopToDepth(ctx, depth);
  LocateValue(ctx, depth, &v);
  if (text) *text = reinterpret_cast<char*>(v.data + kRowHeaderBytes);
  if (length) *length = encoded;
  return kOk;
}

}  // namespace kvx
