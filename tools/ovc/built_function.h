// The compiler's own record of a compiled function, turned into the VM's
// prototype record when the chunk is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ovc/instruction_set.h"

namespace ov::ovc {

struct BuiltConstant {
  uint8_t type = 0;  // 0 nil, 3 number, 4 string (the chunk's type bytes)
  double number = 0;
  std::string text;
};

struct BuiltLocal {
  std::string name;
  int32_t startPc = 0;
  int32_t endPc = 0;
};

struct BuiltFunction {
  std::string source;
  int32_t lineDefined = 0;
  uint8_t upvalueCount = 0;
  uint8_t paramCount = 0;
  uint8_t isVararg = 0;
  uint8_t maxStackSize = 2;
  std::vector<Instruction> code;
  std::vector<int32_t> lines;  // one per instruction
  std::vector<BuiltConstant> constants;
  std::vector<BuiltLocal> locals;
  std::vector<std::string> upvalueNames;
  std::vector<std::unique_ptr<BuiltFunction>> protos;
};

// One line per instruction: "NAME A B C", "NAME A Bx", "NAME A sBx" or
// "JUMP offset[ call]"; constants are shown as K(n).
std::string Disassemble(const BuiltFunction& f);

}  // namespace ov::ovc
