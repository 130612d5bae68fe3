// Every input either fails to load with a code or loads and then runs with
// an instruction budget, without a sanitizer report. An input whose first
// byte is odd gets a valid header in front, so the fuzzer spends its time on
// function records.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/chunk.h"
#include "vm/vm.h"

namespace {

void Budget(ov::VMState*, ov::DebugRecord*, int32_t* code) { *code = ov::ERR_USERABORT; }

// Huge table constructors are valid but only make a run slow; such chunks
// are loaded and checked, not run.
bool Cheap(const ov::Proto* p) {
  for (int i = 0; i < p->sizeCode; ++i) {
    ov::Instruction in = p->code[i];
    if (ov::GetOpcode(in) == ov::VOP_MAKETABLE && (ov::GetArgC(in) > 12 || (ov::GetArgB(in) >> 3) > 12)) return false;
  }
  for (int i = 0; i < p->sizeP; ++i)
    if (!Cheap(p->p[i])) return false;
  return true;
}

int32_t Native(ov::VMState* L) {
  ov::VMPushNumber(L, ov::VMGetTop(L));
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> input;
  if (size > 0 && (data[0] & 1)) {
    input.assign(ov::CHUNK_HEADER, ov::CHUNK_HEADER + ov::CHUNK_HEADER_SIZE);
    input.insert(input.end(), data + 1, data + size);
  } else {
    input.assign(data, data + size);
  }
  ov::VMState* L = ov::VMOpen();
  if (L == nullptr) return 0;
  ov::VMPushLiteral(L, "f");
  ov::VMPushCFunction(L, Native);
  ov::VMSetTable(L, ov::PSEUDO_GLOBALS);
  ov::ChunkReader r{input.data(), input.size(), 0};
  if (ov::VMLoad(L, ov::ChunkMemoryReader, &r, "=fuzz") == 0 && Cheap(ov::VMToProto(L, -1))) {
    ov::VMSetHook(L, Budget, ov::HOOK_COUNT, 20000);
    ov::VMPCall(L, 0, 0, 0);
  }
  ov::VMClose(L);
  return 0;
}
