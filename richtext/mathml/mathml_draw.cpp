// The second pass of the MathML reader: makes every box position absolute,
// draws token text through the draw-text callback and every other mark
// (fraction bars, radicals, fences, accents, braces, arrows, dots) as
// polylines, so they stretch to any size.
#include <cmath>

#include "richtext/mathml/mathml_reader.h"

namespace kvx {

namespace {

// Frames, baselines and origin marks use this fixed width, whatever the level of the box they
// belong to.
constexpr int32_t kHairline = 1000;
constexpr unsigned char kFrameGrey[3] = {170, 170, 170};
constexpr unsigned char kBaselineGrey[3] = {100, 100, 100};
constexpr unsigned char kOriginRed[3] = {255, 0, 0};

MathLayoutState* State(void* user) { return static_cast<MathLayoutState*>(user); }

// The parenthesis profile: a circular arc sampled at 0.05, 0.15, ..., 0.45
// of its radius from the middle, scaled so that the outermost sample is 1.
struct Profile {
  double u[5];
  Profile() {
    double t[5];
    for (int i = 0; i < 5; ++i) {
      const double s = 0.05 * (2 * i + 1);
      t[i] = 1 - std::sqrt(1 - s * s);
    }
    for (int i = 0; i < 5; ++i) u[i] = t[i] / t[4];
  }
};

// What every stroke of one glyph shares. The level goes to the draw-line callback as the line
// width, and rgb may be null, which is what ColourOf gives for a box without a colour of its own.
struct Pen {
  MathMLReader* reader;
  int32_t level;
  const unsigned char* rgb;
};

// A polyline of points given as (across, along); upright glyphs run along y.
void Stroke(const Pen& pen, const double* across, const double* along, int32_t n, bool upright) {
  if (pen.reader->drawLine == nullptr) return;
  // With upright set, across becomes x and along becomes y; otherwise the two arrays swap roles.
  // That lets one shape routine serve both a tall fence and a flat accent.
  if (upright)
    pen.reader->drawLine(across, along, n, pen.level, pen.rgb, pen.reader->deviceArg);
  else
    pen.reader->drawLine(along, across, n, pen.level, pen.rgb, pen.reader->deviceArg);
}

// Takes the width and colour as arguments and uses the pen for its reader alone, so callers must
// pass pen.level and pen.rgb themselves when they want them.
void Line(const Pen& pen, double x0, double y0, double x1, double y1, int32_t width,
          const unsigned char* rgb) {
  if (pen.reader->drawLine == nullptr) return;
  const double xs[2] = {x0, x1}, ys[2] = {y0, y1};
  pen.reader->drawLine(xs, ys, 2, width, rgb, pen.reader->deviceArg);
}

// The middle of the arc bulges towards a and both tips lie at b, because the profile is 1 at the
// ends and about 0.01 in the middle. Swapping a and b mirrors the glyph, which is how '(' becomes
// ')'. The ten points are spaced evenly from s to e.
void MathDrawParen(const Pen& pen, double a, double b, double s, double e, bool upright) {
  const Profile p;
  const double v[10] = {p.u[4], p.u[3], p.u[2], p.u[1], p.u[0],
                        p.u[0], p.u[1], p.u[2], p.u[3], p.u[4]};
  double across[10], along[10];
  for (int k = 0; k < 10; ++k) {
    along[k] = s + (e - s) * k / 9;
    across[k] = a + (b - a) * v[k];
  }
  Stroke(pen, across, along, 10, upright);
}

// The spine runs at a, and both ticks reach out to b.
void MathDrawBracket(const Pen& pen, double a, double b, double s, double e, bool upright) {
  const double across[4] = {b, a, a, b}, along[4] = {s, s, e, e};
  Stroke(pen, across, along, 4, upright);
}

// The single tick is at s, so the order of s and e decides whether the glyph is a ceiling or a
// floor.
void MathDrawCorner(const Pen& pen, double a, double b, double s, double e, bool upright) {
  const double across[3] = {b, a, a}, along[3] = {s, s, e};
  Stroke(pen, across, along, 3, upright);
}

// The apex lies at a, halfway between s and e; the open ends lie at b.
void MathDrawAngle(const Pen& pen, double a, double b, double s, double e, bool upright) {
  const double across[3] = {b, a, b}, along[3] = {s, (s + e) / 2, e};
  Stroke(pen, across, along, 3, upright);
}

void MathDrawSlash(const Pen& pen, double a, double b, double s, double e) {
  const double across[2] = {b, a}, along[2] = {s, e};
  Stroke(pen, across, along, 2, true);
}

void MathDrawBrace(const Pen& pen, double a, double b, double s, double e, bool upright) {
  const Profile p;
  double A[5], B[5];
  for (int i = 0; i < 5; ++i) {
    A[i] = a + (b - a) * (1 + p.u[i]) / 2;
    B[i] = a + (b - a) * (1 - p.u[i]) / 2;
  }
  const double across[19] = {A[4], A[3], A[2], A[1], A[0], B[0], B[1], B[2], B[3], B[4],
                             B[3], B[2], B[1], B[0], A[0], A[1], A[2], A[3], A[4]};
  // Positions along the brace in fortieths of its length. The jumps from 4 to 16 and from 24 to 36
  // are the straight parts, and 20 is the cusp. Because they are fractions, the curved ends grow
  // with the brace.
  constexpr int f[19] = {0, 1, 2, 3, 4, 16, 17, 18, 19, 20, 21, 22, 23, 24, 36, 37, 38, 39, 40};
  double along[19];
  for (int k = 0; k < 19; ++k) along[k] = s + (e - s) * f[k] / 40;
  Stroke(pen, across, along, 19, upright);
}

void MathDrawTilde(const Pen& pen, double a, double b, double s, double e, bool upright) {
  const Profile q;
  const double p[10] = {q.u[4],  q.u[3],  q.u[2],  q.u[1],  q.u[0],
                        -q.u[0], -q.u[1], -q.u[2], -q.u[3], -q.u[4]};
  double across[10], along[10];
  for (int k = 0; k < 10; ++k) {
    along[k] = s + (e - s) * k / 9;
    // The profile falls from 1 to -1 while k / 3 rises from 0 to 3, which bends the line into a
    // wave. As fractions of the way from a to b the points start at 1, dip to about 0.21 at k = 3,
    // climb to about 0.79 at k = 6 and end at 0.
    across[k] = a + (b - a) * (2 * p[k] - 1 + k / 3.0);
  }
  Stroke(pen, across, along, 10, upright);
}

// Spreads n dots em / 4 apart, symmetrically about centre: two dots lie em / 8 to either side, a
// single one exactly on it. A dot is a polyline of one point, so the draw-line callback has to
// accept n = 1.
void MathDrawDots(const Pen& pen, double centre, double line, int32_t n, double em, bool upright) {
  for (int32_t k = 0; k < n; ++k) {
    const double along = centre + (k - (n - 1) / 2.0) * em / 4;
    Stroke(pen, &line, &along, 1, upright);
  }
}

// Draws a fence whose left edge is x, in a strip 0.3 em wide, the width that LayoutOperator gives
// a fence. The ascent and descent are relative to y, with y growing upwards.
void MathDrawFence(const Pen& pen, double x, double y, double descent, double ascent, double em,
                   int32_t stretchy, char16_t c) {
  if (stretchy == 1 && ascent - descent < em) {
    // Grows a low fence to one em about its own centre. With em 10, ascent 5 and descent -1 the
    // centre is 2, so the fence runs from 7 down to -3.
    ascent = (ascent + descent) / 2 + em / 2;
    descent = ascent - em;
  }
  const double top = y + ascent, bottom = y + descent;
  const double near = x, far = x + 0.3 * em;
  switch (c) {
    case '(': MathDrawParen(pen, near, far, top, bottom, true); break;
    case ')': MathDrawParen(pen, far, near, top, bottom, true); break;
    case '[': MathDrawBracket(pen, near, far, top, bottom, true); break;
    case ']': MathDrawBracket(pen, far, near, top, bottom, true); break;
    case '{': MathDrawBrace(pen, near, far, top, bottom, true); break;
    case '}': MathDrawBrace(pen, far, near, top, bottom, true); break;
    case 0x2308: MathDrawCorner(pen, near, far, top, bottom, true); break;
    case 0x2309: MathDrawCorner(pen, far, near, top, bottom, true); break;
    // A floor is the ceiling shape with top and bottom exchanged, which puts the tick at the foot.
    case 0x230A: MathDrawCorner(pen, near, far, bottom, top, true); break;
    case 0x230B: MathDrawCorner(pen, far, near, bottom, top, true); break;
    case '<':
    case 0x27E8: MathDrawAngle(pen, near, far, top, bottom, true); break;
    case '>':
    case 0x27E9: MathDrawAngle(pen, far, near, top, bottom, true); break;
    // The bar stands in the middle of the 0.3 em strip; the double bar below lies 0.09 em to
    // either side of that middle.
    case '|': Line(pen, x + 0.15 * em, top, x + 0.15 * em, bottom, pen.level, pen.rgb); break;
    case 0x2016:
      Line(pen, x + 0.06 * em, top, x + 0.06 * em, bottom, pen.level, pen.rgb);
      Line(pen, x + 0.24 * em, top, x + 0.24 * em, bottom, pen.level, pen.rgb);
      break;
    case '/': MathDrawSlash(pen, near, far, top, bottom); break;
    case '\\': MathDrawSlash(pen, far, near, top, bottom); break;
    // The characters accepted by IsFence and IsStretchyFence in the layout pass have cases above.
    // A fence added there needs a case here too, or it takes up space without leaving a mark.
    default: break;
  }
}

void MathDrawAccent(const Pen& pen, double x, double width, double y, double em,
                    int32_t stretchy, char16_t c) {
  // Limits the mark to 0.6 em and keeps it centred. With em 10 and width 20, x moves by 7 and the
  // width becomes 6.
  if ((stretchy == 1 || (c == 0x2D8 && stretchy == 0)) && width > 0.6 * em) {
    x += (width - 0.6 * em) / 2;
    width = 0.6 * em;
  }
  // The reach of 0.15 em up and down equals the extent that LayoutOperator reserves for these
  // glyphs, so the two must change together.
  const double s = x, e = x + width, up = y + 0.15 * em, down = y - 0.15 * em;
  switch (c) {
    case '_':
    case 0x203E: Line(pen, x, y, x + width, y, pen.level, pen.rgb); break;
    case '^': MathDrawAngle(pen, up, down, s, e, false); break;
    case 0x2C7: MathDrawAngle(pen, down, up, s, e, false); break;
    case '~': MathDrawTilde(pen, up, down, s, e, false); break;
    case 0x2D8:
    case 0x23DD: MathDrawParen(pen, down, up, s, e, false); break;
    case 0x23DC: MathDrawParen(pen, up, down, s, e, false); break;
    case 0x23DE: MathDrawBrace(pen, up, down, s, e, false); break;
    case 0x23DF: MathDrawBrace(pen, down, up, s, e, false); break;
    case 0x23B4: MathDrawBracket(pen, up, down, s, e, false); break;
    case 0x23B5: MathDrawBracket(pen, down, up, s, e, false); break;
    case 0x2190:
    case 0x2192:
    case 0x2194: {
      Line(pen, x, y, x + width, y, pen.level, pen.rgb);
      // The right head serves 0x2192 and 0x2194, the left head below serves 0x2190 and 0x2194. The
      // arms start 0.3 em back from the tip.
      if (c != 0x2190) {
        const double across[3] = {down, y, up};
        const double along[3] = {e - 0.3 * em, e, e - 0.3 * em};
        Stroke(pen, across, along, 3, false);
      }
      if (c != 0x2192) {
        const double across[3] = {down, y, up};
        const double along[3] = {s + 0.3 * em, s, s + 0.3 * em};
        Stroke(pen, across, along, 3, false);
      }
      break;
    }
    case 0xA8: MathDrawDots(pen, x + width / 2, y, 2, em, false); break;
    case 0x2D9: MathDrawDots(pen, x + width / 2, y, 1, em, false); break;
    case 0x20DB: MathDrawDots(pen, x + width / 2, y, 3, em, false); break;
    case 0x20DC: MathDrawDots(pen, x + width / 2, y, 4, em, false); break;
    default: break;
  }
}

// The radical sign in front of b and the bar over it.
void MathDrawRadical(MathMLReader* r, const MathBox& b, const unsigned char* rgb) {
  if (r->drawLine == nullptr) return;
  const double h = b.g.ascent - b.g.descent;
  const double top = b.g.y + b.g.ascent + 0.2 * MathBoxEm(r, b);
  // The stroke starts half the height left of the content and halfway up, drops to the foot, rises
  // to the bar and runs over the content. The layout rules for roots keep at least 0.5 h free on
  // the left for it.
  const double xs[4] = {b.g.x - 0.5 * h, b.g.x - 0.3 * h, b.g.x, b.g.x + b.g.width};
  const double ys[4] = {b.g.y + b.g.descent + 0.5 * h, b.g.y + b.g.descent, top, top};
  r->drawLine(xs, ys, 4, b.level, rgb, r->deviceArg);
}

// A diagonal cross sized from the reader's normal em, so it is equally large at every script
// level.
void MathDrawOriginMark(MathMLReader* r, double x, double y) {
  const Pen pen{r, kHairline, kOriginRed};
  const double d = r->emNormal / 8;
  Line(pen, x - d, y - d, x + d, y + d, kHairline, kOriginRed);
  Line(pen, x + d, y - d, x - d, y + d, kHairline, kOriginRed);
}

// Null means that the box has no colour of its own. Otherwise the pointer leads into the box
// itself and is valid just as long as the box.
const unsigned char* ColourOf(const MathBox& box) { return box.hasColour ? box.rgb : nullptr; }

}  // namespace

// Needs the boxes of a finished layout pass over the same text, because boxes are matched to
// elements by their order alone. It calls MathMLFree on both ways out, so another drawing needs a
// new layout first.
int MathMLDraw(MathMLReader* reader, const void* text, int32_t length) {
  MathLayoutState* state = reader->state;
  if (state == nullptr || reader->buffer == nullptr) {
    MathMLFree(reader);
    return kSaxNoMemory;
  }
  reader->source = SaxMemorySource{text, length < 0 ? 0 : length, 0};
  // Counting from zero again makes the nth start tag meet the nth box of the first pass.
  state->boxCount = 0;
  state->depth = 0;
  SaxSetStartElement(&reader->parser, MathDrawStartElement);
  SaxSetEndElement(&reader->parser, MathDrawEndElement);
  SaxSetCharacters(&reader->parser, MathDrawCharacters);
  SaxRestart(&reader->parser);
  const int rc = SaxParse(&reader->parser, nullptr);
  MathMLFree(reader);
  return rc;
}

bool MathDrawStartElement(const char16_t*, int32_t, const char16_t*, void* user) {
  MathLayoutState* s = State(user);
  // The same text gives the same elements; anything past the laid-out boxes
  // or the stack is not drawn.
  if (s->boxCount >= s->boxCapacity || s->depth >= s->stackCapacity) return true;
  const int32_t index = s->boxCount++;
  MathBox& box = s->boxes[index];
  if (s->depth > 0) {
    // The parent's start tag came earlier, so its position is already absolute and one addition is
    // enough: a parent at 100 and a child at 7 give 107. The sum replaces the relative value, so a
    // second run over the same boxes would add the offsets twice.
    const MathBox& parent = s->boxes[s->stack[s->depth - 1]];
    box.g.x += parent.g.x;
    box.g.y += parent.g.y;
  }
  s->stack[s->depth++] = index;
  return true;
}

// Draws the marks that belong to a whole element. By its end tag the positions of its children are
// absolute as well, which the radicals below depend on.
bool MathDrawEndElement(const char16_t*, int32_t, void* user) {
  MathLayoutState* s = State(user);
  if (s->depth == 0) return true;
  MathMLReader* r = s->reader;
  const MathBox& box = s->boxes[s->stack[s->depth - 1]];
  const unsigned char* rgb = ColourOf(box);
  const double em = MathBoxEm(r, box);
  const MathMetrics& g = box.g;
  if (r->showBoxes) {
    // The layout pass moved x past the left space and counted both spaces in the width, so they
    // come off here. A 10 wide glyph with spaces of 3 has width 16 and gets a frame 10 wide.
    const double x0 = g.x, x1 = g.x + g.width - box.lspace - box.rspace;
    const double y0 = g.y + g.descent, y1 = g.y + g.ascent;
    const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
    if (r->drawLine != nullptr) {
      r->drawLine(xs, ys, 5, kHairline, kFrameGrey, r->deviceArg);
      const double bx[2] = {x0, x1}, by[2] = {g.y, g.y};
      r->drawLine(bx, by, 2, kHairline, kBaselineGrey, r->deviceArg);
    }
  }
  // A phantom keeps its space and can still show its debugging frame above, but gets no marks of
  // its own.
  if (!box.phantom) {
    const Pen pen{r, box.level, rgb};
    switch (box.kind) {
      case kMathFenced:
        // The layout reserved 0.7 em on this side: a gap of 0.2, the fence of 0.3 and another gap
        // of 0.2. The closing fence starts 0.5 em before the right edge for the same reason.
        if (box.open != 0)
          MathDrawFence(pen, g.x + 0.2 * em, g.y, g.descent, g.ascent, em, box.stretchy, box.open);
        if (box.close != 0)
          MathDrawFence(pen, g.x + g.width - 0.5 * em, g.y, g.descent, g.ascent, em, box.stretchy,
                        box.close);
        break;
      // The bar lies on the baseline of the box; LayoutFraction left 0.2 em free above and below
      // it.
      case kMathFrac: Line(pen, g.x, g.y, g.x + g.width, g.y, box.level, rgb); break;
      case kMathSqrt:
        if (box.firstChild >= 0) {
          // Works on a copy, so the stored box keeps its extent. The offset of the first child
          // tells how far the layout moved the content to the right.
          MathBox content = box;
          const double shift = s->boxes[box.firstChild].g.x - g.x;
          content.g.x += shift;
          content.g.width -= shift;
          // Takes off the room for the bar that the layout added, since MathDrawRadical adds its
          // own 0.2 em above the content.
          content.g.ascent -= 0.2 * em;
          MathDrawRadical(r, content, rgb);
        }
        break;
      case kMathRoot:
        // The first child is the base. The index is drawn by its own events.
        if (box.firstChild >= 0) MathDrawRadical(r, s->boxes[box.firstChild], rgb);
        break;
      default: break;
    }
  }
  --s->depth;
  return true;
}

bool MathDrawCharacters(const char16_t* text, int32_t length, void* user) {
  MathLayoutState* s = State(user);
  if (s->depth == 0) return true;
  MathMLReader* r = s->reader;
  const MathBox& box = s->boxes[s->stack[s->depth - 1]];
  if (box.phantom) return true;
  MathTrimText(&text, &length, true);
  const bool token = box.kind == kMathMi || box.kind == kMathMn || box.kind == kMathMo ||
                     box.kind == kMathText;
  if (!token || length == 0) return true;
  const char16_t minus[1] = {0x2212};
  // The same replacement as in the layout pass, so the glyph drawn is the one that was measured.
  // The array is local and is used within this call.
  if (box.kind == kMathMo && length == 1 && text[0] == '-') text = minus;
  const unsigned char* rgb = ColourOf(box);
  const double em = MathBoxEm(r, box);
  const MathMetrics& g = box.g;
  if (box.kind == kMathMo && box.hStretch) {
    // The spaces are part of the box width but not of the mark, so they are subtracted.
    MathDrawAccent(Pen{r, box.level, rgb}, g.x, g.width - box.lspace - box.rspace, g.y, em,
                   box.stretchy, text[0]);
  } else if (box.kind == kMathMo && box.vStretch) {
    MathDrawFence(Pen{r, box.level, rgb}, g.x, g.y, g.descent, g.ascent, em, box.stretchy,
                  text[0]);
  } else {
    // Must choose the same style as MathLayoutCharacters, or the drawn text would not fit its
    // measured width. An mo was measured upright and light, so its variant is not applied.
    uint8_t italic = box.kind == kMathMi && length == 1 ? 1 : 0, bold = 0;
    if (box.kind != kMathMo) MathApplyVariant(box.mathvariant, &italic, &bold);
    MathCallbackText t;
    if (!MathToCallbackText(r, text, length, &t)) return true;  // no memory: not drawn
    if (r->drawText != nullptr)
      r->drawText(t.bytes, t.length, box.level, italic, bold, rgb, g.x, g.y, r->deviceArg);
    MathReleaseCallbackText(r, &t);
  }
  if (r->showOrigins) MathDrawOriginMark(r, g.x, g.y);
  return true;
}

}  // namespace kvx
