/*
 * Builds small ILBM pictures in memory, decodes them with LoadILBM and compares pixels, palette,
 * transparent colour and error code with values worked out by hand. A reader test fills an
 * ILBMSpec, MakeILBM turns it into file bytes, and Load decodes those and copies the outcome into
 * a Result, so tests seldom handle decoder buffers themselves. The writer tests go the other way:
 * they check the bytes SaveILBM emits and feed them back through Load. The image size cap is
 * shared between tests, so the one test that lowers it has to put it back.
 */
#include "graphics/codecs/ilbm_codec.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "graphics/codecs/bitplanes.h"
#include "runtime/error_codes.h"
#include "test_support.h"

namespace ov {
namespace {

using test::Bytes;
using test::Pixels;

// The defaults give a packed 4x2 picture with 16 colours. values must hold at least w * h entries,
// because MakeILBM indexes it by y * w + x without a check.
struct ILBMSpec {
  int w = 4, h = 2, planes = 4, masking = 0, compression = 1;
  uint32_t transparent_index = 0;
  // Signed and 64 bits wide, so no 32-bit mode word can collide with -1.
  int64_t camg = -1;                   // -1: no CAMG chunk
  std::vector<uint32_t> cmap;          // 0x00RRGGBB
  std::vector<uint32_t> values;        // indices, or colours for 24 planes
  bool cmap_after_body = false;
  bool with_cmap = true;
};

// Position of a 4-character id in the file, or the end.
Bytes::const_iterator FindId(const Bytes& b, const char* id) { return std::search(b.begin(), b.end(), id, id + 4); }

// The length field holds the unpadded size; an odd payload gets one zero byte after it. A payload
// of 5 bytes is written with length 5 and takes up 6, which keeps the next chunk on an even
// offset.
void Chunk(Bytes& b, const char* id, const Bytes& data) {
  test::PutText(b, id);
  test::PutBE32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
}

// Lays out BMHD, optional CAMG, CMAP and BODY, and wraps them in FORM last, because the outer
// length is known only once the inner chunks are complete.
Bytes MakeILBM(const ILBMSpec& s) {
  Bytes bmhd;
  test::PutBE16(bmhd, uint32_t(s.w));
  test::PutBE16(bmhd, uint32_t(s.h));
  test::PutBE32(bmhd, 0);
  bmhd.insert(bmhd.end(), {uint8_t(s.planes), uint8_t(s.masking), uint8_t(s.compression), 0});
  test::PutBE16(bmhd, s.transparent_index);
  bmhd.insert(bmhd.end(), {1, 1});
  test::PutBE16(bmhd, uint32_t(s.w));
  test::PutBE16(bmhd, uint32_t(s.h));
  // ILBM pads each plane row to 16 bits, so a width of 19 takes 4 bytes per plane.
  const int rb = PlaneRowBytes(s.w);
  Bytes body;
  for (int y = 0; y < s.h; y++) {
    std::vector<Bytes> rows(size_t(s.planes), Bytes(size_t(rb), 0));
    for (int x = 0; x < s.w; x++) {
      uint32_t v = s.values[size_t(y) * s.w + x];
      // Swaps red and blue, since 24-plane files keep red in planes 0 to 7 and blue in planes 16
      // to 23. 0x112233 becomes 0x332211, whose low byte 0x11 is the red value.
      if (s.planes == 24) v = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
      // Bit p of the value goes to plane p, leftmost pixel in the top bit: x = 10 sets 0x20 in
      // byte 1.
      for (int p = 0; p < s.planes; p++)
        if (v & (1u << p)) rows[size_t(p)][size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    // The mask is one more plane row after the colour planes of the same line.
    if (s.masking == 1) rows.push_back(Bytes(size_t(rb), 0xFF));
    // For 24 planes the whole line is packed in one go, so a run may cross from one plane into the
    // next. The mask row is packed on its own. With fewer planes each plane row is packed
    // separately.
    if (s.compression && s.planes == 24) {
      Bytes all;
      for (int p = 0; p < 24; p++) all.insert(all.end(), rows[size_t(p)].begin(), rows[size_t(p)].end());
      PackByteRun1(all, body);
      if (s.masking == 1) PackByteRun1(rows.back(), body);
    } else {
      for (auto& r : rows) {
        if (s.compression)
          PackByteRun1(r, body);
        else
          body.insert(body.end(), r.begin(), r.end());
      }
    }
  }
  Bytes cmap;
  for (uint32_t c : s.cmap) cmap.insert(cmap.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  // The type id goes into the payload, so the FORM length counts its four bytes too.
  Bytes form;
  test::PutText(form, "ILBM");
  Chunk(form, "BMHD", bmhd);
  if (s.camg >= 0) {
    Bytes camg;
    test::PutBE32(camg, uint32_t(s.camg));
    Chunk(form, "CAMG", camg);
  }
  if (s.with_cmap && !s.cmap_after_body) Chunk(form, "CMAP", cmap);
  Chunk(form, "BODY", body);
  if (s.with_cmap && s.cmap_after_body) Chunk(form, "CMAP", cmap);
  Bytes file;
  Chunk(file, "FORM", form);
  return file;
}

// transparent starts at 12345 so that a check for -1 passes only if the loader really wrote -1.
struct Result {
  int32_t rc = -1, w = 0, h = 0, transparent = 12345;
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> palette_copy;
};

// Pixels are copied only on success, when width and height can be relied on to size the copy. The
// palette is copied and freed whenever one was handed out, whatever the return code.
Result Load(const Bytes& file, uint32_t* caller_palette = nullptr, int32_t pen = -1, bool key = false,
            bool alpha = false) {
  MemoryImageStream s(file);
  Result r;
  Pixels px;
  uint32_t* pal = nullptr;
  r.rc = LoadILBM(s, false, caller_palette, pen, key, alpha, &r.transparent, &r.w, &r.h, px.out(), &pal);
  if (r.rc == 0) r.pixels = px.vec(size_t(r.w) * r.h);
  if (pal) {
    r.palette_copy.assign(pal, pal + 256);
    FreeImageBuffer(pal);
  }
  return r;
}

// Even the last entry, 15 * 0x0F0E0D = 0xE1D2C3, carries nothing from one channel into the next,
// and the three channels differ, so swapped channels show up.
std::vector<uint32_t> Palette16() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 16; i++) p.push_back(i * 0x0F0E0D);
  return p;
}

TEST(ILBMReader, PalettePicturesRawAndPacked) {
  for (int compression : {0, 1})
    for (bool after : {false, true}) {
      SCOPED_TRACE(testing::Message() << "compression " << compression << " cmap after body " << after);
      ILBMSpec s;
      s.w = 19, s.h = 3, s.compression = compression, s.cmap = Palette16(), s.cmap_after_body = after;
      // Stepping by 5 modulo 16 reaches all 16 indices, and so exercises all four planes.
      for (int i = 0; i < s.w * s.h; i++) s.values.push_back(uint32_t(i * 5) % 16);
      Result r = Load(MakeILBM(s));
      ASSERT_EQ(r.rc, 0);
      EXPECT_EQ(r.w, 19);
      EXPECT_EQ(r.h, 3);
      EXPECT_EQ(r.transparent, -1);
      for (size_t i = 0; i < s.values.size(); i++) ASSERT_EQ(r.pixels[i], s.cmap[s.values[i]]) << i;
      ASSERT_EQ(r.palette_copy.size(), 256u);
      EXPECT_EQ(r.palette_copy[15], s.cmap[15]);
      EXPECT_EQ(r.palette_copy[16], 0u);  // entries the CMAP does not fill are 0
    }
}

TEST(ILBMReader, MaskPlaneIsDropped) {
  for (int compression : {0, 1}) {
    ILBMSpec s;
    // If the mask rows were not skipped, the second line would start reading at the first line's
    // mask; pixel 7, the last one of that line, would then come out wrong.
    s.masking = 1, s.compression = compression, s.cmap = Palette16(), s.values = {1, 2, 3, 4, 5, 6, 7, 8};
    Result r = Load(MakeILBM(s));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.pixels[7], s.cmap[8]);
  }
}

TEST(ILBMReader, ExtraHalfBrite) {
  for (int colours : {32, 64}) {
    SCOPED_TRACE(colours);
    ILBMSpec s;
    // In this mode index 33 means entry 33 - 32 = 1 at half brightness: 0xFF8042 becomes 0x7F4021.
    // With 64 colours the file's own entry 33 is 0x101010, so the test also shows that the upper
    // half of the CMAP is ignored.
    s.planes = 6, s.camg = 0x80, s.w = 3, s.h = 1;
    for (int i = 0; i < colours; i++) s.cmap.push_back(i == 1 ? 0xFF8042 : 0x101010 * uint32_t(i % 16));
    s.values = {1, 33, 0};
    Result r = Load(MakeILBM(s));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.pixels[0], 0xFF8042u);
    EXPECT_EQ(r.pixels[1], 0x7F4021u);
  }
}

TEST(ILBMReader, HoldAndModify) {
  ILBMSpec s;
  s.planes = 6, s.camg = 0x800, s.w = 3, s.h = 1, s.cmap = Palette16();
  // The top two of six bits select the action. 2 takes the palette colour 0x1E1C1A, 0x1F (01 1111)
  // sets blue to 0xF0 giving 0x1E1CF0, and 0x2A (10 1010) sets red to 0xA0 giving 0xA01CF0.
  s.values = {2, 0x1F, 0x2A};
  Result r = Load(MakeILBM(s));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.pixels, (std::vector<uint32_t>{s.cmap[2], (s.cmap[2] & 0xFFFF00) | 0xF0,
                                             (s.cmap[2] & 0x00FF00) | 0xA000F0}));
  EXPECT_TRUE(r.palette_copy.empty());  // HAM pictures hand out no palette

