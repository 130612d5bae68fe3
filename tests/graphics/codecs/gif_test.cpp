#include <cstring>
#include <filesystem>
#include <random>

#include "gif_fixtures.h"
#include "graphics/codecs/gif_reader.h"
#include "graphics/codecs/gif_writer.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using test::Bytes;
using test::GIFFrameSpec;

constexpr uint32_t kOpaque = 0xFF000000u;
const std::vector<uint32_t> kPalette{0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

struct Opened {
  Bytes file;
  GIFReader* reader = nullptr;
  int32_t w = 0, h = 0, frames = 0;
  Opened(Bytes b, bool clear = true, bool alpha = false) : file(std::move(b)) {
    reader = OpenGIF(std::make_unique<MemoryImageStream>(file), &w, &h, &frames, false, clear, alpha);
  }
  ~Opened() { CloseGIF(reader); }
  std::vector<uint32_t> Frame(int n, int32_t* transparency = nullptr) {
    uint32_t* p = LoadGIFFrame(reader, n, transparency);
    if (!p) return {};
    std::vector<uint32_t> v(p, p + size_t(w) * h);
    FreeImageBuffer(p);
    return v;
  }
};

GIFFrameSpec Full(int w, int h, std::vector<uint8_t> indices) {
  GIFFrameSpec f;
  f.w = w, f.h = h, f.indices = std::move(indices);
  return f;
}

std::vector<uint8_t> Ramp(int n, int colours) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; i++) v.push_back(uint8_t((i * 7 + i / 3) % colours));
  return v;
}

std::vector<uint32_t> Expected(const std::vector<uint8_t>& idx, const std::vector<uint32_t>& pal) {
  std::vector<uint32_t> v;
  for (uint8_t i : idx) v.push_back(pal[i] | kOpaque);
  return v;
}

TEST(GIFReader, SingleFrameAndInterlaced) {
  for (int h : {1, 2, 5, 9, 17}) {
    auto idx = Ramp(7 * h, 4);
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << h << (interlaced ? " interlaced" : ""));
      GIFFrameSpec f = Full(7, h, idx);
      f.interlaced = interlaced;
      f.gce = false;
      Opened g(test::MakeGIF(7, h, kPalette, 0, {f}));
      ASSERT_NE(g.reader, nullptr);
      EXPECT_EQ(g.w, 7);
      EXPECT_EQ(g.h, h);
      EXPECT_EQ(g.frames, 1);
      EXPECT_EQ(g.Frame(0), Expected(idx, kPalette));
    }
  }
}

TEST(GIFReader, LocalPaletteAndMissingTrailer) {
  GIFFrameSpec f = Full(2, 1, {0, 1});
  f.local_palette = {0x123456, 0xABCDEF};
  Opened g(test::MakeGIF(2, 1, kPalette, 0, {f}, false));
  ASSERT_NE(g.reader, nullptr);
  EXPECT_EQ(g.Frame(0), (std::vector<uint32_t>{0x123456 | kOpaque, 0xABCDEF | kOpaque}));
}

TEST(GIFReader, TransparencyWithAndWithoutAlpha) {
  GIFFrameSpec f = Full(2, 1, {3, 1});
  f.transparent = 3;
  Bytes file = test::MakeGIF(2, 1, kPalette, 2, {f});
  {
    Opened g(file, true, true);
    int32_t t = 0;
    // Frame 0 is no key frame: it starts from the background colour, alpha 0.
    EXPECT_EQ(g.Frame(0, &t), (std::vector<uint32_t>{0x00FF00, 0xFF0000 | kOpaque}));
    EXPECT_EQ(t, 1);
  }
  {
    Opened g(file, true, false);
    int32_t t = 1;
    EXPECT_EQ(g.Frame(0, &t), (std::vector<uint32_t>{0x00FF00, 0xFF0000 | kOpaque}));
    EXPECT_EQ(t, 0);
  }
}

