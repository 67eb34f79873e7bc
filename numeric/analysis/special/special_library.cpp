// The "!KVX" rows of the special functions, distributions, integer
// functions and elliptic functions.
#include "numeric/analysis/special/analysis_entries.h"
#include "numeric/analysis/special/distributions.h"
#include "numeric/analysis/special/elliptic.h"
#include "numeric/analysis/special/integer_functions.h"
#include "numeric/analysis/special/special_builtins.h"

namespace kvx {

namespace {

constexpr LibraryEntry kSpecialFunctionTable[] = {
    AnalysisEntry(nullptr, "!KVX", 0, 0, 0, 0),
    AnalysisEntry(&BuiltinErrorFunction, "erf", 1, 1, 1, 1, kSelectErf),
    AnalysisEntry(&BuiltinErrorFunction, "erfc", 1, 1, 1, 1, kSelectErfc),
    AnalysisEntry(&BuiltinErrorFunction, "erfcx", 1, 1, 1, 1, kSelectErfcx),
    AnalysisEntry(&BuiltinErrorFunction, "erfinv", 1, 1, 1, 1, kSelectErfinv),
    AnalysisEntry(&BuiltinErrorFunction, "erfcinv", 1, 1, 1, 1, kSelectErfcinv),
    AnalysisEntry(&BuiltinGamma, "gamma", 1, 1, 1, 1, kSelectGamma),
    AnalysisEntry(&BuiltinGamma, "gammaln", 1, 1, 1, 1, kSelectGammaln),
    AnalysisEntry(&BuiltinGamma, "factorial", 1, 1, 1, 1, kSelectFactorial),
    AnalysisEntry(&BuiltinElementKernel, "gammainc", 2, 2, 1, 1, kKernelGammaP),
    AnalysisEntry(&BuiltinBeta, "beta", 2, 2, 1, 1, kSelectBeta),
    AnalysisEntry(&BuiltinBeta, "betaln", 2, 2, 1, 1, kSelectBetaln),
    AnalysisEntry(&BuiltinElementKernel, "betainc", 3, 3, 1, 1, kKernelRegularizedBeta),
    AnalysisEntry(&BuiltinDistribution, "cdf", 2, 4, 1, 1, kDistributionCdf),
    AnalysisEntry(&BuiltinDistribution, "icdf", 2, 4, 1, 1, kDistributionIcdf),
    AnalysisEntry(&BuiltinDistribution, "pdf", 2, 4, 1, 1, kDistributionPdf),
    AnalysisEntry(&BuiltinNthroot, "nthroot", 2, 2, 1, 1),
    AnalysisEntry(&BuiltinHypot, "hypot", 2, 2, 1, 1),
    AnalysisEntry(&BuiltinNchoosek, "nchoosek", 2, 2, 1, 1),
    AnalysisEntry(&BuiltinFactor, "factor", 1, 1, 1, 1),
    AnalysisEntry(&BuiltinIsprime, "isprime", 1, 1, 1, 1),
    AnalysisEntry(&BuiltinGcdLcm, "gcd", 2, 2, 1, 1, kSelectGcd),
    AnalysisEntry(&BuiltinGcdLcm, "lcm", 2, 2, 1, 1, kSelectLcm),
    AnalysisEntry(&BuiltinDiln, "diln", 1, 1, 1, 1),
    AnalysisEntry(&BuiltinElliptic, "ellipam", 2, 3, 1, 1, kSelectEllipam),
    AnalysisEntry(&BuiltinElliptic, "ellipj", 2, 3, 1, 3, kSelectEllipj),
    AnalysisEntry(&BuiltinElliptic, "ellipe", 2, 2, 1, 1, kSelectEllipe),
    AnalysisEntry(&BuiltinElliptic, "ellipf", 2, 2, 1, 1, kSelectEllipf),
    AnalysisEntry(&BuiltinEllipke, "ellipke", 1, 2, 1, 2),
    LibraryEntry{},
};

}  // namespace

const LibraryEntry* SpecialFunctionLibraryTable() { return kSpecialFunctionTable; }

}  // namespace kvx
