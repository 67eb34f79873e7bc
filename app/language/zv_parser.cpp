// The parser of ZV application source (zv_parser.h): one declaration table
// (kDeclarations) read statement by statement into one new instance's
// records, variables and "_ZV_" library; plain scripts and plain function
// files on the way. Entry points: ParseZvSource, InstanceLibraryName and
// SameLanguageCode; called by application loading
// (app/language/application_loading.cpp).
#include "app/language/zv_parser.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/application_loading.h"
#include "app/handlers/command_prompt.h"
#include "app/store/framework_errors.h"
#include "app/language/handler_declarations.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "app/language/make_checks.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "app/language/zv_tokens.h"
#include "app/store/instance_values.h"
#include "engine/compiler/command_text.h"
#include "engine/compiler/library_text.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/stream.h"

namespace kvx {

namespace {

// How a declaration's arguments are read.
enum class Form {
  kString,       // string
  kTextBlock,    // text block (reflowed for version and help)
  kUserInterface,
  kContents,     // string, no record
  kHandler,
  kOnceHandler,  // handler; once per application
  kData,
  kExtension,
  kDocument,     // string, optional string, handler
  kEmbeddedFile,
  kDefine,
  kMenuItem,     // import, export, menu
  kPublicHandler,
  kLanguage,
  kBare,         // no arguments
  kBeginMenu,
  kBeginSubmenu,
  kEndMenu,
  kEndSubmenu,
  kFigure,
  kMouse,        // optional id, handler
  kMouseOut,
  kKeyDown,
  kDraw,
  kFigHandler,
  kWatch,
};

// Statement matches the keyword, kind becomes the first word of the record that is written, and
// form picks the branch of Declare that reads the arguments. Keywords with the same argument
// syntax share a form and differ by kind, so "init" and "make" run the same code.
struct Declaration {
  const char* keyword;
  int32_t kind;
  Form form;
};

// In matching order.
constexpr Declaration kDeclarations[] = {
    {"title", kRecordTitle, Form::kString},
    {"version", kRecordVersion, Form::kTextBlock},
    {"help", kRecordHelp, Form::kTextBlock},
    {"userinterface", kRecordUserInterface, Form::kUserInterface},
    {"contents", kRecordContents, Form::kContents},
    {"init", kRecordInit, Form::kHandler},
    {"restore", kRecordRestore, Form::kHandler},
    {"beforedump", kRecordBeforeDump, Form::kHandler},
    {"terminate", kRecordTerminate, Form::kHandler},
    {"input", kRecordInput, Form::kOnceHandler},
    {"output", kRecordOutput, Form::kOnceHandler},
    {"data", kRecordData, Form::kData},
    {"extension", kRecordExtension, Form::kExtension},
    {"docopen", kRecordDocOpen, Form::kDocument},
    {"docsave", kRecordDocSave, Form::kDocument},
    {"embeddedfile", kRecordEmbeddedFile, Form::kEmbeddedFile},
    {"define", kRecordDefine, Form::kDefine},
    {"import", kRecordImport, Form::kMenuItem},
    {"export", kRecordExport, Form::kMenuItem},
    {"make", kRecordMake, Form::kHandler},
    {"publichandler", kRecordPublicHandler, Form::kPublicHandler},
    {"beginlanguage", kRecordLanguage, Form::kLanguage},
    {"endlanguage", kRecordEndLanguage, Form::kBare},
    {"header", kRecordHeader, Form::kString},
    {"beginmenu", kRecordBeginMenu, Form::kBeginMenu},
    {"endmenu", kRecordEndMenu, Form::kEndMenu},
    {"beginsubmenu", kRecordBeginSubmenu, Form::kBeginSubmenu},
    {"endsubmenu", kRecordEndSubmenu, Form::kEndSubmenu},
    {"menu", kRecordMenu, Form::kMenuItem},
    {"figure", kRecordFigure, Form::kFigure},
    {"separator", kRecordSeparator, Form::kBare},
    {"mousedown", kRecordMouseDown, Form::kMouse},
    {"mousedrag", kRecordMouseDrag, Form::kMouse},
    {"mousedragcont", kRecordMouseDragCont, Form::kMouse},
    {"mouseup", kRecordMouseUp, Form::kMouse},
    {"mousedoubleclick", kRecordMouseDoubleClick, Form::kMouse},
    {"mouseover", kRecordMouseOver, Form::kMouse},
    {"mouseout", kRecordMouseOut, Form::kMouseOut},
    {"mousescroll", kRecordMouseScroll, Form::kMouse},
    {"dragin", kRecordDragIn, Form::kMouse},
    {"dragout", kRecordDragOut, Form::kMouse},
    {"keydown", kRecordKeyDown, Form::kKeyDown},
    {"idle", kRecordIdle, Form::kOnceHandler},
    {"resize", kRecordResize, Form::kHandler},
    {"draw", kRecordDraw, Form::kDraw},
    {"fighandler", kRecordFigHandler, Form::kFigHandler},
    {"watch", kRecordWatch, Form::kWatch},
};

// Bits to turn on and then off in the instance's ui_options when the word is read. A later word
// can undo an earlier one: "noresize" gives 0x80, and a following "resize" brings it back to 0.
struct UiOption {
  const char* word;
  uint32_t set;
  uint32_t clear;
};
constexpr UiOption kUiOptions[] = {
    {"noplotchoice", 0x07, 0},  {"plotchoice", 0, 0x07}, {"noselectall", 0x08, 0},
    {"selectall", 0, 0x08},     {"nofigoptions", 0x10, 0}, {"figoptions", 0, 0x10},
    {"noappmenus", 0x22, 0},    {"appmenus", 0, 0x20},   {"notoolbar", 0x40, 0},
    {"toolbar", 0, 0x40},       {"noresize", 0x80, 0},   {"resize", 0, 0x80},
};

// The slot a handler without id takes in its figure's mask.
uint32_t FigureSlot(int32_t kind) {
  switch (kind) {
    case kRecordDraw: return 1;
    case kRecordMouseDown: return 2;
    // Both drag kinds share one slot, so a figure that has mousedrag without id refuses
    // mousedragcont without id: the second finds bit 4 taken.
    case kRecordMouseDrag:
    case kRecordMouseDragCont: return 4;
    case kRecordMouseUp: return 8;
    case kRecordMouseDoubleClick: return 16;
    case kRecordMouseOver: return 32;
    case kRecordMouseOut: return 64;
    case kRecordMouseScroll: return 128;
    case kRecordDragIn: return 256;
    case kRecordDragOut: return 512;
    // A kind without a bit here passes Declare's duplicate test unnoticed, so a new figure
    // declaration needs its own bit in this switch and in kAllFigureSlots.
    default: return 0;
  }
}
// The sum of the ten slot bits, 1 + 2 + 4 and so on up to 512. It has to grow with FigureSlot,
// since a figure handler claims the whole figure by storing it.
constexpr uint32_t kAllFigureSlots = 1023;

// Failures that go back to the caller as a bare code: Run prints no message for them and does not
// try the text as a plain script, and CompileText and PlainFunctionFile return them before
// printing.
bool IsMemoryClass(int code) {
  return (code >= 1 && code <= 6) || code == 185 || code == 205 || code == kZvExhaustedRsrc ||
         code == kZvPlotOverflow || code == kZvNoMoreNameSlot ||
         code == kZvNotEnoughMemForZVFile || code == kZvTooManyVarInUndoBuf ||
         code == kZvVarTooLargeForUndo;
}

// Menu item lists of the menu flags function: menu, import, export.
int MenuListIndex(int32_t kind) { return kind == kRecordMenu ? 0 : kind == kRecordImport ? 1 : 2; }
// Indexed by MenuListIndex, so the two orders must agree. The letters make the matrix names _M, _I
// and _E that MenuItem fills and CompileMenuFlags returns.
constexpr char kMenuListLetters[] = {'M', 'I', 'E'};

// Writes one to three bytes, so the code must stay below 0x10000. KeyDown passes 0xF700 to 0xF703;
// 0xF702, for "left", becomes the bytes EF 9C 82.
void AppendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Length of the UTF-8 sequence starting with the byte; 0 for a stray byte.
int Utf8SequenceLength(unsigned char c) {
  // The lead byte alone decides. For a key of the two bytes C3 A9, 0xC3 & 0xE0 is 0xC0, so the
  // answer is 2, which KeyDown compares with the length of the string.
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 0;
}

int32_t SkipBom(const char* text, int32_t length) {
  // A byte count that callers add to the pointer and take from the length without a further test.
  // The length is tested first, so memcmp does not read past a text shorter than three bytes.
  return length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// A function block or "use" statement: its place in the source text.
struct CodeRange {
  // Byte offset into the parser's text, which begins after a byte order mark.
  int32_t start;
  int32_t length;
  // Source line at which the range begins; the same number goes to the compiler, so that errors
  // inside the range name the application's line.
  int32_t line;
};

// Occurrences of the words that may start a function block or "use"
// statement: a bound on how many ranges a source-text record can list.
int32_t CodeRangeBound(const char* text, int32_t length) {
  const std::string_view all(text, static_cast<size_t>(length));
  int32_t n = 0;
  // Plain substrings are counted, so the result may be too high: "mousedown" contains "use" and
  // adds one. Surplus slots stay zero, and KeepSource stores the real number of ranges in front of
  // them.
  for (const std::string_view word : {std::string_view("function"), std::string_view("use")})
    for (size_t at = all.find(word); at != std::string_view::npos; at = all.find(word, at + 1)) ++n;
  return n;
}

// Run appends a header record and then calls Statement until the text ends; Statement matches a
// keyword, and Declare or a method of its own appends the records for it. The instance and its
// library are made when a statement first needs them, and their ids are written back into the
// header. An error code travels up to Run, which deletes the instance and cuts the record list
// back to rollback_.
class Parser {
 public:
  Parser(ZvMemoryBlock* block, const ZvParseRequest& request)
      : block_(block), request_(request) {}

  // Call it once per Parser: the counters, the seen flags and the collected menu text get their
  // start values from the member initialisers and are not reset here.
  int Run(int32_t* out_id);

 private:
  EngineContext* ctx() { return BlockEngine(block_); }
  uint32_t* words() { return BlockRecordList(block_); }

  int Statement();
  int Declare(const Declaration& d);
  int EnsureInstance();
  // Deletes the instance being made, when there is one: no trace is left.
  void DropInstance() {
    // The handle goes back to id -1, so a second call does nothing. Run relies on that when it
    // drops again after PlainScript, which may have failed before or after making an instance.
    if (instance_.id() >= 0) DeleteInstance(block_, instance_.id());
    instance_ = InstanceHandle(&block_, -1);
  }
  int EnsureLibrary();
  int Handler(RecordWriter& record, int32_t kind, bool* has_inputs = nullptr);
  int FinishRecord(RecordWriter& record, int32_t* out_offset = nullptr) {
    return record.Finish(out_offset);
  }
  int StringRecord(int32_t kind, int32_t* out_offset = nullptr);
  int Variables();
  int FunctionBlock();
  int UseStatement();
  int DefineStatement();
  int KeyDown();
  int MenuItem(const Declaration& d);
  int Language();
  int UserInterface();
  int CompileText(const char* text, int32_t length, int32_t first_line);
  int Finish();
  int CompileMenuFlags();
  int PlainFunctionFile();
  int PlainScript(int first_error);
  int ReadSourceByName();
  int KeepSource();
  void RemoveSourceRecord();
  void NoteCode(int32_t start, int32_t length, int32_t line) { code_.push_back({start, length, line}); }

  ZvMemoryBlock* block_;
  // Held by reference, so the request and the text, name and callback it points to must outlive
  // the parser.
  const ZvParseRequest& request_;
  // The read position in the source, whose text it does not own. A copy serves as a probe for
  // looking ahead; assigning the probe back accepts what it has read.
  ZvText t_;
  // Fill of the record list before the parse began. Cutting the list back to it removes the header
  // and what follows, on failure as well as for plain scripts and plain function files.
  int32_t rollback_ = 0;
  // Offset of the instance's header record, equal to rollback_. Words 2 and 3 there receive the
  // instance id and the library handle, and language offsets are stored relative to it.
  int32_t header_ = 0;
  // The instance being made: id -1 until it is created.
  InstanceHandle instance_{&block_, -1};
  // Finish issues its "use" statements just when this is set, so an application without handlers
  // and code leaves the other libraries alone.
  bool library_created_ = false;
  int32_t library_ = 0;
  // Set by "variable _implicit" and passed on to the handlers and watch lists read after that
  // point; earlier ones keep the value they were read with.
  bool implicit_ = false;
  bool in_figure_ = false;
  // Slots taken in the current figure by handlers without id. A new figure declaration clears it.
  uint32_t figure_mask_ = 0;
  // The line of the declaration that ended the last figure's section, 0
  // while none has: a figure handler after it is misplaced by that
  // declaration, and the error names its line.
  int32_t figure_ended_line_ = 0;
  int32_t error_line_ = 0;  // the line an error is reported at, when not the current one
  void LeaveFigure() {
    if (in_figure_) figure_ended_line_ = t_.line;
    in_figure_ = false;
  }
  // One flag for each handler that an application may declare once; generic_key_seen_ stands for a
  // keydown without a key.
  bool input_seen_ = false, output_seen_ = false, generic_key_seen_ = false, idle_seen_ = false;
  int menu_list_ = -1;            // the item list open now (0 menu, 1 import, 2 export)
  // A list closes when an item of another kind follows. The sequence menu, import, menu fails at
  // the third item, because the import closed the menu list.
  bool list_closed_[3] = {false, false, false};
  // CompileMenuFlags gives the lists that were not started an empty matrix, so that its three
  // outputs have a value.
  bool list_started_[3] = {false, false, false};
  // Numbers of open beginmenu and beginsubmenu declarations. Nesting is refused, so in accepted
  // source they are 0 or 1, and Finish reports one that is still open.
  int menu_depth_ = 0, submenu_depth_ = 0;
  // Menu items stand either inside beginmenu blocks or outside them, not both in one application.
  // The first flag refuses a later item outside, the second a later beginmenu.
  bool beginmenu_used_ = false, item_outside_menus_ = false;
  // Set by a function block but not by "use"; an extension declared after it is refused.
  bool function_seen_ = false;
  // The last number given out by "_auto". Defines with an explicit value do not move it.
  int32_t define_counter_ = 0;
  // Set once an item has an enable or checkmark option; without one the collected menu text is not
  // compiled.
  bool menu_options_ = false;
  // Body of the menu flags function. MenuItem adds one matrix row for each item it reads, and
  // CompileMenuFlags puts the head in front.
  std::string menu_body_;
  bool language_seen_ = false;
  // The function blocks and "use" statements in source order: the library
  // the instance's kind-48 record serves.
  std::vector<CodeRange> code_;
  bool sandboxed_ = false;      // the source is sandboxed: its functions compile so
  int32_t source_record_ = -1;  // the kind-48 record read by name, -1 none
  // Tells Run to stop at once with success: the functions are compiled, no instance exists, and
  // the caller's id stays -1.
  bool plain_function_file_ = false;
  bool line_known_ = true;  // errors carry the current line until the final checks
  bool script_tried_ = false;
  bool error_printed_ = false;  // the failure's message went out with its place
  // The message of rc on channel 2 with the source's name and the line:
  // "Syntax error (app.zv;5)".
  void PrintLocatedError(int rc, int32_t line);
};

// Does nothing after the first time. Creation waits for a recognised statement, because Run tries
// a failed text as a plain script just when no instance was made.
int Parser::EnsureInstance() {
  if (instance_.id() >= 0) return kOk;
  int32_t id = -1;
  if (const int rc = CreateInstanceMemory(block_, &id); rc != kOk) return rc;
  instance_ = InstanceHandle(&block_, id);
  // The header was written with id -1, before the instance existed. A direct write into the list
  // bypasses RecordWriter, so the change has to be noted by hand.
  words()[header_ + 2] = static_cast<uint32_t>(id);
  NoteRecordListChange(block_);
  if (sandboxed_) instance_.record()->sandbox = 1;
  return kOk;
}

// Makes the library when the first handler or piece of code needs it, and puts its handle into the
// header. Later calls return at once, so callers need not know who comes first.
int Parser::EnsureLibrary() {
  if (library_created_) return kOk;
  const std::string name = InstanceLibraryName(request_.name, request_.name_length);
  int32_t handle = 0;
  if (const int rc = FindOrAddLibrary(ctx(), name.data(), static_cast<int32_t>(name.size()), true,
                                      &handle);
      rc != kOk)
    return rc;
  library_ = handle;
  library_created_ = true;
  words()[header_ + 3] = static_cast<uint32_t>(handle);
  NoteRecordListChange(block_);
  return kOk;
}

int Parser::Handler(RecordWriter& record, int32_t kind, bool* has_inputs) {
  // The library comes first, since the declaration passed to ParseHandlerArgList carries its
  // handle. Callers have put the leading words of the record in place before this call and finish
  // the record after it.
  if (const int rc = EnsureLibrary(); rc != kOk) return rc;
  HandlerDeclaration decl;
  decl.instance = instance_.id();
  decl.header_offset = header_;
  decl.library = library_;
  decl.implicit = implicit_;
  decl.kind = kind;
  return ParseHandlerArgList(block_, record, decl, t_, has_inputs);
}

int Parser::StringRecord(int32_t kind, int32_t* out_offset) {
  RecordWriter record(block_, kind);
  int32_t start = 0, length = 0;
  if (const int rc = StoreStringRecord(record, t_, &start, &length); rc != kOk) return rc;
  // The kinds read here, such as title, figure and beginmenu, need a text. The record is left
  // unfinished on this path, and Run cuts the list back.
  if (length == 0) return kZvEmptyString;
  return record.Finish(out_offset);
}

// Code is compiled while the source is still being read, straight into the instance's library.
// first_line is the source line of the text's first line.
int Parser::CompileText(const char* text, int32_t length, int32_t first_line) {
  if (const int rc = EnsureLibrary(); rc != kOk) return rc;
  const int rc = CompileLibraryText(ctx(), library_, text, length, request_.library_path,
                                    first_line, sandboxed_, true, false);
  // A function that is not found does not stop the parse; PlainFunctionFile treats the code in the
  // same way.
  if (rc == kOk || rc == kErrFunNotFound) return kOk;
  if (IsMemoryClass(rc)) return rc;
  // In the other case the message names the engine's error line, or first_line when the engine has
  // none, and PrintLocatedError sets error_printed_ so that Run does not print a second message.
  if (request_.from_running_code)
    PrintError(ctx(), rc, true);  // zvload's caller gets the error, as from other code
  else
    PrintLocatedError(rc, ctx()->error_line > 0 ? ctx()->error_line : first_line);
  return rc;
}

int Parser::Variables() {
  SkipZvBlanks(t_);
  // "_implicit" is a switch just when the statement ends right after it. Otherwise t_ still stands
  // before the word, and it is read as an ordinary declaration.
  ZvText probe = t_;
  if (MatchZvKeyword(probe, "_implicit")) {
    ZvText after = probe;
    if (SkipZvBlanks(after) || after.Peek() == ';') {
      implicit_ = true;
      t_ = probe;
      return kOk;
    }
  }
  bool nondumpable = false;
  if (MatchZvKeyword(t_, "_nondumpable")) nondumpable = true;
  bool initial = false;
  if (const int rc = ParseDeclarationItem(block_, instance_.id(), t_, nondumpable, &initial);
      rc != kOk)
    return rc;
  // What follows a variable with an initial value is read as a handler and becomes a record of its
  // own, as if the source had an init declaration at this place.
  if (!initial) return kOk;
  RecordWriter record(block_, kRecordInit);
  bool has_inputs = false;
  if (const int rc = Handler(record, kRecordInit, &has_inputs); rc != kOk) return rc;
  int32_t at = 0;
  if (const int rc = record.Finish(&at); rc != kOk) return rc;
  // Whether the handler has inputs is known after its arguments are read, when the record already
  // exists as init. So its first word, the kind, is changed to make in place.
  if (has_inputs) {
    words()[at] = kRecordMake;
    NoteRecordListChange(block_);
  }
  return kOk;
}

int Parser::FunctionBlock() {
  int32_t start = 0, length = 0, first_line = 0;
  // The offsets refer to the parser's text, so the noted range and the compiled text are the same
  // bytes, and first_line keeps the line numbers of errors right.
  if (const int rc = ParseTextBlock(t_, &start, &length, &first_line); rc != kOk) return rc;
  function_seen_ = true;
  NoteCode(start, length, first_line);
  return CompileText(t_.text + start, length, first_line);
}

int Parser::UseStatement() {
  // The keyword has just been matched, so its three letters lie before t_.pos. For "use stdlib" at
  // offset 40 the position is now 43, start is 40, and after the name the range is 10 bytes long.
  const int32_t start = t_.pos - 3;
  const int32_t line = t_.line;
  int32_t name_start = 0, name_length = 0;
  if (!ParseIdentifier(t_, false, &name_start, &name_length)) return kZvBadUse;
  NoteCode(start, t_.pos - start, line);
  return CompileText(t_.text + start, t_.pos - start, line);
}

int Parser::DefineStatement() {
  int32_t start = 0, length = 0;
  if (!ParseIdentifier(t_, false, &start, &length)) return kZvBadDef;
  // Looks for the equals sign on a copy. The statement must not end before it, and t_ moves just
  // when the sign is there.
  ZvText probe_equal = t_;
  if (SkipZvBlanks(probe_equal) || probe_equal.Peek() != '=') return kZvBadDef;
  t_ = probe_equal;
  ++t_.pos;
  int32_t value = 0;
  ZvText probe = t_;
  if (SkipZvBlanks(probe)) return kZvBadDef;
  if (MatchZvKeyword(probe, "_auto")) {
    // Incremented before use, so numbering starts at 1: two defines with "_auto" give 1 and 2,
    // also with an explicit define between them.
    value = ++define_counter_;
    t_ = probe;
  } else if (!ParseInteger(t_, false, &value) &&
             !ParseDefinedName(block_, header_, t_, false, &value)) {
    return kZvBadDef;
  }
  RecordWriter record(block_, kRecordDefine);
  record.PutString(t_.text + start, length);
  record.PutWord(value);
  if (const int rc = record.Finish(); rc != kOk) return rc;
  // The record serves later lookups by ParseDefinedName; this text makes the name known to the
  // library's code as well. If kTop is the first "_auto" define, the compiled text is "define
  // kTop=1".
  const std::string text =
      "define " + std::string(t_.text + start, size_t(length)) + "=" + std::to_string(value);
  return CompileText(text.data(), static_cast<int32_t>(text.size()), t_.line);
}

int Parser::KeyDown() {
  RecordWriter record(block_, kRecordKeyDown);
  ZvText probe = t_;
  SkipZvBlanks(probe);
  if (probe.Peek() != '"') {
    // A keydown without a key is stored with an empty key string, and a second one is refused.
    // Handlers with a quoted key are not compared with one another.
    if (generic_key_seen_) return kZvInvalidMultipleDecl;
    generic_key_seen_ = true;
    record.PutString(nullptr, 0);
  } else {
    int32_t start = 0, length = 0;
    if (const int rc = ParseQuotedString(t_, &start, &length); rc != kOk) return rc;
    const std::string key(t_.text + start, static_cast<size_t>(length));
    static constexpr const char* kArrows[] = {"up", "down", "left", "right"};
    std::string stored;
    // The arrow names take four consecutive codes in the order of the table: "down" is entry 1 and
    // gets 0xF701.
    for (uint32_t k = 0; k < 4; ++k)
      if (key == kArrows[k]) AppendUtf8(&stored, 0xF700 + k);
    if (stored.empty()) {
      // Anything but an arrow name must be exactly one UTF-8 character. "a" passes; "ab" has a
      // sequence of 1 and a length of 2 and fails; an empty string gives sequence 0 and fails too.
      const int sequence = length > 0 ? Utf8SequenceLength(static_cast<unsigned char>(key[0])) : 0;
      if (sequence == 0 || sequence != length) return kZvCharExpected;
      stored = key;
    }
    record.PutString(stored.data(), static_cast<int32_t>(stored.size()));
  }
  if (const int rc = Handler(record, kRecordKeyDown); rc != kOk) return rc;
  return record.Finish();
}

int Parser::MenuItem(const Declaration& d) {
  const int list = MenuListIndex(d.kind);
  if (d.kind == kRecordMenu) {
    if (menu_depth_ == 0) {
      if (beginmenu_used_) return kZvMenuOutsideBeginmenu;
      item_outside_menus_ = true;
    }
  }
  // Reopening a list would append its "=[];" again and so empty the rows gathered before. Items of
  // one kind must therefore not be split by items of another.
  if (list_closed_[list]) return kZvInvalidMultipleDecl;
  const std::string flags = std::string("_") + kMenuListLetters[list];
  if (menu_list_ != list) {
    if (menu_list_ >= 0) list_closed_[menu_list_] = true;
    // The first list begins with ";" because the body continues the line on which the function's
    // head stands; a later list starts on a new line.
    menu_body_ += (menu_list_ < 0 ? ";" : "\n") + flags + "=[];";
    menu_list_ = list;
    list_started_[list] = true;
  }
  RecordWriter record(block_, d.kind);
  // Import records hold two zero words before the title, which therefore starts at word 4 of the
  // record instead of word 2.
  if (d.kind == kRecordImport) {
    record.PutWord(0);
    record.PutWord(0);
  }
  int32_t start = 0, length = 0;
  if (const int rc = StoreStringRecord(record, t_, &start, &length); rc != kOk) return rc;
  if (SkipZvBlanks(t_) && t_.AtEnd()) return kZvBadFunDef;
  // Values for an item without options: enabled, no checkmark. Such an item still gets a row, so
  // that row numbers follow the order of the items in the source.
  std::string enable = "1", checkmark = "0";
  const int32_t options_line = t_.line;
  for (;;) {
    const bool is_enable = MatchZvKeyword(t_, "_enable") || MatchZvKeyword(t_, ":enable");
    // Import and export lists have a single column, so a checkmark option is not matched for them
    // and stays in the text for Handler.
    const bool is_check = !is_enable && d.kind == kRecordMenu &&
                          (MatchZvKeyword(t_, "_checkmark") || MatchZvKeyword(t_, ":checkmark"));
    if (!is_enable && !is_check) break;
    int32_t e_start = 0, e_length = 0;
    if (const int rc = ScanExpressionExtent(t_, true, &e_start, &e_length); rc != kOk) return rc;
    (is_enable ? enable : checkmark).assign(t_.text + e_start, size_t(e_length));
    menu_options_ = true;
    SkipZvBlanks(t_);
  }
  // One row a statement, at the line of the item's options, so that an
  // error of its expressions names the application's line.
  menu_body_ += "\n_pragma line " + std::to_string(options_line - 1) + "\n" + flags + "=[" + flags + ";" + enable;
  if (d.kind == kRecordMenu) menu_body_ += "," + checkmark;
  menu_body_ += "];";
  if (const int rc = Handler(record, d.kind); rc != kOk) return rc;
  return record.Finish();
}

// The code is what follows the first semicolon, or the whole string without one: "English;en" has
// 10 bytes, the code starts at 8 and is 2 long. The output points into the input, and the result
// is true in either case.
bool FindLanguageCode(const char* s, int32_t n, const char** out, int32_t* out_length) {
  const void* semicolon = std::memchr(s, ';', static_cast<size_t>(n));
  if (semicolon == nullptr) {
    *out = s;
    *out_length = n;
  } else {
    *out = static_cast<const char*>(semicolon) + 1;
    *out_length = n - static_cast<int32_t>(*out - s);
  }
  return true;
}

int Parser::Language() {
  int32_t at = 0;
  // The new record is written first, so that its code can be compared with those of earlier
  // records in the list; a match takes it away again.
  if (const int rc = StringRecord(kRecordLanguage, &at); rc != kOk) return rc;
  const RecordText fresh = RecordString(block_, at, 2);
  for (int32_t p = header_; p < at;) {
    const int32_t words_here = RecordLengthAt(block_, p);
    // A record holds at least its kind and length words. A smaller length would keep the walk from
    // advancing, so it ends the search.
    if (words_here < 2) break;
    if (RecordKindAt(block_, p) == kRecordLanguage) {
      const RecordText earlier = RecordString(block_, p, 2);
      if (SameLanguageCode(earlier.text, earlier.length, fresh.text, fresh.length)) {
        // Reopen the earlier language instead.
        SetRecordWordsUsed(block_, at);
        // The record refers to the earlier language by its offset from the header.
        // RemoveSourceRecord corrects these offsets when it moves records.
        RecordWriter reopen(block_, kRecordLanguageReopened);
        reopen.PutWord(p - header_);
        return reopen.Finish();
      }
    }
    p += words_here;
  }
  // The first language declared becomes the instance's current one, stored as an offset from the
  // header like the reopen records.
  if (!language_seen_) {
    language_seen_ = true;
    instance_.record()->language = at - header_;
  }
  return kOk;
}

int Parser::UserInterface() {
  uint32_t flags = 0;
  for (bool first = true;; first = false) {
    int32_t start = 0, length = 0;
    if (!ParseIdentifier(t_, !first, &start, &length)) break;
    const std::string word(t_.text + start, static_cast<size_t>(length));
    const UiOption* found = nullptr;
    for (const UiOption& o : kUiOptions)
      if (word == o.word) found = &o;
    if (found == nullptr) return kZvUnknownUIOption;
    // Words apply in the order written: "noselectall" and then "notoolbar" give 0x08 and then
    // 0x48.
    flags = (flags | found->set) & ~found->clear;
  }
  // The loop stops at the first thing that is not an identifier. The statement must end there, or
  // else leftover text such as a number would be read as the next statement.
  ZvText rest = t_;
  if (!SkipZvBlanks(rest) && rest.Peek() != ';') return kZvUnknownUIOption;
  RecordWriter record(block_, kRecordUserInterface);
  record.PutWord(static_cast<int32_t>(flags));
  if (const int rc = record.Finish(); rc != kOk) return rc;
  instance_.record()->ui_options = flags;
  return kOk;
}

int Parser::Declare(const Declaration& d) {
  if (const int rc = EnsureInstance(); rc != kOk) return rc;
  const bool figure_kind = d.form == Form::kMouse || d.form == Form::kMouseOut ||
                           d.form == Form::kDraw || d.form == Form::kFigHandler;
  if (figure_kind && !in_figure_) {
    // Stays 0 when no figure section has ended yet, and Run then reports the current line.
    error_line_ = figure_ended_line_;
    return kZvInvalidDeclHere;
  }
  // Define and watch may stand among a figure's handlers, and a new figure starts its own section
  // below. Other declarations end the section, so a draw after a figure and a keydown is
  // misplaced.
  if (!figure_kind && d.form != Form::kWatch && d.form != Form::kDefine && d.form != Form::kFigure)
    LeaveFigure();

  switch (d.form) {
    case Form::kString:
      return StringRecord(d.kind);
    case Form::kFigure:
      in_figure_ = true;
      // The new figure starts with free slots, whatever the previous one had taken.
      figure_mask_ = 0;
      return StringRecord(d.kind);
    case Form::kContents: {
      int32_t start = 0, length = 0;
      return ParseQuotedString(t_, &start, &length);
    }
    case Form::kTextBlock:
    case Form::kData: {
      const int32_t before = RecordListFill(block_);
      RecordWriter record(block_, d.kind);
      if (const int rc = StoreTextBlockRecord(record, t_, d.form == Form::kTextBlock,
                                              block_->line_ending);
          rc != kOk)
        return rc;
      if (const int rc = record.Finish(); rc != kOk) return rc;
      // The caller's data replaces the application's. The block in the source is still read, so
      // its errors count, but its record is cut off again and Finish appends the caller's text.
      if (d.form == Form::kData && request_.data_text != nullptr) SetRecordWordsUsed(block_, before);
      return kOk;
    }
    case Form::kUserInterface:
      return UserInterface();
    case Form::kOnceHandler: {
      bool* seen = d.kind == kRecordInput ? &input_seen_ : d.kind == kRecordOutput ? &output_seen_
                                                                                    : &idle_seen_;
      // The flag is set as soon as the keyword is accepted, and the handler itself is then read by
      // the common code of the next case.
      if (*seen) return kZvInvalidMultipleDecl;
      *seen = true;
      [[fallthrough]];
    }
    case Form::kHandler: {
      RecordWriter record(block_, d.kind);
      if (const int rc = Handler(record, d.kind); rc != kOk) return rc;
      return record.Finish();
    }
    case Form::kExtension: {
      if (function_seen_) return kZvExtAfterFunctions;
      int32_t at = 0;
      if (const int rc = StringRecord(d.kind, &at); rc != kOk) return rc;
      if (request_.extension == nullptr) return kOk;
      // The text lies in the record list of the block that the callback is given, so the name is
      // copied before the call.
      const RecordText name = RecordString(block_, at, 2);
      const std::string copy(name.text, static_cast<size_t>(name.length));
      return request_.extension(block_, copy.data(), static_cast<int32_t>(copy.size()),
                                request_.extension_argument);
    }
    case Form::kDocument: {
      RecordWriter record(block_, d.kind);
      if (const int rc = StoreStringRecord(record, t_); rc != kOk) return rc;
      ZvText probe = t_;
      SkipZvBlanks(probe);
      // A missing second string is stored as an empty one, so that the handler follows two strings
      // in either case.
      if (probe.Peek() == '"') {
        if (const int rc = StoreStringRecord(record, t_); rc != kOk) return rc;
      } else {
        record.PutString(nullptr, 0);
      }
      if (const int rc = Handler(record, d.kind); rc != kOk) return rc;
      return record.Finish();
    }
    case Form::kEmbeddedFile: {
      RecordWriter record(block_, d.kind);
      if (const int rc = StoreStringRecord(record, t_); rc != kOk) return rc;
      if (const int rc = StoreTextBlockRecord(record, t_, false, block_->line_ending); rc != kOk)
        return rc;
      return record.Finish();
    }
    case Form::kDefine:
      return DefineStatement();
    case Form::kMenuItem:
      return MenuItem(d);
    case Form::kPublicHandler: {
      RecordWriter record(block_, d.kind);
      if (const int rc = StoreStringRecord(record, t_); rc != kOk) return rc;
      if (const int rc = Handler(record, d.kind); rc != kOk) return rc;
      return record.Finish();
    }
    case Form::kLanguage:
      return Language();
    case Form::kBare: {
      RecordWriter record(block_, d.kind);
      return record.Finish();
    }
    case Form::kBeginMenu:
      // The count must go from 0 to 1 here and back to 0 at endmenu. A stray endmenu makes it -1,
      // which is a mismatch there.
      if (++menu_depth_ != 1) return kZvNestedMenu;
      if (item_outside_menus_) return kZvMenuOutsideBeginmenu;
      beginmenu_used_ = true;
      return StringRecord(d.kind);
    case Form::kBeginSubmenu:
      if (++submenu_depth_ > 1) return kZvNestedSubmenu;
      return StringRecord(d.kind);
    case Form::kEndMenu: {
      if (--menu_depth_ != 0) return kZvMenuendMismatch;
      RecordWriter record(block_, d.kind);
      return record.Finish();
    }
    case Form::kEndSubmenu: {
      if (--submenu_depth_ < 0) return kZvSubmenuendMismatch;
      RecordWriter record(block_, d.kind);
      return record.Finish();
    }
    case Form::kMouse:
    case Form::kMouseOut:
    case Form::kDraw: {
      RecordWriter record(block_, d.kind);
      int32_t id = -1;
      bool has_id = false;
      if (d.form == Form::kMouse) {
        // The id may be a number or a defined name; -1 in the record marks a handler without id.
        // Mouseout and draw records have no id word.
        has_id = ParseInteger(t_, false, &id) || ParseDefinedName(block_, header_, t_, false, &id);
        record.PutWord(has_id ? id : -1);
      }
      // Handlers with an id take no slot, so a figure may have several mousedown handlers with ids
      // beside one without.
      if (!has_id) {
        const uint32_t slot = FigureSlot(d.kind);
        if (figure_mask_ & slot) return kZvInvalidMultipleDecl;
        figure_mask_ |= slot;
      }
      if (const int rc = Handler(record, d.kind); rc != kOk) return rc;
      return record.Finish();
    }
    case Form::kFigHandler: {
      // Needs a figure in which no slot is taken, then takes them all. After "fighandler" a draw
      // finds bit 1 set and is refused, as is a fighandler after a draw.
      if (figure_mask_ != 0) return kZvInvalidMultipleDecl;
      figure_mask_ = kAllFigureSlots;
      RecordWriter record(block_, d.kind);
      if (const int rc = Handler(record, d.kind); rc != kOk) return rc;
      return record.Finish();
    }
    case Form::kKeyDown:
      return KeyDown();
    case Form::kWatch: {
      RecordWriter record(block_, d.kind);
      if (const int rc = ParseVariableList(block_, record, instance_.id(), t_, implicit_);
          rc != kOk)
        return rc;
      if (const int rc = Handler(record, d.kind); rc != kOk) return rc;
      return record.Finish();
    }
  }
  return kErrNotSupported;
}

int Parser::Statement() {
  if (MatchZvKeyword(t_, "variables") || MatchZvKeyword(t_, "variable")) {
    if (const int rc = EnsureInstance(); rc != kOk) return rc;
    LeaveFigure();
    return Variables();
  }
  if (MatchZvKeyword(t_, "functions") || MatchZvKeyword(t_, "function")) {
    ZvText probe = t_;
    SkipZvBlanks(probe);
    // With no instance yet, "function" without the opening "{@" means that the whole text is a
    // plain function file. Once another declaration has made an instance, the text must be a block
    // and goes to FunctionBlock.
    if (!(probe.Peek() == '{' && probe.Peek(1) == '@') && instance_.id() < 0)
      return PlainFunctionFile();
    if (const int rc = EnsureInstance(); rc != kOk) return rc;
    LeaveFigure();
    return FunctionBlock();
  }
  if (MatchZvKeyword(t_, "use")) {
    if (const int rc = EnsureInstance(); rc != kOk) return rc;
    LeaveFigure();
    return UseStatement();
  }
  // The first match wins and leaves t_ behind the keyword, where Declare starts to read the
  // arguments.
  for (const Declaration& d : kDeclarations)
    if (MatchZvKeyword(t_, d.keyword)) return Declare(d);
  const char c = t_.Peek();
  // Nothing matched. When no instance exists, Run takes this error as a reason to try the text as
  // a script: a source beginning with "x=3" arrives here with "x".
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ? kZvUnknownKeyword
                                                                       : kZvUnexpectedChar;
}

int Parser::PlainFunctionFile() {
  // Compiles the text from its first byte, not from t_.pos, into library 0. The record list is cut
  // back afterwards, because a text read by name lies in it.
  const int rc = CompileLibraryText(ctx(), 0, t_.text, t_.length, request_.library_path, 1,
                                    sandboxed_, true, false);
  SetRecordWordsUsed(block_, rollback_);
  if (rc != kOk && rc != kErrFunNotFound) {
    if (IsMemoryClass(rc)) return rc;
    if (request_.from_running_code)
      PrintError(ctx(), rc, true);
    else
      PrintLocatedError(rc, ctx()->error_line > 0 ? ctx()->error_line : 1);
    return rc;
  }
  plain_function_file_ = true;
  return kOk;
}

int Parser::CompileMenuFlags() {
  if (!menu_options_) return kOk;
  // With fewer than 1025 cells the function is left out without an error: 1024 cells give 8192,
  // which is below the limit. The product is formed in 64 bits so that it cannot overflow.
  if (static_cast<int64_t>(PlotArenaCells(block_)) * 8 < 8193) return kOk;
  std::string body = menu_body_ + "\n";
  for (int k = 0; k < 3; ++k)
    if (!list_started_[k]) body += std::string("_") + kMenuListLetters[k] + "=[];\n";
  std::string head = "function (_M,_I,_E)=_menuFlags(";
  // The user variables become the inputs in index order, followed by _xdatatype and _param. With
  // variables a and b the head reads "function (_M,_I,_E)=_menuFlags(a,b,_xdatatype,_param)".
  for (int32_t n = 0;; ++n) {
    int32_t vid = 0;
    if (GetVariableIdByIndex(BlockVarStore(block_), instance_.id(), n, false, &vid) != kOk) break;
    if (vid < kFirstUserNameId) continue;
    const char* name = nullptr;
    if (FindNameById(BlockNameTable(block_), vid, &name) != kOk) continue;
    head.append(name, NameFieldLength(name));
    head += ",";
  }
  head += "_xdatatype,_param)";
  constexpr size_t kBodyOffset = 4096;
  // Blanks fill the head up to byte 4096, where the body begins. A list of names too long for that
  // leaves the application without the function, again without an error.
  if (head.size() > kBodyOffset) return kOk;
  head.resize(kBodyOffset, ' ');
  const std::string text = head + body;
  // The text is bounded by the largest free block of the display-list
  // area; a longer one asks for a larger memory block.
  void* scratch = nullptr;
  size_t room = 0;
  GetBlockFreePlotSpace(block_, &scratch, &room);
  if (text.size() >= room) return kZvExhaustedRsrc;
  return CompileText(text.data(), static_cast<int32_t>(text.size()), 1);
}

int Parser::Finish() {
  words()[header_ + 2] = static_cast<uint32_t>(instance_.id());
  NoteRecordListChange(block_);
  if (menu_depth_ > 0) return kZvMissingEndmenu;
  if (submenu_depth_ > 0) return kZvMissingEndsubmenu;
  // The data declarations of the source were dropped while parsing, so this record is the one that
  // holds the instance's data.
  if (request_.data_text != nullptr) {
    RecordWriter record(block_, kRecordData);
    const int32_t skip = SkipBom(request_.data_text, request_.data_length);
    record.PutString(request_.data_text + skip, request_.data_length - skip);
    if (const int rc = record.Finish(); rc != kOk) return rc;
  }
  // The code ranges are complete now that the text has been read. After this call a text read by
  // name may be gone from the list; the steps below build their own texts.
  if (const int rc = KeepSource(); rc != kOk) return rc;
  if (const int rc = CompileMenuFlags(); rc != kOk) return rc;
  // What fails from here on concerns the application as a whole, and t_.line would just name the
  // end of the text, so messages go out without a line.
  line_known_ = false;
  if (const int rc = CheckMakeCycles(block_, instance_.id()); rc != kOk) return rc;
  if (library_created_) {
    // Adds a "use" of the application's library to library 0 and to "_cli", so that code in both
    // can reach its functions.
    const std::string use = "use " + InstanceLibraryName(request_.name, request_.name_length);
    const int32_t n = static_cast<int32_t>(use.size());
    if (const int rc = DefineLibraryText(ctx(), 0, use.data(), n, request_.library_path, 1, false,
                                         false);
        rc != kOk)
      return rc;
    int32_t cli = 0;
    if (const int rc = FindOrAddLibrary(ctx(), "_cli", -1, true, &cli); rc != kOk) return rc;
    if (const int rc = DefineLibraryText(ctx(), cli, use.data(), n, request_.library_path, 1,
                                         false, false);
        rc != kOk)
      return rc;
  }
  return kOk;
}

int Parser::PlainScript(int first_error) {
  // A text read by name lies in the record area the script's records reuse.
  std::string own;
  if (source_record_ >= 0) {
    own.assign(t_.text, static_cast<size_t>(t_.length));
    t_.text = own.data();
    source_record_ = -1;
  }
  EngineContext* engine = ctx();
  const int32_t frame = engine->current_frame;
  // The text is tried as a script quietly: when it is none, what its
  // compilation says would only hide the source's own error, which the
  // caller prints with its place. A script's messages go out as they were.
  const RedirectionTable redirection = engine->redirection;
  const CaptureBuffer capture = engine->capture;
  uint8_t said[512];
  int32_t said_length = 0;
  StreamSetCapture(engine, said, static_cast<int32_t>(sizeof said), &said_length);
  (void)StreamSetRedirect(engine, kFdStderr, kFdCapture, 0);
  const int rc = ExecuteCommandLine(engine, t_.text, t_.length, false);
  // Both are put back before the result is judged, so the engine's output goes its usual way again
  // however the script ended.
  engine->redirection = redirection;
  engine->capture = capture;
  // Unwinds the frames above the one that was current before the script ran.
  if (engine->current_frame != frame && frame >= 0) UnwindFrames(engine, frame + 1);
  // A suspended script counts as a script. For other failures the captured messages are dropped
  // and the first parse error stands.
  if (rc != kOk && rc != kErrSuspended) return first_error;
  if (said_length > 0)
    (void)StreamWrite(engine, kFdStderr, reinterpret_cast<const char*>(said), said_length);
  if (sandboxed_) {
    // The script's functions joined "_cli" as trusted code: compile them
    // again sandboxed, so they run sandboxed whoever calls them.
    int32_t cli = 0;
    if (FindOrAddLibrary(engine, kCommandLineLibrary, -1, true, &cli) != kOk) return first_error;
    const int c = CompileLibraryText(engine, cli, t_.text, t_.length, nullptr, 1, true, true, true);
    if (c != kOk && c != kErrFunNotFound) return first_error;
  }
  DropInstance();
  SetRecordWordsUsed(block_, rollback_);
  int32_t id = -1;
  if (const int c = CreateInstanceMemory(block_, &id); c != kOk) return c;
  instance_ = InstanceHandle(&block_, id);
  if (sandboxed_) instance_.record()->sandbox = 1;
  // The script's instance consists of this header and one script record with the text; no library
  // is made for it.
  if (const int c = AppendInstanceHeader(block_, id, request_.name, request_.name_length); c != kOk)
    return c;
  RecordWriter record(block_, kRecordScript);
  record.PutString(t_.text, t_.length);
  if (const int c = record.Finish(); c != kOk) return c;
  instance_.record()->first_run = 1;
  return kOk;
}

int Parser::ReadSourceByName() {
  // The text is read straight into a kind-48 record: {48, length, span
  // start, span length, first line, text, range count, ranges}.
  const int32_t at = RecordListFill(block_);
  // Six words come before the text: five words of the record and the string's length word. In 64
  // bits, the subtraction cannot wrap for a nearly full list.
  const int64_t room_words = int64_t{RecordListCapacity(block_)} - at - 6;
  if (room_words <= 1) return kZvNotEnoughMemForZVFile;
  // One byte less than the room: 10 free words give 39 bytes. The upper bound keeps the byte count
  // within int32_t.
  const int32_t capacity =
      static_cast<int32_t>(std::min<int64_t>(room_words * 4 - 1, INT32_MAX - 8));
  char* buffer = reinterpret_cast<char*>(words() + at + 6);
  const int32_t name_length = request_.name == nullptr ? 0
                              : request_.name_length < 0
                                  ? static_cast<int32_t>(std::strlen(request_.name))
                                  : request_.name_length;
  int32_t length = 0, first_line = 1, reader_sandboxed = 0;
  if (const int rc = ReadSourceText(ctx(), request_.name != nullptr ? request_.name : "",
                                    name_length, nullptr, true, request_.library_path, -1, true,
                                    buffer, capacity, &length, &first_line, &reader_sandboxed);
      rc != kOk)
    return rc;
  // A length that reaches the capacity counts as a text that did not fit.
  if (length < 0 || length >= capacity) return kZvNotEnoughMemForZVFile;
  if (const int32_t bom = SkipBom(buffer, length); bom > 0) {
    std::memmove(buffer, buffer + bom, static_cast<size_t>(length - bom));
    length -= bom;
  }
  StripCharsetComment(buffer, &length);
  const int32_t ranges = CodeRangeBound(buffer, length);
  // Five leading words, the string with its length word, one word for the number of ranges, and
  // two words, start and length, for each range.
  const int64_t total = 5 + int64_t{StringWords(length)} + 1 + 2 * int64_t{ranges};
  if (at + total > RecordListCapacity(block_)) return kZvNotEnoughMemForZVFile;
  uint32_t* w = words() + at;
  const int32_t string_words = StringWords(length);
  // Clears the padding after the text, where bytes of the longer text before stripping, or of
  // older records, may still stand.
  std::memset(buffer + length, 0, static_cast<size_t>((string_words - 1) * 4 - length));
  w[0] = kRecordSourceText;
  w[1] = static_cast<uint32_t>(total);
  w[2] = w[3] = w[4] = 0;
  w[5] = static_cast<uint32_t>(length);
  for (int64_t k = 5 + string_words; k < total; ++k) w[k] = 0;
  SetRecordWordsUsed(block_, static_cast<int32_t>(at + total));
  source_record_ = at;
  // The reader can turn sandboxing on but not off: a request that asks for it keeps it. This
  // happens before the instance is made, which copies the flag.
  if (reader_sandboxed != 0) sandboxed_ = true;
  // The parser now reads from inside the record list, so this record must stay in place until the
  // text has been read.
  t_ = ZvText{buffer, length, 0, 1};
  return kOk;
}

int Parser::KeepSource() {
  // The span from the first code range to the end of the last. The returned
  // offset mover outlives this call, so it holds copies of its bounds.
  auto write_ranges = [&](auto put, int32_t shift_from, int32_t shift) {
    // With a comment line of 20 bytes removed at the start, shift_from and shift are both 20, and
    // a range at offset 50 is stored as 30.
    auto moved = [shift_from, shift](int32_t p) { return p >= shift_from ? p - shift : p; };
    if (code_.empty()) {
      put(0), put(0), put(0);
    } else {
      // The span also covers what lies between the ranges: with one at 30 of length 10 and one at
      // 60 of length 20, the start is 30 and the length 50.
      const int32_t start = moved(code_.front().start);
      put(start);
      put(moved(code_.back().start + code_.back().length) - start);
      put(code_.front().line);
    }
    return moved;
  };
  // The text came from ReadSourceByName, whose record already stands in the list: it is completed
  // in place or taken out.
  if (source_record_ >= 0) {
    if (!request_.keep_source) {
      RemoveSourceRecord();
      return kOk;
    }
    uint32_t* w = words() + source_record_;
    int32_t i = 2;
    auto put = [&](int32_t v) { w[i++] = static_cast<uint32_t>(v); };
    // The text was stripped before it was parsed, so the offsets need no shift.
    write_ranges(put, INT32_MAX, 0);
    // Moves on to the word behind the string, which holds the number of ranges; the pairs follow
    // it.
    i = 5 + StringWords(static_cast<int32_t>(w[5]));
    const int32_t slots = (static_cast<int32_t>(w[1]) - i - 1) / 2;
    // The record cannot grow here, since other records follow it, so no more pairs are written
    // than ReadSourceByName reserved.
    const int32_t n = std::min(static_cast<int32_t>(code_.size()), slots);
    put(n);
    for (int32_t k = 0; k < n; ++k) put(code_[size_t(k)].start), put(code_[size_t(k)].length);
    return kOk;
  }
  if (!request_.keep_source) return kOk;
  // A copy of the caller's text without its charset comment line; ranges
  // after that line move up with the text.
  std::string copy(t_.text, static_cast<size_t>(t_.length));
  int32_t removed_start = 0, removed_end = 0;
  int32_t copy_length = t_.length;
  if (FindCharsetComment(copy.data(), copy_length, &removed_start, &removed_end))
    StripCharsetComment(copy.data(), &copy_length);
  else
    removed_start = removed_end = INT32_MAX;
  RecordWriter record(block_, kRecordSourceText);
  auto put = [&](int32_t v) { record.PutWord(v); };
  auto moved = write_ranges(put, removed_end, removed_end - removed_start);
  record.PutString(copy.data(), copy_length);
  record.PutWord(static_cast<int32_t>(code_.size()));
  for (const CodeRange& r : code_) {
    const int32_t start = moved(r.start);
    put(start);
    // Both ends are moved and the length is taken from their difference.
    put(moved(r.start + r.length) - start);
  }
  return record.Finish();
}

void Parser::RemoveSourceRecord() {
  // Later records move down; offsets relative to the header that point
  // past the record (the current language, reopen records) follow them.
  const int32_t at = source_record_;
  const int32_t length = RecordLengthAt(block_, at);
  const int32_t fill = RecordListFill(block_);
  uint32_t* w = words();
  // Source and target overlap, so this must be memmove; the counts are in words and become bytes
  // by the factor 4.
  std::memmove(w + at, w + at + length, static_cast<size_t>(fill - at - length) * 4);
  SetRecordWordsUsed(block_, fill - length);
  source_record_ = -1;
  const int32_t relative = at - header_;
  InstanceRecord* r = instance_.id() >= 0 ? instance_.record() : nullptr;
  // If the source record stands at offset 40 from the header and is 100 words long, a language at
  // 200 is now at 100.
  if (r != nullptr && r->language > relative) r->language -= length;
  for (int32_t p = header_ + kHeaderRecordWords; p < fill - length;) {
    const int32_t n = RecordLengthAt(block_, p);
    // The walk runs over the records in their new places, and an impossible length ends it, as in
    // Language.
    if (n < 2) break;
    if (RecordKindAt(block_, p) == kRecordLanguageReopened &&
        static_cast<int32_t>(w[p + 2]) > relative)
      w[p + 2] = static_cast<uint32_t>(static_cast<int32_t>(w[p + 2]) - length);
    p += n;
  }
}

int Parser::Run(int32_t* out_id) {
  *out_id = -1;
  sandboxed_ = request_.sandboxed;
  rollback_ = RecordListFill(block_);
  header_ = rollback_;
  // The header goes in first, with id -1, so that later records follow it; EnsureInstance and
  // EnsureLibrary fill in the real values.
  if (const int rc = AppendInstanceHeader(block_, -1, request_.name, request_.name_length);
      rc != kOk)
    return rc;
  if (request_.text == nullptr) {
    if (const int rc = ReadSourceByName(); rc != kOk) {
      SetRecordWordsUsed(block_, rollback_);
      return rc;
    }
  } else {
    const int32_t bom = SkipBom(request_.text, request_.text_length);
    t_ = ZvText{request_.text + bom, request_.text_length - bom, 0, 1};
  }

  int rc = kOk;
  for (;;) {
    SkipZvBlanks(t_);
    // Empty statements are skipped, so stray or repeated semicolons between declarations do no
    // harm.
    while (t_.Peek() == ';' && !t_.AtEnd()) {
      ++t_.pos;
      SkipZvBlanks(t_);
    }
    if (t_.AtEnd()) break;
    rc = Statement();
    if (rc != kOk || plain_function_file_) break;
  }
  if (plain_function_file_ && rc == kOk) return kOk;
  if (rc == kOk) rc = Finish();
  if (rc == kOk) {
    if (const int levels = ResetInstanceLevels(block_, instance_.id()); levels != kOk) rc = levels;
  }
  if (rc == kOk) {
    *out_id = instance_.id();
    return kOk;
  }
  // The common exit: no trace of the instance.
  const int line = error_line_ > 0 ? error_line_ : t_.line;
  // Noted before DropInstance resets the handle. It tells whether the source had a valid beginning
  // as an application.
  const bool instance_made = instance_.id() >= 0;
  DropInstance();
  // This lowers the fill but leaves a text read by name where it was until new records overwrite
  // it; PlainScript copies it before anything else.
  SetRecordWordsUsed(block_, rollback_);
  // The text is tried as a script when the parser itself refused it before making an instance. An
  // application that fails later is reported as such, and running code gets the error straight
  // back.
  if (rc >= kZvExhaustedRsrc && !IsMemoryClass(rc) && !instance_made &&
      !request_.from_running_code) {
    script_tried_ = true;
    const int script = PlainScript(rc);
    if (script == kOk) {
      *out_id = instance_.id();
      return kOk;
    }
    // The script attempt may have left an instance or records behind. rc still holds the error of
    // the first parse, which is the one reported.
    DropInstance();
    SetRecordWordsUsed(block_, rollback_);
  }
  // Compilation errors have been printed where they arose, with their own line.
  if (!error_printed_ && !IsMemoryClass(rc) && !request_.from_running_code)
    PrintLocatedError(rc, line_known_ ? line : 0);
  if (rc >= kZvExhaustedRsrc) SetErrorLocation(ctx(), rc, line_known_ ? line : 0);
  return rc;
}

void Parser::PrintLocatedError(int rc, int32_t line) {
  error_printed_ = true;
  EngineContext* engine = ctx();
  char text[kPrintErrorBufferBytes];
  size_t length = 0;
  GetErrorText(engine, rc, true, text, sizeof text, &length);
  RecordError(engine, rc, text, static_cast<int>(length), false);
  MoveErrorToLast(engine);
  std::string out(text, length);
  out += " (";
  const int32_t name_length = request_.name == nullptr ? 0
                              : request_.name_length >= 0
                                  ? request_.name_length
                                  : static_cast<int32_t>(std::strlen(request_.name));
  out.append(request_.name == nullptr ? "" : request_.name, static_cast<size_t>(name_length));
  // Without a line the message ends in "(app.zv)", and without a name in "(5)"; the semicolon
  // appears when both are there.
  if (line > 0) {
    if (name_length > 0) out += ';';
    out += std::to_string(line);
  }
  out += ")\n";
  (void)StreamWrite(engine, 2, out.data(), static_cast<int32_t>(out.size()));
}

}  // namespace

std::string InstanceLibraryName(const char* name, int32_t length) {
  std::string out = "_ZV_";
  if (name == nullptr) return out;
  if (length < 0) length = static_cast<int32_t>(std::strlen(name));
  // Stops at the first dot and at 32 bytes, prefix included, and turns other bytes than letters,
  // digits and "_" into "_": "my-app.zv" gives "_ZV_my_app". A null name gives the bare prefix.
  for (int32_t i = 0; i < length && name[i] != '.' && out.size() < 4 + 28; ++i) {
    const char c = name[i];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_';
    out += keep ? c : '_';
  }
  return out;
}

bool SameLanguageCode(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  const char* ca = nullptr;
  const char* cb = nullptr;
  int32_t na = 0, nb = 0;
  FindLanguageCode(a, a_length, &ca, &na);
  FindLanguageCode(b, b_length, &cb, &nb);
  // The lengths are compared first, so "en" and "eng" differ and memcmp stays within both codes.
  // "English;en" and plain "en" name the same language.
  return na == nb && std::memcmp(ca, cb, static_cast<size_t>(na)) == 0;
}

// On failure out_id is -1 and the return value is the error. A plain function file also leaves -1,
// together with kOk, so callers must look at both.
int ParseZvSource(ZvMemoryBlock* block, int32_t* out_id, const ZvParseRequest& request) {
  Parser parser(block, request);
  return parser.Run(out_id);
}

}  // namespace kvx
