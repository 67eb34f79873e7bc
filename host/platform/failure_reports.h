// Which handler failures the desktop program shows. A failure's message is
// shown once: the same message again while the instance's variables (its
// data, and the figure state the framework keeps among them) hold the same
// values is the same failure met by another redraw (a paint, a tick, a
// click), and shows nothing new. Other data or another figure layout that
// fails alike is a new failure.
#pragma once

#include <cstdint>
#include <string>

#include "app/store/zv_memory.h"

namespace kvx {

// The failure shown last and the state it was shown over.
struct ShownFailure {
  std::string message;  // empty: none shown yet
  uint64_t state = 0;
};

// A hash of every variable's value at the instance's current level, 0
// without block or variable section.
uint64_t InstanceStateHash(ZvMemoryBlock* block, int32_t instance);

// What the error channels received since they were last read, as one
// failure: trailing blanks and line ends dropped, and a text that is one
// message written several times (redraws that failed alike before it was
// read) cut to one copy of it.
std::string OneFailureText(std::string written);

// True when the message over the state is not the failure shown last; it
// then becomes the one shown last. An empty message is never new.
bool TakeNewFailure(ShownFailure* last, const std::string& message, uint64_t state);

}  // namespace kvx
