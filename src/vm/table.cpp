// Tables: an array part for the keys 1..n and a chained hash part inside one
// node array. A nil key stands for the key 0, which always lives in the hash
// part.
#include <cmath>

#include "vm/vm_internal.h"

namespace ov {

namespace {

// Maps keys to value slots, trying the array part first and then a chain of nodes that starts at
// the key's main position. Lookups answer a missing key with the address of VMNilObject, and the
// setters test for that address before they let NewKey add one. Setters return a slot for the
// caller to fill, good only until a later insertion moves the storage. When the nodes run out,
// Rehash counts the live keys, ComputeSizes chooses both part sizes and Resize moves the entries
// across.
constexpr int kMaxArrayBits = TABLE_MAX_LOG2;

// Tables without a hash part share this one node of the global state, so it must not be written to
// or freed through a table.
bool IsDummy(const VMTable* t, VMState* L) { return t->node == &L->g->dummyNode; }

// Integer value of a number when it has one within int32.
bool NumberToIndex(double n, int32_t* k) {
  // The range is checked before the cast, which is undefined outside it; written as a negation,
  // the test also turns NaN away. 3.5 passes here and fails the comparison below.
  if (!(n >= -2147483648.0 && n < 2147483648.0)) return false;
  auto i = static_cast<int32_t>(n);
  if (static_cast<double>(i) != n) return false;
  *k = i;
  return true;
}

uint32_t HashMod(const VMTable* t, uint32_t h) {
  // The divisor is made odd: 8 nodes give 7, and a single node gives 1, so there is no division by
  // zero.
  return h % static_cast<uint32_t>((TableNodeCount(t) - 1) | 1);
}

TableNode* MainPositionNumber(const VMTable* t, double n) {
  // Adding 1 gives 0 and -0 the same bits, as equal keys must share a main position.
  double x = n + 1.0;
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Small whole numbers have an all-zero low half, so both halves are added. Key 3 becomes 4.0,
  // whose sum 0x40100000 lands on node 5 of 8.
  uint32_t sum = static_cast<uint32_t>(bits) + static_cast<uint32_t>(bits >> 32);
  return t->node + HashMod(t, sum);
}

TableNode* MainPosition(const VMTable* t, const VMValue* key) {
  switch (key->tt) {
    case VT_NUMBER: return MainPositionNumber(t, key->n);
    // The mask relies on the node count being a power of two.
    case VT_STRING: return t->node + (StringValue(key)->hash & (TableNodeCount(t) - 1));
    case VT_BOOLEAN: return t->node + (static_cast<uint32_t>(key->b) & (TableNodeCount(t) - 1));
    default:
      return t->node + HashMod(t, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key->p) % 0xFFFFFFFBu));
  }
}

const VMValue* GetAny(VMTable* t, const VMValue* key) {
  for (TableNode* n = MainPosition(t, key); n != nullptr; n = n->next)
    if (VMRawEqualObj(&n->key, key)) return &n->val;
  return &VMNilObject;
}

// The node holding `key` (emptied entries included), or none. A collection
// marks the key of an emptied entry dead, since nothing may reach the key
// through it any more; it still names the same object, so a walk that
// stands on that entry goes on from it.
TableNode* FindNode(VMTable* t, const VMValue* key) {
  for (TableNode* n = MainPosition(t, key); n != nullptr; n = n->next) {
    if (VMRawEqualObj(&n->key, key)) return n;
    if (n->key.tt == VT_DEADKEY && IsCollectable(key) && n->key.gc == key->gc) return n;
  }
  return nullptr;
}

void SetNodeVector(VMState* L, VMTable* t, int log2) {
  if (log2 > TABLE_MAX_LOG2) VMError(L, ERR_TABLEOVERFLOW);
  if (log2 == 0) {
    t->node = &L->g->dummyNode;
    t->log2Nodes = 0;
    t->lastFree = t->node;
    return;
  }
  int size = 1 << log2;
  t->node = VMNewVector<TableNode>(L, static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) {
    SetNil(&t->node[i].key);
    SetNil(&t->node[i].val);
    t->node[i].next = nullptr;
  }
  t->log2Nodes = static_cast<uint8_t>(log2);
  // NewKey takes free nodes from the end and moves this pointer downwards.
  t->lastFree = t->node + size - 1;
}

