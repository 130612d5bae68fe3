/*
 * Checks how video bitmaps are made, uploaded, scaled and read back through a display adapter,
 * using a fake adapter reached by way of a plugin's export table. Install fills an adapter record
 * from that table and makes it active; the code under test then calls the fake, which writes each
 * allocation request into a shared log and keeps the uploaded words for comparison. The fake's
 * state is static, so Install must run before a test sets up answers of its own. Tests that need a
 * software bitmap switch the active adapter off while they create or lock it, then on again.
 */
#include "plugins/adapter_bitmaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/plane_access.h"
#include "graphics/soft_pixel_bitmap.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

// A display adapter as a plugin presents it: video bitmaps are ARGB arrays
// the fake keeps; the tags of every request are recorded.
struct VideoPicture {
  int32_t width, height;
  std::vector<uint32_t> words;
  bool alpha;
};

// The members are static because the export table holds bare function addresses, with no object to
// pass along.
struct FakeVideoAdapter {
  static inline std::vector<std::string> log;
  static inline bool refuse = false;
  // What Read reports through tag 2; it also packs the words in this format, so the report and the
  // data agree.
  static inline int32_t readFormat = PIXFMT_ARGB32;
  static inline uint32_t readAlpha = 0;
  // Dangles once FreeVideo has deleted the picture, so tests look at it before they call
  // DeleteBitmap.
  static inline VideoPicture* lastMade = nullptr;
  static inline int freed = 0;

  // Logs the size, the flags and the tag numbers in the order given. Only the display and matrix
  // tags show a value, as addresses would differ from run to run. The entry is written before the
  // refusal, so a refused request still shows in the log.
  static void* Alloc(int32_t w, int32_t h, uint32_t flags, const AdapterTag* tags) {
    std::string entry = "alloc " + std::to_string(w) + "x" + std::to_string(h) + " flags " + std::to_string(flags);
    const uint32_t* pixels = nullptr;
    for (const AdapterTag* t = tags; t->tag; ++t) {
      entry += " " + std::to_string(t->tag);
      if (t->tag == VIDEOTAG_DISPLAY) entry += "=" + std::to_string(t->value);
      if (t->tag == VIDEOTAG_PIXELS) pixels = reinterpret_cast<const uint32_t*>(t->value);
      // Element 1 tells a quarter turn from no turn: {0, 1, -1, 0} logs 5=1.000000, where an
      // identity matrix would log 0.000000.
      if (t->tag == VIDEOTAG_MATRIX) entry += "=" + std::to_string(reinterpret_cast<const double*>(t->value)[1]);
    }
    log.push_back(entry);
    if (refuse) return nullptr;
    auto* p = new VideoPicture{w, h, {}, (flags & VIDEOFLAG_ALPHA) != 0};
    // The words are taken as packed, w * h without gaps, so a caller that left its row padding in
    // would show up in the comparison. A request made from another video bitmap brings no ARGB
    // words, and its picture stays empty.
    if (pixels && !(flags & VIDEOFLAG_FROM_VIDEO)) p->words.assign(pixels, pixels + size_t(w) * h);
    lastMade = p;
    return p;
  }
  static void FreeVideo(void* b) {
    ++freed;
    delete static_cast<VideoPicture*>(b);
  }
  // The value of each tag is the address of a 32-bit word to fill in. The returned array belongs
  // to the caller until it goes to FreePixels.
  static void* Read(void* b, const AdapterTag* tags) {
    auto* p = static_cast<VideoPicture*>(b);
    for (const AdapterTag* t = tags; t->tag; ++t) {
      if (t->tag == 1) *reinterpret_cast<uint32_t*>(t->value) = readAlpha;
      if (t->tag == 2) *reinterpret_cast<uint32_t*>(t->value) = uint32_t(readFormat);
    }
    auto* copy = new uint32_t[p->words.size()];
    for (size_t i = 0; i < p->words.size(); ++i) copy[i] = ARGBToPixel(p->words[i], readFormat, true);
    return copy;
  }
  static void FreePixels(void* pixels) {
    // Logged so that a test can see that the pixels of a read were handed back.
    log.push_back("free pixels");
    delete[] static_cast<uint32_t*>(pixels);
  }
};

