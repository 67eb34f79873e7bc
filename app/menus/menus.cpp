/*
 * Walks the records an instance declares after its header, turns them into menu, figure, import
 * and export entries, and runs the handler of a chosen entry. NextMenuEntry enumerates them with a
 * cursor, a word offset from the instance header, and the functions that run an entry or tell its
 * state take the same offset. Enabled and ticked states come from the bytecode function
 * "_menuFlags": RunMenuFlags leaves its three results on the engine stack, and a caller that gets
 * kOk must read them and then call DropMenuFlags. ComputeMenuStates caches them in the instance
 * record, while ResolveImportEntry evaluates them anew for the text being imported. Menu and
 * import handlers run after an undo level is pushed, which is dropped again on failure; an export
 * only fills a buffer.
 */
#include "app/menus/menus.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/command_prompt.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/handlers/special_variables.h"
#include "app/store/embedded_files.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/name_resolution.h"

namespace kvx {
namespace {

// The undo tags of a menu item's and of an import's level.
constexpr uint32_t kMenuUndoTag = 6;
constexpr uint32_t kImportUndoTag = 7;
// Event codes of menu, import and export handlers: their record kinds.
constexpr int32_t kEventMenu = kRecordMenu;
constexpr int32_t kEventImport = kRecordImport;
constexpr int32_t kEventExport = kRecordExport;
// Standard variable _param.
constexpr int32_t kParamId = 31;

constexpr char kSettingsTitle[] = "Settings";
// In ReadLinkLine, # stands for a digit of the source number and * for a digit of the link number;
// the rest is literal.
constexpr char kLinkPattern[] = "%ZV link ## **";

// Both import types seek the same record kind and part only later, where kEntryImport alone asks
// for a title. A type not named here counts as an export.
int32_t SoughtKind(char type) {
  switch (type) {
    case kEntryMenu: return kRecordMenu;
    case kEntryFigure: return kRecordFigure;
    case kEntryImport:
    case kEntryAnyImport: return kRecordImport;
    default: return kRecordExport;
  }
}

// An import's title follows its two link words; every other entry's title
// is the record's first string.
int32_t TitleWord(int32_t kind) { return kind == kRecordImport ? 4 : 2; }

// out_next receives the word after the title, counted from the start of the record; the handler
// block begins there, which is how HandlerWordOf finds it.
RecordText EntryTitle(ZvMemoryBlock* block, int32_t at, int32_t kind, int32_t* out_next = nullptr) {
  return RecordString(block, at, TitleWord(kind), out_next);
}

// The end of an enumeration: a header declaration or the next instance.
bool EndsScan(int32_t kind) { return kind == kRecordInstanceHeader || kind == kRecordHeader; }

// A record that counts as an entry of the scan: an import without title
// only where untitled ones are asked for.
bool IsSoughtEntry(ZvMemoryBlock* block, int32_t at, int32_t kind, int32_t sought, char type) {
  if (kind != sought) return false;
  return type != kEntryImport || EntryTitle(block, at, kind).length > 0;
}

bool SubmenuHasEntry(ZvMemoryBlock* block, int32_t from, LanguageScope scope, int32_t sought,
                     char type, int32_t* out_past_end);

// Whether an entry of the scan (or a submenu holding one) follows `from`
// before the scan's next boundary: a header, and the menu starts and ends
// and submenu ends the caller is told of.
bool EntryFollows(ZvMemoryBlock* block, int32_t from, LanguageScope scope, int32_t sought, char type,
                  bool want_submenu, bool want_menu) {
  // scope is passed by value, so this look ahead leaves the language state of the caller's own
  // scan as it was.
  const int32_t fill = RecordListFill(block);
  for (int32_t at = from; at < fill;) {
    const int32_t length = RecordLengthAt(block, at);
    // A record of length 0 would keep the loop on the same offset for ever, so it ends the scan;
    // the other walks here do the same.
    if (length == 0) return false;
    const int32_t k = RecordKindAt(block, at);
    if (EndsScan(k)) return false;
    int32_t next = at + length;
    if (!scope.Step(block, at, k) && scope.visible) {
      if (want_menu && (k == kRecordBeginMenu || k == kRecordEndMenu)) return false;
      if (want_submenu && k == kRecordEndSubmenu) return false;
      // For a submenu without entries the call moves next past its endsubmenu. Otherwise the scan
      // would meet that end, take it for the end of the enclosing level and give up too early.
      if (want_submenu && k == kRecordBeginSubmenu &&
          SubmenuHasEntry(block, next, scope, sought, type, &next))
        return true;
      if (IsSoughtEntry(block, at, k, sought, type)) return true;
    }
    at = next;
  }
  return false;
}

// From the record after a beginsubmenu: whether an entry of the scan lies
// before its matching endsubmenu, and the offset past that end.
bool SubmenuHasEntry(ZvMemoryBlock* block, int32_t from, LanguageScope scope, int32_t sought,
                     char type, int32_t* out_past_end) {
  const int32_t fill = RecordListFill(block);
  int32_t depth = 0;
  bool found = false;
  int32_t at = from;
  // The loop goes on after an entry is found, because the caller also needs the offset past the
  // matching end. When a boundary or a zero length stops it first, that offset is the record it
  // stopped at.
  while (at < fill) {
    const int32_t length = RecordLengthAt(block, at);
    if (length == 0) break;
    const int32_t k = RecordKindAt(block, at);
    if (EndsScan(k)) break;
    at += length;
    // at has already moved on, so the record in hand starts at at - length here and in the test
    // below.
    if (scope.Step(block, at - length, k) || !scope.visible) continue;
    if (k == kRecordBeginSubmenu) {
      ++depth;
    } else if (k == kRecordEndSubmenu) {
      // The test uses the depth before the decrement. A nested beginsubmenu makes depth 1; its end
      // tests 1 and leaves 0; the next end tests 0 and is the matching one.
      if (depth-- == 0) break;
    } else if (IsSoughtEntry(block, at - length, k, sought, type)) {
      found = true;
    }
  }
  *out_past_end = at;
  return found;
}

// The results of one enumeration step; all pointers but cursor may be null. A title with both
// flags false is an entry, and a null title with both false a separator or an untitled import.
// submenu true means a submenu start with a title and a submenu end without one; menu true means a
// menu start.
struct EntryOut {
  int32_t* cursor;
  const char** title;
  int32_t* title_length;
  bool* begin_submenu;
  bool* begin_menu;
  void Set(int32_t offset, const char* text, int32_t length, bool submenu, bool menu) const {
    *cursor = offset;
    if (title != nullptr) *title = text;
    if (title_length != nullptr) *title_length = text == nullptr ? 0 : length;
    if (begin_submenu != nullptr) *begin_submenu = submenu;
    if (begin_menu != nullptr) *begin_menu = menu;
  }
};

// The handler block of a menu, import or export record (absolute offset of
// the record): it follows the title.
int32_t HandlerWordOf(ZvMemoryBlock* block, int32_t at) {
  int32_t next = 0;
  (void)EntryTitle(block, at, RecordKindAt(block, at), &next);
  return next;
}

// True when _param is among the handler's outputs or inputs. Such a handler needs one current
// subplot, so the callers that work out states disable its entry when there is none. An unreadable
// handler block counts as not using it.
bool RecordHandlerUsesParam(ZvMemoryBlock* block, int32_t at) {
  HandlerBlockView hb;
  if (!ReadHandlerBlock(block, at, HandlerWordOf(block, at), &hb)) return false;
  for (int32_t i = 0; i < hb.outputs; ++i)
    if (static_cast<int32_t>(hb.output_ids[i]) == kParamId) return true;
  for (int32_t i = 0; i < hb.inputs; ++i)
    if (static_cast<int32_t>(hb.input_ids[i]) == kParamId) return true;
  return false;
}

// The absolute offsets of every record of the kind in the instance, in
// record order and whatever their language: the rows of "_menuFlags"
// follow the declarations in the same order.
template <typename Visit>
void ForEachRecordOfKind(ZvMemoryBlock* block, int32_t header, int32_t kind, Visit visit) {
  const int32_t fill = RecordListFill(block);
  for (int32_t at = header + RecordLengthAt(block, header); at < fill;) {
    const int32_t length = RecordLengthAt(block, at);
    if (length == 0) return;
    const int32_t k = RecordKindAt(block, at);
    // Only the next instance's header ends this walk; a kRecordHeader record does not, unlike in
    // the menu scan.
    if (k == kRecordInstanceHeader) return;
    if (k == kind) visit(at);
    at += length;
  }
}

// The logical elements of the value at depth; none when it is no logical
// array. Valid until the stack changes.
struct Flags {
  const uint8_t* v = nullptr;
  int64_t count = 0;
  bool at(int64_t i) const { return i < count && v[i] != 0; }
  bool has(int64_t i) const { return i < count; }
};
Flags ReadFlags(EngineContext* ctx, int32_t depth) {
  Flags f;
  ArrayBlockView view;
  if (!IsLogical(ctx, depth) || !ReadArrayBlock(ctx, depth, &view)) return f;
  f.v = view.elements;
  f.count = view.count;
  return f;
}
// Converts _M, _I and _E to logical arrays, the deepest first: converting
// a value moves the ones above it, so the views are read afterwards.
void ConvertMenuFlags(EngineContext* ctx) {
  // A failed conversion needs no handling here: ReadFlags gives an empty view for a value that is
  // not logical.
  for (int32_t depth = 2; depth >= 0; --depth) (void)ConvertToLogical(ctx, depth);
}

// Ends the use of RunMenuFlags' results, and so belongs after a kOk only; on an error that
// function has already cleared the stack itself. The views from ReadFlags are invalid afterwards.
void DropMenuFlags(ZvMemoryBlock* block) {
  DropValues(BlockEngine(block), 0, 3);
  SetCallContext(&block->call_context, -1, block, false);
}

// Fills the instance's state cache from "_menuFlags" (every entry enabled
// when it fails) and remembers the token.
void ComputeMenuStates(InstanceHandle& h, int32_t header, uint32_t token, const char* data,
                       int32_t length) {
  ZvMemoryBlock* block = h.block();
  // Three tables one after another: menus, imports, exports. GetMenuEntryState indexes the cached
  // copy in the same order, so the two must change together.
  uint8_t states[3 * kMenuStateEntries];
  std::memset(states, kEntryEnabled, sizeof states);
  if (RunMenuFlags(h, data, length) == kOk) {
    EngineContext* ctx = BlockEngine(block);
    const bool single = CurrentSubplotIndex(h.record()) >= 0;
    ConvertMenuFlags(ctx);
    const Flags m = ReadFlags(ctx, 0);
    const Flags imports = ReadFlags(ctx, 1);
    const Flags exports = ReadFlags(ctx, 2);
    int32_t n = 0;
    ForEachRecordOfKind(block, header, kRecordMenu, [&](int32_t at) {
      // Each menu record has two values, enabled at 2n and ticked at 2n + 1; the third record (n =
      // 2) reads elements 4 and 5. Without a value for it, the entry keeps the enabled default.
      if (n < kMenuStateEntries && m.has(2 * int64_t{n})) {
        uint8_t s = static_cast<uint8_t>((m.at(2 * int64_t{n}) ? kEntryEnabled : 0) |
                                         (m.at(2 * int64_t{n} + 1) ? kEntryChecked : 0));
        // Without a single current subplot a handler using _param cannot run, so the tick is
        // cleared along with the enabled bit.
        if (!single && RecordHandlerUsesParam(block, at)) s = 0;
        states[n] = s;
      }
      // n advances even for records past the table or without a value, or the later records would
      // be paired with the wrong elements.
      ++n;
    });
    // One value per import record; an untitled one adds to the entry before.
    n = 0;
    int32_t titled = -1;
    ForEachRecordOfKind(block, header, kRecordImport, [&](int32_t at) {
      // The first import opens a slot even without a title, as there is no entry before it to
      // join. For imports A, untitled, B with values false, true, true, titled runs 0, 0, 1: A's
      // slot starts at 0 and is then enabled by its untitled alternative, and B gets slot 1.
      const bool untitled = titled >= 0 && EntryTitle(block, at, kRecordImport).length == 0;
      const bool on = imports.at(n) && (single || !RecordHandlerUsesParam(block, at));
      if (!untitled) ++titled;
      if (titled < kMenuStateEntries && imports.has(n)) {
        uint8_t* s = &states[kMenuStateEntries + titled];
        if (untitled) *s = static_cast<uint8_t>(*s | (on ? kEntryEnabled : 0));
        else *s = on ? kEntryEnabled : 0;
      }
      ++n;
    });
    n = 0;
    ForEachRecordOfKind(block, header, kRecordExport, [&](int32_t at) {
      if (n < kMenuStateEntries && exports.has(n))
        states[2 * kMenuStateEntries + n] =
            exports.at(n) && (single || !RecordHandlerUsesParam(block, at)) ? kEntryEnabled : 0;
      ++n;
    });
    // Only now may the values go: m, imports and exports point into them.
    DropMenuFlags(block);
  }
  InstanceRecord* record = h.record();
  std::memcpy(record->menu_state, states, sizeof states);
  // The cache is marked current even when "_menuFlags" failed, so a failing function is not run
  // again for each entry asked about, only after the next state change or with another token.
  record->flags &= ~kInstanceStateChanged;
  record->menu_token = token;
}

// Reads the link line of an exchanged text into *source and *link; false
// when a character of it differs from the pattern.
bool ReadLinkLine(const char* text, int32_t n, int32_t* source, int32_t* link) {
  // The first line and the line breaks after it are skipped; the link line is the second one.
  int32_t p = 0;
  while (p < n && text[p] != '\n' && text[p] != '\r') ++p;
  while (p < n && (text[p] == '\n' || text[p] == '\r')) ++p;
  *source = -1;
  *link = -1;
  // The comparison stops where the text ends, so a text without a second line still succeeds, with
  // both numbers left at -1. "%ZV link 12 05" gives source 12 and link 5: each field goes from -1
  // to its first digit and is then multiplied by 10 for the next.
  for (const char* q = kLinkPattern; *q != 0 && p < n; ++q, ++p) {
    const char c = text[p];
    const bool digit = c >= '0' && c <= '9';
    if (*q == '#' || *q == '*') {
      if (!digit) return false;
      int32_t* field = *q == '#' ? source : link;
      *field = (*field < 0 ? 0 : *field * 10) + (c - '0');
    } else if (c != *q && !digit) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Resumes after the record at *cursor, or after the header for a negative cursor, and stops at the
// next thing to show; *cursor is written only with kOk. Passing null for begin_submenu or
// begin_menu flattens that level: its entries are still found, and its boundaries (for a menu, its
// start) act as separators. Callers loop until kZvUndefElement.
int NextMenuEntry(InstanceHandle& h, char type, int32_t* cursor, const char** title,
                  int32_t* title_length, bool* begin_submenu, bool* begin_menu) {
  ZvMemoryBlock* block = h.block();
  int32_t header = 0;
  if (h.record() == nullptr || h.header(&header) != kOk) return kZvNonexistentInstance;
  const EntryOut out{cursor, title, title_length, begin_submenu, begin_menu};
  const int32_t sought = SoughtKind(type);
  const bool want_submenu = begin_submenu != nullptr;
  const bool want_menu = begin_menu != nullptr;
  const int32_t fill = RecordListFill(block);
  const bool fresh = *cursor < 0;
  // After a separator, a menu or submenu start or the virtual menu no
  // separator comes.
  bool after_separator = true;
  int32_t at = header + RecordLengthAt(block, header);
  if (!fresh) {
    // The cursor must come from an earlier call on the same record list: an offset past the end or
    // at a zero length is refused, but one into the middle of a record is not noticed. Cursor 0 is
    // the header itself, so after the virtual menu the scan starts again at the first record.
    const int32_t last = header + *cursor;
    if (last >= fill || RecordLengthAt(block, last) == 0) return kZvUndefElement;
    const int32_t k = RecordKindAt(block, last);
    // With submenus flattened, a cursor resting on an endsubmenu means that end was itself
    // reported as a separator.
    after_separator = *cursor == 0 || k == kRecordSeparator || k == kRecordBeginMenu ||
                      k == kRecordBeginSubmenu || (!want_submenu && k == kRecordEndSubmenu);
    at = last + RecordLengthAt(block, last);
  }
  LanguageScope scope(block, h.id(), header, true);
  while (at < fill) {
    const int32_t length = RecordLengthAt(block, at);
    if (length == 0) break;
    const int32_t k = RecordKindAt(block, at);
    const int32_t next = at + length;
    if (EndsScan(k)) return kZvUndefElement;
    if (scope.Step(block, at, k) || !scope.visible) {
      at = next;
      continue;
    }
    if (k == sought) {
      const RecordText t = EntryTitle(block, at, k);
      // An untitled import belongs to the entry before it and is not listed. On a fresh scan there
      // is no such entry, so it is reported, with a null title.
      if (type == kEntryImport && !fresh && t.length == 0) {
        at = next;
        continue;
      }
      // An item met before any beginmenu gets the virtual menu first. The item is not consumed:
      // cursor 0 makes the next call start after the header and meet it again, no longer fresh.
      if (type == kEntryMenu && fresh && want_menu) {
        out.Set(0, kSettingsTitle, static_cast<int32_t>(sizeof kSettingsTitle - 1), false, true);
        return kOk;
      }
      const char* text = t.text;
      if (k == kRecordImport && t.length == 0) text = nullptr;
      else if (text == nullptr) text = "";
      out.Set(at - header, text, t.length, false, false);
      return kOk;
    }
    const bool submenu_boundary = k == kRecordBeginSubmenu || k == kRecordEndSubmenu;
    if (k == kRecordSeparator || (submenu_boundary && !want_submenu) ||
        (k == kRecordBeginMenu && !want_menu)) {
      // A separator is reported only between two things: never first, never right after another
      // one, and only if an entry follows before the next boundary. So runs of separators collapse
      // and none is left at the end of a menu.
      if (!fresh && !after_separator &&
          EntryFollows(block, next, scope, sought, type, want_submenu, want_menu)) {
        out.Set(at - header, nullptr, 0, false, false);
        return kOk;
      }
    } else if (k == kRecordBeginMenu) {
      const RecordText t = RecordString(block, at, 2);
      // A menu start is reported without checking that it holds an entry, unlike a submenu.
      out.Set(at - header, t.text == nullptr ? "" : t.text, t.length, false, true);
      return kOk;
    } else if (k == kRecordBeginSubmenu) {
      int32_t past_end = next;
      // A submenu without visible entries is passed over whole, its end included, so the caller
      // gets no end without a start.
      if (!SubmenuHasEntry(block, next, scope, sought, type, &past_end)) {
        at = past_end;
        continue;
      }
      if (type == kEntryMenu && fresh && want_menu) {
        out.Set(0, kSettingsTitle, static_cast<int32_t>(sizeof kSettingsTitle - 1), false, true);
        return kOk;
      }
      const RecordText t = RecordString(block, at, 2);
      out.Set(at - header, t.text == nullptr ? "" : t.text, t.length, true, false);
      return kOk;
    } else if (k == kRecordEndSubmenu) {
      // Reached only when submenus are wanted, as otherwise the separator branch takes this
      // record. The flag is true again, and the null title tells the end from a start.
      out.Set(at - header, nullptr, 0, true, false);
      return kOk;
    }
    at = next;
  }
  return kZvUndefElement;
}

// Searches all menus and submenus as one flat list. Titles are compared byte by byte, so case
// matters, and of equal titles the first one wins; *out_cursor is set only on success.
int FindMenuEntryByTitle(InstanceHandle& h, char type, const char* title, int32_t length,
                         int32_t* out_cursor) {
  for (int32_t cursor = -1;;) {
    const char* text = nullptr;
    int32_t n = 0;
    if (const int rc = NextMenuEntry(h, type, &cursor, &text, &n, nullptr, nullptr);
        rc != kOk)
      return rc;
    if (text != nullptr && n == length && std::memcmp(text, title, static_cast<size_t>(n)) == 0) {
      *out_cursor = cursor;
      return kOk;
    }
  }
}

int RunMenuEntry(ZvMemoryBlock** block_ref, int32_t instance, int32_t entry) {
  InstanceHandle h(block_ref, instance);
  return RunMenuEntry(h, entry);
}

int RunMenuEntry(InstanceHandle& h, int32_t entry) {
  // The reference is kept because a handler run can move the block; *block_ref is read again after
  // it.
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  int32_t header = 0;
  if (h.record() == nullptr || h.header(&header) != kOk) return kZvNonexistentInstance;
  // Also refuses the other cursors an enumeration gives, such as separators, menu starts and 0 for
  // the virtual menu.
  if (RecordKindAt(*block_ref, header + entry) != kRecordMenu) return kZvUndefElement;
  const int32_t handler = entry + HandlerWordOf(*block_ref, header + entry);
  // Pushed before the handler so that its changes can be undone as one step, and dropped below
  // when it fails, so that no empty step remains.
  if (const int rc = PushUndoLevel(*block_ref, instance, kMenuUndoTag); rc != kOk)
    return rc;
  HandlerRun run;
  run.subplot = CurrentSubplotIndex(h.record());
  run.event_code = kEventMenu;
  run.kind_text = "menu";
  const int rc = ExecuteHandler(h, handler, run);
  if (rc != kOk) {
    (void)DropLastUndoLevel(*block_ref, instance);
    // An entry chosen while another handler runs is ignored without an error; RunImport passes the
    // same code on.
    return rc == kHandlerAlreadyRunning ? kOk : rc;
  }
  const uint32_t flags = LoadInstanceFlags(h.record());
  // A reset wins over a language change when both are flagged. Both come before the draw, so that
  // the draw handlers work on the new state, and a failed initialisation returns before any
  // drawing.
  if ((flags & kInstanceResetRequested) != 0) {
    if (const int init = InitializeInstance(h); init != kOk) return init;
  } else if ((flags & kInstanceLanguageChanged) != 0) {
    RunLanguageInit(h);
  }
  // The redraw and the watch handlers report their own errors.
  (void)DispatchDraw(h);
  (void)DispatchWatch(h);
  return kOk;
}

// On kOk the three results are on the stack, menus on top, then imports, then exports, and the
// caller has to drop them. On an error nothing is left there.
int RunMenuFlags(InstanceHandle& h, const char* data, int32_t length) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  int32_t header = 0;
  const InstanceRecord* record = h.record();
  if (record == nullptr || h.header(&header) != kOk) return kZvNonexistentInstance;
  // Outside handlers only: the call unwinds the engine's frames.
  if (block->handler_running != 0) return kHandlerAlreadyRunning;
  EngineContext* ctx = BlockEngine(block);
  const int32_t library = static_cast<int32_t>(InstanceLibrary(block, instance));
  const uint16_t* code = nullptr;
  if (library <= 0 || GetUserFunctionBlock(ctx, "_menuFlags", library, &code) != kOk ||
      code == nullptr)
    return kErrUndefFun;
  const bool sandbox = record->sandbox != 0;
  SetCallContext(&block->call_context, instance, block, false);
  UnwindFrames(ctx, 0);
  // The stack top before the arguments; the cleanup after an error drops exactly what was added
  // since.
  const int32_t base = ctx->descriptor_top;
  int rc = kOk;
  int nargin = 0;
  // The arguments are the instance's user variables in index order, then the exchanged data, then
  // the subplot parameter. With two user variables nargin ends at 4. Standard variables have ids
  // below kFirstUserNameId and are not passed.
  for (int32_t n = 0; rc == kOk; ++n) {
    int32_t id = 0;
    if (GetVariableIdByIndex(BlockVarStore(block), instance, n, false, &id) != kOk) break;
    if (id < kFirstUserNameId) continue;
    rc = PushVariableValue(block, instance, 0, id);
    ++nargin;
  }
  if (rc == kOk) {
    // Without data an empty text takes its place, so the argument count depends only on the
    // variables.
    rc = data == nullptr || length <= 0 ? PushText(ctx, 0, "")
                                        : PushXDataValue(block, kSpecialXDataType, data, length);
    ++nargin;
  }
  if (rc == kOk) {
    rc = PushSubplotParam(block, instance, CurrentSubplotIndex(h.record()), false);
    ++nargin;
  }
  if (rc == kOk) rc = SetUpCallByName(ctx, "_menuFlags", library, nargin, 3, true, false, false);
  if (rc == kOk) {
    if (sandbox) SetSandboxFlag(ctx);
    rc = ExecuteBytecode(ctx, 0);
    // The interpreter printed the error at the item's line; as after a
    // handler's error, a line says what ran there.
    if (rc != kOk) {
      static constexpr char kWhat[] = "in an _enable or _checkmark expression\n";
      (void)StreamWrite(ctx, 2, kWhat, static_cast<int32_t>(sizeof kWhat - 1));
    }
  }
  // The failure may have come while pushing arguments, during the call set-up or inside the
  // function, so the number of values to drop is worked out from the stack top rather than
  // assumed.
  if (rc != kOk) {
    UnwindFrames(ctx, 0);
    const int32_t above = (ctx->descriptor_top - base) / kDescriptorWords;
    if (above > 0) DropValues(ctx, 0, above);
  }
  SetCallContext(&block->call_context, -1, block, false);
  return rc;
}

uint8_t GetMenuEntryState(InstanceHandle& h, int32_t entry, uint32_t token, const char* data,
                          int32_t length) {
  ZvMemoryBlock* block = h.block();
  int32_t header = 0;
  InstanceRecord* record = h.record();
  if (record == nullptr || h.header(&header) != kOk) return 0;
  const int32_t at = header + entry;
  const int32_t kind = RecordKindAt(block, at);
  if (kind == kRecordLanguage || kind == kRecordLanguageReopened) {
    // A language is identified by the offset of its first record from the header; a record that
    // reopens it holds that offset in word 2. Only the current language is ticked.
    const int32_t language = kind == kRecordLanguage ? entry : RecordWord(block, at, 2);
    return language == record->language ? kEntryEnabled | kEntryChecked : kEntryEnabled;
  }
  if (kind != kRecordMenu && kind != kRecordImport && kind != kRecordExport) return kEntryEnabled;
  // "_menuFlags" runs only when the instance's state changed or the token differs from the cached
  // one; other calls just read the cache.
  if ((record->flags & kInstanceStateChanged) != 0 || token != record->menu_token)
    ComputeMenuStates(h, header, token, data, length);
  record = h.record();
  // The entry's index among the records of its kind (titled ones for imports).
  int32_t index = -1, n = 0;
  ForEachRecordOfKind(block, header, kind, [&](int32_t r) {
    // Counts like ComputeMenuStates: an untitled import after the first gets no index of its own
    // and is answered as enabled below, as are entries past the table.
    if (kind == kRecordImport && n > 0 && EntryTitle(block, r, kind).length == 0) return;
    if (r == at) index = n;
    ++n;
  });
  if (index < 0 || index >= kMenuStateEntries) return kEntryEnabled;
  const int32_t table = kind == kRecordMenu ? 0 : kind == kRecordImport ? 1 : 2;
  return record->menu_state[table * kMenuStateEntries + index];
}

bool HandlerUsesParam(ZvMemoryBlock* block, int32_t instance, char type, int32_t entry) {
  int32_t header = 0;
  if (FindInstanceHeader(block, instance, &header) != kOk) return false;
  if (RecordKindAt(block, header + entry) != SoughtKind(type)) return false;
  return RecordHandlerUsesParam(block, header + entry);
}

// Moves the caller's cursor past separators to the next titled entry and answers for that one.
// False also means that there was no further entry.
bool EntryUsesParam(InstanceHandle& h, char type, int32_t* cursor) {
  for (;;) {
    const char* text = nullptr;
    if (NextMenuEntry(h, type, cursor, &text, nullptr, nullptr, nullptr) != kOk) return false;
    if (text != nullptr && *cursor > 0) return HandlerUsesParam(h.block(), h.id(), type, *cursor);
  }
}

uint8_t GetPlotChoiceState(InstanceHandle& h, int32_t figure) {
  const InstanceRecord* r = h.record();
  if (r == nullptr) return 0;
  const int64_t cells = int64_t{r->rows} * r->columns;
  // One bit per cell of the grid: 2 x 2 gives 15, and a grid of kMaxSubplots cells or more gives
  // the full mask. It hides selection bits of cells outside the present grid.
  const uint32_t grid = cells >= kMaxSubplots ? (1u << kMaxSubplots) - 1
                                              : (1u << std::max<int64_t>(cells, 0)) - 1;
  const bool selected = (r->selection & grid) != 0;
  // A figure can be chosen when it has somewhere to go: a selected subplot, the only subplot of a
  // 1 x 1 grid, or a free layout with room for another. Figure -2 does not get this last way.
  const bool enabled = selected || (r->rows == 1 && r->columns == 1) ||
                       (r->free_layout != 0 && cells < r->max_subplots && figure != -2);
  const int32_t current = CurrentSubplotIndex(r);
  // The tick needs a current subplot that shows this figure and, in a free layout, a selection as
  // well.
  const bool checked = (r->free_layout == 0 || selected) && current >= 0 &&
                       current < kMaxSubplots && r->subplots[current].figure == figure;
  return static_cast<uint8_t>((enabled ? kEntryEnabled : 0) | (checked ? kEntryChecked : 0));
}

int32_t ResolveImportEntry(InstanceHandle& h, int32_t entry, const char* text, int32_t length) {
  ZvMemoryBlock* block = h.block();
  int32_t header = 0;
  if (h.header(&header) != kOk) return -2;
  // Without the function every import is enabled.
  if (RunMenuFlags(h, text, length) != kOk) return entry;
  const bool single = CurrentSubplotIndex(h.record()) >= 0;
  ConvertMenuFlags(BlockEngine(block));
  const Flags values = ReadFlags(BlockEngine(block), 1);
  int32_t found = -2, n = 0;
  ForEachRecordOfKind(block, header, kRecordImport, [&](int32_t at) {
    // The values cover all imports of the instance, so n counts from the first one, but only an
    // import at or after entry can be chosen, and the first enabled one wins. The result is -2
    // when there is none.
    if (found == -2 && at - header >= entry && values.at(n) &&
        (single || !RecordHandlerUsesParam(block, at)))
      found = at - header;
    ++n;
  });
  DropMenuFlags(block);
  return found;
}

int RunImport(ZvMemoryBlock** block_ref, int32_t instance, int32_t entry, const char* text,
              int32_t length) {
  InstanceHandle h(block_ref, instance);
  return RunImport(h, entry, text, length);
}

int RunImport(InstanceHandle& h, int32_t entry, const char* text, int32_t length) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  int32_t header = 0;
  if (h.record() == nullptr || h.header(&header) != kOk) return kZvNonexistentInstance;
  // A negative length stands for a zero-terminated text.
  if (length < 0) length = text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
  ZvMemoryBlock* block = *block_ref;
  const int32_t at = header + entry;
  if (RecordKindAt(block, at) != kRecordImport) return kZvUndefElement;
  int32_t chosen = entry;
  const int32_t after = at + RecordLengthAt(block, at);
  // Only an entry followed by an untitled alternative needs the choice; any other import runs
  // directly, without its enabled state being tested.
  if (RecordKindAt(block, after) == kRecordImport &&
      EntryTitle(block, after, kRecordImport).length == 0) {
    chosen = ResolveImportEntry(h, entry, text, length);
    if (chosen == -2) return kZvUndefElement;
  }
  const int32_t handler = chosen + HandlerWordOf(block, header + chosen);
  if (const int rc = PushUndoLevel(block, instance, kImportUndoTag); rc != kOk)
    return rc;
  HandlerRun run;
  run.subplot = CurrentSubplotIndex(h.record());
  run.event_code = kEventImport;
  run.exchange = const_cast<char*>(text);  // read only: no exchange length is given
  run.exchange_capacity = length;
  run.kind_text = "import";
  if (const int rc = ExecuteHandler(h, handler, run); rc != kOk) {
    (void)DropLastUndoLevel(*block_ref, instance);
    return rc;
  }
  // The handler may have moved the block or changed the record list, so the block and the header
  // are looked up again and the kind is checked before anything is written to the record.
  block = *block_ref;
  int32_t source = -1, link = -1;
  if (h.header(&header) == kOk &&
      RecordKindAt(block, header + chosen) == kRecordImport && ReadLinkLine(text, length, &source, &link)) {
    uint32_t* words = BlockRecordList(block) + header + chosen;
    // Words 2 and 3 are the link words that precede an import's title. They become -1 when the
    // text holds no link line.
    words[2] = static_cast<uint32_t>(source);
    words[3] = static_cast<uint32_t>(link);
    NoteRecordListChange(block);
  }
  (void)DispatchDraw(h);
  (void)DispatchWatch(h);
  return kOk;
}

void SetDefaultXdataType(ZvMemoryBlock* block, const char* text, int32_t length) {
  auto* state = static_cast<HostSideState*>(block->host_state);
  if (state == nullptr) return;
  static constexpr char kTyped[] = "%ZV xdata \"";
  constexpr int32_t n = static_cast<int32_t>(sizeof kTyped - 1);
  // A text that begins with this prefix names its own type, so the stored one stays.
  if (text != nullptr && length >= n && std::memcmp(text, kTyped, n) == 0) return;
  // Clearing the whole field first supplies the terminating zero, as the copy below writes four
  // characters only.
  std::memset(state->xdata_type, 0, sizeof state->xdata_type);
  std::memcpy(state->xdata_type, "text", 4);
}

// The pointer leads into the host state, so its text changes with the next call that sets the
// type. Without a host state it is an empty string, not null.
const char* GetXdataType(ZvMemoryBlock* block) {
  const auto* state = static_cast<const HostSideState*>(block->host_state);
  return state == nullptr ? "" : state->xdata_type;
}

int RunExport(ZvMemoryBlock** block_ref, int32_t instance, int32_t entry, int32_t link,
              const char** out_text, int32_t* out_length) {
  InstanceHandle h(block_ref, instance);
  return RunExport(h, entry, link, out_text, out_length);
}

// No undo level, redraw or watch run here. The text is returned in place, in the block's free plot
// space, so it has to be used before that space is written again or the block moves. On an error
// the outputs are left untouched.
int RunExport(InstanceHandle& h, int32_t entry, int32_t link, const char** out_text,
              int32_t* out_length) {
  int32_t header = 0;
  if (h.record() == nullptr || h.header(&header) != kOk) return kZvNonexistentInstance;
  ZvMemoryBlock* block = h.block();
  if (RecordKindAt(block, header + entry) != kRecordExport) return kZvUndefElement;
  void* buffer = nullptr;
  size_t room = 0;
  GetBlockFreePlotSpace(block, &buffer, &room);
  int32_t written = 0;
  HandlerRun run;
  // The buffer lies inside the block: the run must not move it.
  run.retry = 0;
  run.subplot = CurrentSubplotIndex(h.record());
  run.event_code = kEventExport;
  run.link = link;
  run.exchange = static_cast<char*>(buffer);
  // The capacity field has 32 bits, so larger room is cut: 3 GiB becomes 2147483647 instead of a
  // negative number.
  run.exchange_capacity = static_cast<int32_t>(std::min<size_t>(room, INT32_MAX));
  run.exchange_length = &written;
  run.kind_text = "export";
  const int rc = ExecuteHandler(h, entry + HandlerWordOf(block, header + entry), run);
  if (rc != kOk) return rc;
  *out_text = static_cast<const char*>(buffer);
  *out_length = written;
  return kOk;
}

}  // namespace kvx
