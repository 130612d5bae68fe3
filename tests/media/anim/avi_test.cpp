// AVI anims: files written by the Motion JPEG writer and read back through
// the anim dispatcher (within JPEG tolerance, across "AVIX" segments and
// index pairs), checked by ffprobe when it is installed, and small AVI files
// made by hand: raw DIB frames found through idx1 with absolute or
// movi-relative offsets or by scanning, frames without Huffman tables, and
// the files the reader refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/jpeg_codec.h"
#include "media/anim/anim_file.h"
#include "media/anim/avi_reader.h"
#include "media/anim/avi_writer.h"
#include "media/anim/avi_hand_made.h"
#include "os/os_host.h"
#include "os/os_test_support.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using test::TempDir;
using Bytes = std::vector<uint8_t>;

using ovtest::MovingPicture;

// The mean and the largest difference of the colour channels.
void Compare(const uint32_t* got, const std::vector<uint32_t>& want, double* mean, int* worst) {
  // Alpha is left out: the shifts are 0, 8 and 16, so the mean is taken over three values per
  // pixel. The caller's picture must not be empty, because its size is the divisor.
  double sum = 0;
  *worst = 0;
  for (size_t i = 0; i < want.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8) {
      // Both channels become int before the subtraction; as unsigned values 10 - 20 would wrap to
      // a huge number instead of -10.
      const int d = std::abs(static_cast<int>((got[i] >> shift) & 255) - static_cast<int>((want[i] >> shift) & 255));
      sum += d;
      *worst = std::max(*worst, d);
    }
  *mean = sum / (want.size() * 3.0);
}

// Writes the frames MovingPicture(w, h, 0) up to frames - 1, so a reader test can draw the same
// picture again from the frame number alone. The path comes back even after a failure, which the
// caller then meets when opening the file. A segmentLimit of 0 keeps the writer's own limits.
std::string WriteAVI(const std::string& path, int32_t frames, int32_t w, int32_t h, int32_t fps,
                     uint64_t segmentLimit = 0) {
  AVIWriter* writer = nullptr;
  EXPECT_EQ(OpenAVIWriter(path.c_str(), fps, w, h, 90, "Round trip", &writer), 0);
  // EXPECT_EQ records a failed open but does not return, so the null writer has to be caught here.
  if (!writer) return path;
  // Set before the first frame and for the first and the later segments alike, so a small file
  // already splits into several.
  if (segmentLimit) writer->segmentLimit = writer->laterSegmentLimit = segmentLimit;
  for (int32_t n = 0; n < frames; ++n) {
    const std::vector<uint32_t> p = MovingPicture(w, h, n);
    EXPECT_EQ(WriteAVIFrame(writer, p.data(), w * 4, w, h, false), 0) << n;
  }
  EXPECT_EQ(CloseAVIWriter(writer), 0);
  return path;
}

// The file, or its first `limit` bytes.
Bytes ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
  // Opening at the end makes tellg give the file size; the seek back to 0 below is needed before
  // reading. A file that cannot be opened gives an empty result.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes b(in ? std::min(static_cast<size_t>(in.tellg()), limit) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}
// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a reader opens it.
void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// Counts the places where the four bytes of id stand. This is a plain byte search, not a chunk
// walk, so it also looks inside frame data. The break skips the loop's ++n, so a search that finds
// nothing adds nothing.
size_t Count(const Bytes& b, const char* id) {
  size_t n = 0;
  const uint8_t* end = b.data() + b.size();
  for (const uint8_t* p = b.data(); p < end; ++n) {
    p = static_cast<const uint8_t*>(memmem(p, static_cast<size_t>(end - p), id, 4));
    if (!p) break;
    ++p;
  }
  return n;
}

// Owns one decoder for the length of a scope. After a refused open, error holds the code and d
// stays null, so the destructor has nothing to close; tests check error before asking for frames.
struct Anim {
  AnimDecoder* d = nullptr;
  int32_t w = 0, h = 0, frames = 0, alpha = 0;
  int32_t error = 0;
  explicit Anim(const std::string& path) {
    error = OpenAnimFile(path.c_str(), "inbuilt", nullptr, 0, 0, &d, &w, &h, &frames, &alpha, nullptr);
  }
  ~Anim() {
    if (d) CloseAnimFile(d);
  }
  // Frame n compared with what the writer was given.
  void Expect(int32_t n, int32_t source) {
    int32_t pen = 0;
    uint32_t* px = GetAnimFileFrame(d, n, 0, &pen);
    // ASSERT_NE returns from this method alone; the calling test goes on with its next frame.
    ASSERT_NE(px, nullptr) << n;
    double mean = 0;
    int worst = 0;
    Compare(px, MovingPicture(w, h, source), &mean, &worst);
    // Chroma subsampling spreads the block's edges; another frame is far off.
    EXPECT_LT(mean, 6.0) << n;
    EXPECT_LT(worst, 160) << n;
    FreeAnimFileFrame(d, px);
  }
};

