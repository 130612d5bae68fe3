// The mixer over a simulated device that takes frames at a real-time pace:
// what each PCM receives, volume scaling, the loop timers and the end of a
// sample; and the PCM set-up's byte order and failing steps.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "media/audio/alsa_mixer.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_events.h"
#include "media/simulated_alsa.h"
#include "os/os_memory.h"
#include "core/errors.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "support/run_delays.h"

namespace ov {
namespace {

using Clock = std::chrono::steady_clock;

// One popped audio event. `position` is the engine's own figure, in ms of play, while `ms` is when
// the test saw the event, so the two can be checked against each other.
struct Timed {
  int32_t type;
  int32_t count;
  int64_t position;
  long ms;
};

// Runs the whole engine on the simulated ALSA functions. A test makes a sample, starts a channel,
// lets StartPreparedChannels set it going, and then watches the event queue or the bytes the
// simulated PCM recorded.
class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SimDevice::Get().Reset();
    // The simulated functions and the channel option are process-wide and must be set before
    // InitAudio brings the engine up on them; TearDown puts both back for the tests that follow.
    SetAlsaFunctionsForTesting(test::SimulatedAlsa());
    ASSERT_EQ(InitAudioLocks(), 0);
    SetAudioChannelOption(4);
    ASSERT_EQ(InitAudio(nullptr, 0), 0);
    SetAudioEventHandlerFlag("onsampleloop", 1);
    SetAudioEventHandlerFlag("onsampleend", 1);
  }
  // The order matters: channels are stopped and the engine shut down while the simulated functions
  // are still installed, and the samples are freed only when no channel can be reading them. The
  // device is reset last, which ends the use of its recorded PCMs.
  void TearDown() override {
    StopSampleChannels(nullptr);
    CloseAudioDevice();
    ShutdownAudio();
    SetAudioChannelOption(0);
    SetAlsaFunctionsForTesting(nullptr);
    for (SampleBuffer* s : samples_) FreeSampleBuffer(s);
    test::SimDevice::Get().Reset();
  }
  // Gives a sample with a known byte pattern; 1600 frames of 16-bit mono make 3200 bytes. The
  // fixture keeps the buffer and frees it in TearDown, so a test must not free it.
  SampleBuffer* Sample(uint32_t frames, int32_t code, uint32_t rate) {
    const uint32_t bytes = frames * SampleFormatBytes(code);
    auto* data = static_cast<uint8_t*>(OSAlloc(bytes, 0));
    for (uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 5 + 3);
    SampleBuffer* b = nullptr;
    NewSampleBuffer(data, frames, rate, code, &b, nullptr);
    samples_.push_back(b);
    return b;
  }
  // Events as they arrive, with their arrival time after `start`.
  std::vector<Timed> Collect(size_t wanted, Clock::time_point start, int limit_ms = 3000) {
    std::vector<Timed> out;
    // The limit counts from `start`, not from this call, so an early `start` leaves less time to
    // wait. On a timeout the list is shorter than `wanted`, which is why callers check its size
    // first.
    while (out.size() < wanted && Clock::now() - start < std::chrono::milliseconds(limit_ms)) {
      int32_t type, count;
      ObjectID owner;
      int64_t position;
      if (PopAudioEvent(&type, &owner, &position, &count)) {
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        out.push_back({type, count, position, ms});
      } else {
        // Polling adds up to about 2 ms, or more on a busy machine, to the arrival times.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return out;
  }
  std::vector<SampleBuffer*> samples_;
  // How long a busy machine kept the mixer's and the test's threads from
  // running.
  test::WaitWatch waits_{getpid()};
};

// Three passes give a loop event at the start of each, counted 1 to 3, and one end event that
// repeats the count 3. With 1600 frames at 8000 Hz they fall due at 0, 200, 400 and 600 ms.
TEST_F(Mixer, LoopEventsArriveWhenTheCardReachesEachPass) {
  SampleBuffer* s = Sample(1600, SAMPLEFMT_S16_MONO, 8000);  // 200 ms a pass
  const double begun = test::MonotonicNow();
  const auto start = Clock::now();
  ASSERT_EQ(StartSampleChannel(s, ObjectID{5, nullptr}, 8000, 64, 128, -1, 3), 0);
  StartPreparedChannels();
  std::vector<Timed> events = Collect(4, start);
  ASSERT_EQ(events.size(), 4u);
  const int32_t types[] = {AUDIOEVENT_SAMPLELOOP, AUDIOEVENT_SAMPLELOOP, AUDIOEVENT_SAMPLELOOP, AUDIOEVENT_SAMPLEEND};
  const long due[] = {0, 200, 400, 600};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].type, types[i]) << i;
    EXPECT_EQ(events[i].count, i < 3 ? i + 1 : 3) << i;
    EXPECT_EQ(events[i].position, due[i]) << i;
    // Within the device's 100 ms buffer of the card's time (and CI's
    // jitter), later by as long as the threads were kept from running.
    const double stalled = waits_.Stalled(begun, begun + events[i].ms / 1000.0 + 0.005);
    // For the third event, due at 400 ms, this accepts 280 to 800 ms, plus the time stalled.
    EXPECT_GE(events[i].ms, due[i] - 120) << i;
    EXPECT_LE(events[i].ms, due[i] + 400 + 1000 * stalled) << i;
  }
  test::SimPcm* pcm = test::SimDevice::Get().pcms.at(0);
  // The PCM is dropped right after the end event is posted, and stands
  // until the next one is open beside it.
  for (int i = 0; i < 1000 && test::SimDevice::Get().drops.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // An exact size, 9600 bytes, shows that no silence was added and no pass cut short or repeated.
  ASSERT_EQ(pcm->bytes.size(), 3u * 3200);
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(0, std::memcmp(pcm->bytes.data() + pass * 3200, s->data, 3200));
  EXPECT_EQ(pcm->format, kPcmFormatS16LE);
  EXPECT_EQ(pcm->rate, 8000u);
  EXPECT_EQ(test::SimDevice::Get().drops.load(), 1);
  EXPECT_FALSE(pcm->closed);
  // The channel is free for reuse although its old PCM is still open; starting the next sample
  // opens a second PCM and closes the first.
  EXPECT_EQ(FindFreeChannel(), 0);
  ASSERT_EQ(StartSampleChannel(s, ObjectID{6, nullptr}, 8000, 64, 128, -1, 0), 0);
  StartPreparedChannels();
  EXPECT_TRUE(pcm->closed);
  EXPECT_FALSE(test::SimDevice::Get().pcms.at(1)->closed);
}

