// The video engine with the inbuilt decoder: opening, seek positions by
// bytes, packet queues, frame grabs, and the playback threads against a
// display record whose frame queue the test drains as the main thread
// would (play, pause, resume, seek, stop, the end, and a stress loop).
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/display_hooks.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "media/audio/alsa_library.h"
#include "media/audio/alsa_mixer.h"
#include "media/audio/audio_engine.h"
#include "media/simulated_alsa.h"
#include "media/video/video_engine.h"
#include "media/video/video_grab.h"
#include "media/video/video_playback.h"
#include "media/video/video_test_display.h"
#include "os/os_mutex.h"
#include "ovcdxl/cdxl_writer.h"
#include "support/run_delays.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using Clock = std::chrono::steady_clock;
using test::FrameOf;
using test::Right;
using test::TestDisplay;

std::string WriteVideo(const char* name, const ovt::CdxlSpec& spec) {
  const std::string path = std::string(::testing::TempDir()) + "/video_" + std::to_string(getpid()) + "_" + name;
  EXPECT_TRUE(ovt::WriteCdxl(path, spec));
  return path;
}

struct OpenVideo {
  VideoOpenResult r{};
  std::atomic<int32_t> state{0};
  explicit OpenVideo(const std::string& path) {
    EXPECT_EQ(OpenVideoFile(path.c_str(), "inbuilt", nullptr, &r), 0);
    if (r.handle != nullptr) r.handle->object->recordState = &state;
  }
  ~OpenVideo() {
    if (r.handle == nullptr) return;
    StopVideoEngine(r.handle, true);
    CloseVideoHandle(r.handle);
  }
  VideoObject* v() { return r.handle->object; }
};

VideoStart StartOn(Display* d) {
  VideoStart s{};
  s.display = d;
  s.width = 64;
  s.height = 48;
  s.volume = 64;
  return s;
}

TEST(VideoEngine, OpensCdxlAndRefusesOtherFiles) {
  ovt::CdxlSpec spec;
  spec.soundBytes = 100;
  const std::string path = WriteVideo("open", spec);
  {
    OpenVideo video(path);
    ASSERT_NE(video.r.handle, nullptr);
    EXPECT_EQ(video.r.width, 64);
    EXPECT_EQ(video.r.height, 48);
    EXPECT_EQ(video.r.durationMs, 500);
    EXPECT_EQ(video.r.seekable, 1);
    EXPECT_EQ(video.r.driver, nullptr);
    EXPECT_EQ(GetVideoFrameCount(video.r.handle), 10);
    EXPECT_STREQ(GetVideoFormatName(video.r.handle), "CDXL");
    EXPECT_EQ(video.v()->audioRate, 2000);
    EXPECT_EQ(video.v()->audioChannels, 1);
    // A decoder that does not seek by bytes leaves the stream without size.
    EXPECT_EQ(video.v()->streamSize, ~uint64_t{0});
  }
  VideoOpenResult r{};
  EXPECT_EQ(OpenVideoFile(path.c_str(), "plugin", nullptr, &r), ERR_LOADVIDEO);
  const std::string text = std::string(::testing::TempDir()) + "/not_a_video.txt";
  if (FILE* f = std::fopen(text.c_str(), "w")) {
    std::fputs("no video at all, just words that run on for a while", f);
    std::fclose(f);
  }
  EXPECT_EQ(OpenVideoFile(text.c_str(), "inbuilt|plugin", nullptr, &r), ERR_LOADVIDEO);
  EXPECT_FALSE(CanOpenVideo(text.c_str(), "", nullptr));
  EXPECT_TRUE(CanOpenVideo(path.c_str(), "", nullptr));
  std::remove(text.c_str());
  std::remove(path.c_str());
}

TEST(VideoEngine, SeekPositionsByBytes) {
  VideoObject v{};
  v.seekByBytes = 1;
  v.byteRate = 100000;
  v.noAudio = 1;
  v.paused.store(1);
  v.currentPts.store(2.0);
  v.shownBytePos.store(500000);
  v.streamSize = ~uint64_t{0};
  EXPECT_EQ(ToDecoderSeekPosition(&v, 4000), 700000u);
  EXPECT_EQ(ToDecoderSeekPosition(&v, 0), 300000u);
  v.shownBytePos.store(100000);
  EXPECT_EQ(ToDecoderSeekPosition(&v, 0), 0u);
  // At the end of a stream of known size the size is the reference.
  v.decoderEof.store(1);
  v.streamSize = 1000000;
  v.durationMs = 10000;
  EXPECT_EQ(ToDecoderSeekPosition(&v, 9000), 900000u);
  v.seekByBytes = 0;
  EXPECT_EQ(ToDecoderSeekPosition(&v, 1234), 1234u);
}

// With sound the position is that of the sound heard, which at the start
// may lie before the first sound the device took: no position before 0.
// Between two looks of the device it runs on in real time, never past what
// the device took; before the device plays it holds.
TEST(VideoEngine, PositionWithSoundIsNeverBeforeTheStart) {
  VideoObject v{};
  VideoHandle handle{&v, nullptr};
  Display shown{};
  v.display.store(&shown);
  v.audioChannels = 1;
  v.audioRate = 8000;
  ResetVideoSoundClock(&v.sound, 0.25);
  EXPECT_EQ(GetVideoPosition(&handle), 250);
  // Each look as the first after a start or a seek (which may go back).
  const auto look = [&](double heard, double limit) {
    ResetVideoSoundClock(&v.sound, -1.0);
    std::lock_guard hold(v.sound.clockLock);
    v.sound.heardRunning = true;
    v.sound.heardTime = heard;
    v.sound.heardLimit = limit;
  };
  look(-0.2, 0.1);
  EXPECT_EQ(GetVideoPosition(&handle), 0);
  look(0.05, 0.1);
  EXPECT_NEAR(GetVideoPosition(&handle), 50, 5);
  // Never past the sound handed over.
  look(0.5, 0.1);
  EXPECT_EQ(GetVideoPosition(&handle), 100);
  v.display.store(nullptr);
}