TEST(GIFReader, FirstFrameWithDisposal2StartsFromTheTransparentColour) {
  GIFFrameSpec f = Full(1, 1, {3});
  f.left = 1;
  f.transparent = 3, f.disposal = 2;
  Opened g(test::MakeGIF(2, 1, kPalette, 0, {f}));
  ASSERT_NE(g.reader, nullptr);
  // Frame 0 of a fresh reader starts from the background (index 0) and the
  // frame's fill with the transparent entry (blue) covers the whole canvas.
  EXPECT_EQ(g.Frame(0), (std::vector<uint32_t>{0x0000FF, 0x0000FF}));
}

TEST(GIFReader, AnimationWithDisposalAndSeeking) {
  // 4x2 canvas: frame 0 covers everything; frame 1 paints (1,0)-(2,0) with
  // disposal 3 (restore); frame 2 paints (0,1) with disposal 2 (background);
  // frame 3 paints (3,1) only.
  GIFFrameSpec f0 = Full(4, 2, {1, 1, 1, 1, 2, 2, 2, 2});
  f0.delay = 5;
  GIFFrameSpec f1 = Full(2, 1, {3, 3});
  f1.left = 1, f1.disposal = 3, f1.delay = 7;
  GIFFrameSpec f2 = Full(1, 1, {0});
  f2.top = 1, f2.disposal = 2;
  GIFFrameSpec f3 = Full(1, 1, {3});
  f3.left = 3, f3.top = 1;
  Opened g(test::MakeGIF(4, 2, kPalette, 3, {f0, f1, f2, f3}));
  ASSERT_NE(g.reader, nullptr);
  ASSERT_EQ(g.frames, 4);
  const uint32_t R = 0xFF0000 | kOpaque, G = 0x00FF00 | kOpaque, B = 0x0000FF | kOpaque, K = 0x000000 | kOpaque;
  const std::vector<std::vector<uint32_t>> expect{
      {R, R, R, R, G, G, G, G},
      {R, B, B, R, G, G, G, G},
      {R, R, R, R, K, G, G, G},
      {R, R, R, R, 0x0000FF, G, G, B},
  };
  for (int n = 0; n < 4; n++) EXPECT_EQ(g.Frame(n), expect[n]) << n;
  EXPECT_EQ(g.Frame(0), expect[0]);  // back to the start
  EXPECT_EQ(g.Frame(2), expect[2]);  // a jump decodes from the key frame
  EXPECT_EQ(g.Frame(1), expect[1]);
  EXPECT_EQ(GetGIFFrameDelay(g.reader, 0), 50u);
  EXPECT_EQ(GetGIFFrameDelay(g.reader, 1), 70u);
  EXPECT_TRUE(g.Frame(4).empty());
}

TEST(GIFReader, FramesOutsideTheCanvasAreClipped) {
  GIFFrameSpec f = Full(3, 3, Ramp(9, 4));
  f.left = 2, f.top = 1, f.disposal = 2;
  GIFFrameSpec g3 = Full(2, 2, {1, 1, 1, 1});
  g3.left = 60000, g3.disposal = 3;
  Opened g(test::MakeGIF(3, 2, kPalette, 0, {f, g3, f}));
  ASSERT_NE(g.reader, nullptr);
  EXPECT_EQ(g.frames, 3);
  auto px = g.Frame(0);
  ASSERT_EQ(px.size(), 6u);
  EXPECT_EQ(px[5], kPalette[0] | kOpaque);  // frame pixel (0,0) lands on (2,1)
  EXPECT_EQ(g.Frame(2).size(), 6u);
}

// Raw code streams for the decoder's error rules (2-bit pixels: clear 4,
// end 5, first free code 6, codes 3 bits wide).
Bytes WithCodes(const std::vector<std::pair<int, int>>& codes, int w = 2, int h = 1, int code_size = 2) {
  Bytes b = test::MakeGIF(w, h, kPalette, 0, {});
  b.pop_back();  // trailer
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), 0, uint8_t(h), 0, 0, uint8_t(code_size)});
  Bytes data = test::PackCodes(codes);
  b.insert(b.end(), data.begin(), data.end());
  b.insert(b.end(), {0, 0x3B});
  return b;
}

