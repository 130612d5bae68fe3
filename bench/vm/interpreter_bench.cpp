// Interpreter throughput on loops built by hand, reported as VM instructions
// per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "vm/chunk.h"
#include "vm/vm.h"
#include "vm/vm_internal.h"

namespace ov {
namespace {

// Builds a main function from code and numeric constants and pushes it.
void PushFunction(VMState* L, const std::vector<Instruction>& code, const std::vector<double>& constants,
                  int maxStack) {
  Proto* p = NewProto(L);
  VMPushProtoClosure(L, p);
  ProtoReserve(L, p, static_cast<int32_t>(constants.size()), static_cast<int32_t>(code.size()), 0, 0, 0, 0);
  for (size_t i = 0; i < constants.size(); ++i) SetNumber(&p->k[i], constants[i]);
  for (size_t i = 0; i < code.size(); ++i) p->code[i] = code[i];
  p->maxStackSize = static_cast<uint8_t>(maxStack);
}

// r0 = 0; for r1 = 1, n do r0 = r0 + r1 end: two instructions per turn.
void NumericLoop(benchmark::State& state) {
  const double n = 10'000'000;
  VMState* L = VMOpen();
  PushFunction(L,
               {MakeABx(VOP_LOADCONST, 0, 0), MakeABx(VOP_LOADCONST, 1, 1), MakeABx(VOP_LOADCONST, 2, 2),
                MakeABx(VOP_LOADCONST, 3, 1), MakeABC(VOP_SUBTRACT, 1, 1, 3), MakeJump(1),
                MakeABC(VOP_ADD, 0, 0, 1), MakeAsBx(VOP_NUMLOOP, 1, -2), MakeABC(VOP_RETURN, 0, 2, 0),
                MakeABC(VOP_RETURN, 0, 1, 0)},
               {0, 1, n}, 4);
  for (auto _ : state) {
    VMPushValue(L, -1);
    VMCall(L, 0, 1);
    benchmark::DoNotOptimize(VMToNumber(L, -1));
    VMPop(L, 1);
  }
  state.counters["instructions/s"] = benchmark::Counter(2 * n * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
  VMClose(L);
}
BENCHMARK(NumericLoop)->Unit(benchmark::kMillisecond);

// Table writes and reads with integer keys: t[i] = i; s = s + t[i].
void TableLoop(benchmark::State& state) {
  const double n = 1'000'000;
  VMState* L = VMOpen();
  PushFunction(L,
               {MakeABC(VOP_MAKETABLE, 4, 0, 0), MakeABx(VOP_LOADCONST, 0, 0), MakeABx(VOP_LOADCONST, 1, 1),
                MakeABx(VOP_LOADCONST, 2, 2), MakeABx(VOP_LOADCONST, 3, 1), MakeABC(VOP_SUBTRACT, 1, 1, 3),
                MakeJump(3), MakeABC(VOP_WRITEFIELD, 4, 1, 1), MakeABC(VOP_READFIELD, 5, 4, 1),
                MakeABC(VOP_ADD, 0, 0, 5), MakeAsBx(VOP_NUMLOOP, 1, -4), MakeABC(VOP_RETURN, 0, 2, 0),
                MakeABC(VOP_RETURN, 0, 1, 0)},
               {0, 1, n}, 6);
  for (auto _ : state) {
    VMPushValue(L, -1);
    VMCall(L, 0, 1);
    benchmark::DoNotOptimize(VMToNumber(L, -1));
    VMPop(L, 1);
  }
  state.counters["instructions/s"] = benchmark::Counter(4 * n * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
  VMClose(L);
}
BENCHMARK(TableLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
