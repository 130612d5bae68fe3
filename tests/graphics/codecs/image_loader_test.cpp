/*
 * Checks how picture files are recognised, measured and loaded across BMP, ILBM, PNG, GIF, JPEG
 * and TIFF. Files are produced by the codecs' own writers or assembled byte by byte, stored in a
 * temporary directory and passed to LoadImageFile, either for a full load (Load) or for a size
 * query (Query). Info and the sniffing test work on memory instead and need no file. Several tests
 * run both a query and a load on the same data, because a query can succeed on a header whose
 * picture the loader refuses.
 */
#include "graphics/codecs/image_loader.h"

#include <png.h>

#include <cstring>

#include "gif_fixtures.h"
#include "graphics/codecs/bmp_codec.h"
#include "graphics/codecs/gif_writer.h"
#include "graphics/codecs/ilbm_codec.h"
#include "graphics/codecs/jpeg_codec.h"
#include "graphics/codecs/png_codec.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using test::Bytes;

// The starting values are deliberately odd, so an output that is never written tends to fail its
// comparison.
struct Loaded {
  int32_t rc = -1, w = -1, h = -1, alpha = -1, kind = -1, transparent = -7;
  uint32_t format = 99;
  std::vector<uint32_t> px;
  std::vector<uint32_t> palette;
};

// Copies everything into vectors and releases the loader's objects before returning. The pixels
// have to be copied before FreeImageObject, as they are reached through the image; the palette is
// a separate buffer with 256 entries and its own release call.
Loaded Load(const std::string& path, const char* loaders = nullptr, int mode = 0) {
  Loaded l;
  LoadedImage* image = nullptr;
  uint32_t* palette = nullptr;
  l.rc = LoadImageFile(path.c_str(), loaders, nullptr, nullptr, -1, mode, &image, &palette, &l.transparent, &l.w,
                       &l.h, &l.alpha, &l.kind);
  if (image) {
    l.format = image->format;
    uint32_t* px = GetLoadedImagePixels(image);
    if (px) l.px.assign(px, px + size_t(l.w) * l.h);
    FreeImageObject(image);
  }
  if (palette) {
    l.palette.assign(palette, palette + 256);
    FreeImageBuffer(palette);
  }
  return l;
}

// Runs the header parser directly on a memory stream, without a path, a loader string or error
// text.
int32_t Info(const Bytes& data, int32_t& w, int32_t& h, int32_t& alpha, int32_t& pen) {
  MemoryImageStream s(data);
  return GetImageInfo(s, &w, &h, &alpha, &pen);
}

const std::vector<uint32_t> kGrey{0x000000, 0x808080};

// Passing null for the image turns the call into a size query: only the numeric outputs are filled
// and there is nothing to free.
Loaded Query(const std::string& path, const char* loaders = nullptr) {
  Loaded l;
  l.rc = LoadImageFile(path.c_str(), loaders, nullptr, nullptr, -1, 0, nullptr, nullptr, &l.transparent, &l.w, &l.h,
                       &l.alpha, &l.kind);
  return l;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own directory and an
// unchanged 6x4 pattern.
class ImageLoader : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::vector<uint32_t> pattern = test::TestPattern(6, 4);

  std::string Save(const char* name, const Bytes& data) {
    std::string p = dir.File(name);
    test::WriteFile(p, data);
    return p;
  }
  std::string SaveJPEG(const char* name) {
    JPEGSaveParams p;
    // Rows are 24 bytes apart: 6 pixels of 4 bytes.
    p.pixels = pattern.data(), p.row_bytes = 24, p.width = 6, p.height = 4, p.quality = 90;
    SaveJPEGToMemory(p);
    // The bytes are copied out before the encoder's image is released.
    Bytes data(p.data, p.data + p.size);
    FreeEncodedImage(p.image);
    return Save(name, data);
  }
};