// Checks the timing the writer derives from the frame rate, then the edges of its life: no frames,
// a full index, wrong sizes and paths that cannot be opened.
TEST(AVIWriter, FrameRatesGiveTheirAudioLayout) {
  TempDir dir;
  struct Case {
    int32_t fps, usPerFrame, sampleRate, samplesPerFrame;
  };
  // The sample rate is a whole number of samples per frame times the frame rate. For 11 frames a
  // second, 1000000 / 11 gives 90909 us, 44100 / 11 gives 4009 samples and 4009 * 11 gives 44099.
  // At 100000 the frame time stops at 1000 us, so 1000 frames of 44 samples make 44000.
  for (const Case& c : {Case{25, 40000, 44100, 1764}, Case{30, 33333, 44100, 1470}, Case{11, 90909, 44099, 4009},
                        Case{1, 1000000, 44100, 44100}, Case{100000, 1000, 44000, 44}}) {
    AVIWriter* w = nullptr;
    ASSERT_EQ(OpenAVIWriter((dir / "r.avi").c_str(), c.fps, 8, 8, 90, "", &w), 0) << c.fps;
    EXPECT_EQ(w->usPerFrame, c.usPerFrame) << c.fps;
    EXPECT_EQ(w->sampleRate, c.sampleRate) << c.fps;
    EXPECT_EQ(w->samplesPerFrame, c.samplesPerFrame) << c.fps;
    EXPECT_EQ(CloseAVIWriter(w), 0);
  }
  AVIWriter* w = nullptr;
  // Without frames the header's average rate is 0, not a division by zero.
  ASSERT_EQ(OpenAVIWriter((dir / "none.avi").c_str(), 25, 8, 8, 90, "", &w), 0);
  EXPECT_EQ(CloseAVIWriter(w), 0);
  const Bytes none = ReadFile(dir / "none.avi");
  ASSERT_GT(none.size(), 40u);
  // The RIFF header and the opening of the hdrl list take 12 bytes each, which puts avih at 24 and
  // its data at 32. The second field, at 36, is the average data rate.
  EXPECT_EQ(std::memcmp(none.data() + 24, "avih", 4), 0);
  EXPECT_EQ(none[36] | none[37] << 8 | none[38] << 16 | none[39] << 24, 0);
  // A full super index takes no more frames; the file stays valid.
  ASSERT_EQ(OpenAVIWriter((dir / "full.avi").c_str(), 25, 8, 8, 90, "", &w), 0);
  const std::vector<uint32_t> p = MovingPicture(8, 8, 0);
  ASSERT_EQ(WriteAVIFrame(w, p.data(), 32, 8, 8, false), 0);
  // Filling both indexes for real would take a huge number of frames, so the counts are set by
  // hand after one real frame. The next frame then needs a new pair that the super index has no
  // room for.
  w->stdIndexCount = kAVIStdIndexEntries;
  const int32_t pairs = w->superIndexCount;
  w->superIndexCount = kAVISuperIndexEntries;
  EXPECT_EQ(WriteAVIFrame(w, p.data(), 32, 8, 8, false), ERR_INTERNAL);
  // The indexes still look full here, yet the answer is ERR_WRONGUSAGE: a frame of the wrong width
  // is refused before the index is looked at.
  EXPECT_EQ(WriteAVIFrame(w, p.data(), 32, 4, 8, false), ERR_WRONGUSAGE);
  // The true counts return before the close, since the file holds one frame and the indexes must
  // describe just that one.
  w->superIndexCount = pairs;
  w->stdIndexCount = 1;
  EXPECT_EQ(CloseAVIWriter(w), 0);
  EXPECT_EQ(Anim(dir / "full.avi").frames, 1);
  // A rate of 0 is refused as wrong usage, while a missing folder is a write error that leaves the
  // path as the error's argument.
  EXPECT_EQ(OpenAVIWriter((dir / "r.avi").c_str(), 0, 8, 8, 90, "", &w), ERR_WRONGUSAGE);
  EXPECT_EQ(OpenAVIWriter((dir / "no/such/folder.avi").c_str(), 25, 8, 8, 90, "", &w), ERR_WRITEFILE);
  EXPECT_STREQ(GetErrorArgumentText(), (dir / "no/such/folder.avi").c_str());
}

