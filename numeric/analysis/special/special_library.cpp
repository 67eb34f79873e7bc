// The "!KVX" rows of the special functions, distributions, integer
// functions and elliptic functions.
#include "numeric/analysis/special/analysis_entries.h"
#include "numeric/analysis/special/distributions.h"
#include "numeric/analysis/special/elliptic.h"
#include "numeric/analysis/special/integer_functions.h"
#include "numeric/analysis/special/special_builtins.h"

namespace kvx {

namespace {

// The kLibrary row carries the library's name, and the kBuiltin rows under it carry its functions.
// The four numbers are the fewest and most inputs, then the fewest and most outputs: ellipj with
// {2, 3, 1, 3} takes two or three inputs and gives one to three results. Where several names share
// a handler, the last argument is the selector that tells them apart: gamma, gammaln and factorial
// all reach BuiltinGamma, so a wrong selector would run a sibling function. The empty entry marks
// the end and must stay last; new rows go above it.
constexpr LibraryEntry kSpecialFunctionTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "erf", {1, 1, 1, 1}, &BuiltinErrorFunction, kSelectErf),
    LibraryRow(RowKind::kBuiltin, "erfc", {1, 1, 1, 1}, &BuiltinErrorFunction, kSelectErfc),
    LibraryRow(RowKind::kBuiltin, "erfcx", {1, 1, 1, 1}, &BuiltinErrorFunction, kSelectErfcx),
    LibraryRow(RowKind::kBuiltin, "erfinv", {1, 1, 1, 1}, &BuiltinErrorFunction, kSelectErfinv),
    LibraryRow(RowKind::kBuiltin, "erfcinv", {1, 1, 1, 1}, &BuiltinErrorFunction, kSelectErfcinv),
    LibraryRow(RowKind::kBuiltin, "gamma", {1, 1, 1, 1}, &BuiltinGamma, kSelectGamma),
    LibraryRow(RowKind::kBuiltin, "gammaln", {1, 1, 1, 1}, &BuiltinGamma, kSelectGammaln),
    LibraryRow(RowKind::kBuiltin, "factorial", {1, 1, 1, 1}, &BuiltinGamma, kSelectFactorial),
    LibraryRow(RowKind::kBuiltin, "gammainc", {2, 2, 1, 1}, &BuiltinElementKernel, kKernelGammaP),
    LibraryRow(RowKind::kBuiltin, "beta", {2, 2, 1, 1}, &BuiltinBeta, kSelectBeta),
    LibraryRow(RowKind::kBuiltin, "betaln", {2, 2, 1, 1}, &BuiltinBeta, kSelectBetaln),
    LibraryRow(RowKind::kBuiltin, "betainc", {3, 3, 1, 1}, &BuiltinElementKernel,
               kKernelRegularizedBeta),
    LibraryRow(RowKind::kBuiltin, "cdf", {2, 4, 1, 1}, &BuiltinDistribution, kDistributionCdf),
    LibraryRow(RowKind::kBuiltin, "icdf", {2, 4, 1, 1}, &BuiltinDistribution, kDistributionIcdf),
    LibraryRow(RowKind::kBuiltin, "pdf", {2, 4, 1, 1}, &BuiltinDistribution, kDistributionPdf),
    LibraryRow(RowKind::kBuiltin, "nthroot", {2, 2, 1, 1}, &BuiltinNthroot),
    LibraryRow(RowKind::kBuiltin, "hypot", {2, 2, 1, 1}, &BuiltinHypot),
    LibraryRow(RowKind::kBuiltin, "nchoosek", {2, 2, 1, 1}, &BuiltinNchoosek),
    LibraryRow(RowKind::kBuiltin, "factor", {1, 1, 1, 1}, &BuiltinFactor),
    LibraryRow(RowKind::kBuiltin, "isprime", {1, 1, 1, 1}, &BuiltinIsprime),
    LibraryRow(RowKind::kBuiltin, "gcd", {2, 2, 1, 1}, &BuiltinGcdLcm, kSelectGcd),
    LibraryRow(RowKind::kBuiltin, "lcm", {2, 2, 1, 1}, &BuiltinGcdLcm, kSelectLcm),
    LibraryRow(RowKind::kBuiltin, "diln", {1, 1, 1, 1}, &BuiltinDiln),
    LibraryRow(RowKind::kBuiltin, "ellipam", {2, 3, 1, 1}, &BuiltinElliptic, kSelectEllipam),
    LibraryRow(RowKind::kBuiltin, "ellipj", {2, 3, 1, 3}, &BuiltinElliptic, kSelectEllipj),
    LibraryRow(RowKind::kBuiltin, "ellipe", {2, 2, 1, 1}, &BuiltinElliptic, kSelectEllipe),
    LibraryRow(RowKind::kBuiltin, "ellipf", {2, 2, 1, 1}, &BuiltinElliptic, kSelectEllipf),
    LibraryRow(RowKind::kBuiltin, "ellipke", {1, 2, 1, 2}, &BuiltinEllipke),
    LibraryEntry{},
};

}  // namespace

// The pointer comes without a row count, so whoever walks the table has to stop at the empty
// entry. The array has internal linkage and is reached from other files through this function; it
// is a constant with static storage, so the pointer stays valid for the whole run.
const LibraryEntry* SpecialFunctionLibraryTable() { return kSpecialFunctionTable; }

}  // namespace kvx
