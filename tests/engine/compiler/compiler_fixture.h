// An engine context with helpers that compile KVX text and list the code.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/compiler/compile_function.h"
#include "engine/compiler/expression_compiler.h"
#include "engine/compiler/listing.h"
#include "engine/compiler/scanner.h"
#include "engine/compiler/statement_codegen.h"
#include "tests/support/context_fixture.h"

namespace kvx {

// Compiles KVX text into 16-bit code words and turns them into a readable listing that tests
// compare as a string. Expr goes through CompileExpression, Command and Function through
// CompileFunction. The three share one code buffer and one error member, so each compile replaces
// the last result. Expr and Command also share the variable table that Vars fills, while Function
// passes no table.
class CompilerTest : public ::testing::Test {
 protected:
  static constexpr int kCodeWords = 4096;
  static constexpr int kMaxVars = 64;

  ContextFixture fx{256 * 1024};
  EngineContext* ctx = fx.ctx;
  // The alignment makes a constant padded to a four-word boundary also eight-byte aligned in
  // memory.
  alignas(8) int16_t code[kCodeWords] = {};
  // Fixed-width slots laid end to end: the name of slot n starts at n * kVariableNameBytes.
  char names[kMaxVars * kVariableNameBytes] = {};
  int nvars = 0;
  int error = 0;       // error code of the last compilation
  int values = -1;     // values left by the last expression
  int code_start = 0;  // first instruction of the last function block

  // Tests start at level 1 with assertions kept; a last argument of 1 would drop assert
  // statements.
  void SetUp() override { SetOptimizationLevel(ctx, 1, 0); }

  void Level(int level, bool line_info = false) {
    SetOptimizationLevel(ctx, level, 0);
    SetLineInfoEnabled(ctx, line_info);
  }

  // Adds variables to the table used by expressions and command text.
  void Vars(std::initializer_list<const char*> list) {
    // Names must fit their slot and the total must stay within kMaxVars.
    for (const char* v : list) {
      // Clearing the slot first leaves the unused bytes after the name zero.
      std::memset(names + nvars * kVariableNameBytes, 0, kVariableNameBytes);
      std::memcpy(names + nvars * kVariableNameBytes, v, std::strlen(v));
      ++nvars;
    }
  }

  std::string List(int from, int to) {
    char out[8192];
    ListCode(ctx, code + from, to - from, out, sizeof out);
    return out;
  }

  // One expression; "" on failure (the code is in `error`).
  std::string Expr(const std::string& text, int wanted = 1, bool statement = false, bool late = false,
                   bool target = false) {
    TokenRecord stack[40];
    // Reset so that a count from an earlier expression is not mistaken for this one's.
    values = -1;
    ExpressionState s{.ctx = ctx,
                      .text = text.data(),
                      .end = static_cast<int>(text.size()),
                      .stack = stack,
                      .stack_capacity = 40,
                      .code = code,
                      .code_capacity = kCodeWords,
                      .wanted = wanted,
                      .statement = statement,
                      .late_binding = late,
                      .var_names = names,
                      .var_count = nvars,
                      .values_out = &values,
                      .target_mode = target};
    error = CompileExpression(s);
    return error ? "" : List(0, s.pc);
  }

  // Command text in the test's variable table (new names are added).
  std::string Command(const std::string& text, bool results_to_ans = false) {
    int length = 0;
    // The count goes in by pointer, so names added by the text are visible to later Expr and
    // Command calls.
    error = CompileFunction(ctx, {.text = text.data(),
                                  .length = static_cast<int>(text.size()),
                                  .block = code,
                                  .block_capacity = kCodeWords,
                                  .block_length = &length,
                                  .caller_names = names,
                                  .caller_count = &nvars,
                                  .caller_capacity = kMaxVars,
                                  .mode = kModeCommandText,
                                  .first_line = 1,
                                  .results_to_ans = results_to_ans});
    return error ? "" : List(0, length);
  }

  // A function definition compiled as function-table entry 0.
  std::string Function(const std::string& text) {
    int length = 0;
    error = CompileFunction(ctx, {.text = text.data(), .length = static_cast<int>(text.size()), .block = code, .block_capacity = kCodeWords, .block_length = &length, .mode = 0, .first_line = 1, .defer_unknown = true});
    if (error) return "";
    // A function block has a header before its instructions, so the listing starts past it,
    // whereas command text is listed from word 0. A failed compile leaves code_start unchanged.
    code_start = FunctionBlockCodeStart(code);
    return List(code_start, length);
  }

  // Reads the block in the code buffer, so the last compile must have been a successful Function.
  std::string VarName(int slot) {
    // The header and nargin offsets count words; after the cast the slot offset counts bytes.
    const char* n = reinterpret_cast<const char*>(code + kBlockHeaderWords + code[kBlockNarginWord]) +
                    slot * kVariableNameBytes;
    // The bounded length lets a name fill its slot without a terminator.
    return std::string(n, strnlen(n, kVariableNameBytes));
  }
};

}  // namespace kvx
