/*
 * Turns the arguments of a text or math command into display-list elements. The writer strips the
 * optional arguments from the end of the list first (debug flag, font options, font struct), then
 * reads justification, coordinates and text by position. It checks room for everything it is about
 * to write, emits the text element, for plain text between a font element and a font reset, and
 * finally extends the automatic limits by the anchor point. Font data and text are copied off the
 * value stack before the elements are written.
 */
#include "plotting/builtins/text_commands.h"

#include <string>
#include <string_view>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "graphics/commands/style_properties.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "richtext/tex/tex_figure_text.h"

namespace kvx {

// Serves fontset and the options given directly to text and math. ReadFont looks the entries up by
// name, so a renamed entry must be changed there too; the null name ends the table.
const OptionEntry kFontOptionTable[] = {
    {"Font", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"Size", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"Bold", kOptionBool, 0, {0, 0, 0, 0}},
    {"Italic", kOptionBool, 0, {0, 0, 0, 0}},
    {"Underline", kOptionBool, 0, {0, 0, 0, 0}},
    {"Outline", kOptionBool, 1, {0, 0, 0, 0}},
    {"Color", kOptionRow3, 0, {0, 0, 0, 0}},
    {nullptr, kOptionEnd, 0, {0, 0, 0, 0}},
};

namespace {

constexpr uint32_t kMathDefaultColour = 0xFF000000u;
// A text element must leave this much of the display list free.
constexpr int64_t kTextSpareCells = 80 / 8;

// Rounds bytes up to whole 8-byte cells: 0 gives 0, 1 to 8 give 1, 9 gives 2.
int64_t TextCommandCells(int64_t bytes) { return (bytes + 7) / 8; }

struct FontDescription {
  bool given = false;
  std::string name;
  double size = 0;
  uint32_t style = 0;
  uint32_t colour = kMathDefaultColour;
};

// Copies the bytes into a string, so the result outlives later changes to the value stack.
int ReadNativeText(EngineContext* ctx, int32_t depth, std::string* out) {
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetNativeText(ctx, depth, false, &text, &length); rc != kOk) return rc;
  out->assign(text != nullptr ? text : "", static_cast<size_t>(length));
  return kOk;
}

// Reads the font description on top of the stack (it stays there).
int ReadFont(EngineContext* ctx, FontDescription* f) {
  const OptionEntry* t = kFontOptionTable;
  f->given = true;
  if (const int rc = PushOption(ctx, 0, "Font", t); rc != kOk) return rc;
  // A Font value that is not text leaves the name empty and is no error.
  if (IsChar(ctx, 0)) {
    if (const int rc = ReadNativeText(ctx, 0, &f->name); rc != kOk) return rc;
  }
  DropValues(ctx, 0, 1);
  if (const int rc = GetOptionReal(ctx, 0, "Size", t, 0, &f->size); rc != kOk) return rc;
  // The flags are combined into one style word: bold and underlined gives 1 + 4 = 5.
  struct Flag {
    const char* name;
    uint32_t bit;
  } flags[] = {{"Bold", 1}, {"Italic", 2}, {"Underline", 4}, {"Outline", 128}};
  for (const Flag& flag : flags) {
    bool on = false;
    if (const int rc = GetOptionBool(ctx, 0, flag.name, t, false, &on); rc != kOk) return rc;
    if (on) f->style |= flag.bit;
  }
  if (const int rc = PushOption(ctx, 0, "Color", t); rc != kOk) return rc;
  uint8_t rgba[4] = {0, 0, 0, 255};
  bool given = false;
  if (const int rc = ParseColorName(ctx, rgba, &given); rc != kOk) {
    DropValues(ctx, 0, 1);
    return rc;
  }
  f->colour = given ? ColorWord(rgba) : kMathDefaultColour;
  return kOk;
}

// Justification letters: l 1, r 2, t 4, b 8, c 0; at most two.
int ReadJustification(EngineContext* ctx, int32_t depth, uint32_t* out) {
  // The letters are combined in either order and either case: "rt" and "TR" both give 2 + 4 = 6,
  // and empty text gives 0.
  if (!IsChar(ctx, depth)) return kErrWrongType;
  std::string text;
  if (const int rc = ReadNativeText(ctx, depth, &text); rc != kOk) return rc;
  if (text.size() > 2) return kErrWrongType;
  *out = 0;
  for (char ch : text) {
    switch (ch) {
      case 'l': case 'L': *out |= 1; break;
      case 'r': case 'R': *out |= 2; break;
      case 't': case 'T': *out |= 4; break;
      case 'b': case 'B': *out |= 8; break;
      case 'c': case 'C': break;
      default: return kErrWrongType;
    }
  }
  return kOk;
}

// The writer of `text` (math false) and `math` (math true).
int WriteTextElement(DrawContract* c, bool math) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  if (const int rc = CheckArgs(ctx, n, nullptr); rc != kOk) return rc;
  uint8_t debug = 0;
  if (math) {
    // Only math knows this argument. It must be taken out before RefuseNamedArguments runs; its
    // name and value account for the two inputs subtracted.
    const int32_t name = FindName(ctx, "debug", -1);
    if (name != 0 && FindNamedArg(ctx, n, name) >= 0) {
      if (const int rc = TakeNamedArgBool(ctx, n, name, &debug); rc != kOk) return rc;
      n -= 2;
    }
  }
  int32_t argc = n;
  if (argc >= 2) {
    if (const int rc = ParseOptions(ctx, &argc, -2, true, kFontOptionTable); rc != kOk) return rc;
    n = argc;
  }
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  if (n > 5) return kErrTooManyArgin;
  // The position of the text tells the forms apart. With four or more inputs, a third one that is
  // not text must be z, so x, y, z, text has its text at index 3, while x, y, text, font keeps it
  // at 2.
  int32_t textIndex = n <= 2 ? 0 : 2;
  bool threeD = false;
  if (n >= 4 && !IsChar(ctx, InputDepth(n, textIndex))) {
    textIndex = 3;
    threeD = true;
  }
  FontDescription font;
  // A lone struct is not taken as a font, since n must exceed 1. Once popped, the positional
  // arguments are on top, which the reads below rely on.
  if (n > 1 && IsStruct(ctx, 0)) {
    if (const int rc = ReadFont(ctx, &font); rc != kOk) return rc;
    DropValues(ctx, 0, 1);
    --n;
  }
  // Two inputs are valid only as text and font, and the font has been removed by now.
  if (n == 2) return kErrTooManyArgin;
  // The index was chosen with the font still counted, so it can now lie past the end, as for x, y,
  // z, font.
  if (textIndex >= n || !IsChar(ctx, InputDepth(n, textIndex))) return kErrWrongType;
  uint32_t justification = 0;
  if (n == (threeD ? 5 : 4)) {
    if (const int rc = ReadJustification(ctx, 0, &justification); rc != kOk) return rc;
  }
  double point[3] = {0, 0, 0};
  if (n > 1) {
    for (int i = 0; i < (threeD ? 3 : 2); ++i) {
      if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, i), &point[i]); rc != kOk) return rc;
    }
  }
  std::string source;
  if (const int rc = ReadNativeText(ctx, InputDepth(n, textIndex), &source); rc != kOk) return rc;
  std::string_view text = source;
  // From here text views either source or the converted MathML, so the byte count must be taken
  // after this step.
  if (math && IsTexFigureText(source.data(), static_cast<int32_t>(source.size()))) {
    const char* mathml = nullptr;
    int32_t length = 0;
    if (const int rc = ConvertFigureTexToMathML(ctx, source.data(),
                                                static_cast<int32_t>(source.size()), &mathml,
                                                &length);
        rc != kOk)
      return rc;
    text = std::string_view(mathml, static_cast<size_t>(length));
  }
  const int64_t bytes = static_cast<int64_t>(text.size());
  const bool withFont = !math && font.given;
  // The terminator is stored with the name, hence the extra byte.
  const int32_t fontBytes = static_cast<int32_t>(font.name.size()) + 1;
  const int64_t fontCells = withFont ? kElementHeaderCells + 3 + TextCommandCells(fontBytes) +
                                           kElementHeaderCells
                                     : 0;
  // Text alone needs its length and bytes. Positioned text adds three coordinates and the
  // justification, math also size, colour and debug flag: "hello" at a point takes 5 + 1 = 6 cells
  // as text. The 2-D forms write z as 0.
  const int64_t textCells = n == 1 ? 1 + TextCommandCells(bytes)
                            : math ? 8 + TextCommandCells(bytes)
                                   : 5 + TextCommandCells(bytes);
  // The whole group is checked at once, so a full list fails before the font element is written
  // and does not leave a font set without its reset.
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + fontCells + kElementHeaderCells +
                                       textCells + kTextSpareCells);
      rc != kOk)
    return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  ElementCursor cur;
  if (withFont) {
    if (const int rc = BeginElement(&c->list, kFontElement, -1, -1, 3 + TextCommandCells(fontBytes), &cur);
        rc != kOk)
      return rc;
    PutNumber(&cur, font.size);
    PutNumber(&cur, static_cast<double>(font.style));
    PutNumber(&cur, static_cast<double>(font.colour));
    PutText(&cur, font.name.c_str(), fontBytes);
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  }
  // A single input becomes a text line for math too, with no position, size or colour.
  const int32_t kind = n == 1  ? kTextLineElement
                       : math  ? (threeD ? kMath3Element : kMathElement)
                               : (threeD ? kText3Element : kTextElement);
  if (const int rc = BeginElement(&c->list, kind, -1, -1, textCells, &cur); rc != kOk) return rc;
  if (n > 1) {
    PutNumbers(&cur, point, 3);
    PutNumber(&cur, static_cast<double>(justification));
    if (math) {
      PutNumber(&cur, font.size);
      PutNumber(&cur, static_cast<double>(font.colour));
      PutNumber(&cur, debug ? 1 : 0);
    }
  }
  PutNumber(&cur, static_cast<double>(bytes));
  PutText(&cur, text.data(), bytes);
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  if (withFont) {
    if (const int rc = BeginElement(&c->list, kFontResetElement, -1, -1, 0, &cur); rc != kOk)
      return rc;
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  }
  if (n > 1) {
    // Only the anchor point counts towards the limits, not the extent of the text. Text without
    // coordinates leaves the scale alone.
    ExtendAutoScaleLimits(&c->subplot->scale, &point[0], &point[1], threeD ? &point[2] : nullptr,
                          1);
    if (threeD) SetScale3D(&c->subplot->scale, 1);
  }
  DropValues(ctx, 0, n);
  return kOk;
}

}  // namespace

int TextCommand(DrawContract* c) { return WriteTextElement(c, false); }
int MathCommand(DrawContract* c) { return WriteTextElement(c, true); }

int BuiltinFontset(EngineContext* ctx, int nargin, int, uintptr_t) {
  return MakeOptions(ctx, nargin, kFontOptionTable);
}

}  // namespace kvx