  ILBMSpec s8 = s;
  s8.planes = 8;
  // With eight planes the data part has six bits, shifted up by two: 63 gives blue 0xFC and 1
  // gives red 4, so the last pixel is 0x041CFC.
  s8.values = {2, 0x40 | 63, 0x80 | 1};
  Result r8 = Load(MakeILBM(s8));
  ASSERT_EQ(r8.rc, 0);
  EXPECT_EQ(r8.pixels[2], ((s.cmap[2] & 0x00FF00) | 0xFC) | (4u << 16));
}

TEST(ILBMReader, TwentyFourPlanes) {
  for (int compression : {0, 1})
    for (int masking : {0, 1}) {
      ILBMSpec s;
      // Width 17 needs a third byte per plane and thus padding, and there is no CMAP because the
      // values are colours.
      s.planes = 24, s.compression = compression, s.masking = masking, s.w = 17, s.h = 2, s.with_cmap = false;
      s.values = test::TestPattern(17, 2);
      Result r = Load(MakeILBM(s));
      ASSERT_EQ(r.rc, 0);
      EXPECT_EQ(r.pixels, s.values);
      EXPECT_EQ(r.transparent, -1);
    }
}

TEST(ILBMReader, PenColourOnOneBitplane) {
  ILBMSpec s;
  // The pen replaces the colour of index 1, while the file's colour for index 0 is reported as
  // transparent.
  s.planes = 1, s.w = 2, s.h = 1, s.cmap = {0x112233, 0x445566}, s.values = {0, 1};
  Result r = Load(MakeILBM(s), nullptr, 0xABCDEF);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0x112233, 0xABCDEF}));
  EXPECT_EQ(r.transparent, 0x112233);
}

