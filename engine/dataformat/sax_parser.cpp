/*
 * Parses XML as a stream: SaxParse fills the input half of the caller's buffer through the read
 * callback and hands the front item to Markup or CharData, which report it through the callbacks
 * and call Consume. An item that is cut short answers kNeedMore; SaxParse then compacts the
 * buffer, reads more and tries again, restarting markup from its "<" but resuming text at the
 * saved position. The handlers share front, scan, pending and count, which keep front + pending <=
 * scan <= count. SaxInit must run before the setters, and a read callback and a buffer must be set
 * before SaxParse or SaxReadLine. Line mode uses the same buffer and refill step, and the memory
 * readers and UTF-8 helpers supply ready-made sources.
 */
#include "engine/dataformat/sax_parser.h"

#include <cstring>
#include <initializer_list>

namespace kvx {

namespace {

// What an item handler answers besides an error code: the item was
// consumed, or it is not complete in the buffered input yet.
constexpr int kItemDone = 0;
// Negative so that it cannot clash with SaxCode, whose error values are positive; SaxParse returns
// to its caller on any rc > 0 and keeps this value to itself.
constexpr int kNeedMore = -1;

constexpr char16_t kCdataOpen[] = u"<![CDATA[";
// Length without the closing NUL; CharData compares this many characters, so it has to change
// together with the literal.
constexpr int32_t kCdataOpenLength = 9;
// Each character is stored in a single char16_t, so a numeric reference above this value has no
// representation here.
constexpr int32_t kMaxCodePoint = 0xFFFF;

const SaxEntity kPredefinedEntities[] = {
    {"&lt;", "<"}, {"&amp;", "&"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {nullptr, nullptr},
};

// Indexed directly by SaxCode: the entry order must follow the enum values 0 to 26, and a new code
// needs its text at the same index.
const char* const kCodeTexts[] = {
    "",
    "Parsing interrupted",
    "SAX start document interrupted",
    "SAX end document interrupted",
    "SAX start element interrupted",
    "SAX end element interrupted",
    "SAX characters interrupted",
    "No read callback",
    "No buffer",
    "Not enough memory",
    "Read error",
    "Timeout",
    "Incomplete XML tag",
    "Incomplete CDATA",
    "Bad XML tag",
    "Bad XML attribute name",
    "XML attribute without value",
    "Incomplete XML attribute",
    "Malformed XML comment",
    "Incomplete XML entity",
    "Unknown XML entity",
    "Invalid literal XML entity",
    "Bad XML entity",
    "End of file",
    "No data",
    "HTTP error",
    "Unsupported XML feature",
};

// ASCII letters only. The name tests below build on it, so accented or other non-ASCII letters end
// a name instead of continuing it.
bool IsLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char16_t c) { return IsLetter(c) || c == '_'; }
bool IsNameChar(char16_t c) {
  return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}
bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Line breaks in text[from, to): CR, LF and CR LF each count once.
int32_t CountBreaks(const char16_t* text, int32_t from, int32_t to) {
  // For "a\r\nb\n" the result is 2: the CR counts and skips its LF, then the last LF counts.
  int32_t n = 0;
  for (int32_t i = from; i < to; ++i) {
    if (text[i] == '\n') {
      ++n;
    } else if (text[i] == '\r') {
      ++n;
      if (i + 1 < to && text[i + 1] == '\n') ++i;
    }
  }
  return n;
}

// Position of the first occurrence of the two or three characters in
// text[from, end), or -1.
int32_t Find(const char16_t* text, int32_t from, int32_t end, const char16_t* what, int32_t n) {
  for (int32_t i = from; i + n <= end; ++i) {
    int32_t k = 0;
    while (k < n && text[i + k] == what[k]) ++k;
    if (k == n) return i;
  }
  return -1;
}

// Characters of a NUL-terminated UTF-8 text, decoded into out (null: only
// counted).
int32_t DecodeUtf8Text(const char* text, char16_t* out) {
  // Runs in two passes for DecodeEntity: first with a null out to learn the length, then to write.
  // An invalid byte yields no character but still advances position by one, so the loop goes on
  // until it meets the NUL.
  int32_t position = 0, n = 0;
  for (;;) {
    char16_t c = 0;
    if (SaxDecodeUtf8Char(text, -1, &position, &c)) {
      if (out != nullptr) out[n] = c;
      ++n;
    } else if (text[position] == 0) {
      return n;
    }
  }
}

// The entity reference at text[at] ("&"), ending before end. On success
// *consumed is its length (";" included) and *produced the characters of its
// replacement written to out, which has room for `room` characters. A
// replacement never outgrows its reference, so decoding in place is safe.
int DecodeEntity(const SaxParser* p, const char16_t* text, int32_t at, int32_t end, char16_t* out,
                 int32_t room, int32_t* consumed, int32_t* produced) {
  // Nothing is written to out before the whole reference has been seen, so kNeedMore leaves the
  // text untouched and the caller can retry from the same "&".
  int32_t j = at + 1;
  if (j >= end) return kNeedMore;
  const bool numeric = text[j] == '#';
  if (numeric) ++j;
  int32_t semi = j;
  for (; semi < end && text[semi] != ';'; ++semi)
    if (!IsNameChar(text[semi])) return kSaxBadEntity;
  // Only name characters so far and no ";" yet: the rest of the reference may still arrive.
  if (semi >= end) return kNeedMore;
  *consumed = semi + 1 - at;
  // Example: "&#x41;" has consumed = 6; the digits 4 and 1 give 4 * 16 + 1 = 65, so out receives
  // "A" and produced is 1. Only a lower-case "x" selects hexadecimal.
  if (numeric) {
    const bool hex = j < semi && text[j] == 'x';
    if (hex) ++j;
    if (j == semi) return kSaxBadLiteralEntity;
    uint32_t value = 0;
    for (int32_t k = j; k < semi; ++k) {
      const char16_t c = text[k];
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return kSaxBadLiteralEntity;
      value = value * (hex ? 16 : 10) + digit;
      // Testing after every digit also keeps value from wrapping, however many digits follow: it
      // is at most 0xFFFF before the next multiplication.
      if (value > kMaxCodePoint) return kSaxBadLiteralEntity;
    }
    // A NUL would end a text early in the NUL-separated attribute list.
    if (value == 0) return kSaxBadLiteralEntity;
    if (room < 1) return kSaxNoMemory;
    out[0] = static_cast<char16_t>(value);
    *produced = 1;
    return kItemDone;
  }
  // The caller's table is searched first, so its entries win over predefined ones with the same
  // reference. It may be null, which the inner loop's test covers.
  for (const SaxEntity* table : {p->entities, kPredefinedEntities}) {
    for (const SaxEntity* e = table; e != nullptr && e->reference != nullptr; ++e) {
      const int32_t length = static_cast<int32_t>(std::strlen(e->reference));
      if (length != *consumed) continue;
      int32_t k = 0;
      while (k < length && text[at + k] == static_cast<unsigned char>(e->reference[k])) ++k;
      if (k != length) continue;
      const int32_t n = DecodeUtf8Text(e->replacement, nullptr);
      // Checked before anything is written: in place, a replacement longer than its reference
      // would overwrite input not yet read.
      if (n > length || n > room) return kSaxNoMemory;
      *produced = DecodeUtf8Text(e->replacement, out);
      return kItemDone;
    }
  }
  return kSaxUnknownEntity;
}

// Consumes the front of the buffered input through position `to`.
void Consume(SaxParser* p, int32_t to, int32_t breaks) {
  // With pending at 0 and scan equal to front, the next item starts fresh, which is the state
  // SaxParse requires before it looks for markup.
  p->front = to;
  p->scan = to;
  p->pending = 0;
  p->line += breaks;
}

// Moves the pending text to the start of the buffer and the undecoded input
// right after it.
void Compact(SaxParser* p) {
  // Closes two gaps: the consumed input before front, and the space between the decoded text and
  // scan that shrunken entities and CDATA markers leave. The pending text moves first; its new
  // place ends at or before scan, so it cannot overwrite undecoded input. With front 10, pending
  // 3, scan 20 and count 50, the result is front 0, scan 3 and count 33.
  char16_t* b = p->buffer;
  if (p->front > 0 && p->pending > 0)
    std::memmove(b, b + p->front, sizeof(char16_t) * static_cast<size_t>(p->pending));
  if (p->scan > p->pending)
    std::memmove(b + p->pending, b + p->scan, sizeof(char16_t) * static_cast<size_t>(p->count - p->scan));
  p->count = p->pending + (p->count - p->scan);
  p->front = 0;
  p->scan = p->pending;
}

// ---- Items ----------------------------------------------------------------------

// Character data from the front (after what is pending) up to the next "<"
// that does not open a CDATA section, decoded in place.
int CharData(SaxParser* p, bool at_end) {
  // Two positions walk the same buffer: in reads and out writes. Since out never passes in,
  // decoding needs no second buffer.
  char16_t* b = p->buffer;
  const int32_t end = p->count;
  int32_t out = p->front + p->pending;
  int32_t in = p->scan;
  // True only while nothing of this run has been taken. It tells a "<" that Markup has passed on
  // as text from one that ends the run.
  bool first = p->pending == 0 && in == p->front;
  // Saves both positions so that the next call continues where this one stopped. Without that,
  // text already decoded would be decoded again, and "&amp;lt;" would turn into "<".
  auto wait = [&]() {
    p->pending = out - p->front;
    p->scan = in;
    return kNeedMore;
  };
  while (in < end) {
    const char16_t c = b[in];
    if (c == '<') {
      int32_t k = 0;
      while (k < kCdataOpenLength && in + k < end && b[in + k] == kCdataOpen[k]) ++k;
      // The section's content is joined to the text around it without entity decoding. For
      // "a<![CDATA[<b>]]>c", close is 13 and n is 13 - 10 = 3, so the callback gets "a<b>c" in one
      // piece.
      if (k == kCdataOpenLength) {
        const int32_t close = Find(b, in + k, end, u"]]>", 3);
        if (close < 0) {
          if (at_end) return kSaxIncompleteCdata;
          return wait();
        }
        const int32_t n = close - (in + k);
        std::memmove(b + out, b + in + k, sizeof(char16_t) * static_cast<size_t>(n));
        out += n;
        in = close + 3;
        first = false;
        continue;
      }
      // All characters up to the end match the opening so far, even if that is only "<", so it
      // cannot yet be told whether a CDATA section or markup follows.
      if (in + k == end && !at_end) return wait();
      // A "<" that opens no markup at the very start is text.
      if (!first) break;
      b[out++] = b[in++];
    } else if (c == '&') {
      int32_t consumed = 0, produced = 0;
      const int rc = DecodeEntity(p, b, in, end, b + out, end - out, &consumed, &produced);
      if (rc == kNeedMore) {
        if (at_end) return kSaxEndOfFile;
        return wait();
      }
      if (rc != kItemDone) return rc;
      in += consumed;
      out += produced;
    } else {
      b[out++] = b[in++];
    }
    first = false;
  }
  // The text may go on in the next read. Holding it back gives one callback per run, at the price
  // that a run filling the whole input area ends in kSaxNoMemory.
  if (in >= end && !at_end) return wait();
  const int32_t length = out - p->front;
  // An empty run, such as an empty CDATA section, is consumed without a callback. A callback that
  // returns false leaves the run unconsumed.
  if (length > 0 && p->characters != nullptr &&
      !p->characters(b + p->front, length, p->user_data))
    return kSaxCharactersStop;
  Consume(p, in, CountBreaks(b, p->front, out));
  return kItemDone;
}

// A start, end or empty-element tag whose name begins at i (after "<", its
// blanks and a "/" of an end tag).
int Tag(SaxParser* p, int32_t i, bool is_end, bool at_end) {
  // Parser fields stay unchanged until the final Consume, and callbacks run only once the tag is
  // complete. A tag cut short can therefore be parsed again from its "<" without reporting
  // anything twice.
  const char16_t* b = p->buffer;
  const int32_t end = p->count;
  const int incomplete = at_end ? kSaxIncompleteTag : kNeedMore;
  auto read_name = [&](int32_t* start, int32_t* length) {
    // A name that touches the end of the input may continue in the next read, so it is not
    // accepted yet.
    if (i >= end) return incomplete;
    if (!IsNameStart(b[i])) return static_cast<int>(kSaxBadTag);
    *start = i;
    while (i < end && IsNameChar(b[i])) ++i;
    if (i >= end) return incomplete;
    *length = i - *start;
    return kItemDone;
  };
  auto skip_blanks = [&]() {
    while (i < end && IsBlank(b[i])) ++i;
    return i < end;
  };
  int32_t name = 0, name_length = 0;
  if (int rc = read_name(&name, &name_length)) return rc;
  if (b[i] == ':') {
    ++i;
    const int32_t prefixed = name;
    if (int rc = read_name(&name, &name_length)) return rc;
    // For "m:mi" the second read_name yields "mi" with length 2. Keeping the prefix adds the
    // distance 2 between the two starts, so the name is again "m:mi" with length 4.
    if (p->keep_prefixes) {
      name_length += name - prefixed;
      name = prefixed;
    }
  }
  if (!skip_blanks()) return incomplete;
  // The list is built right behind the buffered input and is rebuilt on each attempt. As count
  // never exceeds input_capacity, attribute_room characters remain after it. Input must not be
  // appended while a callback still uses the list.
  char16_t* list = p->buffer + end;
  const int32_t room = p->attribute_room;
  int32_t used = 0;
  if (!is_end) {
    while (b[i] != '>' && b[i] != '/') {
      // The name here may include colons, so attribute prefixes are kept whatever keep_prefixes
      // says.
      if (!IsNameStart(b[i])) return kSaxBadAttributeName;
      const int32_t start = i;
      while (i < end && (IsNameChar(b[i]) || b[i] == ':')) ++i;
      if (i >= end) return incomplete;
      if (used + (i - start) + 1 > room) return kSaxNoMemory;
      std::memcpy(list + used, b + start, sizeof(char16_t) * static_cast<size_t>(i - start));
      used += i - start;
      list[used++] = 0;
      if (!skip_blanks()) return incomplete;
      if (b[i] != '=') return kSaxAttributeWithoutValue;
      ++i;
      if (!skip_blanks()) return incomplete;
      // Only the same quote character closes the value, so the other kind may appear inside it.
      const char16_t quote = b[i];
      if (quote != '"' && quote != '\'') return kSaxAttributeWithoutValue;
      ++i;
      for (;;) {
        if (i >= end) return incomplete;
        if (b[i] == quote) break;
        // XML text has no NUL, and the list separates its texts with NULs.
        if (b[i] == 0) return kSaxBadTag;
        if (used + 3 > room) return kSaxNoMemory;
        if (b[i] == '&') {
          int32_t consumed = 0, produced = 0;
          // Decodes into the list and not in place: the tag's input has to stay as it was in case
          // the tag must be parsed again after a read. One character is held back for the NUL
          // after the value.
          const int rc = DecodeEntity(p, b, i, end, list + used, room - used - 1, &consumed, &produced);
          if (rc == kNeedMore) return incomplete;
          if (rc != kItemDone) return rc;
          i += consumed;
          used += produced;
        } else {
          list[used++] = b[i++];
        }
      }
      list[used++] = 0;
      ++i;
      if (!skip_blanks()) return incomplete;
    }
  }
  if (used + 1 > room) return kSaxNoMemory;
  list[used] = 0;
  bool empty = false;
  if (b[i] == '/') {
    // End tags skip the attribute loop, so "</a/>" is refused here and "</a b>" by the test for
    // ">" below.
    if (is_end) return kSaxBadTag;
    ++i;
    if (!skip_blanks()) return incomplete;
    empty = true;
  }
  if (b[i] != '>') return kSaxBadTag;
  ++i;
  // The blanks after a tag belong to it.
  while (i < end && IsBlank(b[i])) ++i;
  // More blanks may follow in the next read; reporting the tag now would let them turn up as
  // character data. As a result "<a>  x" delivers the text "x".
  if (i >= end && !at_end) return kNeedMore;
  // Points into the input and has no NUL of its own, hence the separate length in the callbacks.
  const char16_t* n = b + name;
  if (is_end) {
    if (p->end_element != nullptr && !p->end_element(n, name_length, p->user_data))
      return kSaxEndElementStop;
  } else {
    if (p->start_element != nullptr && !p->start_element(n, name_length, list, p->user_data))
      return kSaxStartElementStop;
    // An empty-element tag such as "<br/>" is reported as a start followed at once by an end.
    if (empty && p->end_element != nullptr && !p->end_element(n, name_length, p->user_data))
      return kSaxEndElementStop;
  }
  Consume(p, i, CountBreaks(b, p->front, i));
  return kItemDone;
}

// Markup at the front: a tag, processing instruction, comment or declaration;
// "<!" followed by anything else is character data (a CDATA section).
int Markup(SaxParser* p, bool at_end) {
  // Chooses the handler by the first character after "<" and any blanks. Up to that choice nothing
  // is consumed, so kNeedMore simply repeats it.
  const char16_t* b = p->buffer;
  const int32_t end = p->count;
  const int incomplete = at_end ? kSaxIncompleteTag : kNeedMore;
  int32_t i = p->front + 1;
  while (i < end && IsBlank(b[i])) ++i;
  if (i >= end) return incomplete;
  const int32_t blank_breaks = CountBreaks(b, p->front, i);
  if (b[i] == '?') {
    const int32_t close = Find(b, i + 1, end, u"?>", 2);
    if (close < 0) return incomplete;
    Consume(p, close + 2, blank_breaks);
    return kItemDone;
  }
  if (b[i] == '!') {
    if (i + 1 >= end) return incomplete;
    if (b[i + 1] == '-' && i + 2 < end && b[i + 2] == '-') {
      const int32_t pair = Find(b, i + 3, end, u"--", 2);
      // The character after "--" must be in the buffer before it can be judged.
      if (pair < 0 || pair + 2 >= end) return at_end ? kSaxBadComment : kNeedMore;
      // "--" may only occur as part of the closing "-->", so "<!-- a -- b -->" is an error.
      if (b[pair + 2] != '>') return kSaxBadComment;
      Consume(p, pair + 3, blank_breaks);
      return kItemDone;
    }
    // "<!-" may still become a comment; without this wait it would be taken for a declaration, as
    // "-" is a name character.
    if (b[i + 1] == '-' && i + 2 >= end && !at_end) return kNeedMore;
    // A declaration runs to the first ">" outside double quotes, so in <!ENTITY x "a>b"> the inner
    // ">" does not end it.
    if (IsNameChar(b[i + 1])) {
      bool quoted = false;
      int32_t breaks = blank_breaks;
      for (int32_t k = i + 1; k < end; ++k) {
        if (b[k] == '"') {
          quoted = !quoted;
        } else if (quoted && (b[k] == '\n' || b[k] == '\r')) {
          if (b[k] == '\r' && k + 1 < end && b[k + 1] == '\n') ++k;
          ++breaks;
        } else if (!quoted && b[k] == '>') {
          Consume(p, k + 1, breaks);
          return kItemDone;
        }
      }
      return incomplete;
    }
    return CharData(p, at_end);
  }
  if (b[i] == '/') {
    ++i;
    while (i < end && IsBlank(b[i])) ++i;
    return Tag(p, i, true, at_end);
  }
  return Tag(p, i, false, at_end);
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------

void SaxInit(SaxParser* p) {
  // Zeroing leaves every callback null, which SaxParse takes as "not wanted" except for read,
  // which it requires. It also wipes earlier settings, so it comes before the setters.
  std::memset(p, 0, sizeof *p);
  p->line = 1;
}
void SaxSetReadCallback(SaxParser* p, SaxReadCallback read) { p->read = read; }
void SaxSetReadSource(SaxParser* p, void* source) { p->source = source; }
void SaxSetEntityTable(SaxParser* p, const SaxEntity* table) { p->entities = table; }
void SaxSetKeepPrefixes(SaxParser* p, bool keep) { p->keep_prefixes = keep; }
SaxParser* SaxSetStartDocument(SaxParser* p, SaxDocumentCallback fn) {
  p->start_document = fn;
  return p;
}
SaxParser* SaxSetEndDocument(SaxParser* p, SaxDocumentCallback fn) {
  p->end_document = fn;
  return p;
}
void SaxSetStartElement(SaxParser* p, SaxStartElementCallback fn) { p->start_element = fn; }
void SaxSetEndElement(SaxParser* p, SaxEndElementCallback fn) { p->end_element = fn; }
void SaxSetCharacters(SaxParser* p, SaxCharactersCallback fn) { p->characters = fn; }
void SaxSetUserData(SaxParser* p, void* user) { p->user_data = user; }

void SaxSetBuffer(SaxParser* p, char16_t* buffer, int32_t size) {
  p->buffer = buffer;
  // An odd size gives the extra character to the attributes: 9 splits into 4 for input and 5 for
  // the list.
  p->input_capacity = size / 2;
  p->attribute_room = size - p->input_capacity;
  p->second_half = buffer + p->input_capacity;
  p->count = p->pending = p->front = p->scan = 0;
}

void SaxRestart(SaxParser* p) {
  // The read source keeps its own position; to parse it again from its beginning the caller has to
  // reset that as well.
  p->count = p->pending = p->front = p->scan = 0;
  p->line = 1;
}

// ---- Parsing ----------------------------------------------------------------------------

namespace {

// One read into the free end of the input area; *at_end is set at the end
// of the input (also when the budget is spent).
int ReadMore(SaxParser* p, int32_t* budget, bool* at_end) {
  // Leaves front at 0 and all free input space in one piece after count, which is where the
  // callback writes. Pointers into the buffer taken earlier no longer match their text.
  Compact(p);
  // A spent budget counts as a normal end, so the callback is not called again. Lowering the
  // budget is the callback's task.
  if (budget != nullptr && *budget <= 0) {
    *at_end = true;
    return kSaxOk;
  }
  int32_t got = 0;
  const int status = p->read(p->buffer + p->count, p->input_capacity - p->count, &got, budget, p->source);
  if (status == kSaxEndOfFile) {
    *at_end = true;
    return kSaxOk;
  }
  if (status != kSaxOk) return status;
  if (got > 0) p->count += got;
  return kSaxOk;
}

}  // namespace

int SaxParse(SaxParser* p, int32_t* budget) {
  // Buffered input left from earlier calls, for example after SaxReadLine, is parsed first;
  // SaxRestart discards it.
  if (p->read == nullptr) return kSaxNoReadCallback;
  if (p->buffer == nullptr || p->input_capacity < 1) return kSaxNoBuffer;
  if (p->start_document != nullptr && !p->start_document(p->user_data)) return kSaxStartDocumentStop;
  bool at_end = false;
  bool stalled = true;
  for (;;) {
    // Reads when the last item needs more input, or when the buffered input
    // runs low, so that consumed text is moved down only now and then.
    if (!at_end && (stalled || p->count - p->front < p->input_capacity / 2)) {
      // Compacting first makes count show how full the area really is. A read into a full area
      // must not happen: the memory readers would deliver nothing and report the end of the input.
      Compact(p);
      // An item that fills the whole input area can never complete.
      if (stalled && p->count == p->input_capacity) return kSaxNoMemory;
      if (int rc = ReadMore(p, budget, &at_end)) return rc;
    }
    if (p->count == p->front) {
      // A read that succeeds without delivering characters also comes here, and the source is
      // asked again.
      if (!at_end) {
        stalled = true;
        continue;
      }
      if (p->end_document != nullptr && !p->end_document(p->user_data)) return kSaxEndDocumentStop;
      return kSaxOk;
    }
    // With text pending or scan past front, a "<" belongs to a run already begun, so CharData has
    // to continue even if the front character looks like markup.
    const bool markup = p->pending == 0 && p->scan == p->front && p->buffer[p->front] == '<';
    const int rc = markup ? Markup(p, at_end) : CharData(p, at_end);
    if (rc > 0) return rc;
    // Once at_end is set the handlers answer with an item or an error, not kNeedMore, so the loop
    // finishes.
    stalled = rc == kNeedMore;
  }
}

const char* SaxErrorText(const SaxParser* p, int code, int32_t* line) {
  if (line != nullptr) *line = p->line;
  // Replaces the text of every code, including codes that the table does not know.
  if (p->error_text != nullptr) return p->error_text;
  if (code < 0 || code >= static_cast<int>(sizeof kCodeTexts / sizeof kCodeTexts[0])) return "";
  return kCodeTexts[code];
}

// ---- Line mode ------------------------------------------------------------------------------

int SaxReadLine(SaxParser* p, const char16_t** text, int32_t* length, int32_t* budget) {
  if (p->read == nullptr) return kSaxNoReadCallback;
  if (p->buffer == nullptr || p->input_capacity < 1) return kSaxNoBuffer;
  // Gives up any half-decoded text state, since Compact relies on pending and scan. The line is
  // not consumed: a second call returns the same one until SaxDropLine runs. The text has no NUL
  // and is valid until the buffer is next refilled.
  p->pending = 0;
  p->scan = p->front;
  bool at_end = false;
  int32_t searched = p->front;
  for (;;) {
    for (int32_t i = searched; i < p->count; ++i) {
      if (p->buffer[i] == '\r' || p->buffer[i] == '\n') {
        *text = p->buffer + p->front;
        *length = i - p->front;
        return kSaxOk;
      }
    }
    if (at_end) {
      if (p->count == p->front) return kSaxEndOfFile;
      *text = p->buffer + p->front;
      *length = p->count - p->front;
      return kSaxOk;
    }
    // With front above 0, compaction still frees room, so only a line that starts at 0 and fills
    // the area is too long.
    if (p->front == 0 && p->count == p->input_capacity) return kSaxNoMemory;
    // ReadMore moves the line to position 0, so the old end lands at count - front. With front 10
    // and count 25 the search goes on at 15 and does not look at old characters again.
    searched = p->count - p->front;
    if (int rc = ReadMore(p, budget, &at_end)) return rc;
  }
}

void SaxDropLine(SaxParser* p) {
  // Works on buffered input alone and reads nothing, so SaxReadLine has to fetch the line first. A
  // last line without a terminator is removed up to count.
  int32_t i = p->front;
  while (i < p->count && p->buffer[i] != '\r' && p->buffer[i] != '\n') ++i;
  if (i < p->count) {
    if (p->buffer[i] == '\r' && i + 1 < p->count && p->buffer[i + 1] == '\n') ++i;
    ++i;
  }
  Consume(p, i, 1);
}

// ---- Memory sources --------------------------------------------------------------------------

namespace {

// The smaller of max and the budget, with a negative budget taken as 0: max 100 and budget -3 give
// 0.
int32_t Limit(int32_t max, const int32_t* budget) {
  return budget != nullptr && *budget < max ? (*budget > 0 ? *budget : 0) : max;
}

}  // namespace

int ReadUtf8Memory(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget, void* source) {
  auto* s = static_cast<SaxMemorySource*>(source);
  const char* text = static_cast<const char*>(s->text);
  // The limit and the budget count decoded characters, not bytes: a two-byte sequence costs 1. The
  // source length must be a real byte count, as the loop does not run with -1.
  const int32_t limit = Limit(max, budget);
  int32_t n = 0;
  while (n < limit && s->position < s->length) {
    char16_t c = 0;
    if (SaxDecodeUtf8Char(text, s->length, &s->position, &c)) buffer[n++] = c;
  }
  *count = n;
  if (budget != nullptr) *budget -= n;
  // Trailing invalid bytes are skipped within the loop, so zero characters with room left means
  // that the source is used up.
  return n == 0 ? kSaxEndOfFile : kSaxOk;
}

namespace {

// Copies min(remaining, max, budget) units of type Unit, one character each.
template <typename Unit>
int ReadUnitsMemory(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget, void* source) {
  auto* s = static_cast<SaxMemorySource*>(source);
  int32_t n = Limit(max, budget);
  if (n > s->length - s->position) n = s->length - s->position;
  const Unit* units = static_cast<const Unit*>(s->text) + s->position;
  // Widens each unit without decoding; 16-bit units pass through unchecked.
  for (int32_t i = 0; i < n; ++i) buffer[i] = units[i];
  s->position += n;
  *count = n;
  if (budget != nullptr) *budget -= n;
  return n == 0 ? kSaxEndOfFile : kSaxOk;
}

}  // namespace

int ReadUtf16Memory(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget, void* source) {
  return ReadUnitsMemory<char16_t>(buffer, max, count, budget, source);
}

int ReadBytesMemory(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget, void* source) {
  // The unsigned type matters: byte 0xE9 becomes U+00E9, while a signed char could be
  // sign-extended to 0xFFE9.
  return ReadUnitsMemory<unsigned char>(buffer, max, count, budget, source);
}

// ---- UTF-8 and names ---------------------------------------------------------------------------

namespace {

// Bytes of the sequence a lead byte starts (0: not a lead byte), and the
// range its second byte must lie in (overlong forms and surrogates excluded).
int SequenceLength(unsigned char lead, unsigned char* low, unsigned char* high) {
  *low = 0x80;
  *high = 0xBF;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of characters below
  // 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After 0xE0 a smaller second byte would encode a value below 0x800, which fits in two bytes.
    // After 0xED one above 0x9F would give a surrogate, 0xD800 or higher.
    if (lead == 0xE0) *low = 0xA0;
    if (lead == 0xED) *high = 0x9F;
    return 3;
  }
  // Continuation bytes and leads from 0xF0 up end here, so a four-byte character fails once for
  // each of its bytes and yields nothing.
  return 0;
}

bool AtEnd(const char* text, int32_t length, int32_t position) {
  return length < 0 ? text[position] == 0 : position >= length;
}

}  // namespace

bool SaxDecodeUtf8Char(const char* text, int32_t length, int32_t* position, char16_t* out) {
  *out = 0;
  const int32_t at = *position;
  // The position stays put at the end, which is how a caller tells the end from an invalid byte.
  if (AtEnd(text, length, at)) return false;
  const auto lead = static_cast<unsigned char>(text[at]);
  unsigned char low, high;
  const int n = SequenceLength(lead, &low, &high);
  if (n == 1) {
    *out = lead;
    *position = at + 1;
    return true;
  }
  // Advanced before the checks, so each failure below skips just the lead byte. In E2 41 the E2 is
  // dropped and the next call still decodes "A".
  ++*position;
  if (n == 0) return false;
  // Example: E2 82 AC starts with 0x02, becomes 0x82 after the second byte and 0x20AC after the
  // third.
  uint32_t value = lead & (n == 2 ? 0x1F : 0x0F);
  for (int k = 1; k < n; ++k) {
    if (AtEnd(text, length, at + k)) return false;
    const auto c = static_cast<unsigned char>(text[at + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    value = value << 6 | (c & 0x3F);
  }
  *out = static_cast<char16_t>(value);
  *position = at + n;
  return true;
}

bool SaxUtf8Incomplete(const char* text, int32_t length, int32_t position) {
  if (AtEnd(text, length, position)) return false;
  unsigned char low, high;
  const int n = SequenceLength(static_cast<unsigned char>(text[position]), &low, &high);
  // A one-byte character is complete and an invalid lead cannot be completed, so neither counts as
  // cut short.
  if (n < 2) return false;
  for (int k = 1; k < n; ++k) {
    // Reached only if the bytes so far were valid: E2 82 at the end gives true, E2 41 gives false.
    if (AtEnd(text, length, position + k)) return true;
    const auto c = static_cast<unsigned char>(text[position + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
  }
  return false;
}

bool SaxNameEquals(const char16_t* name, const char* literal, bool ignore_prefix) {
  // Needs a NUL-terminated name, as in the attribute list; element names in callbacks come with a
  // length instead. With ignore_prefix "m:mi" equals "mi", and a name without ":" is compared
  // whole.
  if (ignore_prefix) {
    for (const char16_t* q = name; *q != 0; ++q) {
      if (*q == ':') {
        name = q + 1;
        break;
      }
    }
  }
  while (*name != 0 && *literal != 0 && *name == static_cast<unsigned char>(*literal)) {
    ++name;
    ++literal;
  }
  return *name == 0 && *literal == 0;
}

bool SaxHasPrefix(const char16_t* name, const char* literal) {
  // A name shorter than the literal stops the loop at its NUL. "m:mi" has the prefix "m", but "mi"
  // does not, as no ":" follows.
  while (*literal != 0 && *name == static_cast<unsigned char>(*literal)) {
    ++name;
    ++literal;
  }
  return *literal == 0 && *name == ':';
}

void SaxSkipString(const char16_t** p) {
  while (**p != 0) ++*p;
  // In an attribute list one call goes from a name to its value and the next to the following
  // name. Test for an empty name first: skipping the NUL that ends the list leads past it.
  ++*p;
}

int32_t SaxStringLength(const char16_t* text) {
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace kvx
