// Command text: text that is not part of a library (a command line, eval
// text, handler bodies, data text) compiled onto the data stack inside a
// call frame, from where the interpreter runs it; its code ends with
// OpLeaveFrame, which leaves the frame with its results.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Name of the pseudo-library that receives functions defined at the command line.
inline constexpr char kCommandLineLibrary[] = "_cli";

// Free variable slots that command text compiled in a workspace frame can
// count on; the table grows by this many at a time.
inline constexpr int kCommandTextSlotGrowth = 16;
// Descriptor words that growing a workspace leaves free for running code.
inline constexpr int kWorkspaceGrowthReserve = 1024;

// Opcodes allowed in data-only code, ended by OpEndThread (350).
extern const int16_t kDataOnlyOpcodeList[];

// Options of CompileCommandText.
struct CommandTextOptions {
  int outputs = 0;                // values the code leaves (with return_variables: 1)
  bool workspace = false;         // a new frame is a workspace frame
  bool return_variables = false;  // the result is a struct of the frame's variables
  int32_t library = 0;            // library in whose scope names resolve
  bool new_frame = false;         // the text gets a frame of its own (else the current frame's variables)
  bool resolve_pending = false;   // compile pending functions afterwards
  bool always_defer = false;      // unknown functions are resolved when called
  bool results_to_ans = false;    // unassigned results go to "ans"
  bool skip_definitions = false;  // function definitions in the text are skipped
  bool save_caller = false;       // the frame returns to the current code position
};

// Compiles text into code on the data stack in a frame ready to run (the
// code position is set to it).
[[nodiscard]] int CompileCommandText(EngineContext* ctx, const char* text, int32_t length,
                                     const CommandTextOptions& options);

// Pushes a frame with `inputs` values bound (the top inputs values) that
// runs a copy of the given code words followed by OpLeaveFrame.
[[nodiscard]] int PushCodeFrame(EngineContext* ctx, const int16_t* code, int32_t words,
                                int inputs, int outputs, int extra_slots, int32_t library,
                                bool save_caller);

// Defines the functions of a command line in "_cli" and compiles its
// statements in the base workspace: 500 when the code is ready to run (the
// caller runs the interpreter), otherwise the error, already printed.
[[nodiscard]] int ExecuteCommandLine(EngineContext* ctx, const char* text, int32_t length,
                                     bool results_to_ans);

// Compiles a list of expressions against the variables of the nearest frame
// that has variables; *out_values gets the number of values.
[[nodiscard]] int CompileTextInCallerScope(EngineContext* ctx, const char* text, int32_t length,
                                           int* out_values);

// Leaves the current frame without results.
[[nodiscard]] int DiscardTextFrame(EngineContext* ctx);

// True when the code from the current position to OpLeaveFrame only builds
// data: literals, constructors and the allowed built-ins, with arithmetic
// only in the forms the value writer writes (a complex element "1-2j" or
// "3+0j", a run "7*ones(1,5)", the two halves of a 64-bit integer), so that
// "1+1" is no data. Then marks the run as data-only and its frame as sandboxed.
bool IsDataOnlyCode(EngineContext* ctx);

// Marks a function block that is being created as sandboxed when the code
// that creates it runs data-only or sandboxed, so that data text cannot
// plant trusted code. Builders of inline functions call it.
void SandboxNewFunctionBlock(EngineContext* ctx, uint16_t* block);

}  // namespace kvx