TEST_F(ImageLoader, EveryInbuiltFormatLoads) {
  const std::string bmp = dir.File("a.bmp"), ilbm = dir.File("a.iff"), png = dir.File("a.png");
  ASSERT_EQ(SaveBMP(bmp.c_str(), pattern.data(), 6, 4), 0);
  ASSERT_EQ(SaveILBM(ilbm.c_str(), pattern.data(), 6, 4), 0);
  PNGSaveParams pp;
  pp.file_name = png.c_str(), pp.pixels = pattern.data(), pp.row_bytes = 24, pp.width = 6, pp.height = 4;
  SavePNG(pp);
  ASSERT_EQ(pp.error, 0);
  std::vector<uint8_t> idx(24);
  // Indices repeat 0, 1, 2, so pixel 4 has index 1, the middle palette colour 0x445566.
  for (int i = 0; i < 24; i++) idx[size_t(i)] = uint8_t(i % 3);
  const std::string gif = Save("a.gif", test::MakeGIF(6, 4, {0x112233, 0x445566, 0x778899}, 0,
                                                      {[&] { test::GIFFrameSpec f; f.w = 6, f.h = 4, f.indices = idx; return f; }()}));
  const std::string jpg = SaveJPEG("a.jpg");
  struct Case {
    std::string path;
    uint32_t format;
  } cases[] = {{bmp, IMAGE_BMP}, {ilbm, IMAGE_ILBM}, {png, IMAGE_PNG}, {gif, IMAGE_GIF}, {jpg, IMAGE_JPEG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Loaded l = Load(c.path);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.format, c.format);
    EXPECT_EQ(l.w, 6);
    EXPECT_EQ(l.h, 4);
    EXPECT_EQ(l.kind, 0);
    EXPECT_EQ(l.alpha, 0);
    EXPECT_EQ(l.transparent, kNoTransparentColour);
    ASSERT_EQ(l.px.size(), 24u);
    // GIF pixels come back with an opaque top byte. JPEG is lossy, so for it only size and format
    // are compared; the remaining formats must return the pattern exactly.
    if (c.format == IMAGE_GIF) {
      EXPECT_EQ(l.px[4], 0xFF445566u);
    } else if (c.format != IMAGE_JPEG) {
      EXPECT_EQ(l.px, std::vector<uint32_t>(pattern.begin(), pattern.end()));
    }
    Loaded q = Query(c.path);
    EXPECT_EQ(q.rc, 0);
    EXPECT_EQ(q.w, 6);
    EXPECT_EQ(q.h, 4);
  }
}

TEST_F(ImageLoader, BareJPEGStreamIsNotTakenByTheInbuiltLoader) {
  Bytes jpg = test::ReadFile(SaveJPEG("b.jpg"));
  // Drop the JFIF segment: FF D8 followed directly by the next marker.
  const size_t app0_len = LoadBE16(&jpg[4]);
  Bytes bare{0xFF, 0xD8};
  bare.insert(bare.end(), jpg.begin() + 4 + ptrdiff_t(app0_len), jpg.end());
  const std::string path = Save("bare.jpg", bare);
  Loaded l = Load(path);
  EXPECT_EQ(l.rc, ERR_LOADPICTURE2);
  // The path is kept as the error argument, so a message can name the file that failed.
  EXPECT_EQ(std::string(GetErrorArgumentText()), path);
}

TEST_F(ImageLoader, LoaderStringSelectsTheLoaders) {
  const std::string bmp = dir.File("c.bmp");
  ASSERT_EQ(SaveBMP(bmp.c_str(), pattern.data(), 6, 4), 0);
  // Names are separated by a bar. A name the loader does not know, such as mypng, does no harm as
  // long as INBUILT is in the list too, and inbuiltx shows that names must match in full, not just
  // by prefix.
  EXPECT_EQ(Load(bmp, "native").rc, ERR_LOADPICTURE2);
  EXPECT_EQ(Load(bmp, "plugin|Native").rc, ERR_LOADPICTURE2);
  EXPECT_EQ(Load(bmp, "mypng|INBUILT").rc, 0);
  EXPECT_EQ(Load(bmp, "default").rc, 0);
  EXPECT_EQ(Load(bmp, "").rc, 0);
  EXPECT_EQ(Load(bmp, "inbuiltx").rc, ERR_LOADPICTURE2);
}

