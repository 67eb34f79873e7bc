// A call of a user function whose body is one scalar statement, y = a + b - c
// or y = 2*x - 1, computed by the loop without the function's frame.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// What the loop remembers of the function blocks it has read for
// TryScalarFunctionCall, by their place in the code area while the
// function generation stays (a block that moves or goes bumps it) and the
// library tables are the same: whether each is such a function and, when
// it is, its statement as a list of steps. One per run of the loop.
struct ScalarCallCache {
  static constexpr int kEntries = 4;
  static constexpr int kMaxArgs = 8;
  static constexpr int kMaxSteps = 24;
  static constexpr int kMaxCodeWords = 96;
  static constexpr int kMaxVariables = 16;

  // kArgument pushes an input not stored into yet, kLoad a variable stored
  // before, kStore pops into a variable. A body with branches has no
  // kArgument (its inputs start stored) and these besides: kNegate flips the
  // sign of the top value, kBranch pops two values and jumps on their
  // comparison, kCompareVariable jumps likewise on a variable's comparison
  // with its literal, kCopy stores a variable into another, kSet stores a
  // literal into a variable, kJump jumps, kReturn ends the call with the
  // output's value, kGeneral ends the computation: the instruction there
  // needs the general call (a call of another function, say). kCall calls
  // a user function with values on the stack as its inputs (index: its
  // NestedCall) and pushes its output.
  enum StepKind : uint8_t {
    kArgument, kLoad, kLiteral, kOperator, kStore, kNegate, kBranch, kCompareVariable, kCopy,
    kSet, kJump, kReturn, kGeneral, kCall
  };
  // kBranch's index: the outcomes of its comparison on which the jump is
  // taken, a bit each at the place BranchOutcome gives (unordered, less,
  // greater, equal), from the comparison and whether the jump is taken on a
  // true one. A comparison before || or && is such a branch too: its jump,
  // taken when || has its answer (true) or && has its (false), goes where
  // that truth leads the chain's jumps.
  static constexpr uint8_t kOutcomeUnordered = 0, kOutcomeLess = 1, kOutcomeGreater = 2,
                           kOutcomeEqual = 3;
  // Written as a block is read (not set up with the cache, which every run
  // of the loop makes). Eight bytes, so that a step's place is its index
  // shifted, not multiplied.
  struct alignas(8) Step {
    uint8_t kind;
    uint8_t index;   // the input, the variable slot, the ScalarArithmetic selector, the comparison
    uint8_t passes;  // in a body with branches: the passes the loop counts for its instructions
    uint8_t target;  // kBranch, kCompareVariable and kJump: the step jumped to
    uint8_t from;    // kCompareVariable and kCopy: the variable read
    // kBranch and kCompareVariable: the passes the loop counts on the jump
    // beyond the step's own, for the conditional jumps of a || or && chain
    // that its known truth runs through on the way to the target.
    uint8_t jump_passes;
    // In a body with branches, the passes of the steps from the first to
    // this one, as the count goes on from the passes of the steps before the
    // one reached next: kReturn's are the passes of the steps up to it and
    // its own; a jump's (kBranch, kCompareVariable, kJump), taken, the same
    // with its jump_passes, less those of the steps before its target. So
    // the steps that neither jump nor return count nothing as they run.
    int16_t counted;
  };
  // A straight body's steps read again as register operations, each
  // reg[dst] = reg[a] op reg[b] (kMove: reg[dst] = reg[a]). The registers are
  // the inputs, then the variables, the literals and the values the steps
  // hold on the stack, by depth; the operations apply the operators to the
  // same operands in the same order as the steps.
  enum RegisterKind : uint8_t { kAdd, kSubtract, kMultiply, kDivide, kLeftDivide, kMove };
  static constexpr int kMaxRegisters = kMaxArgs + kMaxVariables + kMaxSteps + kMaxSteps;
  struct RegisterOp {
    uint8_t kind;
    uint8_t dst;
    uint8_t a;
    uint8_t b;
  };
  // A call in a body with branches of a function that is itself computed
  // here: its call site (operands: name id, inputs, results) and what it
  // was found to call while the definitions and the hidden-code state are
  // those it was found under (the entry's code word, its place in the
  // cache; entry -1 when not found yet).
  static constexpr int kMaxNestedCalls = 4;
  struct NestedCall {
    const int16_t* operands = nullptr;
    int32_t code = 0;
    int32_t definitions = -1;
    uint8_t hidden = 0;
    int8_t entry = -1;
    uint8_t nargin = 0;
  };
  struct Entry {
    int32_t code = -1;  // code-area word of the block; -1 for an empty entry
    uint32_t generation = 0;
    int32_t libraries = -1;
    bool eligible = false;
    bool library_operators = false;  // a library's scalar operator runs in it
    uint8_t nargin = 0;
    uint8_t steps = 0;
    uint8_t depth = 0;  // the most values its instructions hold on the stack
    uint16_t flags = 0;
    int16_t variables = 0;
    bool stacked = false;  // the result is the last value, not stored
    bool branching = false;  // the steps branch: passes are counted as they run
    uint8_t input_slot[kMaxArgs] = {};  // with branches: the variable of each input
    int32_t passes = 0;  // the passes the loop counts for the call's instructions
    // The descriptor and data words that the frame and the pushes of the
    // instructions would take, beyond the unpushed arguments.
    int32_t descriptor_room = 0;
    int32_t data_room = 0;
    Step step[kMaxSteps];
    double literal[kMaxSteps];
    // The register form of a straight body (not branching): its operations
    // and the register that holds the result after them. reg holds the
    // literals from the read on; the other registers are written by each
    // call before they are read.
    uint8_t register_ops = 0;
    uint8_t result_register = 0xff;
    RegisterOp register_op[kMaxSteps];
    double reg[kMaxRegisters];
    // The library its frame would have, the one its calls find names in
    // (-1 until a call finds the block).
    int32_t library = -1;
    // Its kCall steps' calls.
    uint8_t nested_calls = 0;
    NestedCall nested[kMaxNestedCalls];
  };
  Entry entry[kEntries];
  int next = 0;
  // Call sites (their operands) found to call a function that is not such
  // a function, by a hash of their place, so that their calls go to the
  // general path at once; cleared by the next call asked about once the
  // functions or tables have changed.
  static constexpr int kSites = 8;
  uint32_t sites_generation = 0;
  int32_t sites_libraries = -1;
  const int16_t* other_site[kSites] = {};
  // For each place: how much more often its calls have needed the general
  // call after all (a branch that does not compute) than computed, up to
  // kGeneralScore, where the site is taken as one of another function.
  static constexpr uint8_t kGeneralScore = 32;
  uint8_t general_score[kSites] = {};
  // Calls in bodies whose callee's name was not remembered yet, left to the
  // general call without reading their functions again, up to
  // kMaxUnknownCallees in a run.
  static constexpr uint8_t kMaxUnknownCallees = 16;
  uint8_t unknown_callees = 0;
  // For each place: the call site whose callee was found last, the callee's
  // code-area word, its entry, and the caller's library and definition count
  // and hidden-code state it was found for. For a call that may name a
  // workspace variable (from the workspace frame or a frame linked to it),
  // the frame, the generation and count of its names and the slot that has
  // the callee's name (-1 for none) as well: the name is no variable while
  // that slot stays unbound.
  struct Site {
    const int16_t* operands = nullptr;
    int32_t name = 0;  // the site's name id: other code may come to lie at the place
    int32_t code = 0;
    int32_t library = -1;
    int32_t definitions = -1;
    uint8_t hidden = 0;
    uint8_t entry = 0;
    int32_t scope = -1;  // the workspace frame of the names; -1 for a function's frame
    uint32_t names_generation = 0;
    int32_t names = 0;
    int32_t name_slot = -1;
  };
  Site site[kSites];
};