// A device whose delay grows while it stalls shows less played at a later
// look than at an earlier one, and the time runs on between two looks: the
// time heard never goes back for that, only when a seek restarts it.
TEST(VideoEngine, HeardTimeNeverGoesBackButByASeek) {
  VideoSound sound{};
  sound.channels = 1;
  sound.rate = 8000;
  ResetVideoSoundClock(&sound, 0);
  const auto look = [&](double heard) {
    std::lock_guard hold(sound.clockLock);
    sound.heardRunning = true;
    sound.heardTime = heard;
    sound.heardLimit = heard + 0.1;
    sound.heardAt = GetTimeSeconds();
  };
  look(1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bool running = false;
  const double told = HeardVideoSound(&sound, &running);
  EXPECT_TRUE(running);
  EXPECT_GE(told, 1.004);
  look(0.995);
  EXPECT_GE(HeardVideoSound(&sound, nullptr), told);
  // A seek holds the clock where it is until the new sound is heard.
  FlushVideoSound(&sound);
  const double held = HeardVideoSound(&sound, &running);
  EXPECT_FALSE(running);
  EXPECT_GE(held, told);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(HeardVideoSound(&sound, nullptr), held);
  // The sound after the seek starts back at 0.5 s.
  ResetVideoSoundClock(&sound, 0.5);
  EXPECT_EQ(HeardVideoSound(&sound, nullptr), 0.5);
}

// A table of stretches that filled up (the device has not played for a
// while) keeps the newest restart: the sound of the seek it answers is
// found when the device takes it, whatever plain sound was handed over
// after it. A restart takes the place of the newest plain stretch.
TEST(VideoEngine, AFullTableOfStretchesKeepsItsNewestRestart) {
  struct Case {
    const char* what;
    uint32_t newest;  // the restart of the stretch that fills the table
    uint32_t next;    // the restart of the stretch after it
    uint32_t kept;    // the restart of the newest stretch afterwards
    double time;      // and its time
  };
  const Case cases[] = {
      {"plain sound after a restart", 7, 0, 7, 100.0},
      {"a restart after plain sound", 0, 8, 8, 200.0},
      {"a restart after a restart", 7, 8, 8, 200.0},
      {"plain sound after plain sound", 0, 0, 0, 100.0},
  };
  for (const Case& c : cases) {
    VideoSound sound{};
    sound.channels = 1;
    sound.rate = 8000;
    ResetVideoSoundClock(&sound, 0);
    // Stretches that do not follow on from one another: each one its own.
    for (int32_t i = 0; i < kFedStretches - 1; ++i) NoteVideoSoundHandedOver(&sound, 160, i, 0);
    NoteVideoSoundHandedOver(&sound, 160, 100.0, c.newest);
    NoteVideoSoundHandedOver(&sound, 160, 200.0, c.next);
    std::lock_guard hold(sound.clockLock);
    ASSERT_EQ(sound.stretchCount, kFedStretches) << c.what;
    EXPECT_EQ(sound.stretches[kFedStretches - 1].restart, c.kept) << c.what;
    EXPECT_EQ(sound.stretches[kFedStretches - 1].time, c.time) << c.what;
    EXPECT_EQ(sound.handedBytes, static_cast<uint64_t>(160) * (kFedStretches + 1)) << c.what;
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OVT_SHADOW_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVT_SHADOW_MEMORY 1
#endif

#ifndef OVT_SHADOW_MEMORY
// The address space this process takes, in bytes.
uint64_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}
#endif

// A new size whose first picture can be made but not its second is refused
// with ERR_MEM, the video keeps its size, and the first picture is given
// back: under an address-space limit that leaves room for one picture of
// that size and not for two, one picture still fits afterwards. (The
// sanitizers' shadow memory takes no such limit.)
TEST(VideoEngine, SizeWhoseSecondPictureFailsGivesTheFirstBack) {
#ifdef OVT_SHADOW_MEMORY
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#else
  const std::string path = WriteVideo("second_picture", ovt::CdxlSpec{});
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  // Rows of 4032 + 64 words: 64 MiB a picture.
  constexpr int32_t kWidth = 4032, kHeight = 4096;
  constexpr uint64_t kPicture = uint64_t{4096} * 4 * kHeight;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{AddressSpace() + kPicture * 3 / 2, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    if (SetVideoGeometry(video.r.handle, nullptr, 0, 0, kWidth, kHeight, 0) != ERR_MEM) _exit(1);
    if (video.v()->outputWidth != 64 || video.v()->outputHeight != 48) _exit(2);
    uint32_t* again = AllocPicturePixels(kWidth, kHeight);
    _exit(again != nullptr ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 1: not refused, 2: the size changed, 3: the first picture was kept.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::remove(path.c_str());
#endif
}

TEST(VideoEngine, PacketQueuesKeepOrderAndSizeAndStop) {
  PacketQueue q;
  InitPacketQueue(&q);
  int a = 0, b = 0;
  ASSERT_EQ(PacketQueuePut(&q, &a, 10, 1.0), 0);
  ASSERT_EQ(PacketQueuePut(&q, nullptr, 0, 0.0), 0);
  ASSERT_EQ(PacketQueuePut(&q, &b, 5, 2.0), 0);
  EXPECT_EQ(PacketQueueBytes(&q), 15);
  std::atomic<bool> stop{false};
  void* p = nullptr;
  double pts = 0;
  EXPECT_EQ(PacketQueueGet(stop, &q, &p, &pts, false, false), 1);
  EXPECT_EQ(p, &a);
  EXPECT_EQ(pts, 1.0);
  EXPECT_EQ(PacketQueueGet(stop, &q, &p, &pts, false, false), 1);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(PacketQueueGet(stop, &q, &p, &pts, false, false), 1);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(PacketQueueBytes(&q), 0);
  EXPECT_EQ(PacketQueueGet(stop, &q, &p, &pts, false, false), 0);
  // A blocked reader returns at the end of the stream, or when stopped.
  std::thread ender([&] { SignalPacketQueue(&q, true); });
  EXPECT_EQ(PacketQueueGet(stop, &q, &p, &pts, true, true), -2);
  ender.join();
  InitPacketQueue(&q);
  std::thread stopper([&] {
    {
      std::lock_guard hold(q.lock);
      stop.store(true);
      q.signalled = true;
    }
    q.signal.notify_all();
  });
  EXPECT_EQ(PacketQueueGet(stop, &q, &p, &pts, true, false), -1);
  stopper.join();
}

TEST(VideoEngine, GrabsFramesByIndexAndTime) {
  ovt::CdxlSpec spec;
  spec.soundBytes = 30;
  const std::string path = WriteVideo("grab", spec);
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  GrabbedFrame g{};
  for (int index : {0, 1, 2, 2, 1, 9}) {
    ASSERT_EQ(GrabVideoFrame(video.r.handle, index, 0, 0, false, &g), 0) << index;
    EXPECT_EQ(g.width, 64);
    EXPECT_EQ(g.rowLength, 64);
    EXPECT_EQ(g.pixels[40], Right(index)) << index;
    EXPECT_EQ(g.pixels[0], ovt::ArgbOf(ovt::LeftColour(index))) << index;
  }
  EXPECT_EQ(GrabVideoFrame(video.r.handle, 10, 0, 0, false, &g), ERR_VIDEOFRAME);
  // By time: the picture shown at that time (frame n from n x 50 ms), however
  // many pictures may be decoded after the seek, up to the last one.
  const struct {
    int32_t ms, frames, index;
  } times[] = {{250, 1, 5}, {250, 3, 5}, {299, 15, 5}, {300, 15, 6}, {499, 15, 9}, {0, 15, 0}};
  for (const auto& t : times) {
    ASSERT_EQ(GrabVideoFrame(video.r.handle, t.ms, 1, t.frames, true, &g), 0) << t.ms;
    EXPECT_EQ(g.pixels[40], Right(t.index)) << t.ms << " " << t.frames;
    EXPECT_EQ(g.pixels[0], ovt::ArgbOf(ovt::LeftColour(t.index))) << t.ms;
  }
  std::remove(path.c_str());
}

TEST(VideoEngine, PlaysEveryFrameInOrderAndEnds) {
  ovt::CdxlSpec spec;
  spec.frames = 8;
  const std::string path = WriteVideo("play", spec);
  TestDisplay display;
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  test::WaitWatch waits(getpid());
  const double started = test::MonotonicNow();
  const auto start = Clock::now();
  ASSERT_EQ(StartVideoThreads(video.r.handle, StartOn(display.d.get())), 0);
  // When each frame first reached the display, and when the video ended.
  std::map<int, Clock::time_point> shown;
  int last = -1;
  const auto limit = Clock::now() + std::chrono::seconds(3);
  while (video.state.load() != 4 && Clock::now() < limit) {
    for (uint32_t c : display.Drain()) {
      const int frame = FrameOf(c);
      EXPECT_GE(frame, last) << "frames out of order";
      last = frame;
      shown.emplace(frame, Clock::now());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto ended = Clock::now();
  ASSERT_EQ(video.state.load(), 4);
  EXPECT_EQ(video.v()->ended.load(), 1);
  for (uint32_t c : display.Drain()) shown.emplace(FrameOf(c), ended);
  ASSERT_FALSE(shown.empty());
  // Frame n is due n x 50 ms after the start, and the end comes with the
  // last frame's time: nothing comes sooner (by a frame at most: a busy
  // machine that skips the first picture times the next from the start; the
  // wait for a picture counts whole milliseconds), and the end not much
  // later (a busy machine may show a frame late, or drop one that is late).
  const auto ms = [&](Clock::time_point at) { return std::chrono::duration<double, std::milli>(at - start).count(); };
  for (const auto& [frame, at] : shown) EXPECT_GE(ms(at), (frame - 1) * 50.0 - 1.5) << frame;
  EXPECT_GE(ms(ended), 300.0 - 1.5);
  // Later by as long as the threads were kept from running meanwhile.
  EXPECT_LT(ms(ended), 350.0 + 250 + 1000 * waits.Stalled(started, test::MonotonicNow()));
  StopVideoEngine(video.r.handle, true);
  EXPECT_EQ(video.v()->display.load(), nullptr);
  std::remove(path.c_str());
}

// A control that holds the video's state while it reaches its end (a
// thread kept from running does the same) holds the end off, and the clock
// runs on meanwhile: the end found then is still the end of the video, not
// a place after it; the video ends all the same once the control is done.
// A pause made then (one that meets the end) pauses on the last picture, at
// the end and not past it.
TEST(VideoEngine, AnEndFoundLateIsTheEndOfTheVideo) {
  for (const bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "paused at the end" : "ended");
    ovt::CdxlSpec spec;
    spec.frames = 8;
    const std::string path = WriteVideo("late_end", spec);
    TestDisplay display;
    OpenVideo video(path);
    ASSERT_NE(video.r.handle, nullptr);
    ASSERT_EQ(StartVideoThreads(video.r.handle, StartOn(display.d.get())), 0);
    {
      const auto state = HoldVideoState(video.r.handle);
      ASSERT_FALSE(display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 7; }).empty());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(video.state.load(), 0) << "an end while the state is held";
      if (pause) PauseVideoEngine(video.r.handle);
    }
    if (pause) {
      const PictureEntry& paused = video.v()->pictures[video.v()->lastShownIndex.load()];
      ASSERT_NE(paused.pixels, nullptr);
      EXPECT_EQ(FrameOf(paused.pixels[40] & 0xFFFFFF), 7);
      EXPECT_EQ(GetVideoPosition(video.r.handle), 400);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      for (int i = 0; i < 3000 && video.state.load() != 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_EQ(video.state.load(), 4);
    }
    EXPECT_EQ(GetVideoPosition(video.r.handle), 400);
    StopVideoEngine(video.r.handle, true);
    std::remove(path.c_str());
  }
}

// Paused before its first picture came (a busy machine kept the threads
// from decoding it: here the decoder is held), a video shows the picture of
// the place it starts at, as after a seek made while paused, and goes on
// from there once resumed.
TEST(VideoEngine, APauseBeforeTheFirstPictureShowsThatOfTheStart) {
  ovt::CdxlSpec spec;
  spec.frames = 40;
  const std::string path = WriteVideo("pause_first", spec);
  TestDisplay display;
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    std::lock_guard hold(video.v()->decoder->lock);
    holding.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  while (!holding.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(StartVideoThreads(video.r.handle, StartOn(display.d.get())), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PauseVideoEngine(video.r.handle);
  holder.join();
  const PictureEntry& paused = video.v()->pictures[video.v()->lastShownIndex.load()];
  ASSERT_NE(paused.pixels, nullptr);
  EXPECT_EQ(FrameOf(paused.pixels[40] & 0xFFFFFF), 0);
  EXPECT_EQ(GetVideoPosition(video.r.handle), 0);
  ResumeVideoEngine(video.r.handle);
  const std::vector<uint32_t> after = display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 3; });
  ASSERT_FALSE(after.empty());
  EXPECT_GE(FrameOf(after.back()), 3);
  StopVideoEngine(video.r.handle, true);
  std::remove(path.c_str());
}

TEST(VideoEngine, PauseHoldsThePositionAndSeekJumps) {
  ovt::CdxlSpec spec;
  spec.frames = 40;
  const std::string path = WriteVideo("pause", spec);
  TestDisplay display;
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  ASSERT_EQ(StartVideoThreads(video.r.handle, StartOn(display.d.get())), 0);
  display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 2; });
  PauseVideoEngine(video.r.handle);
  EXPECT_EQ(video.v()->paused.load(), 1);
  const int32_t at = GetVideoPosition(video.r.handle);
  display.Drain();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(GetVideoPosition(video.r.handle), at);
  EXPECT_TRUE(display.Drain().empty());
  // Seeking while paused shows the picture there at once.
  ASSERT_EQ(SeekVideoEngine(video.r.handle, 1500), 0);
  EXPECT_EQ(GetVideoPosition(video.r.handle), 1500);
  ResumeVideoEngine(video.r.handle);
  const std::vector<uint32_t> after = display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 31; });
  ASSERT_FALSE(after.empty());
  EXPECT_GE(FrameOf(after.front()), 30);
  // A seek while playing goes back.
  ASSERT_EQ(SeekVideoEngine(video.r.handle, 100), 0);
  const std::vector<uint32_t> back = display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 2 && FrameOf(c) < 10; });
  ASSERT_FALSE(back.empty());
  EXPECT_LT(FrameOf(back.back()), 10);
  StopVideoEngine(video.r.handle, true);
  std::remove(path.c_str());
}

