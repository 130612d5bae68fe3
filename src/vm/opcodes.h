// Instruction words of the script virtual machine: layout, opcodes and the
// per-opcode mode bytes that the code check uses.
#pragma once

#include <cstdint>

namespace ov {

using Instruction = uint32_t;

// Field layout, least significant bit first: opcode 6 bits, C 9, B 9, A 8.
// Bx (18 bits) spans B and C; a jump offset J spans bits 6-29 and the two top
// bits are the jump mode.
inline constexpr int OPCODE_BITS = 6;
inline constexpr int ARG_A_BITS = 8;
inline constexpr int ARG_B_BITS = 9;
inline constexpr int ARG_C_BITS = 9;
inline constexpr int ARG_C_SHIFT = 6;
inline constexpr int ARG_B_SHIFT = 15;
inline constexpr int ARG_A_SHIFT = 24;
inline constexpr int ARG_BX_SHIFT = 6;
inline constexpr uint32_t MAX_ARG_BX = (1u << 18) - 1;
inline constexpr int32_t MAX_ARG_SBX = 131071;
inline constexpr uint32_t MAX_ARG_J = (1u << 24) - 1;
inline constexpr int32_t JUMP_BIAS = 0x7FFFFF;
inline constexpr int JUMP_MODE_SHIFT = 30;
inline constexpr uint32_t JUMP_MODE_CALL = 2;  // push the return address first

// Operands at or above this value of an RK field address constant (x - 250);
// it is also the largest allowed register count of a function.
inline constexpr int RK_CONSTANT = 250;
inline constexpr int MAX_STACK_SIZE = 250;

// Items one VOP_STORELIST stores at most; its Bx holds (first index & ~31)
// plus the item count less one.
inline constexpr int LIST_BLOCK = 32;

enum OpCode : uint8_t {
  VOP_COPY = 0,
  VOP_LOADCONST,
  VOP_LOADINT,
  VOP_CLEAR,
  VOP_READUPVALUE,
  VOP_READGLOBAL,
  VOP_READFIELD,
  VOP_WRITEGLOBAL,
  VOP_WRITEUPVALUE,
  VOP_WRITEFIELD,
  VOP_MAKETABLE,
  VOP_ADD,
  VOP_SUBTRACT,
  VOP_MULTIPLY,
  VOP_DIVIDE,
  VOP_INTDIVIDE,
  VOP_MODULO,
  VOP_SHIFTLEFT,
  VOP_SHIFTRIGHT,
  VOP_BITOR,
  VOP_BITAND,
  VOP_BITXOR,
  VOP_POWER,
  VOP_NEGATE,
  VOP_LOGICNOT,
  VOP_BITNOT,
  VOP_CONCATRANGE,
  VOP_JUMP,
  VOP_IFEQUAL,
  VOP_IFLESS,
  VOP_IFLESSEQUAL,
  VOP_TESTCOPY,
  VOP_CALL,
  VOP_CALLTAIL,
  VOP_RETURN,
  VOP_NUMLOOP,
  VOP_ITERLOOP,
  VOP_ITERPREP,
  VOP_STORELIST,
  VOP_STORELISTOPEN,
  VOP_CLOSEUPVALUES,
  VOP_MAKECLOSURE,
  VOP_METHOD,