// Counts integer keys per slice: slice 0 holds key 1, slice i the keys
// 2^(i-1)+1 .. 2^i.
void CountKey(const VMValue* key, int* slices, int* candidates) {
  if (key->tt != VT_NUMBER) return;
  int32_t k;
  if (!NumberToIndex(key->n, &k) || k < 1 || k > (1 << kMaxArrayBits)) return;
  // Key 5 gives VMLog2(4) + 1 = 3, the slice for 5 to 8.
  int slice = k == 1 ? 0 : VMLog2(static_cast<uint32_t>(k - 1)) + 1;
  slices[slice]++;
  (*candidates)++;
}

// Chooses the largest power of two whose slots would be at least half used. Keys 1, 2, 3, 4 and
// 100 give an array of 4: the loop stops at i = 4, since five candidates cannot half fill 16
// slots. Key 100 goes to the hash part.
void ComputeSizes(const int* slices, int candidates, int total, int* arraySize, int* log2Hash) {
  int a = slices[0];
  int inArray = a;
  int n = a == 0 ? -1 : 0;
  for (int i = 1; i <= kMaxArrayBits && a < candidates && candidates >= (1 << (i - 1)); ++i) {
    if (slices[i] > 0) {
      a += slices[i];
      if (a >= (1 << (i - 1))) {
        n = i;
        inArray = a;
      }
    }
  }
  *arraySize = n == -1 ? 0 : (1 << n);
  // The node count ends up strictly above the number of entries, 4 entries getting 8 nodes, so a
  // free node is left after the move.
  int hashEntries = total - inArray;
  *log2Hash = hashEntries == 0 ? 0 : VMLog2(static_cast<uint32_t>(hashEntries)) + 1;
}

// Declared early because Resize adds keys through NewKey, which itself calls Rehash and so Resize.
VMValue* NewKey(VMState* L, VMTable* t, const VMValue* key);

void Resize(VMState* L, VMTable* t, int newArray, int newLog2) {
  int oldArray = t->sizeArray;
  int oldLog2 = t->log2Nodes;
  TableNode* oldNodes = t->node;
  bool oldDummy = IsDummy(t, L);
  if (newLog2 > TABLE_MAX_LOG2) VMError(L, ERR_TABLEOVERFLOW);
  // The array grows before the nodes are moved, so that integer keys leaving the hash part find
  // their slots ready.
  if (newArray > oldArray) {
    t->array = static_cast<VMValue*>(VMRealloc(L, t->array, sizeof(VMValue) * static_cast<size_t>(oldArray),
                                               sizeof(VMValue) * static_cast<size_t>(newArray)));
    for (int i = oldArray; i < newArray; ++i) SetNil(&t->array[i]);
    t->sizeArray = newArray;
  }
  SetNodeVector(L, t, newLog2);
  if (newArray < oldArray) {
    // The size drops first, so the keys beyond it count as hash keys. Their values are moved out
    // before the memory is cut.
    t->sizeArray = newArray;
    for (int i = newArray; i < oldArray; ++i) {
      if (t->array[i].tt == VT_NIL) continue;
      VMValue key;
      SetNumber(&key, i + 1);
      *NewKey(L, t, &key) = t->array[i];
    }
    t->array = static_cast<VMValue*>(VMRealloc(L, t->array, sizeof(VMValue) * static_cast<size_t>(oldArray),
                                               sizeof(VMValue) * static_cast<size_t>(newArray)));
  }
  // Every old key is a distinct, valid key the new parts lack: each goes
  // straight to its array slot or into a new node, without a lookup.
  int oldSize = 1 << oldLog2;
  for (int i = oldSize - 1; i >= 0; --i) {
    TableNode* old = oldNodes + i;
    // Entries with a nil value are left behind; this is where the nodes of removed keys are
    // regained.
    if (old->val.tt == VT_NIL) continue;
    int32_t k;
    if (old->key.tt == VT_NUMBER && NumberToIndex(old->key.n, &k) &&
        static_cast<uint32_t>(k) - 1u < static_cast<uint32_t>(t->sizeArray))
      t->array[k - 1] = old->val;
    else
      *NewKey(L, t, &old->key) = old->val;
  }
  if (!oldDummy) VMFreeVector(L, oldNodes, static_cast<size_t>(oldSize));
}

// extraKey is a key about to be added that no part holds yet. It is null when the new key already
// sits in a node, which would otherwise count it twice.
void Rehash(VMState* L, VMTable* t, const VMValue* extraKey) {
  int slices[kMaxArrayBits + 1] = {};
  int candidates = 0;
  int total = 0;
  for (int i = 0; i < t->sizeArray; ++i) {
    if (t->array[i].tt == VT_NIL) continue;
    int k = i + 1;
    int slice = k == 1 ? 0 : VMLog2(static_cast<uint32_t>(k - 1)) + 1;
    slices[slice]++;
    candidates++;
    total++;
  }
  for (int i = TableNodeCount(t) - 1; i >= 0; --i) {
    TableNode* n = t->node + i;
    if (n->val.tt == VT_NIL) continue;
    CountKey(&n->key, slices, &candidates);
    total++;
  }
  if (extraKey != nullptr) {
    CountKey(extraKey, slices, &candidates);
    total++;
  }
  int arraySize, log2Hash;
  ComputeSizes(slices, candidates, total, &arraySize, &log2Hash);
  Resize(L, t, arraySize, log2Hash);
}

