// The inbuilt readers and the WAVE writer on files the tests write byte by
// byte: what they deliver exactly, what they refuse, and what they make of
// files that lie about their sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "media/audio/audio_engine.h"
#include "media/audio/sound_formats.h"
#include "media/audio/sound_source.h"
#include "media/audio_test_support.h"
#include "os/os_memory.h"
#include "os/os_test_support.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using test::Bytes;
using test::TempDir;

// Values climb by 7 and wrap at 256, so Ramp(3, 3) is 3, 10, 17. Because 7 is odd, the pattern
// repeats only after 256 bytes, which makes a read that is shifted by a few bytes, or a swapped
// half, show up in the comparisons.
Bytes Ramp(size_t n, int start = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i * 7);
  return b;
}

// Owns the loaded buffer, so a test that leaves early through an ASSERT still releases it. The
// error starts at -1 so that a load that never ran can't pass for the success code 0.
struct Loaded {
  int32_t error = -1;
  SampleBuffer* buffer = nullptr;
  ~Loaded() { FreeSampleBuffer(buffer); }
};

// Keeps just the error code and the buffer; size, rate and format code go to locals, and the tests
// read those from the buffer instead. An earlier buffer in the same Loaded isn't freed here, so
// use a fresh one for a second successful load.
void Load(const std::string& path, Loaded* out) {
  uint32_t bytes = 0, rate = 0;
  int32_t code = 0;
  out->error = LoadSoundAsSample(path.c_str(), "", nullptr, &out->buffer, &bytes, &rate, &code, nullptr);
}

TEST(SoundFormats, StereoEightSvxDeliversLeftThenRightHalfUnsigned) {
  TempDir dir;
  // One body of 2000 signed bytes holds two halves of 1000, left channel first, which gives 1000
  // frames.
  Bytes body = Ramp(2000);
  test::WriteFile(dir / "s.8svx", test::IFFSound("8SVX", 8000, body, 6));
  Loaded l;
  Load(dir / "s.8svx", &l);
  ASSERT_EQ(l.error, 0);
  EXPECT_EQ(l.buffer->frames, 1000u);
  EXPECT_EQ(l.buffer->formatCode, SAMPLEFMT_U8_STEREO);
  EXPECT_EQ(l.buffer->rate, 8000u);
  for (uint32_t i = 0; i < 1000; ++i) {
    // Subtracting 128 modulo 256 turns a signed byte into an unsigned one. For i = 1 the left byte
    // 7 becomes 135, and the right byte at 1001, which is 95, becomes 223.
    ASSERT_EQ(l.buffer->data[2 * i], static_cast<uint8_t>(body[i] - 128)) << i;
    ASSERT_EQ(l.buffer->data[2 * i + 1], static_cast<uint8_t>(body[1000 + i] - 128)) << i;
  }
}

TEST(SoundFormats, SixteenSvxIsReadBigEndianIntoHostOrder) {
  TempDir dir;
  // Three big-endian values: an ordinary one whose bytes differ, the smallest and the largest. A
  // missing byte swap would change all three.
  Bytes body = {0x12, 0x34, 0x80, 0x00, 0x7F, 0xFF};
  test::WriteFile(dir / "s.16sv", test::IFFSound("16SV", 22050, body));
  Loaded l;
  Load(dir / "s.16sv", &l);
  ASSERT_EQ(l.error, 0);
  ASSERT_EQ(l.buffer->frames, 3u);
  EXPECT_EQ(l.buffer->formatCode, SAMPLEFMT_S16_MONO);
  EXPECT_EQ(l.buffer->flags, kNative16Flags);
  const int16_t* v = reinterpret_cast<const int16_t*>(l.buffer->data);
  EXPECT_EQ(v[0], 0x1234);
  EXPECT_EQ(v[1], -32768);
  EXPECT_EQ(v[2], 0x7FFF);
}