TEST(ILBMReader, ColourKeyForMaskingTwo) {
  // Index 3 is the transparent one. With the key flag its pixels take the key colour instead of
  // their own 0x2D2A27, and that same key is reported.
  ILBMSpec s;
  s.masking = 2, s.transparent_index = 3, s.cmap = Palette16(), s.values = {3, 1, 3, 2, 0, 0, 0, 0};
  Result r = Load(MakeILBM(s), nullptr, -1, true);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.transparent, 0xA8A8A8);
  EXPECT_EQ(r.pixels[0], 0xA8A8A8u);
  EXPECT_EQ(r.pixels[1], s.cmap[1]);
  // A palette that holds the key pushes it on by 15.
  s.cmap[5] = 0xA8A8A8;
  r = Load(MakeILBM(s), nullptr, -1, true);
  EXPECT_EQ(r.transparent, 0xA8A8B7);
  // Without a flag nothing is keyed.
  r = Load(MakeILBM(s));
  EXPECT_EQ(r.transparent, -1);
  EXPECT_EQ(r.pixels[0], s.cmap[3]);
}

TEST(ILBMReader, TransparentIndexBeyondThePaletteWritesNothing) {
  ILBMSpec s;
  // Index 60000 lies far outside a 256-entry palette. The key is still reported, but no entry is
  // replaced, so index 3 keeps its colour.
  s.masking = 2, s.transparent_index = 60000, s.cmap = Palette16(), s.values = {3, 1, 3, 2, 0, 0, 0, 0};
  Result r = Load(MakeILBM(s), nullptr, -1, false, true);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.transparent, 0xA8A8A8);
  EXPECT_EQ(r.pixels[0], s.cmap[3]);
}

