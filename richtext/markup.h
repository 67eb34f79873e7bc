// The wiki-markup engine: turns markup text (UTF-8) into another text
// format. Every piece of output comes from a MarkupFormat record: template
// texts for the beginning and end of each construct, a few numbers and
// callbacks. The engine allocates nothing; all output goes into the
// caller's buffer.
//
// Result codes: 0 success, 1 no room in the caller's buffer, 3 internal
// inconsistency, 4 style-run table full (converter only); a callback's
// nonzero code stops a conversion and is returned unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

enum : int {
  kMarkupOk = 0,
  kMarkupNoRoom = 1,
  kMarkupInconsistent = 3,
  kMarkupRunsFull = 4,
};

// Conversion flags of MarkupProcess.
enum : uint32_t {
  kMarkupFragment = 0x1,          // no document begin and end templates
  kMarkupShiftHeadings = 0x4,     // level-1 headings become level 2
  kMarkupNumberLevel1 = 0x8,      // level-1 headings are numbered
  kMarkupNumberLevel2 = 0x10,     // level-2 headings numbered within their section
  kMarkupNoDefinitions = 0x20,    // ";" does not start definition lists
  kMarkupNoIndent = 0x40,         // ":" does not indent
  kMarkupLineParagraphs = 0x80,   // every line end in a paragraph starts a new one
  kMarkupNoTilde = 0x100,         // "~" is an ordinary character
  kMarkupNoRule = 0x200,          // "----" is text
  kMarkupNoLinks = 0x400,
  kMarkupNoImages = 0x800,
  kMarkupNoTables = 0x1000,
  kMarkupNoUnderline = 0x2000,
  kMarkupNoMonospace = 0x4000,
  kMarkupNoScripts = 0x8000,      // no superscript and no subscript
  kMarkupNoBold = 0x10000,
  kMarkupNoItalic = 0x20000,
  kMarkupNoPlugins = 0x40000,     // no plugins and no autoconversion
  kMarkupVerbatimMono = 0x100000, // inline verbatim uses the monospace templates
  kMarkupHeadingIds = 0x200000,   // template variable x is 1
};

// Values of a list-stack entry; 0 or more is an ordered list whose value is
// the number of its current item.
enum : int32_t {
  kListBullet = -100,
  kListTerm = -99,
  kListDescription = -98,
  kListIndent = -97,
  kListCell = -96,
  kListHeaderCell = -95,
};

struct MarkupContext;

using MarkupTargetWriter = int (*)(const char* target, int32_t length, MarkupContext* ctx,
                                   void* data);
// Writes the representation of the character at *position and moves the
// position past what it consumed.
using MarkupCharWriter = int (*)(const char* source, int32_t length, int32_t* position,
                                 MarkupContext* ctx, void* data);
// 0 no break at this index, 1 break here replacing the byte, 2 break after it.
using MarkupBreakTestFn = int (*)(const char* output, int32_t length, int32_t index,
                                MarkupContext* ctx, void* data);
using MarkupPositionHook = int (*)(int32_t position, MarkupContext* ctx, void* data);
// Section, block and style hooks: level, index, begin (1) or end (0), tag,
// absolute source position, line number.
using MarkupStructureHook = int (*)(int32_t level, int32_t index, int begin, const char* tag,
                                    int32_t position, int32_t line, MarkupContext* ctx,
                                    void* data);
using MarkupVariableCallback = int32_t (*)(char letter, void* data);
using MarkupPluginCallback = int (*)(const char* name, int32_t name_length, const char* data,
                                     int32_t data_length, MarkupContext* ctx, void* user);
// Nonzero when it consumed text at *position and wrote its replacement.
using MarkupAutoConvert = int (*)(const char* source, int32_t length, int32_t* position,
                                  MarkupContext* ctx, void* data);

struct UrlPrefixEntry {
  const char* prefix;       // null ends the table
  const char* replacement;  // template
};

enum : int32_t {
  kPluginPrefix = 1,    // the name also matches a longer word that begins with it
  kPluginReparse = 2,   // the callback's output is markup to be parsed again
  kPluginBlock = 4,     // ends the paragraph and all lists before it runs
  kPluginTriple = 8,    // written "<<<" ... ">>>"
};

