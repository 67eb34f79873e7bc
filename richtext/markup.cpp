#include "richtext/markup.h"

#include "engine/core/error_codes.h"

namespace kvx {

int MarkupProcess(const char* text, int32_t length, char* buffer, int32_t capacity,
                  int32_t reserved1, const char* line_ending, const MarkupOutputFormat* format,
                  double font_size, const char** text_out, int32_t* length_out,
                  int32_t reserved2) {
  (void)text, (void)length, (void)buffer, (void)capacity, (void)reserved1, (void)line_ending;
  (void)format, (void)font_size, (void)reserved2;
  if (text_out != nullptr) *text_out = nullptr;
  if (length_out != nullptr) *length_out = 0;
  return kErrNotSupported;  // the markup engine is not there yet: callers show the raw text
}

}  // namespace kvx