class AdapterBitmaps : public ::testing::Test {
 protected:
  // Goes through FillDisplayAdapterRecord instead of setting the record by hand, so the slot
  // offsets are tested too. A second call within a test replaces the adapter and clears the log
  // and the refusal.
  void Install(uint32_t flags, uint32_t capabilities = 0, uint32_t call_mode = 0) {
    PluginInfo info{};
    info.call_mode = call_mode;
    info.display_caps = capabilities;
    info.display_format = PIXFMT_ARGB32;
    info.display_flags = flags;
    info.exports[PluginSlot(0x260)] = reinterpret_cast<void*>(&FakeVideoAdapter::Alloc);
    info.exports[PluginSlot(0x264)] = reinterpret_cast<void*>(&FakeVideoAdapter::FreeVideo);
    info.exports[PluginSlot(0x268)] = reinterpret_cast<void*>(&FakeVideoAdapter::Read);
    info.exports[PluginSlot(0x26c)] = reinterpret_cast<void*>(&FakeVideoAdapter::FreePixels);
    FillDisplayAdapterRecord(&info, &record_);
    SetActiveDisplayAdapter(&record_);
    FakeVideoAdapter::log.clear();
    FakeVideoAdapter::refuse = false;
    FakeVideoAdapter::readAlpha = 0;
    FakeVideoAdapter::readFormat = PIXFMT_ARGB32;
  }
  void TearDown() override {
    // The active adapter points at record_, which dies with the fixture, so the pointer has to go
    // first.
    SetActiveDisplayAdapter(nullptr);
    SetDisplayAdapterHandleReader(nullptr);
  }
  DisplayAdapter record_{};
};

// FilterAdapterBitmapFlags goes by the adapter's words alone, while FilterBitmapFlags grants
// nothing unless ADAPTERFLAG_VIDEO_BITMAPS is set as well.
TEST_F(AdapterBitmaps, FeatureBitsFollowTheAdapterWords) {
  EXPECT_EQ(FilterAdapterBitmapFlags(0xFF), 0u);  // no adapter
  EXPECT_EQ(FilterBitmapFlags(0xFF), 0u);
  Install(ADAPTERFLAG_VIDEO_BITMAPS | ADAPTERFLAG_NEEDS_OPEN_DISPLAY, 1 | 2 | 4 | 8);
  EXPECT_EQ(FilterBitmapFlags(0xFF), 4u | 8 | 16 | 32 | 64 | 128);  // never 1 or 2
  EXPECT_EQ(FilterBitmapFlags(1 | 2), 0u);
  Install(ADAPTERFLAG_VIDEO_BITMAPS, 2);
  // Capability word 2 alone supports bit 16; the requested bits 4 and 32 are dropped.
  EXPECT_EQ(FilterBitmapFlags(4 | 16 | 32), 16u);
  // Without video bitmaps nothing is granted, whatever the other words say.
  Install(ADAPTERFLAG_NEEDS_OPEN_DISPLAY, 15);
  EXPECT_EQ(FilterBitmapFlags(0xFF), 0u);
  EXPECT_EQ(FilterAdapterBitmapFlags(0xFF), 4u | 16 | 32 | 64 | 128);
}

TEST_F(AdapterBitmaps, PixelsToBitmapUploadsWithAlphaByMode) {
  Install(ADAPTERFLAG_VIDEO_BITMAPS);
  // The reader turns the caller's display pointer into the number the adapter receives, here 42,
  // which the log shows as 6=42.
  SetDisplayAdapterHandleReader([](const void* display) { return uintptr_t(*static_cast<const int*>(display)); });
  const int display = 42;
  // Row length 3, width 2: the upload is packed.
  const uint32_t array[6] = {0x11102030, 0x22405060, 0xDEAD, 0x33708090, 0x44102030, 0xBEEF};
  BitmapHandle* bm = nullptr;
  // Starts at a value that is neither answer, so the check for 0 proves that the call wrote it.
  int32_t fallback = 7;
  ASSERT_EQ(PixelsToBitmap(array, 0x102030, 2, 2, 3, 0, &display, &bm, nullptr, &fallback), 0);
  EXPECT_EQ(fallback, 0);
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(bm->videoFlag, 1);
  // Flags 9 are the plain 8 plus 1 for pixels that carry alpha.
  EXPECT_EQ(FakeVideoAdapter::log.back(), "alloc 2x2 flags 9 6=42 1");
  // The key is compared with the low 24 bits: 0x11102030 and 0x44102030 both match 0x102030 and
  // get alpha 0. The other two get 0xFF in place of their own 0x22 and 0x33. The padding words
  // 0xDEAD and 0xBEEF are left out.
  const std::vector<uint32_t> keyed{0x00102030, 0xFF405060, 0xFF708090, 0x00102030};
  EXPECT_EQ(FakeVideoAdapter::lastMade->words, keyed);
  DeleteBitmap(bm);
  EXPECT_EQ(FakeVideoAdapter::freed, 1);

  // No key: opaque, flags 8.
  ASSERT_EQ(PixelsToBitmap(array, -1, 2, 1, 3, 0, nullptr, &bm, nullptr, &fallback), 0);
  EXPECT_EQ(FakeVideoAdapter::log.back(), "alloc 2x1 flags 8 1");
  EXPECT_EQ(FakeVideoAdapter::lastMade->words, (std::vector<uint32_t>{0xFF102030, 0xFF405060}));
  DeleteBitmap(bm);

  // An alpha channel lends its bytes and is used up.
  BitmapHandle* alpha = CreateAlphaChannel(2, 1, true, nullptr, 0);
  // Only the second byte is set; the first stays at the 0 it was created with, which makes the
  // first pixel 0x00102030.
  AlphaData(alpha).data[1] = 0x80;
  ASSERT_EQ(PixelsToBitmap(array, -1, 2, 1, 3, 0, nullptr, &bm, &alpha, &fallback), 0);
  EXPECT_EQ(alpha, nullptr);
  EXPECT_EQ(FakeVideoAdapter::lastMade->words, (std::vector<uint32_t>{0x00102030, 0x80405060}));
  DeleteBitmap(bm);

  // Modes 1 and 2 upload the words as they are.
  ASSERT_EQ(PixelsToBitmap(array, -1, 3, 1, 3, 2, nullptr, &bm, nullptr, &fallback), 0);
  EXPECT_EQ(FakeVideoAdapter::log.back(), "alloc 3x1 flags 9 1");
  EXPECT_EQ(FakeVideoAdapter::lastMade->words, (std::vector<uint32_t>{0x11102030, 0x22405060, 0xDEAD}));
  DeleteBitmap(bm);
}

