/*
 * Decides whether a running handler must stop, from two sources: the X key map, queried afresh at
 * each poll, and flags set by SIGTERM or SIGINT. The signal handler sets two flags and writes a
 * byte to a pipe that wakes the event loop. EngineAbortKeyTest reads the stop flag, which stays
 * set until EndHandlerStop, while TakeTerminationRequest consumes the close flag.
 * InstallTerminationSignals has to run before WatchTerminationSignals, whose notifier needs the
 * pipe it makes.
 */
#include "host/platform/abort_key.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdlib>

#include <xcb/xcb.h>

namespace kvx {
namespace {

constexpr uint32_t kKeysymControlL = 0xffe3, kKeysymControlR = 0xffe4;
constexpr uint32_t kKeysymPause = 0xff13, kKeysymBreak = 0xff6b;

// The key map holds one bit per key code: code 37 is bit 5 of byte 4. Code 0 stands for a key that
// was not found, so it never counts as down.
bool KeyDown(const uint8_t keymap[32], uint8_t code) {
  return code != 0 && (keymap[code >> 3] & (1u << (code & 7u))) != 0;
}

// The key codes whose first keysyms are the Control and Pause/Break keys.
AbortKeyCodes FindAbortKeyCodes(xcb_connection_t* conn) {
  AbortKeyCodes codes;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
  if (count <= 0) return codes;
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
      conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, static_cast<uint8_t>(count)),
      nullptr);
  if (reply == nullptr) return codes;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int per = reply->keysyms_per_keycode;
  const int n = xcb_get_keyboard_mapping_keysyms_length(reply);
  // Each key code owns `per` consecutive keysyms, so the row of code first + k starts at k * per.
  // The last test stops before a row that the reply does not hold in full.
  for (int k = 0; per > 0 && k < count && (k + 1) * per <= n; ++k) {
    for (int j = 0; j < per; ++j) {
      const uint32_t sym = syms[k * per + j];
      const uint8_t code = static_cast<uint8_t>(first + k);
      if (sym == kKeysymControlL) codes.control[0] = code;
      if (sym == kKeysymControlR) codes.control[1] = code;
      // Pause keeps the first key code that carries it; the other three slots keep the last one
      // found. When Pause and Break share a key, both slots hold the same code.
      if (sym == kKeysymPause && codes.pause[0] == 0) codes.pause[0] = code;
      if (sym == kKeysymBreak) codes.pause[1] = code;
    }
  }
  std::free(reply);
  return codes;
}

struct AbortKeyState {
  bool looked_up = false;
  xcb_connection_t* conn = nullptr;
  AbortKeyCodes codes;
};

AbortKeyState& State() {
  static AbortKeyState state;  // the application's one X connection
  return state;
}

}  // namespace

bool AbortKeysDown(const uint8_t keymap[32], const AbortKeyCodes& codes) {
  const bool control = KeyDown(keymap, codes.control[0]) || KeyDown(keymap, codes.control[1]);
  const bool pause = KeyDown(keymap, codes.pause[0]) || KeyDown(keymap, codes.pause[1]);
  return control && pause;
}

bool AbortKeyHeld() {
  AbortKeyState& s = State();
  if (!s.looked_up) {
    // Set before the lookup, so a lookup that finds no connection is not repeated. The first call
    // therefore has to come after the QGuiApplication exists.
    s.looked_up = true;
    auto* x11 = qGuiApp == nullptr ? nullptr
                                   : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr) s.conn = x11->connection();
    if (s.conn != nullptr) s.codes = FindAbortKeyCodes(s.conn);
  }
  if (s.conn == nullptr) return false;
  // The reply is allocated by xcb and owned by the caller, hence the free below. A failed query
  // counts as not held, so the handler runs on.
  xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(s.conn, xcb_query_keymap(s.conn), nullptr);
  if (reply == nullptr) return false;
  const bool down = AbortKeysDown(reply->keys, s.codes);
  std::free(reply);
  return down;
}

namespace {

// Set by the signal handler, which may do nothing but store them and write
// one byte to the pipe that wakes the event loop.
volatile std::sig_atomic_t g_stop_handler = 0;
volatile std::sig_atomic_t g_close_program = 0;
// The self-pipe: the handler writes its end, the event loop watches the
// other. -1 before InstallTerminationSignals made it.
volatile std::sig_atomic_t g_wake_read = -1;
volatile std::sig_atomic_t g_wake_write = -1;

void OnTerminationSignal(int) {
  g_stop_handler = 1;
  g_close_program = 1;
  // write may change errno, and the interrupted code may be about to read it.
  const int saved = errno;
  if (g_wake_write >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    (void)!write(g_wake_write, &byte, 1);
  }
  errno = saved;
}

void DrainWakePipe() {
  char bytes[64];
  // The read end is non-blocking: read returns -1 once the pipe is empty, which ends the loop
  // instead of stalling the event loop.
  while (g_wake_read >= 0 && read(g_wake_read, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

bool EngineAbortKeyTest(uintptr_t) {
  // Until the program closes, every handler stops: an interrupted init
  // handler would otherwise start again at the next draw.
  if (g_stop_handler != 0) return true;
  return AbortKeyHeld();
}

void InstallTerminationSignals() {
  // A second call keeps the existing pipe, so a notifier already watching it stays valid.
  if (g_wake_read < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      g_wake_read = ends[0];
      g_wake_write = ends[1];
    }
  }
  struct sigaction action {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, restartable system calls resume after the signal instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  (void)sigaction(SIGTERM, &action, nullptr);
  (void)sigaction(SIGINT, &action, nullptr);
}

std::unique_ptr<QSocketNotifier> WatchTerminationSignals(std::function<void()> on_signal) {
  if (g_wake_read < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(g_wake_read, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated,
                   [on_signal = std::move(on_signal)] {
                     // The pipe is emptied before the flag is tested. A signal arriving in between
                     // leaves a new byte and the notifier fires again; in the reverse order its
                     // wake-up could be drained unseen.
                     DrainWakePipe();
                     if (TakeTerminationRequest()) on_signal();
                   });
  return notifier;
}

bool TakeTerminationRequest() {
  if (g_close_program == 0) return false;
  // Signals that arrive before this point merge into one request. The stop flag is left alone, so
  // handlers go on being stopped while the program closes.
  g_close_program = 0;
  return true;
}

void EndHandlerStop() { g_stop_handler = 0; }

void RequestTermination() { OnTerminationSignal(SIGTERM); }

bool TerminationPending() { return g_close_program != 0; }

}  // namespace kvx
