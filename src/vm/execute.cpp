// The interpreter: a register machine over 32-bit instructions.
//
// Register pointers are only valid until the stack can move (a call, a
// metamethod, a collection, an error); every such point stores the pc first
// (so errors and hooks see the current instruction) and reloads `base`
// afterwards.
//
// Dispatch: one indirect jump at the end of every instruction body (computed
// goto), so each body has its own branch history; compilers without label
// addresses get the same bodies in a switch. Before each instruction the
// interpreter reads one word, the attention word: the abort flag, the hooks
// and the line hook's pending work all raise it, so an instruction that has
// nothing of these to do pays one load and one branch.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/attention.h"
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

// Operand fields taken out already scaled to byte offsets of VMValues (one
// shift and one mask), since every use indexes registers or constants.
static_assert(sizeof(VMValue) == 16);
inline uintptr_t ArgAOffset(Instruction i) { return (i >> (ARG_A_SHIFT - 4)) & (0xFFu << 4); }
inline uintptr_t ArgBOffset(Instruction i) { return (i >> (ARG_B_SHIFT - 4)) & (0x1FFu << 4); }
inline uintptr_t ArgCOffset(Instruction i) { return (i >> (ARG_C_SHIFT - 4)) & (0x1FFu << 4); }
inline uintptr_t ArgBxOffset(Instruction i) { return (i >> (ARG_BX_SHIFT - 4)) & (uintptr_t{MAX_ARG_BX} << 4); }
inline VMValue* RegisterAt(VMValue* base, uintptr_t offset) {
  return reinterpret_cast<VMValue*>(reinterpret_cast<uintptr_t>(base) + offset);
}

// Jump offsets taken out as pointer differences, so that the field and its
// bias become one address computation.
inline ptrdiff_t SignedBx(Instruction i) {
  return static_cast<ptrdiff_t>((i >> ARG_BX_SHIFT) & MAX_ARG_BX) - MAX_ARG_SBX;
}
inline const Instruction* JumpTarget(const Instruction* after, Instruction jump) {
  return after + (static_cast<ptrdiff_t>((jump >> ARG_BX_SHIFT) & MAX_ARG_J) - JUMP_BIAS);
}

// An RK operand: a register, or from RK_CONSTANT up a constant. `kBiased` is
// the constant array's address less RK_CONSTANT values, so both cases are
// one base chosen without a branch plus the operand.
inline uintptr_t ConstantsBiased(const Proto* p) {
  return reinterpret_cast<uintptr_t>(p->k) - RK_CONSTANT * sizeof(VMValue);
}
inline const VMValue* RKOperand(const VMValue* base, uintptr_t kBiased, uintptr_t offset) {
  const uintptr_t from = offset >= RK_CONSTANT * sizeof(VMValue) ? kBiased : reinterpret_cast<uintptr_t>(base);
  return reinterpret_cast<const VMValue*>(from + offset);
}

// The constant operand of a specialised form: the loader gives those forms
// only number constants, and saying so here lets the compiler drop the
// operand's type test.
inline const VMValue* NumberConstant(uintptr_t kBiased, uintptr_t offset) {
  const auto* v = reinterpret_cast<const VMValue*>(kBiased + offset);
  if (v->tt != VT_NUMBER) __builtin_unreachable();
  return v;
}

// x truncated toward zero, or INT32_MIN where it has no 32-bit value.
inline int32_t TruncateToInt32(double x) {
#if defined(__SSE2__)
  return _mm_cvttsd_si32(_mm_set_sd(x));
#else
  return x > -2147483649.0 && x < 2147483648.0 ? static_cast<int32_t>(x) : INT32_MIN;
#endif
}

// Whether both operands are numbers: two compares with memory, each fused
// with its branch. The likely case, laid out straight through.
inline bool BothNumbers(const VMValue* a, const VMValue* b) {
  return __builtin_expect(a->tt == VT_NUMBER && b->tt == VT_NUMBER, 1);
}

// Whether the hooks of L want the instruction just fetched traced. A line
// hook that waits for attention is called only while the word holds work.
inline bool WantsTrace(const VMState* L, uint32_t word) {
  const int mask = L->hookMask;
  if (mask & HOOK_COUNT) return true;
  if (!(mask & HOOK_LINE)) return false;
  return !(mask & HOOK_ATTENTION) || (word & ATTENTION_PASS_WORK) != 0;
}

// Results of a finished frame moved to where its function was, as VMPostCall
// does when no return hook is installed; the caller's frame becomes current.
inline void ReturnResults(VMState* L, CallInfo* ci, const VMValue* first, int wanted) {
  VMValue* res = ci->base - 1;
  L->ci = ci - 1;
  L->base = L->ci->base;
  while (wanted != 0 && first < L->top) {
    *res++ = *first++;
    --wanted;
  }
  while (wanted-- > 0) SetNil(res++);
  L->top = res;
}

