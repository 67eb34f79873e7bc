/*
 * Reads the environment afresh on each call; "00" still counts as set.
 */
#include "tests/support/full_run.h"

#include <cstdlib>
#include <cstring>

namespace kvx::testing {

bool FullTestRun() {
  const char* v = std::getenv("KVX_FULL_TESTS");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

}  // namespace kvx::testing
