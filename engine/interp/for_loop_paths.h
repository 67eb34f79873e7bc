// The loop's paths for a for loop over a packed double range:
//   OpForStepRange [, OpStoreVar k]    StepDoubleRange: the range's step, the
//                                      pass's value stored into k or pushed
//                                      by the loop (inline)
//   OpForStepRange, OpStoreVar k,      RunScalarForLoop (for_loop_paths.cpp):
//     [OpLine], one scalar statement,  the iterations at once, while the loop
//     [OpLine], OpJump back            heads between them would only count
//                                      the passes
//   the same with any other body of    RunScalarLoop (scalar_loop_paths.h)
//     scalar statements
// Each equals the instructions run one by one (control_flow's
// StepRangeForLoop for the step): the range, the variables, the passes and
// the line words end as they leave them, bit for bit
// (LoopTest.OneStatementScalarForLoopMatchesTheInstructions,
// HostPollFallsOnTheSamePassesOnScalarPaths and
// CellUpdateInOneStepMatchesTheGeneralSteps; tests/kvx/scalar_for_loops.kvx
// and range_loop_passes.kvx).
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/interp/control_flow.h"
#include "engine/interp/loop_paths.h"
#include "engine/interp/scalar_loop_paths.h"

namespace kvx {

// The iterations of a for loop over a packed double range whose body is
// one scalar statement, x = an expression of variables, real literals and
// scalar arithmetic operators (x = y op z, s = s + i*i), or c{i} = c{i} op
// literal, run here while the loop heads between their instructions would
// only count the passes. pc is the loop's OpForStepRange, which the
// backward jump has just reached; the code must be
//   OpForStepRange, OpStoreVar k, [OpLine], the statement (an expression of
//   at most LoopExpression::kMaxTerms loads and literals and OpStoreVar x,
//   or the cell update), [OpLine], OpJump pc
// and every variable read a stored real scalar, every variable stored one
// whose block takes it in place: the iterations then give exactly what the
// instructions give. Returns the passes the iterations count (at most
// budget, 0 when none ran, -1 when the code is not such a loop); the
// range, the variables and the frame's line words are as the instructions
// leave them at the loop's backward jump.
// Any other body of scalar statements runs in RunScalarLoop (back: the
// loop's backward jump), its iterations ending at the step, or at a
// statement they leave to the instructions (*next, which is pc otherwise;
// the backward jump's pass is then counted before it).
int32_t RunScalarForLoop(EngineContext* ctx, int32_t** vars, LibraryOperatorCache* library,
                         ScalarLoopSites* sites, const int16_t* pc, const int16_t* back,
                         int32_t* line_frame, int32_t budget, const int16_t** next);

// Internal linkage: see loop_paths.h.
namespace {

// OpForStepRange over a packed double range: 1 at the end of the loop; 2
// with the range advanced and the pass's value in *value, room for the
// value's push checked (the caller pushes it or stores it at once); 0 leaves
// other ranges and the no-room errors to the general step.
inline int StepDoubleRange(EngineContext* ctx, double* value) {
  if (ctx->descriptor_top < kDescriptorWords) return 0;
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (!IsRealPlainValue(d[kFlagsWord]) || d[kSizeWord] != kPackedRangeWords) return 0;
  uint64_t* r = DataStackBase(ctx) + ctx->data_top - kPackedRangeWords;
  if (DoubleRangeDone(r)) return 1;
  if (ctx->descriptor_top + kDescriptorWords >= ctx->descriptor_capacity) return 0;
  if (ctx->data_top + 1 >= ctx->data_capacity) return 0;
  *value = AdvanceDoubleRange(r);
  return 2;
}

}  // namespace

}  // namespace kvx
