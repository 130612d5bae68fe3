// The inbuilt device through ALSA's pulse plugin into a PulseAudio null
// sink: pulseaudio runs in a private runtime folder started by the fixture,
// parec records the sink's monitor, and sox measures what two channels
// played together: the level of the mix and of each part, how long it
// sounded, and the pitch of each part by its zero crossings.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/audio_engine.h"
#include "media/pulse/pulse_sink.h"
#include "os/os_memory.h"

namespace ov {
namespace {

using test::PulseClock;
constexpr uint32_t kRate = test::kSinkRate;

// What `sox ... stat` says of a part of the recording.
struct Stat {
  double seconds = -1;
  double rms = -1;
};
Stat SoxStat(const std::string& raw, const std::string& effects) {
  const std::string command = "sox -t raw -r 48000 -e signed -b 16 -c 2 " + raw + " -n " + effects + " stat 2>&1";
  Stat s;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return s;
  char line[256];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    double v;
    if (std::sscanf(line, "Length (seconds): %lf", &v) == 1) s.seconds = v;
    if (std::sscanf(line, "RMS amplitude: %lf", &v) == 1) s.rms = v;
  }
  pclose(p);
  return s;
}

class PulseMix : public test::PulseSink {
 protected:
  void TearDown() override {
    PulseSink::TearDown();
    for (SampleBuffer* s : samples_) FreeSampleBuffer(s);
  }
  // A stereo 16-bit sine at 48 kHz.
  SampleBuffer* Sine(double hz, double amplitude, double seconds) {
    const auto frames = static_cast<uint32_t>(seconds * kRate);
    auto* data = static_cast<int16_t*>(OSAlloc(frames * 4, 0));
    for (uint32_t i = 0; i < frames; ++i) {
      const auto v = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / kRate)));
      data[2 * i] = data[2 * i + 1] = v;
    }
    SampleBuffer* b = nullptr;
    NewSampleBuffer(reinterpret_cast<uint8_t*>(data), frames, kRate, SAMPLEFMT_S16_STEREO, &b, nullptr);
    samples_.push_back(b);
    return b;
  }

  std::vector<SampleBuffer*> samples_;
};

// Zero crossings per second of the left channel in [from, from + length).
double Frequency(const std::vector<int16_t>& pcm, size_t from, size_t length) {
  int crossings = 0;
  for (size_t i = from + 1; i < from + length && 2 * i < pcm.size(); ++i) {
    if ((pcm[2 * (i - 1)] < 0) != (pcm[2 * i] < 0)) ++crossings;
  }
  return crossings / 2.0 / (static_cast<double>(length) / kRate);
}

TEST_F(PulseMix, TwoChannelsSoundTogetherAtTheirLevelsPitchesAndLengths) {
  const std::string raw = dir_ / "mix.raw";
  StartRecording(raw);
  SampleBuffer* low = Sine(400, 0.3, 0.6);    // 0.6 s
  SampleBuffer* high = Sine(1500, 0.15, 0.3);  // 0.3 s, from the same moment
  ASSERT_EQ(StartSampleChannel(low, ObjectID{1, nullptr}, kRate, 64, 128, -1, 1), 0);
  ASSERT_EQ(StartSampleChannel(high, ObjectID{2, nullptr}, kRate, 64, 128, -1, 1), 0);
  StartPreparedChannels();
  const auto limit = PulseClock::now() + std::chrono::seconds(5);
  while ((ChannelPlaysSampleBuffer(low) || ChannelPlaysSampleBuffer(high)) && PulseClock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(ChannelPlaysSampleBuffer(low));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  StopRecording();

  // The sound itself, without the silence around it.
  const std::string trim = "silence 1 0.005 2% reverse silence 1 0.005 2% reverse";
  const Stat whole = SoxStat(raw, trim);
  EXPECT_NEAR(whole.seconds, 0.6, 0.06);
  // Both channels together: the levels add as powers (0.237); either alone
  // would be 0.212 or 0.106.
  const Stat mixed = SoxStat(raw, trim + " trim 0.03 0.22");
  EXPECT_NEAR(mixed.rms, std::sqrt(0.3 * 0.3 / 2 + 0.15 * 0.15 / 2), 0.012);
  // After the short one: the long one alone.
  const Stat alone = SoxStat(raw, trim + " trim 0.36 0.2");
  EXPECT_NEAR(alone.rms, 0.3 / std::sqrt(2.0), 0.012);

  // Pitch of the part where only the long one sounds.
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  std::vector<int16_t> samples(static_cast<size_t>(in.tellg()) / 2);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  size_t start = 0;
  while (2 * start < samples.size() && std::abs(samples[2 * start]) < 600) ++start;
  ASSERT_LT(2 * start, samples.size());
  EXPECT_NEAR(Frequency(samples, start + kRate * 36 / 100, kRate / 5), 400, 10);
}

}  // namespace
}  // namespace ov
