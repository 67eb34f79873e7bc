/*
 * Lists and runs the current figure's menu, figure, import and export entries from typed lines.
 * The commands that run something work in two steps: FindEntry turns a title into an entry offset,
 * and the offset is passed on only if that succeeded. The result of the last step taken is the
 * command's code.
 */
#include "tools/zvrun_menus.h"

#include <cstdio>
#include <string>

#include "app/store/framework_errors.h"
#include "app/menus/menus.h"
#include "engine/core/error_codes.h"

namespace kvx {
namespace {

// One line per entry: "menu T", "sub T", "end", "--", or the entry's
// offset, title and state bits; figures are listed with their submenus,
// menu items with their menus too.
int ListEntries(InstanceHandle& h, char type) {
  // The flags decide which out-pointers NextMenuEntry gets. For imports and exports both are null,
  // so sub and menu stay false and those entries print as plain lines or "--".
  const bool submenus = type == kEntryMenu || type == kEntryFigure;
  const bool menus = type == kEntryMenu;
  bool sub = false, menu = false;
  for (int32_t cursor = -1;;) {
    const char* text = nullptr;
    int32_t n = 0;
    const int rc = NextMenuEntry(h, type, &cursor, &text, &n, submenus ? &sub : nullptr,
                                 menus ? &menu : nullptr);
    // Running out of entries is the normal end of the list; other codes are passed on.
    if (rc == kZvUndefElement) return kOk;
    if (rc != kOk) return rc;
    const std::string title = text == nullptr ? std::string() : std::string(text, size_t(n));
    if (menu) {
      std::printf("menu %s\n", title.c_str());
    } else if (sub) {
      // A submenu entry without text closes the submenu. The "end" format ignores the extra title
      // argument, which printf allows.
      std::printf(text != nullptr ? "sub %s\n" : "end\n", title.c_str());
    } else if (text == nullptr) {
      std::printf("--\n");
    } else {
      // Figures have a state function of their own; the other kinds share GetMenuEntryState.
      const int state = type == kEntryFigure ? GetPlotChoiceState(h, cursor)
                                             : GetMenuEntryState(h, cursor, 0, nullptr, 0);
      std::printf("%d %s [%d]\n", cursor, title.c_str(), state);
    }
  }
}

int FindEntry(InstanceHandle& h, char type, std::string_view title, int32_t* out) {
  return FindMenuEntryByTitle(h, type, title.data(), static_cast<int32_t>(title.size()), out);
}

// The letters :menus takes.
constexpr char kEntryKindLetters[] = {kEntryMenu, kEntryFigure, kEntryImport, kEntryAnyImport,
                                      kEntryExport, 0};

}  // namespace

bool RunMenuCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc) {
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
  const int32_t id = (*block_ref)->current_figure;
  InstanceHandle h(block_ref, id);
  int32_t entry = -1;
  if (name == ":menus") {
    // T: the kind of entries, one letter.
    const std::string_view kinds = kEntryKindLetters;
    if (rest.size() > 1 || (rest.size() == 1 && kinds.find(rest[0]) == std::string_view::npos)) {
      std::printf(":menus T: T is one letter, m menu items (the default), f figures, i titled "
                  "imports, I every import, e exports\n");
      *rc = kErrBadArg;
      return true;
    }
    *rc = ListEntries(h, rest.empty() ? kEntryMenu : rest[0]);
  } else if (name == ":menu") {
    *rc = FindEntry(h, kEntryMenu, rest, &entry);
    if (*rc == kOk) *rc = RunMenuEntry(h, entry);
  } else if (name == ":import") {
    // The title ends at the first space, and everything after it is the text to import.
    const size_t gap = rest.find(' ');
    const std::string_view given = gap == std::string_view::npos ? "" : rest.substr(gap + 1);
    std::string text;
    for (size_t i = 0; i < given.size(); ++i) {
      // A typed backslash followed by n becomes one line break, so the four characters a,
      // backslash, n, b import as three. A backslash before another character, or at the very end,
      // stays as it is.
      const bool line_break = given[i] == '\\' && i + 1 < given.size() && given[i + 1] == 'n';
      text += line_break ? '\n' : given[i];
      if (line_break) ++i;
    }
    *rc = FindEntry(h, kEntryImport, rest.substr(0, gap), &entry);
    if (*rc == kOk) *rc = RunImport(h, entry, text.data(), static_cast<int32_t>(text.size()));
  } else if (name == ":export") {
    *rc = FindEntry(h, kEntryExport, rest, &entry);
    const char* text = nullptr;
    int32_t length = 0;
    if (*rc == kOk) *rc = RunExport(h, entry, -1, &text, &length);
    if (*rc == kOk) {
      // Goes by the length and not by a terminator. Carriage returns are spelled out so that they
      // show in the output, while line feeds pass through unchanged.
      for (int32_t i = 0; i < length; ++i) {
        if (text[i] == '\r') std::fputs("\\r", stdout);
        else std::putchar(text[i]);
      }
      std::putchar('\n');
    }
  } else {
    // Not a menu command: rc is left untouched.
    return false;
  }
  return true;
}

}  // namespace kvx