TEST_F(AdapterBitmaps, FailedUploadsFallBackOnlyWhenTheAdapterSaysSo) {
  const uint32_t array[2] = {1, 2};
  BitmapHandle* bm = nullptr;
  int32_t fallback = 0;
  Install(ADAPTERFLAG_VIDEO_BITMAPS);
  // Set after Install, which would reset it.
  FakeVideoAdapter::refuse = true;
  EXPECT_EQ(PixelsToBitmap(array, -1, 2, 1, 2, 1, nullptr, &bm, nullptr, &fallback), ERR_BITMAP);
  Install(ADAPTERFLAG_VIDEO_BITMAPS | ADAPTERFLAG_SOFT_FALLBACK);
  FakeVideoAdapter::refuse = true;
  EXPECT_EQ(PixelsToBitmap(array, -1, 2, 1, 2, 1, nullptr, &bm, nullptr, &fallback), 0);
  // Success with fallback 1 and no bitmap is a third outcome: a caller has to look at fallback
  // before it uses the handle.
  EXPECT_EQ(fallback, 1);
  EXPECT_EQ(bm, nullptr);
  // A foreign adapter is never called: its uploads fail.
  Install(ADAPTERFLAG_VIDEO_BITMAPS, 0, 2);
  EXPECT_EQ(PixelsToBitmap(array, -1, 2, 1, 2, 1, nullptr, &bm, nullptr, &fallback), ERR_BITMAP);
  // Install emptied the log, and Alloc logs even refused requests, so an empty log proves it was
  // not called.
  EXPECT_TRUE(FakeVideoAdapter::log.empty());
}

