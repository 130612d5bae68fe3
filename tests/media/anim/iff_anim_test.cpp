/*
 * Builds IFF anims in memory with the ovtest helpers, decodes them and compares the pixels with
 * the pictures they were drawn from. Opened and Open hold a reader for a test, Decode turns a
 * frame into a vector that is empty when the frame was refused, and Expected maps a picture
 * through the palette. The reader tests cover the delta methods, colour modes, field-coded frames,
 * palette changes and damaged files. The last two tests write files to disk and go through the
 * anim dispatcher, which picks a decoder from the content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/gif_reader.h"
#include "graphics/codecs/gif_writer.h"
#include "media/anim/anim_file.h"
#include "media/anim/iff_anim_reader.h"
#include "media/anim/iff_anim_writer.h"
#include "os/os_test_support.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using ovtest::AnimSpec;
using ovtest::Bytes;
using ovtest::Picture;
using test::TempDir;

// Sixteen different colours with a top byte of 0. The channels grow by 15, 13 and 11 and end at
// 226, 197 and 168, so none carries into the next; entry 3 is 0x2E2924.
std::vector<uint32_t> Palette16() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 16; ++i) p.push_back(i * 0x0F0D0B + 0x010203);
  return p;
}

using ovtest::Pictures;

// Keeps the file's bytes beside the reader that was opened on them. The destructor's body runs
// before the members are destroyed, so the reader is closed while the bytes still exist.
struct Opened {
  IFFAnimReader* reader = nullptr;
  int32_t w = 0, h = 0, frames = 0;
  Bytes bytes;
  ~Opened() {
    if (reader) CloseIFFAnim(reader);
  }
};

void Open(Opened& o, const Bytes& bytes, int deinterlace = DEINTERLACE_DEFAULT, int transparency = 0) {
  // The stream is made over this copy, not over the argument, which is often a temporary that ends
  // with the call. Use a fresh Opened for each call: a reader already in it would be replaced
  // without being closed.
  o.bytes = bytes;
  o.reader = OpenIFFAnimFile(std::make_unique<MemoryImageStream>(o.bytes), deinterlace, &o.w, &o.h, &o.frames,
                             transparency);
}

// Copies the pixels out and frees the decoder's buffer, so tests need not release anything.
// Callers that pass no pen still give the reader a place to write its flag.
std::vector<uint32_t> Decode(IFFAnimReader* r, int n, int32_t* pen = nullptr) {
  int32_t flag = 0;
  uint32_t* px = DecodeIFFAnimFrame(r, n, pen ? pen : &flag);
  if (px == nullptr) return {};
  std::vector<uint32_t> out(px, px + static_cast<size_t>(r->width) * r->height);
  FreeImageBuffer(px);
  return out;
}

// The colours have an alpha of 0, as the reader gives them when transparency is off. The pens in
// the picture must be smaller than the palette.
std::vector<uint32_t> Expected(const AnimSpec& s, const Picture& p) {
  std::vector<uint32_t> out;
  for (uint8_t i : p) out.push_back(s.palette[i]);
  return out;
}

// One delta method with its data width and a picture width. The name becomes part of the test's
// name, so it may hold just letters, digits and underscores.
struct MethodCase {
  const char* name;
  int method;
  bool longs;
  int interleave;
  int width;
};

class DeltaMethods : public testing::TestWithParam<MethodCase> {};

TEST_P(DeltaMethods, EveryFrameMatchesThePictureDrawn) {
  const MethodCase& c = GetParam();
  AnimSpec s;
  s.method = c.method;
  s.longs = c.longs;
  s.interleave = c.interleave;
  s.width = c.width;
  s.height = 11;
  s.palette = Palette16();
  // Methods 100 and 101 are written with two more empty deltas at the end, so the frame count must
  // come out as 6 and not 8.
  const bool runsAtOffsets = c.method >= 100;
  if (runsAtOffsets) s.trailingEmptyDeltas = 2;
  const auto pictures = Pictures(s, 6);
  Opened o;
  Open(o, ovtest::WriteAnim(s, pictures));
  ASSERT_NE(o.reader, nullptr);
  EXPECT_EQ(o.w, s.width);
  EXPECT_EQ(o.h, 11);
  // Files of the run-at-offset methods carry two looping frames the count
  // leaves out.
  ASSERT_EQ(o.frames, 6);
  for (int n = 0; n < 6; ++n) EXPECT_EQ(Decode(o.reader, n), Expected(s, pictures[n])) << "frame " << n;
  // Backwards: a rewind and a replay from the first frame.
  EXPECT_EQ(Decode(o.reader, 2), Expected(s, pictures[2]));
  // Another step back, this time from a reader that has already rewound once.
  EXPECT_EQ(Decode(o.reader, 1), Expected(s, pictures[1]));
  EXPECT_EQ(Decode(o.reader, 6), std::vector<uint32_t>{});
  // Delta n waits 3 + n ticks, and a frame stays until the next delta is due, so frame 1 shows for
  // the 3 + 2 ticks of delta 2.
  EXPECT_EQ(GetIFFAnimDelay(o.reader, 1), 3 + 2);
}

// The widths fit the data units: 48 pixels are three 16-bit columns and 64 are two 32-bit ones.
// The odd width of 21 pixels leaves unused bits at the end of each row, which must not show up in
// the picture.
INSTANTIATE_TEST_SUITE_P(IFFAnim, DeltaMethods,
                         testing::Values(MethodCase{"byte_vertical", 5, false, 0, 32},
                                         MethodCase{"byte_vertical_odd_width", 5, false, 0, 21},
                                         MethodCase{"separate_lists_words", 7, false, 0, 48},
                                         MethodCase{"separate_lists_longs", 7, true, 0, 64},
                                         MethodCase{"one_list_words", 8, false, 0, 32},
                                         MethodCase{"one_list_longs", 8, true, 0, 64},
                                         MethodCase{"runs_words", 101, false, 1, 32},
                                         MethodCase{"runs_longs", 100, false, 1, 32}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Frame n of a two-frame anim of the same picture twice.
std::vector<uint32_t> DecodeStill(const AnimSpec& s, const Picture& p, int n) {
  // The picture is given twice because a file without a delta frame is refused. Frame 1 then shows
  // that the colour mode also holds after a delta.
  Opened o;
  Open(o, ovtest::WriteAnim(s, {p, p}));
  return o.reader != nullptr ? Decode(o.reader, n) : std::vector<uint32_t>{};
}

TEST(IFFAnim, HoldAndModifyAndHalfBrite) {
  AnimSpec s;
  s.width = 16;
  s.height = 1;
  s.planes = 6;
  s.palette = {0x000000, 0x204060};
  // HAM6: 0x20 | v sets red, 0x30 | v green, 0x10 | v blue, from the left.
  s.camg = 0x800;
  // The upper two bits of a pen choose the action and the lower four give the value; 0 in the
  // upper bits loads a palette colour. Each pixel otherwise changes one channel of its left
  // neighbour.
  Picture ham(16, 0);
  ham[1] = 0x20 | 0xF;
  ham[2] = 0x30 | 0x8;
  ham[3] = 0x10 | 0x3;
  ham[4] = 1;
  const auto px = DecodeStill(s, ham, 0);
  ASSERT_EQ(px.size(), 16u);
  EXPECT_EQ(px[0], 0x000000u);
  // A four-bit value lands in the upper half of its channel: 0xF becomes 0xF0. Red stays while the
  // next two pixels set green to 0x80 and blue to 0x30, and pen 1 then replaces the whole colour.
  EXPECT_EQ(px[1], 0xF00000u);
  EXPECT_EQ(px[2], 0xF08000u);
  EXPECT_EQ(px[3], 0xF08030u);
  EXPECT_EQ(px[4], 0x204060u);

  s.camg = 0x80;
  Picture ehb(16, 0);
  ehb[0] = 1;
  // Pens from 32 up are the palette at half brightness: 33 is 32 + 1, so 0x204060 becomes
  // 0x102030.
  ehb[1] = 33;
  const auto half = DecodeStill(s, ehb, 1);
  ASSERT_EQ(half.size(), 16u);
  EXPECT_EQ(half[0], 0x204060u);
  EXPECT_EQ(half[1], 0x102030u);
}

TEST(IFFAnim, TransparentColourClearsAlpha) {
  AnimSpec s;
  s.width = 16;
  s.height = 1;
  s.palette = Palette16();
  s.masking = 2;
  s.transparent = 0x103;  // only the low byte names the pen
  Picture p(16, 1);
  // Pen 3 is the low byte of 0x103, so this one pixel is the transparent one.
  p[5] = 3;
  Opened o;
  Open(o, ovtest::WriteAnim(s, {p, p}), DEINTERLACE_DEFAULT, 1);
  ASSERT_NE(o.reader, nullptr);
  int32_t pen = 0;
  const auto px = Decode(o.reader, 0, &pen);
  // The flag reports that the frame has a transparent pen. The pixel keeps its colour with an
  // alpha of 0, while its neighbour gets 255.
  EXPECT_EQ(pen, 1);
  EXPECT_EQ(px[5], s.palette[3]);
  EXPECT_EQ(px[4], 0xFF000000u | s.palette[1]);
}

TEST(IFFAnim, FieldCodedFramesAreWovenOrDoubled) {
  AnimSpec s;
  s.method = 101;
  s.fieldCoded = true;
  s.interleave = 1;
  s.width = 16;
  s.height = 4;
  s.palette = Palette16();
  s.trailingEmptyDeltas = 2;
  // Frame 1 changes the even rows, frame 2 the odd ones.
  Picture f0(64, 1), f1 = f0, f2;
  // Pixels are stored row by row, 16 to a row, so these are rows 0 and 2. Picture f2 is copied
  // from f1 afterwards and so keeps them.
  for (int x = 0; x < 16; ++x) f1[0 * 16 + x] = f1[2 * 16 + x] = 2;
  f2 = f1;
  for (int x = 0; x < 16; ++x) f2[1 * 16 + x] = f2[3 * 16 + x] = 3;
  const Bytes file = ovtest::WriteAnim(s, {f0, f1, f2});

  // Weaving leaves the rows of the other field as the earlier frame had them, so the result equals
  // the full picture.
  Opened weave;
  Open(weave, file, DEINTERLACE_DEFAULT);
  ASSERT_NE(weave.reader, nullptr);
  ASSERT_EQ(weave.frames, 3);
  EXPECT_EQ(weave.reader->fieldParity, 2);
  EXPECT_EQ(Decode(weave.reader, 1), Expected(s, f1));
  EXPECT_EQ(Decode(weave.reader, 2), Expected(s, f2));

  Opened twice;
  Open(twice, file, DEINTERLACE_DOUBLE);
  ASSERT_NE(twice.reader, nullptr);
  // Frame 1 carries the even rows: each odd row repeats the row above.
  Picture d1 = f1;
  // Rows 1 and 3 take the pens of rows 0 and 2, which makes the whole of frame 1 pen 2. Below, the
  // odd rows fill the even ones and frame 2 becomes pen 3 throughout.
  for (int x = 0; x < 16; ++x) d1[16 + x] = d1[x], d1[48 + x] = d1[32 + x];
  EXPECT_EQ(Decode(twice.reader, 1), Expected(s, d1));
  // Frame 2 carries the odd rows: each even row repeats the row below.
  Picture d2 = f2;
  for (int x = 0; x < 16; ++x) d2[x] = d2[16 + x], d2[32 + x] = d2[48 + x];
  EXPECT_EQ(Decode(twice.reader, 2), Expected(s, d2));
}

TEST(IFFAnim, ACMAPInADeltaChangesThePaletteUntilTheRewind) {
  AnimSpec s;
  s.width = 16;
  s.height = 2;
  s.palette = Palette16();
  Picture p(32, 1);
  // All pixels use pen 1, so the first pixel alone tells which palette was in force. Three frames
  // leave one after the change that has no CMAP of its own.
  Bytes file = ovtest::WriteAnim(s, {p, p, p});
  // A second ILBM form carrying a CMAP that turns colour 1 red, placed
  // before the first delta frame's ANHD.
  const Bytes anhd = {'A', 'N', 'H', 'D'};
  auto at = std::search(file.begin(), file.end(), anhd.begin(), anhd.end());
  ASSERT_NE(at, file.end());
  Bytes cmap;
  ovtest::Put(cmap, "CMAP");
  ovtest::PutN(cmap, 6, 4);
  for (uint8_t b : {0, 0, 0, 255, 0, 0}) cmap.push_back(b);
  // Kept as an index because the insertion may move the buffer and leave the iterator invalid.
  const size_t pos = at - file.begin();
  file.insert(file.begin() + pos, cmap.begin(), cmap.end());
  // Grow the sizes of the outer and the delta FORM.
  auto grow = [&](size_t sizeAt) {
    // The new chunk is 14 bytes: 4 for the id, 4 for the size and 6 for two colours. The length is
    // even, so no pad byte follows. FORM sizes are big-endian, hence the high byte is stored
    // first.
    uint32_t v = LoadBE32(file.data() + sizeAt) + 14;
    for (int i = 0; i < 4; ++i) file[sizeAt + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  grow(4);
  // The ANHD id stood 12 bytes into its FORM, after "FORM", the size and "ILBM", so the size field
  // is 8 bytes before it. The insertion behind that field did not move it.
  grow(pos - 8);
  Opened o;
  Open(o, file);
  ASSERT_NE(o.reader, nullptr);
  EXPECT_EQ(Decode(o.reader, 1)[0], 0xFF0000u);
  // The changed colour carries over to a frame without a CMAP; going back to frame 0 must bring
  // the first palette back.
  EXPECT_EQ(Decode(o.reader, 2)[0], 0xFF0000u);
  EXPECT_EQ(Decode(o.reader, 0)[0], s.palette[1]);
}

// Damaged files: each is refused at open or frame by frame, never read or
// written outside a buffer (the sanitizer tree checks the latter).
TEST(IFFAnim, DamagedFilesAreRefused) {
  AnimSpec s;
  s.width = 32;
  s.height = 8;
  s.palette = Palette16();
  const auto pictures = Pictures(s, 3);
  const Bytes good = ovtest::WriteAnim(s, pictures);
  // Gives the position of the id itself, so the chunk's size is at + 4 and its data at + 8. An id
  // that does not occur gives the size of the buffer.
  auto find = [&](const Bytes& b, const char* id, size_t from = 0) {
    return static_cast<size_t>(std::search(b.begin() + from, b.end(), id, id + 4) - b.begin());
  };
  // When opens is true, badFrame is the first frame that must fail; those before it must still
  // decode correctly.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool opens;
    int badFrame = 1;
  };
  // Each change touches one field. In BMHD the data starts 8 bytes after the id, with the width
  // first and the plane count at byte 8. The first data byte of ANHD is the delta method.
  const std::vector<Case> cases = {
      {"nine planes", [&](Bytes& b) { b[find(b, "BMHD") + 8 + 8] = 9; }, false},
      {"truncated body", [&](Bytes& b) { b.resize(find(b, "BODY") + 20); }, false},
      {"no delta frames",
       [&](Bytes& b) {
         // Ends the file right behind the first picture: 4 bytes a row, 8 rows and 4 planes make
         // 128 bytes after the 8-byte chunk header.
         b.resize(find(b, "BODY") + 8 + 4 * 8 * 4);
       },
       false},
      {"zero width", [&](Bytes& b) { b[find(b, "BMHD") + 8] = 0, b[find(b, "BMHD") + 9] = 0; }, false},
      {"unknown delta method", [&](Bytes& b) { b[find(b, "ANHD") + 8] = 4; }, false},
      {"unknown method on a later frame", [&](Bytes& b) { b[find(b, "ANHD", find(b, "ANHD") + 4) + 8] = 4; },
       true, 2},
      {"delta offset past the data",
       [&](Bytes& b) {
         // DLTA data starts with big-endian offsets, one for each plane. A first byte of 0x7F
         // moves plane 0 to at least 0x7F000000, far past the data.
         const size_t d = find(b, "DLTA") + 8;
         b[d] = 0x7F;
       },
       true},
      {"delta size past the file",
       [&](Bytes& b) {
         // This is the chunk's size field; its high byte makes the claimed size at least
         // 0x40000000 bytes.
         const size_t d = find(b, "DLTA") + 4;
         b[d] = 0x40;
       },
       true},
      {"run past the bottom row",
       [&](Bytes& b) {
         // Every op of the first column of plane 0 becomes a long repeat.
         const size_t d = find(b, "DLTA") + 8;
         // The column now holds one op: 0 announces a repeat and the next byte its length, 200
         // rows in a picture of 8. Without a check the writes would run past the plane.
         const size_t plane0 = LoadBE32(b.data() + d);
         b[d + plane0] = 1;
         b[d + plane0 + 1] = 0;
         b[d + plane0 + 2] = 200;
       },
       true},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.damage(b);
    Opened o;
    Open(o, b);
    EXPECT_EQ(o.reader != nullptr, c.opens) << c.name;
    if (o.reader == nullptr) continue;
    for (int n = 0; n < c.badFrame; ++n) EXPECT_EQ(Decode(o.reader, n), Expected(s, pictures[n])) << c.name;
    EXPECT_EQ(Decode(o.reader, c.badFrame), std::vector<uint32_t>{}) << c.name;
    // A failed frame leaves the reader able to start over.
    EXPECT_EQ(Decode(o.reader, 0), Expected(s, pictures[0])) << c.name;
  }
}

TEST(AnimFile, DispatchByTheFirstBytes) {
  TempDir dir;
  AnimSpec s;
  s.palette = Palette16();
  const Bytes anim = ovtest::WriteAnim(s, Pictures(s, 3));
  auto write = [&](const char* name, const Bytes& b) {
    const std::string path = dir.path() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
  };
  const std::string iff = write("a.anim", anim);
  Bytes notAnim = anim;
  // Bytes 8 to 11 of a FORM file name its type, so the rest of the file is still that of a good
  // anim.
  std::memcpy(notAnim.data() + 8, "ILBM", 4);
  const std::string ilbm = write("b.iff", notAnim);
  Bytes broken = anim;
  // 40 bytes keep the FORM header with its ANIM type, so the file is recognised and then fails as
  // a damaged one.
  broken.resize(40);
  const std::string cut = write("c.anim", broken);

  AnimDecoder* d = nullptr;
  int32_t w = 0, h = 0, frames = 0, alpha = 1;
  // A made-up pointer that is not followed. Like alpha starting at 1, it lets the checks below
  // show that the open call really wrote its results.
  PluginInfo* loader = reinterpret_cast<PluginInfo*>(8);
  ASSERT_EQ(OpenAnimFile(iff.c_str(), "", nullptr, 0, 0, &d, &w, &h, &frames, &alpha, &loader), 0);
  EXPECT_EQ(IsIFFAnimDecoder(d), 1);
  EXPECT_EQ(loader, nullptr);
  EXPECT_EQ(alpha, 0);
  EXPECT_EQ(frames, 3);
  // Frame 0 shows as long as the delta of frame 1 waits: known before any
  // frame was decoded, and the same after.
  EXPECT_EQ(GetAnimFileFrameDelay(d, 0), (3 + 1) * 1000 / 60);
  uint32_t* px = GetAnimFileFrame(d, 1, 0, nullptr);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(GetAnimFileFrameDelay(d, 0), (3 + 1) * 1000 / 60);
  FreeAnimFileFrame(d, px);
  CloseAnimFile(d);
  EXPECT_EQ(IsAnimFile(iff.c_str(), "", nullptr), 1);

  // Another form type is no anim; an anim cut short is a damaged one.
  EXPECT_EQ(OpenAnimFile(ilbm.c_str(), "", nullptr, 0, 0, &d, &w, &h, &frames, &alpha, nullptr), ERR_OPENANIM2);
  EXPECT_EQ(OpenAnimFile(cut.c_str(), "", nullptr, 0, 0, &d, &w, &h, &frames, &alpha, nullptr), ERR_OPENANIM);
  for (const std::string& bad : {ilbm, cut}) EXPECT_EQ(IsAnimFile(bad.c_str(), "", nullptr), 0);
  EXPECT_EQ(OpenAnimFile((dir.path() + "/none").c_str(), "", nullptr, 0, 0, &d, &w, &h, &frames, &alpha, nullptr),
            ERR_READFILE);
  // The same file opened above with an empty list, so the refusal comes from the "native" argument
  // and not from the content.
  EXPECT_EQ(OpenAnimFile(iff.c_str(), "native", nullptr, 0, 0, &d, &w, &h, &frames, &alpha, nullptr),
            ERR_OPENANIM2);
}

TEST(AnimFile, GIFAnimsAndStills) {
  TempDir dir;
  uint32_t palette[256] = {0x000000, 0xFF0000, 0x00FF00};
  auto gif = [&](const char* name, int frames) {
    const std::string path = dir.path() + "/" + name;
    GIFWriter* w = nullptr;
    EXPECT_EQ(OpenGIFWriter(path.c_str(), 4, 2, &w), 0);
    for (int k = 0; k < frames; ++k) {
      // Frame k is filled with pen k + 1, red and then green, except for pixel 0, which keeps pen
      // 0 and is written as transparent.
      std::vector<uint8_t> idx(8, static_cast<uint8_t>(k + 1));
      idx[0] = 0;
      EXPECT_EQ(WriteGIFFrame(w, idx.data(), 4, 2, 100, palette, 3, 0, false, false), 0);
    }
    EXPECT_EQ(CloseGIFWriter(w), 0);
    return path;
  };
  const std::string two = gif("two.gif", 2), one = gif("one.gif", 1);
  AnimDecoder* d = nullptr;
  int32_t w = 0, h = 0, frames = 0, alpha = 0;
  ASSERT_EQ(OpenAnimFile(two.c_str(), "", nullptr, 0, 1, &d, &w, &h, &frames, &alpha, nullptr), 0);
  EXPECT_EQ(d->kind, ANIMDECODER_GIF);
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(GetAnimFileFrameDelay(d, 1), 100);
  int32_t pen = 0;
  uint32_t* px = GetAnimFileFrame(d, 1, 1, &pen);
  ASSERT_NE(px, nullptr);
  // Green proves that this is the second frame. Pixel 0 has an alpha of 0 because the anim was
  // opened, and the frame fetched, with transparency on.
  EXPECT_EQ(px[1] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pen, 1);
  EXPECT_EQ(px[0] >> 24, 0u);
  FreeAnimFileFrame(d, px);
  EXPECT_EQ(GetAnimFileFrame(d, 2, 1, &pen), nullptr);
  CloseAnimFile(d);
  EXPECT_EQ(IsAnimFile(two.c_str(), "", nullptr), 1);
  // A still opens as an anim but is not reported as one.
  ASSERT_EQ(OpenAnimFile(one.c_str(), "", nullptr, 0, 0, &d, &w, &h, &frames, &alpha, nullptr), 0);
  CloseAnimFile(d);
  EXPECT_EQ(IsAnimFile(one.c_str(), "", nullptr), 0);
}

}  // namespace
}  // namespace ov
