/*
 * Turns the inputs of one control command on the engine stack into elements of the open display
 * list. Each command settles its inputs, copies texts out of the stack, takes views of matrices,
 * adds up the cells of all its elements, reserves that total and then writes element by element.
 * The size sum, the size given to BeginElement and the cells put afterwards describe the same
 * layout three times and must change together. Inputs are dropped from the stack only on success;
 * an error return leaves them there.
 */
#include "plotting/builtins/control_commands.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "graphics/commands/style_properties.h"

namespace kvx {

namespace {

// Zero cells written into slider, popup menu and text field elements; buttons have three instead.
// Size sums and writing loops both use these constants, so a change here keeps them in step.
constexpr int64_t kLayoutCells = 4;
constexpr int64_t kButtonLayoutCells = 3;
// Bytes after a text field's label: its zero byte, then room for the value
// (at most 15 characters) padded with zero bytes to 16.
constexpr int32_t kFieldValueBytes = 16;
constexpr int32_t kFieldTextExtra = kFieldValueBytes + 1;

// Rounds up to whole 8-byte cells: 0 bytes take 0 cells, 1 to 8 take 1, and 9 take 2.
int64_t TextCells(int64_t bytes) { return (bytes + 7) / 8; }

// One piece of a label, and whether a tab (not a line feed) ended it.
struct Piece {
  // A view into the label passed to SplitLabel, so that string must stay alive and unchanged while
  // the pieces are in use.
  std::string_view text;
  bool tab = false;
};

// Splits at line feeds, and at tabs too when `tabs` is set; a separator at
// the very end opens no further piece.
std::vector<Piece> SplitLabel(std::string_view label, bool tabs) {
  // With tabs set, "a\tb\n" gives a (ended by a tab) and b (not), and no third piece. Two
  // separators in a row give an empty piece between them, which keeps later labels aligned with
  // their controls.
  std::vector<Piece> pieces;
  size_t from = 0;
  for (size_t i = 0; i < label.size(); ++i) {
    const char ch = label[i];
    if (ch == '\n' || (tabs && ch == '\t')) {
      pieces.push_back({label.substr(from, i - from), ch == '\t'});
      from = i + 1;
    }
  }
  // Text after the last separator becomes a piece with no tab mark, so nothing is joined to it. An
  // empty label gives no pieces at all.
  if (from < label.size()) pieces.push_back({label.substr(from), false});
  return pieces;
}

// An index past the end gives an empty piece without a tab, so controls that outnumber the labels
// get an empty label and stand alone.
Piece PieceAt(const std::vector<Piece>& pieces, int64_t i) {
  return i < static_cast<int64_t>(pieces.size()) ? pieces[static_cast<size_t>(i)] : Piece{};
}

// Row positions of controls labelled by tab- or line-feed-ended pieces: 0
// for the first of tab-joined controls, 2 more for each following one, and
// `alone` for a control alone on its row.
std::vector<double> RowPositions(const std::vector<Piece>& pieces, int64_t count, double alone) {
  // With the label "a\tb\tc\nd", a count of 5 and alone = -1 the result is 0, 2, 4, -1, -1: b and
  // c continue the row of a, d follows a line feed, and the fifth control has no piece.
  std::vector<double> rows(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const bool joined = i > 0 && PieceAt(pieces, i - 1).tab;
    rows[static_cast<size_t>(i)] =
        joined ? rows[static_cast<size_t>(i - 1)] + 2 : (PieceAt(pieces, i).tab ? 0 : alone);
  }
  return rows;
}

// A copy of the text at depth as native bytes. The value becomes bytes in
// place, which moves the values above it: read texts before taking
// pointers into shallower inputs.
int ReadTextArg(EngineContext* ctx, int32_t depth, std::string* out) {
  if (!IsChar(ctx, depth)) return kErrWrongType;
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetNativeText(ctx, depth, false, &text, &length); rc != kOk) return rc;
  // The copy no longer depends on the stack, so pieces cut from it stay valid when a later read
  // moves values.
  out->assign(text != nullptr ? text : "", static_cast<size_t>(length));
  return kOk;
}

// The id and named arguments every control command starts with; more than
// `max_inputs` inputs give 124.
int ControlSteps(DrawContract* c, int max_inputs, bool style_options, int* n, double* id) {
  // These steps receive n by pointer and may change it, so the count is checked last, and callers
  // must use the resulting n for InputDepth and Finish, not c->nargin. Style options have to be
  // gathered before the remaining named arguments are refused.
  if (const int rc = TakeIdArgument(c->ctx, n, id); rc != kOk) return rc;
  if (style_options) {
    if (const int rc = GatherStyleOptions(c->ctx, n); rc != kOk) return rc;
  }
  if (const int rc = RefuseNamedArguments(c->ctx, *n); rc != kOk) return rc;
  return *n > max_inputs ? kErrTooManyArgin : kOk;
}

int ReadIdAt(DrawContract* c, int n, int index, double* id) {
  // An absent positional id leaves *id as it was: the -1 set by the caller, or the value
  // TakeIdArgument stored. A positional id that is present replaces either.
  if (index >= n) return kOk;
  return ReadRealScalarArg(c->ctx, InputDepth(n, index), id);
}

// Item i of the style string at input `index` (absent: the start record).
int StyleItemAt(const std::string_view& style, int64_t i, const StyleRecord* start,
                StyleRecord* out) {
  return ParseStyleItem(style.data(), static_cast<int32_t>(style.size()),
                        static_cast<int32_t>(i), start, out);
}

// A double holds every 32-bit integer exactly, so the colour survives being stored in a number
// cell.
double ColourCell(uint32_t colour) { return static_cast<double>(colour); }

// Checks the room for `cells` element cells (and the header of an empty
// list), then opens the section.
int Reserve(DrawContract* c, int64_t cells) {
  // The check covers the header and all elements together and runs before anything is opened, so a
  // list without enough room gets neither a header nor part of the controls.
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + cells); rc != kOk) return rc;
  return OpenSectionIfEmpty(c);
}