struct PluginEntry {
  const char* name;  // null ends the table
  int32_t flags;
  MarkupPluginCallback callback;
  void* data;
};

struct AutoConvertEntry {
  MarkupAutoConvert callback;  // null ends the table
  void* data;
};

// An output format. Templates are NUL-terminated template texts; a null
// template writes nothing. Field order follows the record's word order.
struct MarkupFormat {
  const char* word_space = nullptr;     // between words and for a line end in a paragraph
  int32_t indent_step = 0;              // wrapped lines in lists: depth times this
  int32_t default_font_size = 10;       // used for a font size below 1
  int32_t escape = '%';                 // template escape character
  const char* doc_begin = nullptr;
  const char* doc_end = nullptr;
  int32_t max_heading_level = 4;        // deeper headings get this level
  const char* heading_begin = nullptr;
  const char* heading_end = nullptr;
  const char* para_begin = nullptr;
  const char* para_end = nullptr;
  const char* line_break = nullptr;
  const char* pre_begin = nullptr;
  const char* pre_end = nullptr;
  const char* pre_line_begin = nullptr;
  const char* pre_line_end = nullptr;
  int32_t nest_lists = 0;               // nested lists inside the enclosing item
  const char* bullet_begin = nullptr;
  const char* bullet_end = nullptr;
  const char* bullet_item_begin = nullptr;
  const char* bullet_item_end = nullptr;
  const char* ordered_begin = nullptr;
  const char* ordered_end = nullptr;
  const char* ordered_item_begin = nullptr;
  const char* ordered_item_end = nullptr;
  const char* deflist_begin = nullptr;
  const char* deflist_end = nullptr;
  const char* term_begin = nullptr;
  const char* term_end = nullptr;
  const char* empty_term = nullptr;     // before a description without a term
  const char* desc_begin = nullptr;
  const char* desc_end = nullptr;
  const char* indent_begin = nullptr;
  const char* indent_end = nullptr;
  const char* indent_para_begin = nullptr;
  const char* indent_para_end = nullptr;
  const char* table_begin = nullptr;
  const char* table_end = nullptr;
  const char* row_begin = nullptr;
  const char* row_end = nullptr;
  const char* header_cell_begin = nullptr;
  const char* header_cell_end = nullptr;
  const char* cell_begin = nullptr;
  const char* cell_end = nullptr;
  const char* rule = nullptr;
  // Bold, italic, underline, superscript, subscript, monospace: begin, end.
  const char* styles[6][2] = {};
  const char* link_begin = nullptr;
  const char* link_end = nullptr;
  const char* link_middle = nullptr;    // null: the target is not written
  int32_t link_target_after = 0;
  const char* image_begin = nullptr;
  const char* image_end = nullptr;
  const char* image_middle = nullptr;
  int32_t image_target_after = 0;
  int32_t no_styles_in_image = 0;
  const UrlPrefixEntry* url_prefixes = nullptr;
  MarkupTargetWriter target_writer = nullptr;
  void* target_writer_data = nullptr;
  MarkupCharWriter char_writer = nullptr;
  void* char_writer_data = nullptr;
  MarkupCharWriter pre_char_writer = nullptr;
  void* pre_char_writer_data = nullptr;
  int32_t line_width = 0;               // 0 or negative: no wrapping
  MarkupBreakTestFn break_test = nullptr;
  void* break_test_data = nullptr;
  MarkupPositionHook position_hook = nullptr;
  void* position_hook_data = nullptr;
  MarkupStructureHook section_hook = nullptr;
  MarkupStructureHook block_hook = nullptr;
  MarkupStructureHook style_hook = nullptr;
  void* hook_data = nullptr;
  const PluginEntry* plugins = nullptr;
  const AutoConvertEntry* auto_converts = nullptr;
  MarkupVariableCallback variable = nullptr;
  void* variable_data = nullptr;
};