TEST_F(AdapterBitmaps, VideoBitmapsFromBitmapsScalesAndTransforms) {
  Install(ADAPTERFLAG_VIDEO_BITMAPS);
  // The source and its mask are created and written with no adapter active, so that they are
  // software bitmaps with pixels to lock.
  SetActiveDisplayAdapter(nullptr);
  BitmapHandle* soft = CreateBitmap(2, 1, 0, nullptr);
  BitmapHandle* mask = CreateMask(soft, 2, 1, true, nullptr, 0);
  BitmapLock lock{};
  ASSERT_TRUE(LockBitmapPixels(soft, 0, &lock));
  static_cast<uint32_t*>(lock.pixels)[0] = 0x123456;
  static_cast<uint32_t*>(lock.pixels)[1] = 0x654321;
  // One bit for each pixel, the leftmost in the highest bit: 0x40 is 01000000, so pixel 0 becomes
  // transparent and pixel 1 opaque.
  reinterpret_cast<uint8_t*>(GetBitmapAttr(mask, BMATTR_MASK_PIXELS))[0] = 0x40;
  SetActiveDisplayAdapter(&record_);

  VideoBitmapSource source{};
  source.source = soft;
  source.mask = mask;
  source.width = 2;
  source.height = 1;
  uintptr_t word = 0;
  void* made = CreateAdapterVideoBitmap(2, 1, 8, &word, &source);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(word, 1u);  // the pixels carry alpha
  EXPECT_EQ(FakeVideoAdapter::log.back(), "alloc 2x1 flags 9 1");
  EXPECT_EQ(static_cast<VideoPicture*>(made)->words, (std::vector<uint32_t>{0x00123456, 0xFF654321}));
  FakeVideoAdapter::FreeVideo(made);

  // A scaled copy of a video bitmap: its own bitmap, sizes and mode.
  BitmapHandle video{};
  video.videoFlag = 1;
  // Only a marker value; the fake does not follow it, as it copies no words for a video source.
  video.implementation = reinterpret_cast<void*>(0x1234);
  VideoBitmapSource scale{};
  scale.source = &video;
  scale.width = 2;
  scale.height = 1;
  scale.mode = 1;
  scale.scale = 1;
  made = CreateAdapterVideoBitmap(4, 2, 8, &word, &scale);
  // Flags 10 are the plain 8 plus 2 for a video source.
  EXPECT_EQ(FakeVideoAdapter::log.back(), "alloc 4x2 flags 10 1 2 3 4");
  FakeVideoAdapter::FreeVideo(made);
  const double matrix[4] = {0, 1, -1, 0};
  VideoBitmapSource turn = scale;
  turn.scale = 0;
  turn.transform = 1;
  turn.matrix = matrix;
  made = CreateAdapterVideoBitmap(1, 2, 8, &word, &turn);
  EXPECT_EQ(FakeVideoAdapter::log.back(), "alloc 1x2 flags 10 1 2 3 5=1.000000 4");
  FakeVideoAdapter::FreeVideo(made);
  SetActiveDisplayAdapter(nullptr);
  DeleteMaskBitmap(mask);
  DeleteBitmap(soft);
}

TEST_F(AdapterBitmaps, ReadingVideoBitmapsBack) {
  Install(ADAPTERFLAG_VIDEO_BITMAPS);
  const uint32_t words[2] = {0x80112233, 0x40445566};
  BitmapHandle* video = nullptr;
  int32_t fallback = 0;
  // Mode 2 keeps the alpha bytes 0x80 and 0x40, which the reads below have to find again.
  ASSERT_EQ(PixelsToBitmap(words, -1, 2, 1, 2, 2, nullptr, &video, nullptr, &fallback), 0);
  SetActiveDisplayAdapter(nullptr);
  // A 16-bit destination makes the read convert the colours as well as split off the alpha.
  SetConfiguredPixelFormat(PIXFMT_RGB16);
  BitmapHandle* dest = CreateBitmap(2, 1, 0, nullptr);
  SetConfiguredPixelFormat(-1);
  SetActiveDisplayAdapter(&record_);

  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
    SCOPED_TRACE(format);
    FakeVideoAdapter::readFormat = format;
    FakeVideoAdapter::readAlpha = 1;
    BitmapHandle* alpha = nullptr;
    ASSERT_EQ(ReadVideoBitmapPixels(video, dest, 2, 1, &alpha), 0);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(AlphaData(alpha).data[0], 0x80);
    EXPECT_EQ(AlphaData(alpha).data[1], 0x40);
    DeleteAlphaBitmap(alpha);
    EXPECT_EQ(FakeVideoAdapter::log.back(), "free pixels");
    BitmapLock lock{};
    SetActiveDisplayAdapter(nullptr);
    ASSERT_TRUE(LockBitmapPixels(dest, LOCKBITMAP_READ, &lock));
    EXPECT_EQ(static_cast<uint16_t*>(lock.pixels)[1], ARGBToPixel(0x445566, PIXFMT_RGB16, false));
    SetActiveDisplayAdapter(&record_);
  }
  // No alpha reported: no channel.
  FakeVideoAdapter::readAlpha = 0;
  // Starts non-null, so the null check proves that the call cleared it.
  BitmapHandle* alpha = reinterpret_cast<BitmapHandle*>(1);
  EXPECT_EQ(ReadVideoBitmapPixels(video, dest, 2, 1, &alpha), 0);
  EXPECT_EQ(alpha, nullptr);
  // Alpha reported for a format without an alpha byte.
  FakeVideoAdapter::readAlpha = 1;
  FakeVideoAdapter::readFormat = PIXFMT_RGB16;
  EXPECT_EQ(ReadVideoBitmapPixels(video, dest, 2, 1, &alpha), ERR_WRONGUSAGE);
  EXPECT_EQ(FakeVideoAdapter::log.back(), "free pixels");
  DeleteBitmap(video);
  SetActiveDisplayAdapter(nullptr);
  DeleteBitmap(dest);
}

}  // namespace
}  // namespace ov