TEST(GIFReader, RefusesCorruptData) {
  Bytes good = test::MakeGIF(2, 1, kPalette, 0, {Full(2, 1, {1, 2})});
  Bytes header_only(good.begin(), good.begin() + 10);
  Bytes cut_in_extension = good;
  cut_in_extension.resize(13 + 12 + 3);
  Bytes zero_size = good;
  zero_size[6] = 0;
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"code above the next free code", WithCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})},
      {"row cut short", WithCodes({{4, 3}, {1, 3}, {5, 3}})},
      {"code size above 8", WithCodes({{4, 3}, {1, 3}, {1, 3}, {5, 3}}, 2, 1, 9)},
      {"not a GIF", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}},
      {"header cut", header_only},
      {"end of file inside an extension", cut_in_extension},
      {"zero width", zero_size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened g(c.file);
    if (g.reader) {
      EXPECT_TRUE(g.Frame(0).empty());
    } else {
      SUCCEED();
    }
  }
  Opened ok(WithCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}}));
  ASSERT_NE(ok.reader, nullptr);
  EXPECT_EQ(ok.Frame(0), (std::vector<uint32_t>{0xFF0000 | kOpaque, 0x00FF00 | kOpaque}));
}

// Opening checks that every frame decodes before any canvas is made: it
// refuses what decoding refuses (data that ends inside a row, a string whose
// codes lead back to itself) and takes data that ends where a row ends.
TEST(GIFReader, OpeningRefusesWhatDecodingRefuses) {
  const uint32_t red = 0xFF0000 | kOpaque, green = 0x00FF00 | kOpaque;
  struct Case {
    const char* what;
    Bytes file;
    std::vector<uint32_t> frame;  // empty: refused when opened
  } cases[] = {
      {"ends inside a row", WithCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}}, 3), {}},
      {"ends where a row ends", WithCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}}, 2, 2), {red, green, 0, 0}},
      {"leads back to itself", WithCodes({{4, 3}, {6, 3}, {1, 3}, {6, 3}, {5, 3}}, 8), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened g(c.file);
    EXPECT_EQ(g.reader != nullptr, !c.frame.empty());
    if (g.reader) {
      EXPECT_EQ(g.Frame(0), c.frame);
    }
  }
}

// A first code (after the start or a clear) at or above the clear code
// stands for its own suffix entry, still empty here: index 0.
TEST(GIFReader, FirstCodeAtOrAboveTheClearCode) {
  const uint32_t black = kOpaque, red = 0xFF0000 | kOpaque, green = 0x00FF00 | kOpaque;
  Opened first(WithCodes({{4, 3}, {6, 3}, {1, 3}, {5, 3}}));
  ASSERT_NE(first.reader, nullptr);
  EXPECT_EQ(first.Frame(0), (std::vector<uint32_t>{black, red}));
  Opened after_clear(WithCodes({{4, 3}, {1, 3}, {4, 3}, {6, 3}, {2, 3}, {5, 3}}, 3));
  ASSERT_NE(after_clear.reader, nullptr);
  EXPECT_EQ(after_clear.Frame(0), (std::vector<uint32_t>{red, black, green}));
}

// The code widths a decoder expects, so a test can write codes the table
// has no room for.
struct LZWCodes {
  explicit LZWCodes(int size) : K(1 << size), width(size + 1) { Reset(); }
  void Reset() {
    width = 0;
    while ((1 << width) <= K) width++;
    mask = (1 << width) - 1;
    avail = K + 2;
    first = true;
  }
  void Put(int code) {
    codes.push_back({code, width});
    if (code == K) {
      Reset();
    } else if (code != K + 1 && !first && avail < 4096) {
      avail++;
      if ((avail & mask) == 0 && avail < 4096) {
        width++;
        mask += avail;
      }
    }
    if (code != K) first = false;
  }
  const int K;
  int width, mask = 0, avail = 0;
  bool first = true;
  std::vector<std::pair<int, int>> codes;
};

