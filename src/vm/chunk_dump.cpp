// The chunk writer: always big-endian, byte-order byte 0. A failing write
// stops the dump and is reported to the caller.
#include "vm/vm_internal.h"

namespace ov {

namespace {

// Walks a prototype tree and hands its fields to the writer callback one by one, in exactly the
// order in which Loader::Function reads them; a change to one needs the same change in the other.
// The first failure stays in status_ and turns later writes into no-ops, so the code between needs
// no checks.
class Dumper {
 public:
  Dumper(VMState* L, ChunkWriterFn writer, void* data) : L_(L), writer_(writer), data_(data) {}

  int32_t status() const { return status_; }

  void Bytes(const void* p, size_t n) {
    if (status_ != 0 || n == 0) return;
    int32_t r = writer_(L_, p, n, data_);
    if (r != 0) status_ = r >= ERR_FIRST_BUILTIN ? r : ERR_WRITE;
  }

  void Byte(uint8_t b) { Bytes(&b, 1); }

  void Word(uint32_t v) {
    // Shifting instead of copying memory makes the bytes independent of the machine: 0x01020304 is
    // written as 01 02 03 04.
    uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v)};
    Bytes(b, 4);
  }

  void Number(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    uint8_t b[8];
    // The shift runs from 56 down to 0, so the byte with the sign comes first.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Bytes(b, 8);
  }

  void String(const VMString* s) {
    // Length 0 stands for no string. An empty string has length 1, as the closing zero byte is
    // counted: "abc" is written as 4 followed by four bytes.
    if (s == nullptr) {
      Word(0);
      return;
    }
    Word(s->len + 1);
    Bytes(s->data(), s->len + 1);
  }

  void Function(const Proto* f, const VMString* parentSource) {
    // A source shared with the enclosing function is left out, and the loader fills it in from the
    // parent. The test compares pointers, not text.
    String(f->source == parentSource ? nullptr : f->source);
    Word(static_cast<uint32_t>(f->lineDefined));
    Byte(f->nups);
    Byte(f->numParams);
    Byte(f->isVararg);
    Byte(f->maxStackSize);
    Word(static_cast<uint32_t>(f->sizeLineInfo));
    for (int i = 0; i < f->sizeLineInfo; ++i) Word(static_cast<uint32_t>(f->lineInfo[i]));
    Word(static_cast<uint32_t>(f->sizeLocVars));
    for (int i = 0; i < f->sizeLocVars; ++i) {
      String(f->locVars[i].name);
      Word(static_cast<uint32_t>(f->locVars[i].startPc));
      Word(static_cast<uint32_t>(f->locVars[i].endPc));
    }
    Word(static_cast<uint32_t>(f->sizeUpvalueNames));
    for (int i = 0; i < f->sizeUpvalueNames; ++i) String(f->upvalueNames[i]);
    Word(static_cast<uint32_t>(f->sizeK));
    for (int i = 0; i < f->sizeK; ++i) {
      const VMValue* o = &f->k[i];
      switch (o->tt) {
        case VT_NIL: Byte(CONST_NIL); break;
        case VT_NUMBER:
          Byte(CONST_NUMBER);
          Number(o->n);
          break;
        case VT_STRING:
          Byte(CONST_STRING);
          String(StringValue(o));
          break;
        default:
          // Only nil, numbers and strings have an encoding.
          if (status_ == 0) status_ = ERR_BADCONSTANT;
          return;
      }
    }
    Word(static_cast<uint32_t>(f->sizeP));
    for (int i = 0; i < f->sizeP; ++i) {
      if (f->p[i] == nullptr) {
        if (status_ == 0) status_ = ERR_BADBYTECODE;
        return;
      }
      Function(f->p[i], f->source);
    }
    Word(static_cast<uint32_t>(f->sizeCode));
    // Specialised instructions are written in their base form; the loader checks that form and
    // specialises it again.
    for (int i = 0; i < f->sizeCode; ++i) Word(WithBaseOpcode(f->code[i]));
  }

 private:
  VMState* L_;
  ChunkWriterFn writer_;
  void* data_;
  int32_t status_ = 0;
};

}  // namespace

int32_t DumpChunk(VMState* L, const Proto* p, ChunkWriterFn writer, void* data) {
  Dumper d(L, writer, data);
  d.Bytes(CHUNK_HEADER, CHUNK_HEADER_SIZE);
  d.Function(p, nullptr);
  return d.status();
}

int32_t VMDumpFunction(VMState* L, int idx, ChunkWriterFn writer, void* data) {
  const VMValue* o = VMIndexAcceptable(L, idx);
  if (o == nullptr || o->tt != VT_FUNCTION) return ERR_FUNCEXPECTED;
  VMClosure* cl = ClosureValue(o);
  // Native functions have no prototype that could be written.
  if (cl->isC) return ERR_NOOVFUNC;
  return DumpChunk(L, cl->p, writer, data);
}

}  // namespace ov
