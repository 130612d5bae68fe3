// The CDXL decoder against files the test writes: frame rate and length
// from the chunk size, picture colours (planar and HAM), sound widened to
// 16 bits, seeking, and damaged files refused instead of read past.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/video/cdxl_decoder.h"
#include "ovcdxl/cdxl_writer.h"

namespace ov {
namespace {

// The process id keeps test programs that run at the same time from overwriting each other's
// files.
std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "/cdxl_" + std::to_string(getpid()) + "_" + name;
}

// Closes the decoder however the test ends. For a refused file the state is null, and CDXLClose is
// called with that too.
struct Opened {
  CDXLState* state = nullptr;
  VideoOpenInfo info{};
  ~Opened() { CDXLClose(state); }
};

// Reports through out because ASSERT needs a void function. A failed ASSERT leaves only this
// helper, with the state still null, so callers check the state themselves.
void OpenBytes(const std::vector<uint8_t>& bytes, const char* name, Opened* out) {
  const std::string path = TempPath(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  out->info.adapter = "";
  out->state = CDXLOpen(path.c_str(), &out->info);
  // The name can go at once: on this platform an open file stays readable after it is unlinked,
  // and nothing is left behind if a test fails later.
  std::remove(path.c_str());
}

// Reads packets until a video packet; null at the end.
CDXLPacket* NextVideo(CDXLState* s, std::vector<CDXLPacket*>* audio = nullptr) {
  for (;;) {
    VideoPacket p{};
    if (ReadCDXLPacket(s, &p) != 0) return nullptr;
    // Stream 0 is the picture. The returned packet belongs to the caller, who must pass it to
    // CDXLFreePacket.
    if (p.stream == 0) return static_cast<CDXLPacket*>(p.packet);
    if (audio != nullptr) {
      // Sound packets passed on the way become the caller's as well when a list is given;
      // otherwise they are freed here.
      audio->push_back(static_cast<CDXLPacket*>(p.packet));
    } else {
      CDXLFreePacket(p.packet);
    }
  }
}

// Decodes into one tightly packed plane of 32-bit pixels, so pixel (x, y) is at x + y * width. The
// pitch check guards that layout. The packet isn't freed here.
std::vector<uint32_t> Decode(CDXLState* s, CDXLPacket* packet, double* stamp = nullptr) {
  std::vector<uint32_t> pixels(static_cast<size_t>(s->width) * s->height);
  uint8_t* planes[3] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr};
  int32_t pitches[3] = {};
  // The stamps start at -1 so that a decoder that leaves them unset is noticed.
  VideoFrameInfo f{planes, pitches, 0, 0, -1.0, -1.0};
  EXPECT_EQ(CDXLDecodeVideo(s, packet, &f), 0);
  EXPECT_EQ(pitches[0], s->width * 4);
  if (stamp != nullptr) *stamp = f.first_stamp;
  return pixels;
}

TEST(CdxlDecoder, TimingComesFromTheChunkSize) {
  struct Case {
    int chunk, frames, sound;
    double fps;
    int duration, rate;
  };
  // The first row: 153600 / 12000 gives 12.8 frames per second, 25 frames last 1953.125 ms, and
  // 500 sound bytes per frame make a rate of 6400. Fractions are cut off and not rounded, as in
  // the last row, where 1535.96 becomes 1535. One byte more than 13000 already doubles the
  // dividend.
  const Case cases[] = {
      {12000, 25, 500, 12.8, 1953, 6400},
      {13000, 3, 0, 153600.0 / 13000, 253, 0},
      {13001, 3, 0, 307200.0 / 13001, 126, 0},
      {40001, 2, 100, 614400.0 / 40001, 130, 1535},
  };
  for (const Case& c : cases) {
    ovt::CdxlSpec spec;
    spec.chunkSize = c.chunk;
    spec.frames = c.frames;
    spec.soundBytes = c.sound;
    Opened o;
    OpenBytes(ovt::MakeCdxl(spec), "timing", &o);
    ASSERT_NE(o.state, nullptr) << c.chunk;
    EXPECT_DOUBLE_EQ(o.state->fps, c.fps);
    EXPECT_EQ(CDXLGetFrames(o.state), c.frames);
    EXPECT_EQ(o.info.duration_ms, c.duration) << c.chunk;
    EXPECT_EQ(o.info.audio_rate, c.rate) << c.chunk;
    EXPECT_EQ(o.info.audio_channels, c.sound > 0 ? 1 : 0);
    EXPECT_EQ(o.info.argb_output, 1);
    EXPECT_EQ(o.info.flags & 1, 1u);
    EXPECT_EQ(o.info.width, 64);
    EXPECT_EQ(o.info.height, 48);
    EXPECT_STREQ(CDXLGetFormat(o.state), "CDXL");
  }
}

TEST(CdxlDecoder, PlanarPicturesAndSoundOfEveryFrame) {
  ovt::CdxlSpec spec;
  spec.frames = 5;
  spec.soundBytes = 40;
  Opened o;
  OpenBytes(ovt::MakeCdxl(spec), "planar", &o);
  ASSERT_NE(o.state, nullptr);
  for (int f = 0; f < spec.frames; ++f) {
    // Expected to stay empty, since the loop reads the sound of each chunk before it asks for the
    // next picture.
    std::vector<CDXLPacket*> audio;
    CDXLPacket* v = NextVideo(o.state, &audio);
    ASSERT_NE(v, nullptr) << f;
    double stamp = -1;
    const std::vector<uint32_t> px = Decode(o.state, v, &stamp);
    // Chunks of 7680 bytes give 153600 / 7680 = 20 frames per second.
    EXPECT_DOUBLE_EQ(stamp, f / 20.0);
    EXPECT_EQ(px[0], ovt::ArgbOf(ovt::LeftColour(f))) << f;
    // Column 31 of row 47 is the last pixel of the left half. Together with the first pixel of
    // each half and the last of the right one, it shows that the whole picture was filled.
    EXPECT_EQ(px[31 + 47 * 64], ovt::ArgbOf(ovt::LeftColour(f))) << f;
    EXPECT_EQ(px[32], ovt::ArgbOf(ovt::RightColour(f))) << f;
    EXPECT_EQ(px[63 + 47 * 64], ovt::ArgbOf(ovt::RightColour(f))) << f;
    CDXLFreePacket(v);
    // The sound of a chunk follows its picture.
    VideoPacket a{};
    ASSERT_EQ(ReadCDXLPacket(o.state, &a), 0);
    ASSERT_EQ(a.stream, 1);
    EXPECT_DOUBLE_EQ(a.pts, f / 20.0);
    // Larger than the 40 samples expected, so that the zero after them can show that nothing was
    // written beyond.
    int16_t samples[64] = {};
    AudioFrameInfo info{reinterpret_cast<uint8_t*>(samples), sizeof samples, 0, 0};
    EXPECT_EQ(CDXLDecodeAudio(o.state, a.packet, &info), 0);
    // 40 bytes of 8-bit sound become 40 samples of 16 bits, counted here in bytes.
    EXPECT_EQ(info.written, 80);
    EXPECT_NE(info.done, 0);
    EXPECT_EQ(samples[0], ovt::SoundValue(f) * 256);
    EXPECT_EQ(samples[39], ovt::SoundValue(f) * 256);
    EXPECT_EQ(samples[40], 0);
    CDXLFreePacket(a.packet);
  }
  VideoPacket end{};
  EXPECT_EQ(ReadCDXLPacket(o.state, &end), -1);
}

TEST(CdxlDecoder, NegativeSamplesKeepTheirSign) {
  // Built by hand around a local array, so it must not go to CDXLFreePacket. Decoding it needs no
  // open file, hence the null state.
  CDXLPacket packet{};
  int8_t sound[2] = {-128, -1};
  packet.sound = reinterpret_cast<uint8_t*>(sound);
  packet.soundSize = 2;
  int16_t out[2] = {};
  AudioFrameInfo info{reinterpret_cast<uint8_t*>(out), sizeof out, 0, 0};
  CDXLDecodeAudio(nullptr, &packet, &info);
  // Widening multiplies by 256: -128 gives -32768 and -1 gives -256. Bytes taken as unsigned would
  // turn both positive before scaling.
  EXPECT_EQ(out[0], -32768);
  EXPECT_EQ(out[1], -256);
}

TEST(CdxlDecoder, HamPicturesModifyTheLeftNeighbour) {
  ovt::CdxlSpec spec;
  spec.planes = 6;
  spec.ham = true;
  spec.frames = 2;
  spec.paletteBytes = 32;
  spec.hamModifyPlane = 5;
  Opened o;
  OpenBytes(ovt::MakeCdxl(spec), "ham", &o);
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->ham, 1);
  CDXLPacket* v = NextVideo(o.state);
  ASSERT_NE(v, nullptr);
  const std::vector<uint32_t> px = Decode(o.state, v);
  CDXLFreePacket(v);
  // Left half: palette colour 1 (red). Right half: index 2 with the control
  // bits 10, which sets red from the value 2 (high nibble) and keeps green and
  // blue of the neighbour.
  EXPECT_EQ(px[0], 0xFF0000u);
  // The neighbour at 31 is 0xFF0000; its red is replaced by 0x20. Repeating the same change across
  // the half leaves the value as it is, so pixel 63 matches.
  EXPECT_EQ(px[32], 0x200000u);
  EXPECT_EQ(px[63], 0x200000u);
}

