/*
 * Backs a context with 64-bit words, rounding up: 65537 bytes take 8193 words.
 */
#include "tests/support/context_fixture.h"

#include <gtest/gtest.h>

#include "engine/core/error_codes.h"

namespace kvx {

ContextFixture::ContextFixture(size_t size) : words_((size + 7) / 8) {
  EXPECT_EQ(CreateEngineContext(words_.data(), size, &ctx), kOk);
}

}  // namespace kvx
