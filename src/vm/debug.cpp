// Debug interface: hooks, stack levels and function queries, naming of values
// for error messages, and the code check every loaded prototype passes.
#include "runtime/attention.h"
#include "vm/vm_internal.h"

namespace ov {

namespace {

// Stands for no register in ScanCode: it selects a scan of the whole prototype, where the answer
// left in last has no use.
constexpr int kNoRegister = 255;

// An operand below RK_CONSTANT must lie inside the frame; from there up it is a constant index
// shifted by RK_CONSTANT and must be below sizeK.
bool CheckRK(const Proto* p, int x) {
  if (x < RK_CONSTANT) return x < p->maxStackSize;
  return x - RK_CONSTANT < p->sizeK;
}

bool InRange(const Proto* p, int64_t pc) { return pc >= 0 && pc < p->sizeCode; }

// Scans the code; answers false when it is invalid. `last` receives the index
// of the instruction that last set `reg` before `lastPc`.
bool ScanCode(const Proto* p, int lastPc, int reg, int* last) {
  const int maxStack = p->maxStackSize;
  if (maxStack > MAX_STACK_SIZE) return false;
  // Line information is either absent or has one entry per instruction, since VMCurrentLine
  // indexes it by pc.
  if (p->sizeLineInfo != 0 && p->sizeLineInfo != p->sizeCode) return false;
  // A final return keeps straight-line execution from running past the array. Its index is also
  // the starting answer, so a register that nothing sets yields a RETURN, which VMGetObjName
  // cannot name.
  if (p->sizeCode <= 0 || BaseOpcode(p->code[p->sizeCode - 1]) != VOP_RETURN) return false;
  *last = p->sizeCode - 1;
  const bool full = reg == kNoRegister;
  const int end = full ? p->sizeCode : lastPc;
  for (int pc = 0; pc < end; ++pc) {
    const Instruction i = p->code[pc];
    const int op = BaseOpcode(i);
    if (op >= NUM_OPCODES) return false;
    const uint8_t mode = OpcodeModes[op];
    const int a = GetArgA(i);
    int b = 0, c = 0;
    if (op != VOP_JUMP && a >= maxStack) return false;
    switch (mode & 3) {
      case FORMAT_ABC:
        b = GetArgB(i);
        c = GetArgC(i);
        if ((mode & MODE_B_REG) && b >= maxStack) return false;
        if ((mode & MODE_B_RK) && !CheckRK(p, b)) return false;
        if ((mode & MODE_C_RK) && !CheckRK(p, c)) return false;
        break;
      case FORMAT_ABX:
        b = GetArgBx(i);
        if ((mode & MODE_BX_CONST) && b >= p->sizeK) return false;
        break;
      case FORMAT_ASBX: b = GetArgSBx(i); break;
      default: b = GetJumpOffset(i); break;
    }
    if ((mode & MODE_SETS_A) && a == reg) *last = pc;
    // A test either takes the jump right after it or skips that jump, so both pc + 1 and pc + 2
    // must exist. With sizeCode 10 the last place for a test is pc 7.
    if (mode & MODE_TEST) {
      if (pc + 2 >= p->sizeCode) return false;
      if (BaseOpcode(p->code[pc + 1]) != VOP_JUMP) return false;
    }
    switch (op) {
      case VOP_LOADINT:
        // A nonzero C makes the interpreter skip the next instruction, so the one after that must
        // exist.
        if (c != 0 && pc + 2 >= p->sizeCode) return false;
        break;
      case VOP_CLEAR:
        if (a <= reg && reg <= b) *last = pc;
        break;
      case VOP_READUPVALUE:
      case VOP_WRITEUPVALUE:
        if (b >= p->nups) return false;
        break;
      case VOP_READGLOBAL:
      case VOP_WRITEGLOBAL:
        // The interpreter hands this key to VMGetStr as a string without testing its type.
        if (p->k[b].tt != VT_STRING) return false;
        break;
      // B packs the array size as (b & 7) << (b >> 3): 29 gives 5 << 3, or 40 slots.
      case VOP_MAKETABLE:
        // Array sizes beyond what integer keys can use are refused.
        if ((b >> 3) > TABLE_MAX_LOG2) return false;
        break;
      case VOP_CONCATRANGE:
        if (c >= maxStack || b >= c) return false;
        break;
      case VOP_JUMP: {
        // Jumps count from the following instruction: pc 4 with offset 3 goes to 8. The sum is
        // made in 64 bits so that it cannot wrap before the range test.
        int64_t dest = static_cast<int64_t>(pc) + 1 + b;
        if (!InRange(p, dest)) return false;
        // When looking for a register's setter, a forward jump that stays within lastPc is
        // followed, so writes in the skipped code do not count. The loop's own increment completes
        // the move: pc 4 plus 3 is 7, then 8.
        if (!full && pc < dest && dest <= lastPc) pc += b;
        break;
      }
      case VOP_CALL:
      case VOP_CALLTAIL: {
        // A nonzero B covers the function and b - 1 arguments, the last in a + b - 1. Zero means
        // the arguments reach up to the stack top.
        if (b != 0 && a + b - 1 >= maxStack) return false;
        // With C zero the number of results is open and only the stack top marks their end, so the
        // next instruction must be one that reads up to the top.
        if (c == 0) {
          if (pc + 1 >= p->sizeCode) return false;
          Instruction next = p->code[pc + 1];
          int nop = BaseOpcode(next);
          bool ok = ((nop == VOP_CALL || nop == VOP_CALLTAIL || nop == VOP_RETURN) && GetArgB(next) == 0) ||
                    nop == VOP_STORELISTOPEN;
          if (!ok) return false;
        } else if (c > 1 && a + c - 2 >= maxStack) {
          return false;
        }
        // The callee's frame is laid over the registers above a and its results start at a, so a
        // call counts as setting every register from a up.
        if (reg != kNoRegister && reg >= a) *last = pc;
        break;
      }
      case VOP_RETURN:
        // C equal to 1 marks a return from a gosub, which carries no values. Otherwise b - 1
        // values leave from a, the last in a + b - 2.
        if (c != 1 && b > 1 && a + b - 2 >= maxStack) return false;
        break;
      case VOP_NUMLOOP:
      case VOP_ITERPREP: {
        int64_t dest = static_cast<int64_t>(pc) + 1 + b;
        if (!InRange(p, dest)) return false;
        // The numeric loop keeps its limit and step in a + 1 and a + 2; the iterator preparation
        // writes only as far as a + 1.
        if (a + (op == VOP_NUMLOOP ? 2 : 1) >= maxStack) return false;
        break;
      }
      case VOP_ITERLOOP:
        // Each round copies three values to a + c + 3 through a + c + 5 to make the iterator call.
        if (a + c + 5 >= maxStack) return false;
        break;
      case VOP_STORELIST:
        // The low five bits hold the count less one. For b = 66 that is 2, so three values are
        // read from a + 1 to a + 3 and stored under keys 64 to 66.
        if (a + (b & 31) + 1 >= maxStack) return false;
        break;
      case VOP_MAKECLOSURE: {
        if (b >= p->sizeP || p->p[b] == nullptr) return false;
        int nup = p->p[b]->nups;
        if (pc + nup >= p->sizeCode) return false;
        // The nup instructions after this one say where each upvalue comes from: the enclosing
        // closure or a register of this frame. Since pc is not moved past them, the main loop
        // checks their operands too.
        for (int j = 1; j <= nup; ++j) {
          int uop = BaseOpcode(p->code[pc + j]);
          if (uop != VOP_READUPVALUE && uop != VOP_COPY) return false;
        }
        break;
      }
      case VOP_METHOD:
        if (a + 1 >= maxStack) return false;
        // The method lookup also puts the object in a + 1, a second write that the test on A above
        // does not see.
        if (reg == a + 1) *last = pc;
        break;
      default: break;
    }
  }
  return true;
}

// Only a constant string key has a name to show; a key held in a register gives "?".
const char* KeyName(const Proto* p, int c) {
  if (c >= RK_CONSTANT && p->k[c - RK_CONSTANT].tt == VT_STRING) return StringValue(&p->k[c - RK_CONSTANT])->data();
  return "?";
}

void FuncInfo(DebugRecord* ar, const VMValue* f) {
  VMClosure* cl = ClosureValue(f);
  if (cl->isC) {
    ar->source = "=[C]";
    ar->lineDefined = -1;
    ar->functionKind = "C";
  } else {
    ar->source = cl->p->source != nullptr ? cl->p->source->data() : "?";
    ar->lineDefined = cl->p->lineDefined;
    ar->functionKind = ar->lineDefined == 0 ? "main" : "Orvella";
  }
  VMChunkId(ar->shortSource, ar->source, CHUNK_ID_SIZE);
}

// Searches the globals by value, from the last node down, so a function stored under several names
// gets the one met first. The cost grows with the table, and null means no string key holds it.
const char* GlobalName(VMState* L, const VMValue* f) {
  if (L->globals.tt != VT_TABLE) return nullptr;
  VMTable* g = TableValue(&L->globals);
  for (int i = TableNodeCount(g) - 1; i >= 0; --i) {
    TableNode* n = g->node + i;
    if (n->key.tt == VT_STRING && VMRawEqualObj(&n->val, f)) return StringValue(&n->key)->data();
  }
  return nullptr;
}

}  // namespace

int VMCheckCode(const Proto* p) {
  // The specialised forms belong to code in memory; a file holding one is
  // broken like one holding any other unknown opcode.
  for (int pc = 0; pc < p->sizeCode; ++pc)
    if (GetOpcode(p->code[pc]) >= NUM_OPCODES) return 0;
  // ScanCode looks at base opcodes and would let specialised forms through, hence the separate
  // loop above. The index it leaves here is not used.
  int last;
  return ScanCode(p, p->sizeCode, kNoRegister, &last) ? 1 : 0;
}

// Returns the instruction that last set reg before lastPc, or 0 when the code is invalid. Folding
// it to its base opcode spares callers from handling specialised forms.
Instruction VMCheckFrameCode(const Proto* p, int lastPc, int reg) {
  int last;
  if (!ScanCode(p, lastPc, reg, &last)) return 0;
  return WithBaseOpcode(p->code[last]);
}

int VMCurrentPC(VMState*, CallInfo* ci) {
  if (!IsScriptFrame(ci)) return -1;
  // savedPc points past the current instruction. A script frame that has not started therefore
  // gives -1, the same answer as a native frame.
  return static_cast<int>(ci->savedPc - CallInfoProto(ci)->code) - 1;
}

int VMCurrentLine(VMState* L, CallInfo* ci) {
  int pc = VMCurrentPC(L, ci);
  // Tells the two meanings of -1 apart: a native frame has no line, while a script frame that has
  // not started reports the line of its first instruction.
  if (pc < 0 && !IsScriptFrame(ci)) return -1;
  const Proto* p = CallInfoProto(ci);
  if (p->sizeLineInfo == 0) return 0;
  if (pc < 0) pc = 0;
  if (pc >= p->sizeLineInfo) pc = p->sizeLineInfo - 1;
  return p->lineInfo[pc];
}

void VMInitHooks(VMState* L) { L->hooksStarted = 1; }

// Names the value in a register by finding the instruction that put it there, and returns the kind
// of name or null. The pc must be saved in the frame beforehand, because the search ends at that
// instruction.
const char* VMGetObjName(VMState* L, CallInfo* ci, int reg, const char** name) {
  *name = nullptr;
  if (!IsScriptFrame(ci)) return nullptr;
  const Proto* p = CallInfoProto(ci);
  int pc = VMCurrentPC(L, ci);
  if (pc < 0) pc = 0;
  for (int depth = 0; depth < MAX_STACK_SIZE; ++depth) {
    *name = GetLocalName(p, reg + 1, pc);
    if (*name != nullptr) return "local";
    Instruction i = VMCheckFrameCode(p, pc, reg);
    if (i == 0) return nullptr;
    switch (GetOpcode(i)) {
      case VOP_READGLOBAL: {
        int bx = GetArgBx(i);
        if (p->k[bx].tt != VT_STRING) return nullptr;
        *name = StringValue(&p->k[bx])->data();
        return "global";
      }
      case VOP_COPY: {
        int b = GetArgB(i);
        // A copy is followed only toward a lower register, so the search cannot go round in a
        // circle. If register 5 was copied from 2, the next pass asks about 2 at the same pc.
        if (b < GetArgA(i)) {
          reg = b;
          continue;
        }
        return nullptr;
      }
      case VOP_READFIELD:
        *name = KeyName(p, GetArgC(i));
        return "field";
      case VOP_METHOD:
        *name = KeyName(p, GetArgC(i));
        return "method";
      default: return nullptr;
    }
  }
  return nullptr;
}

namespace {

// States whose hooks want every instruction traced; while there is one the
// attention word keeps its VM bit, so the interpreter looks at the hooks.
int tracingStates = 0;

bool TracesEveryInstruction(const VMState* L) {
  const int mask = L->hook != nullptr ? L->hookMask : 0;
  return (mask & HOOK_COUNT) || ((mask & HOOK_LINE) && !(mask & HOOK_ATTENTION));
}

}  // namespace

int VMSetHook(VMState* L, VMHookFn hook, int mask, int count) {
  const bool traced = TracesEveryInstruction(L);
  // The destructor runs on return, once the new hook and mask are in place, and compares them with
  // the state before. Thus tracingStates moves only when this state starts or stops tracing, and
  // replacing one count hook with another leaves it alone.
  struct Recount {
    VMState* L;
    bool before;
    ~Recount() {
      const bool after = TracesEveryInstruction(L);
      if (after == before) return;
      tracingStates += after ? 1 : -1;
      if (tracingStates > 0)
        RaiseAttention(ATTENTION_VM_TRACE);
      else
        TakeAttention(ATTENTION_VM_TRACE);
    }
  } recount{L, traced};
  if (hook != nullptr && mask != 0) {
    L->hook = hook;
    SetHookMask(L, mask);
    // Makes the next line trace treat its instruction as new, so the line hook fires there even in
    // the middle of a line.
    L->hooksStarted = 0;
  } else {
    L->hook = nullptr;
    SetHookMask(L, 0);
  }
  L->hookCountStart = L->hookCountLeft = count;
  return 1;
}

VMHookFn VMGetHook(VMState* L) { return L->hook; }
int VMGetHookMask(VMState* L) { return L->hookMask; }

int VMGetStack(VMState* L, int level, DebugRecord* ar) {
  CallInfo* ci = L->ci;
  for (; level > 0 && ci > L->ciBase; --ci) {
    --level;
    // Frames replaced by tail calls still count as levels. If the running frame has tailCalls 2,
    // levels 1 and 2 end negative and level 3 is its caller.
    if (IsScriptFrame(ci)) level -= ci->tailCalls;
  }
  if (ci <= L->ciBase) return 0;
  // Index 0 is never a real frame here, so it serves to mark a lost tail call, which VMGetInfo
  // recognises.
  ar->callLevel = level < 0 ? 0 : static_cast<int32_t>(ci - L->ciBase);
  return 1;
}

int VMGetInfo(VMState* L, const char* what, DebugRecord* ar) {
  VMValue f;
  CallInfo* ci = nullptr;
  bool tailGap = false;
  // With a leading '>' the function is taken from the stack top and popped; otherwise callLevel
  // must come from VMGetStack on the same, unchanged call stack.
  if (*what == '>') {
    VMValue* top = L->top - 1;
    if (top < L->base || top->tt != VT_FUNCTION) VMError(L, ERR_FUNCEXPECTED);
    f = *top;
    L->top--;
    ++what;
  } else if (ar->callLevel == 0) {
    tailGap = true;
  } else {
    ci = L->ciBase + ar->callLevel;
    f = *(ci->base - 1);
  }
  int status = 1;
  for (; *what; ++what) {
    switch (*what) {
      case 'S':
        if (tailGap) {
          ar->source = "=(tail call)";
          ar->lineDefined = -1;
          ar->functionKind = "tail";
          VMChunkId(ar->shortSource, ar->source, CHUNK_ID_SIZE);
        } else {
          FuncInfo(ar, &f);
        }
        break;
      case 'l': ar->currentLine = ci != nullptr && IsScriptFrame(ci) ? VMCurrentLine(L, ci) : -1; break;
      case 'u': ar->upvalueCount = tailGap ? 0 : ClosureValue(&f)->nupvalues; break;
      case 'n': {
        ar->name = nullptr;
        ar->nameKind = "";
        if (tailGap) break;
        const char* kind = nullptr;
        // The caller's current instruction names this function only if no tail call has replaced
        // the frame since; after one, that instruction refers to a different function.
        if (ci != nullptr && !(IsScriptFrame(ci) && ci->tailCalls > 0) && ci - 1 > L->ciBase &&
            IsScriptFrame(ci - 1)) {
          CallInfo* caller = ci - 1;
          int pc = VMCurrentPC(L, caller);
          const Proto* p = CallInfoProto(caller);
          if (pc >= 0 && pc < p->sizeCode) {
            Instruction i = p->code[pc];
            if (BaseOpcode(i) == VOP_CALL || BaseOpcode(i) == VOP_CALLTAIL)
              kind = VMGetObjName(L, caller, GetArgA(i), &ar->name);
          }
        }
        // Without a name from the call site, the globals are searched for the function itself. The
        // kind becomes an empty string, not null, when that fails too.
        if (kind == nullptr) {
          ar->name = GlobalName(L, &f);
          kind = ar->name != nullptr ? "global" : "";
        }
        ar->nameKind = kind;
        break;
      }
      case 'f':
        if (tailGap)
          SetNil(L->top);
        else
          *L->top = f;
        VMIncrTop(L);
        break;
      // An unknown letter makes the result 0, but the remaining letters are still answered.
      default: status = 0; break;
    }
  }
  // A lost tail call has no function to describe, so these fields are filled whichever letters
  // were asked for.
  if (tailGap) {
    ar->name = nullptr;
    ar->nameKind = "";
    ar->functionKind = "tail";
    ar->currentLine = -1;
    ar->source = "=(tail call)";
    ar->lineDefined = -1;
    VMChunkId(ar->shortSource, ar->source, CHUNK_ID_SIZE);
    ar->upvalueCount = 0;
  }
  return status;
}

}  // namespace ov
