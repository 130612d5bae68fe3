// The interpreter: a register machine over 32-bit instructions.
//
// Register pointers are only valid until the stack can move (a call, a
// metamethod, a collection, an error); every such point stores the pc first
// (so errors and hooks see the current instruction) and reloads `base`
// afterwards.
#include <cmath>
#include <cstdio>

#include "vm/value_ops.h"
#include "vm/vm_internal.h"

namespace ov {

namespace {

int LineAt(const Proto* p, const Instruction* pcAfter) {
  auto idx = pcAfter - p->code - 1;
  if (idx < 0 || p->sizeLineInfo == 0 || idx >= p->sizeLineInfo) return p->sizeLineInfo ? -1 : 0;
  return p->lineInfo[idx];
}

void TraceExecution(VMState* L, const Instruction* pc) {
  CallInfo* ci = L->ci;
  int mask = L->hookMask;
  --L->hookCountLeft;
  if ((mask & HOOK_COUNT) && L->hookCountLeft <= 0) {
    L->hookCountLeft = L->hookCountStart;
    ci->savedPc = pc;
    VMCallHook(L, HOOK_EVENT_COUNT, -1);
    return;
  }
  if (!(mask & HOOK_LINE)) return;
  Proto* p = CallInfoProto(ci);
  int newLine = LineAt(p, pc);
  if (!L->hooksStarted) {
    ci->savedPc = pc;
    VMInitHooks(L);
  } else if (pc - p->code == 1) {
    ci->savedPc = pc;
  }
  if (pc <= ci->savedPc || newLine != LineAt(p, ci->savedPc)) {
    ci->savedPc = pc;
    VMCallHook(L, HOOK_EVENT_LINE, newLine);
  }
  L->ci->savedPc = pc;
}

void SetFieldErrorText(const VMValue* key) {
  char buf[300];
  switch (key->tt) {
    case VT_STRING: std::snprintf(buf, sizeof buf, "\"%.280s\"", StringValue(key)->data()); break;
    case VT_NUMBER: std::snprintf(buf, sizeof buf, "%g", key->n); break;
    case VT_NIL: std::snprintf(buf, sizeof buf, "%g", 0.0); break;
    default: std::snprintf(buf, sizeof buf, "<%s>", VMTypeName(nullptr, key->tt)); break;
  }
  VMSetErrorString(buf);
}

// Raises the code a command handler answered at the calling line.
void RaiseHandlerError(VMState* L, int32_t code) { VMHooks().raiseError(L, code); }

void PushGosub(VMState* L, const Instruction* ret, const Proto* p) {
  VMGlobalState* g = L->g;
  if (g->gosubCount >= GOSUB_STACK_SIZE) VMError(L, ERR_INTERNAL);
  g->gosub[g->gosubCount++] = GosubEntry{ret, p};
}

bool InCode(const Proto* p, const Instruction* pc) { return pc >= p->code && pc < p->code + p->sizeCode; }

}  // namespace

#define RA() (base + GetArgA(i))
#define RB() (base + GetArgB(i))
#define RKB() (GetArgB(i) >= RK_CONSTANT ? k + (GetArgB(i) - RK_CONSTANT) : base + GetArgB(i))
#define RKC() (GetArgC(i) >= RK_CONSTANT ? k + (GetArgC(i) - RK_CONSTANT) : base + GetArgC(i))
#define SAVEPC() (L->ci->savedPc = pc)
#define RELOAD() (base = L->base)
#define TAKE_JUMP() (pc += GetJumpOffset(*pc) + 1)

VMValue* VMExecute(VMState* L) {
  const Instruction* entryPc = L->ci->savedPc;
  const Proto* entryProto = ClosureValue(L->ci->base - 1)->p;
  VMClosure* cl;
  const VMValue* k;
  VMValue* base;
  const Instruction* pc;
  bool newFrame = true;

reentry:
  if (newFrame && (L->hookMask & HOOK_CALL)) VMCallHook(L, HOOK_EVENT_CALL, -1);
  newFrame = false;
  L->ci->frameState = FRAME_ACTIVE;
  pc = L->ci->savedPc;
  cl = ClosureValue(L->ci->base - 1);
  k = cl->p->k;
  base = L->base;

  for (;;) {
    if (AbortFlag) {
      SAVEPC();
      return nullptr;
    }
    const Instruction i = *pc++;
    if (L->hookMask & (HOOK_LINE | HOOK_COUNT)) {
      TraceExecution(L, pc);
      RELOAD();
    }
    VMValue* ra = RA();
    switch (GetOpcode(i)) {
      case VOP_COPY: *ra = *RB(); break;
      case VOP_LOADCONST: *ra = k[GetArgBx(i)]; break;
      case VOP_LOADINT:
        SetNumber(ra, GetArgB(i));
        if (GetArgC(i)) ++pc;
        break;
      case VOP_CLEAR:
        for (VMValue* r = ra; r <= RB(); ++r) SetNil(r);
        break;
      case VOP_READUPVALUE: *ra = *cl->upvals()[GetArgB(i)]->v; break;
      case VOP_READGLOBAL: {
        const VMValue* key = k + GetArgBx(i);
        const VMValue* v = VMGetStr(TableValue(&cl->globals), StringValue(key));
        if (v->tt != VT_NIL) {
          *ra = *v;
        } else {
          SAVEPC();
          VMValue out;
          VMIndexTable(L, &cl->globals, key, &out, 0);
          RELOAD();
          *RA() = out;
        }
        break;
      }
      case VOP_READFIELD: {
        VMValue* rb = RB();
        const VMValue* key = RKC();
        if (rb->tt == VT_TABLE) {
          const VMValue* v = VMTableGetFast(TableValue(rb), key);
          if (v->tt != VT_NIL) {
            *ra = *v;
            break;
          }
          SAVEPC();
          VMValue keyCopy = *key;
          VMValue out;
          if (!VMIndexTable(L, rb, key, &out, 0)) {
            SetFieldErrorText(&keyCopy);
            VMError(L, ERR_FIELDINIT);
          }
          RELOAD();
          *RA() = out;
        } else {
          SAVEPC();
          VMValue out;
          VMIndexNonTable(L, rb, key, &out, 0);
          RELOAD();
          *RA() = out;
        }
        break;
      }
      case VOP_WRITEGLOBAL: {
        const VMValue* key = k + GetArgBx(i);
        VMTable* gt = TableValue(&cl->globals);
        auto* slot = const_cast<VMValue*>(VMGetStr(gt, StringValue(key)));
        if (slot->tt != VT_NIL) {
          gt->flags = 0;
          *slot = *ra;
        } else {
          SAVEPC();
          VMSetTableMeta(L, &cl->globals, key, ra);
          RELOAD();
        }
        break;
      }
      case VOP_WRITEUPVALUE: *cl->upvals()[GetArgB(i)]->v = *ra; break;
      case VOP_WRITEFIELD: {
        const VMValue* key = RKB();
        const VMValue* val = RKC();
        if (ra->tt == VT_TABLE) {
          VMTable* t = TableValue(ra);
          auto* slot = const_cast<VMValue*>(VMTableGetFast(t, key));
          if (slot->tt != VT_NIL) {
            t->flags = 0;
            *slot = *val;
            break;
          }
        }
        SAVEPC();
        VMSetTableMeta(L, ra, key, val);
        RELOAD();
        break;
      }
      case VOP_MAKETABLE: {
        int b = GetArgB(i);
        SAVEPC();
        SetTable(ra, VMTableNew(L, (b & 7) << (b >> 3), GetArgC(i)));
        VMCheckGC(L);
        RELOAD();
        break;
      }
#define ARITH_CASE(op, event)                                                   \
  case op: {                                                                    \
    const VMValue* rb = RKB();                                                  \
    const VMValue* rc = RKC();                                                  \
    if (rb->tt == VT_NUMBER && rc->tt == VT_NUMBER) {                           \
      if (event == TM_DIV || event == TM_DIVINT || event == TM_MOD) SAVEPC();   \
      SetNumber(ra, ArithNumbers(L, event, rb->n, rc->n));                      \
    } else {                                                                    \
      SAVEPC();                                                                 \
      VMArith(L, ra, rb, rc, event);                                            \
      RELOAD();                                                                 \
    }                                                                           \
    break;                                                                      \
  }
      case VOP_ADD: {
        const VMValue* rb = RKB();
        const VMValue* rc = RKC();
        if (rb->tt == VT_NUMBER && rc->tt == VT_NUMBER) {
          SetNumber(ra, rb->n + rc->n);
        } else {
          SAVEPC();
          VMArith(L, ra, rb, rc, TM_ADD);
          RELOAD();
        }
        break;
      }
      case VOP_SUBTRACT: {
        const VMValue* rb = RKB();
        const VMValue* rc = RKC();
        if (rb->tt == VT_NUMBER && rc->tt == VT_NUMBER) {
          SetNumber(ra, rb->n - rc->n);
        } else {
          SAVEPC();
          VMArith(L, ra, rb, rc, TM_SUB);
          RELOAD();
        }
        break;
      }
      ARITH_CASE(VOP_MULTIPLY, TM_MUL)
      ARITH_CASE(VOP_DIVIDE, TM_DIV)
      ARITH_CASE(VOP_INTDIVIDE, TM_DIVINT)
      ARITH_CASE(VOP_MODULO, TM_MOD)
      ARITH_CASE(VOP_SHIFTLEFT, TM_LSH)
      ARITH_CASE(VOP_SHIFTRIGHT, TM_RSH)
      ARITH_CASE(VOP_BITOR, TM_OR)
      ARITH_CASE(VOP_BITAND, TM_AND)
      ARITH_CASE(VOP_BITXOR, TM_XOR)
      ARITH_CASE(VOP_POWER, TM_POW)
#undef ARITH_CASE
      case VOP_NEGATE:
      case VOP_BITNOT: {
        const VMValue* rb = RB();
        int event = GetOpcode(i) == VOP_NEGATE ? TM_UNM : TM_NOT;
        if (rb->tt == VT_NUMBER) {
          SetNumber(ra, ArithNumbers(L, event, rb->n, 0));
        } else {
          SAVEPC();
          VMArith(L, ra, rb, rb, event);
          RELOAD();
        }
        break;
      }
      case VOP_LOGICNOT: SetNumber(ra, IsFalse(RB()) ? 1 : 0); break;
      case VOP_CONCATRANGE: {
        int b = GetArgB(i);
        int c = GetArgC(i);
        SAVEPC();
        VMConcatValues(L, c - b + 1, c);
        RELOAD();
        *RA() = base[b];
        VMCheckGC(L);
        RELOAD();
        break;
      }
      case VOP_JUMP:
        if (GetJumpMode(i) == JUMP_MODE_CALL) {
          SAVEPC();
          PushGosub(L, pc, cl->p);
        }
        pc += GetJumpOffset(i);
        break;
      case VOP_IFEQUAL: {
        const VMValue* rb = RKB();
        const VMValue* rc = RKC();
        int eq;
        if (rb->tt == VT_NUMBER && rc->tt == VT_NUMBER) {
          eq = rb->n == rc->n;
        } else if (rb->tt == rc->tt && rb->tt != VT_TABLE && rb->tt != VT_USERDATA) {
          eq = VMRawEqualObj(rb, rc);
        } else {
          SAVEPC();
          eq = VMEqualValues(L, rb, rc);
          RELOAD();
        }
        if (eq != GetArgA(i))
          ++pc;
        else
          TAKE_JUMP();
        break;
      }
      case VOP_IFLESS: {
        const VMValue* rb = RKB();
        const VMValue* rc = RKC();
        int lt;
        if (rb->tt == VT_NUMBER && rc->tt == VT_NUMBER) {
          lt = rb->n < rc->n;
        } else {
          SAVEPC();
          lt = VMLessThan2(L, rb, rc, 1);
          RELOAD();
        }
        if (lt != GetArgA(i))
          ++pc;
        else
          TAKE_JUMP();
        break;
      }
      case VOP_IFLESSEQUAL: {
        const VMValue* rb = RKB();
        const VMValue* rc = RKC();
        int le;
        if (rb->tt == VT_NUMBER && rc->tt == VT_NUMBER) {
          le = rb->n <= rc->n;
        } else {
          SAVEPC();
          le = VMLessEqual(L, rb, rc);
          RELOAD();
        }
        if (le != GetArgA(i))
          ++pc;
        else
          TAKE_JUMP();
        break;
      }
      case VOP_TESTCOPY: {
        const VMValue* rb = RB();
        if (static_cast<int>(IsFalse(rb)) == GetArgC(i)) {
          ++pc;
        } else {
          *ra = *rb;
          TAKE_JUMP();
        }
        break;
      }
      case VOP_CALL:
      case VOP_CALLTAIL: {
        int b = GetArgB(i);
        int nresults = GetArgC(i) - 1;
        if (b != 0) L->top = ra + b;
        CallInstructionIndex = static_cast<int32_t>(pc - entryPc);
        SAVEPC();
        int32_t err = 0;
        PreCallResult r = VMPreCall(L, ra, &err);
        if (r.kind == PRECALL_SCRIPT) {
          CallInfo* callee = L->ci;
          CallInfo* caller = callee - 1;
          if (GetOpcode(i) == VOP_CALL) {
            caller->savedPc = pc;
            caller->frameState = FRAME_PCSAVED | FRAME_CALLING;
          } else {
            // The callee replaces the running frame.
            CloseUpvalues(L, caller->base);
            VMValue* func = caller->base - 1;
            VMValue* src = callee->base - 1;
            int n = 0;
            for (; src + n < L->top; ++n) func[n] = src[n];
            caller->base = func + 1;
            caller->frameTop = func + n;
            caller->savedPc = callee->savedPc;
            caller->tailCalls++;
            caller->frameState = FRAME_PCSAVED;
            L->top = func + n;
            L->base = caller->base;
            L->ci = caller;
          }
          newFrame = true;
          goto reentry;
        }
        if (err != 0) RaiseHandlerError(L, err);
        VMPostCall(L, nresults, r.firstResult);
        RELOAD();
        if (r.kind == PRECALL_LABEL) {
          const Instruction* ret = r.label == LABEL_JUMP_AFTER ? pc : pc - 2;
          const Instruction* target = pc + LabelJumpOffset;
          // Labels belong to the code this run entered with; anything else
          // would run another function's code in this frame.
          if (cl->p != entryProto || !InCode(cl->p, target) || !InCode(cl->p, ret)) VMError(L, ERR_FUNCJMP);
          PushGosub(L, ret, cl->p);
          pc = target;
        }
        if (nresults >= 0) L->top = L->ci->frameTop;
        break;
      }
      case VOP_RETURN: {
        if (GetArgC(i) == 1) {
          VMGlobalState* g = L->g;
          SAVEPC();
          if (g->gosubCount == 0) VMError(L, ERR_RETWOGOSUB);
          const GosubEntry& e = g->gosub[g->gosubCount - 1];
          if (e.proto != cl->p || !InCode(cl->p, e.pc)) VMError(L, ERR_FUNCJMP);
          --g->gosubCount;
          pc = e.pc;
          break;
        }
        int b = GetArgB(i);
        if (b != 0) L->top = ra + b - 1;
        if (L->openUpvalues != nullptr) CloseUpvalues(L, base);
        CallInfo* ci = L->ci;
        ci->savedPc = pc;
        ci->frameState = FRAME_PCSAVED;
        CallInfo* caller = ci - 1;
        if (!(caller->frameState & FRAME_CALLING)) return ra;
        int wanted = GetArgC(*(caller->savedPc - 1)) - 1;
        VMPostCall(L, wanted, ra);
        if (wanted >= 0) L->top = L->ci->frameTop;
        goto reentry;
      }
      case VOP_NUMLOOP: {
        VMValue* limit = ra + 1;
        VMValue* step = ra + 2;
        if (ra->tt != VT_NUMBER || limit->tt != VT_NUMBER || step->tt != VT_NUMBER) {
          VMValue tmp;
          const VMValue* v;
          if (ra->tt != VT_NUMBER) {
            SAVEPC();
            VMError(L, ERR_VALUEEXPECTED);
          }
          if ((v = VMToNumberObj(limit, &tmp)) == nullptr) {
            SAVEPC();
            VMError(L, ERR_VALUEEXPECTED);
          }
          SetNumber(limit, v->n);
          if ((v = VMToNumberObj(step, &tmp)) == nullptr) {
            SAVEPC();
            VMError(L, ERR_VALUEEXPECTED);
          }
          SetNumber(step, v->n);
        }
        double idx = ra->n + step->n;
        if (step->n > 0 ? idx <= limit->n : idx >= limit->n) {
          pc += GetArgSBx(i);
          ra->n = idx;
        }
        break;
      }
      case VOP_ITERLOOP: {
        int c = GetArgC(i);
        VMValue* cb = ra + c + 3;
        cb[0] = ra[0];
        cb[1] = ra[1];
        cb[2] = ra[2];
        L->top = cb + 3;
        SAVEPC();
        int32_t err = VMDoCall(L, cb, c + 1);
        if (err != 0) RaiseHandlerError(L, err);
        L->top = L->ci->frameTop;
        RELOAD();
        ra = RA();
        cb = ra + c + 3;
        for (int j = 0; j <= c; ++j) ra[2 + j] = cb[j];
        if (ra[2].tt != VT_NIL)
          TAKE_JUMP();
        else
          ++pc;
        break;
      }
      case VOP_ITERPREP:
        if (ra->tt == VT_TABLE) {
          ra[1] = ra[0];
          ra[0] = *VMGetStr(TableValue(&L->globals), L->g->nextName);
        }
        pc += GetArgSBx(i);
        break;
      case VOP_STORELIST:
      case VOP_STORELISTOPEN: {
        int bx = GetArgBx(i);
        int n = GetOpcode(i) == VOP_STORELIST ? (bx & 31) + 1 : static_cast<int>(L->top - ra) - 1;
        SAVEPC();
        if (ra->tt != VT_TABLE) VMErrorWithName(L, ra, ERR_TABLEDECLA, "{}");
        VMTable* t = TableValue(ra);
        int first = (bx & ~31) - 1;
        for (; n > 0; --n) *VMTableSetNum(L, t, first + n) = ra[n];
        if (GetOpcode(i) == VOP_STORELISTOPEN) L->top = L->ci->frameTop;
        break;
      }
      case VOP_CLOSEUPVALUES: CloseUpvalues(L, ra); break;
      case VOP_MAKECLOSURE: {
        Proto* p = cl->p->p[GetArgBx(i)];
        int nup = p->nups;
        SAVEPC();
        VMClosure* ncl = NewScriptClosure(L, nup, &cl->globals);
        ncl->p = p;
        for (int j = 0; j < nup; ++j, ++pc) {
          Instruction u = *pc;
          if (GetOpcode(u) == VOP_READUPVALUE)
            ncl->upvals()[j] = cl->upvals()[GetArgB(u)];
          else
            ncl->upvals()[j] = FindUpvalue(L, base + GetArgB(u));
        }
        SetClosure(ra, ncl);
        SAVEPC();
        VMCheckGC(L);
        RELOAD();
        break;
      }
      case VOP_METHOD: {
        const VMValue* key = RKC();
        VMValue* rb = RB();
        SAVEPC();
        if (key->tt != VT_STRING) VMError(L, ERR_WRONGOP);
        VMValue obj = *rb;
        ra[1] = obj;
        if (obj.tt == VT_TABLE) {
          const VMValue* v = VMGetStr(TableValue(&obj), StringValue(key));
          if (v->tt != VT_NIL) {
            *ra = *v;
            break;
          }
          VMValue out;
          VMIndexTable(L, &obj, key, &out, 0);
          RELOAD();
          *RA() = out;
        } else {
          VMValue out;
          VMIndexNonTable(L, RA() + 1, key, &out, 0);
          RELOAD();
          *RA() = out;
        }
        break;
      }
      default: break;  // unknown opcodes are skipped
    }
  }
}

}  // namespace ov
