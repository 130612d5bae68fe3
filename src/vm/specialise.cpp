// Specialised instructions for loaded code: the arithmetic and comparisons
// that loops and recursions run most, with the kinds of their operands
// settled once at load instead of on every run.
#include "vm/chunk.h"
#include "vm/vm_internal.h"

namespace ov {

namespace {

// Whether an RK operand (checked already: a register or a constant of `p`)
// is a register, or a constant other than a number, which no specialised
// form takes: their constants are read as numbers without a look.
bool IsRegister(int rk) { return rk < RK_CONSTANT; }
bool IsOtherConstant(const Proto* p, int rk) { return !IsRegister(rk) && p->k[rk - RK_CONSTANT].tt != VT_NUMBER; }

// The specialised opcode for `i` of `p`, or its own opcode when it has none.
OpCode SpecialisedOpcode(const Proto* p, Instruction i) {
  const bool registerB = IsRegister(GetArgB(i));
  const bool registerC = IsRegister(GetArgC(i));
  const OpCode op = GetOpcode(i);
  switch (op) {
    case VOP_ADD: case VOP_SUBTRACT: case VOP_MULTIPLY: case VOP_MODULO: case VOP_IFLESS: case VOP_IFLESSEQUAL:
      if (IsOtherConstant(p, GetArgB(i)) || IsOtherConstant(p, GetArgC(i))) return op;
      break;
    default: break;
  }
  switch (op) {
    case VOP_ADD:
      if (registerB) return registerC ? VOP_ADD_RR : VOP_ADD_RK;
      break;
    case VOP_SUBTRACT:
      if (registerB) return registerC ? VOP_SUBTRACT_RR : VOP_SUBTRACT_RK;
      break;
    case VOP_MULTIPLY:
      if (registerB) return registerC ? VOP_MULTIPLY_RR : VOP_MULTIPLY_RK;
      break;
    case VOP_MODULO:
      if (registerB && !registerC) return VOP_MODULO_RK;
      break;
    case VOP_IFLESS:
      if (GetArgA(i) == 0) {
        if (registerB) return registerC ? VOP_JUMPNOTLESS_RR : VOP_JUMPNOTLESS_RK;
        if (registerC) return VOP_JUMPNOTLESS_KR;
        break;
      }
      if (registerB) return registerC ? VOP_IFLESS_RR : VOP_IFLESS_RK;
      if (registerC) return VOP_IFLESS_KR;
      break;
    case VOP_IFLESSEQUAL:
      if (GetArgA(i) == 0) {
        if (registerB) return registerC ? VOP_JUMPNOTLESSEQUAL_RR : VOP_JUMPNOTLESSEQUAL_RK;
        if (registerC) return VOP_JUMPNOTLESSEQUAL_KR;
        break;
      }
      if (registerB) return registerC ? VOP_IFLESSEQUAL_RR : VOP_IFLESSEQUAL_RK;
      if (registerC) return VOP_IFLESSEQUAL_KR;
      break;
    case VOP_CALL:
      if (GetArgC(i) == 2) return VOP_CALL_ONE;
      break;
    case VOP_RETURN:
      if (GetArgB(i) == 2 && GetArgC(i) != 1) return VOP_RETURN_ONE;
      break;
    default: break;
  }
  return op;
}

}  // namespace

void SpecialiseCode(Proto* p) {
  for (int pc = 0; pc < p->sizeCode; ++pc) {
    Instruction& i = p->code[pc];
    i = (i & ~Instruction{0x3F}) | SpecialisedOpcode(p, i);
  }
}

}  // namespace ov