// GIF89a lets an encoder fill the table and go on with 12-bit codes before
// its next clear: those codes decode and add no entry.
TEST(GIFReader, DeferredClearAfterAFullTable) {
  LZWCodes lzw(8);
  std::vector<uint8_t> indices;
  lzw.Put(256);
  while (lzw.avail < 4096) {  // single-pixel codes fill the table
    lzw.Put(1);
    indices.push_back(1);
  }
  ASSERT_EQ(lzw.width, 12);
  for (int i = 0; i < 5; i++) {  // no room left: nothing is added
    lzw.Put(2);
    indices.push_back(2);
  }
  lzw.Put(300);  // an entry of the full table: "1 1"
  indices.insert(indices.end(), {1, 1});
  lzw.Put(4095);  // the last entry
  indices.insert(indices.end(), {1, 1});
  lzw.Put(256);  // the clear that comes at last
  lzw.Put(3);
  indices.push_back(3);
  lzw.Put(257);
  const int w = static_cast<int>(indices.size());
  Bytes file = WithCodes({}, w, 1, 8);
  Bytes data = test::PackCodes(lzw.codes);
  file.erase(file.end() - 2, file.end());  // terminator and trailer
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), {0, 0x3B});
  file[6] = uint8_t(w), file[7] = uint8_t(w >> 8);  // the canvas size
  const size_t descriptor = file.size() - data.size() - 2 - 11;
  file[descriptor + 5] = uint8_t(w), file[descriptor + 6] = uint8_t(w >> 8);
  Opened g(file);
  ASSERT_NE(g.reader, nullptr);
  EXPECT_EQ(g.Frame(0), Expected(indices, kPalette));
}

// Frame -1 starts the sequence over: every frame is decoded again and the
// canvas after the last one comes back; the frames read on from there.
TEST(GIFReader, FrameMinusOneRestartsTheSequence) {
  GIFFrameSpec second = Full(2, 1, {3, 3});
  GIFFrameSpec part;
  part.left = 1, part.w = 1, part.h = 1, part.indices = {1};
  Opened g(test::MakeGIF(2, 1, kPalette, 0, {Full(2, 1, {1, 2}), second, part}), false);
  ASSERT_NE(g.reader, nullptr);
  const uint32_t red = 0xFF0000 | kOpaque, green = 0x00FF00 | kOpaque, blue = 0x0000FF | kOpaque;
  EXPECT_EQ(g.Frame(0), (std::vector<uint32_t>{red, green}));
  EXPECT_EQ(g.Frame(-1), (std::vector<uint32_t>{blue, red}));
  EXPECT_EQ(g.Frame(0), (std::vector<uint32_t>{red, green}));
  EXPECT_EQ(g.Frame(1), (std::vector<uint32_t>{blue, blue}));
  EXPECT_EQ(g.Frame(2), (std::vector<uint32_t>{blue, red}));
  EXPECT_TRUE(g.Frame(-2).empty());
}

TEST(GIFReader, SizeOnlyAndCap) {
  Bytes file = test::MakeGIF(300, 200, kPalette, 0, {});
  int32_t w = 0, h = 0;
  EXPECT_EQ(OpenGIF(std::make_unique<MemoryImageStream>(file), &w, &h, nullptr, true, true, false), nullptr);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  Bytes huge = test::MakeGIF(65535, 65535, kPalette, 0, {});
  const size_t cap = MaxImageBytes();
  SetMaxImageBytes(size_t{1} << 24);
  EXPECT_EQ(OpenGIF(std::make_unique<MemoryImageStream>(huge), &w, &h, nullptr, false, true, false), nullptr);
  SetMaxImageBytes(cap);
}

std::vector<uint32_t> Palette256() {
  std::vector<uint32_t> p(256);
  for (uint32_t i = 0; i < 256; i++) p[i] = (i * 0x9E3779B9u) & 0xFFFFFF;
  return p;
}

// One frame for WriteFrames: indices, palette and the writer's arguments.
struct FrameToWrite {
  std::vector<uint8_t> indices;
  std::vector<uint32_t> palette;
  int count;
  bool optimise = true, force = true;
  int transparent = -1;
  uint32_t delay = 0;
};

