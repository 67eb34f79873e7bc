// The "!Morvalen" library tables with the graphics built-ins in their
// pinned places: the main table (registered by the block's initialisation)
// and the figure table (registered when the host gives its window
// callbacks). Every host builds its block with these.
#pragma once

#include <cstddef>

#include "app/store/main_table.h"

namespace kvx {

struct GraphicsCommandTables {
  const LibraryEntry* main_table;    // for InitZvMemory / ApplicationHostOptions::main_table
  const LibraryEntry* figure_table;  // for SetWindowCallbacks
};

// Both tables, built once; the rows of the framework table that no graphics
// built-in serves keep what the framework gives them.
GraphicsCommandTables RegisterGraphicsCommandTables();

// The graphics rows of each table, by name (for tests and for hosts that
// build their own tables).
const MainTableRow* GraphicsMainRows(size_t* count);
const MainTableRow* GraphicsFigureRows(size_t* count);

}  // namespace kvx
