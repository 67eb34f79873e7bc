/*
 * Binds the KVX names of the solvers to their handlers, with the argument counts each accepts.
 * Five names share BuiltinSimplex and differ there only in the selector character passed to it,
 * while the other handlers ignore theirs or get none.
 */
#include "numeric/analysis/optim/optim_library.h"

#include "numeric/analysis/optim/fminbnd.h"
#include "numeric/analysis/optim/fzero.h"
#include "numeric/analysis/optim/quadrature.h"
#include "numeric/analysis/optim/simplex.h"
#include "numeric/analysis/optim/solver_protocol.h"

namespace kvx {

// The empty entry must stay last, as it ends the table. quad alone uses kAnyCount: its tolerance
// and trace are positional inputs, not named options.
const LibraryEntry kOptimLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "optimset", {0, kAnyNamedCount, 1, 1}, &BuiltinOptimset),
    LibraryRow(RowKind::kBuiltin, "fminbnd", {2, kAnyNamedCount, 1, 3}, &BuiltinFminbnd),
    LibraryRow(RowKind::kBuiltin, "fminsearch", {2, kAnyNamedCount, 1, 3}, &BuiltinSimplex, 'm'),
    LibraryRow(RowKind::kBuiltin, "fsolve", {2, kAnyNamedCount, 1, 3}, &BuiltinSimplex, 's'),
    LibraryRow(RowKind::kBuiltin, "lsqcurvefit", {4, kAnyNamedCount, 1, 3}, &BuiltinSimplex, 'c'),
    LibraryRow(RowKind::kBuiltin, "lsqnonlin", {2, kAnyNamedCount, 1, 3}, &BuiltinSimplex, 'l'),
    LibraryRow(RowKind::kBuiltin, "fmincon", {2, kAnyNamedCount, 1, 3}, &BuiltinSimplex, 'o'),
    LibraryRow(RowKind::kBuiltin, "fzero", {2, kAnyNamedCount, 1, 1}, &BuiltinFzero),
    LibraryRow(RowKind::kBuiltin, "quad", {3, kAnyCount, 1, 1}, &BuiltinQuad),
    LibraryRow(RowKind::kBuiltin, "integral", {3, kAnyNamedCount, 1, 1}, &BuiltinIntegral),
    LibraryEntry{},
};

}  // namespace kvx
