// A markup conversion that owns its buffers: the output buffer grows until
// the output fits, and the style runs that the block and style hooks record
// say which part of the output is bold, a heading, a link and so on.
#pragma once

#include <cstdint>
#include <vector>

#include "richtext/markup.h"

namespace kvx {

// Style-run codes.
enum : int32_t {
  kRunBold = 1,
  kRunItalic = 2,
  kRunUnderline = 3,
  kRunSuperscript = 4,
  kRunSubscript = 5,
  kRunMonospace = 6,   // "##" and preformatted blocks
  kRunLink = 7,
  kRunImage = 8,
  kRunTermBold = 9,    // second run of a term
  kRunHeaderBold = 10, // second run of a header cell
  kRunParagraph = 11,  // paragraphs, rules and other blocks
  kRunHeading = 12,
  kRunCell = 13,
  kRunBulletItem = 14,
  kRunOrderedItem = 15,
  kRunTerm = 16,
  kRunDescription = 17,
  kRunIndented = 18,
};

struct StyleRun {
  int32_t start = 0;  // output positions, in characters or bytes
  int32_t end = 0;
  int32_t code = 0;
  int32_t level = 0;  // the hook's level (-1 for inline styles)
  int32_t link_start = 0;  // absolute source position of the current link target
  int32_t link_length = 0;
};

struct StyleRunTable {
  static constexpr int32_t kHeaderBytes = 92;
  static constexpr int32_t kRunBytes = 24;
  static constexpr int32_t kMaxOpen = 19;

  int32_t capacity = 0;  // in runs
  bool count_chars = false;
  int32_t open_count = 0;
  int32_t open[kMaxOpen] = {};
  std::vector<StyleRun> runs;

  // A table of the given size in bytes.
  void Init(int64_t bytes, bool chars);
};

// The style-run code of a hook tag; level -1 marks the style hook.
int32_t StyleRunCode(const char* tag, int32_t level);

// The block and style hook that records runs; its data is a StyleRunTable.
int RecordStyleRun(int32_t level, int32_t index, int begin, const char* tag, int32_t position,
                   int32_t line, MarkupContext* ctx, void* table);

// The format of the rich-text view: plain text whose styles come from runs.
extern const MarkupFormat MarkupRichViewFormat;

class MarkupConverter {
 public:
  // length -1: up to the terminator.
  MarkupConverter(const char* text, int32_t length);
  MarkupConverter(const MarkupConverter&) = delete;
  MarkupConverter& operator=(const MarkupConverter&) = delete;

  void SetFormat(const MarkupFormat& format);
  void SetFontSize(int32_t points) { font_size_ = points; }
  void SetCountChars(bool chars) { count_chars_ = chars; }

  [[nodiscard]] int Convert(const char** output, int32_t* length);
  // Also records the style runs; 4 when the table cannot grow further.
  [[nodiscard]] int ConvertWithRuns(const char** output, int32_t* length);
  // The runs (converting first when needed), or null after a failed conversion.
  const StyleRunTable* GetStyleRuns();

  // The limit both buffers grow to.
  int64_t SizeLimit() const { return 10 * int64_t{length_} + 65536; }

 private:
  const char* text_;
  int32_t length_;
  std::vector<char> buffer_;
  const char* output_ = nullptr;
  int32_t output_length_ = 0;
  MarkupFormat format_;
  int32_t font_size_ = 0;
  bool count_chars_ = false;
  bool runs_installed_ = false;
  int64_t table_bytes_ = 0;
  StyleRunTable table_;
};

}  // namespace kvx
