// The abort key test: Ctrl+Break (Control with Pause or Break) held down,
// read from the X server's key map. No events are processed while a handler
// runs, so the key state is asked for directly at each poll. Without an X
// connection (the offscreen platform) the key is never down.
#pragma once

#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <memory>

namespace kvx {

// True when a Control key and the Pause/Break key are both down now. The
// connection and key codes are looked up on first use.
bool AbortKeyHeld();
// The abort-test callback (argument unused): the abort key, or a
// termination signal not yet seen by the test.
bool EngineAbortKeyTest(uintptr_t argument);

// SIGTERM and SIGINT ask the program to end: the running handler, and any
// started before the program's windows are gone (an interrupted init
// handler would start again at the next draw), stops at its next abort
// test, and the program closes through its normal path when
// TakeTerminationRequest answers true.
void InstallTerminationSignals();
// The signal handler also wakes the event loop through a pipe: the
// notifier runs on_signal in whatever loop runs then (a modal dialog's
// included) when TakeTerminationRequest answers true. Null before
// InstallTerminationSignals; the watch ends with the notifier.
std::unique_ptr<QSocketNotifier> WatchTerminationSignals(std::function<void()> on_signal);
// True once after each termination signal.
bool TakeTerminationRequest();
// Handlers run again without being stopped (the program's end, whose
// terminate handlers run as usual).
void EndHandlerStop();
// What a termination signal does, for tests: both requests set.
void RequestTermination();
// True from a termination signal until TakeTerminationRequest: messages
// then go to standard error only, no dialog waits for an answer.
bool TerminationPending();

// True when the 32-byte X key map holds a Control key and Pause/Break down;
// the key codes are those of the keyboard mapping (0 = none).
struct AbortKeyCodes {
  uint8_t control[2] = {0, 0};
  uint8_t pause[2] = {0, 0};
};
bool AbortKeysDown(const uint8_t keymap[32], const AbortKeyCodes& codes);

}  // namespace kvx
