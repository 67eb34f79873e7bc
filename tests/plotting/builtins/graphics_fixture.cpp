/*
 * Supplies the shared helpers that run commands as a draw handler would and reduce the resulting
 * display list to what tests compare. The readers walk the list element by element, stepping by
 * the header size plus the length in the header's fourth cell.
 */
#include "graphics_fixture.h"

#include "app/store/framework_errors.h"
#include "engine/compiler/command_text.h"
#include "engine/core/call_frame.h"
#include "engine/interp/interpreter_loop.h"
#include "graphics/commands/display_list.h"
#include "graphics/commands/style_record.h"
#include "graphics/render/subplot_header.h"

namespace kvx::testing {

// Opens the list, writes the subplot header and selects subplot 0 before running the text, since
// commands append to that state. The list is closed after a script error too, so elements appended
// before it remain readable.
int GraphicsFixture::RunInDrawHandler(const std::string& text) {
  ZvMemoryBlock* b = block();
  const int32_t id = b->current_figure;
  BeginDisplayList(b, id, true);
  OpenDisplayList& open = b->open_list;
  if (!AppendSubplotHeader(PlotArenaCell(BlockPlotArena(b), open.start), open.capacity, &open.fill, 0))
    return kErrPlotOverflow;
  SetCurrentSubplot(b, 0);
  SetCallContext(&b->call_context, id, b, false);
  EngineContext* c = ctx();
  int rc = ExecuteCommandLine(c, text.data(), static_cast<int32_t>(text.size()), true);
  // A suspended command line is not a failure: the bytecode run finishes it and supplies the final
  // code.
  if (rc == kErrSuspended) rc = ExecuteBytecode(c, 0);
  if (rc != kOk) UnwindFrames(c, -1);
  EndDisplayList(b);
  return rc;
}

std::vector<double> GraphicsFixture::DataCells(size_t skip) {
  const std::vector<double> all = Cells();
  std::vector<double> out;
  size_t pos = skip;
  while (pos + kElementHeaderCells <= all.size()) {
    const int32_t kind = static_cast<int32_t>(all[pos]);
    const size_t length = static_cast<size_t>(all[pos + 3]);
    const size_t style = static_cast<size_t>(ElementStyleCells(kind));
    for (size_t k = 0; k < kElementHeaderCells; ++k) out.push_back(all[pos + k]);
    // Skips the style cells but leaves the header's length unchanged, and stops at the list's end
    // if that length runs past it.
    for (size_t k = kElementHeaderCells + style; k < kElementHeaderCells + length && pos + k < all.size();
         ++k)
      out.push_back(all[pos + k]);
    pos += kElementHeaderCells + length;
  }
  return out;
}

std::vector<uint32_t> GraphicsFixture::ElementColours(int32_t kind) {
  const std::vector<double> all = Cells();
  std::vector<uint32_t> colours;
  for (size_t pos = kSubplotHeaderCells; pos + kElementHeaderCells <= all.size();
       pos += kElementHeaderCells + static_cast<size_t>(all[pos + 3])) {
    // A negative kind selects every element.
    if (kind >= 0 && all[pos] != kind) continue;
    StyleRecord s;
    LoadElementStyle(all.data(), static_cast<int32_t>(pos), false, nullptr, &s);
    colours.push_back(s.color);
  }
  return colours;
}

void ExpectCells(const std::vector<CellsCase>& cases) {
  for (const CellsCase& c : cases) {
    GraphicsFixture f;
    // A failed ASSERT_EQ leaves only this helper, skipping the remaining cases while the calling
    // test continues.
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    EXPECT_EQ(f.DataCells(), c.cells) << c.command;
  }
}

}  // namespace kvx::testing