Bytes WriteFrames(int w, int h, std::vector<FrameToWrite> frames) {
  GIFWriter* writer = nullptr;
  auto sink = std::make_unique<MemoryImageSink>();
  MemoryImageSink* raw = sink.get();
  EXPECT_EQ(OpenGIFWriter(std::move(sink), w, h, &writer), 0);
  for (auto& f : frames) {
    f.palette.resize(256);
    EXPECT_EQ(WriteGIFFrame(writer, f.indices.data(), w, h, f.delay, f.palette.data(), f.count, f.transparent,
                            f.optimise, f.force),
              0);
  }
  // The sink lives in the writer: take its bytes before closing.
  Bytes out = raw->bytes();
  out.push_back(0x3B);
  CloseGIFWriter(writer);
  return out;
}

// Frames of one palette, all with the same writer arguments.
Bytes WriteGIF(int w, int h, std::vector<std::vector<uint8_t>> frames, std::vector<uint32_t> palette, int count,
               bool optimise, int transparent = -1) {
  std::vector<FrameToWrite> all;
  for (auto& f : frames) {
    all.push_back({std::move(f), palette, count, optimise, optimise, transparent});
    all.back().delay = 120;
  }
  return WriteFrames(w, h, std::move(all));
}

TEST(GIFWriter, SinglePictureLayout) {
  std::vector<uint8_t> idx{0, 0, 0};
  Bytes b = WriteGIF(3, 1, {idx}, {0x112233}, 1, false);
  Bytes expect{'G', 'I', 'F', '8', '9', 'a', 3, 0, 1, 0, 0xF7, 0, 0};
  Bytes table(768, 0);
  std::memcpy(table.data(), "Amiga rules!", 13);
  expect.insert(expect.end(), table.begin(), table.end());
  expect.insert(expect.end(), {0x21, 0xF9, 4, 0x04, 12, 0, 0, 0});
  expect.insert(expect.end(), {0x21, 0xFF, 11});
  test::PutText(expect, "NETSCAPE2.0");
  expect.insert(expect.end(), {3, 1, 0, 0, 0});
  expect.insert(expect.end(), {0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0x80});
  expect.insert(expect.end(), {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF});  // 2-entry table
  expect.push_back(2);                                                // minimum code size
  ASSERT_GT(b.size(), expect.size());
  EXPECT_EQ(Bytes(b.begin(), b.begin() + ptrdiff_t(expect.size())), expect);
  EXPECT_EQ(b.back(), 0x3B);
  EXPECT_EQ(b[b.size() - 2], 0);
}

TEST(GIFWriter, RoundTripsThroughTheReader) {
  std::mt19937 rng(7);
  auto pal = Palette256();
  for (auto [w, h, colours] : std::vector<std::tuple<int, int, int>>{{1, 1, 1}, {5, 3, 2}, {64, 64, 16}, {300, 200, 256}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " " << colours);
    std::vector<uint8_t> idx(size_t(w) * h);
    // Noise defeats the string table and forces resets; runs grow long strings.
    for (size_t i = 0; i < idx.size(); i++) idx[i] = uint8_t((i % 5 == 0 ? rng() : i / 40) % colours);
    std::vector<uint32_t> used(pal.begin(), pal.begin() + colours);
    Bytes b = WriteGIF(w, h, {idx}, used, colours, false);
    Opened g(b);
    ASSERT_NE(g.reader, nullptr);
    std::vector<uint32_t> full = used;
    full.resize(256, 0xFFFFFFFF);
    EXPECT_EQ(g.Frame(0), Expected(idx, full));
  }
}

// What the file says of each frame: its graphic control extension (packed
// byte, delay in hundredths, transparent index) and its rectangle.
struct FrameHeader {
  uint8_t packed = 0;
  uint32_t delay = 0;
  uint8_t index = 0;
  std::vector<uint32_t> rect;
  bool transparent() const { return packed & 1; }
};