TEST(CdxlDecoder, SeekLandsOnTheFrameOfTheTime) {
  ovt::CdxlSpec spec;
  spec.frames = 10;
  spec.soundBytes = 16;
  Opened o;
  OpenBytes(ovt::MakeCdxl(spec), "seek", &o);
  ASSERT_NE(o.state, nullptr);
  // 20 frames per second: 50 ms each.
  const struct {
    uint64_t ms;
    int frame;
  } cases[] = {{0, 0}, {49, 0}, {50, 1}, {275, 5}, {449, 8}, {450, 9}, {100000, 9}};
  for (const auto& c : cases) {
    // Half way through a chunk's sound the seek still lands on a picture.
    VideoPacket p{};
    ASSERT_EQ(ReadCDXLPacket(o.state, &p), 0);
    CDXLFreePacket(p.packet);
    EXPECT_EQ(CDXLSeek(o.state, c.ms), 0);
    CDXLPacket* v = NextVideo(o.state);
    ASSERT_NE(v, nullptr) << c.ms;
    EXPECT_EQ(Decode(o.state, v)[32], ovt::ArgbOf(ovt::RightColour(c.frame))) << c.ms;
    CDXLFreePacket(v);
  }
}

// Overwrites a field of the given width, high byte first: 7000 in four bytes is 00 00 1B 58. The
// range isn't checked, so the field must lie inside the vector.
void PatchBE(std::vector<uint8_t>& v, size_t at, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * (bytes - 1 - i)));
}