TEST(SoundFormats, WaveMonoSixteenBitGivesCodeFourExactly) {
  TempDir dir;
  Bytes data = Ramp(1000, 3);
  test::WriteFile(dir / "m.wav", test::WaveSound(1, 11025, 16, data));
  Loaded l;
  Load(dir / "m.wav", &l);
  ASSERT_EQ(l.error, 0);
  EXPECT_EQ(l.buffer->frames, 500u);
  EXPECT_EQ(l.buffer->formatCode, SAMPLEFMT_S16_MONO);
  EXPECT_EQ(0, std::memcmp(l.buffer->data, data.data(), 1000));  // little-endian host: as stored
}

TEST(SoundFormats, OddChunksSkipTheirPadByte) {
  TempDir dir;
  // A 3-byte "LIST" chunk before the data, padded to 4 as RIFF requires.
  Bytes list;
  test::Put(list, "LIST");
  // The size field counts the 3 content bytes and leaves out the pad. A reader that advanced by 3
  // alone would start the next chunk header on the zero byte and miss the data.
  test::PutLE32(list, 3);
  list.insert(list.end(), {'a', 'b', 'c', 0});
  test::WriteFile(dir / "p.wav", test::WaveSound(2, 8000, 8, Ramp(8), list));
  Loaded l;
  Load(dir / "p.wav", &l);
  ASSERT_EQ(l.error, 0);
  EXPECT_EQ(l.buffer->frames, 4u);
  // The same for IFF: an odd "ANNO" chunk before CHAN and BODY.
  Bytes anno;
  test::Put(anno, "ANNO");
  test::PutBE32(anno, 5);
  anno.insert(anno.end(), {'h', 'e', 'l', 'l', 'o', 0});
  test::WriteFile(dir / "p.8svx", test::IFFSound("8SVX", 8000, Ramp(10), 6, 20, 0, anno));
  // A second Loaded is needed because the first still owns the WAVE buffer.
  Loaded m;
  Load(dir / "p.8svx", &m);
  ASSERT_EQ(m.error, 0);
  // Ten body bytes in two channels make five frames; had the reader lost its place after the odd
  // chunk, CHAN or BODY would not be found.
  EXPECT_EQ(m.buffer->frames, 5u);
  EXPECT_EQ(m.buffer->channels, 2u);
}

TEST(SoundFormats, ShortFilesAreClampedToWhatTheyHold) {
  TempDir dir;
  Bytes wave = test::WaveSound(1, 8000, 16, Ramp(400));
  wave.resize(wave.size() - 101);  // the data chunk still claims 400 bytes
  test::WriteFile(dir / "short.wav", wave);
  Loaded l;
  Load(dir / "short.wav", &l);
  ASSERT_EQ(l.error, 0);
  // 400 - 101 leaves 299 bytes, which is 149 whole 16-bit frames; the odd last byte is dropped.
  EXPECT_EQ(l.buffer->frames, 149u);
  Bytes iff = test::IFFSound("8SVX", 8000, Ramp(2000), 6);
  iff.resize(iff.size() - 500);  // the right half is missing its last 500 values
  test::WriteFile(dir / "short.8svx", iff);
  Loaded m;
  Load(dir / "short.8svx", &m);
  ASSERT_EQ(m.error, 0);
  // After the cut the left half still has 1000 values but the right one has 500, and a frame needs
  // both, so the shorter half decides.
  EXPECT_EQ(m.buffer->frames, 500u);
  // The right channel must still start at offset 1000 of the body, as the claimed size says.
  // Halving the 1500 bytes that remain would start it at 750 and mix the channels.
  EXPECT_EQ(m.buffer->data[1], static_cast<uint8_t>(Ramp(2000)[1000] - 128));
}

// The name serves both as the file to write and as the label in a failure message.
struct Refused {
  const char* name;
  Bytes file;
};