// Registers from `from` up to `to` set to nil, four per step: nil is all
// zero bits. A step may clear up to three registers past `to`; the callers'
// `to` lies below the stack limit, so those registers are among the stack's
// spare slots, above the top and dead.
inline void ClearRegisters(VMValue* from, const VMValue* to) {
  static_assert(VT_NIL == 0 && STACK_EXTRA >= 3);
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; from < to; from += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(from), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(from + 1), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(from + 2), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(from + 3), zero);
  }
#else
  for (; from < to; ++from) SetNil(from);
#endif
}

}  // namespace


#define RB() RegisterAt(base, ArgBOffset(i))
#define RC() RegisterAt(base, ArgCOffset(i))
#define KB() NumberConstant(kBiased, ArgBOffset(i))
#define KC() NumberConstant(kBiased, ArgCOffset(i))
// Constant Bx, through the biased constant address the RK operands use.
#define KBX() reinterpret_cast<const VMValue*>(kBiased + RK_CONSTANT * sizeof(VMValue) + ArgBxOffset(i))
// The running function: the value below its registers.
#define CL() ClosureValue(base - 1)
#define RKB() RKOperand(base, kBiased, ArgBOffset(i))
#define RKC() RKOperand(base, kBiased, ArgCOffset(i))
#define SAVEPC() (L->ci->savedPc = pc)
#define RELOAD() (base = L->base)
#define TAKE_JUMP() (pc = JumpTarget(pc + 1, *pc))

#if defined(__GNUC__) && !defined(ORVELLA_VM_SWITCH_DISPATCH)
#define OV_COMPUTED_GOTO 1
#else
#define OV_COMPUTED_GOTO 0
#endif

// `lastPc` is the pc just after the instruction executed last: what the line
// tracing compares the next instruction with. Kept in a register, it lets a
// line hook that waits for attention start tracing at any instruction as if
// it had traced all along.
#define ATTENTION_FETCH()                                              \
  do {                                                                 \
    const uint32_t word = AttentionWord.load(std::memory_order_acquire); \
    if (AbortFlag) {                                                   \
      SAVEPC();                                                        \
      return nullptr;                                                  \
    }                                                                  \
    i = *pc++;                                                         \
    if (WantsTrace(L, word)) {                                         \
      L->ci->savedPc = lastPc;                                         \
      TraceExecution(L, pc);                                           \
      RELOAD();                                                        \
    }                                                                  \
    lastPc = pc;                                                       \
    ra = RegisterAt(base, ArgAOffset(i));                              \
  } while (0)

#if OV_COMPUTED_GOTO
#define VM_CASE(op) L_##op:
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
// One compare with memory and one branch: what the relaxed load below asks
// for, without the register load GCC keeps for atomics.
#define VM_CHECK_ATTENTION() \
  asm goto("cmpl $0, %0\n\tjne %l1" : : "m"(*reinterpret_cast<const uint32_t*>(&AttentionWord)) : "cc" : attention)
#else
#define VM_CHECK_ATTENTION() \
  if (AttentionWord.load(std::memory_order_relaxed) != 0) goto attention
#endif
#define VM_NEXT()                                \
  do {                                           \
    VM_CHECK_ATTENTION();                        \
    i = *pc++;                                   \
    lastPc = pc;                                 \
    ra = RegisterAt(base, ArgAOffset(i));        \
    goto* jumpTable[i & 0xFF];                   \
  } while (0)
#else
#define VM_CASE(op) case op:
#define VM_NEXT() continue
#endif

