// A memory block built with the graphics tables and headless figure
// callbacks: command text runs on the current figure (as a plain script or
// a draw handler would run it) and the figure's display list is read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/handlers/command_prompt.h"
#include "app/handlers/host_interface.h"
#include "app/store/instances.h"
#include "graphics/commands/plot_arena.h"
#include "plotting/builtins/graphics_tables.h"
#include "tests/support/captured_output.h"

namespace kvx::testing {

struct GraphicsFixture {
  Captured captured;
  std::vector<LibraryEntry> table;
  std::unique_ptr<ApplicationHost> host;
  std::vector<std::string> requests;  // window requests as "letter id [text]"

  explicit GraphicsFixture(size_t bytes = size_t{1} << 21) {
    ApplicationHostOptions o;
    o.block_bytes = bytes;
    o.max_bytes = size_t{64} << 20;
    o.main_table = RegisterGraphicsCommandTables().main_table;
    host = std::make_unique<ApplicationHost>(o);
    EXPECT_EQ(host->init_result(), kOk);
    table = captured.Table();
    EXPECT_EQ(RegisterFunctionTable(block(), table.data()), kOk);
    EXPECT_EQ(SetWindowCallbacks(block(), &Accept, &Request, this,
                                 RegisterGraphicsCommandTables().figure_table),
              kOk);
  }

  static bool Accept(ZvMemoryBlock*, int32_t, void** view, void*) {
    *view = reinterpret_cast<void*>(uintptr_t{77});
    return true;
  }
  static bool Request(ZvMemoryBlock*, int32_t id, int letter, const char* text, int32_t*, void*,
                      void* self) {
    std::string line = std::string(1, static_cast<char>(letter)) + " " + std::to_string(id);
    if (text != nullptr) line += std::string(" ") + text;
    static_cast<GraphicsFixture*>(self)->requests.push_back(line);
    return true;
  }

  ZvMemoryBlock* block() { return host->block(); }
  EngineContext* ctx() { return BlockEngine(block()); }

  // Runs one command line on the current figure: 0 or the error code.
  int Run(const std::string& text) {
    return ExecuteCommandText(host->block_ref(), text.data(), static_cast<int32_t>(text.size()));
  }

  // Runs text as the draw handler of the current figure's subplot 0 runs:
  // a fresh list opened with that subplot's header, the call context of a
  // handler (figure context off), the list committed at the end.
  int RunInDrawHandler(const std::string& text);

  // The current figure's committed display list.
  std::vector<double> Cells() {
    double* data = nullptr;
    int32_t n = 0;
    if (!FindPlotBlock(BlockPlotArena(block()), block()->current_figure, &data, &n)) return {};
    return std::vector<double>(data, data + n);
  }

  // The cells of every element but its style cells, elements after the
  // first `skip` cells (by default the subplot header).
  std::vector<double> DataCells(size_t skip = 5);

  // The colour of each element of the kind (all kinds: -1), in list order.
  std::vector<uint32_t> ElementColours(int32_t kind = -1);

  InstanceRecord* Figure() { return FindInstance(block(), block()->current_figure); }
};

// A command and the cells it writes on a fresh figure, without the subplot
// header and without style cells.
struct CellsCase {
  const char* command;
  std::vector<double> cells;
};
// Runs each command on a fresh figure and compares its DataCells.
void ExpectCells(const std::vector<CellsCase>& cases);

}  // namespace kvx::testing
