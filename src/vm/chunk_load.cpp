// The chunk loader. Chunks come from applets and serialised-function files,
// so every count and size is checked against the input that remains before
// anything is allocated, and every prototype passes the code check.
#include <vector>

#include "vm/vm_internal.h"

namespace ov {

namespace {

// Smallest encoding of each record, to bound counts by the remaining input.
constexpr size_t kMinLocalBytes = 12;      // empty name, two integers
// The sum is 4 bytes for the source, 4 for the line, 4 single bytes and six counts of 4 bytes: 4 +
// 4 + 4 + 24 = 36. A new field in the record has to be added here.
constexpr size_t kMinFunctionBytes = 36;   // empty strings and counts
// Nested functions deeper than this are refused (the loader recurses).
constexpr int kMaxNesting = 200;

// Reads forward through the gathered input with one cursor, p_, and raises an error on the first
// thing that does not fit. It only borrows the input, so the vector must outlive it.
class Loader {
 public:
  Loader(VMState* L, const std::vector<char>& input) : L_(L), p_(input.data()), end_(input.data() + input.size()) {}

  void Header() {
    static const char signature[] = {0x1B, 'O', 'V', 'B'};
    for (char c : signature) {
      if (p_ == end_) VMError(L_, ERR_UNEXPECTEDEOF);
      if (*p_++ != c) VMError(L_, ERR_BADSIGNATURE);
    }
    // Has to be known before the first Word or Number is read, as both depend on it.
    littleEndian_ = Byte() != 0;
    static const uint8_t sizes[] = {4, 4, 4, 6, 8, 9, 9, 8};
    for (uint8_t s : sizes)
      if (Byte() != s) VMError(L_, ERR_VMMISMATCH);
    double test = Number();
    // Only the integer part of the test number is compared, so small differences in the last
    // digits do not matter.
    if (NumberToInt32(test) != 31415926) VMError(L_, ERR_UNKNUMFMT);
  }

  Proto* Function(VMString* parentSource, int depth) {
    if (depth > kMaxNesting) VMError(L_, ERR_BADBYTECODE);
    Proto* f = NewProto(L_);
    // Reachable from the stack while it is built, so an error leaves it to
    // the collector.
    VMCheckStackRoom(L_, 1);
    SetObject(L_->top, f, VT_PROTO);
    // Each nesting level keeps one stack slot until its function is complete; the pop near the end
    // balances it.
    L_->top++;
    f->source = String();
    if (f->source == nullptr) f->source = parentSource;
    f->lineDefined = Int();
    f->nups = Byte();
    f->numParams = Byte();
    f->isVararg = Byte();
    f->maxStackSize = Byte();

    int32_t n = Count(4);
    f->lineInfo = VMNewVector<int32_t>(L_, static_cast<size_t>(n));
    f->sizeLineInfo = n;
    for (int32_t i = 0; i < n; ++i) f->lineInfo[i] = static_cast<int32_t>(Word());

    n = Count(kMinLocalBytes);
    f->locVars = VMNewVector<LocVar>(L_, static_cast<size_t>(n));
    // Entries are cleared before any name is read, so if an error stops the load halfway, the
    // record holds null pointers and not garbage. The other arrays of pointers and values below
    // follow the same order.
    for (int32_t i = 0; i < n; ++i) f->locVars[i] = LocVar{nullptr, 0, 0};
    f->sizeLocVars = n;
    for (int32_t i = 0; i < n; ++i) {
      f->locVars[i].name = String();
      f->locVars[i].startPc = Int();
      f->locVars[i].endPc = Int();
    }

    n = Count(4);
    // Names are optional, but if present there must be one for each upvalue.
    if (n != 0 && n != f->nups) VMError(L_, ERR_BADUPVALUES);
    f->upvalueNames = VMNewVector<VMString*>(L_, static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) f->upvalueNames[i] = nullptr;
    f->sizeUpvalueNames = n;
    for (int32_t i = 0; i < n; ++i) f->upvalueNames[i] = String();

    // A nil constant takes just its type byte, so 1 is the smallest size per entry.
    n = Count(1);
    f->k = VMNewVector<VMValue>(L_, static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) SetNil(&f->k[i]);
    f->sizeK = n;
    for (int32_t i = 0; i < n; ++i) {
      switch (Byte()) {
        case CONST_NIL: break;
        case CONST_NUMBER: SetNumber(&f->k[i], Number()); break;
        case CONST_STRING: {
          VMString* s = String();
          // A length of 0 means no string, which is not a valid constant; the empty string arrives
          // with length 1.
          if (s == nullptr) VMError(L_, ERR_BADCONSTANT);
          SetString(&f->k[i], s);
          break;
        }
        default: VMError(L_, ERR_BADCONSTANT);
      }
    }

    n = Count(kMinFunctionBytes);
    f->p = VMNewVector<Proto*>(L_, static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) f->p[i] = nullptr;
    f->sizeP = n;
    // Passes on this function's source, which may itself be inherited, so a file name written once
    // reaches every depth.
    for (int32_t i = 0; i < n; ++i) f->p[i] = Function(f->source, depth + 1);

    n = Count(4);
    f->code = VMNewVector<Instruction>(L_, static_cast<size_t>(n));
    f->sizeCode = n;
    for (int32_t i = 0; i < n; ++i) f->code[i] = Word();

    // Runs after all arrays are filled, as the code is checked against constants and nested
    // prototypes. It must come before SpecialiseCode, which expects checked code.
    if (!VMCheckCode(f)) VMError(L_, ERR_BADBYTECODE);
    SpecialiseCode(f);
    L_->top--;
    return f;
  }

