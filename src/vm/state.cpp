// The VM state: creation and closing, the allocator, interned strings and the
// conversions between numbers and text.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "vm/vm_internal.h"

namespace ov {

// Sets up and tears down the VM state, and supplies the allocator, the string table and the
// conversions that the rest of the VM builds on. VMOpen runs InitGlobals under VMRunProtected, so
// a failed allocation comes back as a status and a null result. Threads share one global block
// through L->g, which holds the byte count, the small object pool and the interned strings.
// VMClose repeats the finalisers until a round ends without an error, and only then does
// CloseState free the memory under them.
const VMValue VMNilObject = {VT_NIL, {nullptr}};

namespace {

// InitGlobals stores entry i in tmName[i], so the order here has to match the TM_ indices.
const char* const kMetamethodNames[TM_N] = {
    "__index", "__newindex", "__gc",  "__mode", "__eq",  "__add",  "__sub",    "__mul",
    "__div",   "__divint",   "__mod", "__lsh",  "__rsh", "__or",   "__and",    "__xor",
    "__pow",   "__unm",      "__not", "__lt",   "__le",  "__concat", "__call"};

int DefaultPanic(VMState*) { return 0; }

// The memory is charged to L, while L1 receives it; for the main state both are the same.
void InitStack(VMState* L1, VMState* L) {
  L1->stack = VMNewVector<VMValue>(L, INITIAL_STACK);
  L1->stackSize = INITIAL_STACK;
  for (int i = 0; i < INITIAL_STACK; ++i) SetNil(&L1->stack[i]);
  // The limit sits STACK_EXTRA slots before the real end, so the slots past it exist and are
  // already nil.
  L1->stackLimit = L1->stack + INITIAL_STACK - STACK_EXTRA;
  L1->ciBase = VMNewVector<CallInfo>(L, INITIAL_CALLINFO);
  L1->ciSize = INITIAL_CALLINFO;
  L1->ciEnd = L1->ciBase + INITIAL_CALLINFO;
  L1->ci = L1->ciBase;
  *L1->ci = CallInfo{};
  L1->ci->frameState = FRAME_C;
  SetNil(L1->stack);  // function slot of the base frame
  L1->top = L1->base = L1->ci->base = L1->stack + 1;
  L1->ci->frameTop = L1->top + MIN_NATIVE_FRAME;
}

void FreeStack(VMState* L, VMState* L1) {
  VMFreeVector(L, L1->ciBase, L1->ciSize);
  VMFreeVector(L, L1->stack, static_cast<size_t>(L1->stackSize));
}

// Allocates nothing and so cannot fail. The null stack tells the cleanup paths that there is none
// to free yet. The field g is left alone: both callers set it straight afterwards.
void PreInitState(VMState* L) {
  L->tt = VT_THREAD;
  L->marked = 0;
  L->next = nullptr;
  L->stack = nullptr;
  L->stackSize = 0;
  L->errorFunction = 0;
  L->hook = nullptr;
  SetHookMask(L, 0);
  L->hooksAllowed = 1;
  L->hooksStarted = 0;
  L->hookCountStart = L->hookCountLeft = 0;
  L->openUpvalues = nullptr;
  L->nativeDepth = 0;
  L->ci = L->ciBase = L->ciEnd = nullptr;
  L->ciSize = 0;
  L->errorFrame = nullptr;
  L->gclist = nullptr;
  L->top = L->base = L->stackLimit = nullptr;
  SetNil(&L->globals);
}

void InitGlobals(VMState* L, void*) {
  // The zeroed block matters: the pool starts with empty free lists and no current block, and the
  // string table with size 0, which VMResizeStringTable accepts as nothing to move.
  auto* g = static_cast<VMGlobalState*>(std::calloc(1, sizeof(VMGlobalState)));
  if (g == nullptr) VMThrow(L, ERR_MEM);
  L->g = g;
  g->mainThread = L;
  g->panic = DefaultPanic;
  SetNil(&g->registry);
  SetNil(&g->defaultMeta);
  SetNil(&g->dummyNode.key);
  SetNil(&g->dummyNode.val);
  g->dummyNode.next = nullptr;
  // These two blocks did not come through VMRealloc, so their sizes are entered by hand.
  g->allocatedBytes = sizeof(VMState) + sizeof(VMGlobalState);
  InitStack(L, L);
  VMTable* meta = VMTableNew(L, 0, 0);
  SetTable(&g->defaultMeta, meta);
  // This table was made while defaultMeta was still nil, so it got no metatable; it becomes its
  // own. Tables made from here on pick it up in VMTableNew.
  meta->metatable = meta;
  SetTable(&L->globals, VMTableNew(L, 0, 4));
  SetTable(&g->registry, VMTableNew(L, 4, 4));
  // Has to come before the first string: VMNewString picks a bucket with size - 1 as a mask and
  // reads the bucket array at once.
  VMResizeStringTable(L, STRING_TABLE_START);
  for (int i = 0; i < TM_N; ++i) {
    g->tmName[i] = VMNewStringZ(L, kMetamethodNames[i]);
    g->tmName[i]->marked |= MARK_FIXED;
  }
  // Interned while there is still memory, so a later request for the same text finds this object
  // and allocates nothing.
  VMNewStringZ(L, "not enough memory")->marked |= MARK_FIXED;
  g->nextName = VMNewStringZ(L, "next");
  g->nextName->marked |= MARK_FIXED;
  g->gcThreshold = 4 * g->allocatedBytes;
}

void CloseState(VMState* L) {
  VMSetHook(L, nullptr, 0, 0);
  VMGlobalState* g = L->g;
  if (g != nullptr) {
    // Objects go first, since small ones lie inside the pool blocks released below. The global
    // block goes last, because the frees before it still reach it through L.
    SweepAll(L, 1);
    VMFreeVector(L, g->strt.hash, g->strt.size);
    VMFreeVector(L, g->buffer, g->bufferSize);
    if (L->stack != nullptr) FreeStack(L, L);
    for (void* block = g->pool.blocks; block != nullptr;) {
      // The first word of a block links to the next one and must be read before the block is
      // freed.
      void* next = *static_cast<void**>(block);
      std::free(block);
      block = next;
    }
    std::free(g);
  }
  std::free(L);
}

void RunFinalisersBody(VMState* L, void*) { CallFinalisers(L); }

}  // namespace

// Allocates, resizes or frees, depending on which sizes are zero. oldSize must be the size the
// block was obtained with, or allocatedBytes drifts. With a null L nothing is counted and failure
// returns null instead of raising an error.
void* VMRealloc(VMState* L, void* block, size_t oldSize, size_t newSize) {
  if (newSize == 0) {
    if (block != nullptr) {
      std::free(block);
      if (L != nullptr) L->g->allocatedBytes -= oldSize;
    }
    return nullptr;
  }
  if (newSize >= 0xFFFFFFFDu) {
    if (L != nullptr) VMError(L, ERR_MEM);
    return nullptr;
  }
  void* p = std::realloc(block, newSize);
  // A failed realloc leaves the old block intact, and the throw comes before the count changes, so
  // the caller's block and the total still agree.
  if (p == nullptr) {
    if (L != nullptr) VMThrow(L, ERR_MEM);
    return nullptr;
  }
  if (L != nullptr) L->g->allocatedBytes = L->g->allocatedBytes - oldSize + newSize;
  return p;
}

void* VMAllocObjectSlow(VMState* L, size_t size) {
  if (!OV_POOL_OBJECTS || size > SMALL_OBJECT_LIMIT) return VMRealloc(L, nullptr, 0, size);
  SmallObjectPool& pool = L->g->pool;
  // Rounds up to a size class. If the grain were 16, sizes 1 to 16 would give class 0 and 17 would
  // give class 1, served with 32 bytes.
  const size_t cls = (size - 1) / SMALL_OBJECT_GRAIN;
  void* block = pool.freeList[cls];
  // A freed block keeps the link to the next free one in its first word, so taking it is a single
  // pointer move.
  if (block != nullptr) {
    pool.freeList[cls] = *static_cast<void**>(block);
  } else {
    const size_t bytes = (cls + 1) * SMALL_OBJECT_GRAIN;
    // Both pointers start null, so the first request sees 0 bytes left and fetches a block.
    if (static_cast<size_t>(pool.end - pool.next) < bytes) {
      void* fresh = std::malloc(SMALL_OBJECT_BLOCK);
      if (fresh == nullptr) VMThrow(L, ERR_MEM);
      *static_cast<void**>(fresh) = pool.blocks;
      pool.blocks = fresh;
      // The first grain holds the block link. Skipping a whole grain keeps objects at multiples of
      // the grain from the block's start.
      pool.next = static_cast<char*>(fresh) + SMALL_OBJECT_GRAIN;
      pool.end = static_cast<char*>(fresh) + SMALL_OBJECT_BLOCK;
    }
    block = pool.next;
    pool.next += bytes;
  }
  // Counts the size asked for, not the rounded one; VMFreeObjectSlow subtracts the same figure.
  L->g->allocatedBytes += size;
  return block;
}

// The size must equal the one given at allocation: it decides between pool and heap, selects the
// free list and corrects the byte count.
void VMFreeObjectSlow(VMState* L, void* block, size_t size) {
  if (block == nullptr) return;
  if (!OV_POOL_OBJECTS || size > SMALL_OBJECT_LIMIT) {
    VMRealloc(L, block, size, 0);
    return;
  }
  SmallObjectPool& pool = L->g->pool;
  const size_t cls = (size - 1) / SMALL_OBJECT_GRAIN;
  *static_cast<void**>(block) = pool.freeList[cls];
  pool.freeList[cls] = block;
  L->g->allocatedBytes -= size;
}

VMState* VMOpen() {
  auto* L = static_cast<VMState*>(std::malloc(sizeof(VMState)));
  if (L == nullptr) return nullptr;
  PreInitState(L);
  // Null until InitGlobals has its block, which lets the failure branch tell whether there is
  // anything beyond L to free.
  L->g = nullptr;
  if (VMRunProtected(L, InitGlobals, nullptr) != 0) {
    if (L->g != nullptr) {
      VMGlobalState* g = L->g;
      // Free what was made without running anything.
      SweepAll(L, 1);
      VMFreeVector(L, g->strt.hash, g->strt.size);
      if (L->stack != nullptr) FreeStack(L, L);
      std::free(g);
    }
    std::free(L);
    return nullptr;
  }
  return L;
}

VMState* VMNewThread(VMState* L) {
  // The collector gets its chance before L1 exists, so it cannot meet a thread that is only half
  // filled in.
  VMCheckGC(L);
  auto* L1 = static_cast<VMState*>(VMRealloc(L, nullptr, 0, sizeof(VMState)));
  PreInitState(L1);
  L1->g = L->g;
  VMLinkObject(L, L1, VT_THREAD);
  L1->globals = L->globals;
  VMValue* slot = L->top;
  // Pushed on L's stack before InitStack allocates, so L1 is already reachable if that allocation
  // throws.
  SetObject(slot, L1, VT_THREAD);
  VMIncrTop(L);
  InitStack(L1, L);
  return L1;
}

void VMFreeThread(VMState* L, VMState* L1) {
  VMSetHook(L1, nullptr, 0, 0);
  // Open upvalues refer to slots of this stack, so they are closed before it is freed.
  CloseUpvalues(L1, L1->stack);
  FreeStack(L, L1);
  VMRealloc(L, L1, sizeof(VMState), 0);
}

void VMClose(VMState* L) {
  // Any thread may be passed in; the shutdown works on the main one, which CloseState releases
  // with plain free.
  L = L->g->mainThread;
  CloseUpvalues(L, L->stack);
  SeparateAllUserdata(L);
  L->errorFunction = 0;
  for (;;) {
    // An error in a finaliser leaves frames and values behind, so each round starts again from the
    // base frame with an empty stack.
    L->ci = L->ciBase;
    L->base = L->top = L->ci->base;
    L->nativeDepth = 0;
    if (VMRunProtected(L, RunFinalisersBody, nullptr) == 0) break;
  }
  CloseState(L);
}

// ----- strings -------------------------------------------------------------

void VMResizeStringTable(VMState* L, uint32_t newSize) {
  VMGlobalState* g = L->g;
  // Allocated before the old table is touched, so a throw leaves that one usable. newSize must be
  // a power of two for the mask: hash 13 falls in bucket 5 of 8 and in bucket 13 of 16.
  GCObject** newHash = VMNewVector<GCObject*>(L, newSize);
  for (uint32_t i = 0; i < newSize; ++i) newHash[i] = nullptr;
  for (uint32_t i = 0; i < g->strt.size; ++i) {
    GCObject* p = g->strt.hash[i];
    while (p != nullptr) {
      GCObject* next = p->next;
      uint32_t h = static_cast<VMString*>(p)->hash & (newSize - 1);
      p->next = newHash[h];
      newHash[h] = p;
      p = next;
    }
  }
  VMFreeVector(L, g->strt.hash, g->strt.size);
  g->strt.size = newSize;
  g->strt.hash = newHash;
}

// Equal bytes give the same object, which is why VMRawEqualObj can compare strings by address.
// Zero bytes inside the text are allowed, as len decides.
VMString* VMNewString(VMState* L, const char* s, size_t len) {
  if (len >= 0xFFFFFFF0u) VMError(L, ERR_MEM);
  uint32_t h = static_cast<uint32_t>(len);
  // Long strings are sampled from the end, so fewer than 32 bytes are hashed. Length 100 gives
  // step 4 and reads 25 bytes; below 32 the step is 1 and every byte counts.
  size_t step = (len >> 5) + 1;
  for (size_t l = len; l >= step; l -= step)
    h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(s[l - 1]);
  VMGlobalState* g = L->g;
  for (GCObject* o = g->strt.hash[h & (g->strt.size - 1)]; o != nullptr; o = o->next) {
    auto* ts = static_cast<VMString*>(o);
    if (ts->len == len && (len == 0 || std::memcmp(s, ts->data(), len) == 0)) return ts;
  }
  auto* ts = static_cast<VMString*>(VMAllocObject(L, sizeof(VMString) + len + 1));
  ts->tt = VT_STRING;
  ts->marked = 0;
  ts->reserved = 0;
  ts->hash = h;
  ts->len = static_cast<uint32_t>(len);
  if (len) std::memcpy(ts->data(), s, len);
  ts->data()[len] = '\0';
  GCObject*& head = g->strt.hash[h & (g->strt.size - 1)];
  ts->next = head;
  head = ts;
  g->strt.count++;
  // Doubling keeps the average chain at one string or less, until the bound stops it at 2^30
  // buckets.
  if (g->strt.count > g->strt.size && g->strt.size <= 0x3FFFFFFEu) VMResizeStringTable(L, g->strt.size * 2);
  return ts;
}

// ----- conversions ---------------------------------------------------------

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The system's unsigned hexadecimal reading at 32 bits.
uint32_t ReadHex32(const char* s, char** end) {
  const char* q = s;
  while (IsSpace(*q)) ++q;
  bool negative = *q == '-';
  errno = 0;
  unsigned long long v = std::strtoull(s, end, 16);
  if (*end == s) return 0;
  // strtoull negates in 64 bits, so this undoes it before the range check. "-1" reads as 2^64 - 1,
  // has magnitude 1 and ends as 0xFFFFFFFF. Larger magnitudes saturate to that same value.
  unsigned long long magnitude = negative ? (0ULL - v) : v;
  if (errno == ERANGE || magnitude > 0xFFFFFFFFULL) return 0xFFFFFFFFu;
  uint32_t m = static_cast<uint32_t>(magnitude);
  return negative ? static_cast<uint32_t>(0u - m) : m;
}

}  // namespace