int Finish(DrawContract* c, int n) {
  DropValues(c->ctx, 0, n);
  return kOk;
}

}  // namespace

// ---- slider -------------------------------------------------------------------

int AppendSliders(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  // Six inputs is the longest form: label, values, ranges, kinds, style and id.
  if (const int rc = ControlSteps(c, 6, true, &n, &id); rc != kOk) return rc;
  if (n < 3) return kErrWrongType;
  // A structure as 4th input is the style; otherwise the 4th is the kinds
  // text and the 5th the style.
  int kinds_index = -1, style_index = -1, id_index = n;
  // The structure form has no kinds text, so the id moves from the sixth place to the fifth.
  if (n >= 4 && IsStruct(ctx, InputDepth(n, 3))) {
    style_index = 3;
    id_index = 4;
  } else {
    if (n >= 4) kinds_index = 3;
    if (n >= 5) style_index = 4;
    id_index = 5;
  }
  // Needed for the structure form, where a sixth input passes the limit in ControlSteps but has no
  // meaning: id_index is 4 and n - 1 is 5.
  if (id_index < n - 1) return kErrTooManyArgin;
  if (const int rc = ReadIdAt(c, n, id_index, &id); rc != kOk) return rc;
  std::string label, kinds;
  if (const int rc = ReadTextArg(ctx, InputDepth(n, 0), &label); rc != kOk) return rc;
  if (kinds_index >= 0) {
    if (const int rc = ReadTextArg(ctx, InputDepth(n, kinds_index), &kinds); rc != kOk) return rc;
  }
  StyleRecords styles;
  if (style_index >= 0) {
    if (const int rc = ReadStyleArgument(ctx, InputDepth(n, style_index), nullptr, &styles);
        rc != kOk)
      return rc;
  }
  // The matrices are read after all texts and the style, because converting a text in place can
  // move the values that these views point into.
  RealMatrix values, ranges;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &values); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 2), &ranges); rc != kOk) return rc;
  const int64_t m = values.rows, k = values.cols;
  // Empty values or ranges are not an error: the section is still opened and the inputs dropped,
  // but no slider is written. This comes before the shape checks, so empty ranges of any shape
  // pass. Values with rows but no columns go on and give sliders with k = 0.
  if (ranges.count() == 0 || m == 0) {
    if (const int rc = Reserve(c, 0); rc != kOk) return rc;
    return Finish(c, n);
  }
  if (ranges.cols != 2) return kErrBadSize;
  // Either each slider has its own range row or a single row serves them all.
  if (ranges.rows != m && ranges.rows != 1) return kErrIncompSize;

  const std::vector<Piece> pieces = SplitLabel(label, true);
  const std::vector<double> rows = RowPositions(pieces, m, -1);
  int64_t total = 0;
  // Two values per slider and the label "gain" need 3 + 4 + 1 + 4 + 1 + 1 = 14 cells besides the
  // element header.
  for (int64_t i = 0; i < m; ++i)
    total += kElementHeaderCells + 3 + kLayoutCells + 1 + 2 * k + 1 +
             TextCells(static_cast<int64_t>(PieceAt(pieces, i).text.size()));
  if (const int rc = Reserve(c, total); rc != kOk) return rc;
  for (int64_t i = 0; i < m; ++i) {
    const std::string_view text = PieceAt(pieces, i).text;
    // The kinds letters repeat over the sliders: "ln" for three sliders gives logarithmic, linear,
    // logarithmic. Any letter but l or L means linear, and the test for an empty text also avoids
    // a remainder by zero.
    const char letter = kinds.empty() ? 0 : kinds[static_cast<size_t>(i) % kinds.size()];
    const bool log = letter == 'l' || letter == 'L';
    const int64_t bytes = static_cast<int64_t>(text.size());
    ElementCursor cur;
    if (const int rc = BeginElement(&c->list, log ? kLogSliderElement : kSliderElement, id,
                                    static_cast<int32_t>(i + 1),
                                    3 + kLayoutCells + 1 + 2 * k + 1 + TextCells(bytes), &cur);
        rc != kOk)
      return rc;
    const int64_t r = ranges.rows == 1 ? 0 : i;
    PutNumber(&cur, ranges.at(r, 0));
    PutNumber(&cur, ranges.at(r, 1));
    PutNumber(&cur, rows[static_cast<size_t>(i)]);
    for (int64_t j = 0; j < kLayoutCells; ++j) PutNumber(&cur, 0);
    // k goes before the two runs of k cells, values then colours, because their length and the
    // place of the byte count after them depend on it.
    PutNumber(&cur, static_cast<double>(k));
    for (int64_t j = 0; j < k; ++j) PutNumber(&cur, values.at(i, j));
    // Colours go by column, not by slider, so value j has the same colour in every slider of the
    // call. Without a style argument the cells hold 0.
    for (int64_t j = 0; j < k; ++j)
      PutNumber(&cur, styles.count > 0 ? ColourCell(styles.At(j).color) : 0);
    // The exact length is stored because the text is rounded up to whole cells, which alone could
    // not tell 9 bytes from 16.
    PutNumber(&cur, static_cast<double>(bytes));
    PutText(&cur, text.data(), bytes);
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  }
  return Finish(c, n);
}