TEST(SoundFormats, RefusedFilesFailAsUnknownFormatNamingTheFile) {
  // The cases differ from readable files in one property where possible. In six.wav, for example,
  // 12 bytes are exactly one frame of six 16-bit channels, so the refusal can't be put down to a
  // partial frame.
  const Refused cases[] = {
      {"vhdr24.8svx", test::IFFSound("8SVX", 8000, Ramp(10), 0, 24)},
      {"fibonacci.8svx", test::IFFSound("8SVX", 8000, Ramp(10), 0, 20, 1)},
      {"rate0.8svx", test::IFFSound("8SVX", 0, Ramp(10))},
      {"chan9.8svx", test::IFFSound("8SVX", 8000, Ramp(10), 9)},
      {"six.wav", test::WaveSound(6, 8000, 16, Ramp(12))},
      {"zero.wav", test::WaveSound(0, 8000, 16, Ramp(12))},
      {"bits24.wav", test::WaveSound(1, 8000, 24, Ramp(12))},
      {"rate0.wav", test::WaveSound(1, 0, 8, Ramp(12))},
      {"fmt18.wav", test::WaveSound(1, 8000, 8, Ramp(12), {}, 18)},
      {"nothing.raw", Ramp(100)},
  };
  TempDir dir;
  for (const Refused& c : cases) {
    test::WriteFile(dir / c.name, c.file);
    Loaded l;
    Load(dir / c.name, &l);
    EXPECT_EQ(l.error, ERR_OPENSOUND2) << c.name;
  }
  // A WAVE without "fmt " before its data is not inbuilt either.
  Bytes nofmt;
  test::Put(nofmt, "RIFF");
  test::PutLE32(nofmt, 0);
  test::Put(nofmt, "WAVEdata");
  test::PutLE32(nofmt, 4);
  test::Put(nofmt, "abcd");
  test::WriteFile(dir / "nofmt.wav", nofmt);
  Loaded l;
  Load(dir / "nofmt.wav", &l);
  EXPECT_EQ(l.error, ERR_OPENSOUND2);
  // This file was never written, so the code must be the one for a failed read and not the one for
  // an unknown format.
  Load(dir / "missing.wav", &l);
  EXPECT_EQ(l.error, ERR_READFILE);
}

TEST(SoundFormats, ModulesAreSniffedOnlyFromTheirFullHeader) {
  TempDir dir;
  Bytes mod(1084, 0);
  // The four-byte tag sits at offset 1080, so 1084 bytes is the smallest file that contains it
  // whole.
  std::memcpy(mod.data() + 1080, "M.K.", 4);
  test::WriteFile(dir / "a.mod", mod);
  SoundObject* sound = nullptr;
  ASSERT_EQ(OpenSoundFile((dir / "a.mod").c_str(), "", nullptr, 0, 0, &sound, nullptr), 0);
  EXPECT_EQ(sound->kind, SOUNDKIND_MODULE);
  EXPECT_STREQ(GetSoundFormatName(sound), "Protracker");
  CloseSound(sound);
  // One byte less cuts the tag to "M.K", and the file must no longer count as a module.
  mod.resize(1083);
  test::WriteFile(dir / "b.mod", mod);
  EXPECT_EQ(OpenSoundFile((dir / "b.mod").c_str(), "", nullptr, 0, 0, &sound, nullptr), ERR_OPENSOUND2);
  // "native" alone never reaches the inbuilt readers.
  test::WriteFile(dir / "c.wav", test::WaveSound(1, 8000, 8, Ramp(4)));
  EXPECT_EQ(OpenSoundFile((dir / "c.wav").c_str(), "native", nullptr, 0, 0, &sound, nullptr), ERR_OPENSOUND2);
}

TEST(SoundFormats, SeekingPastTheEndKeepsThePositionButRestartsTheClock) {
  TempDir dir;
  // At 1000 frames per second a frame lasts one millisecond, so times and frame positions have the
  // same numbers in this test.
  test::WriteFile(dir / "s.8svx", test::IFFSound("8SVX", 1000, Ramp(100)));
  SoundObject* sound = nullptr;
  ASSERT_EQ(OpenSoundFile((dir / "s.8svx").c_str(), "", nullptr, 0, 1, &sound, nullptr), 0);
  SeekSound(sound, 40);
  EXPECT_EQ(sound->position, 40u);
  // Frame 100 is one past the last, which is 99. The read position stays at 40, while the clock
  // moves to the requested 100 ms, or 100000 microseconds.
  SeekSound(sound, 100);
  EXPECT_EQ(sound->position, 40u);
  EXPECT_EQ(sound->positionOffsetUs.load(), 100000);
  EXPECT_EQ(GetStreamAttr(1, sound), 100);
  uint8_t buffer[100];
  int end = 0;
  // Asking for 100 frames from position 40 yields the 60 that are left and sets the end flag. The
  // first byte, 24 in the file and 152 after conversion, confirms where the read began.
  EXPECT_EQ(ReadSoundPCM(sound, buffer, 100, &end), 60u);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(buffer[0], static_cast<uint8_t>(Ramp(100)[40] - 128));
  CloseSound(sound);
}

