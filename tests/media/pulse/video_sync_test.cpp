// A video with sound on a device that plays in real time (a PulseAudio null
// sink): its pictures must appear with their sound. Each frame of the test
// video sounds one level of its own, so the recording of the sink's monitor
// tells when each frame's sound was heard; the times at which the recording
// grew tell when each part of it arrived, and the frame queue, drained as
// the main thread would drain it, when each picture was shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/pulse/pulse_sink.h"
#include "media/video/video_engine.h"
#include "media/video/video_playback.h"
#include "media/video/video_test_display.h"
#include "ovcdxl/cdxl_writer.h"

namespace ov {
namespace {

using test::PulseClock;

double Seconds(PulseClock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The sample index at which each frame's sound begins in a recording of
// 48 kHz stereo s16le: frame f sounds 2048 x (f mod 15 + 1), and a level
// counts once it holds for a millisecond.
std::map<int, long> SoundStarts(const std::string& raw) {
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  std::vector<int16_t> pcm(static_cast<size_t>(in.tellg()) / 2);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  std::map<int, long> starts;
  int frame = -1;
  long run_start = 0;
  int run_level = 0;
  for (size_t i = 0; 2 * i < pcm.size(); ++i) {
    const int level = static_cast<int>(std::lround(pcm[2 * i] / 2048.0));
    if (level != run_level) {
      run_level = level;
      run_start = static_cast<long>(i);
    }
    if (static_cast<long>(i) - run_start != 48 || level < 1 || level > 15) continue;
    if (level == (frame + 1) % 15 + 1) starts[++frame] = run_start;
  }
  return starts;
}

class VideoSync : public test::PulseSink {};

TEST_F(VideoSync, PicturesAppearWithTheirSound) {
  // 60 frames at 20 per second with 400 samples of sound each (8000 Hz).
  ovt::CdxlSpec spec;
  spec.frames = 60;
  spec.soundBytes = 400;
  const std::string path = dir_ / "clip.cdxl";
  ASSERT_TRUE(ovt::WriteCdxl(path, spec));
  const std::string raw = dir_ / "sync.raw";
  StartRecording(raw, 5);

  test::TestDisplay display;
  VideoOpenResult opened{};
  ASSERT_EQ(OpenVideoFile(path.c_str(), "inbuilt", nullptr, &opened), 0);
  std::atomic<int32_t> state{0};
  opened.handle->object->recordState = &state;
  VideoStart start{};
  start.display = display.d.get();
  start.width = 64;
  start.height = 48;
  start.volume = 64;
  start.withSound = true;
  ASSERT_EQ(StartVideoThreads(opened.handle, start), 0);

  // When each picture was shown, and how far the recording had come when.
  std::map<int, double> shown;
  std::vector<std::pair<double, long>> arrivals;
  const auto limit = PulseClock::now() + std::chrono::seconds(8);
  while (state.load() != 4 && PulseClock::now() < limit) {
    const double now = Seconds(PulseClock::now());
    for (uint32_t colour : display.Drain()) shown.emplace(test::FrameOf(colour), now);
    arrivals.emplace_back(now, test::FileBytes(raw) / 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(state.load(), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  StopVideoEngine(opened.handle, true);
  CloseVideoHandle(opened.handle);
  StopRecording();

  // The moment a sample of the recording had arrived.
  auto arrived = [&](long sample) {
    for (const auto& [time, samples] : arrivals) {
      if (samples > sample) return time;
    }
    return arrivals.back().first;
  };
  const std::map<int, long> sounds = SoundStarts(raw);
  ASSERT_EQ(sounds.size(), 60u);
  // Once the start has settled (the first pictures may come before their
  // sound while the device fills), each picture shows with its sound: nine
  // in ten within a frame and a half of one another (the timing corrects a
  // picture only once it is a frame off), none three frames off, and
  // together at the time of the sound (a picture is drawn when it is due;
  // its sound reaches the recording a little after it was heard).
  std::vector<double> lags;
  for (const auto& [frame, time] : shown) {
    if (frame >= 15 && sounds.count(frame) != 0) lags.push_back(time - arrived(sounds.at(frame)));
  }
  // Hardly a picture is dropped.
  EXPECT_GE(lags.size(), 40u);
  ASSERT_GE(lags.size(), 20u);
  std::sort(lags.begin(), lags.end());
  const size_t tenth = lags.size() / 20;
  const double median = lags[lags.size() / 2], low = lags[tenth], high = lags[lags.size() - 1 - tenth];
  std::printf("picture after its sound: %.3f s, nine in ten %.3f to %.3f s, all %.3f to %.3f s\n", median, low, high,
              lags.front(), lags.back());
  EXPECT_NEAR(median, 0.0, 0.075);
  EXPECT_LT(high - low, 0.075);
  EXPECT_LT(lags.back() - median, 0.15);
  EXPECT_LT(median - lags.front(), 0.15);
}

}  // namespace
}  // namespace ov
