// The items the menu-bar builder adds for the application, run and updated
// through the MenuTables: a menu item runs its handler, a language becomes
// current, "Paste As" hands the clipboard's text to an import handler,
// "Copy As" puts an export handler's text on the clipboard, and a figure of
// the plot choice goes to the selected subplots. The clipboard holds plain
// text, taken byte for byte as Latin-1 (one byte per character).
#pragma once

#include <QByteArray>

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"
#include "host/platform/commands.h"
#include "host/platform/menu_bar.h"

namespace kvx {

// 0 or the framework's code; an id no record carries runs nothing (0).
[[nodiscard]] int RunAppMenuCommand(InstanceHandle& instance, const MenuTables& tables, int id);
// Enabled and checked from the framework; an id not among the first 64
// records keeps the default state (enabled, unchecked). False when the id
// is none of the table's.
bool UpdateAppMenuItem(InstanceHandle& instance, const MenuTables& tables, int id,
                       CommandState* state);
[[nodiscard]] int RunPlotChoiceCommand(InstanceHandle& instance, const MenuTables& tables,
                                       int id);
bool UpdatePlotChoiceItem(InstanceHandle& instance, const MenuTables& tables, int id,
                          CommandState* state);

// The clipboard's text as bytes up to its first zero byte; empty when it
// holds no text (*has_text false).
QByteArray ClipboardBytes(bool* has_text);
// Puts the bytes on the clipboard as text, a carriage return written
// before every line feed after the first byte that lacks one.
bool CopyTextToClipboard(const char* bytes, int32_t length);
// The clipboard text's hash: per byte, rotate left by one and exclusive-or
// the byte taken as a signed 8-bit value.
uint32_t ClipboardTextHash(const char* bytes, int32_t length);

}  // namespace kvx
