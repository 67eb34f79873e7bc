#include "numeric/analysis/ode/ode_library.h"

#include "numeric/analysis/ode/ode_solver.h"
#include "numeric/analysis/ode/ode_tableau.h"

namespace kvx {
namespace {

constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t minIn, int8_t maxIn,
                             int8_t minOut, int8_t maxOut, uintptr_t selector = 0) {
  return LibraryTableEntry(fn, name, minIn, maxIn, minOut, maxOut, selector);
}

}  // namespace

const LibraryEntry kOdeLibraryTable[] = {
    Entry(nullptr, "!KVX", 0, 0, 0, 0),
    Entry(&BuiltinOdeset, "odeset", 0, kAnyNamedCount, 1, 1),
    Entry(&BuiltinOde, "ode45", 3, kAnyNamedCount, 0, 5, kOdeDormandPrince),
    Entry(&BuiltinOde, "ode23", 3, kAnyNamedCount, 0, 5, kOdeBogackiShampine),
    LibraryEntry{},
};

}  // namespace kvx
