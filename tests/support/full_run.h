// Whether this is a full run (KVX_FULL_TESTS set to anything but "" or "0",
// as scripts/test --full does): the slowest cases then also run their large
// sizes, which the default run leaves out.
#pragma once

namespace kvx::testing {

bool FullTestRun();

}  // namespace kvx::testing
