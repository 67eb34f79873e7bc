/*
 * Binds the names of the quaternion operations to their C++ handlers and installs them in an
 * engine as one library. A row gives the argument and result limits, the handler, a selector and
 * the aux mark. One handler often serves several names and tells them apart by the selector, whose
 * letter has a meaning just for that handler: 'e' is exp for QuaternionElementwise, eq for
 * QuaternionCompare and numel for QuaternionSizeQuery. The rows are constant; registration copies
 * them into the caller's QuaternionLibrary, points the subsasgn row at that object's code,
 * registers the copy and then compiles the code.
 */
#include "numeric/analysis/quaternion/quaternion_library.h"

#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/textio/value_source.h"
#include "numeric/analysis/quaternion/quaternion_arithmetic.h"
#include "numeric/analysis/quaternion/quaternion_rotations.h"
#include "numeric/analysis/quaternion/quaternion_values.h"

namespace kvx {

namespace {

// The table in its order, which compiled code relies on. Aux 1 marks a
// method of the quaternion type, -1 a function found with or without a
// quaternion argument.
const LibraryEntry kQuaternionRows[] = {
    LibraryRow(RowKind::kLibrary, "quaternion"),
    LibraryRow(RowKind::kBuiltin, "quaternion", {0, 4, 1, 1}, &QuaternionConstruct, 0, -1),
    LibraryRow(RowKind::kBuiltin, "abs", {1, 1, 1, 1}, &QuaternionNorms, 'a', 1),
    LibraryRow(RowKind::kBuiltin, "beginning", {3, 3, 1, 1}, &QuaternionIndexBound, 'b', 1),
    LibraryRow(RowKind::kBuiltin, "cat", {1, kAnyCount, 1, 1}, &QuaternionConcat, 'c', 1),
    LibraryRow(RowKind::kBuiltin, "q2str", {1, 1, 1, 1}, &QuaternionText, 0, 1),
    LibraryRow(RowKind::kBuiltin, "conj", {1, 1, 1, 1}, &QuaternionElementwise, 'c', 1),
    LibraryRow(RowKind::kBuiltin, "cos", {1, 1, 1, 1}, &QuaternionElementwise, 'C', 1),
    LibraryRow(RowKind::kBuiltin, "ctranspose", {1, 1, 1, 1}, &QuaternionShape, 'T', 1),
    LibraryRow(RowKind::kBuiltin, "cumsum", {1, 2, 1, 1}, &QuaternionShape, 'U', 1),
    LibraryRow(RowKind::kBuiltin, "diff", {1, 3, 1, 1}, &QuaternionShape, 'd', 1),
    LibraryRow(RowKind::kBuiltin, "disp", {1, 1, 0, 0}, &QuaternionText, 0, 1),
    LibraryRow(RowKind::kBuiltin, "double", {1, 1, 1, 1}, &QuaternionDouble, 0, 1),
    LibraryRow(RowKind::kBuiltin, "eq", {2, 2, 1, 1}, &QuaternionCompare, 'e', 1),
    LibraryRow(RowKind::kBuiltin, "end", {3, 3, 1, 1}, &QuaternionIndexBound, 'e', 1),
    LibraryRow(RowKind::kBuiltin, "exp", {1, 1, 1, 1}, &QuaternionElementwise, 'e', 1),
    LibraryRow(RowKind::kBuiltin, "flipdim", {2, 2, 1, 1}, &QuaternionShape, 'F', 1),
    LibraryRow(RowKind::kBuiltin, "fliplr", {1, 1, 1, 1}, &QuaternionShape, 'g', 1),
    LibraryRow(RowKind::kBuiltin, "flipud", {1, 1, 1, 1}, &QuaternionShape, 'f', 1),
    LibraryRow(RowKind::kBuiltin, "horzcat", {1, kAnyCount, 1, 1}, &QuaternionConcat, 'h', 1),
    LibraryRow(RowKind::kBuiltin, "ipermute", {2, 2, 1, 1}, &QuaternionShape, 'P', 1),
    LibraryRow(RowKind::kBuiltin, "isempty", {1, 1, 1, 1}, &QuaternionIsEmpty, 0, 1),
    LibraryRow(RowKind::kBuiltin, "isquaternion", {1, 1, 1, 1}, &QuaternionIsQuaternion, 0, -1),
    LibraryRow(RowKind::kBuiltin, "ldivide", {2, 2, 1, 1}, &QuaternionProduct, 'l', 1),
    LibraryRow(RowKind::kBuiltin, "length", {1, 1, 1, 1}, &QuaternionSizeQuery, 'l', 1),
    LibraryRow(RowKind::kBuiltin, "log", {1, 1, 1, 1}, &QuaternionElementwise, 'l', 1),
    LibraryRow(RowKind::kBuiltin, "mean", {1, 2, 1, 1}, &QuaternionShape, 'm', 1),
    LibraryRow(RowKind::kBuiltin, "minus", {2, 2, 1, 1}, &QuaternionMinus, 0, 1),
    LibraryRow(RowKind::kBuiltin, "mldivide", {2, 2, 1, 1}, &QuaternionProduct, 'L', 1),
    LibraryRow(RowKind::kBuiltin, "mpower", {2, 2, 1, 1}, &QuaternionPower, 'm', 1),
    LibraryRow(RowKind::kBuiltin, "mrdivide", {2, 2, 1, 1}, &QuaternionProduct, 'R', 1),
    LibraryRow(RowKind::kBuiltin, "mtimes", {2, 2, 1, 1}, &QuaternionProduct, 'T', 1),
    LibraryRow(RowKind::kBuiltin, "ndims", {1, 1, 1, 1}, &QuaternionSizeQuery, 'd', 1),
    LibraryRow(RowKind::kBuiltin, "ne", {2, 2, 1, 1}, &QuaternionCompare, 'n', 1),
    LibraryRow(RowKind::kBuiltin, "numel", {1, 1, 1, 1}, &QuaternionSizeQuery, 'e', 1),
    LibraryRow(RowKind::kBuiltin, "permute", {2, 2, 1, 1}, &QuaternionShape, 'p', 1),
    LibraryRow(RowKind::kBuiltin, "plus", {2, 2, 1, 1}, &QuaternionPlus, 0, 1),
    LibraryRow(RowKind::kBuiltin, "power", {2, 2, 1, 1}, &QuaternionPower, 'p', 1),
    LibraryRow(RowKind::kBuiltin, "q2mat", {1, 1, 1, 1}, &QuaternionToMatrix, 0, 1),
    LibraryRow(RowKind::kBuiltin, "q2rpy", {1, 1, 1, 3}, &QuaternionToRpy, 0, 1),
    LibraryRow(RowKind::kBuiltin, "qimag", {1, 1, 1, 1}, &QuaternionElementwise, 'i', 1),
    LibraryRow(RowKind::kBuiltin, "qinv", {1, 1, 1, 1}, &QuaternionElementwise, 'v', 1),
    LibraryRow(RowKind::kBuiltin, "qnorm", {1, 1, 1, 1}, &QuaternionNorms, 'n', 1),
    LibraryRow(RowKind::kBuiltin, "qslerp", {3, 3, 1, 1}, &QuaternionSlerp, 0, 1),
    LibraryRow(RowKind::kBuiltin, "real", {1, 1, 1, 1}, &QuaternionNorms, 'r', 1),
    LibraryRow(RowKind::kBuiltin, "rdivide", {2, 2, 1, 1}, &QuaternionProduct, 'r', 1),
    LibraryRow(RowKind::kBuiltin, "repmat", {2, 3, 1, 1}, &QuaternionShape, 'R', 1),
    LibraryRow(RowKind::kBuiltin, "reshape", {1, 17, 1, 1}, &QuaternionShape, 'r', 1),
    LibraryRow(RowKind::kBuiltin, "rot90", {1, 2, 1, 1}, &QuaternionShape, '9', 1),
    LibraryRow(RowKind::kBuiltin, "rpy2q", {3, 3, 1, 1}, &QuaternionFromRpy, 0, -1),
    LibraryRow(RowKind::kBuiltin, "sign", {1, 1, 1, 1}, &QuaternionElementwise, 's', 1),
    LibraryRow(RowKind::kBuiltin, "sin", {1, 1, 1, 1}, &QuaternionElementwise, 'S', 1),
    LibraryRow(RowKind::kBuiltin, "size", {1, 2, 1, 2}, &QuaternionSize, 0, 1),
    LibraryRow(RowKind::kBuiltin, "sqrt", {1, 1, 1, 1}, &QuaternionElementwise, 'q', 1),
    LibraryRow(RowKind::kBuiltin, "squeeze", {1, 1, 1, 1}, &QuaternionShape, 's', 1),
    LibraryRow(RowKind::kBuiltin, "subsasgn", {3, 3, 1, 1}, &QuaternionSubsasgn, 0, 1),
    LibraryRow(RowKind::kBuiltin, "subsref", {2, 2, 1, 1}, &QuaternionSubsref, 0, 1),
    LibraryRow(RowKind::kBuiltin, "sum", {1, 2, 1, 1}, &QuaternionShape, 'u', 1),
    LibraryRow(RowKind::kBuiltin, "times", {2, 2, 1, 1}, &QuaternionProduct, 't', 1),
    LibraryRow(RowKind::kBuiltin, "transpose", {1, 1, 1, 1}, &QuaternionShape, 't', 1),
    LibraryRow(RowKind::kBuiltin, "uminus", {1, 1, 1, 1}, &QuaternionUminus, 0, 1),
    LibraryRow(RowKind::kBuiltin, "uplus", {1, 1, 1, 1}, &QuaternionUplus, 0, 1),
    LibraryRow(RowKind::kBuiltin, "vertcat", {2, 2, 1, 1}, &QuaternionConcat, 'v', 1),
    LibraryRow(RowKind::kHook, "dump", {}, RowWord(&QuaternionDump), 0, 1),
};
// The row count is a constant in the header because it sizes the table inside QuaternionLibrary.
// Adding or removing a row without changing kQuaternionTableRows stops the build here, before the
// copy loop below could read past the rows or miss the last one.
static_assert(sizeof kQuaternionRows / sizeof kQuaternionRows[0] == kQuaternionTableRows);

}  // namespace

// Returns the first error of the two calls at the end, or the result of the compilation. lib must
// outlive the engine's use of the table, and that holds after a failed compilation too, since
// nothing here takes the registered table out again.
int RegisterQuaternionLibrary(EngineContext* ctx, QuaternionLibrary* lib) {
  // The rows are copied instead of registered directly because one of them needs an address inside
  // lib. Two engines, each with its own QuaternionLibrary, therefore share the constant rows but
  // not the compiled code.
  for (int n = 0; n < kQuaternionTableRows; ++n) lib->table[n] = kQuaternionRows[n];
  // The table has one element more than there are rows. RegisterLibrary receives no row count, and
  // this empty entry closes the table.
  lib->table[kQuaternionTableRows] = LibraryEntry{};
  // The subsasgn row is found by its name, so this step does not depend on its position. Its
  // selector is a pointer, not a letter: QuaternionSubsasgn casts it back to a SubsasgnCode and
  // runs those words for an assignment of the form q(...) = value.
  for (LibraryEntry& e : lib->table)
    if (std::strcmp(e.name, "subsasgn") == 0) e.selector = reinterpret_cast<uintptr_t>(&lib->subsasgn);
  // The selector has to be in place before this call, which hands the table to the engine. On an
  // error the code is not compiled.
  if (int e = RegisterLibrary(ctx, lib->table, false)) return e;
  // The address stored in the row stays the same while the code behind it is filled in now. The
  // compiled text calls builtin('quaternion', ...), which is a row of the table just registered.
  // While the code's count is 0, QuaternionSubsasgn answers an indexed assignment with
  // kErrNotSupported.
  return CompileSubsasgnCode(ctx, &lib->subsasgn);
}

}  // namespace kvx
