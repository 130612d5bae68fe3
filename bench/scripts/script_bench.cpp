// Interpreter benchmarks: each compiled script of this folder runs as one
// benchmark iteration in a VM with the test command group. Reported: time
// per run and VM instructions per second (the instruction count of one run
// is taken once with a count hook before timing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ovrun/script_host.h"
#include "vm/vm.h"

namespace ov {
namespace {

const char* const kScripts[] = {"fib", "numeric_loop", "table_int_keys", "table_string_keys",
                                "string_building", "method_calls", "closures", "empty"};

std::string ChunkPath(const std::string& name) {
  return std::string(ORVELLA_BENCH_CHUNK_DIR) + "/" + name + ".ovb";
}

uint64_t g_counted = 0;

void CountInstruction(VMState*, DebugRecord*, int32_t* code) {
  ++g_counted;
  *code = 0;
}

// Loads the script into a fresh VM and leaves its main function on the stack.
VMState* PrepareVM(const std::string& name, ScriptImage* image, benchmark::State& state) {
  std::string error;
  std::optional<ScriptImage> read = ReadScriptImage(ChunkPath(name), &error);
  if (!read) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  *image = std::move(*read);
  VMState* L = OpenScriptVM();
  if (LoadScriptImage(L, *image, name.c_str()) != 0) {
    state.SkipWithError("cannot load the chunk");
    VMClose(L);
    return nullptr;
  }
  return L;
}

bool RunOnce(VMState* L) {
  VMPushValue(L, -1);
  return VMPCall(L, 0, 0, 0) == 0;
}

void ScriptBenchmark(benchmark::State& state, const std::string& name) {
  ScriptImage image;
  VMState* L = PrepareVM(name, &image, state);
  if (!L) return;
  g_counted = 0;
  VMSetHook(L, CountInstruction, HOOK_COUNT, 1);
  const bool ok = RunOnce(L);
  VMSetHook(L, nullptr, 0, 0);
  const uint64_t instructions = g_counted;
  if (!ok) {
    state.SkipWithError("the script failed");
    VMClose(L);
    return;
  }
  for (auto _ : state) {
    if (!RunOnce(L)) {
      state.SkipWithError("the script failed");
      break;
    }
  }
  state.counters["instructions"] = static_cast<double>(instructions);
  state.counters["instr/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsIterationInvariantRate);
  VMClose(L);
}

// Opening a VM with the command group, loading an empty script, running it
// and closing: the fixed cost around every script.
void StartupAndShutdown(benchmark::State& state) {
  for (auto _ : state) {
    ScriptImage image;
    VMState* L = PrepareVM("empty", &image, state);
    if (!L) break;
    RunOnce(L);
    VMClose(L);
  }
}

const bool kRegistered = [] {
  for (const char* name : kScripts) {
    if (std::string(name) == "empty") continue;
    benchmark::RegisterBenchmark(name, ScriptBenchmark, std::string(name))
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("startup_and_shutdown", StartupAndShutdown)
      ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
}  // namespace ov

BENCHMARK_MAIN();
