// The chunk format: header, byte orders, the round trip through the writer,
// and one rejected input per loader error code.
#include <string>

#include "vm_fixture.h"

namespace ov::test {
namespace {

using ChunkTest = VMFixture;

// The parent returns a closure over its own r0. The nested function has no source of its own, so
// the sample takes nested, upvalue, local and line data through the loader and writer together.
FunctionSpec SampleFunction() {
  FunctionSpec inner;
  inner.lineDefined = 3;
  inner.numParams = 1;
  inner.nups = 1;
  inner.upvalueNames = {"up"};
  inner.lines = {4, 5};
  inner.code = {ABC(VOP_READUPVALUE, 1, 0, 0), ABC(VOP_RETURN, 1, 2, 0)};
  FunctionSpec f;
  f.source = "@sample.ovs";
  // One line entry for each of the six instructions; the code check refuses a differing count.
  f.lines = {1, 1, 2, 2, 6, 7};
  f.locals = {{"x", 0, 5}};
  // -0.0 compares equal to 0.0 as a number, so it takes a byte comparison to show that its sign
  // survives.
  f.constants = {Nil{}, 2.5, std::string("text"), -0.0, std::string("")};
  f.protos = {inner};
  // r0 gets K1, 2.5. The COPY behind MAKECLOSURE describes the capture of r0 and is required
  // because the nested function has one upvalue. RETURN 1 2 hands back B - 1 = 1 value, the
  // closure in r1.
  f.code = {ABx(VOP_LOADCONST, 0, 1), ABx(VOP_MAKECLOSURE, 1, 0), ABC(VOP_COPY, 0, 0, 0),
            ABx(VOP_LOADCONST, 2, 2), ABC(VOP_RETURN, 1, 2, 0), RET0};
  return f;
}

TEST_F(ChunkTest, WrittenChunkBeginsWithTheHeader) {
  ASSERT_EQ(LoadBytes(L, Assemble(SampleFunction())), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(DumpTop(L, &out), 0);
  const std::vector<uint8_t> header = {0x1B, 0x4F, 0x56, 0x42, 0x00, 0x04, 0x04, 0x04, 0x06, 0x08, 0x09,
                                       0x09, 0x08, 0x41, 0x7D, 0xF5, 0xE7, 0x68, 0x93, 0x09, 0xB6};
  // Must end the test on failure, since the next line forms begin() + 21, which is invalid for a
  // shorter vector.
  ASSERT_GE(out.size(), header.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 21), header);
}

TEST_F(ChunkTest, RoundTripIsByteForByte) {
  const std::vector<uint8_t> original = Assemble(SampleFunction());
  ASSERT_EQ(LoadBytes(L, original), 0);
  std::vector<uint8_t> first, second;
  ASSERT_EQ(DumpTop(L, &first), 0);
  EXPECT_EQ(first, original);
  ASSERT_EQ(LoadBytes(L, first), 0);
  ASSERT_EQ(DumpTop(L, &second), 0);
  EXPECT_EQ(first, second);
}

// Loaded code runs arithmetic and comparisons in forms of its own; the writer
// still gives back the instructions the file had.
TEST_F(ChunkTest, ArithmeticAndComparisonsAreWrittenAsLoaded) {
  FunctionSpec f;
  f.maxStack = 4;
  f.constants = {2.0, 3.0};
  const int k0 = RKConstant(0), k1 = RKConstant(1);
  // Each comparison is followed by a jump of distance 0 because the code check refuses a test
  // without one. The function is loaded and dumped but not run, so the operand values do not
  // matter.
  f.code = {ABC(VOP_ADD, 0, 1, 2),         ABC(VOP_ADD, 0, 1, k0),         ABC(VOP_ADD, 0, k0, 1),
            ABC(VOP_SUBTRACT, 0, 1, 2),    ABC(VOP_SUBTRACT, 0, 1, k1),    ABC(VOP_MULTIPLY, 0, 1, 2),
            ABC(VOP_MULTIPLY, 0, 1, k0),   ABC(VOP_MODULO, 0, 1, k0),      ABC(VOP_MODULO, 0, 1, 2),
            ABC(VOP_IFLESS, 0, 1, 2),      MakeJump(0),                    ABC(VOP_IFLESS, 1, 1, k0),
            MakeJump(0),                   ABC(VOP_IFLESS, 0, k0, 1),      MakeJump(0),
            ABC(VOP_IFLESSEQUAL, 0, 1, 2), MakeJump(0),                    ABC(VOP_IFLESSEQUAL, 1, 1, k1),
            MakeJump(0),                   ABC(VOP_IFLESSEQUAL, 0, k1, 2), MakeJump(0),
            ABC(VOP_IFLESS, 0, k0, k1),    MakeJump(0),                    ABC(VOP_IFLESS, 0, 1, k1),
            MakeJump(0),                   ABC(VOP_IFLESSEQUAL, 0, 1, k0), MakeJump(0),
            ABC(VOP_IFLESS, 1, 1, 2),      MakeJump(0),                    RET0};
  const std::vector<uint8_t> original = Assemble(f);
  ASSERT_EQ(LoadBytes(L, original), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(DumpTop(L, &out), 0);
  EXPECT_EQ(out, original);
}

TEST_F(ChunkTest, LittleEndianChunkLoadsToTheSameFunction) {
  ASSERT_EQ(LoadBytes(L, Assemble(SampleFunction(), true)), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(DumpTop(L, &out), 0);
  // The expected bytes use the default order: the writer does not keep the order of the file that
  // was loaded.
  EXPECT_EQ(out, Assemble(SampleFunction()));
}

TEST_F(ChunkTest, SourceNamesAreInheritedByNestedFunctions) {
  FunctionSpec f = SampleFunction();
  ASSERT_EQ(LoadBytes(L, Assemble(f)), 0);
  Proto* p = VMToProto(L, -1);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->source->data(), "@sample.ovs");
  // Compares pointers, so the nested function must share the parent's string object; an equal copy
  // would fail.
  EXPECT_EQ(p->p[0]->source, p->source);
  f.source.reset();
  ASSERT_EQ(LoadBytes(L, Assemble(f)), 0);
  EXPECT_EQ(VMToProto(L, -1)->source, nullptr);
}

TEST_F(ChunkTest, LoadedFunctionRuns) {
  ASSERT_EQ(LoadBytes(L, Assemble(SampleFunction())), 0);
  ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
  EXPECT_EQ(VMGetType(L, -1), VT_FUNCTION);
}

TEST_F(ChunkTest, UpvalueNamesMustMatchTheCount) {
  FunctionSpec inner;
  inner.nups = 3;
  inner.code = {RET0};
  FunctionSpec f;
  f.protos = {inner};
  f.code = {RET0};
  EXPECT_EQ(LoadBytes(L, Assemble(f)), 0);
  // Three upvalues with no names at all were accepted above; two names for three are a mismatch.
  f.protos[0].upvalueNames = {"a", "b"};
  EXPECT_EQ(LoadBytes(L, Assemble(f)), ERR_BADUPVALUES);
}

// Patches a byte of a valid chunk.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  // The vector is a copy, so the caller's chunk stays intact for the next patch. The index must be
  // below the size, as nothing here checks it.
  bytes[at] = value;
  return bytes;
}

TEST_F(ChunkTest, LoaderRejections) {
  FunctionSpec good;
  good.code = {RET0};
  const std::vector<uint8_t> ok = Assemble(good);
  std::vector<uint8_t> truncated(ok.begin(), ok.end() - 1);
  std::vector<uint8_t> text = {'p', 'r', 'i', 'n', 't'};
  std::vector<uint8_t> negativeLine = ok;
  // Behind the 21 header bytes come 4 bytes for the size of the absent source; the next is the
  // high byte of the line number, so 0x80 sets its sign bit.
  negativeLine[21 + 4] = 0x80;  // line defined < 0
  FunctionSpec boolConst = good;
  boolConst.constants = {1.0};
  std::vector<uint8_t> badConst = Assemble(boolConst);
  // The constant type byte sits right before the 8 bytes of the number,
  // which precede the proto count and the code count and word.
  badConst[badConst.size() - 4 - 4 - 4 - 8 - 1] = 1;
  FunctionSpec noReturn;
  noReturn.code = {ABC(VOP_LOADINT, 0, 1, 0)};
  // The forms loaded code gets in memory are unknown opcodes in a file.
  FunctionSpec memoryForm;
  memoryForm.maxStack = 2;
  memoryForm.code = {ABC(VOP_ADD_RR, 0, 0, 1), RET0};
  std::vector<uint8_t> hugeCount = ok;
  // Code count: claims 0x7FFFFFFF instructions after the header.
  hugeCount[hugeCount.size() - 8] = 0x7F;
  FunctionSpec bigString = good;
  bigString.constants = {std::string("abc")};
  std::vector<uint8_t> longString = Assemble(bigString);
  // Back from the end: instruction, code count, proto count, the four bytes of abc with its
  // terminator, then the size field, whose 4 becomes 0x7F000004.
  longString[longString.size() - 4 - 4 - 4 - 4 - 4] = 0x7F;  // string size field high byte

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t code;
  } cases[] = {
      {"empty", {}, ERR_UNEXPECTEDEOF},
      {"plain text", text, ERR_BADSIGNATURE},
      {"size byte", Patched(ok, 7, 8), ERR_VMMISMATCH},
      {"test number", Patched(ok, 14, 0x00), ERR_UNKNUMFMT},
      {"negative integer", negativeLine, ERR_BADINTEGER},
      {"constant type", badConst, ERR_BADCONSTANT},
      {"code check", Assemble(noReturn), ERR_BADBYTECODE},
      {"opcode of code in memory", Assemble(memoryForm), ERR_BADBYTECODE},
      {"ends early", truncated, ERR_UNEXPECTEDEOF},
      {"count beyond input", hugeCount, ERR_UNEXPECTEDEOF},
      {"string beyond input", longString, ERR_UNEXPECTEDEOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int top = VMGetTop(L);
    EXPECT_EQ(LoadBytes(L, c.bytes), c.code);
    EXPECT_EQ(VMGetTop(L), top);  // nothing pushed on failure
  }
}

int32_t FailingWriter(VMState*, const void*, size_t, void* data) {
  int* calls = static_cast<int*>(data);
  // Calls 1 and 2 succeed with 0. The third and later ones fail, so the counter shows whether
  // writing went on after the first failure.
  return ++*calls >= 3 ? 1 : 0;
}

TEST_F(ChunkTest, FailedWriteIsReported) {
  ASSERT_EQ(LoadBytes(L, Assemble(SampleFunction())), 0);
  int calls = 0;
  EXPECT_EQ(VMDumpFunction(L, -1, FailingWriter, &calls), ERR_WRITE);
  EXPECT_EQ(calls, 3);  // stopped at the first failure
}

TEST_F(ChunkTest, NativeFunctionsCannotBeDumped) {
  VMPushCFunction(L, [](VMState*) -> int32_t { return 0; });
  std::vector<uint8_t> out;
  EXPECT_EQ(DumpTop(L, &out), ERR_NOOVFUNC);
}

TEST_F(ChunkTest, ReaderBlocksAreJoined) {
  const std::vector<uint8_t> bytes = Assemble(SampleFunction());
  struct Blocks {
    const std::vector<uint8_t>* bytes;
    size_t pos;
  } blocks{&bytes, 0};
  // Hands out at most three bytes at a time, so a four-byte field is split over blocks. A null
  // answer marks the end of the input. The pointers stay valid because bytes outlives the load.
  auto reader = [](VMState*, void* data, size_t* size) -> const char* {
    auto* b = static_cast<Blocks*>(data);
    if (b->pos >= b->bytes->size()) return nullptr;
    *size = std::min<size_t>(3, b->bytes->size() - b->pos);
    const char* p = reinterpret_cast<const char*>(b->bytes->data()) + b->pos;
    b->pos += *size;
    return p;
  };
  ASSERT_EQ(VMLoad(L, reader, &blocks, "=blocks"), 0);
  EXPECT_EQ(VMGetType(L, -1), VT_FUNCTION);
}

}  // namespace
}  // namespace ov::test
