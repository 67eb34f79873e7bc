// The LAPACK and BLAS routines are found by name in the libraries loaded at
// the first call: every routine of the table (the deprecated ones where the
// build found them) is the library's routine of that name.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "numeric/linalg/lapack/lapack_routines.h"

namespace kvx {
namespace {

struct Row {
  LapackRoutineId id;
  const char* name;
};

constexpr Row kRows[] = {
#define KVX_LAPACK_ROUTINE(result, name, parameters) {LapackRoutineId::name, #name},
#include "numeric/linalg/lapack/lapack_routines.def"
#undef KVX_LAPACK_ROUTINE
};

// A deprecated routine the installed libraries lack is never called.
bool Expected(const char* name) {
  const std::string n = name;
  if (n == "dgegv_") return KVX_LAPACK_HAS_DGEGV != 0;
  if (n == "zgegv_") return KVX_LAPACK_HAS_ZGEGV != 0;
  if (n == "dgeqpf_") return KVX_LAPACK_HAS_DGEQPF != 0;
  if (n == "zgeqpf_") return KVX_LAPACK_HAS_ZGEQPF != 0;
  return true;
}

TEST(LapackLoader, EveryRoutineIsTheLibrarysRoutineOfItsName) {
  static_assert(std::size(kRows) == static_cast<size_t>(LapackRoutineId::kCount));
  int found = 0;
  for (const Row& row : kRows) {
    if (!Expected(row.name)) continue;
    void* address = LapackRoutineAddress(row.id);
    Dl_info info{};
    ASSERT_NE(dladdr(address, &info), 0) << row.name;
    ASSERT_NE(info.dli_sname, nullptr) << row.name;
    EXPECT_STREQ(info.dli_sname, row.name);
    ++found;
  }
  EXPECT_GE(found, static_cast<int>(std::size(kRows)) - 4);
}

}  // namespace
}  // namespace kvx
