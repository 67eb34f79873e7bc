// Which standard elements of the user interface (menus, the plot choice,
// the context menu, the tool bar, resizing) an application hides: the
// option bits of its userinterface record, kept in the instance record.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// Elements of the user interface that the userinterface options can hide.
enum UIElement : int32_t {
  kUIFileMenu = 1,
  kUIEditMenu = 2,
  kUIFigureMenu = 3,
  kUILayoutMenu = 4,
  kUIViewMenu = 5,
  kUIHelpMenu = 6,
  kUIPlotChoice = 7,
  kUIFigureOptions = 8,
  kUIFigureContextMenu = 9,
  kUISelectAll = 10,
  kUIToolBar = 11,
  kUIResizing = 12,
};

// True when the instance's userinterface options allow the element; false
// for another number or an instance that does not exist.
bool IsUIElementEnabled(ZvMemoryBlock* block, int32_t instance, int32_t element);

}  // namespace kvx