// The state of one conversion.
struct MarkupContext {
  char* output = nullptr;       // the half of the buffer that receives output
  int32_t output_length = 0;    // template variable p
  int32_t output_chars = 0;
  char* source = nullptr;       // the half that holds the text being parsed
  int32_t position = 0;         // template variable o
  int32_t position_adjust = 0;  // added to a position gives the caller's position
  int32_t source_length = 0;
  int32_t line = 1;             // template variable L, brought up to date on demand
  int32_t counted_to = 0;
  int32_t capacity = 0;         // size of each half; output stays below it
  int32_t indentation = 0;      // spaces that start a line made by wrapping
  int32_t column = 0;           // bytes since the last line start
  int32_t lists[8] = {};
  int32_t list_depth = 0;
  const MarkupFormat* format = nullptr;
  char newline[2] = {'\n', 0};
  int32_t newline_length = 1;
  char escape = '%';
  uint32_t flags = 0;
  int32_t font_size = 0;        // template variable s
  int32_t level = 0;            // template variable l
  int32_t index = 0;            // template variable i
  int32_t link_start = 0;       // source position of the current link or image target
  int32_t link_length = 0;
  int32_t heading_ids = 0;      // template variable x
  // Output before this index has been searched for a break point in vain.
  int32_t wrap_floor = 0;
  char list_prefix[9] = {};     // text of GetListPrefix
};

// --- Templates, wrapping and services -------------------------------------

// True when everything was written, false when the output ran out of room.
[[nodiscard]] bool ExpandTemplate(const char* text, int32_t length, char escape,
                                  MarkupContext* ctx);
[[nodiscard]] int32_t EvalTemplateExpr(const char* expr, int32_t length, MarkupContext* ctx);
// 0, or 1 when the inserted line break does not fit.
[[nodiscard]] int WrapOutputLine(MarkupContext* ctx, const MarkupFormat* format);

[[nodiscard]] int AppendOutputText(MarkupContext* ctx, const char* text, int32_t length);
[[nodiscard]] int CopySourceText(MarkupContext* ctx, int32_t count, bool write, bool through_writer);
void ClearOutput(MarkupContext* ctx);
void GetScratchSpace(MarkupContext* ctx, char** space, int32_t* size);
void GetFormatInfo(const MarkupContext* ctx, const MarkupFormat** format, uint32_t* flags,
                   int32_t* font_size);
int32_t GetSourcePos(const MarkupContext* ctx);
int32_t GetOutputLength(const MarkupContext* ctx);
int32_t GetOutputChars(const MarkupContext* ctx);
void GetLinkTarget(const MarkupContext* ctx, int32_t* start, int32_t* length);
void GetOutputBuffer(MarkupContext* ctx, char** buffer, int32_t* length);
const char* GetListPrefix(MarkupContext* ctx);
void CountSourceLines(MarkupContext* ctx);

// Character writers and break tests of the built-in formats.
struct EscapeEntry {
  char character;
  const char* replacement;  // template; null ends the table
};
int WriteEscapedChar(const char* source, int32_t length, int32_t* position, MarkupContext* ctx,
                     void* table);
int WriteMarkupChar(const char* source, int32_t length, int32_t* position, MarkupContext* ctx,
                    void* data);
int WriteRtfChar(const char* source, int32_t length, int32_t* position, MarkupContext* ctx,
                 void* data);
int WriteRtfText(const char* target, int32_t length, MarkupContext* ctx, void* data);
int SkipChar(const char* source, int32_t length, int32_t* position, MarkupContext* ctx,
             void* data);
int WriteNothing(const char* target, int32_t length, MarkupContext* ctx, void* data);
int MarkupBreakTest(const char* output, int32_t length, int32_t index, MarkupContext* ctx,
                    void* data);
int RtfBreakTest(const char* output, int32_t length, int32_t index, MarkupContext* ctx,
                 void* data);
// Targets inside a quoted HTML or XML attribute: escaped, and a script
// scheme ("javascript:", "vbscript:", "data:") is replaced by "#".
int WriteHtmlTarget(const char* target, int32_t length, MarkupContext* ctx, void* data);
// Targets inside the first argument of \href.
int WriteLatexTarget(const char* target, int32_t length, MarkupContext* ctx, void* data);
// Verbatim lines of LaTeX: the text that would end the environment is broken.
int WriteLatexVerbatimChar(const char* source, int32_t length, int32_t* position,
                           MarkupContext* ctx, void* data);
// Manual pages: backslashes, and "." or "'" at a line start, are escaped.
int WriteManChar(const char* source, int32_t length, int32_t* position, MarkupContext* ctx,
                 void* data);
int ManBreakTest(const char* output, int32_t length, int32_t index, MarkupContext* ctx,
                 void* data);

// --- Built-in formats ------------------------------------------------------

