#include "app/handlers/command_prompt.h"

#include <cstring>

#include "app/handlers/draw_dispatch.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/memory_expansion.h"
#include "engine/compiler/command_text.h"
#include "engine/core/call_frame.h"
#include "engine/core/engine_services.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/core/stream.h"
#include "engine/textio/value_display.h"
#include "graphics/commands/plot_arena.h"

namespace kvx {
namespace {

constexpr int32_t kPromptChannel = 3;
constexpr int32_t kCaptureChannel = 6;
constexpr int kPollingOn = 1;

// Points the call context at the current figure and opens its list.
int EnterCurrentFigure(ZvMemoryBlock* block) {
  SetCallContext(&block->call_context, block->current_figure, block, true);
  if (block->current_figure == -1) return kOk;
  InstanceRecord* record = FindInstance(block, block->current_figure);
  if (record == nullptr) return kZvNonexistentInstance;
  BeginDisplayList(block, block->current_figure, false);
  const int32_t subplots = InstanceSubplotCount(record);
  if (block->current_subplot < 0 || block->current_subplot >= subplots)
    block->current_subplot = subplots > 0 ? subplots - 1 : 0;
  // Commands draw into the current subplot of a figure made by `figure`;
  // an application's figure belongs to its draw handlers, so there no
  // subplot is being drawn and graphics commands answer 400.
  block->subplot_being_drawn = record->figure_window != 0 ? block->current_subplot : -1;
  return kOk;
}

// Runs prepared code: resumed while it suspends when the host can stop it,
// once otherwise; a run still suspended is reported.
int RunPrepared(ZvMemoryBlock* block) {
  EngineContext* ctx = BlockEngine(block);
  ClearAllInstanceFlags(block);
  int code;
  if (block->abort_test.function != nullptr) {
    do code = ExecuteBytecode(ctx, kPollingOn);
    while (code == kErrSuspended);
  } else {
    code = ExecuteBytecode(ctx, 0);
    if (code == kErrSuspended) {
      SetErrorLocation(ctx, code, -1);
      PrintError(ctx, code, true);
    }
  }
  return code;
}

}  // namespace

int PrepareCommandContext(ZvMemoryBlock** block_ref) { return EnterCurrentFigure(*block_ref); }

namespace {

// True for the codes after which a command's frames are unwound.
bool IsCommandFailure(int code) {
  return code != kOk && code != kErrRunAgain && code != kErrDebugging;
}

// Runs the prepared code (code 500) to its end, closes the display list and
// unwinds after a failure: the command's own part, before the requests.
int RunCommandCode(ZvMemoryBlock* block, int code) {
  if (code == kErrSuspended) code = RunPrepared(block);
  EndDisplayList(block);
  if (IsCommandFailure(code)) UnwindFrames(BlockEngine(block), -1);
  return code;
}

// Serves the instances' requests after a command, enlarging the block once
// for a memory-class code.
int ServeCommandRequests(ZvMemoryBlock** block_ref) {
  const int rc = ProcessPendingRequests(block_ref);
  if (IsMemoryClassCode(rc)) (void)ExpandZvMemory(block_ref, rc);
  return rc;
}

// One attempt of a command line: the text handed to a waiting program, or
// compiled and run; the requests are not served yet.
int StartCommand(ZvMemoryBlock** block_ref, const char* text, int32_t length) {
  if (const int rc = PrepareCommandContext(block_ref); rc != kOk) return rc;
  ZvMemoryBlock* block = *block_ref;
  int code;
  if (block->command_input_state == kInputWaiting) {
    block->pending_input = text;
    block->pending_input_length = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
    block->command_input_state = kInputReady;
    code = kErrSuspended;
  } else {
    block->command_input_state = kInputIdle;
    code = ExecuteCommandLine(BlockEngine(block), text, length, true);
  }
  return RunCommandCode(block, code);
}

// The line lives in the caller's memory: what the program did not read of
// it is not kept past the command.
void ForgetPendingInput(ZvMemoryBlock* block) {
  if (block->command_input_state == kInputReady) {
    block->command_input_state = kInputIdle;
    block->pending_input = nullptr;
    block->pending_input_length = 0;
  }
}

}  // namespace

int ExecuteCommandText(ZvMemoryBlock** block_ref, const char* text, int32_t length) {
  // A command that fails for want of memory runs again in the grown block
  // when the host puts the block back as the command found it and holds its
  // messages; without the host's part it grows the block for the next one.
  for (;;) {
    BeginAttempt(*block_ref, true);
    const int code = StartCommand(block_ref, text, length);
    if (IsCommandFailure(code)) {
      bool run_again = false;
      if (IsMemoryClassCode(code)) {
        const RetryAnswer answer = RewindAttempt(*block_ref);
        run_again = ExpandZvMemory(block_ref, code) && answer == RetryAnswer::kRunAgain;
      }
      EndAttempt(*block_ref, run_again);
      if (run_again) continue;
      ForgetPendingInput(*block_ref);
      return code;
    }
    EndAttempt(*block_ref, false);
    const int rc = ServeCommandRequests(block_ref);
    ForgetPendingInput(*block_ref);
    return rc;
  }
}

int FinishCommand(ZvMemoryBlock** block_ref, int code) {
  code = RunCommandCode(*block_ref, code);
  if (IsCommandFailure(code)) {
    if (IsMemoryClassCode(code)) (void)ExpandZvMemory(block_ref, code);
    return code;
  }
  return ServeCommandRequests(block_ref);
}

int EvaluateExpressionForHost(ZvMemoryBlock** block_ref, const char* text, int32_t length,
                              EvaluationCallback callback, void* argument) {
  ZvMemoryBlock* block = *block_ref;
  int rc = EnterCurrentFigure(block);
  if (rc != kOk) return rc;
  EngineContext* ctx = BlockEngine(block);
  int values = 0;
  rc = CompileTextInCallerScope(ctx, text, length, &values);
  if (rc == kOk && values > 1) {
    (void)DiscardTextFrame(ctx);
    rc = kErrTooManyArgout;
  } else if (rc == kOk || rc == kErrSuspended) {
    rc = RunPrepared(block);
    if (rc == kOk) {
      rc = ProcessPendingRequests(block_ref);
      block = *block_ref;
      ctx = BlockEngine(block);
      if (rc == kOk && values == 1) {
        void* scratch = nullptr;
        size_t bytes = 0;
        GetBlockFreePlotSpace(block, &scratch, &bytes);
        const int32_t capacity = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
        int32_t captured = 0;
        StreamSetCapture(ctx, static_cast<uint8_t*>(scratch), capacity, &captured);
        rc = ValuePrintAndPop(ctx, kCaptureChannel);
        StreamSetCapture(ctx, nullptr, 0, nullptr);
        if (rc == kOk && callback != nullptr)
          rc = callback(ctx, 1, static_cast<const char*>(scratch), captured, argument);
      }
    } else {
      UnwindFrames(ctx, -1);
    }
  }
  EndDisplayList(block);
  return rc;
}

int RunPendingEngineWork(ZvMemoryBlock* block) { return ExecuteBytecode(BlockEngine(block), 0); }

void ShowPrompt(ZvMemoryBlock* block) {
  if (block->command_input_state == kInputWaiting) return;
  EngineContext* ctx = BlockEngine(block);
  (void)StreamWrite(ctx, kPromptChannel, IsSuspendedInDebugger(ctx) ? "D> " : "> ", -1);
}

bool IsBlockSuspendedInDebugger(ZvMemoryBlock* block) {
  return IsSuspendedInDebugger(BlockEngine(block));
}

void GetBlockFreePlotSpace(ZvMemoryBlock* block, void** out_address, size_t* out_bytes) {
  GetFreePlotSpace(BlockPlotArena(block), out_address, out_bytes);
}

}  // namespace kvx