// ---- button and pushbutton --------------------------------------------------------

namespace {

// Rows of buttons of one kind: each line of the label is one element.
int PutButtonRows(DrawContract* c, int32_t kind, double id, const std::vector<Piece>& lines,
                  int64_t count, const double* values, std::string_view style) {
  // The label "OK" makes an element of 1 + 3 + 2 + 1 = 7 cells besides its header.
  int64_t total = 0;
  for (int64_t i = 0; i < count; ++i)
    total += kElementHeaderCells + 1 + kButtonLayoutCells + 2 +
             TextCells(static_cast<int64_t>(PieceAt(lines, i).text.size()));
  if (const int rc = Reserve(c, total); rc != kOk) return rc;
  for (int64_t i = 0; i < count; ++i) {
    StyleRecord item;
    // Style items are counted by button, so line i of the label goes with item i of the style
    // text; c->style is the starting record for each.
    if (const int rc = StyleItemAt(style, i, c->style, &item); rc != kOk) return rc;
    const std::string_view text = PieceAt(lines, i).text;
    const int64_t bytes = static_cast<int64_t>(text.size());
    ElementCursor cur;
    if (const int rc = BeginElement(&c->list, kind, id, static_cast<int32_t>(i + 1),
                                    1 + kButtonLayoutCells + 2 + TextCells(bytes), &cur);
        rc != kOk)
      return rc;
    // A caller that passes values must supply at least count of them; null stands for a control
    // without a value and stores 0.
    PutNumber(&cur, values != nullptr ? values[i] : 0);
    for (int64_t j = 0; j < kButtonLayoutCells; ++j) PutNumber(&cur, 0);
    PutNumber(&cur, ColourCell(item.color));
    PutNumber(&cur, static_cast<double>(bytes));
    PutText(&cur, text.data(), bytes);
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  }
  return kOk;
}

// The style string at input index, or empty when there is none.
int OptionalStyleText(EngineContext* ctx, int n, int index, std::string* out) {
  // Cleared first, so an absent style and an empty one look the same to the caller.
  out->clear();
  if (index >= n) return kOk;
  return ReadTextArg(ctx, InputDepth(n, index), out);
}

}  // namespace

