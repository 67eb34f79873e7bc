// The one application object that fonts and dialogs need, made on first
// use with the offscreen platform (no display is needed).
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

namespace kvx::testing {

inline void EnsureQtApplication() {
  if (QApplication::instance() != nullptr) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "test_host_platform";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

// Rounds of ProcessEventsUntil before a condition that never comes is given
// up as hung: each round waits 20 ms, so about a minute in all.
inline constexpr int kHangRounds = 3000;

// Lets the application take its events until done() holds, checked before
// each round; a round runs the event loop for 20 ms, so that events the X
// server or a timer hands over late still come. False when done() still
// fails after `rounds` rounds.
template <typename Done>
bool ProcessEventsUntil(Done done, int rounds = kHangRounds) {
  for (int round = 0; round < rounds; ++round) {
    if (done()) return true;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

}  // namespace kvx::testing