std::vector<FrameHeader> FrameHeaders(const Bytes& file) {
  std::vector<FrameHeader> frames;
  FrameHeader next;
  size_t pos = 13 + 768;
  while (pos < file.size() && file[pos] != 0x3B) {
    if (file[pos] == 0x21) {
      if (file[pos + 1] == 0xF9) {
        next.packed = file[pos + 3];
        next.delay = LoadLE16(&file[pos + 4]);
        next.index = file[pos + 6];
      }
      pos += 2;
      while (file[pos]) pos += file[pos] + 1u;
      pos++;
    } else {
      next.rect = {LoadLE16(&file[pos + 1]), LoadLE16(&file[pos + 3]), LoadLE16(&file[pos + 5]),
                   LoadLE16(&file[pos + 7])};
      frames.push_back(next);
      next = {};
      pos += 10 + 3 * (2u << (file[pos + 9] & 7));
      pos++;
      while (file[pos]) pos += file[pos] + 1u;
      pos++;
    }
  }
  return frames;
}

TEST(GIFWriter, OptimisedFramesShrinkToTheChange) {
  auto pal = Palette256();
  std::vector<uint8_t> a(8 * 6, 1), b = a;
  b[2 * 8 + 3] = 2;  // (3,2)
  b[4 * 8 + 5] = 3;  // (5,4)
  Bytes file = WriteGIF(8, 6, {a, a, b}, pal, 16, true);
  Opened g(file);
  ASSERT_NE(g.reader, nullptr);
  ASSERT_EQ(g.frames, 3);
  const auto headers = FrameHeaders(file);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].rect, (std::vector<uint32_t>{0, 0, 8, 6}));
  EXPECT_FALSE(headers[0].transparent());
  EXPECT_EQ(headers[1].rect, (std::vector<uint32_t>{0, 0, 2, 1}));  // unchanged: 2 x 1
  EXPECT_EQ(headers[2].rect, (std::vector<uint32_t>{3, 2, 3, 3}));
  // Unchanged pixels become colour count - 1, which no changed pixel uses,
  // marked transparent: the picture shown stays right.
  for (size_t i : {1u, 2u}) {
    EXPECT_TRUE(headers[i].transparent());
    EXPECT_EQ(headers[i].index, 15);
    EXPECT_EQ(headers[i].packed & 0x1C, 0x04);  // not disposed
  }
  std::vector<uint32_t> full = pal;
  full.resize(16);
  full.resize(256, 0xFFFFFFFF);
  EXPECT_EQ(g.Frame(2), Expected(b, full));
}

// The colours each frame shows, as the reader composes them.
std::vector<std::vector<uint32_t>> Shown(const std::vector<FrameToWrite>& frames) {
  std::vector<std::vector<uint32_t>> shown;
  for (const auto& f : frames) {
    std::vector<uint32_t> pal = f.palette;
    pal.resize(256, 0xFFFFFFFF);
    shown.push_back(Expected(f.indices, pal));
  }
  return shown;
}

void ExpectFramesReadBack(const Bytes& file, const std::vector<FrameToWrite>& frames) {
  Opened g(file);
  ASSERT_NE(g.reader, nullptr);
  ASSERT_EQ(g.frames, int(frames.size()));
  const auto shown = Shown(frames);
  for (size_t i = 0; i < frames.size(); i++) EXPECT_EQ(g.Frame(int(i)), shown[i]) << "frame " << i;
}

// Two colours, both used by the changes on either side of unchanged pixels:
// the unchanged ones take the unused third entry of the 4-entry table.
TEST(GIFWriter, UnchangedPixelsTakeAnIndexNoChangedPixelUses) {
  const std::vector<uint32_t> pal{0xFFFFFF, 0xFF0000};
  std::vector<uint8_t> a(10 * 3, 0), b = a;
  b[1] = 1, b[2] = 0;  // (1,0) red
  b[28] = 1;           // (8,2) red
  a[2] = 1;            // (2,0) red before, white now
  std::vector<FrameToWrite> frames{{a, pal, 2}, {b, pal, 2}};
  Bytes file = WriteFrames(10, 3, frames);
  const auto headers = FrameHeaders(file);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].rect, (std::vector<uint32_t>{1, 0, 8, 3}));
  EXPECT_TRUE(headers[1].transparent());
  EXPECT_EQ(headers[1].index, 2);
  ExpectFramesReadBack(file, frames);
}

