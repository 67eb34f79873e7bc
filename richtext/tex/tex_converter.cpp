// TeX-like notation to MathML (tex_converter.h): a Converter reads tokens
// (NextToken, Dispatch), builds its node tree in the caller's work buffer by
// precedence (Push, Reduce) and walks it through the writer; the readers of
// 8- and 16-bit text and the output's UTF-8 form. Entry points:
// ConvertTexToMathML, ReadTex8, ReadTex16, GetMathMLOutput*; callers: MathML
// typesetting (richtext/mathml/mathml_typeset.cpp), the latex2mathml
// built-in (mathml_values.cpp) and figure text (tex_figure_text.cpp).
#include "richtext/tex/tex_converter.h"

#include <algorithm>
#include <cstring>

#include "richtext/tex/tex_symbols.h"

namespace kvx {
namespace {

// A node record in units: u32 size including the children (low unit first),
// kind, style, u32 colour, data count n, n data units, then the children.
constexpr int32_t kKindAt = 2, kStyleAt = 3, kColourAt = 4, kCountAt = 6, kDataAt = 7;
// A record of two units holding size 2: a place reserved for an argument.
constexpr int32_t kSlotUnits = 2;
// Seven header units and one data unit, with no children. Any other single-character leaf has the
// same size.
constexpr int32_t kPlaceholderUnits = kDataAt + 1;
constexpr uint32_t kBlack = 0x000000FF;
// Deepest tree the walk descends, so that its recursion stays bounded
// whatever the size of the buffer.
constexpr int kMaxTreeDepth = 1000;

// Node kinds: precedence * 16 + type, plus kJoining for infix operators
// whose repeated uses join one node.
constexpr char16_t kJoining = 0x4000;
// A higher precedence binds tighter. 0x4090 reads as joining flag, precedence 9, type 0. In a + b
// * c the product has precedence 12 and the sum 9, so b is wrapped in the product first and the
// finished product then becomes a child of the sum. The writer's templates are chosen by the type
// digit, so changing one here changes the markup.
enum NodeKind : char16_t {
  kGroupMarker = 0x000E,
  kMatrixRow = 0x001E,
  kMatrixCell = 0x002E,
  kRootMarker = 0x003E,
  kOverNode = 0x0040,
  kDelimiterGroup = 0x0055,  // open: "(" read, ")" still to come
  kLeftGroup = 0x0057,       // open: "\left" read, "\right" still to come
  kPunctuation = 0x4060,
  kRelation = 0x0071,
  kLargeOperator = 0x0082,
  kAdditive = 0x4090,
  kPrefix = 0x00B3,
  kMultiplicative = 0x40C0,
  kSlashOperator = 0x00C0,
  kFunctionName = 0x00D4,
  kImplicitTimesNode = 0x40E0,
  kFraction = 0x00F0,
  kAccent = 0x00F2,
  kMatrix = 0x00F9,
  kRoot = 0x00FE,
  kApplication = 0x0100,
  // A delimiter group once closed is a finished operand: the same type, the
  // operand precedence, so that reductions treat it as one.
  kClosedDelimiterGroup = 0x0105,
  kDelimiter = 0x0106,
  kClosedLeftGroup = 0x0107,
  kStretchyDelimiter = 0x0108,
  kIdentifier = 0x010A,
  kNumber = 0x010B,
  kText = 0x010C,
  kParameter = 0x010D,
  kSpecial = 0x010E,  // placeholder and script nodes
};

// The mask removes the joining flag before the type digit is shifted out: 0x40E0 gives 14.
int Precedence(char16_t kind) { return (kind & 0x3FFF) >> 4; }
int TypeOf(char16_t kind) { return kind & 15; }

// The header kept in the buffer's first units after a conversion.
struct WorkHeader {
  uint32_t length, position, output_length, flags;
  uint32_t index_base, index_capacity, index_depth;
  // The output begins at node_base + node_used, right behind the tree, and node_capacity reaches
  // to the end of the buffer. The output getters depend on these three and on output_length.
  uint32_t node_base, node_capacity, node_used;
  uint32_t expect_operand, script_pending, style, colour;
};
static_assert(sizeof(WorkHeader) <= kTexHeaderUnits * sizeof(char16_t));

WorkHeader ReadHeader(const char16_t* buffer) {
  WorkHeader h;
  // The units are copied rather than cast, since a char16_t buffer need not have the alignment of
  // a WorkHeader.
  std::memcpy(&h, buffer, sizeof h);
  return h;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsNumberChar(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.'; }
// Commands have codes in the private-use range, while names that stand for a character give that
// character's own code. Dispatch separates the two by this test.
bool IsPrivate(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

struct Token {
  bool end = false;
  // Separates "\{" from a bare "{": only bare special characters act on the structure of the text.
  bool control = false;  // from a control sequence
  char16_t code = 0;
};

// What the previous token left behind, for the rules that look one back.
struct LastToken {
  bool number = false;       // a number node that a digit extends
  bool relation = false;     // a relation that a relation character extends
  bool large_operator = false;
  bool script_done = false;  // the argument of a script just completed
  bool prime = false;        // a prime just written
  bool cr = false;           // "\cr"
};

// A precedence parser whose stack and tree share the same memory. The records on the stack lie end
// to end from node_base_ to end_, and the index holds only their sizes. The top record can thus
// grow in place, and it becomes a child of the one below by adding two sizes. expect_ says whether
// an operand is due next, which decides between prefix and infix signs, implicit products and
// placeholders.
class Converter {
 public:
  Converter(const void* text, int32_t length, TexReader reader, TexWriter writer, void* data,
            uint32_t flags, char16_t* buffer, int32_t units)
      : text_(text), length_(length), reader_(reader), writer_(writer), writer_data_(data),
        flags_(flags), buf_(buffer), units_(units) {
    // One index entry of two units is set aside for each 16 units after the header, so an eighth
    // goes to the index. The rest holds the records and, behind them, the output.
    index_capacity_ = (units - kTexHeaderUnits) / 16;
    node_base_ = kTexHeaderUnits + 2 * index_capacity_;
    end_ = node_base_;
  }

  int Run() {
    for (;;) {
      Token t;
      if (const int rc = NextToken(&t)) return rc;
      if (t.end) break;
      // Handlers look one token back through prev_ and leave their own marks in cur_, so the shift
      // has to happen before Dispatch. Tokens that a handler reads itself don't shift the marks.
      prev_ = cur_;
      cur_ = LastToken{};
      if (const int rc = Dispatch(t)) return rc;
      if (finished_) break;
    }
    // Level 0 folds all pending operators and fills an operand that is still due with a
    // placeholder.
    if (const int rc = Reduce(0)) return rc;
    if (depth_ == 0) return kTexErrEmptyMath;
    if (Kind(TopAt()) == kRootMarker) return kTexErrRootWithoutOf;
    // Two records left, or a marker on top, mean an open "{" or "\left". An open "(" is no error:
    // its group has precedence 5 and is folded like an operator.
    if (depth_ > 1 || Kind(TopAt()) == kGroupMarker) return kTexErrUnclosedGroup;
    // The output starts right behind the finished tree, so no record may be added from here on.
    out_base_ = end_;
    out_length_ = 0;
    if (const int rc = Emit(node_base_, kBlack, 0)) return rc;
    // The header is written only after a complete walk, so the buffer can be read through the
    // getters only when kTexOk was returned.
    StoreHeader();
    return kTexOk;
  }

 private:
  // ---- Records and the index stack --------------------------------------------------
  uint32_t U32(int32_t at) const { return buf_[at] | (uint32_t{buf_[at + 1]} << 16); }
  void SetU32(int32_t at, uint32_t v) {
    buf_[at] = static_cast<char16_t>(v & 0xFFFF);
    buf_[at + 1] = static_cast<char16_t>(v >> 16);
  }
  // Entry i holds the size of the i-th record on the stack. Positions are found by subtracting
  // sizes from end_, so end_ and the sizes must change together.
  int32_t StackAt(int32_t i) const { return kTexHeaderUnits + 2 * i; }
  int32_t TopSize() const { return static_cast<int32_t>(U32(StackAt(depth_ - 1))); }
  int32_t BelowSize() const { return static_cast<int32_t>(U32(StackAt(depth_ - 2))); }
  int32_t TopAt() const { return end_ - TopSize(); }
  int32_t BelowAt() const { return TopAt() - BelowSize(); }
  // Sets the size of the top entry and of its record.
  void SetTopSize(int32_t size) {
    // end_ must already have its new value, because the record's start is found as end_ - size.
    SetU32(StackAt(depth_ - 1), static_cast<uint32_t>(size));
    SetU32(end_ - size, static_cast<uint32_t>(size));
  }
  char16_t Kind(int32_t at) const { return buf_[at + kKindAt]; }
  int DataCount(int32_t at) const { return buf_[at + kCountAt]; }
  char16_t Data0(int32_t at) const { return DataCount(at) > 0 ? buf_[at + kDataAt] : 0; }
  int32_t ChildStart(int32_t at) const { return at + kDataAt + DataCount(at); }
  uint32_t Colour(int32_t at) const { return U32(at + kColourAt); }

  void WriteHeader(int32_t at, int32_t size, char16_t kind, const char16_t* data, int n,
                   int style, uint32_t colour) {
    SetU32(at, static_cast<uint32_t>(size));
    buf_[at + kKindAt] = kind;
    buf_[at + kStyleAt] = static_cast<char16_t>(style);
    SetU32(at + kColourAt, colour);
    buf_[at + kCountAt] = static_cast<char16_t>(n);
    for (int i = 0; i < n; ++i) buf_[at + kDataAt + i] = data[i];
  }

  // Opens room of `count` units at pos, moving everything behind it.
  int InsertUnits(int32_t pos, int32_t count) {
    // Only the units move. The caller must then raise the size of every record that encloses the
    // gap, or the walk over children goes astray.
    if (end_ + count > units_) return kTexErrStackOverflow;
    std::memmove(buf_ + pos + count, buf_ + pos, sizeof(char16_t) * static_cast<size_t>(end_ - pos));
    end_ += count;
    return kTexOk;
  }

  int Push(char16_t kind, const char16_t* data, int n) {
    const int32_t size = kDataAt + n;
    // Index and records have separate limits, and either can run out first: many short nested
    // groups use up the index.
    if (depth_ >= index_capacity_ || end_ + size > units_) return kTexErrStackOverflow;
    WriteHeader(end_, size, kind, data, n, style_, colour_);
    end_ += size;
    ++depth_;
    SetU32(StackAt(depth_ - 1), static_cast<uint32_t>(size));
    return kTexOk;
  }
  int Push1(char16_t kind, char16_t data) { return Push(kind, &data, 1); }
  int PushPlaceholder() { return Push1(kSpecial, kTexPlaceholder); }

  // The top node becomes the last child of the node below.
  void Attach() {
    // The two records already lie side by side, so nothing is moved: sizes 9 below and 8 on top
    // become one record of 17 units. At least two entries are required.
    const int32_t s = TopSize();
    --depth_;
    const int32_t below = TopSize();
    SetU32(StackAt(depth_ - 1), static_cast<uint32_t>(below + s));
    SetU32(end_ - s - below, static_cast<uint32_t>(below + s));
  }

  int AttachPlaceholder() {
    if (const int rc = PushPlaceholder()) return rc;
    Attach();
    return kTexOk;
  }

  // The top node becomes the first child of a new node that takes its place.
  int WrapTop(char16_t kind, const char16_t* data, int n) {
    // The old record moves up by the new header's length and becomes its only child. An 8-unit
    // identifier wrapped in a one-character operator gives 16 units. The stack depth doesn't
    // change.
    const int32_t at = TopAt(), s = TopSize(), h = kDataAt + n;
    if (const int rc = InsertUnits(at, h)) return rc;
    WriteHeader(at, h + s, kind, data, n, style_, colour_);
    SetU32(StackAt(depth_ - 1), static_cast<uint32_t>(h + s));
    return kTexOk;
  }
  int WrapTop1(char16_t kind, char16_t data) { return WrapTop(kind, &data, 1); }

  // Inserts one data unit at the end of the top node's data.
  int AppendDataUnit(int32_t at, char16_t c) {
    // The data ends where the children start, so children move up by one. Only the data count is
    // updated; the caller must still raise the record's size.
    const int32_t pos = ChildStart(at);
    if (const int rc = InsertUnits(pos, 1)) return rc;
    buf_[pos] = c;
    buf_[at + kCountAt] = static_cast<char16_t>(DataCount(at) + 1);
    return kTexOk;
  }

  // The children of the record at `at`, and how many of them are empty slots.
  int ChildCount(int32_t at, int* slots = nullptr) const {
    int count = 0, empty = 0;
    for (int32_t c = ChildStart(at), stop = at + static_cast<int32_t>(U32(at)); c < stop;
         c += static_cast<int32_t>(U32(c))) {
      ++count;
      // A slot is known by its size alone. It has no kind, data or colour, so those fields must
      // not be read from it.
      if (U32(c) == kSlotUnits) ++empty;
    }
    if (slots != nullptr) *slots = empty;
    return count;
  }
  int32_t ChildAt(int32_t at, int index) const {
    // Children are found by stepping over sizes, so the index must be below the number of
    // children.
    int32_t c = ChildStart(at);
    for (int i = 0; i < index; ++i) c += static_cast<int32_t>(U32(c));
    return c;
  }

  // Children a node needs before it is complete, minus those it has.
  int MissingArguments(int32_t at) const {
    int required = 0;
    switch (Kind(at)) {
      case kFraction: case kRoot: required = 2; break;
      case kAccent: case kMatrix: required = 1; break;
      case kSpecial:
        // Both scripts together need a base and two scripts, a single script needs a base and
        // itself, and a placeholder needs nothing.
        required = Data0(at) == kTexSubSup ? 3 : (Data0(at) == kTexPlaceholder ? 0 : 2);
        break;
      default: break;
    }
    int slots = 0;
    const int count = ChildCount(at, &slots);
    // Reserved slots don't count as arguments: a fraction with one filled child and one slot still
    // misses 2 - (2 - 1) = 1.
    return required - (count - slots);
  }

  int SlotCount(int32_t at) const {
    int slots = 0;
    ChildCount(at, &slots);
    return slots;
  }

  // ---- Reduction ----------------------------------------------------------------------
  int Reduce(int level) {
    // After "a+" the second operand is still due; the placeholder becomes a child of the operator
    // on top, so the operator can then be folded.
    if (expect_ && depth_ > 0) {
      if (const int rc = AttachPlaceholder()) return rc;
      expect_ = false;
    }
    // The top is folded into the record below as long as the lower one's precedence is at least
    // `level`. Equal precedence folds too, which groups to the left: in a - b + c the difference
    // is finished before the plus wraps it.
    while (depth_ >= 2) {
      const int p = Precedence(Kind(TopAt()));
      // A group marker (0) and an open "\root" (3) stay on the stack until their own closing
      // token. Rows and cells have precedences 1 and 2 and may be folded.
      if (p == 0 || p == 3) break;
      // Level 5 is used by a closing delimiter. Stopping at an open delimiter group keeps an inner
      // one from being folded into the outer one before it is closed.
      if (level == 5 && p < 6) break;
      const int q = Precedence(Kind(BelowAt()));
      if (q < level) break;
      // In "a \over b \over c" the second "\over" finds the first still open below b, which would
      // be ambiguous.
      if (level == 4 && q == 4) return kTexErrMultipleOver;
      // Levels below 3 come from tokens that end a cell, row or group, or from the end of the
      // text, so the "\of" can't come any more. Level 3 is "\of" itself and may attach the degree.
      if (level < 3 && q == 3) return kTexErrRootWithoutOf;
      Attach();
    }
    return kTexOk;
  }

  // Implicit multiplication before an operand that follows a finished one.
  int BeginOperand() {
    // For "2x" the finished 2 is wrapped in an implicit product and x becomes its next child; in
    // "2xy" the y finds that product on top and joins it, giving one node with three children.
    // Every path leaves expect_ true, which callers such as OpenBrace and the large operators rely
    // on.
    if (expect_) return kTexOk;
    if (const int rc = Reduce(14)) return rc;
    if (Kind(TopAt()) != kImplicitTimesNode)
      if (const int rc = WrapTop1(kImplicitTimesNode, kTexImplicitTimes)) return rc;
    expect_ = true;
    return kTexOk;
  }

  // Before an opening delimiter: an identifier on top is applied to it.
  int BeginDelimited() {
    // So "f(x)" becomes an application of f, while "2(x)" becomes an implicit product, since a
    // number is not an identifier.
    if (expect_ || Kind(TopAt()) != kIdentifier) return BeginOperand();
    if (const int rc = WrapTop1(kApplication, kTexApply)) return rc;
    expect_ = true;
    return kTexOk;
  }

  // ---- Arguments ----------------------------------------------------------------------

  // The top entry (one record, or for a matrix the rows of its argument)
  // fills the first empty slot of the node below, or becomes its last child.
  void FillArgument() {
    const int32_t arg = TopAt(), len = TopSize();
    const int32_t parent = BelowAt(), parent_size = BelowSize();
    int32_t slot = -1;
    for (int32_t c = ChildStart(parent); c < parent + parent_size; c += static_cast<int32_t>(U32(c)))
      if (U32(c) == kSlotUnits) {
        slot = c;
        break;
      }
    // Without a reserved slot the argument already lies where the parent's next child belongs, so
    // joining the sizes is enough.
    if (slot < 0) {
      Attach();
      return;
    }
    // The argument moves from the end of the buffer to the slot's place, and everything between,
    // slot included, shifts up by its length. The slot's two units, now right behind the argument,
    // are then cut out.
    std::rotate(buf_ + slot, buf_ + arg, buf_ + arg + len);
    std::memmove(buf_ + slot + len, buf_ + slot + len + kSlotUnits,
                 sizeof(char16_t) * static_cast<size_t>(end_ - (slot + len + kSlotUnits)));
    end_ -= kSlotUnits;
    --depth_;
    // The parent gains the argument and loses the slot: a fraction with two slots has 12 units,
    // and an 8-unit argument makes it 12 + 8 - 2 = 18. end_ and depth_ must be updated before this
    // call.
    SetTopSize(parent_size + len - kSlotUnits);
  }

  // Reads the arguments the top node still misses: single tokens at once, a
  // braced group by reserving slots and opening an argument group.
  int ReadArguments() {
    // Single-token arguments are all read in this loop. A braced one leaves it, since its content
    // is parsed by the main loop, and CloseBrace comes back here for the arguments still missing.
    while (MissingArguments(TopAt()) > 0) {
      Token t;
      if (const int rc = NextToken(&t)) return rc;
      if (t.end || (!t.control && t.code == u'}')) return kTexErrMissingArgument;
      const bool matrix = Kind(TopAt()) == kMatrix;
      if (!t.control && t.code == u'{') {
        // Only slots not yet reserved are added. In "\frac{a}{b}" the first brace reserves two, a
        // fills one, and the second brace finds 1 missing and 1 slot, so it adds none.
        const int32_t slots = (MissingArguments(TopAt()) - SlotCount(TopAt())) * kSlotUnits;
        if (end_ + slots > units_) return kTexErrStackOverflow;
        for (int32_t i = 0; i < slots; i += kSlotUnits) SetU32(end_ + i, kSlotUnits);
        end_ += slots;
        SetTopSize(TopSize() + slots);
        // This marker value tells CloseBrace that the group fills an argument of the node below
        // and is not an operand by itself.
        if (const int rc = Push1(kGroupMarker, kTexArgumentGroup)) return rc;
        // The first row and cell are opened at once, so that "&" and "\cr" find something to
        // close.
        if (matrix)
          if (const int rc = OpenMatrixRow()) return rc;
        expect_ = true;
        return kTexOk;
      }
      // A command such as "\frac" is refused as an argument without braces, while a name that
      // stands for a character is accepted.
      if (t.control && IsPrivate(t.code)) return kTexErrInvalidArgument;
      if (matrix)
        if (const int rc = OpenMatrixRow()) return rc;
      // Exactly one character is taken, so "\frac12" is 1 over 2.
      if (const int rc = Push1(IsNumberChar(t.code) ? kNumber : kIdentifier, t.code)) return rc;
      // The token goes into its cell and the cell into its row, which leaves one complete row as
      // the top entry for FillArgument.
      if (matrix) {
        Attach();
        Attach();
      }
      FillArgument();
    }
    ArgumentsComplete();
    return kTexOk;
  }

  void ArgumentsComplete() {
    expect_ = false;
    // Lets a following "^", "_" or prime extend this script node instead of taking it as a new
    // base.
    if (Kind(TopAt()) == kSpecial) cur_.script_done = true;
  }

  int OpenMatrixRow() {
    // Two entries are left on the stack, the row below its first cell. Content gathers above the
    // cell until "&", "\cr" or "}".
    if (const int rc = Push1(kMatrixRow, kTexRow)) return rc;
    return Push1(kMatrixCell, kTexCell);
  }

  // Removes the group marker on top, leaving its children as the top entry
  // (a placeholder when it had none) and restoring the style and colour in
  // force when it opened. Gives the number of children.
  int DissolveMarker(int* count) {
    const int32_t at = TopAt(), size = TopSize(), h = kDataAt + DataCount(at);
    *count = ChildCount(at);
    // Push stored both in the marker before the content could change them, so "\bf" or "\color"
    // ends with its group.
    style_ = buf_[at + kStyleAt];
    colour_ = Colour(at);
    std::memmove(buf_ + at, buf_ + at + h, sizeof(char16_t) * static_cast<size_t>(size - h));
    end_ -= h;
    // Only the index is set. With one child the size equals the child's own; with several matrix
    // rows it spans them all, so no single record begins with this size.
    SetU32(StackAt(depth_ - 1), static_cast<uint32_t>(size - h));
    // An entry of size 0 would leave the stack without a record to read, so a placeholder is
    // written in its place.
    if (*count == 0) {
      if (end_ + kPlaceholderUnits > units_) return kTexErrStackOverflow;
      WriteHeader(end_, kPlaceholderUnits, kSpecial, nullptr, 0, style_, colour_);
      buf_[end_ + kCountAt] = 1;
      buf_[end_ + kDataAt] = kTexPlaceholder;
      end_ += kPlaceholderUnits;
      SetU32(StackAt(depth_ - 1), kPlaceholderUnits);
    }
    return kTexOk;
  }

  // ---- Tokens -------------------------------------------------------------------------
  bool NextChar(char16_t* c) {
    if (has_peek_) {
      has_peek_ = false;
      *c = peek_;
      return true;
    }
    // position_ belongs to the reader, which moves it forward. A character put back has already
    // been passed, so it is not read from the text a second time.
    return reader_(text_, length_, &position_, c) != 0;
  }
  void PutBack(char16_t c) {
    // There is room for one character only, so nothing else may be put back before it has been
    // read again.
    peek_ = c;
    has_peek_ = true;
  }
  bool NextNonBlank(char16_t* c) {
    while (NextChar(c))
      if (!IsBlank(*c)) return true;
    return false;
  }

  int NextToken(Token* t) {
    char16_t c = 0;
    if (!NextNonBlank(&c)) {
      t->end = true;
      return kTexOk;
    }
    if (c != u'\\') {
      t->code = c;
      return kTexOk;
    }
    // Blanks are not skipped after the backslash: a blank there is itself the name that is looked
    // up.
    if (!NextChar(&c)) return kTexErrTrailingBackslash;
    char16_t name[31];
    int n = 0;
    name[n++] = c;
    // Letters run on to the first other character, which is put back. Any other character is a
    // complete name, so "\{x" gives the name "{" and then x.
    if (IsLetter(c)) {
      while (NextChar(&c)) {
        if (!IsLetter(c)) {
          PutBack(c);
          break;
        }
        // Names are limited to 30 letters; a longer one is refused rather than cut short.
        if (n == 30) return kTexErrTokenTooLarge;
        name[n++] = c;
      }
    }
    const char16_t code = LookupTexName(name, n);
    if (code == 0) return kTexErrUnknownControl;
    // A name that stands for "_" or "^" loses the control mark, so Dispatch treats it as a script
    // operator and not as a printed character.
    t->control = code != u'_' && code != u'^';
    t->code = code;
    return kTexOk;
  }

  // The character a "\left" or "\right" delimiter token stands for.
  int ReadDelimiter(char16_t* d) {
    Token t;
    if (const int rc = NextToken(&t)) return rc;
    if (t.end) return kTexErrMissingArgument;
    char16_t c = t.code;
    if (t.control) {
      // Escaped braces and the backslash arrive as command codes and are turned into their
      // characters. Other commands are refused, and so are bare braces, which can only group.
      if (c == kTexLbraceEscape) c = u'{';
      else if (c == kTexRbraceEscape) c = u'}';
      else if (c == kTexBackslash) c = u'\\';
      else if (IsPrivate(c)) return kTexErrInvalidParenthesis;
    } else if (c == u'{' || c == u'}') {
      return kTexErrInvalidParenthesis;
    }
    if (!IsTexStretchyDelimiter(c)) return kTexErrInvalidParenthesis;
    *d = c;
    return kTexOk;
  }

  int PushDelimiter(char16_t kind, char16_t d) {
    // A "." means that this side has no visible delimiter. The placeholder keeps the order of
    // opening, content and closing the same in every group.
    if (d == u'.') return AttachPlaceholder();
    if (const int rc = Push1(kind, d)) return rc;
    Attach();
    return kTexOk;
  }

  // ---- Token handling -----------------------------------------------------------------
  int Dispatch(const Token& t) {
    const char16_t c = t.code;
    // Only bare characters have a structural meaning here; the same character from a control
    // sequence goes on to CharToken as an ordinary sign.
    if (!t.control) {
      switch (c) {
        case u'{': return OpenBrace();
        case u'}': return CloseBrace();
        case u'^': return Script(kTexSuperscript);
        case u'_': return Script(kTexSubscript);
        case u'\'': return Prime();
        case u'&': return Ampersand();
        case u'#': return Parameter();
        case u'$': return Dollar();
        default: return CharToken(c, false);
      }
    }
    if (!IsPrivate(c)) return CharToken(c, true);
    if (TexFunctionName(c) != nullptr) return FunctionName(c);
    if (c >= kTexFirstAccent && c < kTexFirstAccent + kTexAccentCount) return Argumented(kAccent, c);
    switch (c) {
      case kTexAtop: case kTexOver: return Infix(kOverNode, c);
      // A style change adds no node and leaves expect_ alone. It holds for nodes created later,
      // until the enclosing group's marker restores the old style.
      case kTexRm: style_ = 1; return kTexOk;
      case kTexBf: style_ = 2; return kTexOk;
      case kTexMit: style_ = 3; return kTexOk;
      case kTexMatrix: case kTexPmatrix: case kTexBmatrixLower: case kTexBmatrixUpper:
      case kTexVmatrixLower: case kTexVmatrixUpper: return Argumented(kMatrix, c);
      // Stored with the code of "\over", so one mfrac template serves both notations. The kind
      // still differs, because "\frac" reads two arguments while "\over" is an infix operator.
      case kTexFrac: return Argumented(kFraction, kTexOver);
      case kTexColor: return Color();
      case kTexHbox: return Hbox();
      case kTexCr: return Cr();
      case kTexLeft: return Left();
      case kTexRight: return Right();
      case kTexNot: return Not();
      case kTexRoot: return Root();
      case kTexOf: return Of();
      case kTexLbraceEscape: return CharToken(u'{', true);
      case kTexRbraceEscape: return CharToken(u'}', true);
      case kTexBackslash: return CharToken(u'\\', true);
      default: return kTexErrInvalidToken;
    }
  }

  int CharToken(char16_t c, bool control) {
    // Delimiters are tried before the character classes, so a character that belongs to both acts
    // as a delimiter.
    if (IsTexOpeningDelimiter(c) && (control || c != u'{')) return OpenDelimiter(c);
    if (IsTexClosingDelimiter(c)) return CloseDelimiter(c);
    switch (TexCharClass(c)) {
      // Where an operand is due the sign is a prefix, as in "-x" or "a=-b", and the operand stays
      // due. After an operand the same sign is an infix operator.
      case kClassAdditive: return expect_ ? Push1(kPrefix, c) : Infix(kAdditive, c);
      case kClassMultiplicative: return expect_ ? Push1(kPrefix, c) : Infix(kMultiplicative, c);
      case kClassSlash: return expect_ ? Push1(kPrefix, c) : Infix(kSlashOperator, c);
      case kClassRelation:
        cur_.relation = true;
        // Relation characters in a row share one node: "<" followed by "=" gives two data units.
        // The node on top already holds its left operand, which moves up by one unit.
        if (expect_ && prev_.relation) {
          const int32_t at = TopAt();
          if (const int rc = AppendDataUnit(at, c)) return rc;
          SetTopSize(TopSize() + 1);
          return kTexOk;
        }
        return Infix(kRelation, c);
      case kClassPunctuation: return Infix(kPunctuation, c);
      case kClassLargeOperator:
        // The operand of the operator stays due. The mark is needed because a script that follows
        // must take the operator as its base and not a placeholder.
        if (const int rc = BeginOperand()) return rc;
        cur_.large_operator = true;
        return Push1(kLargeOperator, c);
      default: break;
    }
    if (IsNumberChar(c)) {
      cur_.number = true;
      // Digits in a row extend one number. In "x^23" the 2 was consumed as the script's argument
      // and the top is a script node, so the 3 starts a new operand.
      if (prev_.number && !expect_ && Kind(TopAt()) == kNumber) {
        if (const int rc = AppendDataUnit(TopAt(), c)) return rc;
        SetTopSize(TopSize() + 1);
        return kTexOk;
      }
    }
    // Must come before expect_ is cleared: it reads the flag to decide whether an implicit product
    // is needed.
    if (const int rc = BeginOperand()) return rc;
    expect_ = false;
    return Push1(IsNumberChar(c) ? kNumber : kIdentifier, c);
  }

  int Infix(char16_t kind, char16_t c) {
    // An operator without a left operand, as in "=b", gets a placeholder so that its first child
    // is always the left side.
    if (expect_) {
      if (const int rc = PushPlaceholder()) return rc;
      expect_ = false;
    }
    if (const int rc = Reduce(Precedence(kind))) return rc;
    // Set only after Reduce, which would otherwise add a placeholder for an operand that is just
    // about to be read.
    expect_ = true;
    const int32_t top = TopAt();
    // In a + b + c the sum holding a and b is on top after reducing, so c becomes its third child.
    // A different operator of the same precedence wraps the sum in a new node.
    if ((kind & kJoining) != 0 && Kind(top) == kind && DataCount(top) == 1 && Data0(top) == c)
      return kTexOk;
    return WrapTop1(kind, c);
  }

  int OpenBrace() {
    if (const int rc = BeginOperand()) return rc;
    return Push1(kGroupMarker, kTexBraceGroup);
  }

  int CloseBrace() {
    // A final "\cr" adds no row: the row it opened is dropped.
    if (prev_.cr && depth_ >= 2 && Kind(TopAt()) == kMatrixCell && Kind(BelowAt()) == kMatrixRow) {
      // The open cell and then its row are cut from the end of the buffer, in the reverse order of
      // OpenMatrixRow.
      for (int i = 0; i < 2; ++i) {
        end_ -= TopSize();
        --depth_;
      }
      // The rows kept are complete, so no operand is due; otherwise Reduce would add a placeholder
      // next to them.
      expect_ = false;
    }
    if (const int rc = Reduce(0)) return rc;
    if (depth_ == 0 || Kind(TopAt()) != kGroupMarker) return kTexErrUnexpectedBrace;
    const bool argument = Data0(TopAt()) == kTexArgumentGroup;
    // The marker inside a "\left" group can only be closed by "\right".
    if (!argument && depth_ >= 2 && Kind(BelowAt()) == kLeftGroup) return kTexErrUnexpectedBrace;
    int count = 0;
    if (const int rc = DissolveMarker(&count)) return rc;
    // Several children are allowed only as the rows of a matrix. Any other group must have been
    // reduced to one node, since an operand is a single record.
    if (!argument || Kind(BelowAt()) != kMatrix)
      if (count > 1) return kTexErrInternal;
    expect_ = false;
    if (!argument) return kTexOk;
    FillArgument();
    // The node below may have more arguments to come; ReadArguments goes on with them or marks the
    // node complete.
    return ReadArguments();
  }

  int Script(char16_t which) {
    const char16_t err = which == kTexSuperscript ? kTexErrMultipleSuperscripts
                                                  : kTexErrMultipleSubscripts;
    // A script directly after a script joins the same node, as in "x_1^2". The same kind twice, or
    // a third script, is an error.
    if (prev_.script_done && depth_ > 0 && Kind(TopAt()) == kSpecial) {
      const int32_t at = TopAt();
      const char16_t d = Data0(at);
      if (d == kTexSubSup || d == which) return err;
      buf_[at + kDataAt] = kTexSubSup;
      if (d == kTexSubscript) {
        // The children stay base, superscript, subscript.
        const int32_t pos = ChildAt(at, 1);
        // For "x_1^2" a slot is opened between base and subscript and the 2 fills it, so the tree
        // is the same as for "x^2_1", where the subscript is simply added at the end.
        if (const int rc = InsertUnits(pos, kSlotUnits)) return rc;
        SetU32(pos, kSlotUnits);
        SetTopSize(TopSize() + kSlotUnits);
      }
      return ReadArguments();
    }
    if (const int rc = ScriptBase()) return rc;
    // Nothing is reduced first, so only the record on top becomes the base: in "ab^2" just b is
    // raised.
    if (const int rc = WrapTop1(kSpecial, which)) return rc;
    return ReadArguments();
  }

  // The base of a new script: the operand on top, the large operator just
  // read, or a placeholder where an operand is expected.
  int ScriptBase() {
    if (expect_ && !prev_.large_operator)
      if (const int rc = PushPlaceholder()) return rc;
    expect_ = false;
    return kTexOk;
  }

  int Prime() {
    cur_.prime = true;
    // Lets "_" after a prime join the node, as in "x'_1", and makes "^" after a prime an error.
    cur_.script_done = true;
    const bool on_script = depth_ > 0 && Kind(TopAt()) == kSpecial;
    if (on_script && (prev_.prime || prev_.script_done)) {
      const int32_t at = TopAt();
      const char16_t d = Data0(at);
      // For "x''" the second mark is added to the data of the existing superscript. That is child
      // 1 both in a plain superscript node and in one with both scripts.
      if (prev_.prime) {
        const int32_t sup = ChildAt(at, 1);
        if (const int rc = AppendDataUnit(sup, u'\'')) return rc;
        // The inserted unit belongs to the superscript and to the node around it, so both sizes
        // grow by one.
        SetU32(sup, U32(sup) + 1);
        SetTopSize(TopSize() + 1);
        return kTexOk;
      }
      // Only a lone subscript has room for a prime: "x_1'" is allowed, "x^2'" is not.
      if (d != kTexSubscript) return kTexErrMultipleSuperscripts;
      buf_[at + kDataAt] = kTexSubSup;
      const int32_t pos = ChildAt(at, 1);
      // The prime goes in before the subscript, because the children of a node with both scripts
      // are base, superscript, subscript.
      if (const int rc = InsertUnits(pos, kPlaceholderUnits)) return rc;
      const char16_t prime = u'\'';
      WriteHeader(pos, kPlaceholderUnits, kIdentifier, &prime, 1, style_, colour_);
      SetTopSize(TopSize() + kPlaceholderUnits);
      return kTexOk;
    }
    if (const int rc = ScriptBase()) return rc;
    if (const int rc = WrapTop1(kSpecial, kTexSuperscript)) return rc;
    if (const int rc = Push1(kIdentifier, u'\'')) return rc;
    Attach();
    return kTexOk;
  }

  int Ampersand() {
    // Level 2 is the precedence of a cell, so the content is folded into the open cell, and the
    // row below, precedence 1, is left alone.
    if (const int rc = Reduce(2)) return rc;
    if (depth_ == 0 || Kind(TopAt()) != kMatrixCell) return kTexErrUnexpectedAmpersand;
    // The finished cell joins its row, and a new cell is opened in the same row.
    Attach();
    expect_ = true;
    return Push1(kMatrixCell, kTexCell);
  }

  int Cr() {
    // Level 1 also folds the last cell into its row; the group marker below has precedence 0 and
    // stops it there.
    if (const int rc = Reduce(1)) return rc;
    if (depth_ == 0 || Kind(TopAt()) != kMatrixRow) return kTexErrUnexpectedCr;
    Attach();
    // If "}" comes next, CloseBrace uses this mark to drop the row opened here.
    cur_.cr = true;
    expect_ = true;
    return OpenMatrixRow();
  }

  int Parameter() {
    char16_t c = 0;
    // The digit must follow directly, without a blank. Whether an input exists for it is left to
    // the writer.
    if (!NextChar(&c) || c < u'0' || c > u'9') return kTexErrIllegalParameter;
    if (const int rc = BeginOperand()) return rc;
    expect_ = false;
    return Push1(kParameter, c);
  }

  int Dollar() {
    if ((flags_ & kTexDollarDelimits) == 0) return kTexErrUnexpectedDollar;
    char16_t c = 0;
    // The first "$" counts as the opening one only while nothing has been read into the tree. A
    // second "$" right behind it is swallowed, so "$$" opens as well.
    if (depth_ == 0 && !dollar_open_) {
      dollar_open_ = true;
      if (NextChar(&c) && c != u'$') PutBack(c);
      return kTexOk;
    }
    // The closing delimiter: a second "$" of "$$", then only blanks.
    bool first = true;
    while (NextChar(&c)) {
      if (first && c == u'$') {
        first = false;
        continue;
      }
      first = false;
      if (!IsBlank(c)) return kTexErrGarbageAfterDollar;
    }
    // Ends the main loop; the rest of the text has just been found to be blank.
    finished_ = true;
    return kTexOk;
  }

  // The "{" that "\hbox" and "\color" need, skipping blanks.
  int OpenRawBrace() {
    char16_t c = 0;
    if (!NextNonBlank(&c)) return kTexErrEnd;
    return c == u'{' ? kTexOk : kTexErrMissingArgument;
  }

  int Color() {
    if (const int rc = OpenRawBrace()) return rc;
    char16_t name[16];
    int n = 0;
    char16_t c = 0;
    for (;;) {
      // The name is read character by character and not as tokens, so blanks count as part of it.
      // Names longer than 15 characters can't match and are refused.
      if (!NextChar(&c)) return kTexErrUnclosedGroup;
      if (c == u'}') break;
      if (n == 15) return kTexErrUnknownColor;
      name[n++] = c;
    }
    uint32_t rgba = 0;
    if (!TexColorByName(name, n, &rgba)) return kTexErrUnknownColor;
    // Applies to nodes created from here on, until the enclosing group ends.
    colour_ = rgba;
    return kTexOk;
  }

  int Hbox() {
    if (const int rc = OpenRawBrace()) return rc;
    if (const int rc = BeginOperand()) return rc;
    if (const int rc = Push(kText, nullptr, 0)) return rc;
    // The position is kept because TopAt() gives a wrong one while the text grows: end_ moves with
    // each character, but the size is set only after the loop.
    const int32_t at = TopAt();
    char16_t c = 0;
    for (;;) {
      if (!NextChar(&c)) return kTexErrUnclosedGroup;
      if (c == u'}') break;
      // The data count is a single 16-bit unit, so a text can't hold more than 0xFFFF characters.
      if (end_ >= units_ || DataCount(at) == 0xFFFF) return kTexErrStackOverflow;
      // Characters are stored without passing through NextToken, so blanks stay and special
      // characters are plain text.
      buf_[end_++] = c;
      buf_[at + kCountAt] = static_cast<char16_t>(DataCount(at) + 1);
    }
    SetTopSize(end_ - at);
    expect_ = false;
    return kTexOk;
  }

  int OpenDelimiter(char16_t c) {
    if (const int rc = BeginDelimited()) return rc;
    if (const int rc = Push(kDelimiterGroup, nullptr, 0)) return rc;
    // The opening delimiter is the first child, so the group's children end up as opening,
    // content, closing.
    if (const int rc = PushDelimiter(kDelimiter, c)) return rc;
    expect_ = true;
    return kTexOk;
  }

  int CloseDelimiter(char16_t c) {
    // Folds the content down to the nearest open delimiter group but not through it.
    if (const int rc = Reduce(5)) return rc;
    if (depth_ == 0 || Kind(TopAt()) != kDelimiterGroup) {
      // No open group: one whose opening (and, when empty, content) is a
      // placeholder.
      if (depth_ == 0) {
        if (const int rc = Push(kDelimiterGroup, nullptr, 0)) return rc;
        if (const int rc = AttachPlaceholder()) return rc;
        if (const int rc = AttachPlaceholder()) return rc;
      } else {
        // For "a)" the operand on top becomes the content, and a placeholder is then inserted
        // ahead of it where the opening delimiter would be.
        if (const int rc = WrapTop(kDelimiterGroup, nullptr, 0)) return rc;
        const int32_t pos = ChildStart(TopAt());
        if (const int rc = InsertUnits(pos, kPlaceholderUnits)) return rc;
        const char16_t none = kTexPlaceholder;
        WriteHeader(pos, kPlaceholderUnits, kSpecial, &none, 1, style_, colour_);
        SetTopSize(TopSize() + kPlaceholderUnits);
      }
    }
    if (const int rc = PushDelimiter(kDelimiter, c)) return rc;
    // The precedence rises from 5 to 16, so a later closing delimiter doesn't take this group for
    // an open one.
    buf_[TopAt() + kKindAt] = kClosedDelimiterGroup;
    expect_ = false;
    return kTexOk;
  }

  int Left() {
    char16_t d = 0;
    if (const int rc = ReadDelimiter(&d)) return rc;
    if (const int rc = BeginDelimited()) return rc;
    if (const int rc = Push(kLeftGroup, nullptr, 0)) return rc;
    if (const int rc = PushDelimiter(kStretchyDelimiter, d)) return rc;
    expect_ = true;
    // The content gets its own marker, at which reductions stop, so nothing inside can be folded
    // into the outer text before "\right" comes. It also limits style and colour changes to the
    // group.
    return Push1(kGroupMarker, kTexBraceGroup);
  }

  int Right() {
    if (const int rc = Reduce(0)) return rc;
    // The marker must lie directly on the "\left" group. An unclosed brace in between, as in
    // "\left( {a \right)", is an error.
    if (depth_ < 2 || Kind(TopAt()) != kGroupMarker || Data0(TopAt()) != kTexBraceGroup ||
        Kind(BelowAt()) != kLeftGroup)
      return kTexErrUnexpectedRight;
    int count = 0;
    if (const int rc = DissolveMarker(&count)) return rc;
    if (count > 1) return kTexErrInternal;
    // The content becomes the second child, behind the opening delimiter and ahead of the closing
    // one read next.
    Attach();
    char16_t e = 0;
    if (const int rc = ReadDelimiter(&e)) return rc;
    if (const int rc = PushDelimiter(kStretchyDelimiter, e)) return rc;
    buf_[TopAt() + kKindAt] = kClosedLeftGroup;
    expect_ = false;
    return kTexOk;
  }

  int Not() {
    Token t;
    if (const int rc = NextToken(&t)) return rc;
    if (t.end) return kTexErrMissingArgument;
    // Commands have no negated form, so private codes are not looked up.
    const char16_t negated = IsPrivate(t.code) ? 0 : TexNegation(t.code);
    if (negated == 0) return kTexErrInvalidNot;
    // The negated character goes the normal way, so a negated relation behaves like any other
    // relation.
    return CharToken(negated, true);
  }

  int Root() {
    if (const int rc = BeginOperand()) return rc;
    expect_ = true;
    // The marker gathers the degree until "\of". Its precedence 3 keeps it from being folded into
    // what lies below.
    return Push1(kRootMarker, kTexRoot);
  }

  int Of() {
    if (const int rc = Reduce(3)) return rc;
    if (depth_ == 0 || Kind(TopAt()) != kRootMarker) return kTexErrUnexpectedOf;
    // The marker is turned into the root node in place. The degree is already its first child, so
    // only the radicand is still missing and read.
    buf_[TopAt() + kKindAt] = kRoot;
    return ReadArguments();
  }

  int FunctionName(char16_t code) {
    if (const int rc = BeginOperand()) return rc;
    // A function name may have at most eight letters.
    char16_t letters[8];
    int n = 0;
    for (const char* p = TexFunctionName(code); *p != '\0'; ++p) letters[n++] = static_cast<char16_t>(*p);
    // The operand that follows becomes the child. Precedence 13 lies between product and implicit
    // product, so "\sin 2x" covers 2x while "\sin x+y" covers only x.
    expect_ = true;
    return Push(kFunctionName, letters, n);
  }

  // Fractions, accents, "\sqrt" and matrices: a node, then its arguments.
  int Argumented(char16_t kind, char16_t code) {
    if (const int rc = BeginOperand()) return rc;
    if (const int rc = Push1(kind, code)) return rc;
    return ReadArguments();
  }

  // ---- Tree walk ----------------------------------------------------------------------
  int Call(int32_t at, int phase, int child_count, int child_index, bool same) {
    TexWriteCall call;
    // A slot consists of its size alone, so kind, style, colour and data are replaced by fixed
    // values instead of being read.
    const bool slot = U32(at) == kSlotUnits;
    call.type = slot ? 14 : TypeOf(Kind(at));
    call.phase = slot ? 5 : phase;
    call.child_count = child_count;
    call.child_index = child_index;
    call.data = slot ? nullptr : buf_ + at + kDataAt;
    call.data_count = slot ? 0 : DataCount(at);
    call.style = slot ? 0 : buf_[at + kStyleAt];
    call.same_colour = same;
    call.colour = slot ? kBlack : Colour(at);
    // The writer puts its text straight into the unused rest of the buffer.
    call.out = buf_ + out_base_ + out_length_;
    call.room = units_ - (out_base_ + out_length_);
    int32_t written = 0;
    if (writer_(call, &written, writer_data_) == 0) return kTexErrWrite;
    // The count comes from a callback, so it is checked before the output position moves by it.
    if (written < 0 || written > call.room) return kTexErrInternal;
    out_length_ += written;
    return kTexOk;
  }

  int Emit(int32_t at, uint32_t parent_colour, int level) {
    if (level > kMaxTreeDepth) return kTexErrStackOverflow;
    const uint32_t size = U32(at);
    if (size == kSlotUnits) return Call(at, 5, 0, -1, true);
    // The size must cover header and data, or the walk over the children would start outside the
    // record.
    if (size < static_cast<uint32_t>(kDataAt) || ChildStart(at) > at + static_cast<int32_t>(size))
      return kTexErrInternal;
    const int32_t stop = at + static_cast<int32_t>(size);
    int count = 0;
    int32_t c = ChildStart(at);
    // This first pass checks that the children fill the record exactly and counts them. ChildAt
    // below relies on it, and the writer gets the count with the opening call.
    for (; c < stop; ++count) {
      const uint32_t s = U32(c);
      if (s < kSlotUnits || s > static_cast<uint32_t>(stop - c)) return kTexErrInternal;
      c += static_cast<int32_t>(s);
    }
    if (c != stop) return kTexErrInternal;
    const uint32_t colour = Colour(at);
    // The root is compared with black, so black text needs no colour attribute.
    const bool same = colour == parent_colour;
    if (const int rc = Call(at, 0, count, -1, same)) return rc;
    // The order in which the children are handed over.
    int order[3] = {0, 1, 2};
    const char16_t kind = Kind(at);
    // The tree holds the degree first, as it was read, while MathML's mroot wants the radicand
    // first.
    if ((flags_ & kTexRootRadicandFirst) != 0 && kind == kRoot && count == 2) {
      order[0] = 1;
      order[1] = 0;
    }
    // The tree holds the superscript before the subscript, while MathML's msubsup wants the
    // subscript first.
    if ((flags_ & kTexSubBeforeSup) != 0 && kind == kSpecial && Data0(at) == kTexSubSup &&
        count == 3) {
      order[1] = 2;
      order[2] = 1;
    }
    for (int i = 0; i < count; ++i) {
      // Only the first three children can be reordered; later ones keep their places.
      const int32_t child = ChildAt(at, i < 3 ? order[i] : i);
      // The writer is given the running number i and not the child's place in the tree, so
      // separators stay right after a swap.
      if (const int rc = Call(at, 1, count, i, same)) return rc;
      if (const int rc = Emit(child, colour, level + 1)) return rc;
      if (const int rc = Call(at, 2, count, i, same)) return rc;
    }
    return Call(at, 3, count, -1, same);
  }

  void StoreHeader() {
    WorkHeader h{};
    h.length = static_cast<uint32_t>(length_);
    h.position = static_cast<uint32_t>(position_);
    h.output_length = static_cast<uint32_t>(out_length_);
    h.flags = flags_;
    h.index_base = kTexHeaderUnits;
    h.index_capacity = static_cast<uint32_t>(index_capacity_);
    h.index_depth = static_cast<uint32_t>(depth_);
    h.node_base = static_cast<uint32_t>(node_base_);
    h.node_capacity = static_cast<uint32_t>(units_ - node_base_);
    // end_ has not moved since the output base was set, so the end of the nodes is also the start
    // of the output.
    h.node_used = static_cast<uint32_t>(end_ - node_base_);
    h.expect_operand = expect_ ? 1 : 0;
    h.script_pending = cur_.script_done ? 1 : 0;
    h.style = static_cast<uint32_t>(style_);
    h.colour = colour_;
    std::memcpy(buf_, &h, sizeof h);
  }

  const void* text_;
  int32_t length_;
  TexReader reader_;
  TexWriter writer_;
  void* writer_data_;
  uint32_t flags_;
  char16_t* buf_;
  int32_t units_;
  int32_t index_capacity_ = 0, depth_ = 0;
  // end_ is one past the last record; the top of the stack is always the record that ends there.
  int32_t node_base_ = 0, end_ = 0;
  int32_t out_base_ = 0, out_length_ = 0;
  int32_t position_ = 0;
  bool has_peek_ = false;
  char16_t peek_ = 0;
  // Starts true because the text may begin with an operand. Operators and opening groups set it,
  // finished operands clear it.
  bool expect_ = true;
  bool dollar_open_ = false, finished_ = false;
  int style_ = 0;
  uint32_t colour_ = kBlack;
  LastToken prev_, cur_;
};

}  // namespace

int ReadTex8(const void* text, int32_t length, int32_t* position, char16_t* out) {
  // Read as unsigned, so bytes above 0x7F become the units 0x80 to 0xFF instead of large values
  // from sign extension.
  const auto* p = static_cast<const unsigned char*>(text);
  // A negative length means that the text ends at its first zero; with a given length a zero is
  // passed on like any other character.
  if (length >= 0 ? *position >= length : p[*position] == 0) return 0;
  *out = p[(*position)++];
  return 1;
}

int ReadTex16(const void* text, int32_t length, int32_t* position, char16_t* out) {
  const auto* p = static_cast<const char16_t*>(text);
  // The length rule is the same as in ReadTex8, counted in 16-bit units.
  if (length >= 0 ? *position >= length : p[*position] == 0) return 0;
  *out = p[(*position)++];
  return 1;
}

int ConvertTexToMathML(const void* text, int32_t length, TexReader reader, TexWriter writer,
                       void* writer_data, uint32_t flags, char16_t* buffer, int32_t units) {
  // The minimum is checked before the constructor divides the buffer between header, index and
  // records.
  if (buffer == nullptr || units < kTexMinBufferUnits) return kTexErrInit;
  Converter converter(text, length, reader, writer, writer_data, flags, buffer, units);
  return converter.Run();
}

void GetMathMLOutputUnits(const char16_t* buffer, const char16_t** units, int32_t* count) {
  // Needs a buffer whose conversion returned kTexOk. The text is counted by its length and not
  // ended by a zero.
  const WorkHeader h = ReadHeader(buffer);
  *units = buffer + h.node_base + h.node_used;
  *count = static_cast<int32_t>(h.output_length);
}

int GetMathMLOutputUtf8(char16_t* buffer, const char** text, int32_t* length) {
  const WorkHeader h = ReadHeader(buffer);
  const char16_t* units = buffer + h.node_base + h.node_used;
  // The bytes go right behind the 16-bit output, which stays readable. `after` counts units from
  // the start of the buffer, hence the factor 2 for the capacity in bytes.
  const int64_t after = int64_t{h.node_base} + h.node_used + h.output_length;
  char* bytes = reinterpret_cast<char*>(buffer + after);
  const int64_t capacity = (int64_t{h.node_base} + h.node_capacity - after) * 2;
  int64_t n = 0;
  for (uint32_t i = 0; i < h.output_length; ++i) {
    // One unit takes at most three bytes, and a fourth must remain for the terminator.
    if (capacity - n <= 3) return kTexErrStackOverflow;
    const char16_t u = units[i];
    if (u < 0x80) {
      bytes[n++] = static_cast<char>(u);
    } else if (u < 0x800) {
      // U+00B4 becomes C2 B4: the upper bits give 0xC0 | 2, the lower six 0x80 | 0x34.
      bytes[n++] = static_cast<char>(0xC0 | (u >> 6));
      bytes[n++] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      bytes[n++] = static_cast<char>(0xE0 | (u >> 12));
      bytes[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  // Matters when the output is empty, since the loop then checks nothing.
  if (capacity - n < 1) return kTexErrStackOverflow;
  bytes[n] = '\0';
  *text = bytes;
  *length = static_cast<int32_t>(n);
  return kTexOk;
}

const char* MathErrorText(int code) {
  static constexpr const char* kTexts[] = {
      "OK", "Init", "End", "Trailing backslash", "Token too large", "Unknown control sequence",
      "Stack overflow", "Invalid token", "Invalid parenthesis token", "Multiple \\over",
      "Missing argument", "Invalid argument", "\\root without \\of", "Invalid argument of \\not",
      "Empty math", "Unclosed group", "Unexpected }", "Multiple superscripts",
      "Multiple subscripts", "Illegal parameter number", "Unexpected &", "Unexpected \\cr",
      "Unexpected $", "Unexpected \\right", "Unexpected \\of", "Unknown color", "Missing \\right",
      "Garbage after final $", "Write", "Internal", "Not implemented"};
  // The code is the index into the table, so its order must follow the values of the error
  // constants.
  if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return "???";
  return kTexts[code];
}

}  // namespace kvx
