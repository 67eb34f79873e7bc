/*
 * Writes the MathML for one step of the converter's tree walk. FindTemplate picks the row that
 * fits the node, WriteMathML takes that row's text for the phase (opening, before a child, after a
 * child, closing), and Expand copies it while filling in data, style and colour. Nothing is
 * remembered between calls: the row is looked up again each time, and the pieces of a node match
 * because the walk leaves its type and data unchanged. Text goes through Output, which stops at
 * the room given, and a step that doesn't fit fails as a whole.
 */
#include "richtext/tex/mathml_writer.h"

#include <initializer_list>

#include "richtext/tex/tex_symbols.h"

namespace kvx {
namespace {

constexpr int kAnyType = -1;

// A template row: the first row whose type matches (or is kAnyType) and
// whose code is 0 or equals the node's single data unit serves the node.
// In the texts "$" writes the node's data escaped, "%f" the style and "%c"
// the colour attribute.
struct TemplateRow {
  int type;
  char16_t code;
  const char16_t* open;
  // Written ahead of `before` for every child except the first.
  const char16_t* separator;
  const char16_t* before;
  const char16_t* after;
  const char16_t* close;
};

// Accent rows are keyed by their distance from the first accent code, so the numbers below must
// follow the order of those codes.
constexpr char16_t A(int i) { return static_cast<char16_t>(kTexFirstAccent + i); }

// The search runs from the top, so order matters. A row for one code must stand above the code-0
// row of its type, as implicit times does above the general type 0 row. The type 2 row comes last
// because accents (0x00F2) share type 2 with large operators and would be caught by it.
constexpr TemplateRow kTemplates[] = {
    {10, 0, u"<mi%f%c>$</mi>", u"", u"", u"", u""},
    {11, 0, u"<mn%f%c>$</mn>", u"", u"", u"", u""},
    {14, kTexPlaceholder, u"<none/>", u"", u"", u"", u""},
    {12, 0, u"<mtext%f%c>$</mtext>", u"", u"", u"", u""},
    {3, 0, u"<mrow%c><mo>$</mo>", u"", u"", u"", u"</mrow>"},
    {0, kTexImplicitTimes, u"<mrow%c>", u"<mo>&it;</mo>", u"", u"", u"</mrow>"},
    {0, kTexApply, u"<mrow%c>", u"<mo>&af;</mo>", u"", u"", u"</mrow>"},
    {0, kTexOver, u"<mfrac%c>", u"", u"", u"", u"</mfrac>"},
    {0, kTexAtop, u"<mtable%c>", u"", u"<mtr><mtd>", u"</mtd></mtr>", u"</mtable>"},
    {0, 0, u"<mrow%c>", u"<mo>$</mo>", u"", u"", u"</mrow>"},
    {1, 0, u"<mrow%c>", u"<mo>$</mo>", u"", u"", u"</mrow>"},
    {4, 0, u"<mrow%c><mi>$</mi><mo>&af;</mo>", u"", u"", u"", u"</mrow>"},
    {5, 0, u"<mrow%c>", u"", u"", u"", u"</mrow>"},
    {6, 0, u"<mo stretchy=\"false\"%c>$</mo>", u"", u"", u"", u""},
    {7, 0, u"<mrow%c>", u"", u"", u"", u"</mrow>"},
    {8, u'<', u"<mo%c>&lang;</mo>", u"", u"", u"", u""},
    {8, u'>', u"<mo%c>&rang;</mo>", u"", u"", u"", u""},
    {8, u'/', u"<mo%c stretchy=\"true\">/</mo>", u"", u"", u"", u""},
    {8, u'\\', u"<mo stretchy=\"true\"%c>\\</mo>", u"", u"", u"", u""},
    {8, 0, u"<mo%c>$</mo>", u"", u"", u"", u""},
    {kAnyType, A(0), u"<mover%c>", u"", u"", u"", u"<mo>\u00B4</mo></mover>"},
    {kAnyType, A(1), u"<mover%c>", u"", u"", u"", u"<mo stretchy=\"false\">&OverBar;</mo></mover>"},
    {kAnyType, A(2), u"<mover%c>", u"", u"", u"", u"<mo>&breve;</mo></mover>"},
    {kAnyType, A(3), u"<mover%c>", u"", u"", u"", u"<mo stretchy=\"false\">&caron;</mo></mover>"},
    {kAnyType, A(4), u"<mover%c>", u"", u"", u"", u"<mo>&TripleDot;</mo></mover>"},
    {kAnyType, A(5), u"<mover%c>", u"", u"", u"", u"<mo>&DoubleDot;</mo></mover>"},
    {kAnyType, A(6), u"<mover%c>", u"", u"", u"", u"<mo>&dot;</mo></mover>"},
    {kAnyType, A(7), u"<mover%c>", u"", u"", u"", u"<mo>`</mo></mover>"},
    {kAnyType, A(8), u"<mover%c>", u"", u"", u"", u"<mo stretchy=\"false\">^</mo></mover>"},
    {kAnyType, A(9), u"<mover%c>", u"", u"", u"", u"<mo>&OverBar;</mo></mover>"},
    {kAnyType, A(11), u"<mover%c>", u"", u"", u"", u"<mo stretchy=\"false\">~</mo></mover>"},
    {kAnyType, A(12), u"<munder%c>", u"", u"", u"", u"<mo>&UnderBar;</mo></munder>"},
    {kAnyType, A(13), u"<mover%c>", u"", u"", u"", u"<mo>&RightArrow;</mo></mover>"},
    {kAnyType, A(14), u"<mover%c>", u"", u"", u"", u"<mo>^</mo></mover>"},
    {kAnyType, A(15), u"<mover%c>", u"", u"", u"", u"<mo>~</mo></mover>"},
    {kAnyType, kTexSqrt, u"<msqrt%c>", u"", u"", u"", u"</msqrt>"},
    {kAnyType, kTexRoot, u"<mroot%c>", u"", u"", u"", u"</mroot>"},
    {kAnyType, kTexSuperscript, u"<msup%c>", u"", u"", u"", u"</msup>"},
    {kAnyType, kTexSubscript, u"<msub%c>", u"", u"", u"", u"</msub>"},
    {kAnyType, kTexSubSup, u"<msubsup%c>", u"", u"", u"", u"</msubsup>"},
    {kAnyType, kTexMatrix, u"<mtable%c>", u"", u"", u"", u"</mtable>"},
    {kAnyType, kTexRow, u"<mtr%c>", u"", u"", u"", u"</mtr>"},
    {kAnyType, kTexCell, u"<mtd%c>", u"", u"", u"", u"</mtd>"},
    {kAnyType, kTexPmatrix, u"<mfenced%c><mtable>", u"", u"", u"", u"</mtable></mfenced>"},
    {kAnyType, kTexBmatrixLower, u"<mfenced open=\"[\" close=\"]\"%c><mtable>", u"", u"", u"",
     u"</mtable></mfenced>"},
    {kAnyType, kTexBmatrixUpper, u"<mfenced open=\"{\" close=\"}\"%c><mtable>", u"", u"", u"",
     u"</mtable></mfenced>"},
    {kAnyType, kTexVmatrixLower, u"<mfenced open=\"|\" close=\"|\"%c><mtable>", u"", u"", u"",
     u"</mtable></mfenced>"},
    {kAnyType, kTexVmatrixUpper, u"<mfenced open=\"&Vert;\" close=\"&Vert;\"%c><mtable>", u"", u"",
     u"", u"</mtable></mfenced>"},
    // Large operators: the operator, then its operand.
    {2, 0, u"<mrow%c><mo>$</mo>", u"", u"", u"", u"</mrow>"},
};

const TemplateRow* FindTemplate(const TexWriteCall& call) {
  for (const TemplateRow& row : kTemplates) {
    if (row.type != kAnyType && row.type != call.type) continue;
    // A row with a code needs exactly one data unit, so a relation joined from several characters
    // can match only a code-0 row.
    if (row.code == 0 || (call.data_count == 1 && call.data[0] == row.code)) return &row;
  }
  // Parameter nodes (type 13) end here because no row serves them; they need a writer that handles
  // them first.
  return nullptr;
}

// Appends to the output while it has room.
class Output {
 public:
  explicit Output(const TexWriteCall& call) : out_(call.out), room_(call.room) {}
  bool Put(char16_t c) {
    // Units written before the overflow stay in the buffer, but they don't count, because
    // WriteMathML reports a length only on success.
    if (n_ >= room_) return false;
    out_[n_++] = c;
    return true;
  }
  bool Put(const char* s) {
    for (; *s != '\0'; ++s)
      if (!Put(static_cast<char16_t>(static_cast<unsigned char>(*s)))) return false;
    return true;
  }
  int32_t count() const { return n_; }