// Whether the call site is remembered as one whose callee is no such
// function: the loop then goes to the general path without asking. (A
// site remembered before the functions changed stays so for the run: its
// calls are only not computed here.)
inline bool RefusedScalarCallSite(const ScalarCallCache& cache, const int16_t* operands) {
  return cache.other_site[(reinterpret_cast<uintptr_t>(operands) >> 1) %
                          ScalarCallCache::kSites] == operands;
}

// OpCallFunction (operands at `operands`: name id, inputs n, results r) when
// it would enter, as PlainUserCall does, a compiled user function that has
// no varargin, namedargin, varargout or constant, one output and n inputs,
// each bound to its own variable, and whose body is a few statements, each
// storing into a variable a sequence of its inputs, variables stored
// before, real literals and the scalar operators + - * / \ .* ./ .\ (and a
// library's scalar *, / and \), the output stored last of all: with r
// = 1, n real double scalar arguments and the loop in its lean state with
// `budget` passes left, the arguments are replaced by the result, bit for
// bit what the instructions give, with no frame pushed. Returns the passes
// the call's instructions would have counted, 0 (nothing changed) when the
// general path must run: line watches, a debugged caller, a sandboxed
// callee using a library operator, a frame more past the call depth, no
// room. The body may branch as well: if/else statements whose conditions
// compare two such values, or join such comparisons with || and &&, with
// such statements in the branches; a branch
// that reaches another instruction (a call, say), a variable read before it
// is stored, an output left unset on return, or passes past the budget
// leave the call to the general path. A branch may also call a user
// function that is such a function itself (itself, say), with the values
// computed as its inputs: the calls are computed here too, each as its
// frame would, within the call depth and the room their frames would take;
// where one cannot be (it needs the general call, say), the whole call is
// left to the general path and the functions on the way are read again
// with such calls as the general call's. The passes of such calls beyond
// the budget go on after a poll of the stop request that acts on nothing
// (NoteStopRequest): a stop noted leaves the call to the general path,
// whose loop acts on it. The passes returned are then those since the last
// such poll less the budget's passes before the call: the loop's count
// goes on from that poll, and may be below 0 (the result is never 0).
int32_t TryScalarFunctionCall(EngineContext* ctx, ScalarCallCache* cache, const int16_t* operands,
                              int32_t budget);
// TryScalarFunctionCall of a call whose last argument, the real double x,
// is not pushed (the others are): the result takes the place of the pushed
// ones, as the general call with x pushed would leave it. 0, nothing
// changed, when x must be pushed and the call made.
int32_t TryScalarFunctionCallWithScalar(EngineContext* ctx, ScalarCallCache* cache,
                                        const int16_t* operands, int32_t budget, double x);

// Reads the function block at `block` (no word at or beyond `limit`) as
// TryScalarFunctionCall reads a callee's: true, with its statement in *e,
// for such a function.
bool ReadScalarFunctionBody(EngineContext* ctx, const int16_t* block, const int16_t* limit,
                            ScalarCallCache::Entry* e);

// Whether the function read into e may not be computed for a call from the
// frame `caller`: its frame would be sandboxed and its statement holds a
// library's operator, which a sandbox refuses.
bool RefusesLibraryOperators(const ScalarCallCache::Entry& e, const int32_t* caller);

// The result of the statement read into e on the real double scalars
// args[0 .. nargin), bit for bit what its instructions give.
double EvaluateScalarBody(const ScalarCallCache::Entry& e, const uint64_t* args);

}  // namespace kvx