TEST(AVIWriter, RoundTripThroughTheAnimReader) {
  TempDir dir;
  const std::string path = WriteAVI(dir / "a.avi", 12, 64, 48, 25);
  const Bytes file = ReadFile(path);
  ASSERT_GT(file.size(), 12u);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  // One idx1 and one RIFF show that a short file stays in a single segment.
  EXPECT_EQ(Count(file, "idx1"), 1u);
  EXPECT_EQ(Count(file, "RIFF"), 1u);
  Anim a(path);
  ASSERT_EQ(a.error, 0);
  EXPECT_EQ(a.w, 64);
  EXPECT_EQ(a.h, 48);
  EXPECT_EQ(a.frames, 12);
  for (int32_t n = 0; n < 12; ++n) a.Expect(n, n);
  // Back to the start after the last frame, then random access.
  a.Expect(0, 0);
  a.Expect(7, 7);
  a.Expect(3, 3);
  a.Expect(11, 11);
  int32_t pen = 0;
  // Frame numbers start at 0, so 12 is the first one past the end and gives null rather than the
  // last frame.
  EXPECT_EQ(GetAnimFileFrame(a.d, 12, 0, &pen), nullptr);
  EXPECT_EQ(GetAnimFileFrameDelay(a.d, 0), 0);
}

// The idx1 entries wait in a temporary file that has no name once made,
// where whoever may write the temporary folder could have put another file
// (a link to one they may not read) under the name it was read back by.
TEST(AVIWriter, TheIndexWaitsInATemporaryFileWithoutAName) {
  TempDir dir;
  const std::string temporary = dir / "tmp";
  // The folder is new and empty, so a name found in it while the writer is open must come from the
  // writer.
  ASSERT_EQ(mkdir(temporary.c_str(), 0777), 0);
  const std::string before = OSGetTempDir();
  ASSERT_TRUE(OSSetTempDir(temporary.c_str()));
  AVIWriter* writer = nullptr;
  const int32_t opened = OpenAVIWriter((dir / "a.avi").c_str(), 25, 16, 16, 90, "", &writer);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temporary)) names.push_back(entry.path().string());
  // The old folder is restored before the first ASSERT that could leave the test, or later tests
  // would inherit this one's folder. That is why the result of the open is kept and checked
  // afterwards.
  OSSetTempDir(before.c_str());
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(names, std::vector<std::string>{});
  // The frames are written after the folder was listed, so their idx1 entries have to survive in
  // the nameless file until the close copies them into the AVI.
  for (int32_t n = 0; n < 3; ++n) {
    const std::vector<uint32_t> p = MovingPicture(16, 16, n);
    EXPECT_EQ(WriteAVIFrame(writer, p.data(), 64, 16, 16, false), 0);
  }
  EXPECT_EQ(CloseAVIWriter(writer), 0);
  EXPECT_EQ(Count(ReadFile(dir / "a.avi"), "idx1"), 1u);
  Anim a(dir / "a.avi");
  EXPECT_EQ(a.frames, 3);
}

TEST(AVIWriter, ExtensionSegmentsKeepEveryFrame) {
  TempDir dir;
  // A limit of 40000 bytes splits 40 small frames over at least three segments. The idx1 chunk
  // still appears once, so frames of the later segments must be found by other means.
  const std::string path = WriteAVI(dir / "x.avi", 40, 32, 24, 10, 40000);
  const Bytes file = ReadFile(path);
  EXPECT_GE(Count(file, "RIFF"), 3u);  // "AVIX" segments behind the first
  EXPECT_EQ(Count(file, "idx1"), 1u);
  Anim a(path);
  ASSERT_EQ(a.error, 0);
  EXPECT_EQ(a.frames, 40);
  for (int32_t n = 0; n < 40; ++n) a.Expect(n, n);
  // Jumps from the last segment to the first and back out again, where reading in order would not
  // show a wrong segment offset.
  a.Expect(39, 39);
  a.Expect(2, 2);
  a.Expect(33, 33);
}

