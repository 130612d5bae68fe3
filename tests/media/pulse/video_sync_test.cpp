// A video with sound on a device that plays in real time (a PulseAudio null
// sink): its pictures must appear with their sound, from the first picture
// on, after a pause and a resume, after a seek, when the sound ends before
// the pictures, and on a sink that takes its first sound long before it
// plays it. Each frame of the test video sounds one level of its own, so
// the recording of the sink's monitor tells when each frame's sound was
// heard (the times at which the recording grew place its timeline), and
// the frame queue, drained as the main thread would drain it, when each
// picture was shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/pulse/pulse_sink.h"
#include "os/os_mutex.h"
#include "media/video/video_engine.h"
#include "media/video/video_playback.h"
#include "media/video/video_test_display.h"
#include "ovcdxl/cdxl_writer.h"

namespace ov {
namespace {

using test::PulseClock;

double Seconds(PulseClock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// A stretch of one level in a recording of 48 kHz stereo s16le: frame f
// sounds 2048 x (f mod 15 + 1), 0 is silence. Stretches shorter than a
// millisecond are the steps between two levels.
struct SoundRun {
  int level;
  long start, end;  // samples
};

std::vector<SoundRun> SoundRuns(const std::string& raw) {
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  std::vector<int16_t> pcm(static_cast<size_t>(in.tellg()) / 2);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  std::vector<SoundRun> runs;
  SoundRun run{0, 0, 0};
  for (size_t i = 0; 2 * i < pcm.size(); ++i) {
    const int level = static_cast<int>(std::lround(pcm[2 * i] / 2048.0));
    if (level == run.level) continue;
    run.end = static_cast<long>(i);
    if (run.end - run.start >= 48) runs.push_back(run);
    run = SoundRun{level, static_cast<long>(i), 0};
  }
  run.end = static_cast<long>(pcm.size() / 2);
  if (run.end - run.start >= 48) runs.push_back(run);
  return runs;
}

struct Spread {
  size_t count = 0;
  double median = 0, low = 0, high = 0, first = 0, last = 0;
};

// The median, the nine in ten in the middle, and the extremes.
Spread SpreadOf(std::vector<double> values) {
  Spread s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t tenth = values.size() / 20;
  s.median = values[values.size() / 2];
  s.low = values[tenth];
  s.high = values[values.size() - 1 - tenth];
  s.first = values.front();
  s.last = values.back();
  return s;
}

// One video played while the sink's monitor is recorded: what the test
// saw, and when.
struct Session {
  std::map<int, double> shown;  // frame -> when it was first shown
  std::vector<std::pair<double, int>> order;  // every frame shown, in order
  std::vector<std::pair<double, long>> arrivals;  // time -> samples recorded
  std::vector<std::pair<double, int32_t>> positions;  // time -> GetVideoPosition
  std::vector<SoundRun> runs;
  double started = 0, ended = 0;  // the start, and when the video reported its end
  double sinkLatency = 0;  // seconds from a sample's mixing to its sounding

  // When a sample of the recording sounded. The monitor's samples follow
  // one another in real time and none arrives before the sink mixed it, so
  // the recording began at the earliest moment every arrival allows; a
  // sample sounds the sink's latency after it was mixed.
  double Arrived(long sample) const {
    double begun = arrivals.back().first;
    for (const auto& [time, samples] : arrivals) {
      if (samples > 0) begun = std::min(begun, time - samples / 48000.0);
    }
    return begun + sample / 48000.0 + sinkLatency;
  }
  // When the sound of `frame` began to be heard nearest to `time`; false
  // when it never was.
  bool SoundOf(int frame, double time, double* heard) const {
    const int level = frame % 15 + 1;
    bool found = false;
    for (const SoundRun& r : runs) {
      if (r.level != level) continue;
      const double at = Arrived(r.start);
      if (!found || std::fabs(at - time) < std::fabs(*heard - time)) *heard = at;
      found = true;
    }
    return found;
  }
  // Picture time less sound time of the frames shown from `from` to `to`
  // (frame numbers).
  std::vector<double> Lags(int from, int to = 1 << 20) const {
    std::vector<double> lags;
    for (const auto& [frame, time] : shown) {
      double heard = 0;
      if (frame >= from && frame <= to && SoundOf(frame, time, &heard)) lags.push_back(time - heard);
    }
    return lags;
  }
  // The last moment before `until` that any sound arrived in the recording.
  double LastSoundBefore(double until) const {
    double last = 0;
    for (const SoundRun& r : runs) {
      if (r.level == 0) continue;
      const double at = Arrived(r.end - 1);
      if (at < until) last = std::max(last, at);
    }
    return last;
  }
  int32_t PositionAt(double time) const {
    int32_t p = -1;
    for (const auto& [t, position] : positions) {
      if (t > time) break;
      p = position;
    }
    return p;
  }
};

class VideoSync : public test::PulseSink {
 protected:
  // The latency the sink mixes ahead with (what a recorder asked for, and
  // more once a loaded machine made it fall behind), in seconds.
  static double SinkLatency() {
    FILE* out = popen("pactl list sinks", "r");
    if (out == nullptr) return 0;
    double latency = 0;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
      if (const char* at = std::strstr(line, "configured ")) latency = std::atof(at + 11) / 1e6;
    }
    pclose(out);
    return latency;
  }
  // Plays a clip of `spec` to its end while `act` (called every millisecond
  // with the seconds since the start) pauses, resumes or seeks it. The
  // monitor is recorded in pieces of `latency_ms`.
  Session Play(const ovt::CdxlSpec& spec, const std::function<void(double, VideoHandle*)>& act,
               int latency_ms = 5, int limit_ms = 10000) {
    Session s;
    const std::string path = dir_ / "clip.cdxl";
    EXPECT_TRUE(ovt::WriteCdxl(path, spec));
    const std::string raw = dir_ / "sync.raw";
    if (latency_ms > 0) StartRecording(raw, latency_ms);

    test::TestDisplay display;
    VideoOpenResult opened{};
    EXPECT_EQ(OpenVideoFile(path.c_str(), "inbuilt", nullptr, &opened), 0);
    if (opened.handle == nullptr) return s;
    std::atomic<int32_t> state{0};
    opened.handle->object->recordState = &state;
    const VideoStart start = display.StartWithSound();
    s.started = Seconds(PulseClock::now());
    EXPECT_EQ(StartVideoThreads(opened.handle, start), 0);

    const auto limit = PulseClock::now() + std::chrono::milliseconds(limit_ms);
    while (state.load() != 4 && PulseClock::now() < limit) {
      const double now = Seconds(PulseClock::now());
      for (uint32_t colour : display.Drain()) {
        s.shown.emplace(test::FrameOf(colour), now);
        s.order.emplace_back(now, test::FrameOf(colour));
      }
      s.arrivals.emplace_back(now, test::FileBytes(raw) / 4);
      s.positions.emplace_back(now, GetVideoPosition(opened.handle));
      act(now - s.started, opened.handle);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(state.load(), 4) << "the video did not end";
    s.ended = Seconds(PulseClock::now());
    // The last sound still plays.
    const auto tail = PulseClock::now() + std::chrono::milliseconds(300);
    while (PulseClock::now() < tail) {
      s.arrivals.emplace_back(Seconds(PulseClock::now()), test::FileBytes(raw) / 4);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s.sinkLatency = SinkLatency();
    StopVideoEngine(opened.handle, true);
    CloseVideoHandle(opened.handle);
    StopRecording();
    if (latency_ms > 0) s.runs = SoundRuns(raw);
    return s;
  }

  // Pictures with their sound: the median within a frame (50 ms) of none,
  // nine in ten within a frame, and at least `seen` of them seen (the test
  // sees only the newest picture when it looks, and a loaded machine may
  // keep it from looking for a while).
  static Spread ExpectWithTheirSound(const Session& s, int from, int to, size_t seen, const char* what) {
    const std::vector<double> lags = s.Lags(from, to);
    const Spread lag = SpreadOf(lags);
    const auto within = std::count_if(lags.begin(), lags.end(), [](double l) { return std::fabs(l) < 0.05; });
    std::printf("%s: %zu pictures after their sound by %.3f s, %td within a frame, all %.3f to %.3f s\n", what,
                lag.count, lag.median, within, lag.first, lag.last);
    EXPECT_GE(lag.count, seen) << what;
    EXPECT_NEAR(lag.median, 0.0, 0.05) << what;
    EXPECT_GE(static_cast<size_t>(within) * 10, lag.count * 9) << what;
    return lag;
  }
};

ovt::CdxlSpec Clip(int frames) {
  // At 20 frames per second with 400 samples of sound each (8000 Hz).
  ovt::CdxlSpec spec;
  spec.frames = frames;
  spec.soundBytes = 400;
  return spec;
}

void Nothing(double, VideoHandle*) {}

// From the first picture on: the first picture shown is one of the first
// frames, shown as its sound is heard (not before), and so is every later
// one.
TEST_F(VideoSync, PicturesAppearWithTheirSound) {
  const Session s = Play(Clip(40), Nothing);
  ASSERT_FALSE(s.order.empty());
  const auto [first_seen, first] = s.order.front();
  double heard = 0;
  ASSERT_TRUE(s.SoundOf(first, first_seen, &heard));
  std::printf("first picture seen: frame %d, %.3f s after its sound\n", first, first_seen - heard);
  EXPECT_LE(first, 2);
  EXPECT_NEAR(first_seen - heard, 0.0, 0.05);
  ExpectWithTheirSound(s, 0, 39, 36, "from the start");
  // Not before their sound is heard (but for the noise of the measure).
  EXPECT_GT(ExpectWithTheirSound(s, 0, 9, 7, "the first ten").median, -0.015);
}

// Paused after a second for half a second: the sound stops with the picture (within
// a frame of the pause), the position holds and goes on from there without
// a jump, and the pictures after the resume come with their sound.
TEST_F(VideoSync, PauseStopsTheSoundAndResumeGoesOnFromThere) {
  double paused_at = 0, resumed_at = 0;
  int32_t held = -1, after_resume = -1;
  const Session s = Play(Clip(45), [&](double t, VideoHandle* h) {
    if (paused_at == 0 && t >= 1.0) {
      PauseVideoEngine(h);
      paused_at = Seconds(PulseClock::now());
      held = GetVideoPosition(h);
    } else if (paused_at != 0 && resumed_at == 0 && Seconds(PulseClock::now()) >= paused_at + 0.5) {
      EXPECT_EQ(GetVideoPosition(h), held) << "a paused position holds";
      ResumeVideoEngine(h);
      resumed_at = Seconds(PulseClock::now());
      after_resume = GetVideoPosition(h);
    }
  });
  ASSERT_GT(resumed_at, 0);
  const double sound_after_pause = s.LastSoundBefore(resumed_at) - paused_at;
  std::printf("sound went on %.3f s after the pause; position %d when paused, %d at the resume, %d 0.1 s later\n",
              sound_after_pause, held, after_resume, s.PositionAt(resumed_at + 0.1));
  // Within a frame, but for what the sink mixed ahead, which no client
  // takes back.
  EXPECT_LT(sound_after_pause, 0.05 + s.sinkLatency);
  EXPECT_NEAR(after_resume, held, 20);
  EXPECT_NEAR(s.PositionAt(resumed_at + 0.1), held + 100, 60);
  // The frames after the one paused on.
  int first_after = 1 << 20;
  for (const auto& [time, frame] : s.order) {
    if (time > resumed_at) first_after = std::min(first_after, frame);
  }
  ASSERT_LT(first_after, 45);
  EXPECT_NEAR(first_after * 50, held, 100);
  ExpectWithTheirSound(s, first_after, 44, (45 - first_after) * 9 / 10, "after the resume");
  ExpectWithTheirSound(s, first_after, first_after + 9, 7, "the first ten after the resume");
}

// Sought to 2.5 s while playing, after half a second: the pictures from
// there come with their sound at once.
TEST_F(VideoSync, PicturesAfterASeekComeWithTheirSound) {
  bool sought = false;
  const Session s = Play(Clip(80), [&](double t, VideoHandle* h) {
    if (!sought && t >= 0.5) {
      EXPECT_EQ(SeekVideoEngine(h, 2500), 0);
      sought = true;
    }
  });
  ExpectWithTheirSound(s, 50, 79, 27, "after the seek");
  ExpectWithTheirSound(s, 50, 59, 7, "the first ten after the seek");
}

// The sound covers only the first half: the second half plays at the frame
// rate all the same, and the video ends with its last picture's time.
TEST_F(VideoSync, PicturesAfterTheSoundEndedKeepTheirPace) {
  ovt::CdxlSpec spec = Clip(50);
  spec.soundFrames = 25;
  const Session s = Play(spec, Nothing);
  ASSERT_EQ(s.shown.count(0), 1u);
  ExpectWithTheirSound(s, 0, 24, 22, "with sound");
  std::vector<double> steps;
  for (size_t i = 1; i < s.order.size(); ++i) {
    if (s.order[i - 1].second >= 25) steps.push_back(s.order[i].first - s.order[i - 1].first);
  }
  const Spread step = SpreadOf(steps);
  const double length = s.ended - s.shown.at(0);
  std::printf("after the sound: %zu steps of %.3f s, nine in ten %.3f to %.3f s; ended %.3f s after the first picture\n",
              step.count, step.median, step.low, step.high, length);
  EXPECT_GE(step.count, 20u);
  EXPECT_NEAR(step.median, 0.05, 0.01);
  EXPECT_NEAR(length, 2.5, 0.15);
}

// A sink that nobody asked for a short latency (no recorder) takes the
// first tenth of a second of sound and then nothing for about a second
// before it plays it. The video's clock never runs past the sound the
// device has taken (it ran on to all that was queued for it, and stopped
// there), and the video plays on at its pace once the device does.
TEST_F(VideoSync, ClockNeverRunsPastTheSoundAnIdleSinkTook) {
  std::vector<std::pair<int32_t, double>> ahead;  // position, and what the device had taken
  const Session s = Play(Clip(45), [&](double, VideoHandle* h) {
    VideoObject* v = h->object;
    VideoAudioRing* ring = v->sound.ring.load();
    if (ring == nullptr) return;
    // The position first: the device takes more, never less, meanwhile.
    const int32_t position = GetVideoPosition(h);
    int64_t taken = 0;
    {
      OSMutexGuard lock(ring->lock);
      taken = v->audioFedBytes.load() - ring->fill;
    }
    const double taken_ms = taken / (v->audioRate * 2.0) * 1000.0;
    if (position > taken_ms + 5) ahead.emplace_back(position, taken_ms);
  }, 0);
  for (size_t i = 0; i < ahead.size() && i < 3; ++i) {
    std::printf("position %d ms while the device had taken %.0f ms\n", ahead[i].first, ahead[i].second);
  }
  EXPECT_TRUE(ahead.empty()) << ahead.size() << " times";
  std::vector<double> steps;
  for (size_t i = 1; i < s.order.size(); ++i) {
    if (s.order[i - 1].second >= 5) steps.push_back(s.order[i].first - s.order[i - 1].first);
  }
  const Spread step = SpreadOf(steps);
  std::printf("pictures from the sixth on: %zu steps of %.3f s, nine in ten %.3f to %.3f s\n", step.count,
              step.median, step.low, step.high);
  EXPECT_GE(step.count, 30u);
  EXPECT_NEAR(step.median, 0.05, 0.01);
}

}  // namespace
}  // namespace ov
