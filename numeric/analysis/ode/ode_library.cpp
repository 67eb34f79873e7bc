#include "numeric/analysis/ode/ode_library.h"

#include "numeric/analysis/ode/ode_solver.h"
#include "numeric/analysis/ode/ode_tableau.h"

namespace kvx {

const LibraryEntry kOdeLibraryTable[] = {
    LibraryTableEntry(nullptr, "!KVX", 0, 0, 0, 0),
    LibraryTableEntry(&BuiltinOdeset, "odeset", 0, kAnyNamedCount, 1, 1),
    LibraryTableEntry(&BuiltinOde, "ode45", 3, kAnyNamedCount, 0, 5, kOdeDormandPrince),
    LibraryTableEntry(&BuiltinOde, "ode23", 3, kAnyNamedCount, 0, 5, kOdeBogackiShampine),
    LibraryEntry{},
};

}  // namespace kvx