// Videos with sound play it on the inbuilt device, here a simulated one that
// takes the sound in real time.
class VideoWithSound : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SimDevice::Get().Reset();
    SetAlsaFunctionsForTesting(test::SimulatedAlsa());
    ASSERT_EQ(InitAudioLocks(), 0);
    ASSERT_EQ(InitAudio(nullptr, 0), 0);
  }
  void TearDown() override {
    CloseAudioDevice();
    ShutdownAudio();
    SetAlsaFunctionsForTesting(nullptr);
    test::SimDevice::Get().Reset();
  }
  static VideoStart WithSound(Display* d) {
    VideoStart s = StartOn(d);
    s.withSound = true;
    return s;
  }
  // 400 frames (20 s) with sound: longer than the packet queues hold, so
  // the stream does not end while the sound waits.
  static ovt::CdxlSpec LongSoundClip() {
    ovt::CdxlSpec spec;
    spec.frames = 400;
    spec.soundBytes = 400;
    return spec;
  }
  // 60 frames (3 s), each with sound of its own value.
  static ovt::CdxlSpec DistinctSoundClip() {
    ovt::CdxlSpec spec;
    spec.frames = 60;
    spec.soundBytes = 400;
    spec.distinctSound = true;
    return spec;
  }
  // The frames of a clip of `frames` frames whose distinct sound `pcm`
  // played (not merely took), each once, in the order first played; under
  // the device's mutex.
  static std::vector<int> FramesPlayed(const test::SimPcm* pcm, int frames) {
    std::vector<int> played;
    const std::vector<uint8_t> bytes = pcm->PlayedBytes();
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      int16_t v;
      std::memcpy(&v, &bytes[i], 2);
      for (int frame = 0; frame < frames; ++frame) {
        if (v != 0 && v == static_cast<int16_t>(ovt::DistinctSoundValue(frame) * 256) &&
            std::find(played.begin(), played.end(), frame) == played.end()) {
          played.push_back(frame);
        }
      }
    }
    return played;
  }
  // Whether `done` (called under the device's mutex) comes true within 2 s.
  template <typename Done>
  static bool WaitForDevice(Done done) {
    test::SimDevice& device = test::SimDevice::Get();
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard hold(device.mutex);
        if (done()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // The distinct sample values the device received, in order.
  static std::vector<int16_t> Heard() {
    std::vector<int16_t> values;
    test::SimDevice& device = test::SimDevice::Get();
    std::lock_guard hold(device.mutex);
    for (const test::SimPcm* p : device.pcms) {
      for (size_t i = 0; i + 1 < p->bytes.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, &p->bytes[i], 2);
        if (v != 0 && std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
      }
    }
    return values;
  }
};

// The names of this process's threads, as the kernel keeps them.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

// While a video with sound plays, its four threads run under their names
// (cut to the 15 characters the kernel keeps), on stacks of their own far
// below the default of several megabytes; stopping the video ends them.
TEST_F(VideoWithSound, PlaybackThreadsRunUnderTheirNamesUntilStopped) {
  ovt::CdxlSpec spec;
  spec.frames = 40;
  spec.soundBytes = 100;
  const std::string path = WriteVideo("threads", spec);
  TestDisplay display;
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  ASSERT_EQ(StartVideoThreads(video.r.handle, WithSound(display.d.get())), 0);
  const struct {
    VideoThread* task;
    const char* name;
    size_t stack;
  } threads[] = {{&video.v()->videoServerTask, "Orvella video s", 200000},
                 {&video.v()->audioServerTask, "Orvella audio s", 200000},
                 {&video.v()->decoderTask, "Orvella video d", 200000},
                 {&video.v()->refreshTask, "Orvella video r", 16384}};
  std::vector<std::string> names = ThreadNames();
  for (const auto& t : threads) {
    EXPECT_EQ(std::count(names.begin(), names.end(), t.name), 1) << t.name;
    ASSERT_TRUE(t.task->started) << t.name;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(t.task->thread, &attributes), 0);
    size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    EXPECT_GE(size, t.stack) << t.name;
    EXPECT_LT(size, size_t{2} << 20) << t.name;
  }
  StopVideoEngine(video.r.handle, true);
  // A joined thread has ended, but the kernel lists it until it has reaped
  // it, a moment later on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto running = [&threads](const std::vector<std::string>& now) {
    return std::any_of(std::begin(threads), std::end(threads),
                       [&now](const auto& t) { return std::count(now.begin(), now.end(), t.name) != 0; });
  };
  for (names = ThreadNames(); running(names) && std::chrono::steady_clock::now() < deadline; names = ThreadNames()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const auto& t : threads) EXPECT_EQ(std::count(names.begin(), names.end(), t.name), 0) << t.name;
  std::remove(path.c_str());
}

