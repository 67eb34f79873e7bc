// Restoring an application's data text (a ZVD file's text after its header,
// or the application's `data` block): the text is compiled into the
// function "_d_" whose results go into the instance's variables (or through
// its input handler), then the figure layout values into the figure
// built-ins. The writer of data files shares the layout table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/store/zv_memory.h"

namespace kvx {

// The name of the generated restore function.
inline constexpr char kDataRestoreFunction[] = "_d_";

// The layout statements in file order: the variable and the figure built-in
// whose value (without inputs) it holds.
struct DataLayoutItem {
  const char* variable;
  const char* builtin;
};
inline constexpr DataLayoutItem kDataLayout[] = {
    {"_plots", "subplots"},       {"_plotprops", "subplotprops"}, {"_plot3d", nullptr},
    {"_plotsync", "subplotsync"}, {"_plotpos", "subplotpos"},     {"_plotsize", "subplotsize"},
    {"_plotspring", "subplotspring"}, {"_plotparam", "subplotparam"}, {"_title", "zvtitle"},
    {"_version", "zvversion"},    {"_help", "zvhelp"},            {"_winsize", "zvwindowsize"},
};
inline constexpr int32_t kDataLayoutCount = sizeof kDataLayout / sizeof kDataLayout[0];

// The name of a name-table id, empty when it has none.
std::string NameOfId(ZvMemoryBlock* block, int32_t id);
// The dumpable user variables (ids from 107) in declaration order.
std::vector<int32_t> DumpableUserVariables(ZvMemoryBlock* block, int32_t instance);
// Runs a built-in of the registered tables by name under the instance's
// call context, the previous one kept.
[[nodiscard]] int CallUnderInstance(ZvMemoryBlock* block, int32_t instance, const char* name,
                                    int nargin, int nargout);

// Restores the data text (a data file's text or the application's `data`
// block) into the instance's variables. The text is the caller's memory,
// not the block's: the block may move during the call.
[[nodiscard]] int RestoreDataFile(ZvMemoryBlock** block_ref, int32_t instance, const char* text,
                                  int32_t length);

// Defines and compiles the restore function for the instance's data text.
[[nodiscard]] int BuildDataRestoreFunction(ZvMemoryBlock* block, int32_t instance,
                                           const char* function, const char* text,
                                           int32_t length);

// Runs the restore function and stores its results (with an input handler,
// that handler's outputs); with discard the function is removed afterwards.
// The data text is outside input: the function always runs sandboxed.
[[nodiscard]] int RunDataRestoreFunction(ZvMemoryBlock** block_ref, int32_t instance,
                                         const char* function, bool discard);

}  // namespace kvx
