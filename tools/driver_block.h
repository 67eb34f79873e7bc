// The memory block of the headless programs (zvrun, zvpack): an
// ApplicationHost set up as the runtime's, with channel 1 on stdout and
// channels 2 and 3 on stderr (LF line ends), a steady clock and no windows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/application_host.h"
#include "host/runtime_setup.h"

namespace kvx {

inline constexpr int kDriverTimerSlots = 6;

struct DriverHost {
  std::unique_ptr<RuntimeLibraries> libraries;  // outlives the block
  std::unique_ptr<ApplicationHost> app;
  double timers[kDriverTimerSlots] = {};
};

// Creates the block and sets it up; 0 or the first error.
[[nodiscard]] int SetUpDriverHost(DriverHost* host, const ApplicationHostOptions& options);

// The options every driver block starts from.
ApplicationHostOptions DriverHostOptions();

// Loads the application file (its name without folder is the application's
// name, the source kept; a ZVD data file loads its application from the
// file's folder) and makes it the current figure.
[[nodiscard]] int LoadDriverApplication(DriverHost* host, const std::string& path);

}  // namespace kvx
