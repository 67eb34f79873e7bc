#include "numeric/analysis/optim/optim_library.h"

#include "numeric/analysis/optim/fminbnd.h"
#include "numeric/analysis/optim/fzero.h"
#include "numeric/analysis/optim/quadrature.h"
#include "numeric/analysis/optim/simplex.h"
#include "numeric/analysis/optim/solver_protocol.h"

namespace kvx {

const LibraryEntry kOptimLibraryTable[] = {
    LibraryTableEntry(nullptr, "!KVX", 0, 0, 0, 0),
    LibraryTableEntry(&BuiltinOptimset, "optimset", 0, kAnyNamedCount, 1, 1),
    LibraryTableEntry(&BuiltinFminbnd, "fminbnd", 2, kAnyNamedCount, 1, 3),
    LibraryTableEntry(&BuiltinSimplex, "fminsearch", 2, kAnyNamedCount, 1, 3, 'm'),
    LibraryTableEntry(&BuiltinSimplex, "fsolve", 2, kAnyNamedCount, 1, 3, 's'),
    LibraryTableEntry(&BuiltinSimplex, "lsqcurvefit", 4, kAnyNamedCount, 1, 3, 'c'),
    LibraryTableEntry(&BuiltinSimplex, "lsqnonlin", 2, kAnyNamedCount, 1, 3, 'l'),
    LibraryTableEntry(&BuiltinSimplex, "fmincon", 2, kAnyNamedCount, 1, 3, 'o'),
    LibraryTableEntry(&BuiltinFzero, "fzero", 2, kAnyNamedCount, 1, 1),
    LibraryTableEntry(&BuiltinQuad, "quad", 3, kAnyCount, 1, 1),
    LibraryTableEntry(&BuiltinIntegral, "integral", 3, kAnyNamedCount, 1, 1),
    LibraryEntry{},
};

}  // namespace kvx