TEST(ILBMReader, CallerPaletteMerges) {
  ILBMSpec s;
  s.cmap = Palette16(), s.values = {0, 1, 2, 3, 4, 5, 6, 7};
  uint32_t caller[256];
  // 0xFFFFFFFF marks an unset entry.
  std::fill(std::begin(caller), std::end(caller), 0xFFFFFFFFu);
  Result r = Load(MakeILBM(s), caller);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(caller[3], s.cmap[3]);  // entry 0 unset: the file's palette is copied in
  // The first load wrote into the array, so it has to be reset. With entry 0 set, the caller's
  // colours win and the file fills in the unset ones.
  std::fill(std::begin(caller), std::end(caller), 0xFFFFFFFFu);
  caller[0] = 0x010101, caller[1] = 0x020202;
  r = Load(MakeILBM(s), caller);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.pixels[0], 0x010101u);
  EXPECT_EQ(r.pixels[1], 0x020202u);
  EXPECT_EQ(r.pixels[2], s.cmap[2]);
  EXPECT_EQ(r.transparent, -1);
}

TEST(ILBMReader, SizeOnly) {
  ILBMSpec s;
  s.cmap = Palette16(), s.values = std::vector<uint32_t>(8, 1);
  Bytes file = MakeILBM(s);
  MemoryImageStream in(file);
  int32_t w = 0, h = 0;
  uint32_t* px = nullptr;
  // In size-only mode the transparent and palette outputs may be null, and no pixel buffer is
  // handed out.
  ASSERT_EQ(LoadILBM(in, true, nullptr, -1, false, false, nullptr, &w, &h, &px, nullptr), 0);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(px, nullptr);
}

TEST(ILBMReader, RefusesMalformedFiles) {
  ILBMSpec base;
  base.cmap = Palette16(), base.values = std::vector<uint32_t>(8, 1);
  auto variant = [&](auto change) {
    ILBMSpec s = base;
    change(s);
    return MakeILBM(s);
  };
  // Both ids have four characters, so lengths and offsets stay valid. The id being replaced must
  // occur in the file, or the copy would run past its end.
  auto replace = [](Bytes b, const char* from, const char* to) {
    std::copy(to, to + 4, b.begin() + (FindId(b, from) - b.cbegin()));
    return b;
  };
  Bytes good = MakeILBM(base);
  // BODY is the last chunk, so the cut removes picture data while the FORM length still describes
  // the full file.
  Bytes truncated(good.begin(), good.end() - 20);
  struct Case {
    const char* what;
    Bytes file;
    int32_t error;
  } cases[] = {
      {"no BMHD", replace(good, "BMHD", "XXXX"), ERR_LOADPICTURE2},
      {"no BODY", replace(good, "BODY", "XXXX"), ERR_LOADPICTURE2},
      {"no CMAP", variant([](ILBMSpec& s) { s.with_cmap = false; }), ERR_LOADPICTURE2},
      {"no planes", variant([](ILBMSpec& s) { s.planes = 0; }), ERR_LOADPICTURE2},
      {"12 planes", variant([](ILBMSpec& s) { s.planes = 12; s.values.assign(8, 0); }), ERR_LOADPICTURE2},
      {"zero width", variant([](ILBMSpec& s) { s.w = 0; s.values.clear(); }), ERR_LOADPICTURE2},
      {"truncated body", truncated, ERR_LOADPICTURE2},
      {"empty", {}, ERR_LOADPICTURE2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.file).rc, c.error);
  }
  // A claimed size beyond the cap is refused before anything is allocated.
  Bytes huge = good;
  auto bmhd = FindId(huge, "BMHD") - huge.cbegin();
  // Width and height follow the 4-byte id and 4-byte length, hence offset 8; both become 65535.
  huge[size_t(bmhd) + 8] = 0xFF, huge[size_t(bmhd) + 9] = 0xFF, huge[size_t(bmhd) + 10] = 0xFF,
  huge[size_t(bmhd) + 11] = 0xFF;
  const size_t cap = MaxImageBytes();
  SetMaxImageBytes(size_t{1} << 20);
  // EXPECT rather than ASSERT, so the cap is restored below even when this check fails.
  EXPECT_EQ(Load(huge).rc, ERR_MEM);
  SetMaxImageBytes(cap);
}