TEST(CdxlDecoder, DamagedFilesAreRefused) {
  ovt::CdxlSpec spec;
  spec.frames = 3;
  spec.soundBytes = 100;
  const std::vector<uint8_t> good = ovt::MakeCdxl(spec);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int bytes;
  };
  // Offsets count from the start of a chunk header. The last row adds 7680 to reach the size field
  // of the second chunk, so opening has to look beyond the first one.
  const Case cases[] = {
      {"type", 0, 2, 1},
      {"chunk size 0", 2, 0, 4},
      {"chunk smaller than its contents", 2, 900, 4},
      {"palette over 512 bytes", 20, 514, 2},
      {"no bit planes", 19, 0, 1},
      {"nine bit planes", 19, 9, 1},
      {"no width", 14, 0, 2},
      {"sound beyond the chunk", 22, 8000, 2},
      {"second chunk of another size", 7680 + 2, 7000, 4},
  };
  for (const Case& c : cases) {
    // Starts from the intact file each time, so one damaged field alone must cause the refusal.
    std::vector<uint8_t> bad = good;
    PatchBE(bad, c.at, c.value, c.bytes);
    Opened o;
    OpenBytes(bad, "bad", &o);
    EXPECT_EQ(o.state, nullptr) << c.what;
  }
  // One chunk only.
  Opened single;
  OpenBytes(std::vector<uint8_t>(good.begin(), good.begin() + 7680), "single", &single);
  EXPECT_EQ(single.state, nullptr);
}

TEST(CdxlDecoder, DamagedLaterChunksEndThePacketsWithoutReadingPast) {
  ovt::CdxlSpec spec;
  spec.frames = 4;
  std::vector<uint8_t> bytes = ovt::MakeCdxl(spec);
  // The third chunk claims a palette beyond what the layout allows; the
  // file is cut inside the fourth.
  PatchBE(bytes, 2 * 7680 + 20, 7000, 2);
  bytes.resize(3 * 7680 + 100);
  Opened o;
  OpenBytes(bytes, "later", &o);
  // Opening still succeeds, because the first two chunks are intact and the damage is met later,
  // while reading.
  ASSERT_NE(o.state, nullptr);
  int packets = 0;
  VideoPacket p{};
  while (ReadCDXLPacket(o.state, &p) == 0) {
    CDXLFreePacket(p.packet);
    // A limit on the loop, so that a decoder that never reports the end fails the test and doesn't
    // hang it.
    ASSERT_LT(++packets, 10);
  }
  // Chunks one and two deliver a picture each; the third ends the packets, and the cut fourth is
  // not reached.
  EXPECT_EQ(packets, 2);
}

}  // namespace
}  // namespace ov
