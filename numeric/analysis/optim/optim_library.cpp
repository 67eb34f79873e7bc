#include "numeric/analysis/optim/optim_library.h"

#include "numeric/analysis/optim/fminbnd.h"
#include "numeric/analysis/optim/fzero.h"
#include "numeric/analysis/optim/quadrature.h"
#include "numeric/analysis/optim/simplex.h"
#include "numeric/analysis/optim/solver_protocol.h"

namespace kvx {
namespace {

constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t minIn, int8_t maxIn,
                             int8_t minOut, int8_t maxOut, uintptr_t selector = 0) {
  return LibraryTableEntry(fn, name, minIn, maxIn, minOut, maxOut, selector);
}

}  // namespace

const LibraryEntry kOptimLibraryTable[] = {
    Entry(nullptr, "!KVX", 0, 0, 0, 0),
    Entry(&BuiltinOptimset, "optimset", 0, kAnyNamedCount, 1, 1),
    Entry(&BuiltinFminbnd, "fminbnd", 2, kAnyNamedCount, 1, 3),
    Entry(&BuiltinSimplex, "fminsearch", 2, kAnyNamedCount, 1, 3, 'm'),
    Entry(&BuiltinSimplex, "fsolve", 2, kAnyNamedCount, 1, 3, 's'),
    Entry(&BuiltinSimplex, "lsqcurvefit", 4, kAnyNamedCount, 1, 3, 'c'),
    Entry(&BuiltinSimplex, "lsqnonlin", 2, kAnyNamedCount, 1, 3, 'l'),
    Entry(&BuiltinSimplex, "fmincon", 2, kAnyNamedCount, 1, 3, 'o'),
    Entry(&BuiltinFzero, "fzero", 2, kAnyNamedCount, 1, 1),
    Entry(&BuiltinQuad, "quad", 3, kAnyCount, 1, 1),
    Entry(&BuiltinIntegral, "integral", 3, kAnyNamedCount, 1, 1),
    LibraryEntry{},
};

}  // namespace kvx
