// A filled Box over a whole 1920x1080 brush beside memset of the same
// bytes, and Plot beside an empty command, each called through the virtual
// machine as a script calls it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/group_registration.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "draw/draw_groups.h"
#include "draw/form_style.h"
#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/picture_groups.h"
#include "support/shown_display.h"
#include "vm/vm.h"

namespace ov {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

int32_t EmptyCommand(VMState*) { return 0; }
const CommandEntry kBenchCommands[] = {{"EmptyCommand", EmptyCommand}, {nullptr, nullptr}};

// The brush, draw and bench groups, a display record shown as itself, and
// a 1080p brush selected as the output target; made once.
struct Scene {
  VMState* L = nullptr;
  bench::ShownDisplay shown;
  BrushRecord* brush = nullptr;

  Scene() {
    L = VMOpen();
    VMPushValue(L, PSEUDO_GLOBALS);
    OpenBrushLib(L);
    VMSetTop(L, 0);
    VMPushValue(L, PSEUDO_GLOBALS);
    OpenDrawLib(L);
    VMSetTop(L, 0);
    VMPushValue(L, PSEUDO_GLOBALS);
    RegisterGroup(L, "bench", kBenchCommands);
    VMSetTop(L, 0);
    ObjectID id{1, nullptr};
    CreateBrushObject(&id, kWidth, kHeight, 0xFF000000, false, false, false, false, false, nullptr);
    GetBrush(L, id, &brush, 0);
    Call("selectbrush", {1});
    GetFormStyle()->fillStyle = FILLCOLOR;
  }
  // The command by name with numbers, as a script call does it.
  int32_t Call(const char* name, std::initializer_list<double> args) {
    VMSetTop(L, 0);
    VMPushString(L, name);
    VMRawGet(L, PSEUDO_GLOBALS);
    for (double a : args) VMPushNumber(L, a);
    return VMPCall(L, static_cast<int>(args.size()), 0, 0);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_BoxFilled1080p(benchmark::State& state) {
  Scene& s = TheScene();
  if (s.Call("box", {0, 0, kWidth, kHeight, 0}) != 0) {
    state.SkipWithError("Box failed");
    return;
  }
  uint32_t colour = 0;
  for (auto _ : state) {
    s.Call("box", {0, 0, kWidth, kHeight, static_cast<double>(colour)});
    colour = (colour + 0x010203) & 0xFFFFFF;
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_BoxFilled1080p)->Unit(benchmark::kMicrosecond);

void BM_Memset1080p(benchmark::State& state) {
  std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
  int value = 0;
  for (auto _ : state) {
    std::memset(pixels.data(), value++ & 0xFF, pixels.size() * 4);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_Memset1080p)->Unit(benchmark::kMicrosecond);

void BM_PlotCommand(benchmark::State& state) {
  Scene& s = TheScene();
  int32_t i = 0;
  for (auto _ : state) {
    s.Call("plot", {static_cast<double>(i % kWidth), static_cast<double>((i / kWidth) % kHeight), 0xFF0000});
    ++i;
  }
}
BENCHMARK(BM_PlotCommand);

void BM_EmptyCommand(benchmark::State& state) {
  Scene& s = TheScene();
  int32_t i = 0;
  for (auto _ : state) {
    s.Call("emptycommand", {static_cast<double>(i % kWidth), static_cast<double>((i / kWidth) % kHeight), 0xFF0000});
    ++i;
  }
}
BENCHMARK(BM_EmptyCommand);

}  // namespace
}  // namespace ov