// The key must be absent, not NaN, and 0 rather than -0, as nothing is checked here. Each key
// stays reachable from its main position's chain, and lastFree points at an unused node between
// calls.
VMValue* NewKey(VMState* L, VMTable* t, const VMValue* key) {
  if (IsDummy(t, L)) {
    // The shared node cannot take a key, so real storage is made with this key counted in.
    // VMTableSet then finds its array slot or comes back here with real nodes.
    Rehash(L, t, key);
    return VMTableSet(L, t, key);
  }
  TableNode* mp = MainPosition(t, key);
  if (mp->val.tt != VT_NIL) {
    TableNode* othern = MainPosition(t, &mp->key);
    TableNode* n = t->lastFree;
    // The occupant is away from its own main position, so it moves to the free node, its
    // predecessor is relinked, and the new key takes the place.
    if (othern != mp) {
      while (othern->next != mp) othern = othern->next;
      othern->next = n;
      *n = *mp;
      mp->next = nullptr;
      SetNil(&mp->val);
    } else {
      // The occupant is at home and stays; the new key takes the free node, linked in right behind
      // it.
      n->next = mp->next;
      mp->next = n;
      mp = n;
    }
  }
  // An emptied main position is reused with its next link untouched, since a chain may still run
  // through it.
  mp->key = *key;
  for (;;) {
    // A nil key marks a node never used. Emptied entries keep their key, so they are passed over
    // here and regained by a rehash.
    if (t->lastFree->key.tt == VT_NIL) return &mp->val;
    if (t->lastFree == t->node) break;
    t->lastFree--;
  }
  // No free node left: grow now so the node part never stays full.
  SetBoolean(&mp->val, 0);
  VMValue k = *key;
  // The false stored above makes the new entry count as live. With nil, Resize would drop it and
  // the lookup below would return the shared VMNilObject, which SetNil would then overwrite.
  Rehash(L, t, nullptr);
  // The entry has moved, so mp no longer points to it and the key is looked up again.
  auto* v = const_cast<VMValue*>(VMTableGet(t, &k));
  SetNil(v);
  return v;
}

}  // namespace

// The hash size is a base 2 logarithm: 4 asks for 16 nodes, 0 for none. Both parts are set to
// empty before anything more is allocated, so the linked table is consistent if that throws.
VMTable* VMTableNew(VMState* L, int arraySize, int log2HashSize) {
  auto* t = static_cast<VMTable*>(VMAllocObject(L, sizeof(VMTable)));
  VMLinkObject(L, t, VT_TABLE);
  t->metatable = L->g->defaultMeta.tt == VT_TABLE ? TableValue(&L->g->defaultMeta) : nullptr;
  t->flags = 0xFF;
  t->array = nullptr;
  t->sizeArray = 0;
  t->log2Nodes = 0;
  t->node = &L->g->dummyNode;
  t->lastFree = t->node;
  t->gclist = nullptr;
  if (arraySize < 0) arraySize = 0;
  if (arraySize > 0) {
    t->array = VMNewVector<VMValue>(L, static_cast<size_t>(arraySize));
    for (int i = 0; i < arraySize; ++i) SetNil(&t->array[i]);
    t->sizeArray = arraySize;
  }
  SetNodeVector(L, t, log2HashSize < 0 ? 0 : log2HashSize);
  return t;
}

void VMFreeTable(VMState* L, VMTable* t) {
  if (!IsDummy(t, L)) VMFreeVector(L, t->node, static_cast<size_t>(TableNodeCount(t)));
  VMFreeVector(L, t->array, static_cast<size_t>(t->sizeArray));
  VMFreeObject(L, t, sizeof(VMTable));
}

const VMValue* VMGetNum(VMTable* t, int32_t k) {
  // One unsigned comparison covers both ends: 0 wraps to 4294967295 and negative keys to other
  // huge values, so they go to the hash part.
  if (static_cast<uint32_t>(k) - 1u < static_cast<uint32_t>(t->sizeArray)) return &t->array[k - 1];
  double nk = k;
  for (TableNode* n = MainPositionNumber(t, nk); n != nullptr; n = n->next)
    if (n->key.tt == VT_NUMBER && n->key.n == nk) return &n->val;
  return &VMNilObject;
}