// Every control operation, in quick succession, on videos whose sound plays:
// the threads of all four kinds meet the main thread's operations (the
// thread sanitizer's tree runs this).
TEST_F(VideoWithSound, StressOpenPlaySeekClose) {
  ovt::CdxlSpec spec;
  spec.frames = 30;
  spec.soundBytes = 64;
  const std::string path = WriteVideo("stress", spec);
  TestDisplay display;
  for (int round = 0; round < 12; ++round) {
    OpenVideo video(path);
    ASSERT_NE(video.r.handle, nullptr);
    ASSERT_EQ(StartVideoThreads(video.r.handle, WithSound(display.d.get())), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 7));
    if (round % 3 == 0) PauseVideoEngine(video.r.handle);
    EXPECT_EQ(SeekVideoEngine(video.r.handle, round * 40), 0);
    if (round % 3 == 0) ResumeVideoEngine(video.r.handle);
    if (round % 2 == 0) {
      EXPECT_EQ(SetVideoGeometry(video.r.handle, display.d.get(), round, round, 32 + round, 24, round % 4), 0);
    }
    SetVideoEngineVolume(video.r.handle, 64 - round);
    display.Drain();
    GetVideoPosition(video.r.handle);
    StopVideoEngine(video.r.handle, true);
    // Played again after a stop, it starts from its beginning.
    if (round % 4 == 1) {
      ASSERT_EQ(StartVideoThreads(video.r.handle, WithSound(display.d.get())), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The sound did play: the first frame's value (8 in the high byte) is
  // among what the device received.
  const std::vector<int16_t> heard = Heard();
  EXPECT_NE(std::find(heard.begin(), heard.end(), int16_t{0x0800}), heard.end());
  std::remove(path.c_str());
}

// Started again and again: the video server converts the first picture
// into the slot the refresh thread looks at while it waits for one, and
// that slot is the server's alone until the picture is queued (the thread
// sanitizer's tree runs this).
TEST_F(VideoWithSound, TheFirstPictureIsTheServersUntilItIsQueued) {
  ovt::CdxlSpec spec;
  spec.frames = 40;
  spec.soundBytes = 64;
  const std::string path = WriteVideo("first_pictures", spec);
  TestDisplay display;
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  for (int start = 0; start < 200; ++start) {
    ASSERT_EQ(StartVideoThreads(video.r.handle, WithSound(display.d.get())), 0);
    EXPECT_FALSE(display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 0; }).empty()) << start;
    StopVideoEngine(video.r.handle, true);
  }
  std::remove(path.c_str());
}

