#include "engine/core/blocks.h"

#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"

namespace kvx {
namespace {

void PushDescriptorWords(EngineContext* ctx, uint32_t flags, uint32_t size, uint32_t aux) {
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  d[0] = flags;
  d[1] = size;
  d[2] = aux;
  ctx->descriptor_top += kDescriptorWords;
}

}  // namespace

int PushBlock(EngineContext* ctx, uint32_t kind, size_t length, void** out_data) {
  const size_t words = (length + 7) / 8;
  if (ctx->descriptor_top + kDescriptorWords >= ctx->descriptor_capacity) return kErrStackOverflow;
  if (static_cast<size_t>(ctx->data_top) + words >= static_cast<size_t>(ctx->data_capacity)) {
    return kErrDataOverflow;
  }
  uint64_t* data = DataStackBase(ctx) + ctx->data_top;
  if (words > 0) data[words - 1] = 0;  // zero tail of the last word
  ctx->data_top += static_cast<int32_t>(words);
  PushDescriptorWords(ctx, kFlagBlock, static_cast<uint32_t>(words), kind);
  if (out_data != nullptr) *out_data = data;
  return kOk;
}

int GetBlock(EngineContext* ctx, int depth, uint32_t* out_kind, size_t* out_length,
             void** out_data) {
  const ValueDescriptor* v = ValueDescriptorAt(ctx, depth);
  if (v->flags != kFlagBlock) return kErrWrongType;
  if (out_kind != nullptr) *out_kind = v->aux;
  if (out_length != nullptr) *out_length = static_cast<size_t>(v->size) * 8;
  if (out_data != nullptr) *out_data = ValueDataAt(ctx, depth);
  return kOk;
}

int PushLibraryBlock(EngineContext* ctx, size_t length, void** out_data) {
  return PushBlock(ctx, static_cast<uint32_t>(ctx->running_library_type), length, out_data);
}

int GetLibraryBlock(EngineContext* ctx, int depth, size_t* out_length, void** out_data) {
  uint32_t kind = 0;
  size_t length = 0;
  void* data = nullptr;
  const int err = GetBlock(ctx, depth, &kind, &length, &data);
  if (err != kOk) return err;
  if (kind != static_cast<uint32_t>(ctx->running_library_type)) return kErrWrongType;
  if (out_length != nullptr) *out_length = length;
  if (out_data != nullptr) *out_data = data;
  return kOk;
}

int GetSerializedSize(EngineContext* ctx, int depth, int32_t* out_words) {
  *out_words = static_cast<int32_t>(ValueDescriptorAt(ctx, depth)->size) + kElementHeaderWords;
  return kOk;
}

int SerializeValue(EngineContext* ctx, int depth, void* buffer) {
  const ValueDescriptor* v = ValueDescriptorAt(ctx, depth);
  const ElementHeader h{v->flags, v->size, v->aux, 0};
  unsigned char* out = static_cast<unsigned char*>(buffer);
  std::memcpy(out, &h, sizeof h);
  if (v->size > 0) {
    std::memcpy(out + sizeof h, ValueDataAt(ctx, depth), static_cast<size_t>(v->size) * 8);
  }
  return kOk;
}

int PushSerializedValue(EngineContext* ctx, const void* buffer) {
  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  ElementHeader h;
  std::memcpy(&h, in, sizeof h);
  if (ctx->descriptor_top + kDescriptorWords > ctx->descriptor_capacity) return kErrStackOverflow;
  if (static_cast<int64_t>(ctx->data_top) + h.size > ctx->data_capacity) return kErrDataOverflow;
  if (h.size > 0) {
    std::memcpy(DataStackBase(ctx) + ctx->data_top, in + sizeof h, static_cast<size_t>(h.size) * 8);
  }
  ctx->data_top += static_cast<int32_t>(h.size);
  PushDescriptorWords(ctx, h.flags, h.size, h.aux);
  return kOk;
}

int GetInlineFunction(EngineContext* ctx, int depth, const int16_t** out_header,
                      int* out_header_count, const char** out_text, int* out_text_length,
                      const void** out_rest) {
  const ValueDescriptor* v = ValueDescriptorAt(ctx, depth);
  if (v->flags != kFlagBlock || v->aux != kBlockInlineFunction) return kErrWrongType;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(ValueDataAt(ctx, depth));
  const size_t length = static_cast<size_t>(v->size) * 8;
  // Every part is checked against the block's length, so that a damaged block
  // is refused instead of being read past its end.
  int16_t count = 0;
  int16_t text_length = 0;
  if (length < 2) return kErrWrongType;
  std::memcpy(&count, data, 2);
  if (count < 0) return kErrWrongType;
  const size_t text_field = 2 + 2 * static_cast<size_t>(count);
  if (text_field + 2 > length) return kErrWrongType;
  std::memcpy(&text_length, data + text_field, 2);
  if (text_length < 0) return kErrWrongType;
  const size_t text_start = text_field + 2;
  const size_t text_end = text_start + static_cast<size_t>(text_length);
  if (text_end > length) return kErrWrongType;
  const size_t rest = (text_end + 7) / 8 * 8;
  if (out_header != nullptr) *out_header = reinterpret_cast<const int16_t*>(data + 2);
  if (out_header_count != nullptr) *out_header_count = count;
  if (out_text != nullptr) *out_text = reinterpret_cast<const char*>(data + text_start);
  if (out_text_length != nullptr) *out_text_length = text_length;
  if (out_rest != nullptr) *out_rest = rest < length ? data + rest : nullptr;
  return kOk;
}

}  // namespace kvx
