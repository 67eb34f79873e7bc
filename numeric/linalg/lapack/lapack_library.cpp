/*
 * Binds the names of the linear algebra built-ins to the functions that carry them out, as
 * constant rows for the host's library table. Two marker rows without a function lead the list.
 */
#include "numeric/linalg/lapack/lapack_library.h"

namespace kvx {
// A new built-in needs its row here and a higher kLapackLibraryRowCount: surplus rows do not
// compile, but a count set too high is not reported as a missing row. Where two names share a
// function, the trailing character tells them apart: LapackCondRank receives 'c' for cond and 'r'
// for rank.
const LibraryEntry kLapackLibraryRows[kLapackLibraryRowCount] = {
    LibraryRow(RowKind::kLibrary, "lapack"),
    LibraryRow(RowKind::kFeature, "lapack"),
    LibraryRow(RowKind::kBuiltin, "balance", {1, 1, 1, 2}, &LapackBalance),
    LibraryRow(RowKind::kBuiltin, "chol", {1, 1, 1, 1}, &LapackChol),
    LibraryRow(RowKind::kBuiltin, "cond", {1, 1, 1, 1}, &LapackCondRank, 'c'),
    LibraryRow(RowKind::kBuiltin, "det", {1, 1, 1, 1}, &LapackDet),
    LibraryRow(RowKind::kBuiltin, "eig", {1, 2, 1, 2}, &LapackEig),
    LibraryRow(RowKind::kBuiltin, "hess", {1, 1, 1, 2}, &LapackHess),
    LibraryRow(RowKind::kBuiltin, "inv", {1, 1, 1, 1}, &LapackInv),
    LibraryRow(RowKind::kBuiltin, "logm", {1, 1, 1, 2}, &LapackLogmSqrtm, 'l'),
    LibraryRow(RowKind::kBuiltin, "lu", {1, 1, 1, 3}, &LapackLu),
    LibraryRow(RowKind::kBuiltin, "mldivide", {2, 2, 1, 1}, &LapackMldivide),
    LibraryRow(RowKind::kBuiltin, "mrdivide", {2, 2, 1, 1}, &LapackMrdivide),
    LibraryRow(RowKind::kBuiltin, "mtimes", {2, 2, 1, 1}, &LapackMtimes),
    LibraryRow(RowKind::kBuiltin, "null", {1, 1, 1, 1}, &LapackNull),
    LibraryRow(RowKind::kBuiltin, "orth", {1, 1, 1, 1}, &LapackOrth),
    LibraryRow(RowKind::kBuiltin, "pinv", {1, 2, 1, 1}, &LapackPinv),
    LibraryRow(RowKind::kBuiltin, "qr", {1, 2, 1, 3}, &LapackQr),
    LibraryRow(RowKind::kBuiltin, "qz", {2, 2, 1, 4}, &LapackQz),
    LibraryRow(RowKind::kBuiltin, "rank", {1, 2, 1, 1}, &LapackCondRank, 'r'),
    LibraryRow(RowKind::kBuiltin, "rcond", {1, 1, 1, 1}, &LapackRcond),
    LibraryRow(RowKind::kBuiltin, "schur", {1, 1, 1, 2}, &LapackSchur),
    LibraryRow(RowKind::kBuiltin, "sqrtm", {1, 1, 1, 2}, &LapackLogmSqrtm, 's'),
    LibraryRow(RowKind::kBuiltin, "svd", {1, 2, 1, 3}, &LapackSvd),
};

}  // namespace kvx