// The picture a paused video shows (the one the video group paints then).
int PausedFrame(VideoObject* v) {
  const PictureEntry& e = v->pictures[v->lastShownIndex.load()];
  return e.pixels != nullptr ? FrameOf(e.pixels[40] & 0xFFFFFF) : -1;
}

// A device that takes its first buffer and then plays nothing holds every
// picture back. Every control returns at once all the same, timed from its
// call: a pause pauses on the first picture at the start, seeks and a pause
// after them pause on the picture sought, new sizes playing and paused, and
// the stop.
TEST_F(VideoWithSound, ControlsReturnAtOnceOnADeviceThatPlaysNothing) {
  test::SimDevice::Get().stalled = true;
  const std::string path = WriteVideo("stalled", LongSoundClip());
  TestDisplay display;
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  VideoHandle* h = video.r.handle;
  ASSERT_EQ(StartVideoThreads(h, WithSound(display.d.get())), 0);
  display.DrainUntil([](uint32_t) { return false; }, 200);
  int paused_first = -1, paused_sought = -1;
  int32_t position_first = -1, position_sought = -1;
  {
    test::TimedControls controls;
    controls("PauseVideo", [&] { PauseVideoEngine(h); });
    paused_first = PausedFrame(video.v());
    position_first = GetVideoPosition(h);
    controls("ResumeVideo", [&] { ResumeVideoEngine(h); });
    controls("SeekVideo", [&] { EXPECT_EQ(SeekVideoEngine(h, 1000), 0); });
    controls("SeekVideo right after", [&] { EXPECT_EQ(SeekVideoEngine(h, 750), 0); });
    display.DrainUntil([](uint32_t) { return false; }, 100);
    controls("PauseVideo after a seek", [&] { PauseVideoEngine(h); });
    controls("SeekVideo while paused", [&] { EXPECT_EQ(SeekVideoEngine(h, 500), 0); });
    paused_sought = PausedFrame(video.v());
    position_sought = GetVideoPosition(h);
    controls("SetVideoSize while paused", [&] { EXPECT_EQ(SetVideoGeometry(h, display.d.get(), 0, 0, 96, 72, 0), 0); });
    controls("ResumeVideo after a seek", [&] { ResumeVideoEngine(h); });
    display.DrainUntil([](uint32_t) { return false; }, 100);
    controls("SetVideoSize", [&] { EXPECT_EQ(SetVideoGeometry(h, display.d.get(), 0, 0, 64, 48, 0), 0); });
    controls("StopVideo", [&] { StopVideoEngine(h, true); });
    for (const auto& [what, seconds, stalled] : controls.Took()) EXPECT_LT(seconds, 0.25 + stalled) << what;
  }
  EXPECT_EQ(paused_first, 0);
  EXPECT_EQ(position_first, 0);
  EXPECT_EQ(paused_sought, 10);
  EXPECT_EQ(position_sought, 500);
  std::remove(path.c_str());
}