TEST_F(ImageLoader, MissingFilesAndUnknownFormats) {
  const std::string missing = dir.File("none.png");
  // A file that cannot be opened gives ERR_READFILE; one that opens but is not recognised gives
  // ERR_LOADPICTURE2. Queries and loads agree on this.
  EXPECT_EQ(Load(missing).rc, ERR_READFILE);
  EXPECT_EQ(std::string(GetErrorArgumentText()), missing);
  EXPECT_EQ(Query(missing).rc, ERR_READFILE);
  const std::string text = Save("t.txt", {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(Load(text).rc, ERR_LOADPICTURE2);
  EXPECT_EQ(Query(text).rc, ERR_LOADPICTURE2);
  EXPECT_EQ(Load(Save("empty", {})).rc, ERR_LOADPICTURE2);
}

// Writes just the 8-byte header and one directory with four entries, with no picture data, in
// either byte order. The directory starts at offset 8, directly behind the header.
Bytes TIFF(bool big_endian, bool long_values) {
  Bytes b;
  auto p16 = [&](uint32_t v) { big_endian ? test::PutBE16(b, v) : test::PutLE16(b, v); };
  auto p32 = [&](uint32_t v) { big_endian ? test::PutBE32(b, v) : test::PutLE32(b, v); };
  b.insert(b.end(), {uint8_t(big_endian ? 'M' : 'I'), uint8_t(big_endian ? 'M' : 'I')});
  p16(42);
  p32(8);
  p16(4);
  auto entry = [&](uint32_t tag, uint32_t value) {
    p16(tag);
    // Type 4 is a 32-bit value and type 3 a 16-bit one.
    p16(long_values ? 4 : 3);
    p32(1);
    if (long_values) {
      p32(value);
    } else {
      // A short value sits in the first two bytes of the 4-byte value field in both byte orders,
      // so the filler has to come after it.
      p16(value);
      p16(0);
    }
  };
  // 70000 does not fit a 16-bit entry, so the short form stores 70000 - 65536 = 4464. The long
  // form keeps 70000, which fails if only 16 bits are read.
  entry(256, 70000 % (long_values ? 1u << 31 : 65536));
  entry(257, 300);
  entry(262, 2);
  entry(277, 4);
  return b;
}

TEST_F(ImageLoader, TIFFAnswersSizeQueriesOnly) {
  for (bool be : {false, true})
    for (bool longs : {false, true}) {
      SCOPED_TRACE(testing::Message() << be << longs);
      const std::string path = Save("t.tif", TIFF(be, longs));
      Loaded q = Query(path);
      EXPECT_EQ(q.rc, 0);
      EXPECT_EQ(q.w, longs ? 70000 : 70000 % 65536);
      EXPECT_EQ(q.h, 300);
      // The entry with tag 277 gives four samples per pixel, which the query reports as alpha.
      EXPECT_EQ(q.alpha, 1);
      EXPECT_EQ(Load(path).rc, ERR_LOADPICTURE2);
    }
}

TEST_F(ImageLoader, SizeQueriesReportHeaderFacts) {
  // Top-down BMP: positive height.
  const std::string bmp = dir.File("td.bmp");
  ASSERT_EQ(SaveBMP(bmp.c_str(), pattern.data(), 6, 4), 0);
  Bytes b = test::ReadFile(bmp);
  // The height is a little-endian 32-bit value at offset 22, and FC FF FF FF is -4. The query
  // returns its absolute value, while a full load refuses this file.
  b[22] = 0xFC, b[23] = b[24] = b[25] = 0xFF;  // -4
  const std::string td = Save("td2.bmp", b);
  Loaded q = Query(td);
  EXPECT_EQ(q.rc, 0);
  EXPECT_EQ(q.h, 4);
  EXPECT_EQ(Load(td).rc, ERR_LOADPICTURE2);

  // GIF whose first graphic control extension marks transparency.
  test::GIFFrameSpec f;
  f.w = 2, f.h = 1, f.indices = {0, 1}, f.transparent = 1;
  const std::string gif = Save("t.gif", test::MakeGIF(2, 1, {0x111111, 0x222222}, 0, {f}));
  q = Query(gif);
  EXPECT_EQ(q.rc, 0);
  EXPECT_EQ(q.transparent, 1);
  // The query above reports transparency as 1. With mode 2 the load returns kGIFAlpha instead, and
  // the transparent pixel carries a zero top byte.
  Loaded full = Load(gif, nullptr, 2);
  EXPECT_EQ(full.rc, 0);
  EXPECT_EQ(full.transparent, kGIFAlpha);
  EXPECT_EQ(full.px[1] >> 24, 0u);
}

TEST_F(ImageLoader, PaletteRGBWithTRNSHasNoAlphaInAQueryButInTheDecode) {
  // Written with libpng directly to get an RGB picture with a tRNS colour key. The callback
  // appends each block to out, so no file is involved until Save.
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, 0, 0);
  png_color_16 key{};
  key.red = 10, key.green = 20, key.blue = 30;
  png_set_tRNS(png, info, nullptr, 0, &key);
  png_write_info(png, info);
  // The first pixel equals the key 10, 20, 30 and must decode with alpha 0 as 0x000A141E; the
  // second differs and stays opaque. The query looks at the colour type, which has no alpha
  // channel, and so reports 0.
  uint8_t row[6] = {10, 20, 30, 1, 2, 3};
  png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  const std::string path = Save("trns.png", out);
  Loaded q = Query(path);
  EXPECT_EQ(q.rc, 0);
  EXPECT_EQ(q.alpha, 0);
  Loaded l = Load(path);
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.alpha, 1);
  EXPECT_EQ(l.px, (std::vector<uint32_t>{0x000A141E, 0xFF010203}));
}


