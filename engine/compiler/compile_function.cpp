// CompileFunction: scanner, code generator and jump optimiser in turn.
#include "engine/compiler/compile_function.h"

#include <algorithm>
#include <cstring>

#include "engine/compiler/compiler_settings.h"
#include "engine/compiler/jump_optimizer.h"
#include "engine/compiler/opcodes.h"
#include "engine/compiler/scanner.h"
#include "engine/compiler/statement_codegen.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"

namespace kvx {

namespace {

// A function's own names: its slots are 16-bit, and each name takes a few
// bytes of its text.
constexpr int kMaxFunctionNamesIndexed = 32767;
// Shorter texts compare names one by one.
constexpr int kMinTextForIndex = 512;

}  // namespace

// Three passes share one block: ScanStatements writes the block's head and the statement records,
// CompileStatements turns the records into code behind that head, and OptimizeJumps rewrites the
// code in place. *block_length takes in the generated code only once generation has succeeded;
// after a generator error it still holds what the scan left, though words behind it may have been
// overwritten.
int CompileFunction(EngineContext* ctx, const CompileRequest& request) {
  const int library_index = request.library_index;
  const char* text = request.text;
  const int length = request.length;
  int16_t* block = request.block;
  const int block_capacity = request.block_capacity;
  int* block_length = request.block_length;
  char* caller_names = request.caller_names;
  int* caller_count = request.caller_count;
  const int mode = request.mode;
  const int first_line = request.first_line;
  const int values_wanted = request.values_wanted;
  ctx->error_callee_name[0] = 0;
  // Names are looked up by hash when the text is long enough to name many
  // of them, or when they are a workspace frame's many names; the index
  // covers the table it starts with and the names the text can add (each
  // takes a character and a separator at least).
  const int given = caller_count ? *caller_count : 0;
  const int table_names = mode == kModeCommandText || mode == kModeExpressionText
                              ? std::max(request.caller_capacity, given)
                              : kMaxFunctionNamesIndexed;
  // The scope object lives until the function returns, so it covers both the scan and the code
  // generation. With 2000 characters of text and 10 given names the index covers at most 1010
  // names.
  const CompileNameIndexScope name_index(
      ctx, caller_names, given,
      length >= kMinTextForIndex ? std::min(table_names, given + length / 2) : 0);
  // The records sit above data_top without moving it, so a push onto the data stack before the
  // code generator has read them would overwrite them. Each free slot gives room for two 32-bit
  // words.
  auto* records = reinterpret_cast<int32_t*>(DataStackBase(ctx) + ctx->data_top);
  const int record_capacity = 2 * (ctx->data_capacity - ctx->data_top);
  auto* control = reinterpret_cast<int32_t*>(DescriptorBase(ctx) + ctx->descriptor_top);
  const int control_capacity = ctx->descriptor_capacity - ctx->descriptor_top;

  // An expression text has no definition line, so its header is written here: no names, no
  // variables, no inputs, and values_wanted as its output count. The code then starts behind the
  // header.
  if (mode == kModeExpressionText) {
    if (block_capacity < kBlockHeaderWords) return kErrCodeOverflow;
    block[kBlockFlagsWord] = kBlockNoNames;
    block[kBlockVariablesWord] = 0;
    block[kBlockNarginWord] = 0;
    block[kBlockNargoutWord] = static_cast<int16_t>(values_wanted);
    block[kBlockFirstLineWord] = static_cast<int16_t>(first_line);
    *block_length = kBlockHeaderWords;
  } else {
    *block_length = 0;
  }
  const bool function_mode = mode != kModeCommandText && mode != kModeExpressionText;
  int record_words = 0;
  int scratch_count = caller_count ? *caller_count : 0;
  if (int e = ScanStatements(ctx, records, record_capacity, &record_words, text, length,
                             request.stop_at_next_definition, block, block_capacity, block_length,
                             caller_names, caller_count ? caller_count : &scratch_count,
                             request.caller_capacity, function_mode, request.skip_nested_definitions,
                             first_line))
    return e;

  // The flags word is read only after the scan and only for functions: command text has no header,
  // so the same word would be part of its code.
  const bool constant = function_mode && (block[kBlockFlagsWord] & kBlockConstant) != 0;
  char* names = caller_names;
  int nvars = mode == kModeCommandText ? (caller_count ? *caller_count : 0) : 0;
  if (function_mode) {
    // The name table lies behind the header and the nargin words that follow it; a block without
    // names passes null to the generator.
    names = (block[kBlockFlagsWord] & kBlockNoNames)
                ? nullptr
                : reinterpret_cast<char*>(block + kBlockHeaderWords + block[kBlockNarginWord]);
    nvars = block[kBlockVariablesWord];
  } else if (mode == kModeExpressionText) {
    nvars = caller_count ? *caller_count : 0;
  }
  const int code_start = *block_length;
  StatementGenerator g{.ctx = ctx,
                       .library = library_index,
                       .control = control,
                       .control_capacity = control_capacity,
                       .code = block,
                       .capacity = block_capacity,
                       .pc = *block_length,
                       .mode = mode,
                       .names = names,
                       .nvars = nvars,
                       .expression_text = mode == kModeExpressionText,
                       .results_to_ans = request.results_to_ans,
                       .defer = request.defer_unknown};
  const int error =
      CompileStatements(g, records, record_words, constant, constant ? 1 : values_wanted,
                        request.value_count);
  const int code_length = g.pc;
  if (error) return error;
  *block_length = code_length;
  int start = code_start;
  // The names are the last thing before the code, so dropping them moves the code down by nvars *
  // kBlockNameWords words. The ranges can overlap, hence memmove, and the flag records that the
  // code now follows without names.
  if (request.drop_names && function_mode && !(block[kBlockFlagsWord] & kBlockNoNames)) {
    const int name_words = nvars * kBlockNameWords;
    start = code_start - name_words;
    std::memmove(block + start, block + code_start,
                 static_cast<size_t>(code_length - code_start) * sizeof(int16_t));
    block[kBlockFlagsWord] = static_cast<int16_t>(block[kBlockFlagsWord] | kBlockNoNames);
    *block_length -= name_words;
  }
  // Only the code words are passed, since header and name words would be misread as instructions.
  // This runs after the move, so the optimiser sees the final position.
  if (OptimizationLevel(ctx) >= 2)
    OptimizeJumps(block + start, *block_length - start, OptimizationLevel(ctx) >= 3);
  // error_line is cleared only on success; the early returns above leave it for the report.
  ctx->error_function = -1;
  ctx->error_line = 0;
  ctx->error_callee_name[0] = 0;
  return kOk;
}

}  // namespace kvx