// The picture of the place sought is painted at once while the device
// plays no sound of the video yet (the audio server has not handed its
// first sound over: here the ring is held from the start, as a thread kept
// from running holds it), and right after a second seek while the device
// plays out what it held of the place before: a pause then is at that
// place, not where the sound of the place before stood, and the video
// stays there once resumed until the place's sound is heard. One seek and
// two in a row on the sound not handed over, two on a device that plays.
TEST_F(VideoWithSound, APauseOnThePictureOfAPlaceSoughtIsAtThatPlace) {
  struct Case {
    bool sound_held;
    std::vector<int32_t> seeks;
  };
  const std::vector<Case> cases = {{true, {1000}}, {true, {1000, 1500}}, {false, {1000, 1500}}};
  for (const auto& [sound_held, seeks] : cases) {
    SCOPED_TRACE(std::to_string(seeks.size()) + " seeks" + (sound_held ? ", no sound handed over" : ""));
    test::SimDevice& device = test::SimDevice::Get();
    device.Reset();
    device.can_pause = true;
    const std::string path = WriteVideo("pause_sought", LongSoundClip());
    TestDisplay display;
    OpenVideo video(path);
    ASSERT_NE(video.r.handle, nullptr);
    VideoHandle* h = video.r.handle;
    // The audio server hands its first sound over under the ring's lock: a
    // start whose server was quicker than the hold is made again.
    VideoAudioRing* ring = nullptr;
    for (int start = 0; start < 20 && ring == nullptr; ++start) {
      ASSERT_EQ(StartVideoThreads(h, WithSound(display.d.get())), 0);
      if (!sound_held) break;
      OSLockMutex(video.v()->audioRing->lock);
      if (video.v()->sound.ring.load() == nullptr) {
        ring = video.v()->audioRing;
        break;
      }
      OSUnlockMutex(video.v()->audioRing->lock);
      StopVideoEngine(h, false);
    }
    ASSERT_EQ(ring != nullptr, sound_held);
    const int first = sound_held ? 0 : 2;
    ASSERT_FALSE(display.DrainUntil([first](uint32_t c) { return FrameOf(c) == first; }).empty());
    for (const int32_t ms : seeks) ASSERT_EQ(SeekVideoEngine(h, ms), 0);
    const int32_t place = seeks.back();
    const std::vector<uint32_t> shown =
        display.DrainUntil([place](uint32_t c) { return FrameOf(c) == place / 50; });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(FrameOf(shown.back()), place / 50);
    PauseVideoEngine(h);
    EXPECT_EQ(PausedFrame(video.v()), place / 50);
    EXPECT_EQ(GetVideoPosition(h), place) << "paused";
    ResumeVideoEngine(h);
    if (sound_held) {
      EXPECT_EQ(GetVideoPosition(h), place) << "resumed, the sound of the place not heard";
      OSUnlockMutex(ring->lock);
    }
    StopVideoEngine(h, true);
    std::remove(path.c_str());
  }
}

