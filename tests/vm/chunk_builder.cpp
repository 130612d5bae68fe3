/*
 * Turns a FunctionSpec into the bytes of a binary chunk and moves such bytes into and out of a
 * VMState. Assemble writes the header and then the function, AssembleFunction the function alone;
 * both use a Writer that appends the fields in the chosen byte order. LoadBytes feeds a chunk to
 * VMLoad, and DumpTop collects what VMDumpFunction writes for the function on top of the stack.
 */
#include "chunk_builder.h"

#include <cstring>

namespace ov::test {

namespace {

class Writer {
 public:
  explicit Writer(bool le) : le_(le) {}
  std::vector<uint8_t> bytes;

  void Byte(uint8_t b) { bytes.push_back(b); }
  void Word(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(le_ ? v >> (8 * i) : v >> (24 - 8 * i)));
  }
  void Number(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(le_ ? bits >> (8 * i) : bits >> (56 - 8 * i)));
  }
  // The stored length counts the closing NUL: ab is written as 3, a, b, 0. An empty string has
  // length 1, which keeps it apart from an absent one with length 0.
  void String(const std::optional<std::string>& s) {
    if (!s) {
      Word(0);
      return;
    }
    Word(static_cast<uint32_t>(s->size() + 1));
    bytes.insert(bytes.end(), s->begin(), s->end());
    bytes.push_back(0);
  }
  // The fields carry no names, so their order is the format. A list is preceded by its count, and
  // nested functions are written in place by the same method.
  void Function(const FunctionSpec& f) {
    String(f.source);
    Word(static_cast<uint32_t>(f.lineDefined));
    Byte(f.nups);
    Byte(f.numParams);
    Byte(f.isVararg);
    Byte(f.maxStack);
    Word(static_cast<uint32_t>(f.lines.size()));
    for (int32_t l : f.lines) Word(static_cast<uint32_t>(l));
    Word(static_cast<uint32_t>(f.locals.size()));
    for (const LocalSpec& l : f.locals) {
      String(l.name);
      Word(static_cast<uint32_t>(l.startPc));
      Word(static_cast<uint32_t>(l.endPc));
    }
    Word(static_cast<uint32_t>(f.upvalueNames.size()));
    for (const std::string& n : f.upvalueNames) String(n);
    Word(static_cast<uint32_t>(f.constants.size()));
    for (const Constant& c : f.constants) {
      if (std::holds_alternative<Nil>(c)) {
        Byte(CONST_NIL);
      } else if (const double* d = std::get_if<double>(&c)) {
        Byte(CONST_NUMBER);
        Number(*d);
      } else {
        Byte(CONST_STRING);
        String(std::get<std::string>(c));
      }
    }
    Word(static_cast<uint32_t>(f.protos.size()));
    for (const FunctionSpec& p : f.protos) Function(p);
    Word(static_cast<uint32_t>(f.code.size()));
    for (Instruction i : f.code) Word(i);
  }

 private:
  bool le_;
};

// Appends, so a dump that arrives in several pieces is joined in order.
int32_t CollectBytes(VMState*, const void* p, size_t size, void* data) {
  auto* out = static_cast<std::vector<uint8_t>*>(data);
  const auto* b = static_cast<const uint8_t*>(p);
  out->insert(out->end(), b, b + size);
  return 0;
}

}  // namespace

std::vector<uint8_t> AssembleFunction(const FunctionSpec& f, bool littleEndian) {
  Writer w(littleEndian);
  w.Function(f);
  return w.bytes;
}

std::vector<uint8_t> Assemble(const FunctionSpec& f, bool littleEndian) {
  Writer w(littleEndian);
  w.bytes.assign(CHUNK_HEADER, CHUNK_HEADER + CHUNK_HEADER_SIZE);
  if (littleEndian) {
    w.bytes[4] = 1;
    // Reverses the eight bytes 13 to 20 in place: 13 with 20, 14 with 19, 15 with 18, 16 with 17.
    for (int i = 0; i < 4; ++i) std::swap(w.bytes[13 + i], w.bytes[20 - i]);
  }
  w.Function(f);
  return w.bytes;
}

int32_t LoadBytes(VMState* L, const std::vector<uint8_t>& bytes, const char* name) {
  ChunkReader r{reinterpret_cast<const char*>(bytes.data()), bytes.size(), 0};
  return VMLoad(L, ChunkMemoryReader, &r, name);
}

int32_t DumpTop(VMState* L, std::vector<uint8_t>* out) {
  out->clear();
  return VMDumpFunction(L, -1, CollectBytes, out);
}

}  // namespace ov::test
