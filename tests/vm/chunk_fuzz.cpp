// Every input either fails to load with a code or loads and then runs with
// an instruction budget, without a sanitizer report.
#include <cstddef>
#include <cstdint>

#include "vm/chunk.h"
#include "vm/vm.h"

namespace {

void Budget(ov::VMState*, ov::DebugRecord*, int32_t* code) { *code = ov::ERR_USERABORT; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::VMState* L = ov::VMOpen();
  if (L == nullptr) return 0;
  ov::ChunkReader r{reinterpret_cast<const char*>(data), size, 0};
  if (ov::VMLoad(L, ov::ChunkMemoryReader, &r, "=fuzz") == 0) {
    ov::VMSetHook(L, Budget, ov::HOOK_COUNT, 20000);
    ov::VMPCall(L, 0, 0, 0);
  }
  ov::VMClose(L);
  return 0;
}
