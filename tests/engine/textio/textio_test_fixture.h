// A created engine context for stream and format tests (room for the text
// they format); hook entries come from the test support.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "tests/support/captured_output.h"
#include "tests/support/context_fixture.h"

namespace kvx {

struct TextioFixture : ContextFixture {
  explicit TextioFixture(size_t size = 1 << 20) : ContextFixture(size) {}
};

}  // namespace kvx
