/*
 * Times the runtime services that scripts lean on: case-blind name comparison, lowercasing,
 * conversion between Latin-1 and UTF-8, and the event queue. Inputs are built before the timed
 * loops, and results go through DoNotOptimize where the compiler might otherwise drop the work.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/event_queue.h"
#include "runtime/char_table.h"
#include "runtime/charset.h"

namespace ov {
namespace {

// Command lookup compares script names against registered ones all the time.
void BM_StrCaseCmpEqualNames(benchmark::State& state) {
  // The names differ only in case, so no mismatch can end the comparison before all 20 characters
  // are read.
  const char* a = "SetLayerTransparency";
  const char* b = "setlayertransparency";
  for (auto _ : state) benchmark::DoNotOptimize(StrCaseCmp(a, b));
}
BENCHMARK(BM_StrCaseCmpEqualNames);

void BM_LowerCaseName(benchmark::State& state) {
  std::string name = "CreateDisplayWithOptionsAndMore";
  for (auto _ : state) {
    // StrToLower works in place, so each pass needs a fresh mixed-case copy; the time includes
    // that copy.
    std::string copy = name;
    StrToLower(copy);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_LowerCaseName);

void BM_Latin1ToUtf8(benchmark::State& state) {
  std::string text;
  // Steps through 0x20 to 0xFE: i = 31 gives 0xF9, i = 32 wraps to 0x21.
  for (int i = 0; i < state.range(0); ++i) text.push_back(static_cast<char>(0x20 + (i * 7) % 0xDF));
  for (auto _ : state) benchmark::DoNotOptimize(Latin1ToUtf8(std::string_view(text)));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Latin1ToUtf8)->Arg(64)->Arg(4096);

void BM_Utf8ToLatin1(benchmark::State& state) {
  std::string latin;
  for (int i = 0; i < state.range(0); ++i) latin.push_back(static_cast<char>(0x20 + (i * 7) % 0xDF));
  std::string text = Latin1ToUtf8(std::string_view(latin));
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToLatin1(std::string_view(text)));
  // Counts UTF-8 input bytes, more than range(0), since characters from 0x80 up take two.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToLatin1)->Arg(64)->Arg(4096);

// A burst of pointer events posted and then dispatched one by one, as the
// pump and the dispatcher do.
void BM_PostAndDispatchEvents(benchmark::State& state) {
  InitEventQueue();
  const int burst = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < burst; ++i) PostEvent(nullptr, 1, i, i, 0, nullptr);
    // Taken after posting and released at the end of each pass, before the next burst.
    EventQueueLock lock;
    PeekedEvent e{};
    while (PeekEvent(nullptr, 0, &e, 1)) FlushEvents(nullptr, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * burst);
  ShutdownEventQueue(nullptr);
}
BENCHMARK(BM_PostAndDispatchEvents)->Arg(1)->Arg(256);

}  // namespace
}  // namespace ov
