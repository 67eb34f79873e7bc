#include "numeric/analysis/ode/ode_library.h"

#include "numeric/analysis/ode/ode_solver.h"
#include "numeric/analysis/ode/ode_tableau.h"

namespace kvx {

const LibraryEntry kOdeLibraryTable[] = {
    MakeLibraryEntry(nullptr, "!KVX", 0, 0, 0, 0),
    MakeLibraryEntry(&BuiltinOdeset, "odeset", 0, kAnyNamedCount, 1, 1),
    MakeLibraryEntry(&BuiltinOde, "ode45", 3, kAnyNamedCount, 0, 5, kOdeDormandPrince),
    MakeLibraryEntry(&BuiltinOde, "ode23", 3, kAnyNamedCount, 0, 5, kOdeBogackiShampine),
    LibraryEntry{},
};

}  // namespace kvx
