// Musics on channels through the test audio adapter: a stream's halves
// refilled by its server thread across passes, the pause arithmetic of its
// position clock, a custom stream's queue, and a module's jumps and rewind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "media/adapter_fixture.h"
#include "media/audio/music_playback.h"
#include "media/audio/music_source.h"
#include "media/audio/protracker.h"
#include "media/audio/sound_source.h"
#include "media/audio_test_support.h"
#include "media/simulated_alsa.h"
#include "media/audio/sound_group.h"
#include "os/os_test_support.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using test::Bytes;
using test::TempDir;

class MusicOnAdapter : public AdapterEngine {
 protected:
  void TearDown() override {
    for (SoundObject* s : sounds_) {
      StopMusicChannel(1, s, 0, nullptr, nullptr);
      CloseSound(s);
    }
    AdapterEngine::TearDown();
  }
  // A WAVE stream of `frames` 16-bit mono frames at `rate`.
  SoundObject* Stream(uint32_t frames, uint32_t rate, Bytes* pcm) {
    pcm->clear();
    for (uint32_t i = 0; i < frames; ++i) test::PutLE16(*pcm, (i * 7919 + 17) & 0xFFFF);
    const std::string path = dir_ / ("s" + std::to_string(sounds_.size()) + ".wav");
    test::WriteFile(path, test::WaveSound(1, rate, 16, *pcm));
    SoundObject* s = nullptr;
    EXPECT_EQ(OpenSoundFile(path.c_str(), nullptr, nullptr, 0, 1, &s, nullptr), 0);
    sounds_.push_back(s);
    return s;
  }
  TempDir dir_;
  std::vector<SoundObject*> sounds_;
};

Bytes Repeat(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST_F(MusicOnAdapter, EveryPassFollowsTheLastWithoutGapOrStaleData) {
  // A stream that ends exactly at the end of a half is followed by one
  // frame of silence: the final half is never empty.
  const struct {
    uint32_t frames;
    int passes;
    size_t silent_frames;
  } cases[] = {{700, 3, 0}, {300, 5, 0}, {2500, 2, 1}, {2300, 2, 0}, {300, 1, 0}, {1000, 2, 1}};
  for (const auto& c : cases) {
    TempDir out;
    Bytes pcm;
    SoundObject* s = Stream(c.frames, 1000, &pcm);
    ASSERT_EQ(PlaySoundOnChannel(1, s, ObjectID{3, nullptr}, c.passes, 1, 64, nullptr), 0);
    PullToEnd(out.path(), 128);
    Bytes expected = Repeat(pcm, c.passes);
    expected.resize(expected.size() + 2 * c.silent_frames, 0);
    EXPECT_EQ(test::ReadFile(out / "channel0.raw"), expected) << c.frames << " x " << c.passes;
    const std::vector<Event> events = DrainEvents();
    EXPECT_EQ(events, (std::vector<Event>{{AUDIOEVENT_MUSICEND, 0, 0}})) << c.frames;
    StopMusicChannel(1, s, 0, nullptr, nullptr);
    EXPECT_FALSE(ChannelPlaysMusicSource(s));
  }
}

TEST_F(MusicOnAdapter, APauseTwoAndAHalfSecondsIntoATwoSecondStreamResumesHalfASecondIntoPassTwo) {
  Bytes pcm;
  SoundObject* s = Stream(2000, 1000, &pcm);
  ASSERT_EQ(PlaySoundOnChannel(1, s, ObjectID{1, nullptr}, 3, 1, 64, nullptr), 0);
  step_(nullptr, 10);
  ASSERT_NE(s->playStartUs.load(), 0);
  s->playStartUs.store(AudioNowUs() - 2500000);
  int32_t pass = 0;
  uint32_t position = 0;
  StopMusicChannel(1, s, 1, &pass, &position);
  EXPECT_EQ(pass, 2);
  EXPECT_NEAR(position, 500, 5);
  EXPECT_FALSE(ChannelPlaysMusicSource(s));
  // Resumed and paused again a second later: still pass 2, at 1.5 s.
  ASSERT_EQ(PlaySoundOnChannel(1, s, ObjectID{1, nullptr}, 3, pass, 64, nullptr), 0);
  step_(nullptr, 10);
  s->playStartUs.store(AudioNowUs() - 1000000);
  StopMusicChannel(1, s, 1, &pass, &position);
  EXPECT_EQ(pass, 2);
  EXPECT_NEAR(position, 1500, 5);
  // Nothing plays it now: a stop finds no channel and changes nothing.
  StopMusicChannel(1, s, 0, nullptr, nullptr);
  EXPECT_EQ(s->position, 1500u);
}

TEST_F(MusicOnAdapter, ACustomStreamPlaysItsQueueThenSilenceUntilItsEndMarker) {
  SoundObject* s = nullptr;
  ASSERT_EQ(NewCustomStream(nullptr, 1000, 1, &s), 0);  // MONO16
  sounds_.push_back(s);
  auto chunk = [&](const Bytes& data) {
    auto* c = static_cast<StreamChunk*>(OSAlloc(sizeof(StreamChunk) + data.size(), 1));
    new (c) StreamChunk{};
    c->data = data.empty() ? nullptr : reinterpret_cast<uint8_t*>(c + 1);
    if (!data.empty()) std::memcpy(c->data, data.data(), data.size());
    c->bytes = static_cast<uint32_t>(data.size());
    c->frames = static_cast<uint32_t>(data.size() / 2);
    AppendStreamChunk(s->custom, c);
  };
  Bytes first;
  for (int i = 0; i < 300; ++i) test::PutLE16(first, static_cast<uint32_t>(1000 + i));
  chunk(first);
  EXPECT_EQ(QueuedStreamFrames(s->custom), 300u);
  TempDir out;
  ASSERT_EQ(PlaySoundOnChannel(1, s, ObjectID{5, nullptr}, 1, 1, 64, nullptr), 0);
  for (int i = 0; i < 8; ++i) {
    WaitForServer(0);
    step_(out.path().c_str(), 250);  // 2000 frames: the queue, then silence
  }
  Bytes got = test::ReadFile(out / "channel0.raw");
  ASSERT_EQ(got.size(), 4000u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 600), first);
  EXPECT_EQ(Bytes(got.begin() + 600, got.end()), Bytes(3400, 0));
  EXPECT_TRUE(DrainEvents().empty());
  EXPECT_EQ(QueuedStreamFrames(s->custom), 0u);
  chunk({});
  PullToEnd(out.path(), 250);
  EXPECT_EQ(DrainEvents(), (std::vector<Event>{{AUDIOEVENT_MUSICEND, 0, 0}}));
}

