/*
 * Adds the numeric tables to one context in a fixed sequence and stops at the first failure,
 * returning its code; the tables added before it are not taken back here. Since the order decides
 * the numbering, a new table in the middle would shift those after it.
 */
#include "numeric/numeric_libraries.h"

#include <initializer_list>

#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "engine/dataformat/data_format_library.h"
#include "numeric/analysis/fft/fft_library.h"
#include "numeric/analysis/interp/interp_library.h"
#include "numeric/analysis/ode/ode_library.h"
#include "numeric/analysis/optim/optim_library.h"
#include "numeric/analysis/poly/poly_library.h"
#include "numeric/analysis/special/analysis_entries.h"
#include "numeric/linalg/native/linalg_library.h"

namespace kvx {

int RegisterNumericLibraries(EngineContext* ctx, QuaternionLibrary* quaternion,
                             const LibraryEntry* upper_kvx_table) {
  for (const LibraryEntry* t :
       {kOptimLibraryTable, kInterpLibraryTable, kFftLibraryTable, kOdeLibraryTable,
        kPolyLibraryTable})
    if (const int rc = RegisterLibrary(ctx, t, true); rc != kOk) return rc;
  if (const int rc = RegisterLinalgLibrary(ctx); rc != kOk) return rc;
  for (const LibraryEntry* t : {SpecialFunctionLibraryTable(), GeometryLibraryTable()})
    if (const int rc = RegisterLibrary(ctx, t, false); rc != kOk) return rc;
  // Leaving out this table or the quaternion library changes the position of what follows, so
  // programs that share compiled code must agree on both.
  if (upper_kvx_table != nullptr)
    if (const int rc = RegisterLibrary(ctx, upper_kvx_table, true); rc != kOk) return rc;
  if (quaternion != nullptr)
    if (const int rc = RegisterQuaternionLibrary(ctx, quaternion); rc != kOk) return rc;
  return RegisterXmlLibrary(ctx);
}

}  // namespace kvx