// The number of elements depends on the kind. For the label "A\nB\nC" and a value of two entries,
// check boxes and radio buttons give two elements and leave C out, while push buttons give three.
// With five entries the last two controls of any kind have empty labels.
int AppendButtons(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  if (const int rc = ControlSteps(c, 5, false, &n, &id); rc != kOk) return rc;
  if (n < 2) return kErrWrongType;
  if (const int rc = ReadIdAt(c, n, 4, &id); rc != kOk) return rc;
  std::string kind_text, style, label;
  if (n >= 3) {
    if (const int rc = ReadTextArg(ctx, InputDepth(n, 2), &kind_text); rc != kOk) return rc;
  }
  int32_t kind = kPushButtonElement;
  // Only the first letter decides, in either case, so "c" and "check" are the same; an absent or
  // empty text means a push button.
  switch (kind_text.empty() ? 'b' : kind_text[0]) {
    case 'b': case 'B': kind = kPushButtonElement; break;
    case 'c': case 'C': kind = kCheckBoxElement; break;
    case 'r': case 'R': kind = kRadioButtonElement; break;
    default: return kErrUnknownOpt;
  }
  if (const int rc = OptionalStyleText(ctx, n, 3, &style); rc != kOk) return rc;
  if (const int rc = ReadTextArg(ctx, InputDepth(n, 0), &label); rc != kOk) return rc;
  RealMatrix value;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &value); rc != kOk) return rc;
  // The value must be a column, one entry per row of controls; an empty matrix of any shape is
  // accepted.
  if (value.count() != 0 && value.cols != 1) return kErrBadSize;
  const std::vector<Piece> lines = SplitLabel(label, false);
  const int64_t entries = value.count();
  int64_t count = entries;
  if (kind == kPushButtonElement) {
    const int64_t line_count = static_cast<int64_t>(lines.size());
    count = entries > line_count ? entries : line_count;
  }
  // For push buttons the entries of value only affect the count; their numbers are not stored.
  if (const int rc = PutButtonRows(c, kind, id, lines, count,
                                   kind == kPushButtonElement ? nullptr : value.re, style);
      rc != kOk)
    return rc;
  return Finish(c, n);
}

// Writes the same elements as a push button from AppendButtons, but the label lines alone set the
// count. An empty label writes no element, though the section is still opened.
int AppendPushButtons(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  if (const int rc = ControlSteps(c, 3, false, &n, &id); rc != kOk) return rc;
  if (n < 1) return kErrWrongType;
  if (const int rc = ReadIdAt(c, n, 2, &id); rc != kOk) return rc;
  std::string style, label;
  if (const int rc = OptionalStyleText(ctx, n, 1, &style); rc != kOk) return rc;
  if (const int rc = ReadTextArg(ctx, InputDepth(n, 0), &label); rc != kOk) return rc;
  const std::vector<Piece> lines = SplitLabel(label, false);
  if (const int rc = PutButtonRows(c, kPushButtonElement, id, lines,
                                   static_cast<int64_t>(lines.size()), nullptr, style);
      rc != kOk)
    return rc;
  return Finish(c, n);
}

