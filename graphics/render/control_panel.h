// The control panel of a subplot: rows of panel text, sliders, buttons,
// check boxes, radio buttons, popup menus and text fields in columns set by
// tab stops (or vertical sliders side by side), scrolled when they do not
// fit, drawn as grey bevelled widgets. Each control writes its on-screen
// geometry into its element's layout cells, also in layout-only mode.
#pragma once

#include <cstdint>

#include "graphics/commands/display_list.h"
#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"
#include "numeric/control/loci/plane_rect.h"

namespace kvx {

// The x of column c between x0 and x1: equal columns (80 pixels at most
// when they do not fit) without tab stops, else the tab positions, spaced
// as the last two beyond the last one.
double PanelColumnX(double x0, double x1, int32_t columns, const double* tabs, int32_t tab_count,
                    int32_t column);

// The fields of a tab- and newline-separated text through slot 5, one
// column per tab and one row step per line feed from the first row's y.
void DrawPanelText(double x0, double x1, double y, double row_step, int32_t columns,
                   const double* tabs, int32_t tab_count, const char* text, int32_t length,
                   const DeviceCallbacks* cb, void* device);

// Places the first of `rows` rows in *cursor, centred in the plot
// rectangle; a panel that does not fit scrolls: the scale's y axis state,
// upper limit and pixel offset (x for a vertical panel) hold the scroll.
void LayoutControlPanel(bool vertical, ScaleObject* s, double line_height, int32_t rows,
                        double* cursor);

// The scroll state and extent the last layout of an overflowing panel left
// in the x and y axes of a subplot without a plotted scale. A redraw returns
// those axes to automatic limits before the draw handler runs; a panel
// that gets no data puts them back, so that a scroll started before the
// next layout still moves within the panel's extent.
struct PanelScrollState {
  bool kept[2] = {false, false};
  int32_t state[2] = {0, 0};
  double extent[2] = {0, 0};
};
PanelScrollState KeepPanelScroll(const ScaleObject& s);
// Puts the kept state back when both axes are as the reset left them (no
// data drawn, no limits given).
void PutBackPanelScroll(ScaleObject* s, const PanelScrollState& kept);

// A slider row of a panel: where it lies, its values and how it looks.
struct SliderRow {
  bool vertical = false;
  double nearBound = 0, farBound = 0;  // the panel's extent along the row
  double y = 0;                        // the row's centre across it
  int32_t columns = 0;
  const double* tabs = nullptr;
  int32_t tabCount = 0;
  int32_t column = 0;  // the label's column; the track spans the next two
  double gap = 0;
  double lineHeight = 0;
  const double* thumbs = nullptr;  // one value per thumb
  int32_t thumbCount = 0;
  double min = 0, max = 0;
  bool logarithmic = false;  // kind 66
  const char* label = nullptr;
  int32_t labelLength = 0;
  const StyleRecord* style = nullptr;
  const double* thumbColours = nullptr;  // one colour cell per thumb
};

// Where a slider's track lies, for the hit test.
struct SliderTrack {
  double start = 0, end = 0, top = 0, bottom = 0;
};

// A slider row: its label, the pressed track between columns c + 1 and
// c + 2 and a thumb per value within [min, max] (logarithmic positions for
// kind 66). The track goes to *track; layout-only stops there.
void DrawSliderControl(const SliderRow& row, SliderTrack* track, bool layout_only,
                       const ScaleObject* s, const DeviceCallbacks* cb, void* device);

// A raised or pressed grey bevelled box through slot 9, or without it the
// closed rectangle through slot 2 (white fill, then the style).
void DrawBevelBox(double x0, double x1, double y0, double y1, const StyleRecord* style,
                  bool pressed, const ScaleObject* s, const DeviceCallbacks* cb, void* device);

// True for a check box or radio button text without a tab (one line of
// `button`): it is one control in column 1 whose own text is the whole
// text, with an empty row label, so that its box or circle is drawn.
bool IsSingleButtonText(char kind, const char* text, int32_t length);

// A row of push buttons ('b'), check boxes ('c') or radio buttons ('r'):
// where it lies, its value and its text.
struct ButtonRow {
  double x0 = 0, x1 = 0;  // the panel's x extent
  double y = 0;           // the row's centre
  int32_t columns = 0;
  const double* tabs = nullptr;
  int32_t tabCount = 0;
  double halfHeight = 0;
  char kind = 'b';
  int32_t value = 0;  // the pressed button (a bit mask for check boxes)
  const char* text = nullptr;
  int32_t length = 0;
  const StyleRecord* style = nullptr;
};

// Where a button row lies, for the hit test.
struct ButtonRowExtent {
  double columnCount = 0, top = 0, bottom = 0;
};

// The row label, then one button per tab-separated field of the text in
// columns 1, 2, ..; the column count and the row's top and bottom go to
// *extent.
void DrawButtonControls(const ButtonRow& row, ButtonRowExtent* extent, bool layout_only,
                        const ScaleObject* s, DeviceRef dev);

// A popup menu row: its label, the items (zero-terminated texts one after
// another), the selected item and, when open, the highlighted one.
struct PopupMenuRow {
  double x0 = 0, x1 = 0;  // the panel's x extent
  double y = 0;           // the row's centre
  double menuX = 0;       // the left edge of the menu's box
  double gap = 0;
  const char* label = nullptr;
  int32_t labelLength = 0;
  const char* items = nullptr;
  int32_t itemsLength = 0;
  int32_t selected = 0;      // from 0
  int32_t highlighted = -1;  // from 0, or -1 when the menu is closed
  int32_t itemCount = 0;
  uint32_t colour = 0;
};

// The label and a bevelled box at menuX showing the selected item, or, when
// open, every item with the highlighted one on a bar. The closed box goes to
// *box (left, right, top, bottom).
void DrawPopupMenuControl(const PopupMenuRow& menu, PlaneRect* box, bool layout_only,
                          const ScaleObject* s, DeviceRef dev);

// A text field row: its label in column c and its value in a white box over
// columns c + 1 to c + 2. text holds the label and the value, each ending in
// a zero byte; the selection or caret is drawn when 0 <= selectionStart.
struct TextFieldRow {
  double x0 = 0, x1 = 0;  // the panel's x extent
  double y = 0;           // the row's centre
  int32_t columns = 0;
  const double* tabs = nullptr;
  int32_t tabCount = 0;
  int32_t column = 0;
  double lineHeight = 0;
  const char* text = nullptr;
  int32_t selectionStart = -1;
  int32_t selectionEnd = -1;
  const StyleRecord* style = nullptr;
};

// Draws the field right-aligned in its box; the box goes to *box when it is
// not null.
void DrawTextFieldControl(const TextFieldRow& field, PlaneRect* box, bool layout_only,
                          DeviceRef dev);

// The closed rectangle (x0, y0), (x1, y0), (x1, y1), (x0, y1) through slot 2.
void DrawRectOutline(double x0, double x1, double y0, double y1, const StyleRecord* style,
                     const DeviceCallbacks* cb, void* device);

// The panel of one subplot while the renderer draws it: the counts of the
// pre-pass, the row cursor, the tab stops in force and the open popup menu
// kept for the end.
struct ControlPanel {
  double lineHeight = 0;  // lh
  double gap = 0;         // g
  int32_t rows = 0;
  int32_t columns = 1;
  bool vertical = false;
  double cursor = 0;      // the current row: a y, or an x in a vertical panel
  bool laidOut = false;
  const double* tabs = nullptr;
  int32_t tabCount = 0;
  int32_t deferredMenu = -1;  // list position of the open popup menu
  double deferredCursor = 0;
  double deferredMenuX = 0;   // its column-1 x when it was met
  int32_t focusedElement = -1;  // list position of the edited text field
  int32_t selectionStart = -1;
  int32_t selectionEnd = -1;
};

// Pre-pass: counts the rows and columns of a panel element (kinds 57, 65 to
// 71) and takes the vertical switch of kind 73.
void CountPanelElement(ControlPanel* panel, const ElementView& e);

// Main walk: draws (or only lays out) a panel element of kind 57 or 65 to
// 72 and writes its layout cells into `cells`, the list the view reads.
// False for the other kinds.
bool DrawPanelElement(ControlPanel* panel, double* cells, const ElementView& e, bool layout_only,
                      ScaleObject* s, const DeviceCallbacks* cb, void* device);

// After the walk: the open popup menu, on top of everything.
void DrawDeferredMenu(const ControlPanel& panel, double* cells, const DisplayListView& list,
                      ScaleObject* s, const DeviceCallbacks* cb, void* device);

// The "..." marks above and below a scrolled panel of a subplot without a
// plotted scale.
void DrawPanelScrollMarks(const ControlPanel& panel, const ScaleObject* s,
                          const DeviceCallbacks* cb, void* device);

}  // namespace kvx