  // Forms the loader gives instructions of loaded code in memory once the
  // code has passed its check; no file holds them. Each is its base
  // instruction with the kinds of its operands known (R a register, K a
  // constant), so the interpreter skips choosing between them on every run
  // of the instruction. Everything that reads code as code (the code check,
  // names in messages, the chunk writer) sees the base opcode.
  VOP_ADD_RR,
  VOP_ADD_RK,
  VOP_SUBTRACT_RR,
  VOP_SUBTRACT_RK,
  VOP_MULTIPLY_RR,
  VOP_MULTIPLY_RK,
  VOP_MODULO_RK,
  VOP_IFLESS_RR,
  VOP_IFLESS_RK,
  VOP_IFLESS_KR,
  VOP_IFLESSEQUAL_RR,
  VOP_IFLESSEQUAL_RK,
  VOP_IFLESSEQUAL_KR,
  // An order test whose sense is "jump when the order does not hold" (what
  // every `if`, `while` and `until` on a comparison gives): the comparison
  // branches straight to taking or skipping the jump after it.
  VOP_JUMPNOTLESS_RR,
  VOP_JUMPNOTLESS_RK,
  VOP_JUMPNOTLESS_KR,
  VOP_JUMPNOTLESSEQUAL_RR,
  VOP_JUMPNOTLESSEQUAL_RK,
  VOP_JUMPNOTLESSEQUAL_KR,
  // A call that wants exactly one result, and a return of exactly one value
  // (not a return from a subroutine): the commonest call and return of
  // expressions like f(x) + g(y), met without reading operands to choose.
  VOP_CALL_ONE,
  VOP_RETURN_ONE,
  VOP_END_SPECIALISED
};
// Opcodes of instructions in files.
inline constexpr int NUM_OPCODES = VOP_ADD_RR;
static_assert(NUM_OPCODES == 43 && VOP_END_SPECIALISED <= 64);

constexpr OpCode GetOpcode(Instruction i) { return static_cast<OpCode>(i & 0x3F); }
constexpr int GetArgA(Instruction i) { return static_cast<int>(i >> ARG_A_SHIFT); }
constexpr int GetArgB(Instruction i) { return static_cast<int>((i >> ARG_B_SHIFT) & 0x1FF); }
constexpr int GetArgC(Instruction i) { return static_cast<int>((i >> ARG_C_SHIFT) & 0x1FF); }
constexpr int GetArgBx(Instruction i) { return static_cast<int>((i >> ARG_BX_SHIFT) & MAX_ARG_BX); }
constexpr int GetArgSBx(Instruction i) { return GetArgBx(i) - MAX_ARG_SBX; }
constexpr int GetJumpOffset(Instruction i) {
  return static_cast<int>((i >> ARG_BX_SHIFT) & MAX_ARG_J) - JUMP_BIAS;
}
constexpr uint32_t GetJumpMode(Instruction i) { return i >> JUMP_MODE_SHIFT; }

// The opcode an instruction has in files: specialised forms map to their
// base, all others to themselves.
constexpr OpCode BaseOpcode(Instruction i) {
  constexpr OpCode kBases[VOP_END_SPECIALISED - NUM_OPCODES] = {
      VOP_ADD,    VOP_ADD,    VOP_SUBTRACT, VOP_SUBTRACT, VOP_MULTIPLY,    VOP_MULTIPLY,    VOP_MODULO,
      VOP_IFLESS, VOP_IFLESS, VOP_IFLESS,   VOP_IFLESSEQUAL, VOP_IFLESSEQUAL, VOP_IFLESSEQUAL,
      VOP_IFLESS, VOP_IFLESS, VOP_IFLESS,   VOP_IFLESSEQUAL, VOP_IFLESSEQUAL, VOP_IFLESSEQUAL,
      VOP_CALL,   VOP_RETURN};
  const OpCode op = GetOpcode(i);
  return op >= NUM_OPCODES && op < VOP_END_SPECIALISED ? kBases[op - NUM_OPCODES] : op;
}
constexpr Instruction WithBaseOpcode(Instruction i) { return (i & ~Instruction{0x3F}) | BaseOpcode(i); }

constexpr Instruction MakeABC(OpCode op, int a, int b, int c) {
  return static_cast<Instruction>(op) | (static_cast<uint32_t>(c & 0x1FF) << ARG_C_SHIFT) |
         (static_cast<uint32_t>(b & 0x1FF) << ARG_B_SHIFT) |
         (static_cast<uint32_t>(a & 0xFF) << ARG_A_SHIFT);
}
constexpr Instruction MakeABx(OpCode op, int a, int bx) {
  return static_cast<Instruction>(op) | ((static_cast<uint32_t>(bx) & MAX_ARG_BX) << ARG_BX_SHIFT) |
         (static_cast<uint32_t>(a & 0xFF) << ARG_A_SHIFT);
}
constexpr Instruction MakeAsBx(OpCode op, int a, int sbx) { return MakeABx(op, a, sbx + MAX_ARG_SBX); }
// A VOP_JUMP by `offset` instructions counted from the instruction after it.
constexpr Instruction MakeJump(int offset, uint32_t mode = 0) {
  return static_cast<Instruction>(VOP_JUMP) |
         ((static_cast<uint32_t>(offset + JUMP_BIAS) & MAX_ARG_J) << ARG_BX_SHIFT) |
         (mode << JUMP_MODE_SHIFT);
}
constexpr int RKConstant(int k) { return k + RK_CONSTANT; }

// Mode byte of each opcode: bits 0-1 format, then what each operand means.
enum OpFormat : uint8_t { FORMAT_ABC = 0, FORMAT_ABX = 1, FORMAT_ASBX = 2, FORMAT_J = 3 };
inline constexpr uint8_t MODE_B_REG = 1 << 2;
inline constexpr uint8_t MODE_B_RK = 1 << 3;
inline constexpr uint8_t MODE_C_RK = 1 << 4;
inline constexpr uint8_t MODE_SETS_A = 1 << 5;
inline constexpr uint8_t MODE_BX_CONST = 1 << 6;
inline constexpr uint8_t MODE_TEST = 1 << 7;

inline constexpr uint8_t OpcodeModes[NUM_OPCODES] = {
    /* COPY */ FORMAT_ABC | MODE_B_REG | MODE_SETS_A,
    /* LOADCONST */ FORMAT_ABX | MODE_BX_CONST | MODE_SETS_A,
    /* LOADINT */ FORMAT_ABC | MODE_SETS_A,
    /* CLEAR */ FORMAT_ABC | MODE_B_REG | MODE_SETS_A,
    /* READUPVALUE */ FORMAT_ABC | MODE_SETS_A,
    /* READGLOBAL */ FORMAT_ABX | MODE_BX_CONST | MODE_SETS_A,
    /* READFIELD */ FORMAT_ABC | MODE_B_REG | MODE_C_RK | MODE_SETS_A,
    /* WRITEGLOBAL */ FORMAT_ABX | MODE_BX_CONST,
    /* WRITEUPVALUE */ FORMAT_ABC,
    /* WRITEFIELD */ FORMAT_ABC | MODE_B_RK | MODE_C_RK,
    /* MAKETABLE */ FORMAT_ABC | MODE_SETS_A,
    /* ADD */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* SUBTRACT */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* MULTIPLY */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* DIVIDE */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* INTDIVIDE */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* MODULO */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* SHIFTLEFT */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* SHIFTRIGHT */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* BITOR */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* BITAND */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* BITXOR */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* POWER */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_SETS_A,
    /* NEGATE */ FORMAT_ABC | MODE_B_REG | MODE_SETS_A,
    /* LOGICNOT */ FORMAT_ABC | MODE_B_REG | MODE_SETS_A,
    /* BITNOT */ FORMAT_ABC | MODE_B_REG | MODE_SETS_A,
    /* CONCATRANGE */ FORMAT_ABC | MODE_B_REG | MODE_SETS_A,
    /* JUMP */ FORMAT_J,
    /* IFEQUAL */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_TEST,
    /* IFLESS */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_TEST,
    /* IFLESSEQUAL */ FORMAT_ABC | MODE_B_RK | MODE_C_RK | MODE_TEST,
    /* TESTCOPY */ FORMAT_ABC | MODE_B_REG | MODE_SETS_A | MODE_TEST,
    /* CALL */ FORMAT_ABC,
    /* CALLTAIL */ FORMAT_ABC,
    /* RETURN */ FORMAT_ABC,
    /* NUMLOOP */ FORMAT_ASBX,
    /* ITERLOOP */ FORMAT_ABC | MODE_TEST,
    /* ITERPREP */ FORMAT_ASBX,
    /* STORELIST */ FORMAT_ABX,
    /* STORELISTOPEN */ FORMAT_ABX,
    /* CLOSEUPVALUES */ FORMAT_ABC,
    /* MAKECLOSURE */ FORMAT_ABX | MODE_SETS_A,
    /* METHOD */ FORMAT_ABC | MODE_B_REG | MODE_C_RK | MODE_SETS_A,
};

inline constexpr const char* OpcodeNames[NUM_OPCODES] = {
    "COPY",     "LOADCONST",   "LOADINT",    "CLEAR",      "READUPVALUE", "READGLOBAL",
    "READFIELD", "WRITEGLOBAL", "WRITEUPVALUE", "WRITEFIELD", "MAKETABLE", "ADD",
    "SUBTRACT", "MULTIPLY",    "DIVIDE",     "INTDIVIDE",  "MODULO",      "SHIFTLEFT",
    "SHIFTRIGHT", "BITOR",     "BITAND",     "BITXOR",     "POWER",       "NEGATE",
    "LOGICNOT", "BITNOT",      "CONCATRANGE", "JUMP",      "IFEQUAL",     "IFLESS",
    "IFLESSEQUAL", "TESTCOPY", "CALL",       "CALLTAIL",   "RETURN",      "NUMLOOP",
    "ITERLOOP", "ITERPREP",    "STORELIST",  "STORELISTOPEN", "CLOSEUPVALUES", "MAKECLOSURE",
    "METHOD",
};

}  // namespace ov
