/*
 * Builds a ready engine step by step in the caller's block, stopping at the first step that
 * reports a failure and handing out the context only after the last one.
 */
#include "engine/api/engine_setup.h"

#include "engine/api/api_vector.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "engine/core/workspace.h"
#include "engine/dataformat/data_format_library.h"
#include "engine/interp/apply_builtins.h"
#include "engine/interp/threads.h"

namespace kvx {

int CreateEngine(const EngineOptions& options, EngineContext** out) {
  // Checked before the block is touched, so a bad opcode table leaves the caller's memory as it
  // was.
  if (CheckOpcodeTable() != kOk) return kErrInit;
  EngineContext* ctx = nullptr;
  const int created =
      options.split != nullptr
          ? CreateEngineContextSplit(options.block, options.size, *options.split, &ctx)
          : CreateEngineContext(options.block, options.size, &ctx);
  if (created != kOk) return created;
  ContextApiVector(ctx);
  // Set ahead of the first registration so that the choice already covers the engine's own tables,
  // not just those callers add later.
  SetCopyLibraryTables(ctx, options.copy_library_tables);
  ResetWorkspace(ctx);
  // Each at the front: the last registered comes first.
  if (const int rc = RegisterLibrary(ctx, ThreadLibraryTable(), true); rc != kOk) return rc;
  if (const int rc = RegisterEngineLibrary(ctx); rc != kOk) return rc;
  if (const int rc = RegisterDataFormatLibrary(ctx); rc != kOk) return rc;
  *out = ctx;
  return kOk;
}

}  // namespace kvx
