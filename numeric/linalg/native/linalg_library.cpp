/*
 * Maps the script-level linear-algebra names to their C++ entry points and hands that map to the
 * engine's registry. RegisterLinalgLibrary passes the table on as it stands; the functions it
 * points to do the work when a script calls a name. Several names can share one function, and then
 * the last value of the row, a selector character, tells that function which name was called. The
 * table opens with the library marker and closes with an empty entry, so new rows belong between
 * the two.
 */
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

// The four numbers in a row are the least and greatest input count, then the least and greatest
// output count: qr with {1, 2, 1, 3} takes A and an optional flag and gives up to three results.
// The built-ins work out stack depths from nargin, so a wider range here needs matching code
// there.
const LibraryEntry kLinalgLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "eig", {1, 1, 1, 2}, &BuiltinEig),
    LibraryRow(RowKind::kBuiltin, "balance", {1, 1, 1, 2}, &BuiltinBalance),
    LibraryRow(RowKind::kBuiltin, "schur", {1, 2, 1, 2}, &BuiltinSchur),
    LibraryRow(RowKind::kBuiltin, "hess", {1, 1, 1, 2}, &BuiltinHess),
    LibraryRow(RowKind::kBuiltin, "householder", {1, 1, 1, 2}, &BuiltinHouseholder),
    LibraryRow(RowKind::kBuiltin, "householderapply", {3, 4, 1, 1}, &BuiltinHouseholderApply),
    LibraryRow(RowKind::kBuiltin, "qr", {1, 2, 1, 3}, &BuiltinQr),
    LibraryRow(RowKind::kBuiltin, "svd", {1, 2, 1, 3}, &BuiltinSvd),
    LibraryRow(RowKind::kBuiltin, "rank", {1, kAnyNamedCount, 1, 1}, &BuiltinRank),
    LibraryRow(RowKind::kBuiltin, "cond", {1, 1, 1, 1}, &BuiltinCond),
    LibraryRow(RowKind::kBuiltin, "pinv", {1, kAnyNamedCount, 1, 1}, &BuiltinPinv),
    LibraryRow(RowKind::kBuiltin, "orth", {1, kAnyNamedCount, 1, 1}, &BuiltinOrthNull, 'o'),
    LibraryRow(RowKind::kBuiltin, "null", {1, kAnyNamedCount, 1, 1}, &BuiltinOrthNull, 'n'),
    LibraryRow(RowKind::kBuiltin, "norm", {1, 2, 1, 1}, &BuiltinNorm),
    LibraryRow(RowKind::kBuiltin, "chol", {1, 1, 1, 1}, &BuiltinChol),
    LibraryRow(RowKind::kBuiltin, "lu", {1, 1, 1, 3}, &BuiltinLu),
    LibraryRow(RowKind::kBuiltin, "expm", {1, 1, 1, 1}, &BuiltinExpm),
    LibraryRow(RowKind::kBuiltin, "sqrtm", {1, 1, 1, 2}, &BuiltinMatrixFunction, 's'),
    LibraryRow(RowKind::kBuiltin, "logm", {1, 1, 1, 2}, &BuiltinMatrixFunction, 'l'),
    LibraryRow(RowKind::kBuiltin, "funm", {2, 2, 1, 2}, &BuiltinMatrixFunction, 'f'),
    LibraryRow(RowKind::kBuiltin, "roots", {1, 2, 1, 1}, &BuiltinRoots),
    LibraryRow(RowKind::kBuiltin, "poly", {1, 1, 1, 1}, &BuiltinPoly),
    LibraryRow(RowKind::kBuiltin, "lyap", {2, 3, 1, 1}, &BuiltinLyap),
    LibraryRow(RowKind::kBuiltin, "dlyap", {2, 2, 1, 1}, &BuiltinDlyap),
    LibraryRow(RowKind::kBuiltin, "care", {3, 5, 1, 3}, &BuiltinRiccati, 'c'),
    LibraryRow(RowKind::kBuiltin, "dare", {3, 4, 1, 3}, &BuiltinRiccati, 'd'),
    LibraryRow(RowKind::kBuiltin, "linprog", {3, 5, 1, 1}, &BuiltinLinprog),
    LibraryEntry{},
};

int RegisterLinalgLibrary(EngineContext* ctx) {
  return RegisterLibrary(ctx, kLinalgLibraryTable, true);
}

}  // namespace kvx
