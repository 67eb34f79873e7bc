#include "numeric/linalg/native/linalg_library.h"

#include "numeric/linalg/native/eig_builtins.h"
#include "numeric/linalg/native/factorization_builtins.h"
#include "numeric/linalg/native/linprog_builtins.h"
#include "numeric/linalg/native/matrix_equation_builtins.h"
#include "numeric/linalg/native/matrix_function_builtins.h"
#include "numeric/linalg/native/polynomial_builtins.h"
#include "numeric/linalg/native/riccati_builtins.h"
#include "numeric/linalg/native/svd_builtins.h"

namespace kvx {

const LibraryEntry kLinalgLibraryTable[] = {
    MakeLibraryEntry(nullptr, "!KVX", 0, 0, 0, 0),
    MakeLibraryEntry(&BuiltinEig, "eig", 1, 1, 1, 2),
    MakeLibraryEntry(&BuiltinBalance, "balance", 1, 1, 1, 2),
    MakeLibraryEntry(&BuiltinSchur, "schur", 1, 2, 1, 2),
    MakeLibraryEntry(&BuiltinHess, "hess", 1, 1, 1, 2),
    MakeLibraryEntry(&BuiltinHouseholder, "householder", 1, 1, 1, 2),
    MakeLibraryEntry(&BuiltinHouseholderApply, "householderapply", 3, 4, 1, 1),
    MakeLibraryEntry(&BuiltinQr, "qr", 1, 2, 1, 3),
    MakeLibraryEntry(&BuiltinSvd, "svd", 1, 2, 1, 3),
    MakeLibraryEntry(&BuiltinRank, "rank", 1, kAnyNamedCount, 1, 1),
    MakeLibraryEntry(&BuiltinCond, "cond", 1, 1, 1, 1),
    MakeLibraryEntry(&BuiltinPinv, "pinv", 1, kAnyNamedCount, 1, 1),
    MakeLibraryEntry(&BuiltinOrthNull, "orth", 1, kAnyNamedCount, 1, 1, 'o'),
    MakeLibraryEntry(&BuiltinOrthNull, "null", 1, kAnyNamedCount, 1, 1, 'n'),
    MakeLibraryEntry(&BuiltinNorm, "norm", 1, 2, 1, 1),
    MakeLibraryEntry(&BuiltinChol, "chol", 1, 1, 1, 1),
    MakeLibraryEntry(&BuiltinLu, "lu", 1, 1, 1, 3),
    MakeLibraryEntry(&BuiltinExpm, "expm", 1, 1, 1, 1),
    MakeLibraryEntry(&BuiltinMatrixFunction, "sqrtm", 1, 1, 1, 2, 's'),
    MakeLibraryEntry(&BuiltinMatrixFunction, "logm", 1, 1, 1, 2, 'l'),
    MakeLibraryEntry(&BuiltinMatrixFunction, "funm", 2, 2, 1, 2, 'f'),
    MakeLibraryEntry(&BuiltinRoots, "roots", 1, 2, 1, 1),
    MakeLibraryEntry(&BuiltinPoly, "poly", 1, 1, 1, 1),
    MakeLibraryEntry(&BuiltinLyap, "lyap", 2, 3, 1, 1),
    MakeLibraryEntry(&BuiltinDlyap, "dlyap", 2, 2, 1, 1),
    MakeLibraryEntry(&BuiltinRiccati, "care", 3, 5, 1, 3, 'c'),
    MakeLibraryEntry(&BuiltinRiccati, "dare", 3, 4, 1, 3, 'd'),
    MakeLibraryEntry(&BuiltinLinprog, "linprog", 3, 5, 1, 1),
    LibraryEntry{},
};

int RegisterLinalgLibrary(EngineContext* ctx) {
  return RegisterLibrary(ctx, kLinalgLibraryTable, true);
}

}  // namespace kvx