TEST(ImageInfo, MalformedHeadersNeverLoopOrReadOutside) {
  // The APP0 segment fills the file up to offset 20, where an APP1 segment with the given length
  // starts. A valid length is at least 2, as it includes its own field; with 0 or 1 a walk that
  // trusts it could fail to move forward.
  auto jpeg_with_segment_length = [](uint32_t len) {
    Bytes b{0xFF, 0xD8, 0xFF, 0xE0};
    test::PutBE16(b, 16);
    test::PutText(b, "JFIF");
    b.resize(20, 0);
    b.insert(b.end(), {0xFF, 0xE1});
    test::PutBE16(b, len);
    b.resize(40, 0);
    return b;
  };
  // IHDR already holds the 4x4 size and colour type 3, so the query succeeds however the chunk
  // walk behind it ends. With length 0xFFFFFFF0, adding the 12 bytes of length, id and checksum in
  // 32 bits gives 0xFFFFFFFC, a step of -4, which would send the walk backwards.
  auto png_chunks = [](uint32_t len, bool iend) {
    Bytes b{0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    test::PutBE32(b, 13);
    test::PutText(b, "IHDR");
    test::PutBE32(b, 4);
    test::PutBE32(b, 4);
    b.insert(b.end(), {8, 3, 0, 0, 0});
    test::PutBE32(b, 0);
    test::PutBE32(b, len);
    test::PutText(b, "PLTE");
    if (iend) {
      test::PutBE32(b, 0);
      test::PutText(b, "IEND");
    }
    return b;
  };
  Bytes late_bmhd(1024, 0);
  std::memcpy(late_bmhd.data(), "FORM", 4);
  std::memcpy(late_bmhd.data() + 8, "ILBM", 4);
  // At 1012 just 12 bytes are left: id, length, width and height fit, but the rest of the 20-byte
  // header does not.
  std::memcpy(late_bmhd.data() + 1012, "BMHD", 4);
  Bytes late_ihdr(1024, 0);
  late_ihdr[0] = 0x89;
  std::memcpy(late_ihdr.data() + 1, "PNG", 3);
  // At 1014 six bytes follow the id, too few for the 8 bytes of width and height.
  std::memcpy(late_ihdr.data() + 1014, "IHDR", 4);
  Bytes bmp_min{'B', 'M'};
  bmp_min.resize(54, 0);
  bmp_min[18] = 1;
  // The negation of this value does not fit in 32 bits, so it cannot be turned into a positive
  // height like other top-down sizes.
  bmp_min[25] = 0x80;  // height INT32_MIN
  Bytes tiff_empty{'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0};
  // The directory offset is 0x7FFFFFFF in a file of 8 bytes.
  Bytes tiff_far{'M', 'M', 0, 0x2A, 0x7F, 0xFF, 0xFF, 0xFF};
  Bytes gif_loop{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  // Each extension announces a 255-byte block and no terminator is ever placed, so the walk has to
  // stop at the end of the data. The 1x1 size comes from the screen header before it.
  for (int i = 0; i < 200; i++) gif_loop.insert(gif_loop.end(), {0x21, 0x01, 0xFF});
  struct Case {
    const char* what;
    Bytes data;
    int32_t rc;
  } cases[] = {
      {"JPEG segment length 0", jpeg_with_segment_length(0), ERR_LOADPICTURE2},
      {"JPEG segment length 1", jpeg_with_segment_length(1), ERR_LOADPICTURE2},
      {"JPEG segment past the end", jpeg_with_segment_length(0xFFFF), ERR_LOADPICTURE2},
      {"PNG palette chunk walk with a huge length", png_chunks(0xFFFFFFF0u, false), 0},
      {"PNG palette chunk walk without IEND", png_chunks(0, false), 0},
      {"PNG palette chunk walk to IEND", png_chunks(0, true), 0},
      {"BMHD too close to the end", late_bmhd, ERR_LOADPICTURE2},
      {"IHDR too close to the end", late_ihdr, ERR_LOADPICTURE2},
      {"BMP height INT32_MIN", bmp_min, ERR_LOADPICTURE2},
      {"TIFF without entries", tiff_empty, ERR_LOADPICTURE2},
      {"TIFF directory past the end", tiff_far, ERR_LOADPICTURE2},
      {"GIF extensions without end", gif_loop, 0},
      {"nothing", {}, ERR_LOADPICTURE2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t w = -1, h = -1, alpha = -1, pen = 0;
    EXPECT_EQ(Info(c.data, w, h, alpha, pen), c.rc);
    if (c.rc == 0) {
      EXPECT_GT(w, 0);
      EXPECT_EQ(alpha, 0);
    }
  }
}

// A header with a width or height of 0 answers the size query with it;
// only a full load refuses the picture.
TEST_F(ImageLoader, ZeroSizesAnswerSizeQueries) {
  Bytes bmp{'B', 'M'};
  bmp.resize(54, 0);
  // In a BMP header the width starts at offset 18 and the height at 22.
  bmp[22] = 3;  // width 0, height 3
  Bytes png{0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  test::PutBE32(png, 13);
  test::PutText(png, "IHDR");
  test::PutBE32(png, 5);
  test::PutBE32(png, 0);
  png.insert(png.end(), {8, 2, 0, 0, 0});
  test::PutBE32(png, 0);
  Bytes ilbm;
  test::PutText(ilbm, "FORM");
  test::PutBE32(ilbm, 24);
  test::PutText(ilbm, "ILBMBMHD");
  test::PutBE32(ilbm, 20);
  ilbm.resize(ilbm.size() + 20, 0);  // width and height 0
  struct Case {
    const char* name;
    Bytes data;
    int32_t w, h;
  } cases[] = {
      {"z.gif", test::MakeGIF(0, 7, kGrey, 0, {}), 0, 7},
      {"z.bmp", bmp, 0, 3},
      {"z.png", png, 5, 0},
      {"z.iff", ilbm, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t w = -1, h = -1, alpha = -1, pen = 0;
    // The same data is asked once through the memory stream and once through a path, and both have
    // to give the same size.
    EXPECT_EQ(Info(c.data, w, h, alpha, pen), 0);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    const std::string path = Save(c.name, c.data);
    Loaded q = Query(path);
    EXPECT_EQ(q.rc, 0);
    EXPECT_EQ(q.w, c.w);
    EXPECT_EQ(q.h, c.h);
    EXPECT_EQ(Load(path).rc, ERR_LOADPICTURE2);
  }
}

// A size the sniffer refuses (a negative side) is not answered by the
// decoder's raw header fields either: the query fails as a load would.
TEST_F(ImageLoader, SizeQueriesReportNoNegativeSides) {
  // Stores both sides as little-endian 32-bit values, so -5 becomes FB FF FF FF. A negative height
  // such as -4 is still answered with 4 elsewhere; refused here are a negative width and a height
  // of INT32_MIN, which has no positive counterpart.
  auto bmp = [](uint32_t w, uint32_t h) {
    Bytes b{'B', 'M'};
    b.resize(54, 0);
    for (int k = 0; k < 4; k++) b[size_t(18 + k)] = uint8_t(w >> (8 * k)), b[size_t(22 + k)] = uint8_t(h >> (8 * k));
    return b;
  };
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {{"hmin.bmp", bmp(1, 0x80000000u)}, {"wmin.bmp", bmp(0x80000000u, 1)}, {"wneg.bmp", bmp(uint32_t(-5), 2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Save(c.name, c.data);
    EXPECT_EQ(Query(path).rc, ERR_LOADPICTURE2);
    EXPECT_EQ(Load(path).rc, ERR_LOADPICTURE2);
  }
}

// FORM counts only with type ILBM, and GIF only with version 87a or 89a. A JPEG needs more than
// its start marker: the entry with FF DB and no identifier at offset 6 stays unknown.
TEST(ImageInfo, SniffingOrder) {
  struct Case {
    Bytes head;
    ImageFormat format;
  } cases[] = {
      {{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M'}, IMAGE_ILBM},
      {{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'N', 'I', 'M'}, IMAGE_UNKNOWN},
      {{0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f'}, IMAGE_JPEG},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 'L', 'a', 'v', 'c'}, IMAGE_JPEG},
      {{0xFF, 0xD8, 0xFF, 0xDB, 0, 0, 0, 0, 0, 0}, IMAGE_UNKNOWN},
      {{0x89, 'P', 'N', 'G'}, IMAGE_PNG},
      {{'B', 'M'}, IMAGE_BMP},
      {{'G', 'I', 'F', '8', '7', 'a'}, IMAGE_GIF},
      {{'G', 'I', 'F', '8', '9', 'b'}, IMAGE_UNKNOWN},
      {{}, IMAGE_UNKNOWN},
  };
  // The last case has length 0, where data() may be null, so the length has to be checked before
  // any byte is read.
  for (const auto& c : cases) EXPECT_EQ(SniffImageFormat(c.head.data(), c.head.size()), c.format);
}

TEST_F(ImageLoader, ILBMColourKeyAndPaletteCopy) {
  // 1-plane ILBM with masking 2: a size query reports a transparent pen.
  Bytes b;
  // The FORM length is left at 0, and both the query and the load succeed all the same.
  test::PutText(b, "FORM");
  test::PutBE32(b, 0);
  test::PutText(b, "ILBMBMHD");
  test::PutBE32(b, 20);
  test::PutBE16(b, 8);
  test::PutBE16(b, 1);
  test::PutBE32(b, 0);
  // One plane, masking 2, no compression and transparent index 0. The query still reports 1 below,
  // so that number is not the index from the header.
  b.insert(b.end(), {1, 2, 0, 0, 0, 0, 1, 1});
  test::PutBE32(b, 0);
  test::PutText(b, "CMAP");
  test::PutBE32(b, 6);
  b.insert(b.end(), {0, 0, 0, 255, 255, 255});
  test::PutText(b, "BODY");
  test::PutBE32(b, 2);
  // The 8-pixel row is padded to two bytes. 0xF0 gives four pixels of pen 1 (white) followed by
  // four of pen 0 (black), which is why px[0] and px[7] differ.
  b.insert(b.end(), {0xF0, 0x00});
  const std::string path = Save("k.iff", b);
  Loaded q = Query(path);
  EXPECT_EQ(q.rc, 0);
  EXPECT_EQ(q.transparent, 1);
  Loaded l = Load(path, nullptr, 1);
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.w, 8);
  EXPECT_EQ(l.transparent, 0);  // one bitplane: pen 0's colour is the key
  ASSERT_EQ(l.palette.size(), 256u);
  EXPECT_EQ(l.palette[1], 0xFFFFFFu);
  EXPECT_EQ(l.px[0], 0xFFFFFFu);
  EXPECT_EQ(l.px[7], 0u);
}

}  // namespace
}  // namespace ov
