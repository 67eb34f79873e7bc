/*
 * Gives libraries access to blocks of their own type, copies values to and from flat buffers, and
 * takes inline-function blocks apart. For a copy, GetSerializedSize tells the caller how large a
 * buffer to provide, SerializeValue fills it, and PushSerializedValue later rebuilds the value
 * from it. GetInlineFunction copies nothing: it returns pointers into the value's own data.
 */
#include "engine/core/blocks.h"

#include <cstring>

#include "engine/core/error_codes.h"

namespace kvx {

int PushLibraryBlock(EngineContext* ctx, int64_t length, uint8_t** out_data) {
  return PushBlock(ctx, static_cast<uint32_t>(ctx->running_library_type), length, out_data);
}

int GetLibraryBlock(EngineContext* ctx, int32_t depth, int64_t* out_length, uint8_t** out_data) {
  uint32_t kind = 0;
  int64_t length = 0;
  uint8_t* data = nullptr;
  const int err = GetBlock(ctx, depth, &kind, &length, &data);
  if (err != kOk) return err;
  // A block with another library's type id is refused even if it is well formed. The outputs are
  // written only after this test, and either may be null.
  if (kind != static_cast<uint32_t>(ctx->running_library_type)) return kErrWrongType;
  if (out_length != nullptr) *out_length = length;
  if (out_data != nullptr) *out_data = data;
  return kOk;
}

// Counted in 8-byte words: a value of size 3 gives 5, so its buffer needs 40 bytes.
int GetSerializedSize(EngineContext* ctx, int32_t depth, int32_t* out_words) {
  *out_words = static_cast<int32_t>(ReadDescriptor(ctx, depth).size) + kElementHeaderWords;
  return kOk;
}

int SerializeValue(EngineContext* ctx, int32_t depth, void* buffer) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  const ElementHeader h{v.flags, v.size, v.aux, 0};
  unsigned char* out = static_cast<unsigned char*>(buffer);
  // memcpy lets the buffer have any alignment; PushSerializedValue reads it back the same way.
  std::memcpy(out, &h, sizeof h);
  if (v.size > 0) {
    std::memcpy(out + sizeof h, ValueData(ctx, depth), static_cast<size_t>(v.size) * 8);
  }
  return kOk;
}

int PushSerializedValue(EngineContext* ctx, const void* buffer) {
  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  ElementHeader h;
  std::memcpy(&h, in, sizeof h);
  // Room is checked before AppendValue so that a failure leaves no partial value behind. The size
  // comes from the header, so the buffer must hold that many data words after it.
  if (int rc = CheckPushRoom(ctx, kDescriptorWords, h.size, false)) return rc;
  uint64_t* data = AppendValue(ctx, h.flags, h.size, h.aux);
  if (h.size > 0) std::memcpy(data, in + sizeof h, static_cast<size_t>(h.size) * 8);
  return kOk;
}

int GetInlineFunction(EngineContext* ctx, int32_t depth, const int16_t** out_header,
                      int* out_header_count, const char** out_text, int* out_text_length,
                      const void** out_rest) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  if (!IsBlockValue(v) || v.aux != kBlockInlineFunction) return kErrWrongType;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(ValueData(ctx, depth));
  const size_t length = static_cast<size_t>(v.size) * 8;
  // Every part is checked against the block's length, so that a damaged block
  // is refused instead of being read past its end.
  int16_t count = 0;
  int16_t text_length = 0;
  if (length < 2) return kErrWrongType;
  std::memcpy(&count, data, 2);
  if (count < 0) return kErrWrongType;
  // The block holds a 16-bit count, that many 16-bit header words, a 16-bit text length and the
  // text. With count 3 and text length 5, the length field is at byte 8, and the text runs from
  // byte 10 up to 15.
  const size_t text_field = 2 + 2 * static_cast<size_t>(count);
  if (text_field + 2 > length) return kErrWrongType;
  std::memcpy(&text_length, data + text_field, 2);
  if (text_length < 0) return kErrWrongType;
  const size_t text_start = text_field + 2;
  const size_t text_end = text_start + static_cast<size_t>(text_length);
  if (text_end > length) return kErrWrongType;
  // Rounds up to the next 8-byte boundary: a text ending at 15 puts the rest at 16. In a block of
  // exactly 16 bytes nothing follows, so out_rest becomes null.
  const size_t rest = (text_end + 7) / 8 * 8;
  if (out_header != nullptr) *out_header = reinterpret_cast<const int16_t*>(data + 2);
  if (out_header_count != nullptr) *out_header_count = count;
  if (out_text != nullptr) *out_text = reinterpret_cast<const char*>(data + text_start);
  if (out_text_length != nullptr) *out_text_length = text_length;
  if (out_rest != nullptr) *out_rest = rest < length ? data + rest : nullptr;
  return kOk;
}

}  // namespace kvx
