// The mixer thread feeding 32 looping 16-bit stereo channels at 44.1 kHz
// (at volume 64 and at volume 40, which scales every frame) into a simulated
// device that takes frames in real time. Reports the share of one core the
// whole process used per second of sound ("cpu_percent"; target below 2).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include "media/audio/audio_engine.h"
#include "media/simulated_alsa.h"
#include "os/os_memory.h"

namespace ov {
namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_Mixer32Channels(benchmark::State& state) {
  const int32_t volume = static_cast<int32_t>(state.range(0));
  test::SimDevice::Get().Reset();
  test::SimDevice::Get().keep_bytes = false;
  SetAlsaFunctionsForTesting(test::SimulatedAlsa());
  InitAudioLocks();
  SetAudioChannelOption(32);
  InitAudio(nullptr, 0);
  const uint32_t frames = 44100;
  std::vector<SampleBuffer*> samples;
  for (int i = 0; i < 32; ++i) {
    auto* data = static_cast<uint8_t*>(OSAlloc(frames * 4, 1));
    SampleBuffer* s = nullptr;
    NewSampleBuffer(data, frames, 44100, SAMPLEFMT_S16_STEREO, &s, nullptr);
    samples.push_back(s);
    StartSampleChannel(s, ObjectID{i, nullptr}, 44100, volume, 128, -1, 0);
  }
  StartPreparedChannels();
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - c0;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  StopSampleChannels(nullptr);
  CloseAudioDevice();
  ShutdownAudio();
  SetAudioChannelOption(0);
  SetAlsaFunctionsForTesting(nullptr);
  for (SampleBuffer* s : samples) FreeSampleBuffer(s);
  test::SimDevice::Get().Reset();
}
BENCHMARK(BM_Mixer32Channels)->Arg(64)->Arg(40)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ov
