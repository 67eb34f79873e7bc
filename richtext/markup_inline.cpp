// Inline constructs of the markup engine: styles on the style stack, links
// and images with their targets, plugins, and re-parsing of the text a
// plugin or an autoconversion wrote.
#include <cstring>

#include "richtext/markup.h"

namespace kvx {
namespace {

// Indexed by style code, so the order must follow the enum. Verbatim has no tag, and CallStyleHook
// therefore reports nothing for it.
constexpr const char* kStyleTags[kMaxStyles] = {"**", "//", "__", "^^", ",,", "##", nullptr, "[[", "{{"};

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The hook gets a position in the caller's text, hence the adjustment, and a line number that
// CountSourceLines must bring up to date first.
int CallStyleHook(const MarkupFormat* f, MarkupContext* ctx, int8_t code, int begin,
                  int32_t position) {
  const char* tag = kStyleTags[code];
  if (f->style_hook == nullptr || tag == nullptr) return 0;
  CountSourceLines(ctx);
  return f->style_hook(-1, 0, begin, tag, position + ctx->position_adjust, ctx->line, ctx,
                       f->hook_data);
}

int WriteTemplate(const MarkupFormat* f, MarkupContext* ctx, const char* text) {
  if (!ExpandTemplate(text, -1, ctx->escape, ctx)) return kMarkupNoRoom;
  return WrapOutputLine(ctx, f);
}

bool IsOpen(const int8_t* stack, int32_t depth, int8_t code) {
  for (int32_t k = 0; k < depth; ++k)
    if (stack[k] == code) return true;
  return false;
}

// Inline verbatim writes templates (the monospace ones) only under its flag
// and while monospace is not open.
bool VerbatimWrites(const int8_t* stack, int32_t depth, const MarkupContext* ctx) {
  return (ctx->flags & kMarkupVerbatimMono) != 0 && !IsOpen(stack, depth, kStyleMonospace);
}

const char* BeginTemplate(const MarkupFormat* f, int8_t code) {
  if (code <= kStyleMonospace) return f->styles[code][0];
  if (code == kStyleVerbatim) return f->styles[kStyleMonospace][0];
  return nullptr;
}

const char* EndTemplate(const MarkupFormat* f, int8_t code) {
  if (code <= kStyleMonospace) return f->styles[code][1];
  if (code == kStyleVerbatim) return f->styles[kStyleMonospace][1];
  return code == kStyleLink ? f->link_end : f->image_end;
}

// The depth includes the entry being closed, so VerbatimWrites looks at that entry and those
// beneath it, not at styles already closed above. The hook runs after the end template but, at the
// opening, before the begin template, so a recorded run covers both.
int CloseCode(const int8_t* stack, int32_t depth, int8_t code, int32_t position,
              const MarkupFormat* f, MarkupContext* ctx) {
  if (code == kStyleVerbatim && !VerbatimWrites(stack, depth, ctx)) return 0;
  const bool link_after = code == kStyleLink && f->link_middle != nullptr && f->link_target_after;
  const bool image_after = code == kStyleImage && f->image_middle != nullptr && f->image_target_after;
  if (link_after || image_after) {
    if (const int rc = WriteTemplate(f, ctx, link_after ? f->link_middle : f->image_middle); rc != 0)
      return rc;
    if (const int rc = WriteLinkTarget(ctx, f); rc != 0) return rc;
  }
  if (const int rc = WriteTemplate(f, ctx, EndTemplate(f, code)); rc != 0) return rc;
  return CallStyleHook(f, ctx, code, 0, position);
}

}  // namespace

// Templates must nest, so styles opened after the one being closed are ended first and then opened
// again. In "**a//b**c//" the second "**" finds bold and italic on the stack, ends italic and then
// bold, and reopens italic, leaving it as the only entry.
int ToggleStyle(int8_t* stack, int32_t* depth, int8_t code, int32_t position,
                const MarkupFormat* f, MarkupContext* ctx) {
  int32_t k = 0;
  while (k < *depth && stack[k] != code) ++k;
  if (k < *depth) {
    for (int32_t j = *depth - 1; j >= k; --j)
      if (const int rc = CloseCode(stack, j + 1, stack[j], position, f, ctx); rc != 0) return rc;
    int32_t kept = k;
    for (int32_t j = k + 1; j < *depth; ++j) {
      const int8_t c = stack[j];
      // A link or image closed on the way is not reopened. Its own end marker later finds nothing
      // to close and is ignored.
      if (c == kStyleLink || c == kStyleImage) continue;
      stack[kept++] = c;
      if (c == kStyleVerbatim) continue;
      if (const int rc = CallStyleHook(f, ctx, c, 1, position); rc != 0) return rc;
      if (const int rc = WriteTemplate(f, ctx, BeginTemplate(f, c)); rc != 0) return rc;
    }
    *depth = kept;
    return 0;
  }
  if (code == kStyleLink || code == kStyleImage) return 0;  // "]]" or "}}" closing nothing
  if (f->no_styles_in_image && IsOpen(stack, *depth, kStyleImage)) return 0;
  if (*depth >= kMaxStyles) return 0;
  const bool writes = code != kStyleVerbatim || VerbatimWrites(stack, *depth, ctx);
  stack[(*depth)++] = code;
  if (!writes) return 0;
  if (const int rc = CallStyleHook(f, ctx, code, 1, position); rc != 0) return rc;
  return WriteTemplate(f, ctx, BeginTemplate(f, code));
}

int CloseAllStyles(int8_t* stack, int32_t* depth, int32_t position, const MarkupFormat* f,
                   MarkupContext* ctx) {
  for (int32_t j = *depth - 1; j >= 0; --j) {
    // On failure the depth drops to j, so the entry that failed is off the stack as well.
    if (const int rc = CloseCode(stack, j + 1, stack[j], position, f, ctx); rc != 0) {
      *depth = j;
      return rc;
    }
  }
  *depth = 0;
  return 0;
}

int WriteLinkTarget(MarkupContext* ctx, const MarkupFormat* f) {
  const char* target = ctx->source + ctx->link_start;
  int32_t length = ctx->link_length;
  if (f->url_prefixes != nullptr) {
    // The first matching prefix wins, so a longer prefix must stand before a shorter one that
    // begins it. Only the prefix is replaced; the rest of the target is still written below.
    for (const UrlPrefixEntry* e = f->url_prefixes; e->prefix != nullptr; ++e) {
      const auto n = static_cast<int32_t>(std::strlen(e->prefix));
      if (n <= length && std::memcmp(target, e->prefix, static_cast<size_t>(n)) == 0) {
        if (const int rc = WriteTemplate(f, ctx, e->replacement); rc != 0) return rc;
        target += n;
        length -= n;
        break;
      }
    }
  }
  if (f->target_writer != nullptr) return f->target_writer(target, length, ctx, f->target_writer_data);
  const int32_t column = ctx->column;
  if (AppendOutputText(ctx, target, length) != 0) return kMarkupNoRoom;
  ctx->column = column + length;
  return 0;
}

// Reads the target from ctx->position, which must be just past the opening marker. With
// "[[ab|cd]]" the target is the two bytes at 2, and parsing goes on at 5 with "cd" as the text.
// Without "|" the target itself is written as the text and the position stays on the closing
// marker, which can then close the entry pushed here. Inside an image, or for a link inside a
// link, nothing happens.
int BeginLinkOrImage(bool image, int8_t* stack, int32_t* depth, int32_t position,
                     const MarkupFormat* f, MarkupContext* ctx) {
  const int8_t code = image ? kStyleImage : kStyleLink;
  if ((!image && IsOpen(stack, *depth, kStyleLink)) || IsOpen(stack, *depth, kStyleImage)) return 0;
  const char* s = ctx->source;
  const int32_t n = ctx->source_length;
  int32_t q = ctx->position;
  while (q < n && IsBlank(s[q])) ++q;
  const int32_t start = q;
  const char close = image ? '}' : ']';
  while (q < n) {
    if (s[q] == close && q + 1 < n && s[q + 1] == close) break;
    if (s[q] == '|') break;
    if (s[q] == '\n' || s[q] == '\r') {
      // A "\r\n" pair counts as one line end, so a single line end stays in the target and only
      // two in a row stop it. A line of blanks does not stop it.
      int32_t r = q + (s[q] == '\r' && q + 1 < n && s[q + 1] == '\n' ? 2 : 1);
      if (r < n && (s[r] == '\n' || s[r] == '\r')) break;  // an empty line
    }
    ++q;
  }
  int32_t end = q;
  while (end > start && (IsBlank(s[end - 1]) || s[end - 1] == '\n' || s[end - 1] == '\r')) --end;
  if (end == start) {
    // "[[]]" and "{{}}" vanish whole: their own closing marker goes too.
    if (q + 1 < n && s[q] == close && s[q + 1] == close) q += 2;
    ctx->position = q;
    return 0;
  }
  // Set before the hook runs, because RecordStyleRun stores the current target in its run.
  ctx->link_start = start;
  ctx->link_length = end - start;
  if (f->style_hook != nullptr) {
    CountSourceLines(ctx);
    if (const int rc = f->style_hook(-1, 0, 1, image ? "{{" : "[[", position + ctx->position_adjust,
                                     ctx->line, ctx, f->hook_data);
        rc != 0)
      return rc;
  }
  const char* middle = image ? f->image_middle : f->link_middle;
  if (middle != nullptr) {
    if (const int rc = WriteTemplate(f, ctx, image ? f->image_begin : f->link_begin); rc != 0) return rc;
    // With the flag set, CloseCode writes the middle template and the target after the text
    // instead.
    if (!(image ? f->image_target_after : f->link_target_after)) {
      if (const int rc = WriteLinkTarget(ctx, f); rc != 0) return rc;
      if (const int rc = WriteTemplate(f, ctx, middle); rc != 0) return rc;
    }
  }
  if (*depth >= kMaxStyles) {
    ctx->position = q;
    return 0;
  }
  if (q < n && s[q] == '|') {
    ++q;
    while (q < n && IsBlank(s[q])) ++q;
    ctx->position = q;
    stack[(*depth)++] = code;
    return 0;
  }
  // The target is the text too.
  for (int32_t p = start; p < end;) {
    if (f->position_hook != nullptr)
      if (const int rc = f->position_hook(p + ctx->position_adjust, ctx, f->position_hook_data); rc != 0)
        return rc;
    if (f->char_writer != nullptr) {
      // The writer is given only the target, with r relative to its start, so the closing marker
      // is not part of its input. If it does not move r forward, p still advances by one byte,
      // which keeps the loop finite.
      int32_t r = p - start;
      if (const int rc = f->char_writer(s + start, end - start, &r, ctx, f->char_writer_data); rc != 0)
        return rc;
      p = r > p - start ? start + r : p + 1;
    } else {
      if (AppendOutputText(ctx, s + p, 1) != 0) return kMarkupNoRoom;
      ++p;
    }
    if (WrapOutputLine(ctx, f) != 0) return kMarkupNoRoom;
  }
  ctx->position = q;
  stack[(*depth)++] = code;
  return 0;
}

namespace {

int32_t NameEnd(const char* s, int32_t n, int32_t q) {
  while (q < n && s[q] != ' ' && s[q] != '\t' && s[q] != '\r' && s[q] != '\n' && s[q] != '>') ++q;
  return q;
}

}  // namespace

// The first entry that fits wins, so order matters: an entry "eq" with kPluginPrefix placed before
// "eqn" also takes the word "eqn".
int32_t FindPlugin(const char* s, int32_t n, int32_t position, bool triple, const MarkupFormat* f) {
  if (f->plugins == nullptr) return -1;
  int32_t q = position;
  while (q < n && IsBlank(s[q])) ++q;
  const int32_t end = NameEnd(s, n, q);
  const int32_t length = end - q;
  if (length == 0) return -1;
  for (int32_t k = 0; f->plugins[k].name != nullptr; ++k) {
    const PluginEntry& e = f->plugins[k];
    if (((e.flags & kPluginTriple) != 0) != triple) continue;
    const auto name_length = static_cast<int32_t>(std::strlen(e.name));
    if (name_length > length) continue;
    if (std::memcmp(e.name, s + q, static_cast<size_t>(name_length)) != 0) continue;
    if (name_length == length || (e.flags & kPluginPrefix) != 0) return k;
  }
  return -1;
}

// Moves the position past the plugin's text even when no entry matches, so an unknown plugin
// leaves no output. FindPlugin does not move the position, so the name is located again here.
int RunPlugin(bool block, bool triple, uint32_t, const MarkupFormat* f, MarkupContext* ctx,
              bool* parse_again) {
  *parse_again = false;
  const char* s = ctx->source;
  const int32_t n = ctx->source_length;
  const int32_t entry = FindPlugin(s, n, ctx->position, triple, f);
  int32_t q = ctx->position;
  while (q < n && IsBlank(s[q])) ++q;
  const int32_t name = q;
  q = NameEnd(s, n, q);
  const int32_t name_length = q - name;
  while (q < n && IsBlank(s[q])) ++q;
  if (q < n && s[q] == '\r') ++q;
  if (q < n && s[q] == '\n') ++q;
  const int32_t data = q;
  const int32_t t = triple ? 3 : 2;
  int32_t end = -1;
  for (int32_t k = data; k + t <= n; ++k) {
    bool terminator = true;
    for (int32_t j = 0; j < t; ++j) terminator = terminator && s[k + j] == '>';
    if (!terminator) continue;
    if (!block) {
      end = k;
      break;
    }
    // A block plugin ends only at a marker alone on its line, so ">>" within a data line remains
    // data. The test for k == 0 keeps s[k - 1] inside the text.
    if (k == 0 || (s[k - 1] != '\n' && s[k - 1] != '\r')) continue;
    int32_t r = k + t;
    while (r < n && IsBlank(s[r])) ++r;
    if (r == n || s[r] == '\n' || s[r] == '\r') {
      end = k;
      break;
    }
  }
  int32_t data_end = 0;
  if (end >= 0) {
    data_end = end;
    ctx->position = end + t;
  } else {
    data_end = n - (t - 1) > data ? n - (t - 1) : data;
    ctx->position = data_end;
  }
  // One line end before the terminator is dropped, be it "\n", "\r\n" or "\r": data "a\n\n"
  // reaches the callback as "a\n".
  if (data_end > data && s[data_end - 1] == '\n') --data_end;
  if (data_end > data && s[data_end - 1] == '\r') --data_end;
  if (entry < 0 || name_length == 0) return 0;
  const PluginEntry& e = f->plugins[entry];
  if (e.callback != nullptr)
    if (const int rc = e.callback(s + name, name_length, s + data, data_end - data, ctx, e.data); rc != 0)
      return rc;
  *parse_again = (e.flags & kPluginReparse) != 0;
  return 0;
}

// Turns the output from start on into source by swapping the two halves, so no third buffer is
// needed. With start 10, output length 14, position 30 and source length 50, the 20 unread bytes
// go to 14..33 of the output, which becomes a source of 34 bytes read from 10. The value of
// position_adjust rises by 16, so index 14 still maps to 30.
int ReparseExpansion(char** source, int32_t* source_length, MarkupContext* ctx, int32_t* mirrored,
                     int32_t start) {
  const int32_t rest = *source_length - ctx->position;
  if (rest < 0 || start < 0 || start > ctx->output_length || start > ctx->capacity ||
      int64_t{ctx->output_length} + rest >= ctx->capacity)
    return kMarkupNoRoom;
  CountSourceLines(ctx);
  char* out = ctx->output;
  // The unread text must be copied before the next step, which may overwrite it in the old source.
  std::memcpy(out + ctx->output_length, *source + ctx->position, static_cast<size_t>(rest));
  // Both halves agree below *mirrored, so only the output added since then is copied.
  if (start > *mirrored)
    std::memcpy(*source + *mirrored, out + *mirrored, static_cast<size_t>(start - *mirrored));
  *mirrored = start;
  const int32_t grow = ctx->output_length - ctx->position;
  *source_length += grow;
  ctx->position_adjust -= grow;
  // Characters of the expansion leave the output and count again when written.
  int32_t chars = 0;
  for (int32_t k = start; k < ctx->output_length; ++k) {
    const auto c = static_cast<unsigned char>(out[k]);
    if (c < 0x80 || (c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0) ++chars;
  }
  ctx->output_chars -= chars;
  ctx->output_length = start;
  ctx->counted_to = start;
  ctx->position = start;
  ctx->output = *source;
  *source = out;
  ctx->source = out;
  ctx->source_length = *source_length;
  ctx->wrap_floor = 0;
  return 0;
}

}  // namespace kvx
