/*
 * Sets up the formula reader, runs its layout parse and supplies the helpers for names, colours,
 * text and memory that its handlers use. MathMLInit must come first, then the allocator and device
 * callbacks, then MathMLLayout. The layout hangs a MathLayoutState on the reader and hands it to
 * the parser as user data; the start tag handler here appends a box to it and pushes that box's
 * index on the stack of open elements. Boxes refer to each other by index because their array
 * moves when it grows. The blocks stay on the reader until MathMLFree, which also begins each new
 * layout.
 */
#include "richtext/mathml/mathml_reader.h"

#include <cstring>

namespace kvx {

namespace {

// The named entities of MathML text; the parser decodes the replacements
// (UTF-8) and looks here before its five predefined entities.
constexpr SaxEntity kMathEntities[] = {
    {"&InvisibleComma;", "\xEE\xA2\x9C"},
    {"&ic;", "\xEE\xA2\x9C"},
    {"&InvisibleTimes;", "\xEE\xA2\x9E"},
    {"&it;", "\xEE\xA2\x9E"},
    {"&ApplyFunction;", "\xEE\xA2\xA0"},
    {"&af;", "\xEE\xA2\xA0"},
    {"&ImaginaryI;", "i"},
    {"&ExponentialE;", "e"},
    {"&ee;", "e"},
    {"&NotANumber;", "NaN"},
    {"&nan;", "NaN"},
    {"&true;", "true"},
    {"&false;", "false"},
    {"&plus;", "+"},
    {"&minus;", "\u2212"},
    {"&PlusMinus;", "\u00B1"},
    {"&plusmn;", "\u00B1"},
    {"&CenterDot;", "\u00B7"},
    {"&times;", "\u00D7"},
    {"&divide;", "\u00F7"},
    {"&ne;", "\u2260"},
    {"&equiv;", "\u2261"},
    {"&nequiv;", "\u2262"},
    {"&le;", "\u2264"},
    {"&leq;", "\u2264"},
    {"&ge;", "\u2265"},
    {"&geq;", "\u2265"},
    {"&ll;", "\u226A"},
    {"&Gg;", "\u226B"},
    {"&pi;", "\u03C0"},
    {"&infin;", "\u221E"},
    {"&infty;", "\u221E"},
    {"&part;", "\u2202"},
    {"&PartialD;", "\u2202"},
    {"&sum;", "\u2211"},
    {"&Sum;", "\u2211"},
    {"&prod;", "\u220F"},
    {"&Product;", "\u220F"},
    {"&int;", "\u222B"},
    {"&Integral;", "\u222B"},
    {"&Int;", "\u222C"},
    {"&prime;", "\u2032"},
    {"&Prime;", "\u2033"},
    {"&hellip;", "\u2026"},
    {"&vellip;", "\u22EE"},
    {"&ensp;", "\u2002"},
    {"&emsp;", "\u2003"},
    {"&thinsp;", "\u2009"},
    {"&ndash;", "\u2013"},
    {"&mdash;", "\u2014"},
    {"&Vert;", "\u2016"},
    {"&lfloor;", "\u230A"},
    {"&rfloor;", "\u230B"},
    {"&lceil;", "\u2308"},
    {"&rceil;", "\u2309"},
    {"&lang;", "\u27E8"},
    {"&rang;", "\u27E9"},
    {"&OverBar;", "\u203E"},
    {"&UnderBar;", "_"},
    {"&OverBrace;", "\u23DE"},
    {"&UnderBrace;", "\u23DF"},
    {"&OverBracket;", "\u23B4"},
    {"&UnderBracket;", "\u23B5"},
    {"&OverParenthesis;", "\u23DC"},
    {"&UnderParenthesis;", "\u23DD"},
    {"&hat;", "^"},
    {"&caron;", "\u02C7"},
    {"&breve;", "\u02D8"},
    {"&dot;", "\u02D9"},
    {"&DoubleDot;", "\u00A8"},
    {"&TripleDot;", "\u20DB"},
    {"&DotDot;", "\u20DC"},
    {"&LeftArrow;", "\u2190"},
    {"&RightArrow;", "\u2192"},
    {"&LeftRightArrow;", "\u2194"},
    {"&alpha;", "\u03B1"},
    {"&beta;", "\u03B2"},
    {"&gamma;", "\u03B3"},
    {"&delta;", "\u03B4"},
    {"&epsilon;", "\u03B5"},
    {"&zeta;", "\u03B6"},
    {"&eta;", "\u03B7"},
    {"&theta;", "\u03B8"},
    {"&iota;", "\u03B9"},
    {"&kappa;", "\u03BA"},
    {"&lambda;", "\u03BB"},
    {"&mu;", "\u03BC"},
    {"&nu;", "\u03BD"},
    {"&xi;", "\u03BE"},
    {"&omicron;", "\u03BF"},
    {"&rho;", "\u03C1"},
    {"&sigmav;", "\u03C2"},
    {"&sigma;", "\u03C3"},
    {"&tau;", "\u03C4"},
    {"&upsilon;", "\u03C5"},
    {"&phi;", "\u03C6"},
    {"&chi;", "\u03C7"},
    {"&psi;", "\u03C8"},
    {"&omega;", "\u03C9"},
    {"&thetav;", "\u03D1"},
    {"&vartheta;", "\u03D1"},
    {"&phiv;", "\u03D5"},
    {"&varphi;", "\u03D5"},
    {"&Alpha;", "\u0391"},
    {"&Beta;", "\u0392"},
    {"&Gamma;", "\u0393"},
    {"&Delta;", "\u0394"},
    {"&Epsilon;", "\u0395"},
    {"&Zeta;", "\u0396"},
    {"&Eta;", "\u0397"},
    {"&Theta;", "\u0398"},
    {"&Iota;", "\u0399"},
    {"&Kappa;", "\u039A"},
    {"&Lambda;", "\u039B"},
    {"&Mu;", "\u039C"},
    {"&Nu;", "\u039D"},
    {"&Xi;", "\u039E"},
    {"&Omicron;", "\u039F"},
    {"&Pi;", "\u03A0"},
    {"&Rho;", "\u03A1"},
    {"&Sigma;", "\u03A3"},
    {"&Tau;", "\u03A4"},
    {"&Upsilon;", "\u03D2"},
    {"&Phi;", "\u03A6"},
    {"&Chi;", "\u03A7"},
    {"&Psi;", "\u03A8"},
    {"&Omega;", "\u03A9"},
    {nullptr, nullptr},
};

// The position in this array is the element code, so the order must match MathElementKind. The
// null entry holds place 8, which the enum leaves out; without it "mphantom" and all later names
// would get a code one too low.
constexpr const char* kElementNames[] = {
    "math",  "merror", "mfenced", "mfrac",  "mi",   "mn",     "mo",     "mover",
    nullptr, "mphantom", "mroot", "mrow",   "ms",   "msqrt",  "msub",   "msubsup",
    "msup",  "mtable", "mtd",     "mtext",  "mtr",  "munder", "munderover",
};

// One colour keyword with its red, green and blue parts, 0 to 255.
struct ColourName {
  const char* name;
  uint8_t r, g, b;
};

constexpr ColourName kColourNames[] = {
    {"black", 0, 0, 0},       {"silver", 192, 192, 192}, {"gray", 128, 128, 128},
    {"white", 255, 255, 255}, {"maroon", 128, 0, 0},     {"red", 255, 0, 0},
    {"purple", 128, 0, 128},  {"fuchsia", 255, 0, 255},  {"green", 0, 128, 0},
    {"lime", 0, 255, 0},      {"olive", 128, 128, 0},    {"yellow", 255, 255, 0},
    {"navy", 0, 0, 128},      {"blue", 0, 0, 255},       {"teal", 0, 128, 128},
    {"aqua", 0, 255, 255},
};

// A hex digit's value; any other character counts as 0.
uint8_t HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

bool ValueIs(const char16_t* value, const char* literal) {
  return SaxNameEquals(value, literal, false);
}

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The 16-bit forms of the replacements for &ic;, &it; and &af; in the entity table: the bytes EE
// A2 9C decode to 0xE89C. A change to those replacements must be made here too.
bool IsInvisible(char16_t c) { return c == 0xE89C || c == 0xE89E || c == 0xE8A0; }

// Grows an array by 16 elements of `size` bytes: a new block, the old
// contents copied, the old block freed. The old array stays when the
// allocation fails.
bool MathGrowArray(MathMLReader* reader, void** array, int32_t* capacity, int32_t size) {
  // The sum and the byte count are formed in 64 bits, so that MathAllocate can check the size
  // before it is narrowed.
  const int64_t count = int64_t{*capacity} + kMathArrayStep;
  void* grown = MathAllocate(reader, count * size);
  if (grown == nullptr) return false;
  if (*array != nullptr) {
    // The whole old capacity is copied, whatever part is in use: growing 16 int32_t elements to 32
    // copies 64 bytes into a block of 128. The new elements are left unset.
    std::memcpy(grown, *array, static_cast<size_t>(*capacity) * static_cast<size_t>(size));
    MathRelease(reader, *array);
  }
  *array = grown;
  *capacity = static_cast<int32_t>(count);
  return true;
}

}  // namespace

const SaxEntity* MathEntityTable() { return kMathEntities; }

// Returns null when no allocator is set, or for a negative size or one above 2^40 bytes. Every
// caller has to expect null.
void* MathAllocate(MathMLReader* reader, int64_t bytes) {
  if (reader->allocate == nullptr || bytes < 0 || bytes > (int64_t{1} << 40)) return nullptr;
  // Rounded up to whole 8-byte cells: a pool that hands out consecutive
  // pieces keeps every block aligned for doubles.
  return reader->allocate((bytes + 7) & ~int64_t{7}, reader->memoryArg);
}

// A null block or an absent free callback makes this a no-op, so an allocator that reclaims its
// memory as a whole may leave the callback out.
void MathRelease(MathMLReader* reader, void* block) {
  if (block != nullptr && reader->free != nullptr) reader->free(block, reader->memoryArg);
}

// Puts the reader into its empty state without releasing anything, so one that still holds a
// layout needs MathMLFree first. The null state and buffer set here are what lets MathMLLayout
// start with a free.
void MathMLInit(MathMLReader* reader, uint8_t utf8) {
  SaxInit(&reader->parser);
  SaxSetEntityTable(&reader->parser, kMathEntities);
  // A prefixed element name is no MathML element: the reader must see it.
  SaxSetKeepPrefixes(&reader->parser, true);
  reader->utf8 = utf8;
  SaxSetReadCallback(&reader->parser, utf8 != 0 ? ReadUtf8Memory : ReadUtf16Memory);
  reader->source = SaxMemorySource{nullptr, 0, 0};
  // The parser gets the address of a member of the reader, so the reader must stay where it is
  // from here on; a copy would still read through the old one.
  SaxSetReadSource(&reader->parser, &reader->source);
  reader->buffer = nullptr;
  reader->bufferCapacity = kMathBufferUnits;
  reader->measure = nullptr;
  reader->drawText = nullptr;
  reader->drawLine = nullptr;
  reader->deviceArg = nullptr;
  reader->allocate = nullptr;
  reader->free = nullptr;
  reader->memoryArg = nullptr;
  reader->emNormal = 0;
  reader->emScript = 0;
  reader->showBoxes = 0;
  reader->showOrigins = 0;
  reader->state = nullptr;
}

void MathMLSetDeviceCallbacks(MathMLReader* reader, MathMeasureTextFn measure,
                              MathDrawTextFn draw_text, MathDrawLineFn draw_line, void* device_arg) {
  reader->measure = measure;
  reader->drawText = draw_text;
  reader->drawLine = draw_line;
  reader->deviceArg = device_arg;
}

// Needed before MathMLLayout, which otherwise returns kSaxNoMemory. The pair must not change while
// the reader holds blocks, since they are released through whichever free callback is set at that
// time.
void MathMLSetAllocator(MathMLReader* reader, MathAllocFn allocate, MathFreeFn free,
                        void* memory_arg) {
  reader->allocate = allocate;
  reader->free = free;
  reader->memoryArg = memory_arg;
}

// Passes the letter in the reader's encoding, as one byte or one 16-bit unit; the length is 1 in
// both cases. Without a measuring callback *m keeps its contents, so callers clear it beforehand.
void MathMeasureLetter(MathMLReader* reader, char letter, int32_t level, MathMetrics* m) {
  if (reader->measure == nullptr) return;
  if (reader->utf8 != 0) {
    const char bytes[1] = {letter};
    reader->measure(bytes, 1, level, 0, 0, m, reader->deviceArg);
  } else {
    const char16_t unit[1] = {static_cast<char16_t>(letter)};
    reader->measure(reinterpret_cast<const char*>(unit), 1, level, 0, 0, m, reader->deviceArg);
  }
}

int MathMLLayout(MathMLReader* reader, const void* text, int32_t length,
                 MathMetrics** root_geometry) {
  *root_geometry = nullptr;
  MathMLFree(reader);  // a second layout starts from nothing
  auto* state = static_cast<MathLayoutState*>(MathAllocate(reader, sizeof(MathLayoutState)));
  if (state == nullptr) return kSaxNoMemory;
  *state = MathLayoutState{reader, nullptr, 0, 0, nullptr, 0, 0};
  // Attached before the arrays are allocated, so that after a failure further down MathMLFree
  // still finds the state and whatever it already owns.
  reader->state = state;
  void* stack = nullptr;
  void* boxes = nullptr;
  if (!MathGrowArray(reader, &stack, &state->stackCapacity, sizeof(int32_t))) return kSaxNoMemory;
  state->stack = static_cast<int32_t*>(stack);
  if (!MathGrowArray(reader, &boxes, &state->boxCapacity, sizeof(MathBox))) return kSaxNoMemory;
  state->boxes = static_cast<MathBox*>(boxes);
  reader->showBoxes = 0;
  reader->showOrigins = 0;
  // A negative length is read as empty text.
  reader->source = SaxMemorySource{text, length < 0 ? 0 : length, 0};
  reader->buffer = static_cast<char16_t*>(
      MathAllocate(reader, int64_t{reader->bufferCapacity} * int64_t{sizeof(char16_t)}));
  // A failed buffer allocation does not end the layout: the parser is then given a null buffer
  // with capacity 0.
  SaxSetBuffer(&reader->parser, reader->buffer, reader->buffer ? reader->bufferCapacity : 0);
  SaxSetUserData(&reader->parser, state);
  MathMetrics m{};
  // The width of "M" serves as the em, once for level 0 and once for level 1. The metrics are
  // cleared before each call, so the em is 0 when nothing is measured.
  MathMeasureLetter(reader, 'M', 0, &m);
  reader->emNormal = m.width;
  m = MathMetrics{};
  MathMeasureLetter(reader, 'M', 1, &m);
  reader->emScript = m.width;
  SaxSetStartElement(&reader->parser, MathLayoutStartElement);
  SaxSetEndElement(&reader->parser, MathLayoutEndElement);
  SaxSetCharacters(&reader->parser, MathLayoutCharacters);
  SaxRestart(&reader->parser);
  // On a parser error the partial tree stays on the reader until MathMLFree or the next layout.
  if (const int rc = SaxParse(&reader->parser, nullptr); rc != kSaxOk) return rc;
  // An element left open at the end of the text was never laid out.
  if (state->depth > 0) return kSaxEndElementStop;
  // The result points into the box array, so the caller can place the root by writing its x and y
  // there. It is valid only until the reader's memory is freed.
  if (state->boxCount > 0) *root_geometry = &state->boxes[0].g;
  return kSaxOk;
}

// May be called repeatedly, since each pointer is cleared after its release. The arrays go before
// the state that holds their addresses.
void MathMLFree(MathMLReader* reader) {
  if (MathLayoutState* state = reader->state; state != nullptr) {
    MathRelease(reader, state->stack);
    MathRelease(reader, state->boxes);
    MathRelease(reader, state);
    reader->state = nullptr;
  }
  if (reader->buffer != nullptr) {
    MathRelease(reader, reader->buffer);
    reader->buffer = nullptr;
    // The parser must not keep the address of the freed buffer.
    SaxSetBuffer(&reader->parser, nullptr, 0);
  }
}

// An exact, case-sensitive comparison. The name needs no terminating zero, because the lengths are
// compared before any character is read.
bool MathNameIs(const char16_t* name, int32_t length, const char* literal) {
  const size_t n = std::strlen(literal);
  if (length < 0 || static_cast<size_t>(length) != n) return false;
  for (size_t k = 0; k < n; ++k) {
    if (name[k] != static_cast<unsigned char>(literal[k])) return false;
  }
  return true;
}

// Returns the matching position in kElementNames, so "mi" gives 4, which is kMathMi. A prefixed
// name such as "m:mi" matches nothing and gives kMathUnknown.
int32_t MathElementCode(const char16_t* name, int32_t length) {
  constexpr int32_t kCount = sizeof kElementNames / sizeof kElementNames[0];
  for (int32_t code = 0; code < kCount; ++code) {
    if (kElementNames[code] != nullptr && MathNameIs(name, length, kElementNames[code]))
      return code;
  }
  return kMathUnknown;
}

// Accepts #rgb, #rrggbb or a name from the table; the value must end in a zero. When it returns
// false, rgb is unchanged.
bool MathParseColor(const char16_t* value, uint8_t rgb[3]) {
  if (value[0] == '#') {
    const int32_t n = SaxStringLength(value + 1);
    if (n == 3) {
      // Multiplying by 17 doubles the digit, as f becomes ff: "#f80" gives 255, 136, 0.
      for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>(HexValue(value[1 + k]) * 17);
      return true;
    }
    if (n == 6) {
      // Two digits make one part: "#ff8000" gives 255, 128, 0.
      for (int k = 0; k < 3; ++k)
        rgb[k] = static_cast<uint8_t>(HexValue(value[1 + 2 * k]) * 16 + HexValue(value[2 + 2 * k]));
      return true;
    }
    return false;
  }
  for (const ColourName& c : kColourNames) {
    if (ValueIs(value, c.name)) {
      rgb[0] = c.r;
      rgb[1] = c.g;
      rgb[2] = c.b;
      return true;
    }
  }
  return false;
}

// Only the pointer and the length move; the text itself is not written. Text made up entirely of
// removable characters ends with length 0, and the length test comes first so that nothing is read
// then.
void MathTrimText(const char16_t** text, int32_t* length, bool with_invisibles) {
  auto removable = [with_invisibles](char16_t c) {
    return IsBlank(c) || (with_invisibles && IsInvisible(c));
  };
  while (*length > 0 && removable((*text)[0])) {
    ++*text;
    --*length;
  }
  while (*length > 0 && removable((*text)[*length - 1])) --*length;
}

// Uses the codes of MathBox::mathvariant. With 0, not given, the caller's own choice of italic and
// bold stands.
void MathApplyVariant(int32_t mathvariant, uint8_t* italic, uint8_t* bold) {
  switch (mathvariant) {
    case 1: *italic = 0; *bold = 0; break;
    case 2: *italic = 0; *bold = 1; break;
    case 3: *italic = 1; *bold = 0; break;
    case 4: *italic = 1; *bold = 1; break;
    default: break;
  }
}

// Script sizes do not shrink further: level 2 and deeper use the same em as level 1.
double MathBoxEm(const MathMLReader* reader, const MathBox& box) {
  return box.level == 0 ? reader->emNormal : reader->emScript;
}

// The result carries a length and no terminating zero. In 16-bit mode it borrows the text and must
// not outlive it. Pair it with MathReleaseCallbackText, which works for borrowed text too because
// block is then null.
bool MathToCallbackText(MathMLReader* reader, const char16_t* text, int32_t length,
                        MathCallbackText* out) {
  *out = MathCallbackText{};
  if (length <= 0) {
    out->bytes = "";
    return true;
  }
  if (reader->utf8 == 0) {
    out->bytes = reinterpret_cast<const char*>(text);
    out->length = length;
    return true;
  }
  // Three bytes are the most that one 16-bit unit can need, so the loop cannot run past the block.
  auto* bytes = static_cast<unsigned char*>(MathAllocate(reader, int64_t{length} * 3));
  if (bytes == nullptr) return false;
  int32_t n = 0;
  for (int32_t k = 0; k < length; ++k) {
    const uint32_t u = text[k];
    if (u < 0x80) {
      bytes[n++] = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      // Two bytes carry 5 and 6 bits: U+03C0 becomes CF 80.
      bytes[n++] = static_cast<unsigned char>(0xC0 | (u >> 6));
      bytes[n++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      // Three bytes carry 4, 6 and 6 bits: U+2211 becomes E2 88 91.
      bytes[n++] = static_cast<unsigned char>(0xE0 | (u >> 12));
      bytes[n++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      bytes[n++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  out->bytes = reinterpret_cast<const char*>(bytes);
  out->length = n;
  out->block = bytes;
  return true;
}

void MathReleaseCallbackText(MathMLReader* reader, MathCallbackText* text) {
  MathRelease(reader, text->block);
  *text = MathCallbackText{};
}

// ---- Start tag of the layout pass ------------------------------------------------------

bool MathLayoutStartElement(const char16_t* name, int32_t length, const char16_t* attributes,
                            void* user) {
  auto* state = static_cast<MathLayoutState*>(user);
  MathMLReader* reader = state->reader;
  const int32_t kind = MathElementCode(name, length);
  // Returning false makes the parser stop. The check comes before any change to the state.
  if (state->depth >= kMathMaxDepth) return false;
  if (state->depth == state->stackCapacity) {
    void* array = state->stack;
    if (!MathGrowArray(reader, &array, &state->stackCapacity, sizeof(int32_t))) return false;
    state->stack = static_cast<int32_t*>(array);
  }
  // Both arrays are grown before a reference to a box is taken, because growing moves the boxes
  // and would leave such a reference dangling.
  if (state->boxCount == state->boxCapacity) {
    void* array = state->boxes;
    if (!MathGrowArray(reader, &array, &state->boxCapacity, sizeof(MathBox))) return false;
    state->boxes = static_cast<MathBox*>(array);
  }
  const int32_t index = state->boxCount;
  MathBox& box = state->boxes[index];
  box = MathBox{};
  box.kind = kind;
  box.firstChild = -1;
  box.nextSibling = -1;
  if (state->depth > 0) {
    // The top of the stack is the innermost open element, hence the parent.
    MathBox& parent = state->boxes[state->stack[state->depth - 1]];
    int32_t walked = 0;
    if (parent.firstChild < 0) {
      parent.firstChild = index;
    } else {
      int32_t c = parent.firstChild;
      walked = 1;
      // Walks to the last sibling and counts on the way: for a third child the count starts at 1
      // and ends at 2, its zero-based siblingIndex.
      while (state->boxes[c].nextSibling >= 0) {
        c = state->boxes[c].nextSibling;
        ++walked;
      }
      state->boxes[c].nextSibling = index;
    }
    box.siblingIndex = walked;
    ++parent.childCount;
    // Level, phantom and colour pass down from the parent; mathvariant and stretchy do not and
    // start as not given.
    box.level = parent.level;
    box.phantom = parent.phantom;
    box.hasColour = parent.hasColour;
    std::memcpy(box.rgb, parent.rgb, 3);
    switch (parent.kind) {
      case kMathOver:
      case kMathRoot:
      case kMathSub:
      case kMathSubSup:
      case kMathSup:
      case kMathUnder:
      case kMathUnderOver:
        // The count already includes this box, so the first child, the base, keeps the parent's
        // level and the later ones go one deeper. In an msubsup at level 0 the children get levels
        // 0, 1 and 1.
        if (parent.childCount > 1) ++box.level;
        break;
      default: break;
    }
  }
  // These defaults come after the inherited values, which they override, and before the
  // attributes, which can override them in turn.
  if (kind == kMathFenced) {
    box.open = '(';
    box.close = ')';
  } else if (kind == kMathPhantom) {
    box.phantom = 1;
  } else if (kind == kMathError) {
    // Error content is shown in red.
    box.hasColour = 1;
    box.rgb[0] = 255;
    box.rgb[1] = 0;
    box.rgb[2] = 0;
  }
  // The attributes are zero-terminated strings in name and value pairs, closed by an empty name.
  // When an attribute is repeated, the last one wins.
  for (const char16_t* p = attributes; p != nullptr && *p != 0;) {
    const char16_t* attribute = p;
    SaxSkipString(&p);
    const char16_t* value = p;
    SaxSkipString(&p);
    if (SaxNameEquals(attribute, "mathcolor", true)) {
      // A value that does not parse clears the flag, including one inherited from the parent or
      // set for merror.
      box.hasColour = MathParseColor(value, box.rgb) ? 1 : 0;
    } else if (SaxNameEquals(attribute, "stretchy", true)) {
      box.stretchy = ValueIs(value, "true") ? 2 : ValueIs(value, "false") ? 1 : 0;
    } else if (SaxNameEquals(attribute, "mathvariant", true)) {
      // The numbers are the cases of MathApplyVariant; any other value counts as not given.
      box.mathvariant = ValueIs(value, "normal")        ? 1
                        : ValueIs(value, "bold")        ? 2
                        : ValueIs(value, "italic")      ? 3
                        : ValueIs(value, "bold-italic") ? 4
                                                        : 0;
    } else if (kind == kMathFenced && SaxNameEquals(attribute, "open", true)) {
      // Only the first 16-bit unit of the value is kept; an empty value stores 0.
      box.open = value[0];
    } else if (kind == kMathFenced && SaxNameEquals(attribute, "close", true)) {
      box.close = value[0];
    }
  }
  // Pushed last, so that the elements inside this one find it as their parent.
  state->stack[state->depth++] = index;
  ++state->boxCount;
  return true;
}

}  // namespace kvx
