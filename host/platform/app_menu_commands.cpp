/*
 * Runs the menu commands of an application and works out whether their items are enabled and
 * checked. A command id is looked up in the MenuTables, and the kind of the record found selects
 * the action: a menu entry, a language change, an import from the clipboard or an export to it.
 * Plot choices work the same way from a table of their own. Running a command searches up to the
 * table's capacity, whereas updating an item looks only at the first kStatefulRecords records.
 */
#include "host/platform/app_menu_commands.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/menus/menus.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"

namespace kvx {
namespace {

// Records whose items get their state from the framework.
constexpr int kStatefulRecords = 64;

// The first record with the id and a kind in the item-to-language range wins; records of other
// kinds are passed over even when their id matches. The limit caps the search, not the number of
// matches.
const MenuCommandEntry* FindCommand(const MenuTables& t, int id, int limit) {
  const int n = t.command_count < limit ? t.command_count : limit;
  for (int i = 0; i < n; ++i)
    if (t.commands[i].command_id == id && t.commands[i].kind >= kMenuEntryItem &&
        t.commands[i].kind <= kMenuEntryLanguage)
      return &t.commands[i];
  return nullptr;
}

const PlotChoiceEntry* FindPlot(const MenuTables& t, int id, int limit) {
  const int n = t.plot_count < limit ? t.plot_count : limit;
  for (int i = 0; i < n; ++i)
    if (t.plots[i].command_id == id) return &t.plots[i];
  return nullptr;
}

void SetState(uint8_t bits, CommandState* state) {
  state->enabled = (bits & kEntryEnabled) != 0;
  state->checked = (bits & kEntryChecked) != 0;
}

}  // namespace

// Gives the clipboard text as Latin-1 up to its first zero byte; characters outside Latin-1 do not
// survive. *has_text describes the whole text, so it can be true with no bytes returned, when the
// text starts with a zero.
QByteArray ClipboardBytes(bool* has_text) {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = clipboard != nullptr ? clipboard->text() : QString();
  *has_text = !text.isNull() && !text.isEmpty();
  QByteArray bytes = text.toLatin1();
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return bytes;
}

uint32_t ClipboardTextHash(const char* bytes, int32_t length) {
  uint32_t hash = 0;
  for (int32_t i = 0; i < length && bytes[i] != 0; ++i) {
    // Rotates left by one bit, then mixes in the byte, so the order of bytes matters: "a" gives
    // 0x61, and "ab" gives 0xC2 ^ 0x62 = 0xA0.
    hash = (hash << 1) | (hash >> 31);
    // Going through signed char fixes the result on platforms where plain char is unsigned. A byte
    // from 0x80 up is sign-extended: 0xE9 mixes in 0xFFFFFFE9 and so flips the upper bits too.
    hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
  }
  return hash;
}

bool CopyTextToClipboard(const char* bytes, int32_t length) {
  QByteArray out;
  out.reserve(length + 1);
  for (int32_t i = 0; i < length; ++i) {
    // A line feed after another character gets a carriage return unless it has one: "a\nb" becomes
    // "a\r\nb", and "a\r\nb" stays as it is.
    if (bytes[i] == '\n' && i > 0 && bytes[i - 1] != '\r') out.append('\r');
    out.append(bytes[i]);
  }
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromLatin1(out));
  return true;
}

int RunAppMenuCommand(InstanceHandle& instance, const MenuTables& tables, int id) {
  const MenuCommandEntry* e = FindCommand(tables, id, MenuTables::kCapacity);
  // An unknown id or an instance without a block is nothing to do, not an error.
  if (e == nullptr || instance.block() == nullptr) return kOk;
  switch (e->kind) {
    case kMenuEntryItem:
      return RunMenuEntry(instance, e->entry_offset);
    case kMenuEntryLanguage:
      return SetCurrentLanguage(instance.block(), instance.id(), e->entry_offset);
    case kMenuEntryImport: {
      bool has_text = false;
      const QByteArray bytes = ClipboardBytes(&has_text);
      // Without clipboard text the import is not started. Otherwise `bytes` has to live until
      // RunImport returns, since it gets a pointer into it.
      if (!has_text) return kOk;
      return RunImport(instance, e->entry_offset, bytes.constData(),
                       static_cast<int32_t>(bytes.size()));
    }
    default: {
      const char* text = nullptr;
      int32_t length = 0;
      // A failed export returns before the copy, so the clipboard keeps its earlier content.
      if (const int rc = RunExport(instance, e->entry_offset, -1, &text, &length);
          rc != kOk)
        return rc;
      (void)CopyTextToClipboard(text, length);
      return kOk;
    }
  }
}

bool UpdateAppMenuItem(InstanceHandle& h, const MenuTables& tables, int id, CommandState* state) {
  ZvMemoryBlock* block = h.block();
  // False means that the id is outside the application menu range. An id inside it answers true
  // even without a record among those searched, and *state is then left as the caller set it.
  if (id < kFirstAppMenuId || id > kLastAppMenuId) return false;
  const MenuCommandEntry* e = FindCommand(tables, id, kStatefulRecords);
  if (e == nullptr) return true;
  if (block == nullptr) {
    SetState(0, state);
    return true;
  }
  bool has_text = false;
  const QByteArray bytes = ClipboardBytes(&has_text);
  const int32_t length = static_cast<int32_t>(bytes.size());
  // Without text the state query gets hash 0, a null pointer and length 0, which keeps the three
  // arguments consistent.
  const uint32_t hash = has_text ? ClipboardTextHash(bytes.constData(), length) : 0;
  SetState(GetMenuEntryState(h, e->entry_offset, hash,
                             has_text ? bytes.constData() : nullptr, has_text ? length : 0),
           state);
  return true;
}

int RunPlotChoiceCommand(InstanceHandle& instance, const MenuTables& tables, int id) {
  const PlotChoiceEntry* e = FindPlot(tables, id, MenuTables::kCapacity);
  if (e == nullptr || instance.block() == nullptr) return kOk;
  // The draw follows even when the choice failed; its own result is dropped, so the caller gets
  // the code of ChoosePlot.
  const int rc = ChoosePlot(instance, e->figure_offset);
  (void)DispatchDraw(instance);
  return rc;
}

bool UpdatePlotChoiceItem(InstanceHandle& h, const MenuTables& tables, int id,
                          CommandState* state) {
  if (id < kPlotRemoveId || id > kLastPlotChoiceId) return false;
  // The remove item has no record in the plot table, so it skips the lookup and asks for its state
  // with -3 in place of a figure offset.
  int32_t figure = -3;
  if (id != tables.remove_id) {
    const PlotChoiceEntry* e = FindPlot(tables, id, kStatefulRecords);
    if (e == nullptr) return true;
    figure = e->figure_offset;
  }
  SetState(GetPlotChoiceState(h, figure), state);
  return true;
}

}  // namespace kvx