VMValue* VMExecute(VMState* L) {
  const Instruction* entryPc = L->ci->savedPc;
  const Proto* entryProto = ClosureValue(L->ci->base - 1)->p;
  uintptr_t kBiased;
  VMValue* base;
  const Instruction* pc;
  const Instruction* lastPc;
  Instruction i;
  VMValue* ra;
  bool newFrame = true;

#if OV_COMPUTED_GOTO
#define OV_LABEL(op) &&L_##op
  // Indexed by the instruction's low byte: the opcode and the two low bits
  // of C, each opcode's label four times over, so the dispatch takes the
  // byte as it is rather than masking the opcode out.
#define OV_LABELS_ONCE \
    OV_LABEL(VOP_COPY),          OV_LABEL(VOP_LOADCONST),     OV_LABEL(VOP_LOADINT), \
    OV_LABEL(VOP_CLEAR),         OV_LABEL(VOP_READUPVALUE),   OV_LABEL(VOP_READGLOBAL), \
    OV_LABEL(VOP_READFIELD),     OV_LABEL(VOP_WRITEGLOBAL),   OV_LABEL(VOP_WRITEUPVALUE), \
    OV_LABEL(VOP_WRITEFIELD),    OV_LABEL(VOP_MAKETABLE),     OV_LABEL(VOP_ADD), \
    OV_LABEL(VOP_SUBTRACT),      OV_LABEL(VOP_MULTIPLY),      OV_LABEL(VOP_DIVIDE), \
    OV_LABEL(VOP_INTDIVIDE),     OV_LABEL(VOP_MODULO),        OV_LABEL(VOP_SHIFTLEFT), \
    OV_LABEL(VOP_SHIFTRIGHT),    OV_LABEL(VOP_BITOR),         OV_LABEL(VOP_BITAND), \
    OV_LABEL(VOP_BITXOR),        OV_LABEL(VOP_POWER),         OV_LABEL(VOP_NEGATE), \
    OV_LABEL(VOP_LOGICNOT),      OV_LABEL(VOP_BITNOT),        OV_LABEL(VOP_CONCATRANGE), \
    OV_LABEL(VOP_JUMP),          OV_LABEL(VOP_IFEQUAL),       OV_LABEL(VOP_IFLESS), \
    OV_LABEL(VOP_IFLESSEQUAL),   OV_LABEL(VOP_TESTCOPY),      OV_LABEL(VOP_CALL), \
    OV_LABEL(VOP_CALLTAIL),      OV_LABEL(VOP_RETURN),        OV_LABEL(VOP_NUMLOOP), \
    OV_LABEL(VOP_ITERLOOP),      OV_LABEL(VOP_ITERPREP),      OV_LABEL(VOP_STORELIST), \
    OV_LABEL(VOP_STORELISTOPEN), OV_LABEL(VOP_CLOSEUPVALUES), OV_LABEL(VOP_MAKECLOSURE), \
    OV_LABEL(VOP_METHOD), \
    OV_LABEL(VOP_ADD_RR),        OV_LABEL(VOP_ADD_RK),        OV_LABEL(VOP_SUBTRACT_RR), \
    OV_LABEL(VOP_SUBTRACT_RK),   OV_LABEL(VOP_MULTIPLY_RR),   OV_LABEL(VOP_MULTIPLY_RK), \
    OV_LABEL(VOP_MODULO_RK),     OV_LABEL(VOP_IFLESS_RR),     OV_LABEL(VOP_IFLESS_RK), \
    OV_LABEL(VOP_IFLESS_KR),     OV_LABEL(VOP_IFLESSEQUAL_RR), OV_LABEL(VOP_IFLESSEQUAL_RK), \
    OV_LABEL(VOP_IFLESSEQUAL_KR), OV_LABEL(VOP_JUMPNOTLESS_RR), OV_LABEL(VOP_JUMPNOTLESS_RK), \
    OV_LABEL(VOP_JUMPNOTLESS_KR), OV_LABEL(VOP_JUMPNOTLESSEQUAL_RR), OV_LABEL(VOP_JUMPNOTLESSEQUAL_RK), \
    OV_LABEL(VOP_JUMPNOTLESSEQUAL_KR), OV_LABEL(VOP_CALL_ONE), OV_LABEL(VOP_RETURN_ONE)
  static const void* const kJumpTable[256] = {OV_LABELS_ONCE, OV_LABELS_ONCE, OV_LABELS_ONCE, OV_LABELS_ONCE};
#undef OV_LABELS_ONCE
#undef OV_LABEL
  static_assert(NUM_OPCODES == 43 && VOP_END_SPECIALISED == 64);
  // Kept in a register rather than rebuilt from its address at every
  // dispatch.
  const void* const* jumpTable = kJumpTable;
  asm("" : "+r"(jumpTable));
#endif

reentry:
  if (newFrame && (L->hookMask & HOOK_CALL)) VMCallHook(L, HOOK_EVENT_CALL, -1);
  newFrame = false;
  pc = L->ci->savedPc;
  lastPc = pc;
  base = L->base;
  kBiased = L->ci->constantsBiased = ConstantsBiased(CL()->p);

#if OV_COMPUTED_GOTO
  VM_NEXT();
attention:
  ATTENTION_FETCH();
  goto* jumpTable[i & 0xFF];
  {
    {
#else
  for (;;) {
    if (AttentionWord.load(std::memory_order_relaxed) != 0) {
      ATTENTION_FETCH();
    } else {
      i = *pc++;
      lastPc = pc;
      ra = RegisterAt(base, ArgAOffset(i));
    }
    switch (GetOpcode(i)) {
#endif
      VM_CASE(VOP_COPY) {
        *ra = *RB();
        VM_NEXT();
      }
      VM_CASE(VOP_LOADCONST) {
        *ra = *KBX();
        VM_NEXT();
      }
      VM_CASE(VOP_LOADINT) {
        SetNumber(ra, GetArgB(i));
        if (GetArgC(i)) ++pc;
        VM_NEXT();
      }
      VM_CASE(VOP_CLEAR) {
        for (VMValue* r = ra; r <= RB(); ++r) SetNil(r);
        VM_NEXT();
      }
      VM_CASE(VOP_READUPVALUE) {
        *ra = *CL()->upvals()[GetArgB(i)]->v;
        VM_NEXT();
      }
      VM_CASE(VOP_READGLOBAL) {
        const VMValue* key = KBX();
        VMValue* const globals = &CL()->globals;
        const VMValue* v = VMGetStr(TableValue(globals), StringValue(key));
        if (v->tt != VT_NIL) {
          *ra = *v;
        } else {
          SAVEPC();
          VMValue out;
          VMIndexTable(L, globals, key, &out, 0);
          RELOAD();
          base[GetArgA(i)] = out;
        }
        VM_NEXT();
      }
      VM_CASE(VOP_READFIELD) {
        VMValue* rb = RB();
        const VMValue* key = RKC();
        if (rb->tt == VT_TABLE) {
          const VMValue* v = VMTableGetFast(TableValue(rb), key);
          if (v->tt != VT_NIL) {
            *ra = *v;
            VM_NEXT();
          }
          SAVEPC();
          VMValue keyCopy = *key;
          VMValue out;
          if (!VMIndexTable(L, rb, key, &out, 0)) {
            SetFieldErrorText(&keyCopy);
            VMError(L, ERR_FIELDINIT);
          }
          RELOAD();
          base[GetArgA(i)] = out;
        } else {
          SAVEPC();
          VMValue out;
          VMIndexNonTable(L, rb, key, &out, 0);
          RELOAD();
          base[GetArgA(i)] = out;
        }
        VM_NEXT();
      }
      VM_CASE(VOP_WRITEGLOBAL) {
        const VMValue* key = KBX();
        VMValue* const globals = &CL()->globals;
        VMTable* gt = TableValue(globals);
        auto* slot = const_cast<VMValue*>(VMGetStr(gt, StringValue(key)));
        if (slot->tt != VT_NIL) {
          gt->flags = 0;
          *slot = *ra;
        } else {
          SAVEPC();
          VMSetTableMeta(L, globals, key, ra);
          RELOAD();
        }
        VM_NEXT();
      }
      VM_CASE(VOP_WRITEUPVALUE) {
        *CL()->upvals()[GetArgB(i)]->v = *ra;
        VM_NEXT();
      }
      VM_CASE(VOP_WRITEFIELD) {
        const VMValue* key = RKB();
        const VMValue* val = RKC();
        if (ra->tt == VT_TABLE) {
          VMTable* t = TableValue(ra);
          auto* slot = const_cast<VMValue*>(VMTableGetFast(t, key));
          if (slot->tt != VT_NIL) {
            t->flags = 0;
            *slot = *val;
            VM_NEXT();
          }
          // A key the table lacks goes in with this one lookup, unless a
          // __newindex wants the write.
          if (VMFastMetamethod(L, t->metatable, TM_NEWINDEX) == nullptr) {
            SAVEPC();
            const VMValue v = *val;
            if (slot == &VMNilObject) slot = VMTableInsert(L, t, key);
            t->flags = 0;
            *slot = v;
            RELOAD();
            VM_NEXT();
          }
        }
        SAVEPC();
        VMSetTableMeta(L, ra, key, val);
        RELOAD();
        VM_NEXT();
      }
      VM_CASE(VOP_MAKETABLE) {
        int b = GetArgB(i);
        SAVEPC();
        SetTable(ra, VMTableNew(L, (b & 7) << (b >> 3), GetArgC(i)));
        VMCheckGC(L);
        RELOAD();
        VM_NEXT();
      }
// One body per operation, run with the operand fetchers of its instruction:
// RKB()/RKC() for the base forms, RB()/RC()/KB()/KC() for the specialised ones.
#define ARITH_BODY(event, needsPc, fetchB, fetchC)                             \
  {                                                                            \
    const VMValue* rb = fetchB;                                                \
    const VMValue* rc = fetchC;                                                \
    if (BothNumbers(rb, rc)) {                                                 \
      if (needsPc) SAVEPC();                                                   \
      SetNumber(ra, ArithNumbers(L, event, rb->n, rc->n));                     \
    } else {                                                                   \
      SAVEPC();                                                                \
      VMArith(L, ra, rb, rc, event);                                           \
      RELOAD();                                                                \
    }                                                                          \
    VM_NEXT();                                                                 \
  }
#define ARITH_CASE(op, event, needsPc) VM_CASE(op) ARITH_BODY(event, needsPc, RKB(), RKC())
      ARITH_CASE(VOP_ADD, TM_ADD, false)
      ARITH_CASE(VOP_SUBTRACT, TM_SUB, false)
      ARITH_CASE(VOP_MULTIPLY, TM_MUL, false)
      ARITH_CASE(VOP_DIVIDE, TM_DIV, true)
      ARITH_CASE(VOP_INTDIVIDE, TM_DIVINT, true)
      ARITH_CASE(VOP_SHIFTLEFT, TM_LSH, false)
      ARITH_CASE(VOP_SHIFTRIGHT, TM_RSH, false)
      ARITH_CASE(VOP_BITOR, TM_OR, false)
      ARITH_CASE(VOP_BITAND, TM_AND, false)
      ARITH_CASE(VOP_BITXOR, TM_XOR, false)
      ARITH_CASE(VOP_POWER, TM_POW, false)
      VM_CASE(VOP_ADD_RR) ARITH_BODY(TM_ADD, false, RB(), RC())
      VM_CASE(VOP_ADD_RK) ARITH_BODY(TM_ADD, false, RB(), KC())
      VM_CASE(VOP_SUBTRACT_RR) ARITH_BODY(TM_SUB, false, RB(), RC())
      VM_CASE(VOP_SUBTRACT_RK) ARITH_BODY(TM_SUB, false, RB(), KC())
      VM_CASE(VOP_MULTIPLY_RR) ARITH_BODY(TM_MUL, false, RB(), RC())
      VM_CASE(VOP_MULTIPLY_RK) ARITH_BODY(TM_MUL, false, RB(), KC())
#undef ARITH_CASE
#undef ARITH_BODY
#define MODULO_BODY(fetchB, fetchC)                                            \
  {                                                                            \
    const VMValue* rb = fetchB;                                                \
    const VMValue* rc = fetchC;                                                \
    if (BothNumbers(rb, rc)) {                                                 \
      /* The processor's truncation answers INT32_MIN for anything it      */ \
      /* cannot convert (NaN, beyond 32 bits), so a positive divisor and   */ \
      /* a dividend other than INT32_MIN are exactly the cases where one   */ \
      /* integer division gives the general rule's answer.                 */ \
      const int32_t n = TruncateToInt32(rb->n);                                \
      const int32_t d = TruncateToInt32(rc->n);                                \
      if (__builtin_expect((d > 0) & (n != INT32_MIN), 1)) {                   \
        SetNumber(ra, n % d);                                                  \
      } else {                                                                 \
        SAVEPC();                                                              \
        SetNumber(ra, ArithNumbers(L, TM_MOD, rb->n, rc->n));                  \
      }                                                                        \
    } else {                                                                   \
      SAVEPC();                                                                \
      VMArith(L, ra, rb, rc, TM_MOD);                                          \
      RELOAD();                                                                \
    }                                                                          \
    VM_NEXT();                                                                 \
  }
      VM_CASE(VOP_MODULO) MODULO_BODY(RKB(), RKC())
      VM_CASE(VOP_MODULO_RK) MODULO_BODY(RB(), KC())
#undef MODULO_BODY
      VM_CASE(VOP_NEGATE) {
        const VMValue* rb = RB();
        if (rb->tt == VT_NUMBER) {
          SetNumber(ra, -rb->n);
        } else {
          SAVEPC();
          VMArith(L, ra, rb, rb, TM_UNM);
          RELOAD();
        }
        VM_NEXT();
      }
      VM_CASE(VOP_BITNOT) {
        const VMValue* rb = RB();
        if (rb->tt == VT_NUMBER) {
          SetNumber(ra, ArithNumbers(L, TM_NOT, rb->n, 0));
        } else {
          SAVEPC();
          VMArith(L, ra, rb, rb, TM_NOT);
          RELOAD();
        }
        VM_NEXT();
      }
      VM_CASE(VOP_LOGICNOT) {
        SetNumber(ra, IsFalse(RB()) ? 1 : 0);
        VM_NEXT();
      }
      VM_CASE(VOP_CONCATRANGE) {
        int b = GetArgB(i);
        int c = GetArgC(i);
        SAVEPC();
        VMConcatValues(L, c - b + 1, c);
        RELOAD();
        base[GetArgA(i)] = base[b];
        VMCheckGC(L);
        RELOAD();
        VM_NEXT();
      }
      VM_CASE(VOP_JUMP) {
        if (GetJumpMode(i) == JUMP_MODE_CALL) {
          SAVEPC();
          PushGosub(L, pc, CL()->p);
        }
        pc = JumpTarget(pc, i);
        VM_NEXT();
      }
      VM_CASE(VOP_IFEQUAL) {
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
        VM_NEXT();
      }
// A test: the next instruction is the jump taken when the comparison gives A.
#define ORDER_BODY(fetchB, fetchC, numberOp, slowCompare)                     \
  {                                                                            \
    const VMValue* rb = fetchB;                                                \
    const VMValue* rc = fetchC;                                                \
    int holds;                                                                 \
    if (BothNumbers(rb, rc)) {                                                 \
      holds = rb->n numberOp rc->n;                                            \
    } else {                                                                   \
      SAVEPC();                                                                \
      holds = slowCompare;                                                     \
      RELOAD();                                                                \
    }                                                                          \
    if (holds != GetArgA(i))                                                   \
      ++pc;                                                                    \
    else                                                                       \
      TAKE_JUMP();                                                             \
    VM_NEXT();                                                                 \
  }
      VM_CASE(VOP_IFLESS) ORDER_BODY(RKB(), RKC(), <, VMLessThan2(L, rb, rc, 1))
      VM_CASE(VOP_IFLESS_RR) ORDER_BODY(RB(), RC(), <, VMLessThan2(L, rb, rc, 1))
      VM_CASE(VOP_IFLESS_RK) ORDER_BODY(RB(), KC(), <, VMLessThan2(L, rb, rc, 1))
      VM_CASE(VOP_IFLESS_KR) ORDER_BODY(KB(), RC(), <, VMLessThan2(L, rb, rc, 1))
      VM_CASE(VOP_IFLESSEQUAL) ORDER_BODY(RKB(), RKC(), <=, VMLessEqual(L, rb, rc))
      VM_CASE(VOP_IFLESSEQUAL_RR) ORDER_BODY(RB(), RC(), <=, VMLessEqual(L, rb, rc))
      VM_CASE(VOP_IFLESSEQUAL_RK) ORDER_BODY(RB(), KC(), <=, VMLessEqual(L, rb, rc))
      VM_CASE(VOP_IFLESSEQUAL_KR) ORDER_BODY(KB(), RC(), <=, VMLessEqual(L, rb, rc))
#undef ORDER_BODY
// The same test with A known to be 0: numbers branch on the comparison
// itself to skip or take the jump, with no truth value built and compared.
#define JUMP_UNLESS_BODY(fetchB, fetchC, numberOp, slowCompare)               \
  {                                                                            \
    const VMValue* rb = fetchB;                                                \
    const VMValue* rc = fetchC;                                                \
    if (BothNumbers(rb, rc)) {                                                 \
      if (rb->n numberOp rc->n) {                                              \
        ++pc;                                                                  \
        VM_NEXT();                                                             \
      }                                                                        \
      TAKE_JUMP();                                                             \
      VM_NEXT();                                                               \
    }                                                                          \
    SAVEPC();                                                                  \
    const int holds = slowCompare;                                             \
    RELOAD();                                                                  \
    if (holds)                                                                 \
      ++pc;                                                                    \
    else                                                                       \
      TAKE_JUMP();                                                             \
    VM_NEXT();                                                                 \
  }
      VM_CASE(VOP_JUMPNOTLESS_RR) JUMP_UNLESS_BODY(RB(), RC(), <, VMLessThan2(L, rb, rc, 1))
      VM_CASE(VOP_JUMPNOTLESS_RK) JUMP_UNLESS_BODY(RB(), KC(), <, VMLessThan2(L, rb, rc, 1))
      VM_CASE(VOP_JUMPNOTLESS_KR) JUMP_UNLESS_BODY(KB(), RC(), <, VMLessThan2(L, rb, rc, 1))
      VM_CASE(VOP_JUMPNOTLESSEQUAL_RR) JUMP_UNLESS_BODY(RB(), RC(), <=, VMLessEqual(L, rb, rc))
      VM_CASE(VOP_JUMPNOTLESSEQUAL_RK) JUMP_UNLESS_BODY(RB(), KC(), <=, VMLessEqual(L, rb, rc))
      VM_CASE(VOP_JUMPNOTLESSEQUAL_KR) JUMP_UNLESS_BODY(KB(), RC(), <=, VMLessEqual(L, rb, rc))
#undef JUMP_UNLESS_BODY
      VM_CASE(VOP_TESTCOPY) {
        const VMValue* rb = RB();
        if (static_cast<int>(IsFalse(rb)) == GetArgC(i)) {
          ++pc;
        } else {
          *ra = *rb;
          TAKE_JUMP();
        }
        VM_NEXT();
      }
// A script function called plainly: its frame is made here, and it runs on at
// once unless a call hook wants to see it. Anything else (native functions,
// varargs, a full stack) goes on to the general call below; the closure's
// frame size says which, so the plain case reads no prototype before it.
#define SCRIPT_CALL_BODY(calledState)                                          \
  {                                                                            \
    CallInfo* const callerFrame = L->ci;                                       \
    callerFrame->savedPc = pc;                                                 \
    if (ra->tt == VT_FUNCTION) {                                               \
      const VMClosure* callee = ClosureValue(ra);                              \
      const uintptr_t frameBytes = callee->plainFrameBytes;                    \
      VMValue* const frameBase = ra + 1;                                       \
      VMValue* const frameTop = RegisterAt(frameBase, frameBytes);             \
      if (frameBytes != 0 && frameTop < L->stackLimit && callerFrame + 1 != L->ciEnd) { \
        const Proto* p = callee->p;                                            \
        const uintptr_t argsEnd = ArgBOffset(i);                               \
        CallInfo* frame = L->ci = callerFrame + 1;                             \
        L->base = frame->base = frameBase;                                     \
        frame->frameTop = frameTop;                                            \
        frame->savedPc = p->code;                                              \
        frame->frameState = (calledState);                                     \
        frame->tailCalls = 0;                                                  \
        /* Registers past the arguments start as nil: the collector scans */   \
        /* the whole frame, and the code may read them before writing.    */   \
        ClearRegisters(argsEnd != 0 ? RegisterAt(ra, argsEnd) : L->top, frameTop); \
        L->top = frameTop;                                                     \
        if (L->hookMask & HOOK_CALL) {                                         \
          newFrame = true;                                                     \
          goto reentry;                                                        \
        }                                                                      \
        kBiased = frame->constantsBiased = ConstantsBiased(p);                 \
        base = frameBase;                                                      \
        pc = p->code;                                                          \
        lastPc = pc;                                                           \
        VM_NEXT();                                                             \
      }                                                                        \
    }                                                                          \
    goto generalCall;                                                          \
  }
      VM_CASE(VOP_CALL_ONE) SCRIPT_CALL_BODY(FRAME_CALLED_BY_SCRIPT | FRAME_ONE_RESULT)
      VM_CASE(VOP_CALL) SCRIPT_CALL_BODY(FRAME_CALLED_BY_SCRIPT)
#undef SCRIPT_CALL_BODY
      VM_CASE(VOP_CALLTAIL)
      generalCall: {
        const int b = GetArgB(i);
        SAVEPC();
        if (b != 0) L->top = ra + b;
        const int nresults = GetArgC(i) - 1;
        // Commands that jump to labels find the call by its index.
        CallInstructionIndex = static_cast<int32_t>(pc - entryPc);
        int32_t err = 0;
        PreCallResult r = VMPreCall(L, ra, &err);
        if (r.kind == PRECALL_SCRIPT) {
          CallInfo* callee = L->ci;
          CallInfo* caller = callee - 1;
          if (GetOpcode(i) != VOP_CALLTAIL) {
            caller->savedPc = pc;
            callee->frameState = GetOpcode(i) == VOP_CALL_ONE ? FRAME_CALLED_BY_SCRIPT | FRAME_ONE_RESULT
                                                               : FRAME_CALLED_BY_SCRIPT;
          } else {
            // The callee replaces the running frame.
            CloseUpvalues(L, caller->base);
            caller->frameState &= ~FRAME_OPEN_UPVALUES;
            VMValue* func = caller->base - 1;
            VMValue* src = callee->base - 1;
            int n = 0;
            for (; src + n < L->top; ++n) func[n] = src[n];
            caller->base = func + 1;
            caller->frameTop = func + n;
            caller->savedPc = callee->savedPc;
            caller->tailCalls++;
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
          const Proto* running = CL()->p;
          // Labels belong to the code this run entered with; anything else
          // would run another function's code in this frame.
          if (running != entryProto || !InCode(running, target) || !InCode(running, ret)) VMError(L, ERR_FUNCJMP);
          PushGosub(L, ret, running);
          pc = target;
        }
        if (nresults >= 0) L->top = L->ci->frameTop;
        VM_NEXT();
      }
      // One value back to a caller in this loop that wants exactly one: the
      // caller runs on from its call at once.
      // A frame that made no closure over its registers has no upvalue to
      // close, so the usual case is one compare of its state, which also
      // says that no return hook is set.
      VM_CASE(VOP_RETURN_ONE) {
        CallInfo* const ci = L->ci;
        if (__builtin_expect(ci->frameState != L->plainReturnState, 0)) {
          if (L->openUpvalues != nullptr && static_cast<VMUpvalue*>(L->openUpvalues)->v >= base)
            CloseUpvalues(L, base);
          if (ci->frameState != (FRAME_CALLED_BY_SCRIPT | FRAME_ONE_RESULT | FRAME_OPEN_UPVALUES) ||
              (L->hookMask & HOOK_RETURN))
            goto generalReturn;
        }
        CallInfo* const caller = ci - 1;
        base[-1] = *ra;
        L->top = caller->frameTop;
        L->ci = caller;
        base = L->base = caller->base;
        kBiased = caller->constantsBiased;
        pc = caller->savedPc;
        lastPc = pc;
        VM_NEXT();
      }
      VM_CASE(VOP_RETURN) {
        if (GetArgC(i) == 1) {
          VMGlobalState* g = L->g;
          SAVEPC();
          if (g->gosubCount == 0) VMError(L, ERR_RETWOGOSUB);
          const GosubEntry& e = g->gosub[g->gosubCount - 1];
          const Proto* running = CL()->p;
          if (e.proto != running || !InCode(running, e.pc)) VMError(L, ERR_FUNCJMP);
          --g->gosubCount;
          pc = e.pc;
          VM_NEXT();
        }
        if (L->openUpvalues != nullptr && static_cast<VMUpvalue*>(L->openUpvalues)->v >= base)
          CloseUpvalues(L, base);
      }
      generalReturn: {
        const int b = GetArgB(i);
        CallInfo* ci = L->ci;
        CallInfo* caller = ci - 1;
        // The caller's pc is the instruction after its call, which says how
        // many results it wants.
        const Instruction* callerPc = caller->savedPc;
        if (!(ci->frameState & FRAME_CALLED_BY_SCRIPT) || (L->hookMask & HOOK_RETURN)) {
          // The return hook and the code after the loop look at this frame.
          ci->savedPc = pc;
          if (b != 0) L->top = ra + b - 1;
          if (!(ci->frameState & FRAME_CALLED_BY_SCRIPT)) return ra;
          const int wanted = GetArgC(callerPc[-1]) - 1;
          VMPostCall(L, wanted, ra);
          if (wanted >= 0) L->top = L->ci->frameTop;
          goto reentry;
        }
        const int wanted = GetArgC(callerPc[-1]) - 1;
        VMValue* const callerBase = caller->base;
        if (wanted == 1 && b == 2) {
          ci->base[-1] = *ra;
          L->top = caller->frameTop;
        } else {
          if (b != 0) L->top = ra + b - 1;
          ReturnResults(L, ci, ra, wanted);
          if (wanted >= 0) L->top = caller->frameTop;
        }
        // The caller runs on from its call with its own function's constants.
        L->ci = caller;
        base = L->base = callerBase;
        kBiased = caller->constantsBiased;
        pc = callerPc;
        lastPc = pc;
        VM_NEXT();
      }
      VM_CASE(VOP_NUMLOOP) {
        VMValue* limit = ra + 1;
        VMValue* step = ra + 2;
        // The limit and step are numbers from the first iteration on, since a
        // conversion is stored back.
        if (__builtin_expect(ra->tt != VT_NUMBER || limit->tt != VT_NUMBER || step->tt != VT_NUMBER, 0)) {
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
        const double s = step->n;
        const double idx = ra->n + s;
        // Going on is the likely case: its path stays in line, one compare
        // and branch for each sign of the step.
        if (__builtin_expect(s > 0, 1)) {
          if (__builtin_expect(idx <= limit->n, 1)) goto loopAgain;
        } else if (idx >= limit->n) {
          goto loopAgain;
        }
        VM_NEXT();
      loopAgain:
        pc += SignedBx(i);
        ra->n = idx;
        VM_NEXT();
      }
      VM_CASE(VOP_ITERLOOP) {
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
        ra = RegisterAt(base, ArgAOffset(i));
        cb = ra + c + 3;
        for (int j = 0; j <= c; ++j) ra[2 + j] = cb[j];
        if (ra[2].tt != VT_NIL)
          TAKE_JUMP();
        else
          ++pc;
        VM_NEXT();
      }
      VM_CASE(VOP_ITERPREP) {
        if (ra->tt == VT_TABLE) {
          ra[1] = ra[0];
          ra[0] = *VMGetStr(TableValue(&L->globals), L->g->nextName);
        }
        pc += SignedBx(i);
        VM_NEXT();
      }
      VM_CASE(VOP_STORELIST)
      VM_CASE(VOP_STORELISTOPEN) {
        int bx = GetArgBx(i);
        int n = GetOpcode(i) == VOP_STORELIST ? (bx & 31) + 1 : static_cast<int>(L->top - ra) - 1;
        SAVEPC();
        if (ra->tt != VT_TABLE) VMErrorWithName(L, ra, ERR_TABLEDECLA, "{}");
        VMTable* t = TableValue(ra);
        int first = (bx & ~31) - 1;
        for (; n > 0; --n) *VMTableSetNum(L, t, first + n) = ra[n];
        if (GetOpcode(i) == VOP_STORELISTOPEN) L->top = L->ci->frameTop;
        VM_NEXT();
      }
      VM_CASE(VOP_CLOSEUPVALUES) {
        CloseUpvalues(L, ra);
        VM_NEXT();
      }
      VM_CASE(VOP_MAKECLOSURE) {
        VMClosure* const cl = CL();
        Proto* p = cl->p->p[GetArgBx(i)];
        int nup = p->nups;
        SAVEPC();
        VMClosure* ncl = NewScriptClosure(L, nup, &cl->globals);
        SetClosureProto(ncl, p);
        for (int j = 0; j < nup; ++j, ++pc) {
          Instruction u = *pc;
          if (GetOpcode(u) == VOP_READUPVALUE) {
            ncl->upvals()[j] = cl->upvals()[GetArgB(u)];
          } else {
            ncl->upvals()[j] = FindUpvalue(L, base + GetArgB(u));
            L->ci->frameState |= FRAME_OPEN_UPVALUES;
          }
        }
        SetClosure(ra, ncl);
        SAVEPC();
        lastPc = pc;
        VMCheckGC(L);
        RELOAD();
        VM_NEXT();
      }
      VM_CASE(VOP_METHOD) {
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
            VM_NEXT();
          }
          VMValue out;
          VMIndexTable(L, &obj, key, &out, 0);
          RELOAD();
          base[GetArgA(i)] = out;
        } else {
          VMValue out;
          VMIndexNonTable(L, base + GetArgA(i) + 1, key, &out, 0);
          RELOAD();
          base[GetArgA(i)] = out;
        }
        VM_NEXT();
      }
#if !OV_COMPUTED_GOTO
      // Every value of the opcode field has a body; this only keeps the
      // switch complete for its compiler.
      default: VM_NEXT();
#endif
    }
  }
}

}  // namespace ov
