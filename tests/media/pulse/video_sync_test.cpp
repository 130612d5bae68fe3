// A video with sound on a device that plays in real time (a PulseAudio null
// sink): its pictures must appear with their sound, from the first picture
// on, after a pause and a resume, after a seek forwards or backwards (also
// once its sound has ended), when the sound ends before the pictures, and on
// a sink that takes its first sound long before it plays it; and no control
// waits for a sink that plays nothing. Each frame of the test video sounds a
// level of its own that no other frame of the clip sounds, so the recording
// of the sink's monitor tells when each frame's sound was heard (the times
// at which the recording grew place its timeline), however late a picture
// is; and the frame queue, drained on the thread that calls the controls as
// the main thread drains it to paint, tells when each picture was painted.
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

#include "media/pulse/sync_session.h"
#include "os/os_mutex.h"
#include "media/video/video_engine.h"
#include "media/video/video_playback.h"
#include "media/video/video_test_display.h"
#include "ovcdxl/cdxl_writer.h"

namespace ov {
namespace {

using test::kFrame;
using test::Now;
using test::PulseClock;
using test::Recording;
using test::Session;
using test::Spread;
using test::SpreadOf;
using test::Timed;

// The frame a picture entry holds (by the colour of its right half).
int PictureFrame(const PictureEntry& entry) {
  if (entry.pixels == nullptr) return -1;
  return test::FrameOf(entry.pixels[40] & 0xFFFFFF);
}

// What the script would see after PauseVideo: the picture the video pauses
// on is the one the video group paints then.
int PausedFrame(VideoHandle* h) {
  VideoObject* v = h->object;
  return PictureFrame(v->pictures[v->lastShownIndex.load()]);
}

class VideoSync : public test::SyncTest {
 protected:
  // Plays a clip of `spec` to its end while `act` (called every millisecond
  // with the seconds since the start, on the thread that paints) pauses,
  // resumes or seeks it; `seeks` of the session are noted by `act`.
  Session Play(ovt::CdxlSpec spec, const std::function<void(double, VideoHandle*, Session&)>& act,
               Recording recording = Recording::kShortLatency, int limit_ms = 15000) {
    Session s;
    spec.distinctSound = true;
    const std::string path = dir_ / "clip.cdxl";
    EXPECT_TRUE(ovt::WriteCdxl(path, spec));
    const std::string raw = dir_ / "sync.raw";
    StartRecording(raw, recording == Recording::kShortLatency ? 5 : 0);
    s.follows_arrivals = recording == Recording::kShortLatency;

    test::TestDisplay display;
    VideoOpenResult opened{};
    EXPECT_EQ(OpenVideoFile(path.c_str(), "inbuilt", nullptr, &opened), 0);
    if (opened.handle == nullptr) return s;
    std::atomic<int32_t> state{0};
    opened.handle->object->recordState = &state;
    const VideoStart start = display.StartWithSound();
    std::atomic<bool> sampling{true};
    std::thread sampler = SampleLatency(sampling, s);
    std::vector<std::pair<double, double>> probed;
    std::thread prober = ProbeLateness(sampling, probed);
    s.started = Now();
    EXPECT_EQ(StartVideoThreads(opened.handle, start), 0);

    const auto limit = PulseClock::now() + std::chrono::milliseconds(limit_ms);
    double looked = 0;
    // The player's threads (this process's), the sound server and its
    // recorder may each be kept from running.
    test::RunDelays player_delays(getpid()), server_delays(server_), recorder_delays(recorder_);
    while (state.load() != 4 && PulseClock::now() < limit) {
      // Painted now: the time is taken as the queue is drained, which may
      // be late by how long this thread was kept from running.
      const double now = Now();
      if (looked != 0) s.lateness.emplace_back(now, std::max(0.0, now - looked - 0.001));
      looked = now;
      player_delays.Look(s.lateness);
      server_delays.Look(s.sound_lateness);
      recorder_delays.Look(s.sound_lateness);
      // Each taken with the time it was known by: this thread may be kept
      // from running between any two steps.
      const std::vector<uint32_t> drained = display.Drain();
      const double painted = Now();
      for (uint32_t colour : drained) s.order.emplace_back(painted, test::FrameOf(colour));
      const long recorded = test::FileBytes(raw) / 4;
      s.arrivals.emplace_back(Now(), recorded);
      const int32_t position = GetVideoPosition(opened.handle);
      s.positions.emplace_back(Now(), position);
      act(now - s.started, opened.handle, s);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(state.load(), 4) << "the video did not end";
    s.ended = Now();
    // The last sound still plays.
    const auto tail = PulseClock::now() + std::chrono::milliseconds(300);
    while (PulseClock::now() < tail) {
      s.arrivals.emplace_back(Now(), test::FileBytes(raw) / 4);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sampling.store(false);
    sampler.join();
    prober.join();
    s.lateness.insert(s.lateness.end(), probed.begin(), probed.end());
    StopVideoEngine(opened.handle, true);
    CloseVideoHandle(opened.handle);
    StopRecording();
    s.runs = test::SoundRuns(raw);
    s.PlaceRecording();
    return s;
  }

  // Seeks the video, noting when; the seconds the call took.
  static double Seek(VideoHandle* h, int32_t ms, Session& s) {
    s.seeks.push_back(Now());
    return Timed([&] { EXPECT_EQ(SeekVideoEngine(h, ms), 0); });
  }
};

ovt::CdxlSpec Clip(int frames) {
  // At 20 frames per second with 400 samples of sound each (8000 Hz).
  ovt::CdxlSpec spec;
  spec.frames = frames;
  spec.soundBytes = 400;
  return spec;
}

void Nothing(double, VideoHandle*, Session&) {}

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
  EXPECT_NEAR(first_seen - heard, 0.0, kFrame);
  ExpectWithTheirSound(s, 0, 39, 36, "from the start");
  // Not before their sound is heard (but for the noise of the measure).
  EXPECT_GT(ExpectWithTheirSound(s, 0, 9, 7, "the first ten").median, -0.015);
  ExpectNoStepBack(s, "from the start");
}

// Paused after a second for half a second, timed from the call: the call
// returns within a frame; the sound stops with it (within a frame, but for
// what the sink mixed ahead), the video pauses on its next picture, and a
// video without sound beside it is painted on meanwhile. The position holds
// and goes on from there without a jump, and the pictures after the resume
// come with their sound.
TEST_F(VideoSync, PauseStopsTheSoundAtTheCallAndResumeGoesOnFromThere) {
  ovt::CdxlSpec beside_spec;
  beside_spec.frames = 80;
  const std::string beside_path = dir_ / "beside.cdxl";
  ASSERT_TRUE(ovt::WriteCdxl(beside_path, beside_spec));
  test::TestDisplay beside_display;
  VideoOpenResult beside{};
  ASSERT_EQ(OpenVideoFile(beside_path.c_str(), "inbuilt", nullptr, &beside), 0);
  VideoStart beside_start = beside_display.StartWithSound();
  beside_start.withSound = false;
  ASSERT_EQ(StartVideoThreads(beside.handle, beside_start), 0);
  std::vector<double> beside_painted;

  double called = 0, took = 0, resume_called = 0, resumed_at = 0;
  int32_t held = -1, after_resume = -1;
  int paused_on = -1;
  const Session s = Play(Clip(45), [&](double t, VideoHandle* h, Session&) {
    if (!beside_display.Drain().empty()) beside_painted.push_back(Now());
    if (called == 0 && t >= 1.0) {
      called = Now();
      took = Timed([&] { PauseVideoEngine(h); });
      paused_on = PausedFrame(h);
      held = GetVideoPosition(h);
    } else if (called != 0 && resumed_at == 0 && Now() >= called + 0.5) {
      EXPECT_EQ(GetVideoPosition(h), held) << "a paused position holds";
      resume_called = Now();
      ResumeVideoEngine(h);
      resumed_at = Now();
      after_resume = GetVideoPosition(h);
    }
  });
  StopVideoEngine(beside.handle, true);
  CloseVideoHandle(beside.handle);
  ASSERT_GT(resumed_at, 0);
  // Until the resume was called: the sound after it comes within the
  // call, and the recording places a sound within a few milliseconds (more
  // while the sink or the recorder was kept from running), so that it may
  // seem to come just before.
  constexpr double kPlacing = 0.005;
  const double sound_after_pause =
      s.LastSoundBefore(resume_called - kPlacing - s.SoundLateBefore(resume_called)) - called;
  const int heard_at_call = s.FrameHeardAt(called);
  double beside_gap = 0;
  for (size_t i = 1; i < beside_painted.size(); ++i) {
    if (beside_painted[i] > called - 0.2 && beside_painted[i - 1] < called + 0.3) {
      beside_gap = std::max(beside_gap, beside_painted[i] - beside_painted[i - 1]);
    }
  }
  std::printf("pause took %.3f s; the sound went on %.3f s after the call; frame %d heard at the call, paused on %d; "
              "the video beside unpainted for %.3f s at most\n",
              took, sound_after_pause, heard_at_call, paused_on, beside_gap);
  std::printf("position %d when paused, %d at the resume, %d 0.1 s later\n", held, after_resume,
              s.PositionAt(resumed_at + 0.1));
  // A call and a picture may be held up by as long as the threads were
  // kept from running meanwhile.
  EXPECT_LT(took, kFrame + s.LateBetween(called, called + took + 0.02));
  EXPECT_LT(sound_after_pause, kFrame + s.latency);
  // The next picture: the one heard at the call, or the one after it. The
  // recording places a sound within a few milliseconds: at a change of
  // frames at the call, the one heard just before it holds as well.
  ASSERT_GE(heard_at_call, 0);
  EXPECT_GE(paused_on, s.FrameHeardAt(called - 0.005));
  EXPECT_LE(paused_on, heard_at_call + 1);
  // A frame of the video beside, and the time the test takes to look.
  EXPECT_LT(beside_gap, 2 * kFrame + s.LateBetween(called - 0.2, called + 0.3));
  EXPECT_NEAR(after_resume, held, 20);
  EXPECT_NEAR(s.PositionAt(resumed_at + 0.1), held + 100, 60);
  ExpectNoStepBack(s, "around a pause");
  // The frames after the one paused on.
  const auto after = s.PaintedAfter(resumed_at);
  ASSERT_FALSE(after.empty());
  const int first_after = after.begin()->first;
  EXPECT_GE(first_after, paused_on);
  EXPECT_LE(first_after, paused_on + 2);
  ExpectWithTheirSound(s, first_after, 44, (45 - first_after) * 9 / 10, "after the resume", resumed_at);
  ExpectWithTheirSound(s, first_after, first_after + 9, 7, "the first ten after the resume", resumed_at);
}

// Sought to 2.5 s while playing, after half a second: the call returns
// within a frame, and the pictures from there come with their sound at once.
TEST_F(VideoSync, PicturesAfterASeekComeWithTheirSound) {
  double sought = 0, took = 0;
  const Session s = Play(Clip(80), [&](double t, VideoHandle* h, Session& session) {
    if (sought == 0 && t >= 0.5) {
      sought = Now();
      took = Seek(h, 2500, session);
    }
  });
  std::printf("the seek took %.3f s\n", took);
  EXPECT_LT(took, kFrame + s.LateBetween(sought, sought + took + 0.02));
  ExpectWithTheirSound(s, 50, 79, 27, "after the seek", sought);
  ExpectWithTheirSound(s, 50, 59, 7, "the first ten after the seek", sought);
}

// Sought back from 3 s to 0.5 s while playing: the pictures from 0.5 s on
// come with their sound at once (the pictures queued before the seek do not
// hold them back), and a second seek right after another returns at once.
TEST_F(VideoSync, PicturesAfterASeekBackComeWithTheirSound) {
  double sought = 0, took = 0, again = 0, took_again = 0;
  const Session s = Play(Clip(120), [&](double t, VideoHandle* h, Session& session) {
    if (sought == 0 && t >= 3.0) {
      sought = Now();
      took = Seek(h, 500, session);
    } else if (sought != 0 && again == 0 && Now() >= sought + 3.0) {
      // 3.5 s, and back again to 2 s at once.
      took = std::max(took, Seek(h, 3500, session));
      again = Now();
      took_again = Seek(h, 2000, session);
    }
  });
  const auto first = s.PaintedAfter(sought);
  ASSERT_FALSE(first.empty());
  std::printf("the seeks took %.3f and %.3f s; the first picture after the seek back was frame %d, %.3f s after it\n",
              took, took_again, first.begin()->first, first.begin()->second - sought);
  // A call may be held up by as long as the threads were kept from running.
  EXPECT_LT(took, kFrame + std::max(s.LateBetween(sought, sought + took + 0.02), s.LateBetween(again - took, again + 0.02)));
  EXPECT_LT(took_again, kFrame + s.LateBetween(again, again + took_again + 0.02));
  ExpectWithTheirSound(s, 10, 59, 45, "after the seek back", sought);
  ExpectWithTheirSound(s, 10, 19, 9, "the first ten after the seek back", sought);
  ExpectWithTheirSound(s, 40, 119, 72, "after a seek overtaken by another", again);
  ExpectNoStepBack(s, "around seeks");
}

// The sound covers only the first half: sought back from 4 s (a second past
// the end of the sound) to 1 s, the pictures come with their sound again.
TEST_F(VideoSync, PicturesAfterASeekBackFromPastTheSoundComeWithIt) {
  ovt::CdxlSpec spec = Clip(120);
  spec.soundFrames = 60;
  double sought = 0;
  const Session s = Play(spec, [&](double t, VideoHandle* h, Session& session) {
    if (sought == 0 && t >= 4.0) {
      sought = Now();
      Seek(h, 1000, session);
    }
  });
  ExpectWithTheirSound(s, 20, 59, 36, "after the seek back into the sound", sought);
  ExpectWithTheirSound(s, 20, 29, 9, "the first ten after it", sought);
}

// The sound covers only the first half: the second half plays at the frame
// rate all the same, and the video ends with its last picture's time.
TEST_F(VideoSync, PicturesAfterTheSoundEndedKeepTheirPace) {
  ovt::CdxlSpec spec = Clip(50);
  spec.soundFrames = 25;
  const Session s = Play(spec, Nothing);
  ASSERT_FALSE(s.PaintedAfter(0).empty());
  ASSERT_EQ(s.PaintedAfter(0).begin()->first, 0);
  ExpectWithTheirSound(s, 0, 24, 22, "with sound");
  std::vector<double> steps;
  for (size_t i = 1; i < s.order.size(); ++i) {
    if (s.order[i - 1].second >= 25) steps.push_back(s.order[i].first - s.order[i - 1].first);
  }
  const Spread step = SpreadOf(steps);
  const double length = s.ended - s.PaintedAfter(0).begin()->second;
  // A picture whose successor is already due is rightly passed over: as
  // many may be as frames the threads or the sound server were once kept
  // from running for.
  const double first_after = s.PaintedAfter(0).upper_bound(24) != s.PaintedAfter(0).end()
                                 ? s.PaintedAfter(0).upper_bound(24)->second
                                 : s.ended;
  const double late = s.LateBetween(first_after - kFrame, s.ended, true);
  std::printf("after the sound: %zu steps of %.3f s, nine in ten %.3f to %.3f s; ended %.3f s after the first picture; "
              "the threads ran up to %.3f s late\n",
              step.count, step.median, step.low, step.high, length, late);
  EXPECT_GE(step.count + static_cast<size_t>(late / kFrame), 20u);
  EXPECT_NEAR(step.median, kFrame, 0.01);
  // Longer by as long as the threads or the sound server were kept from
  // running meanwhile.
  EXPECT_GT(length, 2.5 - 0.15);
  EXPECT_LT(length, 2.5 + 0.15 + s.StalledBetween(s.PaintedAfter(0).begin()->second, s.ended));
}

// A sink that nobody asked for a short latency (the recorder asks for none)
// takes the first sound of a stream and then nothing for up to a second or
// two before it plays it, while the device says it plays. The video's
// position never runs past the sound the device has taken nor goes back;
// its pictures come with their sound from the first on, frame 0 first and
// none skipped; a pause keeps the stream, so the sink's wait does not come
// again: the pictures after the resume come with
// their sound at once; a seek keeps the stream as well, and the pictures
// after it come with their sound once the device has played what it held
// of the place before; and the video ends its 4 s (with half a second
// paused, a second sought back and what the device held) that much after
// its first sound.
TEST_F(VideoSync, PicturesComeWithTheirSoundOnAnIdleSink) {
  std::vector<std::pair<int32_t, double>> ahead;  // position, and what the device had taken
  double paused = 0, resumed = 0, sought = 0;
  const Session s = Play(Clip(80), [&](double, VideoHandle* h, Session& session) {
    VideoObject* v = h->object;
    if (VideoAudioRing* ring = v->sound.ring.load(); ring != nullptr && paused == 0) {
      // The position first: the device takes more, never less, meanwhile.
      const int32_t position = GetVideoPosition(h);
      int64_t taken = 0;
      {
        OSMutexGuard lock(ring->lock);
        taken = v->audioFedBytes.load() - ring->fill;
      }
      const double taken_ms = taken / (v->audioRate * 2.0) * 1000.0;
      if (position > taken_ms + 5) ahead.emplace_back(position, taken_ms);
    }
    // At 1.5 s, paused for half a second; half a second after the resume,
    // sought back a second.
    if (paused == 0 && GetVideoPosition(h) >= 1500) {
      paused = Now();
      PauseVideoEngine(h);
    } else if (paused != 0 && resumed == 0 && Now() >= paused + 0.5) {
      resumed = Now();
      ResumeVideoEngine(h);
    } else if (resumed != 0 && sought == 0 && Now() >= resumed + 0.5) {
      sought = Now();
      Seek(h, GetVideoPosition(h) - 1000, session);
    }
  }, Recording::kIdle);
  for (size_t i = 0; i < ahead.size() && i < 3; ++i) {
    std::printf("position %d ms while the device had taken %.0f ms\n", ahead[i].first, ahead[i].second);
  }
  EXPECT_TRUE(ahead.empty()) << ahead.size() << " times";
  ASSERT_FALSE(s.order.empty());
  ASSERT_GT(sought, 0);
  double first_sound = 0;
  ASSERT_TRUE(s.SoundOf(0, s.order.front().first, &first_sound));
  std::printf("the sink mixed %.3f s ahead; first sound %.3f s after the start, the video ended %.3f s after it\n",
              s.latency, first_sound - s.started, s.ended - first_sound);
  // Frame 0 first, and none of the first frames skipped.
  ExpectFirstFramesInOrder(s, 10, "the first pictures");
  ExpectWithTheirSound(s, 0, 29, 27, "from the start", s.started);
  ExpectWithTheirSound(s, 0, 79, 20, "after the resume", resumed);
  ExpectWithTheirSound(s, 0, 79, 20, "after the seek", sought);
  ExpectNoStepBack(s, "on an idle sink");
  // After a seek the device plays what it held of the place before: the
  // video waits for it. The next picture after the place's comes a frame
  // after the sound of the place does (the recording is not placed after
  // the first seek: an idle sink may mix ahead).
  double sound_again = s.ended;
  int sought_frame = -1;
  for (const auto& [time, frame] : s.order) {
    if (time < sought) continue;
    if (sought_frame < 0) {
      sought_frame = frame;
    } else if (frame != sought_frame) {
      sound_again = time - kFrame;
      break;
    }
  }
  std::printf("the sound came again %.3f s after the seek\n", sound_again - sought);
  // 4 s of video, half a second paused, a second sought back and the wait
  // for the sound of the place; longer by as long as the threads or the
  // sound server were kept from running meanwhile.
  const double played = s.ended - first_sound - (sound_again - sought);
  EXPECT_GT(played, 5.5 - 0.2);
  EXPECT_LT(played, 5.5 + 0.2 + s.StalledBetween(first_sound, s.ended));
}

// On a suspended sink, which takes the video's first sound and then plays
// nothing, no picture is due. Every control returns at once all the same
// (timed from the call): a pause pauses on the first picture, a seek while
// playing and another right after it, a pause after a seek (on the picture
// sought), a seek while paused, new sizes playing and paused, and the stop.
TEST_F(VideoSync, ControlsReturnAtOnceOnASinkThatPlaysNothing) {
  ASSERT_TRUE(SuspendSink(true));
  // Longer than the packet queues hold: the stream does not end while the
  // sound waits.
  const ovt::CdxlSpec spec = Clip(400);
  const std::string path = dir_ / "clip.cdxl";
  ASSERT_TRUE(ovt::WriteCdxl(path, spec));
  test::TestDisplay display;
  VideoOpenResult opened{};
  ASSERT_EQ(OpenVideoFile(path.c_str(), "inbuilt", nullptr, &opened), 0);
  VideoHandle* h = opened.handle;
  ASSERT_EQ(StartVideoThreads(h, display.StartWithSound()), 0);

  test::TimedControls controls;
  const auto control = [&](const char* what, const std::function<void()>& call) {
    controls(what, call);
    display.Drain();
  };
  const auto idle = [&](int ms) {
    const auto until = PulseClock::now() + std::chrono::milliseconds(ms);
    while (PulseClock::now() < until) {
      display.Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  idle(300);
  control("PauseVideo", [&] { PauseVideoEngine(h); });
  const int first_paused = PausedFrame(h);
  const int32_t first_position = GetVideoPosition(h);
  control("ResumeVideo", [&] { ResumeVideoEngine(h); });
  idle(200);
  control("SeekVideo", [&] { EXPECT_EQ(SeekVideoEngine(h, 2000), 0); });
  control("SeekVideo right after", [&] { EXPECT_EQ(SeekVideoEngine(h, 1000), 0); });
  idle(300);
  control("PauseVideo after a seek", [&] { PauseVideoEngine(h); });
  const int sought_paused = PausedFrame(h);
  const int32_t sought_position = GetVideoPosition(h);
  control("SeekVideo while paused", [&] { EXPECT_EQ(SeekVideoEngine(h, 500), 0); });
  const int paused_seek = PausedFrame(h);
  control("SetVideoSize while paused", [&] { EXPECT_EQ(SetVideoGeometry(h, display.d.get(), 0, 0, 96, 72, 0), 0); });
  control("ResumeVideo after a seek", [&] { ResumeVideoEngine(h); });
  idle(200);
  control("SetVideoSize", [&] { EXPECT_EQ(SetVideoGeometry(h, display.d.get(), 0, 0, 64, 48, 0), 0); });
  control("SeekVideo after a new size", [&] { EXPECT_EQ(SeekVideoEngine(h, 3000), 0); });
  control("StopVideo", [&] { StopVideoEngine(h, true); });
  CloseVideoHandle(h);
  SuspendSink(false);

  for (const auto& [what, seconds, stalled] : controls.Took()) EXPECT_LT(seconds, 0.25 + stalled) << what;
  std::printf("paused on frame %d at %d ms; after seeks to 1000 ms on frame %d at %d ms; sought to 500 ms, frame %d\n",
              first_paused, first_position, sought_paused, sought_position, paused_seek);
  EXPECT_EQ(first_paused, 0);
  EXPECT_EQ(first_position, 0);
  EXPECT_EQ(sought_paused, 20);
  EXPECT_EQ(sought_position, 1000);
  EXPECT_EQ(paused_seek, 10);
}

}  // namespace
}  // namespace ov
