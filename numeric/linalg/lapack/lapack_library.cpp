#include "numeric/linalg/lapack/lapack_library.h"

namespace kvx {
namespace {

constexpr LibraryEntry Row(const char* name, BuiltinFunction fn, int8_t min_in, int8_t max_in,
                           int8_t min_out, int8_t max_out, uintptr_t selector = 0) {
  return MakeLibraryEntry(name, fn, selector, min_in, max_in, min_out, max_out);
}

}  // namespace

const LibraryEntry kLapackLibraryRows[kLapackLibraryRowCount] = {
    Row("!lapack", nullptr, 0, 0, 0, 0),
    Row("=lapack", nullptr, 0, 0, 0, 0),
    Row("balance", &LapackBalance, 1, 1, 1, 2),
    Row("chol", &LapackChol, 1, 1, 1, 1),
    Row("cond", &LapackCondRank, 1, 1, 1, 1, 'c'),
    Row("det", &LapackDet, 1, 1, 1, 1),
    Row("eig", &LapackEig, 1, 2, 1, 2),
    Row("hess", &LapackHess, 1, 1, 1, 2),
    Row("inv", &LapackInv, 1, 1, 1, 1),
    Row("logm", &LapackLogmSqrtm, 1, 1, 1, 2, 'l'),
    Row("lu", &LapackLu, 1, 1, 1, 3),
    Row("mldivide", &LapackMldivide, 2, 2, 1, 1),
    Row("mrdivide", &LapackMrdivide, 2, 2, 1, 1),
    Row("mtimes", &LapackMtimes, 2, 2, 1, 1),
    Row("null", &LapackNull, 1, 1, 1, 1),
    Row("orth", &LapackOrth, 1, 1, 1, 1),
    Row("pinv", &LapackPinv, 1, 2, 1, 1),
    Row("qr", &LapackQr, 1, 2, 1, 3),
    Row("qz", &LapackQz, 2, 2, 1, 4),
    Row("rank", &LapackCondRank, 1, 2, 1, 1, 'r'),
    Row("rcond", &LapackRcond, 1, 1, 1, 1),
    Row("schur", &LapackSchur, 1, 1, 1, 2),
    Row("sqrtm", &LapackLogmSqrtm, 1, 1, 1, 2, 's'),
    Row("svd", &LapackSvd, 1, 2, 1, 3),
};

}  // namespace kvx