// Returns 1 only if the whole text is a number, trailing blanks aside, and leaves *out alone
// otherwise: "12 " gives 12, while "12abc" and "" fail. "0xff" and "$ff" give 255, and "$" alone
// gives 0.
int VMStrToNumber(const char* s, double* out) {
  size_t len = std::strlen(s);
  char* end = nullptr;
  double result;
  const char* hexStart = nullptr;
  if (len >= 3 && s[0] == '0' && s[1] == 'x')
    hexStart = s + 2;
  else if (len >= 1 && s[0] == '$')
    hexStart = s + 1;
  if (hexStart != nullptr) {
    result = ReadHex32(hexStart, &end);
    if (end == hexStart) end = const_cast<char*>(hexStart);  // the prefix counts as read
  } else {
    result = std::strtod(s, &end);
    if (end == s) return 0;
  }
  while (IsSpace(*end)) ++end;
  if (*end != '\0') return 0;
  *out = result;
  return 1;
}

// The buffer needs 32 bytes; the result is the length without the terminator. The range test
// precedes the cast, which would be undefined for huge values or NaN. Negative zero goes to the
// formatter to keep its sign.
int VMFormatNumber(char* out, double n) {
  // Whole numbers of up to 14 digits print as "%.14g" prints them; writing
  // them directly keeps string building off the formatter.
  if (n > -1e14 && n < 1e14 && n == static_cast<double>(static_cast<int64_t>(n)) && !(n == 0 && std::signbit(n))) {
    auto v = static_cast<int64_t>(n);
    char digits[24];
    int len = 0;
    uint64_t u = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    // Digits come out lowest first and are reversed below: -120 collects 0, 2, 1 and prints as
    // "-120". The do loop gives zero its one digit.
    do {
      digits[len++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    int pos = 0;
    if (v < 0) out[pos++] = '-';
    while (len > 0) out[pos++] = digits[--len];
    out[pos] = '\0';
    return pos;
  }
  return std::snprintf(out, 32, "%.14g", n);
}

// Nil becomes the empty string and a number its text. Everything else returns 0 unchanged, strings
// included, so callers must deal with those themselves.
int VMToStringInPlace(VMState* L, VMValue* o) {
  if (o->tt == VT_NIL) {
    SetString(o, VMNewString(L, "", 0));
    return 1;
  }
  if (o->tt != VT_NUMBER) return 0;
  char buf[32];
  int n = VMFormatNumber(buf, o->n);
  SetString(o, VMNewString(L, buf, static_cast<size_t>(n)));
  return 1;
}

// A number is returned as it stands; nil, as 0, and numeric strings are written to buffer, which
// must outlive the result. Null means there is no conversion.
const VMValue* VMToNumberObj(const VMValue* o, VMValue* buffer) {
  double n;
  switch (o->tt) {
    case VT_NUMBER: return o;
    case VT_NIL: SetNumber(buffer, 0); return buffer;
    case VT_STRING:
      if (VMStrToNumber(StringValue(o)->data(), &n)) {
        SetNumber(buffer, n);
        return buffer;
      }
      return nullptr;
    default: return nullptr;
  }
}

// The first character selects the form: '=' shows the rest as it is, '@' keeps the end of a long
// path, and anything else is quoted by its first line. n must be at least 17, or the unsigned room
// below wraps.
void VMChunkId(char* out, const char* source, size_t n) {
  if (source == nullptr) source = "?";
  if (*source == '=') {
    std::snprintf(out, n, "%s", source + 1);
    return;
  }
  if (*source == '@') {
    source++;
    size_t l = std::strlen(source);
    // With n = 60 the room is 52, so a longer path shows as "..." and its last 52 characters.
    size_t room = n - 8;
    if (l <= room) {
      std::snprintf(out, n, "%s", source);
    } else {
      std::snprintf(out, n, "...%s", source + l - room);
    }
    return;
  }
  size_t len = std::strcspn(source, "\n");
  size_t room = n - 17;
  bool cut = false;
  if (len > room) {
    len = room;
    cut = true;
  }
  // Text after the first line is also marked with dots, even when that line fits.
  if (source[len] == '\n') cut = true;
  std::snprintf(out, n, "[string \"%.*s%s\"]", static_cast<int>(len), source, cut ? "..." : "");
}

// Rounds down: 1 gives 0 and 5 gives 2. Zero is caught first because __builtin_clz is undefined
// for it.
int VMLog2(uint32_t x) {
  if (x == 0) return -1;
  return 31 - __builtin_clz(x);
}

// No metamethods are consulted. NaN differs from itself, and 0 equals -0.
int VMRawEqualObj(const VMValue* a, const VMValue* b) {
  if (a->tt != b->tt) return 0;
  switch (a->tt) {
    case VT_NIL: return 1;
    case VT_NUMBER: return a->n == b->n;
    case VT_BOOLEAN: return a->b == b->b;
    default: return a->p == b->p;
  }
}

}  // namespace ov
