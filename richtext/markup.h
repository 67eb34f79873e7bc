// The wiki-markup engine: formats markup text into plain text, HTML or RTF
// through an output-format record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

// The output formats the framework asks for.
enum class MarkupFormat : int32_t {
  kCompactText = 0,    // plain text, paragraphs on consecutive lines
  kParagraphText = 1,  // plain text with an empty line between paragraphs
  kHtml = 2,
  kRtf = 3,
};

struct MarkupOutputFormat {
  MarkupFormat format;
};

// Formats `length` bytes of markup into the buffer of `capacity` bytes, with
// the given line ending and font size in points; the result's address and
// length through text_out and length_out. reserved1 and reserved2 are 0.
[[nodiscard]] int MarkupProcess(const char* text, int32_t length, char* buffer, int32_t capacity,
                                int32_t reserved1, const char* line_ending,
                                const MarkupOutputFormat* format, double font_size,
                                const char** text_out, int32_t* length_out, int32_t reserved2);

}  // namespace kvx