// A device that can pause keeps its stream across a pause: it is paused and
// played on, not dropped; a seek keeps it as well (what it holds of the
// place before plays out), and the sound of the place sought plays on it.
// One that cannot pause is dropped (and prepared anew) for the pause only,
// and its sound plays on.
TEST_F(VideoWithSound, PauseAndSeekKeepTheStreamOfADeviceThatCanPause) {
  for (const bool can_pause : {true, false}) {
    SCOPED_TRACE(can_pause ? "can pause" : "cannot pause");
    test::SimDevice& device = test::SimDevice::Get();
    device.Reset();
    device.can_pause = can_pause;
    const ovt::CdxlSpec spec = DistinctSoundClip();
    const std::string path = WriteVideo("keeps", spec);
    TestDisplay display;
    OpenVideo video(path);
    ASSERT_NE(video.r.handle, nullptr);
    VideoHandle* h = video.r.handle;
    ASSERT_EQ(StartVideoThreads(h, WithSound(display.d.get())), 0);
    display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 3; });
    PauseVideoEngine(h);
    display.DrainUntil([](uint32_t) { return false; }, 100);
    ResumeVideoEngine(h);
    display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 8; });
    ASSERT_EQ(SeekVideoEngine(h, 2000), 0);
    const std::vector<uint32_t> after = display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 43; });
    ASSERT_FALSE(after.empty());
    EXPECT_GE(FrameOf(after.back()), 43);
    {
      // One stream took all the sound; the other stood ready, unused.
      std::lock_guard hold(device.mutex);
      EXPECT_EQ(std::count_if(device.pcms.begin(), device.pcms.end(),
                              [](const test::SimPcm* p) { return p->written_frames > 0; }),
                1);
    }
    if (can_pause) {
      EXPECT_EQ(device.drops.load(), 0);
      EXPECT_EQ(device.pauses.load(), 1);
      EXPECT_EQ(device.unpauses.load(), 1);
    } else {
      EXPECT_EQ(device.drops.load(), 1);
      EXPECT_EQ(device.pauses.load(), 0);
    }
    StopVideoEngine(h, true);
    // The sound of frame 42, after the seek, was played.
    const std::vector<int16_t> heard = Heard();
    EXPECT_NE(std::find(heard.begin(), heard.end(), static_cast<int16_t>(ovt::DistinctSoundValue(42) * 256)), heard.end());
    std::remove(path.c_str());
  }
}

// The picture of a place sought while the device plays comes with its
// sound, however late that sound reaches the device: here the ring that
// carries it is held for 300 ms after the seek (as a thread kept from
// running holds it), and the device plays out what it held of the place
// before and runs dry meanwhile. The picture waits for the sound rather
// than for the end of what the device held at the seek.
TEST_F(VideoWithSound, ThePictureOfAPlaceSoughtWaitsForItsSoundToReachTheDevice) {
  const ovt::CdxlSpec spec = DistinctSoundClip();
  const std::string path = WriteVideo("late_sound", spec);
  TestDisplay display;
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  VideoHandle* h = video.r.handle;
  ASSERT_EQ(StartVideoThreads(h, WithSound(display.d.get())), 0);
  const std::vector<uint32_t> before = display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 10; });
  ASSERT_FALSE(before.empty());
  ASSERT_GE(FrameOf(before.back()), 10);
  VideoAudioRing* ring = video.v()->sound.ring.load();
  ASSERT_NE(ring, nullptr);
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    OSLockMutex(ring->lock);
    holding.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    OSUnlockMutex(ring->lock);
  });
  while (!holding.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int16_t sound_of_place = static_cast<int16_t>(ovt::DistinctSoundValue(40) * 256);
  const auto device_took_it = [&] {
    const std::vector<int16_t> heard = Heard();
    return std::find(heard.begin(), heard.end(), sound_of_place) != heard.end();
  };
  const auto sought = Clock::now();
  ASSERT_EQ(SeekVideoEngine(h, 2000), 0);
  bool with_its_sound = false;
  double shown_after = -1;
  display.DrainUntil([&](uint32_t c) {
    if (FrameOf(c) < 40) return false;
    shown_after = std::chrono::duration<double>(Clock::now() - sought).count();
    with_its_sound = device_took_it();
    return true;
  });
  holder.join();
  EXPECT_GE(shown_after, 0) << "no picture of the place";
  EXPECT_TRUE(with_its_sound) << "the picture of the place came " << shown_after
                              << " s after the seek, before the device took its sound";
  StopVideoEngine(h, true);
  std::remove(path.c_str());
}

// A device whose stream had not started yet when the video paused (it
// starts late, its buffer full of the place before) holds that sound all
// the same: a seek made while paused makes its stream anew, and nothing of
// the place before is played after the resume, however late it starts.
TEST_F(VideoWithSound, ASeekWhilePausedDropsTheSoundOfADeviceThatHadNotStarted) {
  test::SimDevice& device = test::SimDevice::Get();
  device.can_pause = true;
  device.hold_first_start = true;
  const ovt::CdxlSpec spec = DistinctSoundClip();
  const std::string path = WriteVideo("late_start", spec);
  TestDisplay display;
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  VideoHandle* h = video.r.handle;
  ASSERT_EQ(StartVideoThreads(h, WithSound(display.d.get())), 0);
  // The device has taken sound of the start, and has not started.
  ASSERT_TRUE(WaitForDevice([&] { return !device.pcms.empty() && device.pcms[0]->written_frames > 0; }));
  test::SimPcm* first = device.pcms[0];
  PauseVideoEngine(h);
  ASSERT_EQ(SeekVideoEngine(h, 2000), 0);
  // The stream made anew, if it is, before the device starts.
  WaitForDevice([&] { return device.pcms.size() > 1 && first->closed.load(); });
  {
    std::lock_guard hold(device.mutex);
    if (!first->closed.load()) test::StartPcm(first);
  }
  ResumeVideoEngine(h);
  const std::vector<uint32_t> after = display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 43; });
  ASSERT_FALSE(after.empty());
  StopVideoEngine(h, true);
  // What each stream played: nothing of frames 0 to 39, and the sound of
  // frame 42.
  std::vector<int> played;
  {
    std::lock_guard hold(device.mutex);
    for (const test::SimPcm* p : device.pcms) {
      for (const int frame : FramesPlayed(p, 60)) {
        if (std::find(played.begin(), played.end(), frame) == played.end()) played.push_back(frame);
      }
    }
  }
  for (const int frame : played) EXPECT_GE(frame, 40) << "the sound of frame " << frame << " played after the seek";
  EXPECT_NE(std::find(played.begin(), played.end(), 42), played.end());
  std::remove(path.c_str());
}

