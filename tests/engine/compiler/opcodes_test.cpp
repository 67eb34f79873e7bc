/*
 * Checks how 16-bit code words are decoded and whether the constant tables behind the decoding
 * agree with each other. The decoding cases are short word lists with the opcode first and its
 * operands after it. The table cases read the real tables, then hand altered copies to the checker
 * to show that one wrong field is enough for a refusal. No state is shared, so the cases can run
 * in any order.
 */
#include "engine/compiler/opcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kvx {
namespace {

struct LengthCase {
  std::vector<int16_t> code;
  int64_t length;
};

TEST(Opcodes, InstructionLengthByOperandKind) {
  // Lengths are in words and include the opcode. Text packs two characters into a word: 5
  // characters take 3 words, plus opcode and count, which makes 5. OpPushBytes has a 32-bit count,
  // low word first and unsigned: {1, 1} is 65537 bytes, rounded up to 65538 / 2 words, plus 3.
  // Opcode 400 lies in the library range, where both counts are operands.
  const LengthCase cases[] = {
      {{OpPushText, 5}, 5},
      {{OpPushText, 0}, 2},
      {{OpPushText16, 5}, 7},
      {{OpPushBytes, static_cast<int16_t>(0xFFFF), 0}, 32771},
      {{OpPushBytes, 1, 1}, 3 + 65538 / 2},
      {{OpPushDouble}, 5},
      {{OpPushInt64}, 5},
      {{OpPushInt32}, 3},
      {{OpIndex}, 4},
      {{OpReturn}, 1},
      {{OpJump}, 2},
      {{OpCopy}, 3},
      {{246}, 1},  // plus: fixed counts, no operands
      {{75}, 3},   // size: both counts as operands
      {{42}, 2},   // disp: inputs as operand
      {{400}, 3},
      {{-5}, 1},
  };
  for (const auto& c : cases) {
    // Many cases hold the opcode alone, so operands may be read only where the length depends on
    // them.
    EXPECT_EQ(InstructionLength(c.code.data()), c.length) << "opcode " << c.code[0];
  }
}

struct CountCase {
  std::vector<int16_t> code;
  int result, inputs, outputs;
};

TEST(Opcodes, GetCallArgCounts) {
  const CountCase cases[] = {
      {{75, 2, 3}, kOk, 2, 3},         // size reads both operands
      {{42, 4}, kOk, 4, 0},            // disp: inputs from operand, no outputs
      {{246}, kOk, 2, 1},              // plus
      {{OpCopy, 3, 2}, kOk, 3, 2},
      {{OpMakeList, 7}, kOk, 7, 1},
      {{OpPop}, kOk, 1, 0},
      {{351, 4, -1}, kOk, 4, -1},      // library call
      {{233, 9}, kOk, 1, 1},           // isdefined: the operand is a slot
      {{OpJump, 5}, kErrBadArg, -9, -9},
      {{340, 2}, kErrBadArg, -9, -9},  // error is not decoded as a call
  };
  for (const auto& c : cases) {
    // The value -9 shows that a refused opcode leaves both outputs as they were.
    int in = -9, out = -9;
    EXPECT_EQ(GetCallArgCounts(c.code.data(), &in, &out), c.result) << "opcode " << c.code[0];
    EXPECT_EQ(in, c.inputs) << "opcode " << c.code[0];
    EXPECT_EQ(out, c.outputs) << "opcode " << c.code[0];
  }
  EXPECT_EQ(GetCallArgCounts(std::vector<int16_t>{75, 1, 1}.data(), nullptr, nullptr), kOk);
}

TEST(Opcodes, TableShape) {
  EXPECT_EQ(CheckOpcodeTable(), kOk);
  int language = 0, side = 0;
  for (int i = 0; i < kOpcodeTableSize; ++i) {
    if (LanguageOpcodeName(i)) ++language;
    if (!(kOpcodeTable[i].flags & kOpcodeNoSideEffects)) ++side;
    EXPECT_TRUE(LanguageOpcodeName(i) != nullptr || kCoreIndexByOpcode[i] >= 0) << i;
  }
  EXPECT_EQ(language, kLanguageOpcodeCount);
  EXPECT_EQ(side, 30 + 30);  // language opcodes and core functions with effects
  EXPECT_STREQ(LanguageOpcodeName(326), "OpJumpIfFalse");
  EXPECT_STREQ(kCoreFunctionTable[kCoreFunctionCount - 1].name, "zeros");
  EXPECT_EQ(kCoreFunctionTable[kCoreFunctionCount].opcode, -1);
  EXPECT_EQ(FindCoreFunction("Inf")->opcode, 6);
  EXPECT_EQ(FindCoreFunction("inv")->opcode, 264);
  EXPECT_EQ(FindCoreFunction("nosuch"), nullptr);
}

TEST(Opcodes, TamperedTablesAreRefused) {
  using Ops = std::array<OpcodeEntry, kOpcodeTableSize>;
  std::vector<CoreFunctionEntry> core(std::begin(kCoreFunctionTable), std::end(kCoreFunctionTable));
  // core is captured by reference, so the later changes to plus reach the checker.
  auto check = [&](const Ops& ops) { return CheckOpcodeTableOf(ops.data(), core.data()); };

  Ops ops = kOpcodeTable;
  EXPECT_EQ(check(ops), kOk);
  // An entry must carry its own index as its opcode.
  ops[10].opcode = 11;
  EXPECT_EQ(check(ops), kErrInit);
  ops = kOpcodeTable;
  ops[OpJump].count = 0;  // kind 1 with no operands
  EXPECT_EQ(check(ops), kErrInit);
  ops = kOpcodeTable;
  ops[246].signature = CallSignature(1, 1);  // plus takes 2 inputs
  EXPECT_EQ(check(ops), kErrInit);
  ops = kOpcodeTable;
  ops[75].count = 1;  // size has two variable specs
  EXPECT_EQ(check(ops), kErrInit);

  ops = kOpcodeTable;
  auto plus = std::find_if(core.begin(), core.end(),
                           [](const CoreFunctionEntry& e) { return std::strcmp(e.name, "plus") == 0; });
  plus->outputs = 2;
  EXPECT_EQ(check(ops), kErrInit);
  // The first change is undone so that the next refusal is due to the opcode alone.
  plus->outputs = 1;
  plus->opcode = 400;
  EXPECT_EQ(check(ops), kErrInit);
}

TEST(Opcodes, OperatorTable) {
  // The fixity is 2 between operands, 1 in front, 3 behind and 4 for a control sign such as ?,
  // which has no function here. Unwanted outputs may be null, and index 31 is past the last
  // operator.
  const char* fn = nullptr;
  int fixity = 0, prec = 0;
  EXPECT_STREQ(GetOperatorByIndex(nullptr, 16, &fn, &fixity, &prec), "+");
  EXPECT_STREQ(fn, "plus");
  EXPECT_EQ(fixity, 2);
  EXPECT_EQ(prec, 20);
  EXPECT_STREQ(GetOperatorByIndex(nullptr, 3, &fn, &fixity, &prec), "?");
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(fixity, 4);
  EXPECT_STREQ(GetOperatorByIndex(nullptr, 27, &fn, &fixity, nullptr), "-");
  EXPECT_STREQ(fn, "uminus");
  EXPECT_EQ(fixity, 1);
  EXPECT_STREQ(GetOperatorByIndex(nullptr, 30, nullptr, &fixity, nullptr), ".'");
  EXPECT_EQ(fixity, 3);
  EXPECT_EQ(GetOperatorByIndex(nullptr, 31, nullptr, nullptr, nullptr), nullptr);
  // Every operator function but the control ones is a core function.
  for (int n = 0; n < kOperatorCount; ++n) {
    if (kOperatorTable[n].kind != kOperatorControl) {
      EXPECT_NE(FindCoreFunction(kOperatorTable[n].function), nullptr) << n;
    }
  }
}

TEST(Opcodes, FunctionBlockCodeStart) {
  const int16_t noNames[] = {kBlockNoNames, 3, 2, 1, 10, 0, 1, OpReturn};
  EXPECT_EQ(FunctionBlockCodeStart(noNames), 7);
  // With names, the code starts 48 words further on. The array stops after the header, so the
  // start must follow from the header words alone.
  const int16_t named[] = {kBlockVarargin, 3, 2, 1, 10, 0, 1};
  EXPECT_EQ(FunctionBlockCodeStart(named), 7 + 48);
}

}  // namespace
}  // namespace kvx
