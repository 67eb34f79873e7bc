#include "numeric/analysis/optim/optim_library.h"

#include "numeric/analysis/optim/fminbnd.h"
#include "numeric/analysis/optim/fzero.h"
#include "numeric/analysis/optim/quadrature.h"
#include "numeric/analysis/optim/simplex.h"
#include "numeric/analysis/optim/solver_protocol.h"

namespace kvx {

const LibraryEntry kOptimLibraryTable[] = {
    MakeLibraryEntry(nullptr, "!KVX", 0, 0, 0, 0),
    MakeLibraryEntry(&BuiltinOptimset, "optimset", 0, kAnyNamedCount, 1, 1),
    MakeLibraryEntry(&BuiltinFminbnd, "fminbnd", 2, kAnyNamedCount, 1, 3),
    MakeLibraryEntry(&BuiltinSimplex, "fminsearch", 2, kAnyNamedCount, 1, 3, 'm'),
    MakeLibraryEntry(&BuiltinSimplex, "fsolve", 2, kAnyNamedCount, 1, 3, 's'),
    MakeLibraryEntry(&BuiltinSimplex, "lsqcurvefit", 4, kAnyNamedCount, 1, 3, 'c'),
    MakeLibraryEntry(&BuiltinSimplex, "lsqnonlin", 2, kAnyNamedCount, 1, 3, 'l'),
    MakeLibraryEntry(&BuiltinSimplex, "fmincon", 2, kAnyNamedCount, 1, 3, 'o'),
    MakeLibraryEntry(&BuiltinFzero, "fzero", 2, kAnyNamedCount, 1, 1),
    MakeLibraryEntry(&BuiltinQuad, "quad", 3, kAnyCount, 1, 1),
    MakeLibraryEntry(&BuiltinIntegral, "integral", 3, kAnyNamedCount, 1, 1),
    LibraryEntry{},
};

}  // namespace kvx
