// The loop's path for a loop whose body is scalar statements, taken at its
// backward jump:
//   head: the body, OpJump head     RunScalarLoop (scalar_loop_paths.cpp): the
//                                   body read as register operations, and
//                                   its iterations run at once while the
//                                   loop heads between their instructions
//                                   would only count the passes
//   OpForStepRange, OpStoreVar k,   the same for a for loop over a packed
//     the body, OpJump back         double range (through RunScalarForLoop,
//                                   for_loop_paths.h), the iterations ending
//                                   at the step, which runs the range's end
// The body may hold loads and stores of variables holding real double
// scalars, real literals, the scalar arithmetic operators and the unary
// minus, comparisons taken by a conditional jump or by || and &&,
// conditional jumps on a comparison or on a value, forward jumps (else,
// break, the end of an if) and jumps back to the head (continue), line
// records and no-ops, real scalar fields of plain structs (s.a, s.a.b),
// the elements x(i), x(i, j), s.a(i), s.a.b(i, j) of real double matrices
// (variables or fields), read or written in place, and c{i} = v into a list
// or cell array of a variable's own (v written over an element of one word
// or filling an empty one, as WriteStoredCellScalar writes it; the cell's
// block grows, no other), and strcmp of a variable and a text literal taken
// by a conditional jump (the sequence TryTextCompare takes, its comparison
// CompareTextAtSite, text_compare_paths.h, on the variable's value read in
// its slot at each pass, the variable no register): a while loop of such
// statements, with if, elseif, break and continue in it, or a for loop's
// (without break). A statement whose element is not within its matrix (a
// write that grows it, a read that fails), whose cell element is neither or
// whose text comparison the inline path would not take (the variable no 2-D
// char array, the stacks without room) is left to the instructions, from
// its first one. It equals the instructions run one by one: the
// variables, the matrices, the cells, the range, the passes and the line
// words end as they leave them, bit for bit
// (LoopTest.ScalarLoopMatchesTheInstructions,
// HostPollFallsOnTheSamePassesOnScalarPaths,
// HostPollsOfALoopWithLineRecordsSeeTheirLines,
// LinesOfAScalarLoopAreTheInstructionsLines,
// ElementOutsideItsMatrixFailsAsTheInstructionsFail;
// tests/kvx/scalar_while_loops.kvx).
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/interp/loop_paths.h"

namespace kvx {

// What RunScalarLoop remembers of the loops it was asked about, for the
// rest of the run of the loop: the heads it found no such loop at; the one
// it could not run when last asked (a variable held no real scalar, the
// stacks had no room, lines were watched, an element was outside its
// matrix in the first iteration), with the backward jumps left before it is
// asked again; and the passes of an iteration of the last one
// read, so that it is not read again while the budget has no room for one.
struct ScalarLoopSites {
  static constexpr int kEntries = 4;
  static constexpr int kRetryAfterJumps = 16;
  const int16_t* refused[kEntries] = {};
  int next = 0;
  const int16_t* waiting = nullptr;
  int32_t jumps_left = 0;
  // The backward jumps before the next ask, doubled each time the loop
  // could not run again (up to kMostRetryJumps) and reset when it ran.
  static constexpr int kMostRetryJumps = 4096;
  int32_t retry_after = kRetryAfterJumps;
  // Whether the loop at head may be asked now; a waiting one counts the
  // jump.
  bool MayAsk(const int16_t* head) { return head != waiting || --jumps_left <= 0; }
  void Wait(const int16_t* head) {
    if (waiting != head) retry_after = kRetryAfterJumps;
    waiting = head;
    jumps_left = retry_after;
    if (retry_after < kMostRetryJumps) retry_after *= 2;
  }
  const int16_t* last = nullptr;
  int32_t last_passes = 0;
  // The step of the last for loop whose body RunScalarForLoop found to be
  // no one statement of its own.
  const int16_t* other_for_loop = nullptr;
};

// The iterations of the loop whose head is `head` and whose backward jump
// (OpJump head) is at `back`, run here from the head while the budget has
// room for every pass of a whole iteration: when the backward jump has just
// counted its pass, the body is scalar statements (see above), every
// variable it names holds a real double scalar (those it stores in a block
// that takes one in place) and the stacks have room for what its
// instructions push. Returns the passes counted (0 when none ran, -1 when
// the code is no such loop) with *next the instruction the loop goes on at:
// the head, or where a jump out of the loop (the condition's, a break's)
// lands; the variables and the frame's line words are as the instructions
// leave them there.
int32_t RunScalarLoop(EngineContext* ctx, int32_t** vars, LibraryOperatorCache* library,
                      ScalarLoopSites* sites, const int16_t* head, const int16_t* back,
                      int32_t* line_frame, int32_t budget, const int16_t** next);

}  // namespace kvx
