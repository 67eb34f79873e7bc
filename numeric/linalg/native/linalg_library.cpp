#include "numeric/linalg/native/linalg_library.h"

#include "numeric/linalg/native/eig_builtins.h"
#include "numeric/linalg/native/factorization_builtins.h"
#include "numeric/linalg/native/matrix_function_builtins.h"
#include "numeric/linalg/native/svd_builtins.h"

namespace kvx {
namespace {

constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t min_in, int8_t max_in,
                             int8_t min_out, int8_t max_out, uintptr_t selector = 0) {
  LibraryEntry e{};
  e.function = fn;
  e.selector = selector;
  for (int i = 0; name[i] != 0 && i < kLibraryNameBytes - 1; ++i) e.name[i] = name[i];
  e.min_inputs = min_in;
  e.max_inputs = max_in;
  e.min_outputs = min_out;
  e.max_outputs = max_out;
  return e;
}

}  // namespace

const LibraryEntry kLinalgLibraryTable[] = {
    Entry(nullptr, "!KVX", 0, 0, 0, 0),
    Entry(&BuiltinEig, "eig", 1, 1, 1, 2),
    Entry(&BuiltinBalance, "balance", 1, 1, 1, 2),
    Entry(&BuiltinSchur, "schur", 1, 2, 1, 2),
    Entry(&BuiltinHess, "hess", 1, 1, 1, 2),
    Entry(&BuiltinHouseholder, "householder", 1, 1, 1, 2),
    Entry(&BuiltinHouseholderApply, "householderapply", 3, 4, 1, 1),
    Entry(&BuiltinQr, "qr", 1, 2, 1, 3),
    Entry(&BuiltinSvd, "svd", 1, 2, 1, 3),
    Entry(&BuiltinRank, "rank", 1, kAnyNamedCount, 1, 1),
    Entry(&BuiltinCond, "cond", 1, 1, 1, 1),
    Entry(&BuiltinPinv, "pinv", 1, kAnyNamedCount, 1, 1),
    Entry(&BuiltinOrthNull, "orth", 1, kAnyNamedCount, 1, 1, 'o'),
    Entry(&BuiltinOrthNull, "null", 1, kAnyNamedCount, 1, 1, 'n'),
    Entry(&BuiltinNorm, "norm", 1, 2, 1, 1),
    Entry(&BuiltinChol, "chol", 1, 1, 1, 1),
    Entry(&BuiltinLu, "lu", 1, 1, 1, 3),
    Entry(&BuiltinExpm, "expm", 1, 1, 1, 1),
    Entry(&BuiltinMatrixFunction, "sqrtm", 1, 1, 1, 2, 's'),
    Entry(&BuiltinMatrixFunction, "logm", 1, 1, 1, 2, 'l'),
    Entry(&BuiltinMatrixFunction, "funm", 2, 2, 1, 2, 'f'),
    LibraryEntry{},
};

int RegisterLinalgLibrary(EngineContext* ctx) {
  return RegisterLibrary(ctx, kLinalgLibraryTable, true);
}

}  // namespace kvx