TEST(ILBMWriter, LayoutAndRoundTrip) {
  for (int w : {1, 16, 21}) {
    SCOPED_TRACE(w);
    const int h = 3;
    auto src = test::TestPattern(w, h, 0x80);
    MemoryImageSink sink;
    ASSERT_EQ(SaveILBM(sink, src.data(), w, h), 0);
    const Bytes& b = sink.bytes();
    ASSERT_GE(b.size(), 48u);
    EXPECT_EQ(std::memcmp(b.data(), "FORM", 4), 0);
    EXPECT_EQ(std::memcmp(b.data() + 8, "ILBMBMHD", 8), 0);
    EXPECT_EQ(LoadBE32(b.data() + 16), 20u);
    const uint8_t bmhd[20] = {uint8_t(w >> 8), uint8_t(w), 0, uint8_t(h), 0, 0, 0, 0, 24, 0, 1, 0, 0, 0, 1, 1,
                              uint8_t(w >> 8), uint8_t(w), 0, uint8_t(h)};
    EXPECT_EQ(std::memcmp(b.data() + 20, bmhd, 20), 0);
    EXPECT_EQ(std::memcmp(b.data() + 40, "BODY", 4), 0);
    const uint32_t body = LoadBE32(b.data() + 44);
    // 48 is 12 bytes of FORM header, 28 of BMHD chunk and 8 of BODY header. The FORM length leaves
    // out its own first 8 bytes: a body of 101 gives a file of 150 and a FORM length of 142.
    EXPECT_EQ(b.size(), 48 + body + (body & 1));
    EXPECT_EQ(LoadBE32(b.data() + 4), 40 + body + (body & 1));
    EXPECT_EQ(LoadBE32(b.data() + 4) % 2, 0u);
    EXPECT_EQ(FindId(b, "CMAP"), b.end());
    EXPECT_EQ(FindId(b, "CAMG"), b.end());
    Result r = Load(b);
    ASSERT_EQ(r.rc, 0);
    // The decoded pixels have a zero top byte, so it is cleared in the source before comparing.
    for (auto& p : src) p &= 0xFFFFFF;
    EXPECT_EQ(r.pixels, src);
  }
}

TEST(ILBMWriter, FailuresAreReported) {
  test::TempDir dir;
  auto src = test::TestPattern(8, 8);
  const std::string path = dir.File("pic.iff");
  ASSERT_EQ(SaveILBM(path.c_str(), src.data(), 8, 8), 0);
  EXPECT_GT(test::ReadFile(path).size(), 48u);
  EXPECT_EQ(SaveILBM(dir.File("no/such/dir.iff").c_str(), src.data(), 8, 8), ERR_WRITEFILE);
  // This Linux device opens normally but fails writes as if the disk were full, which separates a
  // write error from the open error above. Other platforms skip the check.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(SaveILBM("/dev/full", src.data(), 8, 8), ERR_WRITE);
  }
}

}  // namespace
}  // namespace ov