// Copies the bytes into an OSAlloc block, since the sample is later released with FreeSampleBuffer
// and can't point into a test's vector. The extra byte keeps the request above zero for empty
// data. Frames are bytes divided by the frame size: 4000 bytes of 16-bit stereo give 1000.
SampleBuffer* MakeSample(int32_t code, const Bytes& data, uint32_t rate) {
  auto* copy = static_cast<uint8_t*>(OSAlloc(data.size() + 1, 0));
  std::memcpy(copy, data.data(), data.size());
  SampleBuffer* buffer = nullptr;
  NewSampleBuffer(copy, static_cast<uint32_t>(data.size() / SampleFormatBytes(code)), rate, code, &buffer, nullptr);
  return buffer;
}

TEST(SoundFormats, WaveWriterPadsTheDataAndConvertsSignedBytes) {
  TempDir dir;
  // Zero, the highest and the lowest signed value, and an odd count of them so that the writer has
  // to pad.
  SampleBuffer* s = MakeSample(SAMPLEFMT_S8_MONO, {0x00, 0x7F, 0x80}, 8000);
  ASSERT_EQ(WriteWaveFile(s, 8000, (dir / "three.wav").c_str()), 0);
  Bytes out = test::ReadFile(dir / "three.wav");
  // 44 header bytes, 3 data bytes and 1 pad byte.
  ASSERT_EQ(out.size(), 48u);
  EXPECT_EQ(out[4], 40);  // padded size 4 + 36
  EXPECT_EQ(out[40], 3);  // data size not padded
  // Stored unsigned in the buffer (signed + 128), written as stored.
  EXPECT_EQ(out[44], 0x80);
  EXPECT_EQ(out[45], 0xFF);
  EXPECT_EQ(out[46], 0x00);
  EXPECT_EQ(out[47], 0x00);
  // The folder doesn't exist, so the file can't be created; the error must come back as a code,
  // and the sample is still the test's to free.
  EXPECT_EQ(WriteWaveFile(s, 8000, (dir / "no/such/folder.wav").c_str()), ERR_WRITEFILE);
  FreeSampleBuffer(s);
}

TEST(SoundFormats, WaveRoundTripsAndSoxAgrees) {
  TempDir dir;
  Bytes data = Ramp(4000, 11);
  SampleBuffer* s = MakeSample(SAMPLEFMT_S16_STEREO, data, 22050);
  ASSERT_EQ(WriteWaveFile(s, 22050, (dir / "rt.wav").c_str()), 0);
  Loaded l;
  Load(dir / "rt.wav", &l);
  ASSERT_EQ(l.error, 0);
  EXPECT_EQ(l.buffer->frames, 1000u);
  EXPECT_EQ(l.buffer->rate, 22050u);
  // Compares with the buffer that was written, so the check covers writer and reader together.
  EXPECT_EQ(0, std::memcmp(l.buffer->data, s->data, 4000));
  // Freed before the sox part because GTEST_SKIP returns from the test, as a failed ASSERT does.
  FreeSampleBuffer(s);
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  // Four queries append one line each to the same file: rate, channels, frames and bits. The &&
  // chain makes the whole command fail if one of them does, so a partial answer isn't compared.
  const std::string cmd = "sox --i -r " + (dir / "rt.wav") + " > " + (dir / "r.txt") + " && sox --i -c " +
                          (dir / "rt.wav") + " >> " + (dir / "r.txt") + " && sox --i -s " + (dir / "rt.wav") +
                          " >> " + (dir / "r.txt") + " && sox --i -b " + (dir / "rt.wav") + " >> " + (dir / "r.txt");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Bytes text = test::ReadFile(dir / "r.txt");
  EXPECT_EQ(std::string(text.begin(), text.end()), "22050\n2\n1000\n16\n");
}

}  // namespace
}  // namespace ov