// Changed pixels of all 256 colours with unchanged ones between them leave
// no index for the unchanged: the frame is written whole and opaque.
TEST(GIFWriter, FrameWhoseChangesUseEveryIndexIsWrittenWhole) {
  const auto pal = Palette256();
  std::vector<uint8_t> a(32 * 16, 0), b;
  for (int i = 0; i < 256; i++) a[size_t(i / 16) * 32 + i % 16] = uint8_t(i);
  b = a;
  for (int i = 0; i < 256; i++) b[size_t(i / 16) * 32 + i % 16] = uint8_t(i + 1);
  b[5 * 32 + 31] = 7;
  // A second frame changing only a few pixels still finds a free index.
  std::vector<uint8_t> c = b;
  c[0] = 9;
  c[15 * 32 + 31] = 200;
  std::vector<FrameToWrite> frames{{a, pal, 256}, {b, pal, 256}, {c, pal, 256}};
  Bytes file = WriteFrames(32, 16, frames);
  const auto headers = FrameHeaders(file);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[1].rect, (std::vector<uint32_t>{0, 0, 32, 16}));
  EXPECT_FALSE(headers[1].transparent());
  EXPECT_EQ(headers[2].rect, (std::vector<uint32_t>{0, 0, 32, 16}));
  EXPECT_TRUE(headers[2].transparent());
  EXPECT_EQ(headers[2].index, 255);
  ExpectFramesReadBack(file, frames);
}

// Without leave to mark an index transparent, or with a transparent colour
// of the frame's own, nothing can stand for unchanged pixels.
TEST(GIFWriter, FramesAreWholeWithoutAnIndexToMark) {
  const std::vector<uint32_t> pal{0xFFFFFF, 0xFF0000, 0x0000FF};
  std::vector<uint8_t> a(6 * 2, 0), b = a;
  b[0] = 1, b[5] = 2;
  FrameToWrite unforced{b, pal, 3};
  unforced.force = false;
  FrameToWrite keyed{a, pal, 3};
  keyed.transparent = 2;
  std::vector<FrameToWrite> frames{{a, pal, 3}, unforced, keyed};
  Bytes file = WriteFrames(6, 2, frames);
  const auto headers = FrameHeaders(file);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[1].rect, (std::vector<uint32_t>{0, 0, 6, 2}));
  EXPECT_FALSE(headers[1].transparent());
  EXPECT_EQ(headers[2].rect, (std::vector<uint32_t>{0, 0, 6, 2}));
  EXPECT_EQ(headers[2].packed & 0x1D, 0x09);  // restored to the background, index 2 transparent
  EXPECT_EQ(headers[2].index, 2);
}

// The frame shown is what the next one is compared with: in the order of
// its own palette, after frames written whole, and never one that is
// restored to the background once shown.
TEST(GIFWriter, EveryFrameBuildsOnTheFrameShown) {
  const uint32_t white = 0xFFFFFF, red = 0xFF0000, blue = 0x0000FF;
  std::vector<uint8_t> a(8 * 4, 0);
  a[9] = 1;  // (1,1) red
  // The same picture with the entries swapped, and nothing changed.
  std::vector<uint8_t> b(8 * 4, 1);
  b[9] = 0;
  // Then (6,3) turns red.
  std::vector<uint8_t> c = b;
  c[30] = 0;
  // Written whole without optimisation: (1,1) back to white.
  std::vector<uint8_t> d(8 * 4, 0);
  d[30] = 1;
  // Unchanged from d.
  std::vector<uint8_t> e = d;
  e[31] = 2;
  // A frame with a transparent colour (blue, unused), restored to the
  // background after it is shown, then the same picture without it.
  std::vector<uint8_t> f = e;
  FrameToWrite written_whole{d, {white, red, blue}, 3};
  written_whole.optimise = false;
  FrameToWrite keyed{f, {white, red, blue, 0x00FF00}, 4};
  keyed.transparent = 3;
  std::vector<FrameToWrite> frames{{a, {white, red}, 2}, {b, {red, white}, 2}, {c, {red, white}, 2},
                                   written_whole,        {e, {white, red, blue}, 3}, keyed,
                                   {f, {white, red, blue}, 3}};
  Bytes file = WriteFrames(8, 4, frames);
  const auto headers = FrameHeaders(file);
  ASSERT_EQ(headers.size(), 7u);
  EXPECT_EQ(headers[1].rect, (std::vector<uint32_t>{0, 0, 2, 1}));
  EXPECT_EQ(headers[2].rect, (std::vector<uint32_t>{6, 3, 1, 1}));
  EXPECT_EQ(headers[4].rect, (std::vector<uint32_t>{7, 3, 1, 1}));
  EXPECT_EQ(headers[6].rect, (std::vector<uint32_t>{0, 0, 8, 4}));
  ExpectFramesReadBack(file, frames);
}