// ---- popupmenu ----------------------------------------------------------------------

int AppendPopupMenu(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  if (const int rc = ControlSteps(c, 5, false, &n, &id); rc != kOk) return rc;
  // There is no count test of its own here: the reads of the first three inputs below rely on this
  // check having refused a shorter call.
  if (const int rc = CheckArgs(ctx, n, "Sli[Si"); rc != kOk) return rc;
  if (const int rc = ReadIdAt(c, n, 4, &id); rc != kOk) return rc;
  std::string style, label;
  if (const int rc = OptionalStyleText(ctx, n, 3, &style); rc != kOk) return rc;
  if (const int rc = ReadTextArg(ctx, InputDepth(n, 0), &label); rc != kOk) return rc;
  double selected = 0;
  if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, 2), &selected); rc != kOk) return rc;
  int32_t count = 0;
  ElementHeader* first = nullptr;
  if (const int rc = GetListElements(ctx, InputDepth(n, 1), &count, &first); rc != kOk) return rc;
  // Written as a negated range so that NaN is refused too. An empty list fails for every
  // selection, so a menu has at least one item.
  if (!(selected >= 1 && selected <= count)) return kErrIndexOutOfRange;
  // The items, each followed by a zero byte.
  std::string items;
  // Each turn pushes one item and drops it again, so the depth of the list is the same at the
  // start of every turn.
  for (int32_t i = 1; i <= count; ++i) {
    if (const int rc = PushListElement(ctx, InputDepth(n, 1), i); rc != kOk) return rc;
    std::string item;
    // The result is held until the pushed item is dropped; returning at once would leave an extra
    // value above the inputs.
    const int rc = ReadTextArg(ctx, 0, &item);
    if (rc == kOk) items.append(item).push_back('\0');
    DropValues(ctx, 0, 1);
    if (rc != kOk) return rc;
  }
  StyleRecord item_style;
  if (const int rc = StyleItemAt(style, 0, c->style, &item_style); rc != kOk) return rc;
  // The label has no zero byte of its own. "Mode" with the items "a" and "bc" gives 4 + 5 = 9
  // bytes, so 2 text cells and a rest of 5 + 4 + 1 + 2 = 12.
  const int64_t bytes = static_cast<int64_t>(label.size() + items.size());
  const int64_t rest = 5 + kLayoutCells + 1 + TextCells(bytes);
  if (const int rc = Reserve(c, kElementHeaderCells + rest); rc != kOk) return rc;
  ElementCursor cur;
  if (const int rc = BeginElement(&c->list, kPopupMenuElement, id, 0, rest, &cur); rc != kOk)
    return rc;
  PutNumber(&cur, selected);
  PutNumber(&cur, -1);
  PutNumber(&cur, count);
  // Label and items share one run of text, and these two lengths are what separates them; the
  // second includes the zero bytes.
  PutNumber(&cur, static_cast<double>(label.size()));
  PutNumber(&cur, static_cast<double>(items.size()));
  for (int64_t j = 0; j < kLayoutCells; ++j) PutNumber(&cur, 0);
  PutNumber(&cur, ColourCell(item_style.color));
  std::string text(label);
  text += items;
  PutText(&cur, text.data(), bytes);
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  return Finish(c, n);
}

// ---- textfield ----------------------------------------------------------------------

