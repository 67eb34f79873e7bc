/*
 * Runs a markup conversion in a buffer that is enlarged until the result fits, and can record
 * which output ranges carry which style. A successful result is cached and points into the
 * converter's own buffer, so it lasts only until the converter is destroyed or converts again.
 * Recording works through the format's hooks, which fill a table of finished and still open runs.
 * The output buffer grows in the inner retry loop and the run table in the loop around it, and a
 * retry starts with no runs.
 */
#include "richtext/markup_converter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kvx {

const MarkupFormat MarkupRichViewFormat = {
    .word_space = " ",
    .indent_step = 0,
    .default_font_size = 10,
    .max_heading_level = 4,
    .heading_begin = "%%{i>0}%{i}. %%",
    .heading_end = "\n",
    .para_end = "\n",
    .line_break = "\n",
    .pre_line_end = "\n",
    .bullet_item_begin = "- ",
    .bullet_item_end = "\n",
    .ordered_item_begin = "%{i}. ",
    .ordered_item_end = "\n",
    .term_end = " ",
    .desc_end = "\n",
    .indent_para_end = "\n",
    .row_end = "\n",
    .header_cell_end = "\t",
    .cell_end = "\t",
    .rule = "\n",
    .line_width = -1,
};

// The byte size is only a budget that sets the run count: 216 bytes give (216 - 92) / 24 = 5 runs,
// and 92 or less give none. At most 4096 runs are reserved up front.
void StyleRunTable::Init(int64_t bytes, bool chars) {
  const int64_t runs_fit = bytes > kHeaderBytes ? (bytes - kHeaderBytes) / kRunBytes : 0;
  capacity = static_cast<int32_t>(std::min<int64_t>(runs_fit, INT32_MAX));
  count_chars = chars;
  open_count = 0;
  runs.clear();
  runs.reserve(static_cast<size_t>(std::min<int32_t>(capacity, 4096)));
}

// The same character means different things by level: "#" is monospace inline but an ordered item
// as a block. Unknown inline tags give 0, which RecordStyleRun ignores, while unknown block tags
// count as paragraphs.
int32_t StyleRunCode(const char* tag, int32_t level) {
  if (tag == nullptr) return 0;
  if (level == -1) {
    switch (tag[0]) {
      case '#': return kRunMonospace;
      case '*': return kRunBold;
      case ',': return kRunSubscript;
      case '/': return kRunItalic;
      case '[': return kRunLink;
      case '^': return kRunSuperscript;
      case '_': return kRunUnderline;
      case '{': return kRunImage;
      default: return 0;
    }
  }
  switch (tag[0]) {
    case '#': return kRunOrderedItem;
    case '*': return kRunBulletItem;
    case ':': return kRunIndented;
    case ';': return std::strcmp(tag, ";:") == 0 ? kRunDescription : kRunTerm;
    case '=': return kRunHeading;
    case '{': return kRunMonospace;
    case '|': return kRunCell;
    default: return kRunParagraph;
  }
}

int RecordStyleRun(int32_t level, int32_t, int begin, const char* tag, int32_t, int32_t,
                   MarkupContext* ctx, void* data) {
  auto* table = static_cast<StyleRunTable*>(data);
  const int32_t code = StyleRunCode(tag, level);
  if (code == 0) return 0;
  int32_t second = 0;
  if (code == kRunTerm) second = kRunTermBold;
  if (code == kRunCell && std::strcmp(tag, "|=") == 0) second = kRunHeaderBold;
  const int32_t needed = second != 0 ? 2 : 1;
  const int32_t at = table->count_chars ? GetOutputChars(ctx) : GetOutputLength(ctx);
  if (begin != 0) {
    if (static_cast<int64_t>(table->runs.size()) + needed > table->capacity) return kMarkupRunsFull;
    if (table->open_count + needed > StyleRunTable::kMaxOpen) return kMarkupInconsistent;
    StyleRun run;
    run.start = run.end = at;
    run.code = code;
    run.level = level;
    GetLinkTarget(ctx, &run.link_start, &run.link_length);
    table->runs.push_back(run);
    table->open[table->open_count++] = static_cast<int32_t>(table->runs.size() - 1);
    if (second != 0) {
      run.code = second;
      table->runs.push_back(run);
      table->open[table->open_count++] = static_cast<int32_t>(table->runs.size() - 1);
    }
    return 0;
  }
  if (table->open_count < needed) return kMarkupInconsistent;
  // Ends are matched by count, not by tag, so begin and end calls must nest properly. A term or
  // header cell pops both of its runs, which then share one range.
  for (int32_t k = 0; k < needed; ++k) table->runs[static_cast<size_t>(table->open[--table->open_count])].end = at;
  return 0;
}