TEST(AVIWriter, AFullStandardIndexStartsAnotherPair) {
  TempDir dir;
  // One frame more than a standard index holds, so the last frame alone forces a second index
  // pair.
  const std::string path = WriteAVI(dir / "i.avi", kAVIStdIndexEntries + 1, 32, 24, 25);
  // Both super indexes (in the header list) hold two entries.
  const Bytes header = ReadFile(path, 40000);
  int supers = 0;
  // Standard index chunks carry other ids, so "indx" finds the super indexes. Their entry count is
  // at byte 12, after the id (4), the size (4), the entry length (2) and two type bytes. Each step
  // moves one byte past a match, or the search would find the same one forever.
  for (const uint8_t* p = header.data(); (p = static_cast<const uint8_t*>(
                                              memmem(p, header.data() + header.size() - p, "indx", 4)));
       ++p, ++supers)
    EXPECT_EQ(p[12] | p[13] << 8 | p[14] << 16 | p[15] << 24, 2);
  EXPECT_EQ(supers, 2);
  Anim a(path);
  ASSERT_EQ(a.error, 0);
  EXPECT_EQ(a.frames, kAVIStdIndexEntries + 1);
  // The last frame is the one reached through the second pair.
  a.Expect(kAVIStdIndexEntries, kAVIStdIndexEntries);
}

TEST(AVIWriter, FilesPassFFprobe) {
  if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
  TempDir dir;
  struct Case {
    const char* name;
    int32_t frames, fps;
    uint64_t limit;
    const char* expected;
  };
  // At 30 frames a second the frame time is rounded to 33333 us, so ffprobe reports 1000000/33333
  // instead of 30/1. The file without frames is written and closed but not probed.
  for (const Case& c : {Case{"plain.avi", 7, 25, 0, "64,48,25/1,7"}, Case{"segments.avi", 30, 30, 30000, "64,48,1000000/33333,30"},
                        Case{"none.avi", 0, 25, 0, ""}}) {
    const std::string path = WriteAVI(dir / c.name, c.frames, 64, 48, c.fps, c.limit);
    if (!c.frames) continue;
    const std::string out = dir / "probe.txt", err = dir / "probe.err";
    // With -count_frames ffprobe decodes the stream and counts what it got, instead of trusting
    // the header. At the warning level, an empty error file means that it had no complaint about
    // the file.
    const std::string command = "ffprobe -v warning -count_frames -select_streams v:0 -show_entries "
                                "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                                path + "' > '" + out + "' 2> '" + err + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
    const Bytes printed = ReadFile(out), warnings = ReadFile(err);
    EXPECT_EQ(std::string(printed.begin(), printed.end()), std::string(c.expected) + "\n") << c.name;
    EXPECT_EQ(std::string(warnings.begin(), warnings.end()), "") << c.name;
  }
}

// --- hand-made files ------------------------------------------------------

using ovtest::HandMade;

TEST(AVIReader, RawFramesThroughEveryKindOfIndex) {
  TempDir dir;
  struct Case {
    const char* what;
    int idx1;
    bool rec;
  };
  // The file without idx1 also puts frames 1 and 2 inside a "rec " list, so the scan has to look
  // into nested lists. The long idx1 repeats its three entries three times; the nine entries must
  // still give three frames.
  for (const Case& c : {Case{"movi-relative idx1", 1, false}, Case{"absolute idx1", 2, false},
                        Case{"no idx1", 0, true}, Case{"idx1 longer than the frames", 3, false}}) {
    HandMade m;
    m.idx1 = c.idx1;
    m.recList = c.rec;
    WriteFile(dir / "h.avi", m.Build());
    Anim a(dir / "h.avi");
    ASSERT_EQ(a.error, 0) << c.what;
    EXPECT_EQ(a.frames, 3);
    for (int32_t n : {2, 0, 1, 2, 0}) {
      int32_t pen = 0;
      uint32_t* px = GetAnimFileFrame(a.d, n, 0, &pen);
      ASSERT_NE(px, nullptr) << c.what << " " << n;
      // Raw frames are lossless, so pixels must match exactly, with an alpha of 0. Pixel(2, 3, 1)
      // is (80 + 30, 100, 7), or 0x6E6407; a frame read without turning its bottom-up rows would
      // show y swapped.
      for (int32_t y = 0; y < m.h; ++y)
        for (int32_t x = 0; x < m.w; ++x)
          EXPECT_EQ(px[y * m.w + x], HandMade::Pixel(n, x, y)) << c.what << " " << n << " " << x << "," << y;
      FreeAnimFileFrame(a.d, px);
    }
  }
}

using ovtest::WithoutHuffmanTables;