const VMValue* VMTableGet(VMTable* t, const VMValue* key) {
  switch (key->tt) {
    case VT_STRING: return VMGetStr(t, StringValue(key));
    case VT_NIL: return VMGetNum(t, 0);
    case VT_NUMBER: {
      int32_t k;
      // Whole numbers take the integer path, so 3.0 reaches array slot 2; 2.5 or 1e10 can only be
      // in a node.
      if (NumberToIndex(key->n, &k)) return VMGetNum(t, k);
      return GetAny(t, key);
    }
    default: return GetAny(t, key);
  }
}

VMValue* VMTableSet(VMState* L, VMTable* t, const VMValue* key) {
  t->flags = 0;
  if (key->tt == VT_NIL) return VMTableSetNum(L, t, 0);
  const VMValue* p = VMTableGet(t, key);
  // The address tells a missing key from one that is present with a nil value, whose slot can be
  // used again.
  if (p != &VMNilObject) return const_cast<VMValue*>(p);
  // NaN equals nothing, itself included, so an entry under it could not be found again.
  if (key->tt == VT_NUMBER && std::isnan(key->n)) VMError(L, ERR_TABLEINDEX);
  VMValue k = *key;
  if (k.tt == VT_NUMBER && k.n == 0) k.n = 0;  // -0 and 0 are one key
  return NewKey(L, t, &k);
}

// Skips the lookup, so the caller must know that the key is absent and outside the array part. A
// duplicate would take a second node, and a key in the array's range could land in a node that
// VMGetNum does not look at.
VMValue* VMTableInsert(VMState* L, VMTable* t, const VMValue* key) {
  t->flags = 0;
  if (key->tt == VT_NIL) {
    VMValue zero;
    SetNumber(&zero, 0);
    return NewKey(L, t, &zero);
  }
  if (key->tt == VT_NUMBER && std::isnan(key->n)) VMError(L, ERR_TABLEINDEX);
  VMValue k = *key;
  if (k.tt == VT_NUMBER && k.n == 0) k.n = 0;  // -0 and 0 are one key
  return NewKey(L, t, &k);
}

VMValue* VMTableSetNum(VMState* L, VMTable* t, int32_t k) {
  t->flags = 0;
  const VMValue* p = VMGetNum(t, k);
  if (p != &VMNilObject) return const_cast<VMValue*>(p);
  VMValue key;
  SetNumber(&key, k);
  return NewKey(L, t, &key);
}

VMValue* VMTableSetStr(VMState* L, VMTable* t, VMString* s) {
  t->flags = 0;
  const VMValue* p = VMGetStr(t, s);
  if (p != &VMNilObject) return const_cast<VMValue*>(p);
  VMValue key;
  SetString(&key, s);
  return NewKey(L, t, &key);
}

// key points to two adjacent values: the current key goes in, the next key and its value come out.
// Nil starts the walk here instead of meaning key 0. At the end it returns 0 and leaves both
// alone.
int VMTableNext(VMState* L, VMTable* t, VMValue* key) {
  int32_t i;  // position: 0 before everything
  int32_t k;
  if (key->tt == VT_NIL) {
    i = 0;
  } else if (key->tt == VT_NUMBER && NumberToIndex(key->n, &k) && k >= 1 && k <= (1 << kMaxArrayBits) &&
             k <= t->sizeArray) {
    // Array index k belongs to key k + 1, so the walk resumes just after the current key.
    i = k;
  } else {
    TableNode* n = FindNode(t, key);
    if (n == nullptr) VMError(L, ERR_INVNEXTKEY);
    // Nodes are numbered on from the array. With 4 array slots and the key in node 2 this gives 7;
    // the array loop is skipped, and subtracting 4 resumes at node 3.
    i = t->sizeArray + 1 + static_cast<int32_t>(n - t->node);
  }
  for (; i < t->sizeArray; ++i) {
    if (t->array[i].tt != VT_NIL) {
      SetNumber(key, i + 1);
      key[1] = t->array[i];
      return 1;
    }
  }
  for (i -= t->sizeArray; i < TableNodeCount(t); ++i) {
    TableNode* n = t->node + i;
    // Emptied entries are skipped, yet FindNode still locates them, so the current key may be set
    // to nil during a walk.
    if (n->val.tt != VT_NIL) {
      key[0] = n->key;
      key[1] = n->val;
      return 1;
    }
  }
  return 0;
}

}  // namespace ov