 private:
  size_t Left() const { return static_cast<size_t>(end_ - p_); }

  void Need(size_t n) {
    if (Left() < n) VMError(L_, ERR_UNEXPECTEDEOF);
  }

  uint8_t Byte() {
    Need(1);
    return static_cast<uint8_t>(*p_++);
  }

  uint32_t Word() {
    Need(4);
    const auto* b = reinterpret_cast<const uint8_t*>(p_);
    p_ += 4;
    // The highest byte is made unsigned before the shift, since shifting it as an int could run
    // into the sign bit.
    if (littleEndian_) return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  }

  int32_t Int() {
    auto v = static_cast<int32_t>(Word());
    // Values with the top bit set are refused, so counts and positions are never negative.
    if (v < 0) VMError(L_, ERR_BADINTEGER);
    return v;
  }

  // A count of records each taking at least `minBytes` of input.
  int32_t Count(size_t minBytes) {
    int32_t n = Int();
    // Multiplied in 64 bits so that a huge count cannot wrap around. A count of 1000 locals needs
    // 12000 bytes left; with fewer the load stops before the array is allocated.
    if (static_cast<uint64_t>(n) * minBytes > Left()) VMError(L_, ERR_UNEXPECTEDEOF);
    return n;
  }

  double Number() {
    Need(8);
    uint8_t b[8];
    // Puts the bytes highest first whatever the chunk's order, so that one loop can assemble the
    // bits.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(p_[littleEndian_ ? 7 - i : i]);
    p_ += 8;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  VMString* String() {
    uint32_t size = Word();
    if (size == 0) return nullptr;
    // The size includes the closing zero byte: for "abc" it is 4, all 4 bytes are consumed and the
    // string is made from the first 3.
    Need(size);
    VMString* s = VMNewString(L_, p_, size - 1);
    p_ += size;
    return s;
  }

  VMState* L_;
  const char* p_;
  const char* end_;
  bool littleEndian_ = false;
};

struct LoadArgs {
  ChunkStream* z;
};

// Body of the protected call in VMLoad. On success it leaves one new value on the stack, the
// closure.
void ParserBody(VMState* L, void* ud) {
  auto* args = static_cast<LoadArgs*>(ud);
  VMCheckGC(L);
  Proto* p = UndumpChunk(L, args->z, nullptr);
  VMPushProtoClosure(L, p);
}

}  // namespace

const char* ChunkMemoryReader(VMState*, void* data, size_t* size) {
  auto* r = static_cast<ChunkReader*>(data);
  if (r->done || r->size == 0) {
    *size = 0;
    return nullptr;
  }
  r->done = 1;
  *size = r->size;
  return r->data;
}

Proto* UndumpChunk(VMState* L, ChunkStream* z, void*) {
  // The whole input is gathered first so that every count can be checked
  // against what remains.
  std::vector<char> input;
  // Takes what is left of the current block first, then marks it as used up before asking the
  // reader for more.
  if (z->left > 0) input.insert(input.end(), z->p, z->p + z->left);
  z->left = 0;
  for (;;) {
    size_t size = 0;
    // The reader gets a null state, so a callback must not rely on it. A null block or a size of 0
    // ends the input.
    const char* block = z->reader(nullptr, z->data, &size);
    if (block == nullptr || size == 0) break;
    input.insert(input.end(), block, block + size);
  }
  Loader loader(L, input);
  loader.Header();
  return loader.Function(nullptr, 0);
}

void VMPushProtoClosure(VMState* L, Proto* p) {
  VMCheckStackRoom(L, 1);
  SetObject(L->top, p, VT_PROTO);  // keeps p reachable while the closure is made
  L->top++;
  VMClosure* cl = NewScriptClosure(L, p->nups, &L->globals);
  SetClosureProto(cl, p);
  // A loaded function that had upvalues gets fresh ones holding nil.
  for (int i = 0; i < p->nups; ++i) {
    auto* uv = static_cast<VMUpvalue*>(VMAllocObject(L, sizeof(VMUpvalue)));
    SetNil(&uv->value);
    // Each upvalue is closed from the start: it points at its own value, not at a stack slot.
    uv->v = &uv->value;
    VMLinkObject(L, uv, VT_UPVALUE);
    cl->upvals()[i] = uv;
  }
  // The closure replaces the prototype in its slot, so the stack grows by just one value.
  SetClosure(L->top - 1, cl);
}

int32_t VMLoad(VMState* L, ChunkReaderFn reader, void* data, const char* chunkName) {
  ChunkStream z{0, nullptr, reader, data, chunkName != nullptr ? chunkName : "?"};
  LoadArgs args{&z};
  // Kept as an offset, since loading may move the stack.
  ptrdiff_t oldTop = SaveStack(L, L->top);
  int32_t status = VMProtectedCall(L, ParserBody, &args, oldTop, L->errorFunction);
  // After an error the half-built prototypes still lie on the stack; this drops them.
  if (status != 0) L->top = RestoreStack(L, oldTop);
  return status;
}

}  // namespace ov

namespace ov {

// Native functions and other values give null. The pointer is the closure's own prototype, not a
// copy.
Proto* VMToProto(VMState* L, int idx) {
  VMValue* o = VMIndexAcceptable(L, idx);
  if (o == nullptr || o->tt != VT_FUNCTION || ClosureValue(o)->isC) return nullptr;
  return ClosureValue(o)->p;
}

}  // namespace ov
