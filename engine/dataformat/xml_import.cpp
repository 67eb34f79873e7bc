#include "engine/dataformat/xml_import.h"

#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/blocks.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/dataformat/sax_parser.h"
#include "engine/core/stream.h"

namespace kvx {

namespace {

constexpr char kSaxErrorId[] = "xml:sax";

// The work buffer takes half of the free data stack, but no more than this
// many characters, so that a large block leaves its room to the tree; a
// quarter of it holds input, which bounds the size of one item.
constexpr int kMaxWorkBufferChars = 1 << 23;

// What the read callback and the tree callbacks share.
struct XmlImportState {
  EngineContext* ctx;
  int32_t fd;
  int error;                    // engine error met by a callback
  int sax_code;                 // parser code for a nesting fault found by a callback
  bool ignore_text;
  const char16_t* attribute_names;  // the "AttrList" option, or null
  int32_t attribute_names_length;
  int32_t tag, attr, name, value, children;  // field name ids
  uint8_t* bytes;               // input block
  int32_t byte_count;
  int32_t byte_position;
  bool end_of_stream;
  int32_t depth;                // elements open
};

// True when the attribute passes the "AttrList" filter: it equals one of
// the comma-separated names exactly.
bool KeepAttribute(const XmlImportState& s, const char16_t* name) {
  if (s.attribute_names == nullptr) return true;
  const int32_t length = SaxStringLength(name);
  int32_t start = 0;
  for (int32_t i = 0; i <= s.attribute_names_length; ++i) {
    if (i < s.attribute_names_length && s.attribute_names[i] != ',') continue;
    if (i - start == length &&
        std::memcmp(s.attribute_names + start, name, sizeof(char16_t) * static_cast<size_t>(length)) == 0)
      return true;
    start = i + 1;
  }
  return false;
}

// Refills the input block behind the bytes not decoded yet; false at the end
// of the stream. A stream error other than the end is kept in *rc.
bool RefillBytes(XmlImportState* s, int* rc) {
  const int32_t rest = s->byte_count - s->byte_position;
  std::memmove(s->bytes, s->bytes + s->byte_position, static_cast<size_t>(rest));
  s->byte_count = rest;
  s->byte_position = 0;
  int32_t got = 0;
  const int r = StreamRead(s->ctx, s->fd, reinterpret_cast<char*>(s->bytes) + rest,
                           kXmlInputBlockBytes - rest, 0, &got);
  if (r == kErrEof || (r == kOk && got <= 0)) {
    s->end_of_stream = true;
    return false;
  }
  if (r != kOk) {
    *rc = r;
    return false;
  }
  s->byte_count += got;
  return true;
}

// Decodes UTF-8 from the stream: invalid bytes are dropped, a character cut
// by the end of a read is completed by the next one.
int XmlImportRead(char16_t* buffer, int32_t max, int32_t* count, int32_t*, void* source) {
  auto* s = static_cast<XmlImportState*>(source);
  const char* bytes = reinterpret_cast<const char*>(s->bytes);
  int32_t n = 0;
  while (n < max) {
    if (s->byte_position < s->byte_count) {
      const auto lead = static_cast<unsigned char>(bytes[s->byte_position]);
      if (lead < 0x80) {
        buffer[n++] = lead;
        ++s->byte_position;
        continue;
      }
      if (s->end_of_stream || !SaxUtf8Incomplete(bytes, s->byte_count, s->byte_position)) {
        char16_t c = 0;
        if (SaxDecodeUtf8Char(bytes, s->byte_count, &s->byte_position, &c)) buffer[n++] = c;
        continue;
      }
    }
    if (s->end_of_stream) break;
    int rc = kOk;
    if (!RefillBytes(s, &rc)) {
      if (rc != kOk) {
        *count = n;
        return kSaxReadError;
      }
    }
  }
  *count = n;
  return n == 0 ? kSaxEndOfFile : kSaxOk;
}

// Stores an engine error for the parse to return.
bool Failed(XmlImportState* s, int rc) {
  s->error = rc;
  return false;
}

// Pushes a struct with the fields "name" and "value" and appends it to the
// list below.
int AppendAttribute(XmlImportState* s, const char16_t* name, const char16_t* value) {
  EngineContext* ctx = s->ctx;
  if (int rc = PushEmptyStruct(ctx)) return rc;
  if (int rc = PushWideText(ctx, -1, name)) return rc;
  if (int rc = AppendListElement(ctx, s->name)) return rc;
  if (int rc = PushWideText(ctx, -1, value)) return rc;
  if (int rc = AppendListElement(ctx, s->value)) return rc;
  return PackList(ctx, 1, true, nullptr, 0);
}

// Pushes the element's struct (tag and attr) and above it its children list.
bool XmlStartElement(const char16_t* name, int32_t length, const char16_t* attributes, void* user) {
  auto* s = static_cast<XmlImportState*>(user);
  EngineContext* ctx = s->ctx;
  if (int rc = PushEmptyStruct(ctx)) return Failed(s, rc);
  if (int rc = PushWideText(ctx, length, name)) return Failed(s, rc);
  if (int rc = AppendListElement(ctx, s->tag)) return Failed(s, rc);
  if (int rc = PushEmptyList(ctx)) return Failed(s, rc);
  for (const char16_t* a = attributes; *a != 0;) {
    const char16_t* attribute_name = a;
    SaxSkipString(&a);
    const char16_t* value = a;
    SaxSkipString(&a);
    if (!KeepAttribute(*s, attribute_name)) continue;
    if (int rc = AppendAttribute(s, attribute_name, value)) return Failed(s, rc);
  }
  if (int rc = ListToStructArray(ctx)) return Failed(s, rc);
  if (int rc = AppendListElement(ctx, s->attr)) return Failed(s, rc);
  if (int rc = PushEmptyList(ctx)) return Failed(s, rc);
  ++s->depth;
  return true;
}

// Stores the children in the element's struct and appends the struct to its
// parent's children or to the result. The end tag's name is not compared; an
// end tag with no element open is refused.
bool XmlEndElement(const char16_t*, int32_t, void* user) {
  auto* s = static_cast<XmlImportState*>(user);
  if (s->depth == 0) {
    s->sax_code = kSaxBadTag;
    return false;
  }
  if (int rc = AppendListElement(s->ctx, s->children)) return Failed(s, rc);
  if (int rc = PackList(s->ctx, 1, true, nullptr, 0)) return Failed(s, rc);
  --s->depth;
  return true;
}

bool XmlCharacters(const char16_t* text, int32_t length, void* user) {
  auto* s = static_cast<XmlImportState*>(user);
  if (s->ignore_text) return true;
  if (int rc = PushWideText(s->ctx, length, text)) return Failed(s, rc);
  if (int rc = PackList(s->ctx, 1, true, nullptr, 0)) return Failed(s, rc);
  return true;
}

// Takes the named arguments among the top *n inputs: "IgnoreText" is read
// and removed, the "AttrList" value is moved below the positional inputs
// (*has_attr_list); any other name gives 130.
int TakeOptions(EngineContext* ctx, int* n, bool* ignore_text, bool* has_attr_list) {
  MoveNamedArgsToTop(ctx, *n);
  const int32_t ignore_id = FindName(ctx, "IgnoreText", -1);
  const int32_t attr_id = FindName(ctx, "AttrList", -1);
  while (*n >= 2 && IsNamedArgMarker(ctx, 1)) {
    const auto id = static_cast<int32_t>(ReadDescriptor(ctx, 1).aux);
    if (id != 0 && id == ignore_id) {
      uint8_t b = 0;
      if (int rc = GetBool(ctx, 0, &b)) return rc;
      *ignore_text = b != 0;
      DropValues(ctx, 0, 2);
      *n -= 2;
    } else if (id != 0 && id == attr_id && !*has_attr_list) {
      DropValues(ctx, 1, 1);
      RotateValues(ctx, *n - 1, *n - 2);
      *n -= 2;
      *has_attr_list = true;
    } else {
      return kErrUnknownNamedArg;
    }
  }
  for (int d = 0; d < *n; ++d)
    if (IsNamedArgMarker(ctx, d)) return kErrUnknownNamedArg;
  return kOk;
}

int InternFieldNames(EngineContext* ctx, XmlImportState* s) {
  const struct {
    const char* text;
    int32_t* id;
  } names[] = {{"tag", &s->tag}, {"attr", &s->attr}, {"name", &s->name}, {"value", &s->value},
               {"children", &s->children}};
  for (const auto& f : names) {
    if (int rc = InternName(ctx, f.text, static_cast<int32_t>(std::strlen(f.text)),
                            kMaxIdentifierLength, f.id))
      return rc;
  }
  return kOk;
}

// Runs the parse over the work values on top of the stack; the result list
// is left on top.
int ImportDocument(EngineContext* ctx, XmlImportState* s) {
  if (int rc = InternFieldNames(ctx, s)) return rc;
  if (int rc = PushLibraryBlock(ctx, kXmlInputBlockBytes, &s->bytes)) return rc;
  int64_t free_bytes = 0;
  GetFreeDataSpace(ctx, &free_bytes, nullptr);
  int capacity = free_bytes / 2 / 2 > kMaxWorkBufferChars ? kMaxWorkBufferChars : kReserveHalfFree;
  char16_t* buffer = nullptr;
  if (int rc = ReserveWideTextBuffer(ctx, &capacity, &buffer)) return rc;
  if (int rc = PushEmptyList(ctx)) return rc;
  SaxParser parser;
  SaxInit(&parser);
  SaxSetReadCallback(&parser, &XmlImportRead);
  SaxSetReadSource(&parser, s);
  SaxSetUserData(&parser, s);
  SaxSetStartElement(&parser, &XmlStartElement);
  SaxSetEndElement(&parser, &XmlEndElement);
  SaxSetCharacters(&parser, &XmlCharacters);
  SaxSetBuffer(&parser, buffer, capacity / 2);
  SaxRestart(&parser);
  int code = SaxParse(&parser, nullptr);
  if (code == kSaxOk && s->depth > 0) code = kSaxIncompleteTag;  // elements left open
  if (code == kSaxOk) return kOk;
  if (s->error != kOk) return s->error;
  if (s->sax_code != 0) code = s->sax_code;
  const char* text = SaxErrorText(&parser, code, nullptr);
  return RaiseErrorById(ctx, kSaxErrorId, static_cast<int>(sizeof kSaxErrorId - 1), text,
                        static_cast<int>(std::strlen(text)));
}

}  // namespace

int BuiltinXmlimport(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, nullptr)) return rc;
  int n = nargin;
  XmlImportState s{};
  s.ctx = ctx;
  bool has_attr_list = false;
  if (int rc = TakeOptions(ctx, &n, &s.ignore_text, &has_attr_list)) return rc;
  if (n < 1) return kErrTooFewArgin;
  if (n > 1) return kErrTooManyArgin;
  if (int rc = GetIntScalar(ctx, 0, false, &s.fd)) return rc;
  PopValue(ctx);
  int work = 0;  // values below the result: the option, input block, buffer
  if (has_attr_list) {
    int32_t size = 0;
    bool is_unsigned = false;
    uint8_t* data = nullptr;
    int64_t count = 0;
    DimsOut dims;
    dims.count = &count;
    if (int rc = GetIntArray(ctx, 0, dims, &size, &is_unsigned, &data)) return rc;
    if (size != 2) return kErrWrongType;
    s.attribute_names = reinterpret_cast<const char16_t*>(data);
    s.attribute_names_length = static_cast<int32_t>(count);
    work = 1;
  }
  const int32_t base = ctx->descriptor_top;
  const int rc = ImportDocument(ctx, &s);
  if (rc != kOk) {
    DropValues(ctx, 0, ValuesAbove(ctx, base));
    return rc;
  }
  DropValues(ctx, 1, work + 2);
  return kOk;
}

}  // namespace kvx
