// The one application object that fonts and dialogs need, made on first
// use with the offscreen platform (no display is needed).
#pragma once

#include <QApplication>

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

}  // namespace kvx::testing