namespace {

// The defaults apply to an empty format, and the precision of 4 also to an item that gives none.
// The conversion is kept in lower case, with upper recording a capital letter.
struct FieldFormat {
  char conversion = 'g';
  int precision = 4;
  bool upper = false;
};

// The items of a format, one "%[width][.precision]letter" each; 108 for a
// format that does not begin with '%' or an unknown letter.
int ParseFieldFormats(std::string_view format, std::vector<FieldFormat>* out) {
  size_t i = 0;
  while (i < format.size()) {
    // Items must follow each other directly: "%.2f%g" gives two, while "%f %g" is refused at the
    // space.
    if (format[i] != '%') return kErrUnknownOpt;
    // Width digits are passed over and not kept, so "%8.2f" and "%.2f" mean the same. A sign or
    // flag there is taken as the letter and refused.
    ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    FieldFormat f;
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A point without digits means precision 0. Digits stop counting once the number reaches
      // 100, so "1234" gives 123 and the result never exceeds 999, which keeps a long run of
      // digits from overflowing the int; the next loop skips the rest.
      int precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9' && precision < 100)
        precision = precision * 10 + (format[i++] - '0');
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
      f.precision = precision;
    }
    // Catches a format that ends before its letter, such as "%" or "%.3".
    if (i >= format.size()) return kErrUnknownOpt;
    const char letter = format[i++];
    switch (letter) {
      case 'g': case 'e': case 'f': case 'k': f.conversion = letter; break;
      case 'G': case 'E': case 'F': case 'K':
        f.conversion = static_cast<char>(letter - 'A' + 'a');
        f.upper = true;
        break;
      default: return kErrUnknownOpt;
    }
    out->push_back(f);
  }
  return kOk;
}

}  // namespace

// Writes one field per entry of values, whatever the shape of the matrix; label pieces beyond that
// number are not used, and missing ones are empty.
int AppendTextFields(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  if (const int rc = ControlSteps(c, 5, false, &n, &id); rc != kOk) return rc;
  if (const int rc = CheckArgs(ctx, n, "SSR[Si"); rc != kOk) return rc;
  if (const int rc = ReadIdAt(c, n, 4, &id); rc != kOk) return rc;
  std::string style, label, format;
  if (const int rc = OptionalStyleText(ctx, n, 3, &style); rc != kOk) return rc;
  if (const int rc = ReadTextArg(ctx, InputDepth(n, 1), &format); rc != kOk) return rc;
  if (const int rc = ReadTextArg(ctx, InputDepth(n, 0), &label); rc != kOk) return rc;
  std::vector<FieldFormat> formats;
  if (const int rc = ParseFieldFormats(format, &formats); rc != kOk) return rc;
  // Guarantees at least one format, which the remainder in the loop below needs; with fewer
  // formats than values they repeat in order.
  if (formats.empty()) formats.push_back(FieldFormat{});
  RealMatrix values;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 2), &values); rc != kOk) return rc;
  const int64_t count = values.count();
  const std::vector<Piece> pieces = SplitLabel(label, true);
  // A field alone on its row gets 0 here, where a slider gets -1: "a\tb\nc" gives 0, 2, 0.
  const std::vector<double> rows = RowPositions(pieces, count, 0);
  int64_t total = 0;
  // The label "Kp" takes 2 + 17 = 19 bytes, so 3 text cells and 4 + 4 + 3 = 11 cells besides the
  // header.
  for (int64_t i = 0; i < count; ++i)
    total += kElementHeaderCells + kLayoutCells + 4 +
             TextCells(static_cast<int64_t>(PieceAt(pieces, i).text.size()) + kFieldTextExtra);
  if (const int rc = Reserve(c, total); rc != kOk) return rc;
  for (int64_t i = 0; i < count; ++i) {
    StyleRecord item;
    if (const int rc = StyleItemAt(style, i, c->style, &item); rc != kOk) return rc;
    const std::string_view piece = PieceAt(pieces, i).text;
    const FieldFormat& f = formats[static_cast<size_t>(i) % formats.size()];
    std::string text(piece);
    text.push_back('\0');
    char value[kFieldValueBytes] = {};
    int position = 0;
    FormatDouble(value, &position, values.re[i], f.precision, f.conversion, 0, false, f.upper,
                 false, false, false, false, kFieldValueBytes);
    // All 16 bytes are appended whatever the length of the number, so the value area has a fixed
    // size and starts right after the label's zero byte.
    text.append(value, kFieldValueBytes);
    const int64_t bytes = static_cast<int64_t>(text.size());
    ElementCursor cur;
    if (const int rc = BeginElement(&c->list, kTextFieldElement, id, static_cast<int32_t>(i + 1),
                                    kLayoutCells + 4 + TextCells(bytes), &cur);
        rc != kOk)
      return rc;
    for (int64_t j = 0; j < kLayoutCells; ++j) PutNumber(&cur, 0);
    PutNumber(&cur, rows[static_cast<size_t>(i)]);
    // The number itself is stored beside its text, so the rounding of the format does not reach
    // it.
    PutNumber(&cur, values.re[i]);
    PutNumber(&cur, ColourCell(item.color));
    PutNumber(&cur, static_cast<double>(bytes));
    PutText(&cur, text.data(), bytes);
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  }
  return Finish(c, n);
}

