// Builds chunks for tests: a function described as a table of instructions
// plus constants, assembled to the binary chunk format in either byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vm/chunk.h"
#include "vm/opcodes.h"
#include "vm/vm.h"

namespace ov::test {

struct Nil {};
using Constant = std::variant<Nil, double, std::string>;

struct LocalSpec {
  std::string name;
  int32_t startPc;
  int32_t endPc;
};

struct FunctionSpec {
  std::optional<std::string> source;
  int32_t lineDefined = 0;
  uint8_t nups = 0;
  uint8_t numParams = 0;
  uint8_t isVararg = 0;
  uint8_t maxStack = 10;
  std::vector<int32_t> lines;
  std::vector<LocalSpec> locals;
  std::vector<std::string> upvalueNames;
  std::vector<Constant> constants;
  std::vector<FunctionSpec> protos;
  std::vector<Instruction> code;
};

// Assembles `f` as a whole chunk. `header` replaces the standard header.
std::vector<uint8_t> Assemble(const FunctionSpec& f, bool littleEndian = false);
std::vector<uint8_t> AssembleFunction(const FunctionSpec& f, bool littleEndian);

// Loads bytes; answers the loader's code (0 with the function pushed).
int32_t LoadBytes(VMState* L, const std::vector<uint8_t>& bytes, const char* name = "=test");

// Writes the function on top of the stack into bytes.
int32_t DumpTop(VMState* L, std::vector<uint8_t>* out);

// Shorthands.
constexpr Instruction ABC(OpCode op, int a, int b, int c) { return MakeABC(op, a, b, c); }
constexpr Instruction ABx(OpCode op, int a, int bx) { return MakeABx(op, a, bx); }
constexpr Instruction AsBx(OpCode op, int a, int sbx) { return MakeAsBx(op, a, sbx); }
constexpr int K(int k) { return RKConstant(k); }
constexpr Instruction RET0 = MakeABC(VOP_RETURN, 0, 1, 0);

}  // namespace ov::test