extern const MarkupFormat MarkupTextFormat;
extern const MarkupFormat MarkupCompactTextFormat;
extern const MarkupFormat MarkupXmlFormat;
extern const MarkupFormat MarkupNullFormat;
extern const MarkupFormat MarkupSourceFormat;
extern const MarkupFormat MarkupHtmlFormat;
extern const MarkupFormat MarkupRtfFormat;
extern const MarkupFormat MarkupLatexFormat;
extern const MarkupFormat MarkupManFormat;

// --- Inline styles, links, images and plugins -------------------------------

// Inline style codes.
enum : int8_t {
  kStyleBold = 0,
  kStyleItalic = 1,
  kStyleUnderline = 2,
  kStyleSuperscript = 3,
  kStyleSubscript = 4,
  kStyleMonospace = 5,
  kStyleVerbatim = 6,
  kStyleLink = 7,
  kStyleImage = 8,
};
constexpr int kMaxStyles = 9;

[[nodiscard]] int ToggleStyle(int8_t* stack, int32_t* depth, int8_t code, int32_t position,
                              const MarkupFormat* format, MarkupContext* ctx);
[[nodiscard]] int CloseAllStyles(int8_t* stack, int32_t* depth, int32_t position,
                                 const MarkupFormat* format, MarkupContext* ctx);
[[nodiscard]] int BeginLinkOrImage(bool image, int8_t* stack, int32_t* depth, int32_t position,
                                   const MarkupFormat* format, MarkupContext* ctx);
[[nodiscard]] int WriteLinkTarget(MarkupContext* ctx, const MarkupFormat* format);
// Entry index or -1; reads without moving.
int32_t FindPlugin(const char* source, int32_t length, int32_t position, bool triple,
                   const MarkupFormat* format);
[[nodiscard]] int RunPlugin(bool block, bool triple, uint32_t flags, const MarkupFormat* format,
                            MarkupContext* ctx, bool* parse_again);
// 0, or 1 when the texts do not fit.
[[nodiscard]] int ReparseExpansion(char** source, int32_t* source_length, MarkupContext* ctx,
                                   int32_t* mirrored, int32_t start);

// --- Tokenizer and parser ---------------------------------------------------

enum MarkupToken : int32_t {
  kTokChar = 0,
  kTokSpace = 1,
  kTokTab = 2,
  kTokLineEnd = 3,
  kTokHeading = 4,
  kTokLineBreak = 5,
  kTokListRun = 6,
  kTokDescription = 7,
  kTokCell = 8,
  kTokHeaderCell = 9,
  kTokRule = 10,
  kTokPreDelimiter = 11,
  kTokStyle = 12,
  kTokLinkStart = 13,
  kTokLinkEnd = 14,
  kTokImageStart = 15,
  kTokImageEnd = 16,
  kTokPlugin = 17,
  kTokPluginLine = 18,
  kTokPlugin3 = 19,
  kTokPlugin3Line = 20,
};

enum MarkupParseState : int32_t {
  kStateInline = 0,
  kStatePreLine = 1,
  kStateHeading = 2,
  kStateLineStart = 3,
  kStatePreLineStart = 4,
  kStateBlockStart = 5,
};

struct MarkupTokenInfo {
  int32_t token = kTokChar;
  int32_t heading_level = 0;
  int32_t marker_count = 0;
  int32_t style_code = 0;
};

// 1 with a token, 0 when the text ends before one.
int NextMarkupToken(const char* source, int32_t length, int32_t* position, int32_t state,
                    bool verbatim, int32_t list_depth, const int32_t* lists, const int8_t* styles,
                    int32_t style_depth, const MarkupFormat* format, MarkupTokenInfo* token,
                    uint32_t flags);

// Converts `length` bytes of markup. The text is copied into the first half
// of the buffer and the output written into the other; the output (which
// may end in either half) is NUL-terminated. A null format means
// MarkupTextFormat, a font size below 1 the format's default; the newline
// text has one or two characters.
[[nodiscard]] int MarkupProcess(const char* text, int32_t length, char* buffer, int32_t buffer_size,
                                uint32_t flags, const char* newline, const MarkupFormat* format,
                                int32_t font_size, const char** output, int32_t* output_length,
                                int32_t* output_chars);

}  // namespace kvx
