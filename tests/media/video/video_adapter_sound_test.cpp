// A video's sound through an audio-adapter plugin (the test adapter, pulled
// at the pace of the sound by a thread of the test): the video's clock
// holds until the adapter takes the sound, then follows what it took; a
// pause stops the sound at once and holds the position, and the resume
// goes on with the sound where it stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/adapter_fixture.h"
#include "media/video/video_engine.h"
#include "media/video/video_playback.h"
#include "media/video/video_test_display.h"
#include "os/os_mutex.h"
#include "ovcdxl/cdxl_writer.h"
#include "support/run_delays.h"

namespace ov {
namespace {

using Clock = std::chrono::steady_clock;

// 8000 Hz mono, 400 samples a picture: pulls of 80 frames every 10 ms.
constexpr long kPullFrames = 80;

class VideoAdapterSound : public AdapterEngine {
 protected:
  void SetUp() override {
    AdapterEngine::SetUp();
    folder_ = std::string(::testing::TempDir()) + "/video_adapter_" + std::to_string(getpid());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    StopPulling();
    AdapterEngine::TearDown();
    std::filesystem::remove_all(folder_);
  }
  void StartPulling() {
    pulling_.store(true);
    puller_ = std::thread([this] {
      auto next = Clock::now();
      while (pulling_.load()) {
        pulled_.fetch_add(step_(folder_.c_str(), kPullFrames));
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    });
  }
  void StopPulling() {
    pulling_.store(false);
    if (puller_.joinable()) puller_.join();
  }
  // The 16-bit samples the adapter took from the video's channel.
  std::vector<int16_t> Taken() const {
    std::ifstream in(folder_ + "/channel0.raw", std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<int16_t> samples(static_cast<size_t>(in.tellg()) / 2);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    return samples;
  }
  std::string folder_;
  std::atomic<bool> pulling_{false};
  std::atomic<long> pulled_{0};
  std::thread puller_;
};

TEST_F(VideoAdapterSound, ClockFollowsWhatTheAdapterTakesAndHoldsWhilePaused) {
  ovt::CdxlSpec spec;
  spec.frames = 40;
  spec.soundBytes = 400;
  const std::string path = folder_ + "/clip.cdxl";
  ASSERT_TRUE(ovt::WriteCdxl(path, spec));
  test::TestDisplay display;
  VideoOpenResult opened{};
  ASSERT_EQ(OpenVideoFile(path.c_str(), "inbuilt", nullptr, &opened), 0);
  VideoObject* v = opened.handle->object;
  std::atomic<int32_t> state{0};
  v->recordState = &state;
  const VideoStart start = display.StartWithSound();
  ASSERT_EQ(StartVideoThreads(opened.handle, start), 0);

  // Until the ring is full its thread may still be giving the adapter the
  // channel; nothing is taken before.
  const auto until = Clock::now() + std::chrono::seconds(5);
  for (bool full = false; !full && Clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
    if (VideoAudioRing* ring = v->sound.ring.load()) {
      OSMutexGuard lock(ring->lock);
      full = ring->fill == ring->capacity;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The picture of the start is painted at once, however late the device
  // takes the sound; the pictures after it wait for theirs.
  std::vector<int> early;
  for (uint32_t colour : display.Drain()) early.push_back(test::FrameOf(colour));
  EXPECT_EQ(early, std::vector<int>{0}) << "pictures that came before their sound was taken";
  EXPECT_EQ(GetVideoPosition(opened.handle), 0);

  // A busy machine may keep the threads of the video or the adapter from
  // running: the clock may be off by as long.
  test::WaitWatch waits(getpid());
  const double pulling = test::MonotonicNow();
  StartPulling();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double taken_before = pulled_.load() / 8.0;  // ms
  const int32_t before = GetVideoPosition(opened.handle);
  EXPECT_NEAR(before, taken_before, 60 + 1000 * waits.Stalled(pulling, test::MonotonicNow()))
      << "the clock follows what the adapter took";
  PauseVideoEngine(opened.handle);
  const int32_t held = GetVideoPosition(opened.handle);
  const size_t at_pause = Taken().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(GetVideoPosition(opened.handle), held);
  std::vector<int16_t> samples = Taken();
  const size_t paused_sound = std::count_if(samples.begin() + static_cast<std::ptrdiff_t>(at_pause), samples.end(),
                                            [](int16_t s) { return s != 0; });
  EXPECT_EQ(paused_sound, 0u) << "sound was taken while paused";
  const double resumed = test::MonotonicNow();
  ResumeVideoEngine(opened.handle);
  EXPECT_NEAR(GetVideoPosition(opened.handle), held, 10 + 1000 * waits.Stalled(resumed, test::MonotonicNow()));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  StopPulling();
  const double stopped = test::MonotonicNow();
  EXPECT_NEAR(GetVideoPosition(opened.handle), held + 1000 * (stopped - resumed),
              60 + 1000 * waits.Stalled(resumed, test::MonotonicNow()));
  EXPECT_NE(state.load(), 4);

  // The frames' sounds in the order taken: each the next one's, none left
  // out or heard twice around the pause.
  samples = Taken();
  std::vector<int> levels;
  for (int16_t s : samples) {
    const int level = s / 2048;
    if (level != 0 && (levels.empty() || levels.back() != level)) levels.push_back(level);
  }
  ASSERT_GE(levels.size(), 10u);
  for (size_t i = 1; i < levels.size(); ++i) EXPECT_EQ(levels[i], levels[i - 1] % 15 + 1) << i;
  StopVideoEngine(opened.handle, true);
  CloseVideoHandle(opened.handle);
}

}  // namespace
}  // namespace ov
