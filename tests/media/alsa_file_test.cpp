// The real libasound through ALSA's file plugin into a null sink, set up in
// a private HOME: the bytes the player sent, exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "media/audio/alsa_library.h"
#include "media/audio/alsa_mixer.h"
#include "media/audio/audio_engine.h"
#include "media/audio_test_support.h"
#include "os/os_memory.h"
#include "os/os_test_support.h"

namespace ov {
namespace {

// Plays two passes of a stereo sample through the real library and compares the captured file with
// the sample, pass by pass. The volume of 64 is full scale, so the bytes must come through
// unscaled: 2205 frames of 4 bytes are 8820 a pass, 17640 in all.
TEST(AlsaFilePlugin, APlayedSampleReachesTheFileByteForByte) {
  test::TempDir home;
  const std::string capture = home / "capture.raw";
  std::ofstream(home / ".asoundrc") << "pcm.!default { type file; slave.pcm \"null\"; file \"" << capture
                                    << "\"; format \"raw\" }\n";
  // libasound looks up .asoundrc under HOME, so both must be in place before the library is loaded
  // and opens its default PCM.
  setenv("HOME", home.path().c_str(), 1);
  if (!LoadAlsaLibrary()) GTEST_SKIP() << "libasound.so.2 is not installed";
  ASSERT_EQ(InitAudioLocks(), 0);
  ASSERT_EQ(InitAudio(nullptr, 0), 0);
  const uint32_t frames = 2205;  // 50 ms of 16-bit stereo at 44.1 kHz
  auto* data = static_cast<uint8_t*>(OSAlloc(frames * 4, 0));
  for (uint32_t i = 0; i < frames * 4; ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  SampleBuffer* s = nullptr;
  NewSampleBuffer(data, frames, 44100, SAMPLEFMT_S16_STEREO, &s, nullptr);
  ASSERT_EQ(StartSampleChannel(s, ObjectID{1, nullptr}, 44100, 64, 128, -1, 2), 0);
  StartPreparedChannels();
  const auto start = std::chrono::steady_clock::now();
  // The 5 s limit turns a channel that never ends into a failed expectation instead of a hang.
  while (ChannelPlaysSampleBuffer(s) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(ChannelPlaysSampleBuffer(s));
  // The capture is read only after the PCM is closed, so that no output is still held back in a
  // buffer.
  CloseAudioDevice();
  ShutdownAudio();
  test::Bytes out = test::ReadFile(capture);
  ASSERT_EQ(out.size(), 2u * frames * 4);
  EXPECT_EQ(0, std::memcmp(out.data(), s->data, frames * 4));
  EXPECT_EQ(0, std::memcmp(out.data() + frames * 4, s->data, frames * 4));
  FreeSampleBuffer(s);
}

}  // namespace
}  // namespace ov