// After the stop, 300 ms are spent emptying the queue, then 400 ms must pass without an event.
// That is four passes of 100 ms, so a timer left running would show.
TEST_F(Mixer, FreeingAChannelCancelsItsLoopTimers) {
  SampleBuffer* s = Sample(800, SAMPLEFMT_U8_MONO, 8000);  // 100 ms a pass
  const auto start = Clock::now();
  ASSERT_EQ(StartSampleChannel(s, ObjectID{5, nullptr}, 8000, 64, 128, -1, 0), 0);
  StartPreparedChannels();
  std::vector<Timed> first = Collect(1, start);
  ASSERT_EQ(first.size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  StopSampleChannels(s);
  Collect(10, Clock::now(), 300);  // what was due before the stop
  EXPECT_TRUE(Collect(1, Clock::now(), 400).empty());
}

TEST_F(Mixer, VolumeScalesAsTheDeviceReceivesIt) {
  test::SimDevice::Get().unpaced = true;
  SampleBuffer* s = Sample(4, SAMPLEFMT_S16_MONO, 8000);
  const int16_t values[4] = {1000, -1000, 32767, -32768};
  // Replaces the pattern with values at both ends of the 16-bit range; 4 frames of 2 bytes are the
  // 8 bytes copied.
  std::memcpy(s->data, values, 8);
  ASSERT_EQ(StartSampleChannel(s, ObjectID{1, nullptr}, 8000, 32, 128, -1, 1), 0);
  StartPreparedChannels();
  const auto start = Clock::now();
  while (test::SimDevice::Get().pcms.at(0)->written_frames < 4 && Clock::now() - start < std::chrono::seconds(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int16_t got[4];
  std::memcpy(got, test::SimDevice::Get().pcms.at(0)->bytes.data(), 8);
  EXPECT_EQ(got[0], 500);
  EXPECT_EQ(got[1], -500);
  // Volume 32 of 64 halves each value: 32767 gives 16383.5, cut to 16383, while -32768 halves
  // exactly.
  EXPECT_EQ(got[2], 16383);
  EXPECT_EQ(got[3], -16384);
}

// The device never makes the mixer wait here, so only the mixer's own clock can hold the writes
// back.
TEST_F(Mixer, ADeviceThatTakesEverythingIsFedAtTheClocksPace) {
  test::SimDevice::Get().unpaced = true;
  SampleBuffer* s = Sample(8000, SAMPLEFMT_S16_MONO, 8000);  // one second
  ASSERT_EQ(StartSampleChannel(s, ObjectID{1, nullptr}, 8000, 64, 128, -1, 1), 0);
  const auto start = Clock::now();
  StartPreparedChannels();
  // The first write, however long a busy machine keeps the mixer from
  // running, and 200 ms after it.
  const test::SimPcm* pcm = test::SimDevice::Get().pcms.at(0);
  while (pcm->written_frames.load() == 0 && Clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The count is read before the clock, so the time measured covers everything counted.
  const long written = pcm->written_frames.load();
  // As many frames as the time since the start, 5 % ahead, plus the 100 ms
  // buffer, with room for a slow test machine; never the whole second at
  // once.
  const double slept = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(written, 0);
  // After 0.2 s the limit is 1680 + 800 + 1520 = 4000 frames, half of the sample.
  EXPECT_LT(written, static_cast<long>(8000 * 1.05 * slept) + 800 + 1520) << "after " << slept << " s";
}

TEST(MixerScaling, UnsignedBytesKeepSilenceAndBigEndianDataIsSwappedAroundTheScale) {
  const uint8_t u8[3] = {128, 255, 0};
  uint8_t out[4];
  ScalePCMFrames(u8, 3, 32, SAMPLEFMT_U8_MONO, 0, out);
  // Unsigned bytes are scaled around 128, not 0: 255 is 127 above it, half of that is 63, giving
  // 191; 0 is 128 below, giving 64.
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[1], 191);
  EXPECT_EQ(out[2], 64);
  const uint8_t be[2] = {0x03, 0xE8};  // 1000 big-endian
  ScalePCMFrames(be, 1, 16, SAMPLEFMT_S16_MONO, SAMPLEFLAG_SIGNED | SAMPLEFLAG_BIGENDIAN, out);
  EXPECT_EQ(out[0], 0x00);
  // A quarter of 1000 is 250, which fits the low byte; big-endian output puts that byte second.
  EXPECT_EQ(out[1], 250);
  const uint8_t s8[2] = {0x80, 0x7F};
  ScalePCMFrames(s8, 2, 32, SAMPLEFMT_S8_MONO, SAMPLEFLAG_SIGNED, out);
  EXPECT_EQ(static_cast<int8_t>(out[0]), -64);
  EXPECT_EQ(static_cast<int8_t>(out[1]), 63);
}

TEST(MixerSetup, ByteOrderFollowsTheDataAndFailingStepsAreNumbered) {
  EXPECT_EQ(AlsaFormatFor({16, 2, 1, kNative16Flags}), kHostBigEndian ? kPcmFormatS16BE : kPcmFormatS16LE);
  EXPECT_EQ(AlsaFormatFor({16, 2, 1, SAMPLEFLAG_SIGNED | SAMPLEFLAG_BIGENDIAN}), kPcmFormatS16BE);
  // With neither flag set, 16-bit data counts as unsigned and little-endian.
  EXPECT_EQ(AlsaFormatFor({16, 2, 1, 0}), kPcmFormatU16LE);
  EXPECT_EQ(AlsaFormatFor({8, 1, 1, 0}), kPcmFormatU8);
  EXPECT_EQ(AlsaFormatFor({8, 1, 1, SAMPLEFLAG_SIGNED}), kPcmFormatS8);
  test::SimDevice::Get().Reset();
  SetAlsaFunctionsForTesting(test::SimulatedAlsa());
  // The set-up fails at step 3 after the PCM was opened. The step number must reach the error
  // text, and the half-configured PCM must be closed again.
  test::SimDevice::Get().fail_step = 3;
  snd_pcm_t* pcm = nullptr;
  EXPECT_EQ(OpenConfiguredPCM("default", {16, 2, 1, kNative16Flags}, 8000, &pcm, nullptr), ERR_ALSAPCM);
  char text[1024];
  EXPECT_STREQ(GetErrorText(ERR_ALSAPCM, text, sizeof text), "Error configuring ALSA PCM output stream! (#3)");
  EXPECT_TRUE(test::SimDevice::Get().pcms.at(0)->closed);
  // This test has no fixture, so it takes the simulated functions out itself.
  SetAlsaFunctionsForTesting(nullptr);
  test::SimDevice::Get().Reset();
}

TEST(MixerRecovery, ASuspendedDeviceIsRetriedWithoutSleeping) {
  test::SimDevice::Get().Reset();
  SetAlsaFunctionsForTesting(test::SimulatedAlsa());
  // Only the mixer's locks are created, not the engine, so no mixer thread touches the channel and
  // RecoverPCM can be called directly.
  ASSERT_EQ(NewMixerLocks(), 0);
  snd_pcm_t* pcm = nullptr;
  ASSERT_EQ(OpenConfiguredPCM("default", {8, 1, 1, 0}, 8000, &pcm, nullptr), 0);
  // Resuming keeps failing, so both recovery calls meet a device that has not come back.
  test::P(pcm)->resume_answer = -11;
  AudioChannel channel{};
  channel.pcm = pcm;
  const auto start = Clock::now();
  // RecoverPCM runs with the channel lock held, where a sleep would hold up whoever else needs the
  // lock.
  OSLockMutex(ChannelLock());
  RecoverPCM(&channel, -86);
  RecoverPCM(&channel, -86);
  OSUnlockMutex(ChannelLock());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
  // Instead of waiting, the recovery leaves a time in the future on the channel for the next try.
  EXPECT_GT(channel.resumeRetryUs, AudioNowUs());
  FreeMixerLocks();
  SetAlsaFunctionsForTesting(nullptr);
  test::SimDevice::Get().Reset();
}

}  // namespace
}  // namespace ov