// One pattern, song length 2 (positions 0 and 1 both play pattern 0),
// speed 1: a row every 960 frames.
Bytes SpeedOneModule() {
  Bytes m(1084 + 1024 + 256, 0);
  m[20 + 23] = 128;  // sample 1: 128 words
  m[20 + 25] = 64;
  m[20 + 29] = 128;  // looped whole
  m[950] = 2;
  std::memcpy(m.data() + 1080, "M.K.", 4);
  m[1084] = 0x01;  // row 0: period 428, sample 1, F01
  m[1085] = 0xAC;
  m[1086] = 0x1F;
  m[1087] = 0x01;
  for (int i = 0; i < 256; ++i) m[2108 + i] = (i / 8) % 2 ? 0x30 : 0xD0;
  return m;
}

TEST_F(MusicOnAdapter, AModuleJumpsWhenAskedAndAStopRewindsIt) {
  Bytes bytes = SpeedOneModule();
  auto* data = static_cast<uint8_t*>(OSAlloc(bytes.size(), 0));
  std::memcpy(data, bytes.data(), bytes.size());
  ModuleState* m = CreateModuleState(data, bytes.size(), 48000, true);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(PlaySoundOnChannel(2, m, ObjectID{2, nullptr}, 1, 1, 64, nullptr), 0);
  EXPECT_TRUE(ChannelPlaysMusicSource(m));
  step_(nullptr, 960 * 10 + 1);  // the tick of row 10 has run
  EXPECT_EQ(ModulePositionLocked(m, 2, 0), 0);
  EXPECT_EQ(ModulePositionLocked(m, 1, 0), 10);
  ModulePositionLocked(m, 0, 1);
  step_(nullptr, 960);
  EXPECT_EQ(ModulePositionLocked(m, 2, 0), 1);
  StopMusicChannel(2, m, 1, nullptr, nullptr);  // a pause keeps the position
  EXPECT_FALSE(ChannelPlaysMusicSource(m));
  EXPECT_EQ(ModulePositionLocked(m, 2, 0), 1);
  ASSERT_EQ(PlaySoundOnChannel(2, m, ObjectID{2, nullptr}, 1, 1, 64, nullptr), 0);
  StopMusicChannel(2, m, 0, nullptr, nullptr);
  EXPECT_EQ(ModulePositionLocked(m, 2, 0), 0);
  EXPECT_EQ(ModulePositionLocked(m, 1, 0), 0);
  FreeModuleState(m);
}

TEST_F(MusicOnAdapter, AModuleSourceOpensWholeAndAShortOneIsRefused) {
  const std::string good = dir_ / "song.mod";
  test::WriteFile(good, SpeedOneModule());
  MusicSourceInfo info{};
  ASSERT_EQ(OpenMusicSource(good.c_str(), nullptr, nullptr, 0, &info), 0);
  EXPECT_EQ(info.musicClass, 2);
  EXPECT_EQ(info.seekable, 0);
  EXPECT_STREQ(MusicFormatName(info.musicClass, info.source), "Protracker");
  EXPECT_EQ(GetMusicAttr(4, info.musicClass, info.source), 48000);
  EXPECT_EQ(GetMusicAttr(0, info.musicClass, info.source), -1);
  CloseMusicSource(info.musicClass, info.source);
  Bytes shortened = SpeedOneModule();
  shortened[952] = 3;  // names pattern 3: four patterns needed
  shortened.resize(1084 + 4095);
  const std::string bad = dir_ / "short.mod";
  test::WriteFile(bad, shortened);
  // A damaged file, as one with a wrong signature is.
  EXPECT_EQ(OpenMusicSource(bad.c_str(), nullptr, nullptr, 0, &info), ERR_OPENSOUND2);
}