MarkupConverter::MarkupConverter(const char* text, int32_t length)
    : text_(text), length_(length), format_(MarkupTextFormat) {
  if (text_ == nullptr) length_ = 0;
  else if (length_ < 0) length_ = static_cast<int32_t>(std::min<size_t>(std::strlen(text_), INT32_MAX / 16));
}

// The new format lacks the recording hooks, and the cached output belongs to the old one, so both
// marks are reset.
void MarkupConverter::SetFormat(const MarkupFormat& format) {
  format_ = format;
  output_ = nullptr;
  output_length_ = 0;
  runs_installed_ = false;
}

int MarkupConverter::Convert(const char** output, int32_t* length) {
  if (output_ != nullptr) {
    *output = output_;
    *length = output_length_;
    return 0;
  }
  *output = "";
  *length = 0;
  if (length_ > INT32_MAX / 16) return kMarkupNoRoom;
  if (buffer_.empty()) buffer_.resize(static_cast<size_t>(2 * int64_t{length_} + 1024));
  for (;;) {
    // A retry starts with no runs: those of the failed attempt are void.
    if (runs_installed_) table_.Init(table_bytes_, table_.count_chars);
    const char* out = nullptr;
    int32_t out_length = 0;
    const int rc = MarkupProcess(text_, length_, buffer_.data(), static_cast<int32_t>(buffer_.size()), 0,
                                 "\n", &format_, font_size_, &out, &out_length, nullptr);
    if (rc == 0) {
      output_ = out;
      output_length_ = out_length;
      *output = out;
      *length = out_length;
      return 0;
    }
    if (rc != kMarkupNoRoom) return rc;
    const auto size = static_cast<int64_t>(buffer_.size());
    // The limit is tested before doubling, so the last size may pass it: 1000 bytes of text start
    // at 3024, and 48384 is below the limit of 75536, so 96768 is still tried.
    if (size >= SizeLimit()) return kMarkupNoRoom;
    const int64_t next = std::min<int64_t>(2 * size, INT32_MAX - 1);
    // Frees the old buffer before the larger one is allocated; resizing directly would hold both
    // at once.
    std::vector<char>().swap(buffer_);
    buffer_.resize(static_cast<size_t>(next));
  }
}

int MarkupConverter::ConvertWithRuns(const char** output, int32_t* length) {
  if (!runs_installed_) {
    format_.style_hook = RecordStyleRun;
    format_.block_hook = RecordStyleRun;
    table_bytes_ = int64_t{length_} + 116;
    table_.Init(table_bytes_, count_chars_);
    format_.hook_data = &table_;
    runs_installed_ = true;
  }
  for (;;) {
    const int rc = Convert(output, length);
    if (rc != kMarkupRunsFull) return rc;
    if (table_bytes_ >= SizeLimit()) return kMarkupRunsFull;
    table_bytes_ *= 2;
    table_.Init(table_bytes_, count_chars_);
  }
}

const StyleRunTable* MarkupConverter::GetStyleRuns() {
  if (output_ == nullptr || !runs_installed_) {
    const char* out = nullptr;
    int32_t length = 0;
    // A result cached by a plain Convert has no runs; clearing it forces a conversion that calls
    // the hooks.
    output_ = nullptr;
    if (ConvertWithRuns(&out, &length) != 0) {
      table_.runs.clear();
      table_.open_count = 0;
      return nullptr;
    }
  }
  return &table_;
}

}  // namespace kvx