// Resumed on a device that says for 30 ms that it holds nothing (as
// PulseAudio's plugin does until its server next asks for sound) and that
// started late (as an idle sink does), so that what it took is no measure
// of what it played: the sound heard goes on from where it paused no
// faster than time goes on, and never goes back, so it is never ahead of
// what the device played.
TEST_F(VideoWithSound, TheSoundHeardAfterAResumeGoesOnFromWhereItPaused) {
  test::SimDevice& device = test::SimDevice::Get();
  device.can_pause = true;
  device.hold_first_start = true;
  device.stale_after_resume = std::chrono::milliseconds(30);
  const ovt::CdxlSpec spec = DistinctSoundClip();
  const std::string path = WriteVideo("stale_resume", spec);
  TestDisplay display;
  OpenVideo video(path);
  ASSERT_NE(video.r.handle, nullptr);
  VideoHandle* h = video.r.handle;
  ASSERT_EQ(StartVideoThreads(h, WithSound(display.d.get())), 0);
  ASSERT_TRUE(WaitForDevice([&] { return !device.pcms.empty() && device.pcms[0]->written_frames > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard hold(device.mutex);
    test::StartPcm(device.pcms[0]);
  }
  ASSERT_GE(FrameOf(display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 20; }).back()), 20);
  PauseVideoEngine(h);
  const double paused_at = HeardAudioClock(video.v());
  display.DrainUntil([](uint32_t) { return false; }, 100);
  const auto resumed = Clock::now();
  ResumeVideoEngine(h);
  double most_ahead = 0, heard = paused_at;
  for (double since = 0; since < 0.1;) {
    heard = HeardAudioClock(video.v());
    // Read after the clock: the device cannot have played longer.
    since = std::chrono::duration<double>(Clock::now() - resumed).count();
    most_ahead = std::max(most_ahead, heard - paused_at - since);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LT(most_ahead, 0.005) << "the sound heard ran ahead of the time since the resume from " << paused_at;
  EXPECT_GT(heard, paused_at) << "the sound heard stood after the resume";
  StopVideoEngine(h, true);
  std::remove(path.c_str());
}

// Paused at 1.5 s, sought to 4 s 0.1 s later and resumed 0.3 s after that,
// on a machine that keeps the sound from moving meanwhile: the sound
// server does not answer an open from the seek until 0.1 s after the
// resume (none is needed: the stream that stood ready takes the place of
// the one paused at), or the mixer does not run from the pause until then.
// The stream paused at plays nothing more, neither what it held of the
// place paused at nor the sound of the place sought, and the place sought
// plays on the new stream with its pictures.
TEST_F(VideoWithSound, NothingOfThePlacePausedAtPlaysAfterAPausedSeekWhateverTheSoundWasKeptFrom) {
  enum class Held { kOpen, kMixer };
  for (const Held held : {Held::kOpen, Held::kMixer}) {
    SCOPED_TRACE(held == Held::kOpen ? "the opens held" : "the mixer held");
    test::SimDevice& device = test::SimDevice::Get();
    device.Reset();
    device.can_pause = true;
    ovt::CdxlSpec spec = DistinctSoundClip();
    spec.frames = 120;
    const std::string path = WriteVideo("paused_seek_held", spec);
    TestDisplay display;
    OpenVideo video(path);
    ASSERT_NE(video.r.handle, nullptr);
    VideoHandle* h = video.r.handle;
    ASSERT_EQ(StartVideoThreads(h, WithSound(display.d.get())), 0);
    ASSERT_GE(FrameOf(display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 30; }).back()), 30);
    PauseVideoEngine(h);
    if (held == Held::kMixer) {
      StopAudioThread();
    }
    test::SimPcm* paused_at = nullptr;
    long played = 0, written = 0;
    {
      std::lock_guard hold(device.mutex);
      // The first stream took the sound; the other stands ready.
      ASSERT_EQ(device.pcms.size(), 2u);
      ASSERT_EQ(device.pcms[1]->written_frames.load(), 0);
      paused_at = device.pcms[0];
      played = paused_at->Played();
      written = paused_at->written_frames;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (held == Held::kOpen) device.hold_opens = true;
    ASSERT_EQ(SeekVideoEngine(h, 4000), 0);
    if (held == Held::kOpen) {
      // The stream that stood ready beside it takes the place of the one
      // paused at: nothing waits for an open.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(device.opens_held.load(), 0) << "the stream for the place sought waits for its open";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ResumeVideoEngine(h);
    display.DrainUntil([](uint32_t) { return false; }, 100);
    device.hold_opens = false;
    if (held == Held::kMixer) {
      ASSERT_EQ(StartAudioThread(), 0);
    }
    const std::vector<uint32_t> after = display.DrainUntil([](uint32_t c) { return FrameOf(c) >= 83; });
    ASSERT_FALSE(after.empty());
    EXPECT_GE(FrameOf(after.back()), 83);
    StopVideoEngine(h, true);
    std::lock_guard hold(device.mutex);
    EXPECT_EQ(paused_at->Played(), played) << "the stream paused at played on after the seek";
    EXPECT_EQ(paused_at->written_frames.load(), written) << "sound went to the stream paused at after the seek";
    bool place_played = false;
    for (size_t p = 1; p < device.pcms.size(); ++p) {
      const std::vector<int> played_anew = FramesPlayed(device.pcms[p], 120);
      place_played = place_played || std::find(played_anew.begin(), played_anew.end(), 81) != played_anew.end();
    }
    EXPECT_TRUE(place_played) << "the sound of frame 81 was not played on a new stream";
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace ov
