/*
 * Renders a function's instruction words as text, one line each, with the opcode's mode bits
 * deciding which operands are decoded and how they print. Nested functions are not visited.
 */
#include <string>

#include "ovc/built_function.h"

namespace ov::ovc {

std::string Disassemble(const BuiltFunction& f) {
  std::string out;
  for (Instruction i : f.code) {
    const OpCode op = GetOpcode(i);
    // Tested before the name and mode tables are indexed by this opcode.
    if (op >= NUM_OPCODES) {
      out += "?\n";
      continue;
    }
    std::string line = OpcodeNames[op];
    const uint8_t mode = OpcodeModes[op];
    // With rk set, values from RK_CONSTANT up are constant indexes: RK_CONSTANT + 3 prints as K3.
    auto operand = [&](int v, bool rk) {
      line += ' ';
      line += rk && v >= RK_CONSTANT ? "K" + std::to_string(v - RK_CONSTANT) : std::to_string(v);
    };
    switch (mode & 3) {
      case FORMAT_ABC:
        operand(GetArgA(i), false);
        operand(GetArgB(i), mode & MODE_B_RK);
        operand(GetArgC(i), mode & MODE_C_RK);
        break;
      case FORMAT_ABX:
        operand(GetArgA(i), false);
        line += (mode & MODE_BX_CONST) ? " K" + std::to_string(GetArgBx(i))
                                       : " " + std::to_string(GetArgBx(i));
        break;
      case FORMAT_ASBX:
        operand(GetArgA(i), false);
        operand(GetArgSBx(i), false);
        break;
      default:
        operand(GetJumpOffset(i), false);
        if (GetJumpMode(i) == JUMP_MODE_CALL) line += " call";
        break;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace ov::ovc