// The inbuilt device over the simulated ALSA device: the decode thread
// feeds a stream across passes, the mixer ends it, posts its end and marks
// its music stopped.
TEST(MusicOnMixer, AStreamPlaysOutAndItsMusicIsMarkedStopped) {
  test::SimDevice::Get().Reset();
  test::SimDevice::Get().unpaced = true;
  SetAlsaFunctionsForTesting(test::SimulatedAlsa());
  ASSERT_EQ(InitAudioLocks(), 0);
  ASSERT_EQ(InitAudio(nullptr, 0), 0);
  SetAudioEventHandlerFlag("onmusicend", 1);
  TempDir dir;
  Bytes pcm;
  for (uint32_t i = 0; i < 700; ++i) test::PutLE16(pcm, (i * 40503 + 7) & 0xFFFF);
  const std::string path = dir / "s.wav";
  test::WriteFile(path, test::WaveSound(1, 2000, 16, pcm));
  SoundObject* s = nullptr;
  ASSERT_EQ(OpenSoundFile(path.c_str(), nullptr, nullptr, 0, 1, &s, nullptr), 0);
  auto* music = static_cast<MusicRecord*>(OSAlloc(sizeof(MusicRecord), 1));
  new (music) MusicRecord{};
  music->state.store(MUSIC_PLAYING);
  SetCurrentMusic(music);
  // 0.35 s three times: more than both halves, so the decode thread refills.
  ASSERT_EQ(PlaySoundOnChannel(1, s, ObjectID{4, nullptr}, 3, 1, 64, music), 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<Event> events;
  while (events.empty() && std::chrono::steady_clock::now() < limit) {
    events = DrainEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(events, (std::vector<Event>{{AUDIOEVENT_MUSICEND, 0, 0}}));
  for (int i = 0; i < 1000 && ChannelPlaysMusicSource(s); ++i) OSDelay(1);
  EXPECT_FALSE(ChannelPlaysMusicSource(s));
  EXPECT_EQ(music->state.load(), MUSIC_STOPPED);
  EXPECT_EQ(CurrentMusic(), nullptr);
  // The stream is dropped and stands until the device closes.
  test::SimPcm* out = test::SimDevice::Get().pcms.at(0);
  EXPECT_GE(test::SimDevice::Get().drops.load(), 1);
  EXPECT_EQ(out->bytes, Repeat(pcm, 3));
  CloseAudioDevice();
  EXPECT_TRUE(out->closed.load());
  ShutdownAudio();
  CloseSound(s);
  OSFree(music);
  SetAlsaFunctionsForTesting(nullptr);
  test::SimDevice::Get().Reset();
}

// A module whose channel 0 inverts one byte of its sample's loop on every
// row (funk at full speed, a row every 960 frames). The inbuilt device
// renders ahead from a private copy and moves the script's state by the
// clock; the sample bytes are shared, and only the copy may change them:
// what the device receives is then exactly what one replay of the module
// renders, also once the script's state follows the rows the copy played
// (the copy is a second and the device's buffer ahead: 64000 frames reach
// well past the first row the script's state plays).
TEST(MusicOnMixer, AModuleWithFunkSoundsAsOneReplayRendersIt) {
  Bytes bytes = SpeedOneModule();
  bytes[20 + 27] = 64;  // loop from byte 128, over 128 bytes
  bytes[20 + 29] = 64;
  bytes[1086] = 0x1E;  // row 0, channel 0: EFF instead of F01
  bytes[1087] = 0xFF;
  bytes[1084 + 6] = 0x0F;  // row 0, channel 1: F01
  bytes[1084 + 7] = 0x01;
  Bytes reference_data = bytes;
  ModuleState* reference = CreateModuleState(reference_data.data(), reference_data.size(), 48000, false);
  ASSERT_NE(reference, nullptr);
  constexpr uint32_t kFrames = 64000;
  Bytes expected(kFrames * 4);
  RenderModuleFrames(reference, expected.data(), kFrames);
  FreeModuleState(reference);

  test::SimDevice::Get().Reset();
  SetAlsaFunctionsForTesting(test::SimulatedAlsa());
  ASSERT_EQ(InitAudioLocks(), 0);
  ASSERT_EQ(InitAudio(nullptr, 0), 0);
  ModuleState* m = CreateModuleState(bytes.data(), bytes.size(), 48000, false);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(PlaySoundOnChannel(2, m, ObjectID{5, nullptr}, 0, 1, 64, nullptr), 0);
  test::SimPcm* out = test::SimDevice::Get().pcms.at(0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out->written_frames.load() < static_cast<long>(kFrames) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopMusicChannel(2, m, 0, nullptr, nullptr);
  ASSERT_GE(out->bytes.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out->bytes.begin()));
  CloseAudioDevice();
  ShutdownAudio();
  FreeModuleState(m);
  SetAlsaFunctionsForTesting(nullptr);
  test::SimDevice::Get().Reset();
}

}  // namespace
}  // namespace ov
