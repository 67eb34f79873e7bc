// The first pass of the MathML reader: token text is measured as it
// arrives, every other element is laid out at its end tag. A rule sets the
// element's own extent and moves its children; positions stay relative to
// the enclosing box.
#include <algorithm>

#include "richtext/mathml/mathml_reader.h"

namespace kvx {

namespace {

constexpr char16_t kMinus = 0x2212;

// Both ends belong to the range.
bool InRange(char16_t c, char16_t low, char16_t high) { return c >= low && c <= high; }

// Tells which characters get the wide spaces of a relation. '<' and '>' are also in
// IsStretchyFence, so a stretched one is drawn as a fence but keeps relation spacing.
bool IsRelation(char16_t c) {
  switch (c) {
    case 0x3C: case 0x3D: case 0x3E: case 0x2208: case 0x2209: case 0x220B: case 0x220C:
    case 0x221D: case 0x2225: case 0x223C: case 0x2241: case 0x2243: case 0x2244: case 0x2245:
    case 0x2247: case 0x2248: case 0x2249: case 0x224D: case 0x2250: case 0x2260: case 0x2261:
    case 0x2262: case 0x2264: case 0x2265: case 0x226A: case 0x226B: case 0x226E: case 0x226F:
    case 0x2270: case 0x2271: case 0x22E0: case 0x22E1:
      return true;
    default:
      return InRange(c, 0x227A, 0x227D) || InRange(c, 0x2280, 0x2289) ||
             InRange(c, 0x228F, 0x2292);
  }
}

// Tests for the true minus and not for '-', so MathLayoutCharacters has to replace the hyphen
// before the operator is classified.
bool IsSign(char16_t c) { return c == '+' || c == kMinus || c == 0xB1 || c == 0x2213; }

// Fences that always take the height of their row.
bool IsFence(char16_t c) {
  switch (c) {
    case '(': case ')': case '[': case ']': case '{': case '|': case '}': case 0x2016:
    case 0x2308: case 0x2309: case 0x230A: case 0x230B: case 0x27E8: case 0x27E9:
      return true;
    default: return false;
  }
}

// Glyphs that are fences only when marked stretchy="true".
bool IsStretchyFence(char16_t c) { return c == '/' || c == '<' || c == '>' || c == '\\'; }

// Flat glyphs: the thin ones (0.05 em each way) and the others (0.15 em).
bool IsThinAccent(char16_t c) {
  return c == '_' || c == 0xA8 || c == 0x2D9 || c == 0x20DB || c == 0x20DC;
}
bool IsAccent(char16_t c) {
  switch (c) {
    case '^': case '~': case 0x2C7: case 0x2D8: case 0x203E: case 0x2190: case 0x2192:
    case 0x2194: case 0x23B4: case 0x23B5: case 0x23DC: case 0x23DD: case 0x23DE: case 0x23DF:
      return true;
    default: return false;
  }
}

MathLayoutState* LayoutStateOf(void* user) { return static_cast<MathLayoutState*>(user); }
// The index must not be negative. Negative links end the child chains, so loops test them before
// calling this.
MathBox& Box(MathLayoutState* s, int32_t index) { return s->boxes[index]; }

// The children of a box in document order (at most `max` of them).
int32_t Children(MathLayoutState* s, const MathBox& box, int32_t* out, int32_t max) {
  int32_t n = 0;
  for (int32_t c = box.firstChild; c >= 0 && n < max; c = Box(s, c).nextSibling) out[n++] = c;
  return n;
}

// Moving the direct children is enough, because deeper boxes are placed relative to them.
void MathShiftChildren(MathLayoutState* s, MathBox& box, double dx, double dy) {
  for (int32_t c = box.firstChild; c >= 0; c = Box(s, c).nextSibling) {
    Box(s, c).g.x += dx;
    Box(s, c).g.y += dy;
  }
}

void Measure(MathMLReader* r, const MathCallbackText& t, int32_t level, uint8_t italic, uint8_t bold,
             MathMetrics* m) {
  // Without a measure callback the metrics stay as the caller left them.
  if (r->measure != nullptr) r->measure(t.bytes, t.length, level, italic, bold, m, r->deviceArg);
}

// Sets the children side by side on one baseline and lets the box grow to hold them. Cells, fenced
// boxes and square roots use it too and add their own room afterwards.
void MathLayoutRow(MathLayoutState* s, MathBox& box) {
  MathMLReader* r = s->reader;
  if (box.firstChild < 0) {
    MathMetrics m{};
    // An empty row still gets the height of a capital M, so an empty cell does not collapse.
    MathMeasureLetter(r, 'M', 0, &m);
    box.g.ascent = std::max(box.g.ascent, m.ascent);
    box.g.descent = std::min(box.g.descent, m.descent);
    return;
  }
  const double em = MathBoxEm(r, box);
  for (int32_t c = box.firstChild; c >= 0; c = Box(s, c).nextSibling) {
    MathBox& child = Box(s, c);
    const bool first = c == box.firstChild;
    const bool last = child.nextSibling < 0;
    if (child.operatorClass == kMathOpRelation && (first || last)) {
      // A relation at the edge of a row loses its spaces.
      const double half = 0.5 * MathBoxEm(r, child);
      // Undoes what the child's own end tag did with its two half-em spaces. With em 10, an 8 wide
      // '=' had x 5 and width 18, and now has x 0 and width 8. The stored spaces must shrink too,
      // because the drawing pass subtracts them from the width.
      child.lspace -= half;
      child.rspace -= half;
      child.g.x -= half;
      child.g.width -= 2 * half;
    }
    box.g.ascent = std::max(box.g.ascent, child.g.ascent);
    box.g.descent = std::min(box.g.descent, child.g.descent);
    // Adds to x instead of setting it, so the left space of an operator survives. The row width is
    // still the one before this child.
    child.g.x += box.g.width;
    box.g.width += child.g.width;
    // The gap comes between children and not after the last: with em 10, widths 10 and 8 put the
    // second child at 10.5 and make the row 18.5 wide.
    if (!last) box.g.width += 0.05 * em;
  }
  // Needs a second loop, since the full height is known after the last child. A fence then covers
  // the whole row, even where taller content follows it.
  for (int32_t c = box.firstChild; c >= 0; c = Box(s, c).nextSibling) {
    if (Box(s, c).vStretch) {
      Box(s, c).g.descent = box.g.descent;
      Box(s, c).g.ascent = box.g.ascent;
    }
  }
}

// Works in passes over the rows: first row heights and the column count, then column widths, then
// the total height, then the cell positions. Children of the wrong kind are skipped in the same
// way in each pass, so column numbers agree.
void MathLayoutTable(MathLayoutState* s, MathBox& table) {
  MathMLReader* r = s->reader;
  const double em = MathBoxEm(r, table);
  int32_t columns = 0;
  double widest = 0;
  for (int32_t row = table.firstChild; row >= 0; row = Box(s, row).nextSibling) {
    MathBox& tr = Box(s, row);
    if (tr.kind != kMathTr) continue;
    // A tr is not laid out at its own end tag, so its extent is worked out here from its cells.
    tr.g.ascent = 0;
    tr.g.descent = 0;
    int32_t cells = 0;
    for (int32_t c = tr.firstChild; c >= 0; c = Box(s, c).nextSibling) {
      const MathBox& cell = Box(s, c);
      if (cell.kind != kMathTd) continue;
      tr.g.ascent = std::max(tr.g.ascent, cell.g.ascent);
      tr.g.descent = std::min(tr.g.descent, cell.g.descent);
      // Kept as a substitute for the column widths in case the array below cannot be allocated.
      widest = std::max(widest, cell.g.width);
      ++cells;
    }
    columns = std::max(columns, cells);
  }
  auto* widths = static_cast<double*>(MathAllocate(r, int64_t{columns} * 8));
  // Without the array every column takes the width of the widest cell. The table gets wider, but
  // nothing overlaps.
  auto columnWidth = [&](int32_t j) { return widths != nullptr ? widths[j] : widest; };
  if (widths != nullptr) {
    std::fill(widths, widths + columns, 0.0);
    for (int32_t row = table.firstChild; row >= 0; row = Box(s, row).nextSibling) {
      if (Box(s, row).kind != kMathTr) continue;
      int32_t j = 0;
      for (int32_t c = Box(s, row).firstChild; c >= 0; c = Box(s, c).nextSibling) {
        if (Box(s, c).kind != kMathTd) continue;
        widths[j] = std::max(widths[j], Box(s, c).g.width);
        ++j;
      }
    }
  }
  double total = 0;
  int32_t rows = 0;
  for (int32_t row = table.firstChild; row >= 0; row = Box(s, row).nextSibling) {
    if (Box(s, row).kind != kMathTr) continue;
    total += Box(s, row).g.ascent - Box(s, row).g.descent;
    ++rows;
  }
  if (rows > 1) total += 0.3 * em * (rows - 1);
  // The table is centred on its baseline. With em 10 and two rows of ascent 7 and descent -3 the
  // total is 23, so the rows have baselines 4.5 and -8.5 and the table reaches from 11.5 to -11.5.
  double top = total / 2;
  for (int32_t row = table.firstChild; row >= 0; row = Box(s, row).nextSibling) {
    const MathBox& tr = Box(s, row);
    if (tr.kind != kMathTr) continue;
    const double baseline = top - tr.g.ascent;
    double x = 0;
    int32_t j = 0;
    for (int32_t c = tr.firstChild; c >= 0; c = Box(s, c).nextSibling) {
      MathBox& cell = Box(s, c);
      if (cell.kind != kMathTd) continue;
      // Centres the cell in its column. The row box itself is not moved, so the cell carries the
      // whole offset, down to its baseline too.
      cell.g.x += x + (columnWidth(j) - cell.g.width) / 2;
      cell.g.y += baseline;
      x += columnWidth(j) + em;
      ++j;
    }
    top = baseline + tr.g.descent - 0.3 * em;
  }
  for (int32_t j = 0; j < columns; ++j) table.g.width += columnWidth(j);
  // Counts the gaps of one em that the loop above put between columns; the one it added after the
  // last column is left out.
  if (columns > 1) table.g.width += em * (columns - 1);
  table.g.descent = -total / 2;
  table.g.ascent = total / 2;
  MathRelease(r, widths);
}

// The bar lies at y = 0, with 0.2 em of air on both sides. With em 10, a numerator of ascent 7 and
// descent -2 goes to y 4, its bottom is at 2 and the box ascent is 11.
void LayoutFraction(MathLayoutState* s, MathBox& box, MathBox& num, MathBox& den) {
  const double em = MathBoxEm(s->reader, box);
  box.g.ascent = num.g.ascent - num.g.descent + 0.2 * em;
  box.g.descent = den.g.descent - den.g.ascent - 0.2 * em;
  box.g.width = std::max(num.g.width, den.g.width);
  // On equal widths this picks the denominator, which then moves by zero.
  MathBox& narrower = num.g.width < den.g.width ? num : den;
  narrower.g.x += (box.g.width - narrower.g.width) / 2;
  num.g.y += 0.2 * em - num.g.descent;
  den.g.y -= 0.2 * em + den.g.ascent;
}

void LayoutScripts(MathBox& box, MathBox& base, MathBox* sub, MathBox* sup) {
  double scriptWidth = 0;
  if (sub != nullptr) scriptWidth = sub->g.width;
  // Both scripts start at the right edge of the base, one above the other, so the wider one
  // counts.
  if (sup != nullptr) scriptWidth = std::max(scriptWidth, sup->g.width);
  box.g.width = base.g.width + scriptWidth;
  box.g.descent = base.g.descent;
  box.g.ascent = base.g.ascent;
  if (sub != nullptr) {
    sub->g.x += base.g.width;
    // A subscript taller than the base is deep hangs from the baseline; a smaller one lines up
    // with the bottom of the base. With ascent 3 and descent -1, a base descent of -2 gives y -3
    // and a box descent of -4, while a base descent of -6 gives y -5 and leaves the box at -6.
    if (sub->g.descent - sub->g.ascent <= box.g.descent)
      sub->g.y -= sub->g.ascent;
    else
      sub->g.y += box.g.descent - sub->g.descent;
    box.g.descent = std::min(box.g.descent, sub->g.descent - sub->g.ascent);
  }
  if (sup != nullptr) {
    sup->g.x += base.g.width;
    // The superscript's baseline goes to the top of the base. If its descent would then reach
    // below the baseline of the base, it is raised to rest on it: with descent -2, a base ascent
    // of 5 gives y 5, but a base ascent of 1 gives y 2.
    sup->g.y = base.g.ascent + sup->g.descent < 0 ? -sup->g.descent : base.g.ascent;
    box.g.ascent = sup->g.y + sup->g.ascent;
  }
}

// Centres the base and the scripts on the widest of them and stacks them vertically. Either script
// may be null.
void LayoutUnderOver(MathLayoutState* s, MathBox& box, MathBox& base, MathBox* under,
                     MathBox* over) {
  const double em = MathBoxEm(s->reader, box);
  double w = base.g.width;
  for (MathBox* script : {under, over}) {
    if (script != nullptr && script->g.width > w) w = script->g.width;
  }
  box.g.width = w;
  base.g.x += (w - base.g.width) / 2;
  for (MathBox* script : {under, over}) {
    if (script == nullptr || !(script->g.width < w)) continue;
    // A flat mark such as a brace or an arrow is stretched to the base before it is centred. One
    // that is already wider than the base keeps its width.
    if (script->hStretch && script->g.width < base.g.width) script->g.width = base.g.width;
    script->g.x += (w - script->g.width) / 2;
  }
  box.g.descent = base.g.descent;
  box.g.ascent = base.g.ascent;
  // At least 2 units, so that the parts stay apart in small type.
  const double gap = std::max(0.1 * em, 2.0);
  if (under != nullptr) {
    box.g.descent -= under->g.ascent - under->g.descent + gap;
    // With em 30 the gap is 3. A base descent of -4 and a script of ascent 9 and descent -1 give y
    // -16, so its bottom is at -17, the same as the box descent.
    under->g.y += base.g.descent - under->g.ascent - gap;
  }
  if (over != nullptr) {
    box.g.ascent = base.g.ascent + over->g.ascent - over->g.descent + gap;
    over->g.y += base.g.ascent - over->g.descent + gap;
  }
  // A flat base under or over a longer script, such as an arrow with a label, takes the full
  // width. The first line takes back the centring from above and needs the old width, so it has to
  // come before the second.
  if (base.hStretch && base.g.width < box.g.width) {
    base.g.x -= (box.g.width - base.g.width) / 2;
    base.g.width = box.g.width;
  }
}

void LayoutRoot(MathLayoutState* s, MathBox& box, MathBox& base, MathBox& index) {
  const double em = MathBoxEm(s->reader, box);
  const double h = base.g.ascent - base.g.descent;
  // The radical needs 0.5 h left of the base. A wide index pushes the base further right, a narrow
  // one fits over the sign. With h 20, index width 9 puts the index at 0 and the base at 13; width
  // 4 puts them at 4 and 10, for a base that starts at 0.
  if (index.g.width >= 0.3 * h) {
    base.g.x += 0.2 * h + index.g.width;
    index.g.x = 0;
  } else {
    base.g.x += 0.5 * h;
    index.g.x = base.g.x - 0.3 * h;
  }
  box.g.width = base.g.x + base.g.width;
  box.g.descent = base.g.descent;
  // Sets the bottom of the index at half the height of the base.
  index.g.y = base.g.descent + h / 2 - index.g.descent;
  box.g.ascent = base.g.ascent + 0.2 * em;
}

// Applies the rule of the box's kind; false for a wrong structure.
bool LayoutBox(MathLayoutState* s, MathBox& box) {
  const double em = MathBoxEm(s->reader, box);
  int32_t c[4];
  // The largest rule takes three children, so a limit of four is enough to tell a right count from
  // too many.
  const int32_t n = Children(s, box, c, 4);
  // The box being closed is still on top of the stack, which puts its parent one below.
  const MathBox* parent = s->depth >= 2 ? &Box(s, s->stack[s->depth - 2]) : nullptr;
  switch (box.kind) {
    case kMathMath:
      if (n == 0) return false;
      MathLayoutRow(s, box);
      return true;
    case kMathRow:
    case kMathPhantom:
    case kMathError:
      MathLayoutRow(s, box);
      return true;
    case kMathTd:
      if (parent == nullptr || parent->kind != kMathTr) return false;
      MathLayoutRow(s, box);
      return true;
    case kMathTr:
      // Checks the nesting and nothing more; the rows get their extent and cells their places when
      // the table ends.
      return parent != nullptr && parent->kind == kMathTable;
    case kMathTable:
      MathLayoutTable(s, box);
      return true;
    case kMathFenced:
      MathLayoutRow(s, box);
      if (box.open != 0) {
        // The row was laid out from 0, so its children move right to make room for the fence and
        // its gaps. The 0.7 em must match where the drawing pass puts the fences.
        MathShiftChildren(s, box, 0.7 * em, 0);
        box.g.width += 0.7 * em;
      }
      if (box.close != 0) box.g.width += 0.7 * em;
      return true;
    case kMathFrac:
      if (n != 2) return false;
      LayoutFraction(s, box, Box(s, c[0]), Box(s, c[1]));
      return true;
    case kMathSub:
    case kMathSup:
      if (n != 2) return false;
      LayoutScripts(box, Box(s, c[0]), box.kind == kMathSub ? &Box(s, c[1]) : nullptr,
                    box.kind == kMathSup ? &Box(s, c[1]) : nullptr);
      return true;
    case kMathSubSup:
      if (n != 3) return false;
      LayoutScripts(box, Box(s, c[0]), &Box(s, c[1]), &Box(s, c[2]));
      return true;
    case kMathUnder:
    case kMathOver:
      if (n != 2) return false;
      LayoutUnderOver(s, box, Box(s, c[0]), box.kind == kMathUnder ? &Box(s, c[1]) : nullptr,
                      box.kind == kMathOver ? &Box(s, c[1]) : nullptr);
      return true;
    case kMathUnderOver:
      if (n != 3) return false;
      LayoutUnderOver(s, box, Box(s, c[0]), &Box(s, c[1]), &Box(s, c[2]));
      return true;
    case kMathSqrt: {
      if (n == 0) return false;
      MathLayoutRow(s, box);
      // The height is taken before the room for the bar is added, because the drawing pass removes
      // that room again and sizes the sign from the bare content.
      const double h = box.g.ascent - box.g.descent;
      MathShiftChildren(s, box, h / 2, 0);
      box.g.width += h / 2;
      box.g.ascent += 0.2 * em;
      return true;
    }
    case kMathRoot:
      if (n != 2) return false;
      LayoutRoot(s, box, Box(s, c[0]), Box(s, c[1]));
      return true;
    // Token elements were measured when their text arrived and need no rule here.
    default:
      return true;
  }
}

// Measures the text of an mo: its class and spaces, then the glyph rules.
void LayoutOperator(MathLayoutState* s, MathBox& box, const char16_t* text, int32_t length,
                    MathCallbackText* t) {
  MathMLReader* r = s->reader;
  const double em = MathBoxEm(r, box);
  // Being the first child makes a sign a prefix: the minus in "-x" gets no space before it, the
  // one in "a-b" gets 0.3 em on both sides.
  box.operatorClass = ClassifyMathOperator(text, length, box.siblingIndex == 0);
  double lspace = 0.1, rspace = 0.1;
  switch (box.operatorClass) {
    case kMathOpSeparator: lspace = 0; rspace = 0.2; break;
    case kMathOpRelation: lspace = rspace = 0.5; break;
    case kMathOpPrefix: lspace = 0; rspace = 0.1; break;
    case kMathOpBinary: lspace = rspace = 0.3; break;
    case kMathOpInvisibleComma:
    case kMathOpInvisibleTimes:
    case kMathOpApplyFunction:
      // Zeroing both lengths makes the measured text empty and skips the glyph rules below, so the
      // small spaces are what the layout allows for.
      lspace = rspace = 0.05;
      length = 0;
      t->length = 0;
      break;
    default: break;
  }
  // Just stored here. The end tag adds them to x and to the width, so adding them here as well
  // would count them twice.
  box.lspace = lspace * em;
  box.rspace = rspace * em;
  if (length == 1) {
    const char16_t c = text[0];
    const bool fence = IsFence(c) || (IsStretchyFence(c) && box.stretchy == 2);
    if (fence) {
      // The height of an M is a starting value that MathLayoutRow replaces with the height of the
      // row. The width is fixed at 0.3 em, the strip MathDrawFence draws in.
      MathMeasureLetter(r, 'M', box.level, &box.g);
      box.g.width = 0.3 * em;
      box.vStretch = 1;
      return;
    }
    if (IsThinAccent(c) || IsAccent(c)) {
      // The width of an x is a starting value that LayoutUnderOver may stretch. The height comes
      // from the glyph's own flat extent instead.
      MathMeasureLetter(r, 'x', box.level, &box.g);
      const double extent = IsThinAccent(c) ? 0.05 * em : 0.15 * em;
      box.g.descent = -extent;
      box.g.ascent = extent;
      box.hStretch = 1;
      return;
    }
  }
  Measure(r, *t, box.level, 0, 0, &box.g);
}

}  // namespace

MathOperatorClass ClassifyMathOperator(const char16_t* text, int32_t length, bool is_first) {
  // Longer operators such as "sin" or "<=" get the default spaces, and so does an empty one.
  if (length != 1) return kMathOpOther;
  const char16_t c = text[0];
  if (c == ',') return kMathOpSeparator;
  if (IsRelation(c)) return kMathOpRelation;
  if (IsSign(c)) return is_first ? kMathOpPrefix : kMathOpBinary;
  if (c == 0xE89C) return kMathOpInvisibleComma;
  if (c == 0xE89E) return kMathOpInvisibleTimes;
  if (c == 0xB7 || c == 0x22C5) return kMathOpDot;
  if (c == 0xE8A0) return kMathOpApplyFunction;
  return kMathOpOther;
}

bool MathLayoutCharacters(const char16_t* text, int32_t length, void* user) {
  MathLayoutState* s = LayoutStateOf(user);
  MathMLReader* r = s->reader;
  MathTrimText(&text, &length, false);
  // Outside the root element, blank text passes and anything else is refused.
  if (s->depth == 0) return length == 0;
  MathBox& box = Box(s, s->stack[s->depth - 1]);
  const bool token = box.kind == kMathMi || box.kind == kMathMn || box.kind == kMathMo ||
                     box.kind == kMathText;
  // Blank text between the tags of indented MathML is not content.
  if (!token) return length == 0;
  const char16_t minus[1] = {kMinus};
  // Must come before the text is converted and classified, since IsSign and the measuring both
  // depend on the true minus.
  if (box.kind == kMathMo && length == 1 && text[0] == '-') text = minus;
  MathCallbackText t;
  if (!MathToCallbackText(r, text, length, &t)) return false;
  uint8_t italic = 0, bold = 0;
  switch (box.kind) {
    case kMathMi:
      // A one-letter identifier is italic and a longer name upright, unless its variant says
      // otherwise.
      italic = length == 1 ? 1 : 0;
      MathApplyVariant(box.mathvariant, &italic, &bold);
      Measure(r, t, box.level, italic, bold, &box.g);
      break;
    case kMathMn:
    case kMathText:
      MathApplyVariant(box.mathvariant, &italic, &bold);
      Measure(r, t, box.level, italic, bold, &box.g);
      break;
    // Of the token kinds, kMathMo is the one left.
    default:
      LayoutOperator(s, box, text, length, &t);
      break;
  }
  // LayoutOperator returns early for fences and accents, so the release is kept here, where every
  // kind passes.
  MathReleaseCallbackText(r, &t);
  return true;
}

bool MathLayoutEndElement(const char16_t* name, int32_t length, void* user) {
  MathLayoutState* s = LayoutStateOf(user);
  if (s->depth == 0) return false;
  MathBox& box = Box(s, s->stack[s->depth - 1]);
  // The end tag has to match the innermost open box; a mismatch is refused before anything is laid
  // out.
  if (MathElementCode(name, length) != box.kind) return false;
  // The children have closed by now, so their extents are final and include their spaces.
  if (!LayoutBox(s, box)) return false;
  if (box.lspace > 0) box.g.x += box.lspace;
  // Both spaces widen the box, also when there is none before it (a
  // separator or a prefix sign keeps the space after it).
  box.g.width += box.lspace + box.rspace;
  // The box leaves the stack after its rule has run, because LayoutBox finds the parent by
  // counting down from the top.
  --s->depth;
  return true;
}

}  // namespace kvx