// Hundredths of a second in 16 bits: longer delays hold the longest.
TEST(GIFWriter, LongDelaysSaturate) {
  const std::vector<uint32_t> pal{0xFFFFFF};
  std::vector<uint8_t> a(2, 0);
  std::vector<FrameToWrite> frames;
  for (uint32_t delay : {655349u, 655350u, 655360u, 2147483647u, 4294967295u}) {
    frames.push_back({a, pal, 1});
    frames.back().delay = delay;
  }
  const auto headers = FrameHeaders(WriteFrames(2, 1, frames));
  ASSERT_EQ(headers.size(), 5u);
  EXPECT_EQ(headers[0].delay, 65534u);
  for (size_t i = 1; i < 5; i++) EXPECT_EQ(headers[i].delay, 65535u);
}

TEST(GIFWriter, UnchangedRegionFitsAOnePixelWideFrame) {
  auto pal = Palette256();
  std::vector<uint8_t> a(3, 1);
  Bytes file = WriteGIF(1, 3, {a, a}, pal, 4, true);
  Opened g(file);
  ASSERT_NE(g.reader, nullptr);
  EXPECT_EQ(g.frames, 2);
  EXPECT_EQ(g.Frame(1).size(), 3u);
}

TEST(GIFWriter, FilesAndFailures) {
  test::TempDir dir;
  GIFWriter* w = nullptr;
  EXPECT_EQ(OpenGIFWriter(dir.File("x/y.gif").c_str(), 2, 2, &w), ERR_WRITEFILE);
  EXPECT_EQ(w, nullptr);
  const std::string path = dir.File("a.gif");
  ASSERT_EQ(OpenGIFWriter(path.c_str(), 2, 2, &w), 0);
  std::vector<uint8_t> idx{0, 1, 1, 0};
  std::vector<uint32_t> pal(256, 0);
  pal[1] = 0xFFFFFF;
  ASSERT_EQ(WriteGIFFrame(w, idx.data(), 2, 2, 0, pal.data(), 2, -1, false, false), 0);
  EXPECT_EQ(CloseGIFWriter(w), 0);
  Opened g(test::ReadFile(path));
  ASSERT_NE(g.reader, nullptr);
  EXPECT_EQ(g.Frame(0)[1], 0xFFFFFFFFu);
  if (std::filesystem::exists("/dev/full")) {
    int32_t rc = OpenGIFWriter("/dev/full", 64, 64, &w);
    if (rc == 0) {
      std::vector<uint8_t> big(64 * 64, 1);
      for (int i = 0; i < 50 && rc == 0; i++) rc = WriteGIFFrame(w, big.data(), 64, 64, 0, pal.data(), 2, -1, false, false);
      int32_t close_rc = CloseGIFWriter(w);
      EXPECT_TRUE(rc == ERR_WRITE || close_rc == ERR_WRITE);
    } else {
      EXPECT_EQ(rc, ERR_WRITE);
    }
  }
}

}  // namespace
}  // namespace ov
