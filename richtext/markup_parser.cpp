// The markup tokenizer and block parser: one pass over the text, writing
// through the format's templates and calling its hooks. Entry points
// (markup.h): NextMarkupToken and MarkupProcess; callers: the markup
// converter (markup_converter.cpp) and the instance texts of the framework
// (app/store/instance_texts.cpp).
#include <cstring>
#include <utility>

#include "richtext/markup.h"

namespace kvx {
namespace {

inline bool IsMarkupBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Only blanks from q up to a line end or the text end.
bool BlanksToLineEnd(const char* s, int32_t n, int32_t q) {
  while (q < n && IsMarkupBlank(s[q])) ++q;
  return q == n || IsLineEnd(s[q]);
}

int32_t SkipBlanks(const char* s, int32_t n, int32_t q) {
  while (q < n && IsMarkupBlank(s[q])) ++q;
  return q;
}

// An ordered list has no kind constant of its own: its kind is the number of the current item, so
// zero or more means ordered. EndBlock counts it up.
inline bool IsOrdered(int32_t kind) { return kind >= 0; }
inline bool IsDefinition(int32_t kind) { return kind == kListTerm || kind == kListDescription; }
inline bool IsCell(int32_t kind) { return kind == kListCell || kind == kListHeaderCell; }

bool StyleOpen(const int8_t* styles, int32_t depth, int8_t code) {
  for (int32_t k = 0; k < depth; ++k)
    if (styles[k] == code) return true;
  return false;
}

// Styles with their own start tokens, such as links and images, are switched off in the tokenizer
// and not here.
bool StyleDisabled(int8_t code, uint32_t flags) {
  switch (code) {
    case kStyleBold: return (flags & kMarkupNoBold) != 0;
    case kStyleItalic: return (flags & kMarkupNoItalic) != 0;
    case kStyleUnderline: return (flags & kMarkupNoUnderline) != 0;
    case kStyleSuperscript: case kStyleSubscript: return (flags & kMarkupNoScripts) != 0;
    case kStyleMonospace: return (flags & kMarkupNoMonospace) != 0;
    default: return false;
  }
}

// Does marker byte m suit a list level of this kind?
bool MarkerSuits(char m, int32_t kind) {
  if (kind == kListBullet) return m == '*';
  if (IsDefinition(kind)) return m == ';' || m == ':';
  return m == '#';
}

// A list-marker run from q: token 6, or 7 when its last marker is ":".
int32_t ListRun(const char* s, int32_t n, int32_t* q, int32_t depth, const int32_t* lists,
                MarkupTokenInfo* t) {
  int32_t count = 0;
  int32_t p = *q;
  char last = 0;
  while (p < n) {
    const char m = s[p];
    const bool marker = m == '*' || m == '#' || m == ';' || (m == ':' && count < depth);
    if (!marker) break;
    // Markers must agree with the lists that are open, level by level. With a bullet list open,
    // "*#" is a run of two that opens an ordered level, while "#" stops at once with no marker.
    if (count < depth && count < 8 && !MarkerSuits(m, lists[count])) break;
    last = m;
    ++count;
    ++p;
  }
  // The caller then treats the byte as plain text, and *q is not moved.
  if (count == 0) return -1;
  *q = p;
  // Eight is the number of list levels the engine handles; the position still moves past the whole
  // run.
  t->marker_count = count > 8 ? 8 : count;
  return last == ':' ? kTokDescription : kTokListRun;
}

}  // namespace

// Reads one token from *position on and returns 1, or 0 when there is none. It changes nothing but
// *position and *t. The same bytes mean different things by state, open lists and open styles, so
// the caller must pass the values that hold at this position.
int NextMarkupToken(const char* s, int32_t n, int32_t* position, int32_t state, bool verbatim,
                    int32_t depth, const int32_t* lists, const int8_t* styles, int32_t style_depth,
                    const MarkupFormat* format, MarkupTokenInfo* t, uint32_t flags) {
  int32_t p = *position;
  if (p >= n) return 0;
  *t = MarkupTokenInfo{};
  // Blanks in front of the closing "=" of a heading are passed over, so no word space is written
  // before the heading ends. In "== Title ==" the blank after "Title" leads straight to the
  // closing run.
  if (state == kStateHeading && IsMarkupBlank(s[p])) {
    int32_t q = p;
    bool equals = false;
    while (q < n && (IsMarkupBlank(s[q]) || s[q] == '=')) {
      if (s[q] == '=' && !equals) equals = true;
      ++q;
    }
    if (equals && (q == n || IsLineEnd(s[q]))) {
      while (s[p] != '=') ++p;
    }
  }
  const char c = s[p];
  // Running text, in a block or in a heading.
  const bool s0or2 = state == kStateInline || state == kStateHeading;
  // Places where a line, and perhaps a new block, begins.
  const bool s3or5 = state == kStateLineStart || state == kStateBlockStart;
  // Within a preformatted block, where most markup is plain text.
  const bool s1or4 = state == kStatePreLine || state == kStatePreLineStart;
  // A plain byte. The parser finds it again as the byte just in front of the position.
  const auto literal = [&] {
    *position = p + 1;
    t->token = kTokChar;
    return 1;
  };
  const auto give = [&](int32_t token, int32_t end) {
    *position = end;
    t->token = token;
    return 1;
  };
  const bool next_same = p + 1 < n && s[p + 1] == c;
  switch (c) {
    case '\t': return give(kTokTab, p + 1);
    case ' ': return give(kTokSpace, p + 1);
    case '\n': return give(kTokLineEnd, p + 1);
    // CR LF is one line end; as two tokens it would look like a blank line and end the paragraph.
    case '\r': return give(kTokLineEnd, p + 1 < n && s[p + 1] == '\n' ? p + 2 : p + 1);
    case '*':
    case '#': {
      if (verbatim) return literal();
      const int8_t code = c == '*' ? kStyleBold : kStyleMonospace;
      const bool disabled = StyleDisabled(code, flags);
      const auto style = [&] {
        t->style_code = code;
        return give(kTokStyle, p + 2);
      };
      // Reads the bytes as list markers and falls back to a plain byte when they do not suit the
      // open lists.
      const auto run = [&] {
        int32_t q = p;
        const int32_t token = ListRun(s, n, &q, depth, lists, t);
        if (token < 0) return literal();
        return give(token, q);
      };
      if (s0or2) return next_same && !disabled ? style() : literal();
      if (!s3or5) return literal();
      const auto kind_matches = [&](int32_t kind) {
        return c == '*' ? kind == kListBullet : IsOrdered(kind);
      };
      // With no list open, "*" starts a list but "**" starts bold text. If the style is switched
      // off, "**" is a run of two list markers.
      if (depth == 0) {
        if (!next_same) return run();
        return disabled ? run() : style();
      }
      // The open list is of another kind, so the marker cannot continue it and is a style or plain
      // text.
      if (!kind_matches(lists[0])) return next_same && !disabled ? style() : literal();
      if (next_same && p + 2 == n) return disabled ? run() : style();
      if (depth == 1 || !next_same) return run();
      // Two levels or more are open, so a doubled marker is ambiguous. It is a list run if the
      // second level has the same kind; with "*#" open, "**" starts bold text instead.
      return disabled || kind_matches(lists[1]) ? run() : style();
    }
    case '/':
    case '_':
    case '^':
    case ',': {
      if (verbatim || !next_same) return literal();
      if (c == '/' && p >= 2 && s[p - 1] == ':') {
        const char b = s[p - 2];
        const bool scheme = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                            (b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.';
        if (scheme && p + 2 < n && !IsMarkupBlank(s[p + 2]) && !IsLineEnd(s[p + 2])) return literal();
      }
      const int8_t code = c == '/' ? kStyleItalic : c == '_' ? kStyleUnderline
                          : c == '^' ? kStyleSuperscript : kStyleSubscript;
      if (StyleDisabled(code, flags) || !(s0or2 || s3or5)) return literal();
      t->style_code = code;
      return give(kTokStyle, p + 2);
    }
    case '-': {
      if (!s3or5 || (flags & kMarkupNoRule) != 0) return literal();
      int32_t q = p;
      while (q < n && s[q] == '-') ++q;
      // Four dashes or more make a rule; "---" stays text.
      return q - p >= 4 ? give(kTokRule, q) : literal();
    }
    case ':': {
      if (verbatim) return literal();
      const int32_t inner = depth > 0 ? lists[depth - 1] : 0;
      if (state == kStateInline) {
        // Within a term the colon starts its description on the same line, as in "; term : text".
        if (depth > 0 && inner == kListTerm) return give(kTokDescription, SkipBlanks(s, n, p + 1));
        return literal();
      }
      if (state == kStateLineStart) {
        // On a new line the colon continues a definition list. No marker_count is set, which tells
        // the parser to keep the last count.
        if (depth > 0 && IsDefinition(inner)) return give(kTokDescription, SkipBlanks(s, n, p + 1));
        // Lists other than indented ones take a leading colon as text.
        if (depth > 0 && lists[0] != kListIndent) return literal();
      } else if (state != kStateBlockStart) {
        return literal();
      }
      if ((flags & kMarkupNoIndent) != 0) return literal();
      int32_t q = p;
      while (q < n && s[q] == ':') ++q;
      t->marker_count = q - p > 8 ? 8 : q - p;
      return give(kTokListRun, q);
    }
    case ';': {
      // Definitions begin at a line start and do not mix with an open list of another kind.
      if (!s3or5 || verbatim || (flags & kMarkupNoDefinitions) != 0) return literal();
      if (depth > 0 && !IsDefinition(lists[0])) return literal();
      int32_t q = p;
      const int32_t token = ListRun(s, n, &q, depth, lists, t);
      if (token < 0) return literal();
      return give(token, q);
    }
    case '=': {
      if (verbatim) return literal();
      int32_t q = p;
      while (q < n && s[q] == '=') ++q;
      if (s3or5) {
        int32_t level = q - p;
        // With kMarkupShiftHeadings a single "=" counts as level 2, so level 1 is not used by the
        // text.
        if (level == 1 && (flags & kMarkupShiftHeadings) != 0) level = 2;
        const int32_t highest = format->max_heading_level > 0 ? format->max_heading_level : 1;
        // Deeper headings take the format's deepest level: "=====" with a maximum of 3 gives level
        // 3.
        if (level > highest) level = highest;
        t->heading_level = level;
        return give(kTokHeading, q);
      }
      // Within a heading "=" is markup just at the end of the line; elsewhere it is part of the
      // title.
      if (state == kStateHeading && BlanksToLineEnd(s, n, q)) return give(kTokHeading, q);
      return literal();
    }
    case '\\':
      // Blanks behind the break are swallowed, so the new line does not begin with a space.
      if (next_same && !verbatim && (s0or2 || s3or5)) return give(kTokLineBreak, SkipBlanks(s, n, p + 2));
      return literal();
    case '[':
    case ']': {
      if (!next_same || verbatim || (flags & kMarkupNoLinks) != 0 || !(s0or2 || s3or5)) return literal();
      if (c == '[') return give(kTokLinkStart, p + 2);
      // "]]" is markup only while a link is open.
      if (!StyleOpen(styles, style_depth, kStyleLink)) return literal();
      return give(kTokLinkEnd, p + 2);
    }
    case '<': {
      if (!next_same || verbatim || (flags & kMarkupNoPlugins) != 0 || s1or4 || p + 2 >= n) return literal();
      const bool triple = s[p + 2] == '<';
      const int32_t end = p + (triple ? 3 : 2);
      // A plugin mark with nothing but blanks behind it on its line gets a token of its own, which
      // Parser::Plugin passes on as `block`.
      if (s3or5 && BlanksToLineEnd(s, n, end))
        return give(triple ? kTokPlugin3Line : kTokPluginLine, end);
      return give(triple ? kTokPlugin3 : kTokPlugin, end);
    }
    case '|': {
      if (verbatim || (flags & kMarkupNoTables) != 0) return literal();
      // In mid-line a bar is markup just inside a table cell; at a line start it may open a table.
      const bool in_cell = depth > 0 && IsCell(lists[depth - 1]);
      if (!(s3or5 || (state == kStateInline && in_cell))) return literal();
      const bool header = p + 1 < n && s[p + 1] == '=';
      const int32_t q = SkipBlanks(s, n, p + (header ? 2 : 1));
      // The closing bar of a row must not open an empty cell: in "|a|b|" the third bar is returned
      // as the line end. At the end of the text it yields no token, and the position moves to the
      // end.
      if (state == kStateInline) {
        if (q == n) {
          *position = q;
          return 0;
        }
        if (IsLineEnd(s[q])) return give(kTokLineEnd, s[q] == '\r' && q + 1 < n && s[q + 1] == '\n' ? q + 2 : q + 1);
      }
      return give(header ? kTokHeaderCell : kTokCell, q);
    }
    case '{':
    case '}': {
      const bool triple = p + 2 < n && s[p + 1] == c && s[p + 2] == c;
      // Of four closing braces the first is text, so "{{{a}}}}" gives "a}".
      if (c == '}' && triple && p + 3 < n && s[p + 3] == '}') return literal();
      if (triple) {
        if (s0or2) {
          // Inside verbatim text just the closing braces count, outside it just the opening ones,
          // so verbatim text does not nest.
          if ((verbatim && c == '}') || (!verbatim && c == '{')) {
            t->style_code = kStyleVerbatim;
            return give(kTokStyle, p + 3);
          }
          return literal();
        }
        if (s3or5) {
          if (c == '}') return literal();
          // Three braces alone on a line open a preformatted block; with text behind them they are
          // an inline verbatim style.
          if (BlanksToLineEnd(s, n, p + 3)) return give(kTokPreDelimiter, p + 3);
          t->style_code = kStyleVerbatim;
          return give(kTokStyle, p + 3);
        }
        // A preformatted block can be closed just at the start of a line.
        if (state == kStatePreLineStart && c == '}') return give(kTokPreDelimiter, p + 3);
        return literal();
      }
      if (!next_same || verbatim || (flags & kMarkupNoImages) != 0 || s1or4) return literal();
      // "}}" is markup only while an image is open, and "{{" only while none is.
      if (c == '}')
        return StyleOpen(styles, style_depth, kStyleImage) ? give(kTokImageEnd, p + 2) : literal();
      if (StyleOpen(styles, style_depth, kStyleImage)) return literal();
      return give(kTokImageStart, p + 2);
    }
    case '~':
      if (verbatim || (flags & kMarkupNoTilde) != 0 || s1or4) return literal();
      // The token covers both bytes. The parser writes the byte in front of the position, so "~*"
      // writes "*" and the tilde disappears. Before a blank, a line end or the end of the text the
      // tilde is written itself.
      if (p + 1 < n && !IsLineEnd(s[p + 1]) && !IsMarkupBlank(s[p + 1])) return give(kTokChar, p + 2);
      return literal();
    default: return literal();
  }
}

namespace {

// The tag of a single item, passed to the block hook. Cells and descriptions have tags of their
// own here, while ListTag gives one per list.
const char* KindTag(int32_t kind) {
  switch (kind) {
    case kListBullet: return "*";
    case kListTerm: return ";";
    case kListDescription: return ";:";
    case kListIndent: return ":";
    case kListCell: return "|";
    case kListHeaderCell: return "|=";
    default: return "#";
  }
}
// The tag of a whole list level (section hooks).
const char* ListTag(int32_t kind) {
  if (IsDefinition(kind)) return ";";
  if (IsCell(kind)) return "|";
  return KindTag(kind);
}

// The block parser. Run reads a token, Token acts on it by state, and the functions between write
// templates and call hooks. Its int functions return 0 to go on; another value ends the conversion
// and is passed up unchanged. The lists stand in the context, where templates and callbacks can
// read them.
struct Parser {
  MarkupContext* ctx;
  const MarkupFormat* f;
  int32_t state = kStateBlockStart;
  // Codes of the open styles, innermost last; a link or an image counts as a style here.
  int8_t styles[kMaxStyles] = {};
  int32_t style_depth = 0;
  // Tells HeadingBegin which section hooks still need their end call.
  uint32_t section_bits = 0;     // bit L: section of level L open
  // The level is the index, so entry 0 stays unused.
  int32_t counters[3] = {};      // heading counters of levels 1 and 2
  int32_t previous_heading = 0;
  int32_t heading_level = 0;     // of the heading being written
  // Markers of the last list run; a later line with a description closes the levels deeper than
  // this.
  int32_t last_marker_count = 0;
  int32_t mirrored = 0;
  // Up to this position AutoConvert stays idle, so the result of a callback is not converted
  // again.
  int32_t auto_end = 0;
  // Where the current token began. Hooks report it, and a token that ends a table is read again
  // from here.
  int32_t token_pos = 0;
  char* halves[2] = {};
  int32_t expansions = 0;
  int64_t reparsed = 0;  // bytes of expansions handed back to the parser
  int64_t carried = 0;   // bytes of the rest of the text moved behind them

  // Counts one expansion of the output from start on before it is parsed
  // again; kMarkupNoRoom once the expansions would make the conversion's
  // work grow past what the buffer bounds. Each expansion moves the rest of
  // the text and parses its own bytes again, so plugins nested in each
  // other's text would parse the whole rest once per plugin, and many small
  // ones would move the rest once each: the work stays within a multiple
  // of the buffer instead, and a larger buffer allows more.
  int CountExpansion(int32_t start) {
    // A plugin whose text expands to itself would never end.
    if (++expansions > 100000) return kMarkupNoRoom;
    // The bytes written from start on are the ones that will be parsed again.
    reparsed += ctx->output_length - start;
    carried += ctx->source_length - ctx->position;
    const int64_t room = ctx->capacity;
    // With a capacity of 1000 bytes the limits are 4000 bytes parsed again and 1024000 bytes
    // moved. Both products are formed in 64 bits.
    if (reparsed > kReparsedPerRoom * room || carried > kCarriedPerRoom * room) return kMarkupNoRoom;
    return 0;
  }
  static constexpr int64_t kReparsedPerRoom = 4;
  static constexpr int64_t kCarriedPerRoom = 1024;

  int32_t Abs(int32_t p) const { return p + ctx->position_adjust; }

  // Appends bytes as they stand; the column counts them.
  int Raw(const char* bytes, int32_t n) {
    // AppendOutputText sets the column to 0, so it is saved and counted on here; without this,
    // wrapping would not see these bytes.
    const int32_t column = ctx->column;
    if (AppendOutputText(ctx, bytes, n) != 0) return kMarkupNoRoom;
    ctx->column = column + n;
    return 0;
  }

  // A format without the hook costs nothing. Otherwise the lines are counted up first, so that the
  // hook gets the current line number.
  int Hook(MarkupStructureHook hook, int32_t level, int32_t index, int begin, const char* tag) {
    if (hook == nullptr) return 0;
    CountSourceLines(ctx);
    return hook(level, index, begin, tag, Abs(token_pos), ctx->line, ctx, f->hook_data);
  }
  int Block(int32_t level, int32_t index, int begin, const char* tag) {
    return Hook(f->block_hook, level, index, begin, tag);
  }
  int Section(int32_t level, int32_t index, int begin, const char* tag) {
    return Hook(f->section_hook, level, index, begin, tag);
  }
  // Expands a template without wrapping. Preformatted blocks use it, as a line break put into them
  // would change the text.
  int Put(const char* text) {
    if (!ExpandTemplate(text, -1, ctx->escape, ctx)) return kMarkupNoRoom;
    return 0;
  }
  // Wraps after the whole template is written, so the break may fall in text written earlier on
  // the same line.
  int PutWrap(const char* text) {
    if (const int rc = Put(text); rc != 0) return rc;
    return WrapOutputLine(ctx, f);
  }
  int Wrap() { return WrapOutputLine(ctx, f); }

  // Needs an open list. It returns a reference because callers change the kind in place, from term
  // to description for example.
  int32_t& Inner() { return ctx->lists[ctx->list_depth - 1]; }
  int32_t IndexOf(int32_t kind) const { return IsOrdered(kind) ? kind : 0; }

  // The hook runs before the template is written, so what it appends stands in front of the
  // paragraph; EndBlock ends in the reverse order.
  int ParagraphStart() {
    if (const int rc = Block(0, 0, 1, "p"); rc != 0) return rc;
    return PutWrap(f->para_begin);
  }

  int Character() {
    // The token's byte is the one just in front of the position, also for an escaped byte such as
    // "~*".
    if (f->position_hook != nullptr)
      if (const int rc = f->position_hook(Abs(ctx->position - 1), ctx, f->position_hook_data); rc != 0)
        return rc;
    if (f->char_writer != nullptr) {
      int32_t p = ctx->position - 1;
      if (const int rc = f->char_writer(ctx->source, ctx->source_length, &p, ctx, f->char_writer_data); rc != 0)
        return rc;
      // A writer may use up more than one byte. WriteRtfChar takes both bytes of "é", so the
      // position moves on to its end, but not past the source.
      if (p > ctx->position) ctx->position = p > ctx->source_length ? ctx->source_length : p;
    } else {
      if (Raw(ctx->source + ctx->position - 1, 1) != 0) return kMarkupNoRoom;
    }
    return Wrap();
  }

  int WordSpace() { return PutWrap(f->word_space); }

  int CloseStyles() { return CloseAllStyles(styles, &style_depth, token_pos, f, ctx); }

  // The item begin template of a kind.
  const char* ItemBegin(int32_t kind) const {
    switch (kind) {
      case kListBullet: return f->bullet_item_begin;
      case kListTerm: return f->term_begin;
      case kListDescription: return f->desc_begin;
      case kListIndent: return f->indent_para_begin;
      default: return f->ordered_item_begin;
    }
  }
  // The begin and end templates of the list a kind of item belongs to.
  using Template = const char* MarkupFormat::*;
  // Begin and end are chosen together, so a list closes with the template that matches its
  // opening. Terms and descriptions share one list, and so do both kinds of cell.
  static std::pair<Template, Template> ListTemplates(int32_t kind) {
    switch (kind) {
      case kListBullet: return {&MarkupFormat::bullet_begin, &MarkupFormat::bullet_end};
      case kListTerm: case kListDescription:
        return {&MarkupFormat::deflist_begin, &MarkupFormat::deflist_end};
      case kListIndent: return {&MarkupFormat::indent_begin, &MarkupFormat::indent_end};
      case kListCell: case kListHeaderCell:
        return {&MarkupFormat::table_begin, &MarkupFormat::table_end};
      default: return {&MarkupFormat::ordered_begin, &MarkupFormat::ordered_end};
    }
  }
  const char* ListBegin(int32_t kind) const { return f->*ListTemplates(kind).first; }
  const char* ListEnd(int32_t kind) const { return f->*ListTemplates(kind).second; }
  // Item end written around a nested list (no hook).
  const char* NestedItemEnd(int32_t kind) const {
    switch (kind) {
      case kListBullet: return f->bullet_item_end;
      // A term gives way to a description before a list is nested in it, so the item around the
      // list ends as a description in both cases.
      case kListTerm: case kListDescription: return f->desc_end;
      // A null template writes nothing.
      case kListIndent: return nullptr;
      default: return f->ordered_item_end;
    }
  }

  // Closes the innermost list level.
  int CloseLevel() {
    const int32_t d = ctx->list_depth;
    const int32_t kind = Inner();
    const int32_t level = ctx->level, index = ctx->index;
    // Templates can read level and index, so they are set for the closing list and restored at the
    // end. Tables report level 0.
    ctx->level = IsCell(kind) ? 0 : d;
    ctx->index = IndexOf(kind);
    if (const int rc = PutWrap(ListEnd(kind)); rc != 0) return rc;
    if (const int rc = Section(IsCell(kind) ? 0 : d, 0, 0, ListTag(kind)); rc != 0) return rc;
    // The level goes after its end template and hook, since both need its kind.
    --ctx->list_depth;
    // With nest_lists the item of the outer level was left open around this list and is ended now.
    if (f->nest_lists && ctx->list_depth > 0) {
      const int32_t outer = Inner();
      ctx->level = ctx->list_depth;
      ctx->index = IndexOf(outer);
      if (const int rc = PutWrap(NestedItemEnd(outer)); rc != 0) return rc;
    }
    ctx->level = level;
    ctx->index = index;
    return 0;
  }

  // Ends the open paragraph or list item: first the end template, then the hook. The item's list
  // stays open unless close_lists is set, in which case all levels are closed from the inside out.
  // Styles must be closed before.
  int EndBlock(bool close_lists) {
    const int32_t level = ctx->level, index = ctx->index;
    const int32_t d = ctx->list_depth;
    if (d == 0) {
      if (const int rc = PutWrap(f->para_end); rc != 0) return rc;
      if (const int rc = Block(0, 0, 0, "p"); rc != 0) return rc;
    } else {
      // A reference, because ending an ordered item counts its number up in place.
      int32_t& kind = Inner();
      ctx->level = d;
      ctx->index = IndexOf(kind);
      int rc = 0;
      switch (kind) {
        case kListBullet:
          if ((rc = PutWrap(f->bullet_item_end)) == 0) rc = Block(d, 0, 0, "*");
          break;
        case kListTerm:
          if ((rc = PutWrap(f->term_end)) == 0) rc = Block(d, 0, 0, ";");
          break;
        case kListDescription:
          if ((rc = PutWrap(f->desc_end)) == 0) rc = Block(d, 0, 0, ";:");
          break;
        case kListIndent:
          if ((rc = PutWrap(f->indent_para_end)) == 0) rc = Block(d, 0, 0, ":");
          break;
        case kListCell:
        case kListHeaderCell: {
          const bool header = kind == kListHeaderCell;
          ctx->level = 0;
          // The last cell ends the row too: cell end, hook, then row end.
          if ((rc = PutWrap(header ? f->header_cell_end : f->cell_end)) == 0 &&
              (rc = Block(0, 0, 0, header ? "|=" : "|")) == 0)
            rc = PutWrap(f->row_end);
          break;
        }
        default: {
          // The end template and hook get the number of the item that ends, while the list already
          // holds the next one: after item 1 the kind is 2. At INT32_MAX the count stands still.
          const int32_t old = kind;
          if (kind < INT32_MAX) ++kind;
          ctx->index = old;
          if ((rc = PutWrap(f->ordered_item_end)) == 0) rc = Block(d, old, 0, "#");
          break;
        }
      }
      if (rc != 0) return rc;
      if (close_lists)
        while (ctx->list_depth > 0)
          if (const int r = CloseLevel(); r != 0) return r;
    }
    ctx->level = level;
    ctx->index = index;
    return 0;
  }

  int EndTheBlock() {
    // Styles are closed first, so that their end tags stand inside the block.
    if (const int rc = CloseStyles(); rc != 0) return rc;
    return EndBlock(true);
  }

  // Item begin of the innermost level.
  int ItemStart() {
    const int32_t n = ctx->list_depth;
    const int32_t kind = Inner();
    ctx->level = n;
    ctx->index = IndexOf(kind);
    if (const int rc = Block(n, ctx->index, 1, KindTag(kind)); rc != 0) return rc;
    const int rc = PutWrap(ItemBegin(kind));
    // Text between templates sees level and index 0.
    ctx->level = ctx->index = 0;
    return rc;
  }

  // An ordered list starts as kind 1, the number of its first item.
  static int32_t KindOfMarker(char m) {
    switch (m) {
      case '*': return kListBullet;
      case ';': return kListTerm;
      case ':': return kListIndent;
      default: return 1;
    }
  }

  int OpenLists(int32_t n) {
    // The tokenizer leaves the position just behind the run, so the last n bytes are the markers.
    // They must be located before SkipBlanks moves the position.
    const char* markers = ctx->source + ctx->position - n;
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t kind = KindOfMarker(markers[k - 1]);
      ctx->lists[k - 1] = kind;
      ctx->list_depth = k;
      ctx->level = k;
      ctx->index = IndexOf(kind);
      if (const int rc = Section(k, 0, 1, ListTag(kind)); rc != 0) return rc;
      if (const int rc = PutWrap(ListBegin(kind)); rc != 0) return rc;
      // With nested lists each outer level needs an item to hold the next list. "*#" writes the
      // bullet list, a bullet item and the ordered list, and ItemStart then adds the ordered item.
      // A definition list opens a description for this, not a term.
      if (f->nest_lists && k < n && kind != kListIndent)
        if (const int rc = PutWrap(kind == kListTerm ? f->desc_begin : ItemBegin(kind)); rc != 0)
          return rc;
    }
    ctx->list_depth = n;
    ctx->position = SkipBlanks(ctx->source, ctx->source_length, ctx->position);
    // Lines wrapped from here on are indented by the depth of the list.
    ctx->indentation = n * f->indent_step;
    return ItemStart();
  }

  // Starts an item at level n, coming from a paragraph or from a list of whatever depth: it ends
  // the old block, closes levels deeper than n, opens missing ones and begins the item. Levels
  // that stay open keep their kinds.
  int ChangeLists(int32_t n) {
    const char* markers = ctx->source + ctx->position - n;
    if (const int rc = CloseStyles(); rc != 0) return rc;
    int32_t d = ctx->list_depth;
    // When nested lists go deeper, the current item stays open so that the new list lies inside
    // it. Indented paragraphs are ended instead.
    const bool keep_open = f->nest_lists && n > d && d > 0 && Inner() != kListIndent;
    if (!keep_open)
      if (const int rc = EndBlock(false); rc != 0) return rc;
    // Going from depth 3 to 1 closes two levels; the level that remains gets a new item from
    // ItemStart.
    while (ctx->list_depth > n)
      if (const int rc = CloseLevel(); rc != 0) return rc;
    d = ctx->list_depth;
    bool first = true;
    while (d < n) {
      const int32_t kind = KindOfMarker(markers[d]);
      ctx->level = d + 1;
      ctx->index = 0;
      if (const int rc = Section(d + 1, 0, 1, ListTag(kind)); rc != 0) return rc;
      if (f->nest_lists && d >= 1) {
        int32_t& outer = ctx->lists[d - 1];
        ctx->level = d;
        ctx->index = IndexOf(outer);
        // From the second new level on, the level above was opened just now and has no item yet,
        // so one is begun to hold the list. The first new level lies in the item that was kept
        // open.
        if (!first) {
          const char* item = outer == kListTerm || outer == kListDescription ? f->desc_begin
                             : outer == kListIndent ? nullptr
                             : ItemBegin(outer);
          if (outer == kListTerm) outer = kListDescription;
          if (const int rc = PutWrap(item); rc != 0) return rc;
        }
        // A term cannot hold a list, so it is ended and a description takes its place. A level
        // handled just above is already marked as a description and does not come here again.
        if (outer == kListTerm) {
          if (const int rc = PutWrap(f->term_end); rc != 0) return rc;
          if (const int rc = PutWrap(f->desc_begin); rc != 0) return rc;
          outer = kListDescription;
        }
      }
      ctx->lists[d] = kind;
      ctx->list_depth = ++d;
      ctx->level = d;
      ctx->index = IndexOf(kind);
      if (const int rc = PutWrap(ListBegin(kind)); rc != 0) return rc;
      first = false;
    }
    ctx->level = ctx->index = 0;
    ctx->indentation = d * f->indent_step;
    ctx->position = SkipBlanks(ctx->source, ctx->source_length, ctx->position);
    // A new item of a definition list starts with a term again, even if the last one ended in a
    // description.
    if (d > 0 && Inner() == kListDescription) Inner() = kListTerm;
    return ItemStart();
  }

  int DescriptionAtLineStart() {
    ctx->level = ctx->list_depth;
    if (const int rc = CloseStyles(); rc != 0) return rc;
    if (const int rc = EndBlock(false); rc != 0) return rc;
    // A description belongs to the level of the last list run, so deeper levels are closed first.
    // One level is kept, because DescriptionBegin needs an open list.
    while (ctx->list_depth > last_marker_count && ctx->list_depth > 1)
      if (const int rc = CloseLevel(); rc != 0) return rc;
    return DescriptionBegin(true);
  }

  int DescriptionBegin(bool empty_term) {
    const int32_t d = ctx->list_depth;
    ctx->level = d;
    ctx->index = 0;
    // If the block before was a description, this one has no term of its own; a format that needs
    // one for each description can supply an empty term here.
    if (empty_term && Inner() != kListTerm && f->empty_term != nullptr)
      if (const int rc = PutWrap(f->empty_term); rc != 0) return rc;
    ctx->position = SkipBlanks(ctx->source, ctx->source_length, ctx->position);
    Inner() = kListDescription;
    if (const int rc = Block(d, 0, 1, ";:"); rc != 0) return rc;
    const int rc = PutWrap(f->desc_begin);
    ctx->level = 0;
    return rc;
  }

  // A table uses the first list level, so other lists must be closed before. Its hooks and
  // templates see level 0, not the depth of 1.
  int OpenTable(bool header) {
    ctx->lists[0] = header ? kListHeaderCell : kListCell;
    ctx->list_depth = 1;
    ctx->indentation = f->indent_step;
    ctx->level = 0;
    if (const int rc = Section(0, 0, 1, "|"); rc != 0) return rc;
    if (const int rc = PutWrap(f->table_begin); rc != 0) return rc;
    return RowStart(header);
  }

  // Begins a row together with its first cell; OpenTable uses it for the first row and Token for
  // later ones.
  int RowStart(bool header) {
    Inner() = header ? kListHeaderCell : kListCell;
    ctx->level = 0;
    if (const int rc = PutWrap(f->row_begin); rc != 0) return rc;
    if (const int rc = Block(0, 0, 1, header ? "|=" : "|"); rc != 0) return rc;
    return PutWrap(header ? f->header_cell_begin : f->cell_begin);
  }

  int NextCell(bool header) {
    // Removes the word space written in front of the bar, so "a |b" does not leave a blank at the
    // end of the first cell.
    while (ctx->output_length > 0 && ctx->output[ctx->output_length - 1] == ' ') {
      --ctx->output_length;
      --ctx->output_chars;
      if (ctx->column > 0) --ctx->column;
    }
    ctx->level = ctx->list_depth;
    if (const int rc = CloseStyles(); rc != 0) return rc;
    // The kind of the old cell decides how it is closed, the kind of the new one how it is opened,
    // so a header cell may be followed by a normal one.
    const bool was_header = Inner() == kListHeaderCell;
    if (const int rc = PutWrap(was_header ? f->header_cell_end : f->cell_end); rc != 0) return rc;
    if (const int rc = Block(0, 0, 0, was_header ? "|=" : "|"); rc != 0) return rc;
    if (const int rc = Block(0, 0, 1, header ? "|=" : "|"); rc != 0) return rc;
    if (const int rc = PutWrap(header ? f->header_cell_begin : f->cell_begin); rc != 0) return rc;
    ctx->level = 0;
    Inner() = header ? kListHeaderCell : kListCell;
    return 0;
  }

  int HeadingBegin(int32_t level) {
    // Ends the open sections from the previous level up to the new one, innermost first. After a
    // level 3 heading, a level 2 heading closes 3 and 2; after level 1, it closes nothing.
    for (int32_t k = previous_heading; k >= level; --k)
      if (k >= 1 && k <= 4 && (section_bits & (1u << k)) != 0)
        if (const int rc = Section(k, 0, 0, "="); rc != 0) return rc;
    if (level <= 4) {
      // Sections are tracked for levels 1 to 4. Opening one clears the bits of the deeper levels,
      // which the loop above has ended.
      section_bits |= 1u << level;
      for (int32_t k = level + 1; k <= 4; ++k) section_bits &= ~(1u << k);
    }
    if (level <= 2) {
      // Numbers start anew under each level 1 heading: levels 1, 2, 2, 1, 2 give 1, 1, 2, 2, 1.
      ++counters[level];
      if (level == 1) counters[2] = 0;
    }
    previous_heading = level;
    heading_level = level;
    ctx->level = level;
    // The counters run in any case, but templates and the hook see the number only if its flag is
    // set, and 0 otherwise.
    ctx->index = (level == 1 && (ctx->flags & kMarkupNumberLevel1) != 0)   ? counters[1]
                 : (level == 2 && (ctx->flags & kMarkupNumberLevel2) != 0) ? counters[2]
                                                                           : 0;
    if (const int rc = Section(level, 0, 1, "="); rc != 0) return rc;
    if (const int rc = Block(level, ctx->index, 1, "="); rc != 0) return rc;
    if (const int rc = PutWrap(f->heading_begin); rc != 0) return rc;
    ctx->indentation = 0;
    ctx->level = ctx->index = 0;
    ctx->position = SkipBlanks(ctx->source, ctx->source_length, ctx->position);
    return 0;
  }

  int HeadingEnd() {
    // HeadingBegin set the context's level back to 0, so the level is taken from the copy kept
    // since then.
    ctx->level = heading_level;
    if (const int rc = CloseStyles(); rc != 0) return rc;
    if (const int rc = PutWrap(f->heading_end); rc != 0) return rc;
    if (const int rc = Block(heading_level, 0, 0, "="); rc != 0) return rc;
    ctx->level = 0;
    return 0;
  }

  int PreBegin(bool skip_line_end) {
    if (const int rc = Block(0, 0, 1, "{{{"); rc != 0) return rc;
    if (const int rc = Put(f->pre_begin); rc != 0) return rc;
    if (skip_line_end) {
      // Passes one CR and one LF, whichever are there, so the line end behind the opening braces
      // does not produce an empty first line.
      if (ctx->position < ctx->source_length && ctx->source[ctx->position] == '\r') ++ctx->position;
      if (ctx->position < ctx->source_length && ctx->source[ctx->position] == '\n') ++ctx->position;
    }
    state = kStatePreLineStart;
    return 0;
  }

  int PreEnd() {
    if (const int rc = Put(f->pre_end); rc != 0) return rc;
    return Block(0, 0, 0, "{{{");
  }

  // Writes a byte that need not stand in the source, such as the blanks a tab becomes. The writer
  // therefore gets a text of one byte and cannot look ahead.
  int PreChar(char c) {
    if (f->pre_char_writer != nullptr) {
      char one[1] = {c};
      int32_t p = 0;
      return f->pre_char_writer(one, 1, &p, ctx, f->pre_char_writer_data);
    }
    return Raw(&c, 1);
  }

  int PreSourceChar() {
    if (f->pre_char_writer != nullptr) {
      // Here the writer gets the whole source, so that it can look ahead, as
      // WriteLatexVerbatimChar does, or use up several bytes.
      int32_t p = ctx->position - 1;
      if (const int rc = f->pre_char_writer(ctx->source, ctx->source_length, &p, ctx,
                                            f->pre_char_writer_data);
          rc != 0)
        return rc;
      if (p > ctx->position) ctx->position = p > ctx->source_length ? ctx->source_length : p;
      return 0;
    }
    return Raw(ctx->source + ctx->position - 1, 1);
  }

  int Plugin(int32_t token) {
    // What the plugin writes lies from here to the end of the output. If `again` comes back set,
    // that part is counted and then handed to ReparseExpansion to be parsed as markup.
    const int32_t start = ctx->output_length;
    bool again = false;
    const bool block = token == kTokPluginLine || token == kTokPlugin3Line;
    const bool triple = token == kTokPlugin3 || token == kTokPlugin3Line;
    if (const int rc = RunPlugin(block, triple, ctx->flags, f, ctx, &again); rc != 0) return rc;
    if (!again) return 0;
    if (const int rc = CountExpansion(start); rc != 0) return rc;
    return ReparseExpansion(&ctx->source, &ctx->source_length, ctx, &mirrored, start);
  }

  // For a plugin that is not found both this and PluginIsInline are false, so neither can stand
  // for the negation of the other.
  bool PluginIsBlock(int32_t token) const {
    const bool triple = token == kTokPlugin3 || token == kTokPlugin3Line;
    const int32_t k = FindPlugin(ctx->source, ctx->source_length, ctx->position, triple, f);
    return k >= 0 && (f->plugins[k].flags & kPluginBlock) != 0;
  }
  bool PluginIsInline(int32_t token) const {
    const bool triple = token == kTokPlugin3 || token == kTokPlugin3Line;
    const int32_t k = FindPlugin(ctx->source, ctx->source_length, ctx->position, triple, f);
    return k >= 0 && (f->plugins[k].flags & kPluginBlock) == 0;
  }

  // Offers the current position to the format's callbacks before each token. The first that
  // returns nonzero wins, and what it wrote is parsed as markup. The list ends at a null callback.
  int AutoConvert() {
    if (state == kStatePreLine || state == kStatePreLineStart) return 0;
    if ((ctx->flags & kMarkupNoPlugins) != 0 || f->auto_converts == nullptr) return 0;
    if (ctx->position < auto_end) return 0;
    for (const AutoConvertEntry* e = f->auto_converts; e->callback != nullptr; ++e) {
      const int32_t start = ctx->output_length;
      int32_t p = ctx->position;
      if (e->callback(ctx->source, ctx->source_length, &p, ctx, e->data) != 0) {
        ctx->position = p > ctx->position ? p : ctx->position;
        if (const int rc = CountExpansion(start); rc != 0) return rc;
        // Taken before ReparseExpansion, which gets the context and may change its output length.
        const int32_t produced = ctx->output_length - start;
        if (const int rc = ReparseExpansion(&ctx->source, &ctx->source_length, ctx, &mirrored, start); rc != 0)
          return rc;
        auto_end = start + produced;
        return 0;
      }
    }
    return 0;
  }

  int Token(const MarkupTokenInfo& t);
  int Run();
};

// The style a style-marker, link-end or image-end token toggles.
int8_t StyleCodeOf(const MarkupTokenInfo& t) {
  if (t.token == kTokLinkEnd) return kStyleLink;
  if (t.token == kTokImageEnd) return kStyleImage;
  return static_cast<int8_t>(t.style_code);
}

// Acts on one token according to the state and sets the next state. The token's bytes are already
// behind ctx->position. A token that has no meaning in the current state ends the conversion with
// kMarkupInconsistent.
int Parser::Token(const MarkupTokenInfo& t) {
  const int32_t tok = t.token;
  switch (state) {
    case kStateBlockStart:
      switch (tok) {
        // Blank lines and leading blanks between blocks write nothing.
        case kTokSpace: case kTokTab: case kTokLineEnd: return 0;
        case kTokChar:
          if (const int rc = ParagraphStart(); rc != 0) return rc;
          state = kStateInline;
          return Character();
        case kTokHeading:
          state = kStateHeading;
          return HeadingBegin(t.heading_level);
        case kTokLineBreak:
          if (const int rc = ParagraphStart(); rc != 0) return rc;
          state = kStateInline;
          return PutWrap(f->line_break);
        case kTokListRun:
          last_marker_count = t.marker_count;
          state = kStateInline;
          return OpenLists(t.marker_count);
        case kTokCell: case kTokHeaderCell:
          state = kStateInline;
          return OpenTable(tok == kTokHeaderCell);
        case kTokRule:
          if (const int rc = Block(0, 0, 1, "----"); rc != 0) return rc;
          if (const int rc = PutWrap(f->rule); rc != 0) return rc;
          return Block(0, 0, 0, "----");
        case kTokPreDelimiter: return PreBegin(true);
        case kTokStyle:
          if (const int rc = ParagraphStart(); rc != 0) return rc;
          state = kStateInline;
          return ToggleStyle(styles, &style_depth, static_cast<int8_t>(t.style_code), token_pos, f, ctx);
        case kTokLinkStart: case kTokImageStart:
          if (const int rc = ParagraphStart(); rc != 0) return rc;
          state = kStateInline;
          return BeginLinkOrImage(tok == kTokImageStart, styles, &style_depth, token_pos, f, ctx);
        case kTokPlugin: case kTokPluginLine: case kTokPlugin3: case kTokPlugin3Line:
          // Inline plugins need a paragraph around their output; for others the parser stays at
          // the block start.
          if (PluginIsInline(tok)) {
            if (const int rc = ParagraphStart(); rc != 0) return rc;
            state = kStateInline;
          }
          return Plugin(tok);
        default: return kMarkupInconsistent;
      }
    case kStateLineStart: {
      // Taken before the block is ended, since closing the lists removes the cell that Inner
      // refers to.
      const bool in_table = ctx->list_depth > 0 && IsCell(Inner());
      // A line of a table that starts with anything but a cell ends the table.
      if (in_table && tok != kTokCell && tok != kTokHeaderCell && tok != kTokSpace && tok != kTokTab) {
        if (const int rc = EndTheBlock(); rc != 0) return rc;
        ctx->indentation = 0;
        state = kStateBlockStart;
        if (tok != kTokLineEnd) ctx->position = token_pos;  // read again at block start
        return 0;
      }
      switch (tok) {
        case kTokSpace: case kTokTab: return 0;
        // The line end before brought the parser to this state, so a second one means a blank
        // line, which ends the block and all open lists.
        case kTokLineEnd:
          if (const int rc = EndTheBlock(); rc != 0) return rc;
          ctx->indentation = 0;
          state = kStateBlockStart;
          return 0;
        case kTokChar:
          // With this flag each line of text becomes a paragraph of its own; without it the line
          // end counts as a space between words.
          if ((ctx->flags & kMarkupLineParagraphs) != 0) {
            if (const int rc = EndTheBlock(); rc != 0) return rc;
            if (const int rc = ParagraphStart(); rc != 0) return rc;
            ctx->indentation = 0;
          } else if (const int rc = WordSpace(); rc != 0) {
            return rc;
          }
          state = kStateInline;
          return Character();
        case kTokHeading:
          if (const int rc = EndTheBlock(); rc != 0) return rc;
          state = kStateHeading;
          return HeadingBegin(t.heading_level);
        case kTokLineBreak: return PutWrap(f->line_break);
        case kTokListRun:
          last_marker_count = t.marker_count;
          state = kStateInline;
          return ChangeLists(t.marker_count);
        case kTokDescription:
          // A colon read without a list run has count 0 and belongs to the level of the run before
          // it.
          if (t.marker_count > 0) last_marker_count = t.marker_count;
          state = kStateInline;
          return DescriptionAtLineStart();
        case kTokCell: case kTokHeaderCell:
          state = kStateInline;
          if (in_table) {
            if (const int rc = CloseStyles(); rc != 0) return rc;
            // Ends the last cell and its row but leaves the table open for the next row.
            if (const int rc = EndBlock(false); rc != 0) return rc;
            return RowStart(tok == kTokHeaderCell);
          }
          if (const int rc = EndTheBlock(); rc != 0) return rc;
          return OpenTable(tok == kTokHeaderCell);
        case kTokRule:
          if (const int rc = EndTheBlock(); rc != 0) return rc;
          if (const int rc = Block(0, 0, 1, "----"); rc != 0) return rc;
          if (const int rc = PutWrap(f->rule); rc != 0) return rc;
          if (const int rc = Block(0, 0, 0, "----"); rc != 0) return rc;
          ctx->indentation = 0;
          state = kStateBlockStart;
          return 0;
        case kTokPreDelimiter:
          if (const int rc = EndTheBlock(); rc != 0) return rc;
          return PreBegin(true);
        case kTokStyle: case kTokLinkEnd: case kTokImageEnd: {
          if (const int rc = WordSpace(); rc != 0) return rc;
          state = kStateInline;
          const int8_t code = StyleCodeOf(t);
          return ToggleStyle(styles, &style_depth, code, token_pos, f, ctx);
        }
        case kTokLinkStart: case kTokImageStart:
          if (const int rc = WordSpace(); rc != 0) return rc;
          state = kStateInline;
          return BeginLinkOrImage(tok == kTokImageStart, styles, &style_depth, token_pos, f, ctx);
        case kTokPlugin: case kTokPluginLine: case kTokPlugin3: case kTokPlugin3Line:
          if (PluginIsBlock(tok)) {
            if (const int rc = EndTheBlock(); rc != 0) return rc;
            state = kStateBlockStart;
          } else {
            if (const int rc = WordSpace(); rc != 0) return rc;
            state = kStateInline;
          }
          return Plugin(tok);
        default: return kMarkupInconsistent;
      }
    }
    case kStateInline:
      switch (tok) {
        case kTokChar: return Character();
        case kTokSpace: case kTokTab: {
          // Several blanks become one word space. At the end of a line none is written, because a
          // next line that continues the text writes its own.
          ctx->position = SkipBlanks(ctx->source, ctx->source_length, ctx->position);
          if (ctx->position >= ctx->source_length || IsLineEnd(ctx->source[ctx->position])) return 0;
          return WordSpace();
        }
        // Nothing is written yet: the next line decides whether the block goes on or ends.
        case kTokLineEnd: state = kStateLineStart; return 0;
        case kTokLineBreak: return PutWrap(f->line_break);
        case kTokDescription:
          ctx->level = ctx->list_depth;
          if (const int rc = CloseStyles(); rc != 0) return rc;
          if (const int rc = EndBlock(false); rc != 0) return rc;
          return DescriptionBegin(false);
        case kTokCell: case kTokHeaderCell: return NextCell(tok == kTokHeaderCell);
        case kTokStyle: case kTokLinkEnd: case kTokImageEnd: {
          const int8_t code = StyleCodeOf(t);
          return ToggleStyle(styles, &style_depth, code, token_pos, f, ctx);
        }
        case kTokLinkStart: case kTokImageStart:
          return BeginLinkOrImage(tok == kTokImageStart, styles, &style_depth, token_pos, f, ctx);
        case kTokPlugin: case kTokPluginLine: case kTokPlugin3: case kTokPlugin3Line:
          if (PluginIsBlock(tok)) {
            // A block plugin cannot stand inside a paragraph or item, so the open one is ended
            // first.
            if (const int rc = EndTheBlock(); rc != 0) return rc;
            state = kStateBlockStart;
          }
          return Plugin(tok);
        default: return kMarkupInconsistent;
      }
    case kStateHeading:
      switch (tok) {
        case kTokChar: return Character();
        case kTokSpace: case kTokTab:
          if (ctx->position >= ctx->source_length || IsLineEnd(ctx->source[ctx->position])) return 0;
          return WordSpace();
        // Closing equals signs and the line end both end the heading. After the signs, the line
        // end itself is met at block start and ignored.
        case kTokLineEnd: case kTokHeading:
          state = kStateBlockStart;
          return HeadingEnd();
        case kTokLineBreak: return PutWrap(f->line_break);
        case kTokStyle: case kTokLinkEnd: case kTokImageEnd: {
          const int8_t code = StyleCodeOf(t);
          return ToggleStyle(styles, &style_depth, code, token_pos, f, ctx);
        }
        case kTokLinkStart: case kTokImageStart:
          return BeginLinkOrImage(tok == kTokImageStart, styles, &style_depth, token_pos, f, ctx);
        case kTokPlugin: case kTokPluginLine: case kTokPlugin3: case kTokPlugin3Line:
          return Plugin(tok);
        default: return kMarkupInconsistent;
      }
    case kStatePreLineStart:
      if (tok == kTokPreDelimiter) {
        state = kStateBlockStart;
        return PreEnd();
      }
      // The line is begun by its first token, which is then handled as part of the line below. An
      // empty line thus gets its begin and end templates as well.
      if (const int rc = Put(f->pre_line_begin); rc != 0) return rc;
      state = kStatePreLine;
      if (tok == kTokSpace) {
        int32_t q = ctx->position;
        while (q < ctx->source_length && ctx->source[q] == ' ') ++q;
        // Drops one blank before the braces, so text can hold a line of closing braces without
        // ending the block; further blanks are kept.
        if (q + 2 < ctx->source_length && ctx->source[q] == '}' && ctx->source[q + 1] == '}' &&
            ctx->source[q + 2] == '}')
          return 0;  // " }}}" writes "}}}"
      }
      // Calls itself with the new state, so it goes one level deep.
      return Token(t);
    case kStatePreLine:
      switch (tok) {
        case kTokChar: return PreSourceChar();
        case kTokSpace: return PreChar(' ');
        case kTokTab: {
          // Writes at least one blank, then fills up to the next multiple of 4: a tab at column 5
          // gives three blanks, at column 4 it gives four.
          int rc = PreChar(' ');
          while (rc == 0 && ctx->column % 4 != 0) rc = PreChar(' ');
          return rc;
        }
        case kTokLineEnd:
          state = kStatePreLineStart;
          return Put(f->pre_line_end);
        default: return kMarkupInconsistent;
      }
    default: return kMarkupInconsistent;
  }
}

int Parser::Run() {
  MarkupTokenInfo t;
  while (ctx->position < ctx->source_length) {
    // Stops early while there is still space for the closing zero that MarkupProcess writes.
    if (int64_t{ctx->output_length} + 2 >= ctx->capacity) return kMarkupNoRoom;
    if (const int rc = AutoConvert(); rc != 0) return rc;
    // AutoConvert may have replaced the source and moved the position, so the end is tested again.
    if (ctx->position >= ctx->source_length) break;
    token_pos = ctx->position;
    // Just the innermost style counts, as nothing else can be opened inside verbatim text.
    const bool verbatim = style_depth > 0 && styles[style_depth - 1] == kStyleVerbatim;
    if (NextMarkupToken(ctx->source, ctx->source_length, &ctx->position, state, verbatim,
                        ctx->list_depth, ctx->lists, styles, style_depth, f, &t, ctx->flags) == 0)
      break;
    if (const int rc = Token(t); rc != 0) return rc;
  }
  // The text may end anywhere, so whatever is still open is closed here as its state requires; at
  // block start nothing is.
  switch (state) {
    case kStateInline:
    case kStateLineStart:
      if (const int rc = EndTheBlock(); rc != 0) return rc;
      break;
    case kStatePreLine:
      // The last line has no line end of its own, so it is ended before the block. In
      // kStatePreLineStart that has already happened.
      if (const int rc = Put(f->pre_line_end); rc != 0) return rc;
      if (const int rc = PreEnd(); rc != 0) return rc;
      break;
    case kStateHeading:
      if (const int rc = HeadingEnd(); rc != 0) return rc;
      break;
    case kStatePreLineStart:
      if (const int rc = PreEnd(); rc != 0) return rc;
      break;
    default: break;
  }
  if ((ctx->flags & kMarkupFragment) == 0)
    if (const int rc = Put(f->doc_end); rc != 0) return rc;
  return 0;
}

}  // namespace

// Converts text into the caller's buffer and returns 0 on success. Nothing is allocated here: the
// result stays in that buffer and lasts as long as it does. A null format means MarkupTextFormat.
int MarkupProcess(const char* text, int32_t length, char* buffer, int32_t buffer_size,
                  uint32_t flags, const char* newline, const MarkupFormat* format,
                  int32_t font_size, const char** output, int32_t* output_length,
                  int32_t* output_chars) {
  // Cleared first, so that after a failure the caller finds null and zero.
  if (output != nullptr) *output = nullptr;
  if (output_length != nullptr) *output_length = 0;
  if (output_chars != nullptr) *output_chars = 0;
  if (text == nullptr) length = 0;
  if (length < 0 || buffer == nullptr || buffer_size < 0) return kMarkupNoRoom;
  // Source and output get one half each: a buffer of 1000 bytes takes a text of up to 500 bytes,
  // and the result with its closing zero must fit the other 500.
  const int32_t capacity = buffer_size / 2;
  if (length > capacity) return kMarkupNoRoom;
  const MarkupFormat* f = format != nullptr ? format : &MarkupTextFormat;
  // The text is copied because expansions replace the source. memmove allows the caller's text to
  // lie in the same buffer.
  if (length > 0) std::memmove(buffer, text, static_cast<size_t>(length));
  MarkupContext ctx;
  ctx.source = buffer;
  ctx.source_length = length;
  ctx.output = buffer + capacity;
  ctx.capacity = capacity;
  ctx.format = f;
  // Up to two bytes are taken, enough for CR LF. A null or empty newline leaves the context's
  // default.
  if (newline != nullptr && newline[0] != 0) {
    ctx.newline[0] = newline[0];
    ctx.newline_length = 1;
    if (newline[1] != 0) {
      ctx.newline[1] = newline[1];
      ctx.newline_length = 2;
    }
  }
  ctx.escape = static_cast<char>(f->escape);
  ctx.flags = flags;
  ctx.font_size = font_size >= 1 ? font_size : f->default_font_size;
  ctx.heading_ids = (flags & kMarkupHeadingIds) != 0 ? 1 : 0;
  Parser parser{&ctx, f};
  // A fragment gets neither the begin nor the end template of a document; Run tests the same flag
  // at the end.
  if ((flags & kMarkupFragment) == 0)
    if (!ExpandTemplate(f->doc_begin, -1, ctx.escape, &ctx)) return kMarkupNoRoom;
  if (const int rc = parser.Run(); rc != 0) return rc;
  if (int64_t{ctx.output_length} + 1 >= ctx.capacity) return kMarkupNoRoom;
  // The zero is not counted in output_length.
  ctx.output[ctx.output_length] = 0;
  if (output != nullptr) *output = ctx.output;
  if (output_length != nullptr) *output_length = ctx.output_length;
  if (output_chars != nullptr) *output_chars = ctx.output_chars;
  return 0;
}

}  // namespace kvx