// ---- settabs and vertcontrols ----------------------------------------------------------

int AppendTabStops(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  // This command takes exactly one input and skips ControlSteps, so there is no id; the element is
  // written with -1 for both id and index.
  if (c->nargin != 1) return c->nargin > 1 ? kErrTooManyArgin : kErrWrongType;
  std::string text;
  if (IsChar(ctx, 0)) {
    if (const int rc = ReadTextArg(ctx, 0, &text); rc != kOk) return rc;
  } else {
    RealMatrix widths;
    if (const int rc = ReadRealMatrix(ctx, 0, &widths); rc != kOk) return rc;
    // Widths become sample text, one tab-ended run of letters each: 3 and 5 give "xxx\txxxxx\t".
    // From here on both input forms are handled alike.
    for (int64_t i = 0; i < widths.count(); ++i) {
      const double w = widths.re[i];
      // Widths below 1 and NaN add no column.
      if (!(w >= 1)) continue;
      // The limit is applied before the conversion, since an infinite or huge double does not fit
      // an integer. Fractions are cut, so 2.7 gives two letters.
      const int64_t letters = w < 1000 ? static_cast<int64_t>(w) : 1000;
      text.append(static_cast<size_t>(letters), 'x').push_back('\t');
    }
  }
  int64_t columns = 0;
  for (char ch : text) columns += ch == '\t' ? 1 : 0;
  // Text after the last tab is a column too: "ab\tc" and "ab\tc\t" both have 2, and an empty text
  // has 0.
  if (!text.empty() && text.back() != '\t') ++columns;
  const int64_t bytes = static_cast<int64_t>(text.size());
  const int64_t rest = 1 + columns + 1 + TextCells(bytes);
  if (const int rc = Reserve(c, kElementHeaderCells + rest); rc != kOk) return rc;
  ElementCursor cur;
  if (const int rc = BeginElement(&c->list, kTabsElement, -1, -1, rest, &cur); rc != kOk) return rc;
  PutNumber(&cur, static_cast<double>(columns));
  // One zero cell per column; their number depends on the text, so the count is stored ahead of
  // them.
  for (int64_t j = 0; j < columns; ++j) PutNumber(&cur, 0);
  PutNumber(&cur, static_cast<double>(bytes));
  PutText(&cur, text.data(), bytes);
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  return Finish(c, 1);
}

// Stores a single logical as one cell. A missing input gets the same error code as one of the
// wrong type.
int AppendVerticalSwitch(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  if (c->nargin != 1) return c->nargin > 1 ? kErrTooManyArgin : kErrWrongType46;
  uint8_t flag = 0;
  // The type is tested before the value is read, so a numeric 0 or 1 is refused, not converted.
  if (!IsLogical(ctx, 0) || GetBool(ctx, 0, &flag) != kOk) return kErrWrongType46;
  if (const int rc = Reserve(c, kElementHeaderCells + 1); rc != kOk) return rc;
  ElementCursor cur;
  if (const int rc = BeginElement(&c->list, kVertControlsElement, -1, -1, 1, &cur); rc != kOk)
    return rc;
  PutNumber(&cur, flag != 0 ? 1 : 0);
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  return Finish(c, 1);
}

}  // namespace kvx
