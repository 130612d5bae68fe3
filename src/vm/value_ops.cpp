// The rules for operating on values that the interpreter and the handler
// interface share: arithmetic with its 32-bit integer and bit operations,
// equality and ordering where nil stands for 0 or "", string comparison,
// concatenation, and reads and writes through metamethods.
#include <cmath>
#include <cstdio>

#include "vm/value_ops.h"
#include "vm/vm_internal.h"

namespace ov {

namespace {

// Truth of a comparison metamethod's result: only nil and 0 are false.
bool MetaResultTrue(const VMValue* v) {
  if (v->tt == VT_NIL) return false;
  if (v->tt == VT_NUMBER) return v->n != 0;
  // A metamethod that answers false or "" still counts as true here, unlike under IsFalse.
  return true;
}

bool Convertible(const VMValue* v) { return v->tt == VT_STRING || v->tt == VT_NUMBER || v->tt == VT_NIL; }

// The callers settle nil before coming here. A number against a string has its own code; other
// mixed pairs get the general one.
[[noreturn]] void CompareError(VMState* L, const VMValue* a, const VMValue* b) {
  if ((a->tt == VT_NUMBER && b->tt == VT_STRING) || (a->tt == VT_STRING && b->tt == VT_NUMBER))
    VMError(L, ERR_NUMSTRCMP);
  VMError(L, ERR_WRONGOP);
}

// Answers the equality metamethod only when both metatables hold the same one, else null. A null
// metatable is fine, since VMFastMetamethod answers null for it.
const VMValue* CommonEqualMetamethod(VMState* L, VMTable* mt1, VMTable* mt2) {
  const VMValue* tm1 = VMFastMetamethod(L, mt1, TM_EQ);
  if (tm1 == nullptr) return nullptr;
  if (mt1 == mt2) return tm1;
  const VMValue* tm2 = VMFastMetamethod(L, mt2, TM_EQ);
  if (tm2 == nullptr || !VMRawEqualObj(tm1, tm2)) return nullptr;
  return tm1;
}

// -1 when a and b do not share the metamethod, else its result's truth.
int CallOrderMetamethod(VMState* L, const VMValue* a, const VMValue* b, int event) {
  // An absent metamethod arrives as the shared nil object, not as a null pointer, hence the tag
  // test.
  const VMValue* tm1 = VMGetMetamethodByObj(L, a, event);
  if (tm1->tt == VT_NIL) return -1;
  const VMValue* tm2 = VMGetMetamethodByObj(L, b, event);
  if (!VMRawEqualObj(tm1, tm2)) return -1;
  VMValue res;
  VMCallMetamethodRaw(L, tm1, a, b, &res);
  return MetaResultTrue(&res) ? 1 : 0;
}

void CallNewIndex(VMState* L, const VMValue* f, const VMValue* t, const VMValue* k, const VMValue* v) {
  // Copied before the room check: the arguments may point into the stack, and growing it can move
  // it.
  VMValue fv = *f, tv = *t, kv = *k, vv = *v;
  VMCheckStackRoom(L, 4);
  L->top[0] = fv;
  L->top[1] = tv;
  L->top[2] = kv;
  L->top[3] = vv;
  L->top += 4;
  VMDoCall(L, L->top - 4, 0);
}

}  // namespace

void VMArith(VMState* L, VMValue* ra, const VMValue* b, const VMValue* c, int event) {
  VMValue tb, tc;
  const VMValue* nb = VMToNumberObj(b, &tb);
  // Both operands must convert, with nil as 0, so nil + 5 gives 5. If either fails, the
  // metamethods get the original, unconverted operands.
  const VMValue* nc = nb != nullptr ? VMToNumberObj(c, &tc) : nullptr;
  if (nb != nullptr && nc != nullptr) {
    SetNumber(ra, ArithNumbers(L, event, nb->n, nc->n));
    return;
  }
  // The metamethod may move the stack, so the target is kept as an offset and the result waits in
  // a local until the call is over.
  ptrdiff_t rar = SaveStack(L, ra);
  VMValue out;
  if (!VMCallBinaryMetamethod(L, b, c, &out, event)) VMError(L, ERR_WRONGOP);
  *RestoreStack(L, rar) = out;
}

// nil equals nil, 0 and "", but not false. Two other values of different types raise an error
// instead of comparing unequal.
int VMEqualValues(VMState* L, const VMValue* a, const VMValue* b) {
  if (a->tt == VT_NIL || b->tt == VT_NIL) {
    const VMValue* other = a->tt == VT_NIL ? b : a;
    switch (other->tt) {
      case VT_NIL: return 1;
      case VT_NUMBER: return other->n == 0;
      case VT_STRING: return StringValue(other)->len == 0;
      default: return 0;
    }
  }
  if (a->tt != b->tt) CompareError(L, a, b);
  switch (a->tt) {
    case VT_NUMBER: return a->n == b->n;
    case VT_BOOLEAN: return a->b == b->b;
    case VT_TABLE:
    case VT_USERDATA: {
      // An object equals itself without its metamethod being asked.
      if (a->p == b->p) return 1;
      VMTable* mt1 = VMMetatableOf(L, a);
      VMTable* mt2 = VMMetatableOf(L, b);
      const VMValue* tm = CommonEqualMetamethod(L, mt1, mt2);
      if (tm == nullptr) return 0;
      VMValue res;
      VMCallMetamethodRaw(L, tm, a, b, &res);
      return MetaResultTrue(&res);
    }
    // Strings are interned, so comparing their pointers compares their contents.
    default: return a->p == b->p;
  }
}

// Compares piece by piece, because strings may contain NUL bytes where strcmp stops. For "a\0b"
// and "a\0c" the first pieces match with len 1, both sides advance by 2, and "b" against "c" gives
// a negative result.
int VMStrCompare(const VMString* ls, const VMString* rs, int caseSensitive) {
  const char* l = ls->data();
  size_t ll = ls->len;
  const char* r = rs->data();
  size_t lr = rs->len;
  int (*noCase)(const char*, const char*) = VMHooks().compareNoCase;
  for (;;) {
    int temp = caseSensitive ? std::strcmp(l, r) : noCase(l, r);
    if (temp != 0) return temp;
    size_t len = std::strlen(l);  // both pieces are equal up to here
    // The left string is used up: equal if the right one is too, otherwise the left is a prefix
    // and sorts first.
    if (len == ll) return len == lr ? 0 : -1;
    if (len == lr) return 1;
    ++len;
    l += len;
    ll -= len;
    r += len;
    lr -= len;
  }
}

// nil orders as 0 against a number, so nil < 3 is true, while nil against a string is false in
// either order. Tables and other objects need a TM_LT metamethod that both share.
int VMLessThan2(VMState* L, const VMValue* a, const VMValue* b, int caseSensitive) {
  if (a->tt == VT_NIL) {
    if (b->tt == VT_NUMBER) return b->n > 0;
    if (b->tt == VT_NIL || b->tt == VT_STRING) return 0;
    VMError(L, ERR_WRONGOP);
  }
  if (b->tt == VT_NIL) {
    if (a->tt == VT_NUMBER) return a->n < 0;
    if (a->tt == VT_STRING) return 0;
    VMError(L, ERR_WRONGOP);
  }
  if (a->tt != b->tt) CompareError(L, a, b);
  if (a->tt == VT_NUMBER) return a->n < b->n;
  if (a->tt == VT_STRING) return VMStrCompare(StringValue(a), StringValue(b), caseSensitive) < 0;
  int res = CallOrderMetamethod(L, a, b, TM_LT);
  if (res < 0) VMError(L, ERR_WRONGOP);
  return res;
}

int VMLessEqual(VMState* L, const VMValue* a, const VMValue* b) {
  if (a->tt == VT_NIL) {
    if (b->tt == VT_NIL) return 1;
    if (b->tt == VT_NUMBER) return b->n >= 0;
    if (b->tt == VT_STRING) return 0;
    VMError(L, ERR_WRONGOP);
  }
  if (b->tt == VT_NIL) {
    if (a->tt == VT_NUMBER) return a->n <= 0;
    if (a->tt == VT_STRING) return 0;
    VMError(L, ERR_WRONGOP);
  }
  if (a->tt != b->tt) CompareError(L, a, b);
  if (a->tt == VT_NUMBER) return a->n <= b->n;
  if (a->tt == VT_STRING) return VMStrCompare(StringValue(a), StringValue(b), 1) <= 0;
  int res = CallOrderMetamethod(L, a, b, TM_LE);
  if (res >= 0) return res;
  // Without a shared TM_LE, a <= b is answered as not (b < a), hence the swapped operands and the
  // negated result.
  res = CallOrderMetamethod(L, b, a, TM_LT);
  if (res < 0) VMError(L, ERR_WRONGOP);
  return !res;
}

// Joins the `total` values that end at base + last, from the right, and leaves the result in the
// leftmost slot. With s1, T, s3, s4, s5, where T is a table, the first pass joins s3 to s5, the
// second calls the metamethod on T and that string, and the third joins s1 with the outcome.
void VMConcatValues(VMState* L, int total, int last) {
  do {
    VMValue* top = L->base + last + 1;
    int n = 2;  // values joined in this pass
    if (!Convertible(top - 2) || !Convertible(top - 1)) {
      VMValue out;
      if (!VMCallBinaryMetamethod(L, top - 2, top - 1, &out, TM_CONCAT)) VMError(L, ERR_CONCAT);
      // The metamethod may have moved the stack, so the pointer is computed again from the base.
      top = L->base + last + 1;
      top[-2] = out;
    } else {
      VMToStringInPlace(L, top - 2);
      VMToStringInPlace(L, top - 1);
      // With an empty right operand the left one, now a string, is already the result in its
      // place, and n stays 2.
      if (StringValue(top - 1)->len > 0) {
        uint64_t tl = StringValue(top - 1)->len;
        // Takes in further convertible values to the left, so that a long chain is copied once
        // rather than pair by pair.
        for (n = 1; n < total && Convertible(top - n - 1); ++n) {
          VMToStringInPlace(L, top - n - 1);
          tl += StringValue(top - n - 1)->len;
        }
        if (tl > 0xFFFFFFFDu) VMError(L, ERR_INTERNAL);
        VMGlobalState* g = L->g;
        // The buffer belongs to the global state and is kept between calls; it grows but does not
        // shrink here.
        if (g->bufferSize < tl) {
          g->buffer = static_cast<char*>(VMRealloc(L, g->buffer, g->bufferSize, tl));
          g->bufferSize = tl;
        }
        size_t pos = 0;
        for (int i = n; i > 0; --i) {
          const VMString* s = StringValue(top - i);
          std::memcpy(g->buffer + pos, s->data(), s->len);
          pos += s->len;
        }
        SetString(top - n, VMNewString(L, g->buffer, pos));
      }
    }
    // n values became one, so both counts drop by n - 1.
    total -= n - 1;
    last -= n - 1;
  } while (total > 1);
}

// ----- metamethods -----------------------------------------------------------

VMTable* VMMetatableOf(VMState*, const VMValue* o) {
  if (o->tt == VT_TABLE) return TableValue(o)->metatable;
  if (o->tt == VT_USERDATA) return UserdataValue(o)->metatable;
  return nullptr;
}

// A miss sets the event's bit in the flags, and VMFastMetamethod then skips the lookup. Code that
// stores into a table must clear its flags, as VMSetTableMeta does, or a metamethod added later
// stays unseen.
const VMValue* VMGetMetamethod(VMState* L, VMTable* mt, int event) {
  const VMValue* tm = VMGetStr(mt, L->g->tmName[event]);
  if (tm->tt == VT_NIL) {
    mt->flags |= static_cast<uint8_t>(1u << event);
    return nullptr;
  }
  return tm;
}

// Works for every event, since it neither reads nor sets the flags; absence is the shared nil
// object, never null.
const VMValue* VMGetMetamethodByObj(VMState* L, const VMValue* o, int event) {
  VMTable* mt = VMMetatableOf(L, o);
  if (mt == nullptr) return &VMNilObject;
  return VMGetStr(mt, L->g->tmName[event]);
}

// `out` is written after the call, so it must not point into the stack, which may have moved by
// then.
void VMCallMetamethodRaw(VMState* L, const VMValue* f, const VMValue* a, const VMValue* b, VMValue* out) {
  VMValue fv = *f, av = *a, bv = *b;
  VMCheckStackRoom(L, 3);
  L->top[0] = fv;
  L->top[1] = av;
  L->top[2] = bv;
  L->top += 3;
  VMDoCall(L, L->top - 3, 1);
  *out = *--L->top;
}

int VMCallBinaryMetamethod(VMState* L, const VMValue* a, const VMValue* b, VMValue* out, int event) {
  const VMValue* tm = VMGetMetamethodByObj(L, a, event);
  // The left operand's metamethod wins; the right one's is asked only when the left has none.
  if (tm->tt == VT_NIL) tm = VMGetMetamethodByObj(L, b, event);
  if (tm->tt != VT_FUNCTION) return 0;
  VMCallMetamethodRaw(L, tm, a, b, out);
  return 1;
}

int VMGetTableMeta(VMState* L, const VMValue* t, const VMValue* key, VMValue* out, int depth) {
  // Ends chains of index tables that are too long or lead back to themselves.
  if (depth > METAMETHOD_DEPTH) {
    VMSetErrorString("#1");
    VMError(L, ERR_INTERNAL1);
  }
  if (t->tt == VT_TABLE) {
    const VMValue* v = VMTableGet(TableValue(t), key);
    if (v->tt != VT_NIL) {
      *out = *v;
      return 1;
    }
    return VMIndexTable(L, t, key, out, depth);
  }
  VMIndexNonTable(L, t, key, out, depth);
  return 1;
}

// Expects that the raw lookup in t has already missed, and goes straight to the metatable.
int VMIndexTable(VMState* L, const VMValue* t, const VMValue* key, VMValue* out, int depth) {
  const VMValue* tm = VMFastMetamethod(L, TableValue(t)->metatable, TM_INDEX);
  if (tm == nullptr) {
    SetNil(out);
    return 0;
  }
  if (tm->tt == VT_FUNCTION) {
    VMCallMetamethodRaw(L, tm, t, key, out);
    return 1;
  }
  // The read goes on in the object the metamethod names, so a function found further down receives
  // that object, not t.
  VMValue next = *tm, k = *key;
  return VMGetTableMeta(L, &next, &k, out, depth + 1);
}

void VMIndexNonTable(VMState* L, const VMValue* t, const VMValue* key, VMValue* out, int depth) {
  const VMValue* tm = VMGetMetamethodByObj(L, t, TM_INDEX);
  if (tm->tt == VT_NIL) VMErrorWithName(L, t, ERR_TABLEDECLA, "{}");
  if (tm->tt == VT_FUNCTION) {
    VMCallMetamethodRaw(L, tm, t, key, out);
    return;
  }
  VMValue next = *tm, k = *key;
  // A chain that ends without a value reads as nil; only a value with no index metamethod of its
  // own raises the error.
  if (!VMGetTableMeta(L, &next, &k, out, depth + 1)) SetNil(out);
}

void VMSetTableMeta(VMState* L, const VMValue* t, const VMValue* key, const VMValue* val) {
  VMValue tv = *t, kv = *key, vv = *val;
  const VMValue* named = t;  // the original slot, for the error's variable name
  for (int depth = 0; depth <= METAMETHOD_DEPTH; ++depth) {
    const VMValue* tm;
    if (tv.tt == VT_TABLE) {
      VMTable* h = TableValue(&tv);
      auto* slot = const_cast<VMValue*>(VMTableGet(h, &kv));
      // A key that already holds a value is overwritten without asking TM_NEWINDEX.
      if (slot->tt != VT_NIL) {
        // h may itself serve as a metatable, so its remembered absences are dropped.
        h->flags = 0;
        *slot = vv;
        return;
      }
      tm = VMFastMetamethod(L, h->metatable, TM_NEWINDEX);
      if (tm == nullptr) {
        // The lookup above stands for the insertion's own.
        h->flags = 0;
        // A key can be present with a nil value, and its slot is then reused. The shared nil
        // object is read-only and must be replaced by a real slot before the write.
        if (slot == &VMNilObject) slot = VMTableInsert(L, h, &kv);
        *slot = vv;
        return;
      }
    } else {
      tm = VMGetMetamethodByObj(L, &tv, TM_NEWINDEX);
      // Only the first object still has its original slot; later ones are local copies.
      if (tm->tt == VT_NIL) VMErrorWithName(L, depth == 0 ? named : &tv, ERR_TABLEDECLA, "{}");
    }
    if (tm->tt == VT_FUNCTION) {
      CallNewIndex(L, tm, &tv, &kv, &vv);
      return;
    }
    // Not a function: the same write is tried again on the object the metamethod names.
    tv = *tm;
  }
  VMSetErrorString("#2");
  VMError(L, ERR_INTERNAL1);
}

}  // namespace ov
