// The menus an application declares and the parts of the user interface its
// userinterface declaration hides: enumerating the menu items, figures,
// imports and exports, their enabled and checked states (through the
// generated function "_menuFlags"), and running menu items, imports and
// exports. Entries are record offsets from the instance's header record.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

// Type letters of the enumerations: menu items, figures, titled imports,
// every import; any other letter (by custom 'e') means exports.
inline constexpr char kEntryMenu = 'm';
inline constexpr char kEntryFigure = 'f';
inline constexpr char kEntryImport = 'i';
inline constexpr char kEntryAnyImport = 'I';
inline constexpr char kEntryExport = 'e';

// State bits of an entry.
inline constexpr uint8_t kEntryEnabled = 1;
inline constexpr uint8_t kEntryChecked = 2;
// Entries of each kind whose state is kept.
inline constexpr int32_t kMenuStateEntries = 64;

// The next entry of the type after the cursor (-1 starts a fresh scan):
// an item with its title, a separator (null title), and, when the flags
// are asked for, menu starts (*begin_menu, title) and submenu starts and
// ends (*begin_submenu; an end has no title). Items before any menu come
// in a virtual menu "Settings" (cursor 0). Separators never come first, in
// a row, or without an item after them; a submenu without items is passed
// over. 0, 10041 at the end, 10042 without instance header. Every output
// may be null.
[[nodiscard]] int NextMenuEntry(InstanceHandle& instance, char type, int32_t* cursor,
                                const char** title, int32_t* title_length, bool* begin_submenu,
                                bool* begin_menu);
// The first entry of the type whose title is exactly the given one; 10041
// when none.
[[nodiscard]] int FindMenuEntryByTitle(InstanceHandle& instance, char type,
                                       const char* title, int32_t length, int32_t* out_cursor);

// Runs a menu item's handler in a new undo level (tag 6): on success a
// requested reset or language initialisation, the redraw and the watch
// handlers follow; a failure drops the level again. A cancelled handler
// counts as success.
[[nodiscard]] int RunMenuEntry(InstanceHandle& instance, int32_t entry);
[[nodiscard]] int RunMenuEntry(ZvMemoryBlock** block_ref, int32_t instance, int32_t entry);

// The state bits of a menu, import or export entry (1 for one that is
// none of them; 0 without instance header). A language record gives 3 for
// the current language, 1 for another. The states come from "_menuFlags"
// with the data text as drop data; they are kept until the instance's
// state changes (flag 0x4) or another token is given.
uint8_t GetMenuEntryState(InstanceHandle& instance, int32_t entry, uint32_t token,
                          const char* data, int32_t length);
// Calls "_menuFlags" with every user variable, _xdatatype of the data text
// and the current subplot's _param: 0 with _M, _I, _E on the value stack
// (_M on top); 121 without library or function, 402 while a handler runs.
[[nodiscard]] int RunMenuFlags(InstanceHandle& instance, const char* data, int32_t length);
// Moves the cursor to the next titled entry of the type and tells whether
// its handler uses _param; false at the end.
bool EntryUsesParam(InstanceHandle& instance, char type, int32_t* cursor);
// Whether _param is among the inputs or outputs of the entry's handler.
bool HandlerUsesParam(ZvMemoryBlock* block, int32_t instance, char type, int32_t entry);

// State bits of a figure entry in the plot choice (-2 and -3 name none).
uint8_t GetPlotChoiceState(InstanceHandle& instance, int32_t figure);

// Runs an import with the text (negative length: up to a NUL) as _xdata in
// a new undo level (tag 7); an entry followed by untitled imports runs the
// first of them, from itself on, that "_menuFlags" enables (10041 when
// none does). A second line "%ZV link ## **" stores the source instance
// and link number in the record that ran. Then redraw and watch handlers.
[[nodiscard]] int RunImport(InstanceHandle& instance, int32_t entry, const char* text,
                            int32_t length);
[[nodiscard]] int RunImport(ZvMemoryBlock** block_ref, int32_t instance, int32_t entry,
                            const char* text, int32_t length);
// The first import entry at or after `entry` that "_menuFlags" enables for
// the text; -2 when none.
int32_t ResolveImportEntry(InstanceHandle& instance, int32_t entry, const char* text,
                           int32_t length);
// Runs an export handler into the free part of the display-list area: 0
// with the text (its "%ZV xdata" line, the link line when link >= 0, then
// the data); the text stays valid until the display lists change.
// The block's data type becomes "text" unless the text starts with
// "%ZV xdata " and a double quote (typed data names its own type); nothing
// when the host keeps no host-side state.
void SetDefaultXdataType(ZvMemoryBlock* block, const char* text, int32_t length);
// The block's data type ("" when none is set or there is no host-side state).
const char* GetXdataType(ZvMemoryBlock* block);

[[nodiscard]] int RunExport(InstanceHandle& instance, int32_t entry, int32_t link,
                            const char** out_text, int32_t* out_length);
[[nodiscard]] int RunExport(ZvMemoryBlock** block_ref, int32_t instance, int32_t entry, int32_t link,
                            const char** out_text, int32_t* out_length);

}  // namespace kvx
