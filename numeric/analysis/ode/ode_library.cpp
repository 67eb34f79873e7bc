/*
 * Registers odeset, ode45 and ode23 as built-ins; both solver rows share BuiltinOde, and the
 * selector at the end of each row picks its coefficients, while an empty entry closes the table.
 */
#include "numeric/analysis/ode/ode_library.h"

#include "numeric/analysis/ode/ode_solver.h"
#include "numeric/analysis/ode/ode_tableau.h"

namespace kvx {

const LibraryEntry kOdeLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "odeset", {0, kAnyNamedCount, 1, 1}, &BuiltinOdeset),
    LibraryRow(RowKind::kBuiltin, "ode45", {3, kAnyNamedCount, 0, 5}, &BuiltinOde,
               kOdeDormandPrince),
    LibraryRow(RowKind::kBuiltin, "ode23", {3, kAnyNamedCount, 0, 5}, &BuiltinOde,
               kOdeBogackiShampine),
    LibraryEntry{},
};

}  // namespace kvx