 private:
  char16_t* out_;
  int32_t room_;
  int32_t n_ = 0;
};

bool PutColour(Output& o, uint32_t rgba) {
  if (const char* name = MathColorName(rgba)) return o.Put(" mathcolor=\"") && o.Put(name) && o.Put("\"");
  // Red is in the top byte; the lowest byte is not written.
  const uint32_t r = rgba >> 24, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF;
  static constexpr char kHex[] = "0123456789abcdef";
  char text[8];
  int n = 0;
  text[n++] = '#';
  // A byte is a multiple of 17 exactly when its two hex digits are equal, so FF, 33, 00 can be
  // written as "#f30" (255 / 17 = 15, 51 / 17 = 3).
  if (r % 17 == 0 && g % 17 == 0 && b % 17 == 0) {
    for (uint32_t v : {r, g, b}) text[n++] = kHex[v / 17];
  } else {
    for (uint32_t v : {r, g, b}) {
      text[n++] = kHex[v >> 4];
      text[n++] = kHex[v & 15];
    }
  }
  text[n] = '\0';
  return o.Put(" mathcolor=\"") && o.Put(text) && o.Put("\"");
}

bool Expand(Output& o, const char16_t* t, const TexWriteCall& call) {
  for (; *t != 0; ++t) {
    if (*t == u'$') {
      for (int i = 0; i < call.data_count; ++i) {
        const char16_t c = call.data[i];
        // Without the replacement a relation such as "<" would open a tag in the output.
        const bool ok = c == u'<' ? o.Put("&lt;") : c == u'>' ? o.Put("&gt;")
                        : c == u'"' ? o.Put("&quot;") : o.Put(c);
        if (!ok) return false;
      }
    } else if (t[0] == u'%' && t[1] == u'f') {
      ++t;
      // Indexed by the style that the converter sets: 1 for "\rm", 2 for "\bf", 3 for "\mit".
      // Style 0 gives no attribute.
      static constexpr const char* kVariants[] = {nullptr, "normal", "bold", "italic"};
      if (call.style >= 1 && call.style <= 3)
        if (!o.Put(" mathvariant=\"") || !o.Put(kVariants[call.style]) || !o.Put("\"")) return false;
    } else if (t[0] == u'%' && t[1] == u'c') {
      ++t;
      // The attribute is written only where the colour differs from the parent's; elsewhere MathML
      // inheritance supplies it.
      if (!call.same_colour && !PutColour(o, call.colour)) return false;
    } else if (!o.Put(*t)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int WriteMathML(const TexWriteCall& call, int32_t* written, void*) {
  *written = 0;
  // An argument slot left empty arrives with phase 5: it writes nothing and counts as a success.
  if (call.phase > 3) return 1;
  const TemplateRow* row = FindTemplate(call);
  if (row == nullptr) return 0;
  Output o(call);
  bool ok = true;
  switch (call.phase) {
    case 0: ok = Expand(o, row->open, call); break;
    case 1:
      // The index counts children in the order they are handed over, so separators fall between
      // them even when the walk swaps two.
      ok = (call.child_index < 1 || Expand(o, row->separator, call)) && Expand(o, row->before, call);
      break;
    case 2: ok = Expand(o, row->after, call); break;
    default: ok = Expand(o, row->close, call); break;
  }
  // The written count is still 0 here, so a partly written step leaves no trace in the output.
  if (!ok) return 0;
  *written = o.count();
  return 1;
}

}  // namespace kvx
