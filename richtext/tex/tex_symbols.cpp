/*
 * Turns control-sequence names into character codes and answers questions about such codes:
 * operator class, delimiter role, negated form, function name and colour. Apart from
 * TexFunctionName, which indexes its table, the queries are linear searches over constant tables,
 * so they share no mutable state and need no order of calls. LookupTexName yields either a private
 * code from U+E000 or an ordinary character, and that value can be passed on to the other queries.
 * Many private codes are computed from table positions, so the name tables must stay in step with
 * the TexCode enumeration.
 */
#include "richtext/tex/tex_symbols.h"

#include <cstring>

namespace kvx {
namespace {

// One row serves two searches: LookupTexName goes from name to c, TexCharClass from c to cls.
// Several names may share a character, as "leq" and "le" both give U+2264. A new row for a
// character that is already listed has no effect on its class unless it is placed before the older
// row.
struct SymbolRow {
  const char* name;  // null: found only by character
  // Must not be 0, because LookupTexName returns 0 for an unknown name.
  char16_t c;
  // A search by name does not hand this out; it has to be asked for afterwards with the character.
  TexClass cls;
};

// Searches by character and by name both take the first matching row.
constexpr SymbolRow kSymbols[] = {
    {nullptr, u'/', kClassSlash}, {nullptr, u'\\', kClassSlash}, {nullptr, u'|', kClassSlash},
    {nullptr, u'.', kClassOrdinary},
    // Ordinary symbols.
    {"aleph", 0x2135, kClassOrdinary}, {"hbar", 0x210F, kClassOrdinary},
    {"imath", 0x0131, kClassOrdinary}, {"jmath", 0x0237, kClassOrdinary},
    {"ell", 0x2113, kClassOrdinary}, {"wp", 0x2118, kClassOrdinary},
    {"Re", 0x211C, kClassOrdinary}, {"Im", 0x2111, kClassOrdinary},
    {"partial", 0x2202, kClassOrdinary}, {"infty", 0x221E, kClassOrdinary},
    {"prime", 0x2032, kClassOrdinary}, {"emptyset", 0x2205, kClassOrdinary},
    {"nabla", 0x2207, kClassOrdinary}, {"surd", 0x221A, kClassOrdinary},
    {"top", 0x22A4, kClassOrdinary}, {"bot", 0x22A5, kClassOrdinary},
    {"perp", 0x22A5, kClassOrdinary}, {"angle", 0x2220, kClassOrdinary},
    {"triangle", 0x25B3, kClassOrdinary}, {"forall", 0x2200, kClassOrdinary},
    {"exists", 0x2203, kClassOrdinary}, {"neg", 0x00AC, kClassOrdinary},
    {"flat", 0x266D, kClassOrdinary}, {"natural", 0x266E, kClassOrdinary},
    {"sharp", 0x266F, kClassOrdinary}, {"clubsuit", 0x2663, kClassOrdinary},
    {"diamondsuit", 0x2662, kClassOrdinary}, {"heartsuit", 0x2661, kClassOrdinary},
    {"spadesuit", 0x2660, kClassOrdinary}, {"alpha", 0x03B1, kClassOrdinary},
    {"beta", 0x03B2, kClassOrdinary}, {"gamma", 0x03B3, kClassOrdinary},
    {"delta", 0x03B4, kClassOrdinary}, {"epsilon", 0x03B5, kClassOrdinary},
    {"zeta", 0x03B6, kClassOrdinary}, {"eta", 0x03B7, kClassOrdinary},
    {"theta", 0x03B8, kClassOrdinary}, {"iota", 0x03B9, kClassOrdinary},
    {"kappa", 0x03BA, kClassOrdinary}, {"lambda", 0x03BB, kClassOrdinary},
    {"mu", 0x03BC, kClassOrdinary}, {"nu", 0x03BD, kClassOrdinary},
    {"xi", 0x03BE, kClassOrdinary}, {"omicron", 0x03BF, kClassOrdinary},
    {"pi", 0x03C0, kClassOrdinary}, {"rho", 0x03C1, kClassOrdinary},
    {"varsigma", 0x03C2, kClassOrdinary}, {"sigma", 0x03C3, kClassOrdinary},
    {"tau", 0x03C4, kClassOrdinary}, {"upsilon", 0x03C5, kClassOrdinary},
    {"phi", 0x03D5, kClassOrdinary}, {"chi", 0x03C7, kClassOrdinary},
    {"psi", 0x03C8, kClassOrdinary}, {"omega", 0x03C9, kClassOrdinary},
    {"vartheta", 0x03D1, kClassOrdinary}, {"varrho", 0x03F1, kClassOrdinary},
    {"varphi", 0x03C6, kClassOrdinary},
    // Large operators.
    {"sum", 0x2211, kClassLargeOperator}, {"prod", 0x220F, kClassLargeOperator},
    {"coprod", 0x2210, kClassLargeOperator}, {"int", 0x222B, kClassLargeOperator},
    {"oint", 0x222E, kClassLargeOperator}, {"bigcap", 0x22C2, kClassLargeOperator},
    {"bigcup", 0x22C3, kClassLargeOperator}, {"bigsqcup", 0x2A06, kClassLargeOperator},
    {"bigvee", 0x22C1, kClassLargeOperator}, {"bigwedge", 0x22C0, kClassLargeOperator},
    {"bigodot", 0x2A00, kClassLargeOperator}, {"bigotimes", 0x2A02, kClassLargeOperator},
    {"bigoplus", 0x2A01, kClassLargeOperator}, {"biguplus", 0x2A04, kClassLargeOperator},
    // Additive operators.
    {nullptr, u'+', kClassAdditive}, {nullptr, u'-', kClassAdditive},
    {"pm", 0x00B1, kClassAdditive}, {"mp", 0x2213, kClassAdditive},
    {"setminus", 0x2216, kClassAdditive}, {"uplus", 0x228E, kClassAdditive},
    {"oplus", 0x2295, kClassAdditive}, {"ominus", 0x2296, kClassAdditive},
    // Multiplicative operators.
    {nullptr, u'*', kClassMultiplicative}, {"cdot", 0x22C5, kClassMultiplicative},
    {"times", 0x00D7, kClassMultiplicative}, {"ast", 0x2217, kClassMultiplicative},
    {"star", 0x22C6, kClassMultiplicative}, {"diamond", 0x22C4, kClassMultiplicative},
    {"circ", 0x2218, kClassMultiplicative}, {"bullet", 0x2219, kClassMultiplicative},
    {"div", 0x00F7, kClassMultiplicative}, {"lhd", 0x22B2, kClassMultiplicative},
    {"cap", 0x2229, kClassMultiplicative}, {"cup", 0x222A, kClassMultiplicative},
    {"sqcap", 0x2293, kClassMultiplicative}, {"sqcup", 0x2294, kClassMultiplicative},
    {"triangleleft", 0x25C1, kClassMultiplicative},
    {"triangleright", 0x25B7, kClassMultiplicative}, {"wr", 0x2240, kClassMultiplicative},
    {"bigcirc", 0x25EF, kClassMultiplicative},
    {"bigtriangleup", 0x25B3, kClassMultiplicative},
    {"bigtriangledown", 0x25BD, kClassMultiplicative}, {"rhd", 0x22B3, kClassMultiplicative},
    {"vee", 0x2228, kClassMultiplicative}, {"wedge", 0x2227, kClassMultiplicative},
    {"otimes", 0x2297, kClassMultiplicative}, {nullptr, 0x2298, kClassMultiplicative},
    {"odot", 0x2299, kClassMultiplicative}, {"dagger", 0x2020, kClassMultiplicative},
    {"ddagger", 0x2021, kClassMultiplicative}, {"amalg", 0x2A3F, kClassMultiplicative},
    {"unlhd", 0x22B4, kClassMultiplicative}, {"unrhd", 0x22B5, kClassMultiplicative},
    // Relations.
    {nullptr, u':', kClassRelation}, {nullptr, u'=', kClassRelation},
    {nullptr, u'<', kClassRelation}, {nullptr, u'>', kClassRelation},
    {nullptr, 0x22E0, kClassRelation}, {nullptr, 0x2288, kClassRelation},
    {nullptr, 0x22E1, kClassRelation}, {nullptr, 0x2289, kClassRelation},
    {nullptr, 0x220C, kClassRelation}, {nullptr, 0x2262, kClassRelation},
    {nullptr, 0x2244, kClassRelation}, {nullptr, 0x2249, kClassRelation},
    {nullptr, 0x2270, kClassRelation}, {nullptr, 0x2271, kClassRelation},
    {nullptr, 0x2284, kClassRelation}, {nullptr, 0x2285, kClassRelation},
    {"leq", 0x2264, kClassRelation}, {"le", 0x2264, kClassRelation},
    {"prec", 0x227A, kClassRelation}, {"preceq", 0x227C, kClassRelation},
    {"ll", 0x226A, kClassRelation}, {"subset", 0x2282, kClassRelation},
    {"subseteq", 0x2286, kClassRelation}, {"sqsubseteq", 0x2291, kClassRelation},
    {"in", 0x2208, kClassRelation}, {"vdash", 0x22A2, kClassRelation},
    {"smile", 0x2323, kClassRelation}, {"frown", 0x2322, kClassRelation},
    {"sqsubset", 0x228F, kClassRelation}, {"geq", 0x2265, kClassRelation},
    {"ge", 0x2265, kClassRelation}, {"succ", 0x227B, kClassRelation},
    {"succeq", 0x227D, kClassRelation}, {"gg", 0x226B, kClassRelation},
    {"supset", 0x2283, kClassRelation}, {"supseteq", 0x2287, kClassRelation},
    {"sqsupseteq", 0x2292, kClassRelation}, {"ni", 0x220B, kClassRelation},
    {"dashv", 0x22A3, kClassRelation}, {"mid", 0x2223, kClassRelation},
    {"parallel", 0x2225, kClassRelation}, {"sqsupset", 0x2290, kClassRelation},
    {"equiv", 0x2261, kClassRelation}, {"sim", 0x223C, kClassRelation},
    {"simeq", 0x2243, kClassRelation}, {"asymp", 0x224D, kClassRelation},
    {"approx", 0x2248, kClassRelation}, {"cong", 0x2245, kClassRelation},
    {"bowtie", 0x22C8, kClassRelation}, {"propto", 0x221D, kClassRelation},
    {"models", 0x22A8, kClassRelation}, {"doteq", 0x2250, kClassRelation},
    {"Join", 0x2A1D, kClassRelation}, {"neq", 0x2260, kClassRelation},
    {"ne", 0x2260, kClassRelation}, {"nsim", 0x2241, kClassRelation},
    {"ncong", 0x2247, kClassRelation}, {"nless", 0x226E, kClassRelation},
    {"ngtr", 0x226F, kClassRelation}, {"nprec", 0x2280, kClassRelation},
    {"nsucc", 0x2281, kClassRelation}, {"notin", 0x2209, kClassRelation},
    // Delimiters (recognised by the delimiter lists, identifiers otherwise).
    {nullptr, u'(', kClassOpening}, {"lbrack", u'[', kClassOpening},
    {"lbrace", u'{', kClassOpening}, {"lfloor", 0x230A, kClassOpening},
    {"langle", 0x27E8, kClassOpening}, {"lceil", 0x2308, kClassOpening},
    {nullptr, u'!', kClassClosing}, {nullptr, u')', kClassClosing},
    {nullptr, u'?', kClassClosing}, {"rbrack", u']', kClassClosing},
    {"rbrace", u'}', kClassClosing}, {"rfloor", 0x230B, kClassClosing},
    {"rangle", 0x27E9, kClassClosing}, {"rceil", 0x2309, kClassClosing},
    // Punctuation.
    {nullptr, u';', kClassPunctuation}, {nullptr, u',', kClassPunctuation},
    // Capital Greek.
    {"Alpha", 0x0391, kClassCapitalGreek}, {"Beta", 0x0392, kClassCapitalGreek},
    {"Gamma", 0x0393, kClassCapitalGreek}, {"Delta", 0x0394, kClassCapitalGreek},
    {"Epsilon", 0x0395, kClassCapitalGreek}, {"Zeta", 0x0396, kClassCapitalGreek},
    {"Eta", 0x0397, kClassCapitalGreek}, {"Theta", 0x0398, kClassCapitalGreek},
    {"Iota", 0x0399, kClassCapitalGreek}, {"Kappa", 0x039A, kClassCapitalGreek},
    {"Lambda", 0x039B, kClassCapitalGreek}, {"Mu", 0x039C, kClassCapitalGreek},
    {"Nu", 0x039D, kClassCapitalGreek}, {"Xi", 0x039E, kClassCapitalGreek},
    {"Omicron", 0x039F, kClassCapitalGreek}, {"Pi", 0x03A0, kClassCapitalGreek},
    {"Rho", 0x03A1, kClassCapitalGreek}, {"Sigma", 0x03A3, kClassCapitalGreek},
    {"Tau", 0x03A4, kClassCapitalGreek}, {"Upsilon", 0x03A5, kClassCapitalGreek},
    {"Phi", 0x03A6, kClassCapitalGreek}, {"Chi", 0x03A7, kClassCapitalGreek},
    {"Psi", 0x03A8, kClassCapitalGreek}, {"Omega", 0x03A9, kClassCapitalGreek},
};

// Names with their own meaning, each with its code; the structure names,
// function names and accents take consecutive codes in the order listed.
struct NamedCode {
  const char* name;
  // Either a private code or an ordinary character. "sb" gives "_" itself, so the result of the
  // alias equals the plain character.
  char16_t code;
};

// The position is the code: LookupTexName adds the index to kTexAtop, so "frac" at index 6 becomes
// 0xE006, which is kTexFrac. An insertion here needs the same insertion in TexCode.
constexpr const char* kStructureNames[] = {
    "atop", "bf",  "bmatrix", "Bmatrix", "color",   "cr",    "frac", "hbox",    "left",   "matrix",
    "mit",  "not", "of",      "over",    "pmatrix", "right", "rm",   "root",    "vmatrix", "Vmatrix"};
// Checks the number of names against the enumerators before kTexLbraceEscape (20 of each), but not
// their order; two swapped names would still compile and silently exchange their codes.
static_assert(sizeof kStructureNames / sizeof kStructureNames[0] == kTexLbraceEscape - kTexAtop);

// The index is added to kTexFirstFunction (0xE017): "sin" at index 28 becomes 0xE033. The declared
// size rejects surplus names at compile time, but a name too few would leave a null pointer at the
// end, which SameName would read.
constexpr const char* kFunctionNames[kTexFunctionCount] = {
    "arccos", "arcsin", "arctan", "arg",     "cos",    "cosh",    "cot", "coth", "csc",
    "deg",    "det",    "dim",    "exp",     "gcd",    "hom",     "inf", "injlim", "ker",
    "lg",     "liminf", "limsup", "ln",      "log",    "max",     "min", "Pr",   "projlim",
    "sec",    "sin",    "sinh",   "sup",     "tan",    "tanh"};

// Codes start right after the function names, at 0xE038. "sqrt" has to stay at index 10, because
// kTexSqrt is defined as kTexFirstAccent + 10, which is 0xE042.
constexpr const char* kAccentNames[kTexAccentCount] = {
    "acute", "bar",  "breve", "check",     "dddot", "ddot",    "dot",     "grave",
    "hat",   "overline", "sqrt", "tilde", "underline", "vec", "widehat", "widetilde"};

// These codes are written out, so the rows may stand in any order. The escaped brace gets a code
// of its own, 0xE014, while "lbrace" in kSymbols gives the plain "{"; the two results therefore
// stay distinguishable.
constexpr NamedCode kOtherNames[] = {
    {"sb", u'_'}, {"sp", u'^'}, {"{", kTexLbraceEscape}, {"}", kTexRbraceEscape},
    {"backslash", kTexBackslash}, {"|", 0x2016},
};

// Compares a NUL-terminated table name with a counted 16-bit name that needs no terminator. The
// match is exact in case and length, which keeps "pi" and "Pi" or "bmatrix" and "Bmatrix" apart.
bool SameName(const char* ascii, const char16_t* name, int length) {
  int i = 0;
  // The test for the end of the table name comes first, so the loop cannot run past its terminator
  // even if the counted name holds a zero unit. The cast keeps a byte above 127 from turning
  // negative before the comparison.
  for (; i < length; ++i)
    if (ascii[i] == '\0' || static_cast<unsigned char>(ascii[i]) != name[i]) return false;
  // Rejects a name that is only the beginning of a table name: "in" against "inf" passes the loop
  // but finds "f" here. With length 0 the result is false for every name in these tables, as none
  // of them is empty.
  return ascii[i] == '\0';
}

// Read in one direction only: from is searched and to is returned.
struct NegationRow {
  char16_t from, to;
};
// Each character on either side also has a relation row in kSymbols, so a negated sign has the
// same class as the plain one. A new pair needs its target added there too, or TexCharClass would
// give kClassNone for it.
constexpr NegationRow kNegations[] = {
    {u'<', 0x226E},   {u'>', 0x226F},   {u'=', 0x2260},   {0x2248, 0x2249}, {0x2261, 0x2262},
    {0x2264, 0x2270}, {0x2265, 0x2271}, {0x2208, 0x2209}, {0x220B, 0x220C}, {0x223C, 0x2241},
    {0x2243, 0x2244}, {0x2282, 0x2284}, {0x2283, 0x2285}, {0x2286, 0x2288}, {0x2287, 0x2289},
    {0x2245, 0x2247}, {0x227A, 0x2280}, {0x227B, 0x2281}, {0x227C, 0x22E0}, {0x227D, 0x22E1},
};

// The value is 0xRRGGBBAA, with full opacity (FF) in the rows of both tables. One table is
// searched by name, the other by value.
struct ColorRow {
  const char* name;
  uint32_t rgba;
};
// The names accepted on input. They don't agree with kMathColors: "green" here is 0x00FF00FF,
// which the other table calls "lime", and "violet" here is its "purple". A name must therefore not
// be passed through directly; the value is what links the tables.
constexpr ColorRow kTexColors[] = {
    {"white", 0xFFFFFFFF},  {"black", 0x000000FF},    {"red", 0xFF0000FF},
    {"green", 0x00FF00FF},  {"blue", 0x0000FFFF},     {"cyan", 0x00FFFFFF},
    {"magenta", 0xFF00FFFF}, {"yellow", 0xFFFF00FF},  {"orange", 0xFF8000FF},
    {"violet", 0x800080FF}, {"purple", 0xBF0040FF},   {"brown", 0xBF8040FF},
    {"darkgray", 0x404040FF}, {"gray", 0x808080FF},   {"lightgray", 0xBFBFBFFF},
};

// The names used on output. Each value occurs once, so the search by value has a single answer.
constexpr ColorRow kMathColors[] = {
    {"black", 0x000000FF}, {"silver", 0xC0C0C0FF}, {"gray", 0x808080FF},
    {"white", 0xFFFFFFFF}, {"maroon", 0x800000FF}, {"red", 0xFF0000FF},
    {"purple", 0x800080FF}, {"fuchsia", 0xFF00FFFF}, {"green", 0x008000FF},
    {"lime", 0x00FF00FF},  {"olive", 0x808000FF},  {"yellow", 0xFFFF00FF},
    {"navy", 0x000080FF},  {"blue", 0x0000FFFF},   {"teal", 0x008080FF},
    {"aqua", 0x00FFFFFF},
};

// The lists are searched for membership only. Equal positions in kOpening and kClosing happen to
// hold matching pairs, but no code here relies on that.
constexpr char16_t kOpening[] = {u'(', u'[', u'{', 0x2308, 0x230A, 0x27E8};
constexpr char16_t kClosing[] = {u')', u']', u'}', 0x2309, 0x230B, 0x27E9};
// Characters that fit on both sides of a stretched pair. "<" and ">" are relations in kSymbols, so
// their class alone does not tell that they can be delimiters.
constexpr char16_t kEitherSide[] = {u'|', u'/', u'\\', u'<', u'>', 0x2016, u'.'};

// The array is taken by reference so that its length N is deduced and a list can grow without a
// separate count.
template <size_t N>
bool InList(const char16_t (&list)[N], char16_t c) {
  for (char16_t d : list)
    if (d == c) return true;
  return false;
}

}  // namespace

// The tables are tried in a fixed order: structure names, other names, function names, accents,
// symbols. A name added to two of them would be answered by the earlier one. For example "root"
// gives 0xE011, "tan" gives 0xE036, and "alpha" falls through to the last loop and gives U+03B1.
char16_t LookupTexName(const char16_t* name, int length) {
  for (size_t i = 0; i < sizeof kStructureNames / sizeof kStructureNames[0]; ++i)
    if (SameName(kStructureNames[i], name, length)) return static_cast<char16_t>(kTexAtop + i);
  for (const NamedCode& row : kOtherNames)
    if (SameName(row.name, name, length)) return row.code;
  for (int i = 0; i < kTexFunctionCount; ++i)
    if (SameName(kFunctionNames[i], name, length))
      return static_cast<char16_t>(kTexFirstFunction + i);
  for (int i = 0; i < kTexAccentCount; ++i)
    if (SameName(kAccentNames[i], name, length)) return static_cast<char16_t>(kTexFirstAccent + i);
  // Rows without a name are skipped before the comparison, since SameName reads its first argument
  // without a null test.
  for (const SymbolRow& row : kSymbols)
    if (row.name != nullptr && SameName(row.name, name, length)) return row.c;
  return 0;
}

// The row order matters for characters listed twice: U+25B3 stands under "triangle" as ordinary
// and later under "bigtriangleup" as multiplicative, and the answer is ordinary. Private codes
// have no row and give kClassNone, as does U+2016.
TexClass TexCharClass(char16_t c) {
  for (const SymbolRow& row : kSymbols)
    if (row.c == c) return row.cls;
  return kClassNone;
}

// The inverse of the function loop in LookupTexName. 0xE017 gives "arccos" and 0xE037 gives
// "tanh", while 0xE038 is already the first accent and gives null.
const char* TexFunctionName(char16_t code) {
  if (code < kTexFirstFunction || code >= kTexFirstFunction + kTexFunctionCount) return nullptr;
  return kFunctionNames[code - kTexFirstFunction];
}

// Decided by the list and not by the class: "!" and "?" have the closing class in kSymbols but are
// not in kClosing.
bool IsTexOpeningDelimiter(char16_t c) { return InList(kOpening, c); }
bool IsTexClosingDelimiter(char16_t c) { return InList(kClosing, c); }
// Wider than the two tests above, as it also takes "|", "/" or the "." of kEitherSide, which are
// neither opening nor closing.
bool IsTexStretchyDelimiter(char16_t c) {
  return InList(kOpening, c) || InList(kClosing, c) || InList(kEitherSide, c);
}

// Works on the character, so both "\le" and "\leq" lead from U+2264 to U+2270. A sign that is
// already negated, such as U+2260, is not in the from column and gives 0.
char16_t TexNegation(char16_t c) {
  for (const NegationRow& row : kNegations)
    if (row.from == c) return row.to;
  return 0;
}

// The name must match in case and full length. On failure *rgba is left as it was, so the caller
// has to look at the result before using it.
bool TexColorByName(const char16_t* name, int length, uint32_t* rgba) {
  for (const ColorRow& row : kTexColors)
    if (SameName(row.name, name, length)) {
      *rgba = row.rgba;
      return true;
    }
  return false;
}

// The whole value must match, the opacity byte included: 0xFF0000FF gives "red", but 0xFF000080
// gives null. Of the "\color" names, "orange" (0xFF8000FF) has no counterpart either, so a caller
// must be ready for null.
const char* MathColorName(uint32_t rgba) {
  for (const ColorRow& row : kMathColors)
    if (row.rgba == rgba) return row.name;
  return nullptr;
}

}  // namespace kvx