TEST(AVIReader, MotionJPEGWithoutHuffmanTablesUsesTheStandardOnes) {
  TempDir dir;
  HandMade m;
  m.w = 32;
  m.h = 16;
  m.frames = 2;
  m.handler = "mjpg";
  std::vector<std::vector<uint32_t>> decoded;
  for (int32_t n = 0; n < 2; ++n) {
    const Bytes full = ovtest::JPEGOf(MovingPicture(m.w, m.h, n), m.w, m.h);
    ASSERT_FALSE(full.empty());
    const Bytes bare = WithoutHuffmanTables(full);
    ASSERT_LT(bare.size(), full.size());
    int32_t w = 0, h = 0;
    uint32_t* px = nullptr;
    // The frame with its own tables is decoded directly and kept as the reference for what the
    // anim reader returns.
    ASSERT_EQ(LoadJPEG(full.data(), full.size(), false, &w, &h, &px), 0);
    decoded.emplace_back(px, px + m.w * m.h);
    FreeImageBuffer(px);
    // The rebuilt frame holds the 420-byte standard table segment.
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(RebuildMotionJPEG(bare.data(), bare.size(), &rebuilt));
    // The 420 bytes are the marker and length (4), two DC tables of 1 + 16 + 12 bytes (58) and two
    // AC tables of 1 + 16 + 162 bytes (358).
    EXPECT_EQ(rebuilt.size(), bare.size() + 420);
    // Frame 0 goes in without tables and frame 1 with them, so one file covers both kinds.
    m.jpegFrames.push_back(n == 0 ? bare : full);
  }
  WriteFile(dir / "m.avi", m.Build());
  Anim a(dir / "m.avi");
  ASSERT_EQ(a.error, 0);
  for (int32_t n = 0; n < 2; ++n) {
    int32_t pen = 0;
    uint32_t* px = GetAnimFileFrame(a.d, n, 0, &pen);
    ASSERT_NE(px, nullptr) << n;
    // No tolerance is needed: Huffman coding is lossless, so the right tables give the very same
    // colours. Alpha is masked off.
    for (size_t i = 0; i < decoded[n].size(); ++i) ASSERT_EQ(px[i] & 0xFFFFFF, decoded[n][i] & 0xFFFFFF) << n << " " << i;
    FreeAnimFileFrame(a.d, px);
  }
}

TEST(AVIReader, RefusedFilesNameThemselves) {
  TempDir dir;
  struct Case {
    const char* what;
    void (*spoil)(HandMade&);
  };
  const Case cases[] = {
      {"audio that is not PCM", [](HandMade& m) { m.audioFormat = 2; }},
      {"a handler of another codec", [](HandMade& m) { m.handler = "cvid"; }},
      {"uncompressed frames of 32 bits", [](HandMade& m) { m.bitCount = 32; }},
      {"no frames", [](HandMade& m) { m.frames = 0; }},
      {"frames too large", [](HandMade& m) {
         // Build would write 100000 x 100000 x 3 bytes for one raw frame, so the file is made with
         // none and its header is changed below.
         m.w = 100000;
         m.h = 100000;
         m.frames = 0;
       }},
  };
  for (const Case& c : cases) {
    HandMade m;
    c.spoil(m);
    Bytes bytes = m.Build();
    if (m.w == 100000) {  // a header that claims one frame of 100000 x 100000 pixels
      m.w = m.h = 100000;
      // The low byte of avih's frame count: 12 for the RIFF header, 8 + 4 for the hdrl list, 8 for
      // the chunk header and 16 for the four fields before it.
      bytes[12 + 8 + 4 + 8 + 16] = 1;
    }
    WriteFile(dir / "bad.avi", bytes);
    Anim a(dir / "bad.avi");
    EXPECT_EQ(a.error, ERR_OPENANIM) << c.what;
    EXPECT_STREQ(GetErrorArgumentText(), (dir / "bad.avi").c_str()) << c.what;
  }
  // Cut anywhere, the file is refused or its frames fail; nothing more.
  HandMade m;
  const Bytes whole = m.Build();
  // Steps of 7 bytes start with an empty file and land in headers, frame data and the index in
  // turn. A null frame is accepted here.
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    WriteFile(dir / "cut.avi", Bytes(whole.begin(), whole.begin() + cut));
    Anim a(dir / "cut.avi");
    if (a.error) continue;
    for (int32_t n = 0; n < a.frames; ++n) {
      int32_t pen = 0;
      if (uint32_t* px = GetAnimFileFrame(a.d, n, 0, &pen)) FreeAnimFileFrame(a.d, px);
    }
  }
}

}  // namespace
}  // namespace ov
