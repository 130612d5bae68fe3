/*
 * Checks the traffic between bitmaps and plain arrays of 32-bit ARGB words, in both directions.
 * Reads turn a rectangle of a bitmap into a packed array, with or without a mask or alpha channel;
 * writes go into an existing bitmap or make a new one, with its mask or alpha channel where
 * needed. Expected values are raw stored pixels, read through the fixture helpers, so a mistake in
 * the reading code can't cancel one in the writing code. Arrays and bitmaps are handed to owning
 * pointers soon after they are made, because a failed ASSERT leaves the test at once.
 */
#include "graphics/argb_arrays.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bitmap_fixtures.h"
#include "fake_adapter.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

// Arrays returned by the read functions go back through FreeARGBArray, not delete, so the smart
// pointer needs its own deleter.
struct ArrayDeleter {
  void operator()(uint32_t* p) const { FreeARGBArray(p); }
};
using ArrayPtr = std::unique_ptr<uint32_t, ArrayDeleter>;

// (format, stored pixel) -> ARGB word read back.
TEST(ARGBArrays, ReadBitmapEveryFormat) {
  struct Case {
    int32_t format;
    uint32_t stored;
    uint32_t argb;
  };
  // Channels of 5 or 6 bits are shifted up and their low bits stay 0: 0xFFFF in format 4 reads as
  // F8, FC, F8 and not as three times FF. Only format 10 and 11 rows expect a top byte of 0x80;
  // formats 12 and 13 hold 0x80 in their spare byte and must read it as 0.
  const Case cases[] = {
      {4, 0xFFFF, 0x00F8FCF8},         {0, 0x7C00, 0x00F80000},         {7, 0x1F00, 0x00F80000},
      {8, 0x123456, 0x00123456},       {9, 0x123456, 0x00563412},       {10, 0x80123456, 0x80123456},
      {11, 0x56341280, 0x80123456},    {12, 0x12345680, 0x00123456},    {13, 0x80563412, 0x00123456},
  };
  for (const Case& c : cases) {
    BitmapPtr bm = MakeBitmap(3, 2, c.format, 0);
    // SetRawPixel copies the low bytes of a little-endian word, which would store 0x123456 as 56
    // 34 12. The three bytes are written one by one to fix their order in memory; the offset is
    // one whole row plus two pixels, pixel (2, 1).
    if (c.format == 8 || c.format == 9) {
      BitmapLock lock{};
      LockBitmapPixels(bm.get(), 0, &lock);
      auto* p = static_cast<uint8_t*>(lock.pixels) + (lock.rowLength + 2) * 3;
      p[0] = 0x12;
      p[1] = 0x34;
      p[2] = 0x56;
      UnlockBitmapPixels(&lock);
    } else {
      SetRawPixel(bm.get(), 2, 1, c.stored);
    }
    // The rectangle starts at x = 1, so the four words are (1, 0), (2, 0), (1, 1) and (2, 1), with
    // no padding between the rows.
    ArrayPtr a(ReadBitmapToARGB(bm.get(), 1, 0, 2, 2, 0));
    ASSERT_NE(a, nullptr) << c.format;
    EXPECT_EQ(a.get()[3], c.argb) << c.format;  // (2, 1) is the last word
    EXPECT_EQ(a.get()[0], 0u) << c.format;
  }
}

TEST(ARGBArrays, ReadOutsideTheBitmapIsRefused) {
  BitmapPtr bm = MakeBitmap(4, 4, 10, 0);
  // Columns 2 to 4 are asked of a bitmap that ends at column 3: the read is refused as a whole,
  // not cut to fit.
  EXPECT_EQ(ReadBitmapToARGB(bm.get(), 2, 2, 3, 1, 0), nullptr);
  EXPECT_EQ(ReadBitmapToARGB(bm.get(), -1, 0, 1, 1, 0), nullptr);
  EXPECT_EQ(ReadBitmapToARGB(bm.get(), 0, 0, 0, 1, 0), nullptr);
  EXPECT_EQ(ReadBitmapToARGB(nullptr, 0, 0, 1, 1, 0), nullptr);
}

TEST(ARGBArrays, MaskedReads) {
  BitmapPtr bm = MakeBitmap(4, 1, 10, 0x00112233);
  BitmapPtr mask(CreateMask(bm.get(), 4, 1, true, nullptr, 0));
  PlaneBytesOf(mask.get())[0] = 0x50;  // pixels 1 and 3
  BitmapPtr alpha(CreateAlphaChannel(4, 1, true, nullptr, 0));
  PlaneBytesOf(alpha.get())[1] = 77;

  // With no mask and no alpha channel, the stored top byte 0x00 is replaced by 0xFF.
  ArrayPtr neither(ReadBitmapToARGBMasked(bm.get(), 0, 0, 4, 1, nullptr, nullptr, -1, false, 0));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(neither.get()[i], 0xFF112233u);

  // The flag turns mask bits into alpha: a clear bit gives 0x00 and a set bit 0xFF, while the
  // colour stays.
  ArrayPtr toAlpha(ReadBitmapToARGBMasked(bm.get(), 0, 0, 4, 1, mask.get(), nullptr, -1, true, 0));
  EXPECT_EQ(toAlpha.get()[0], 0x00112233u);
  EXPECT_EQ(toAlpha.get()[1], 0xFF112233u);

  // A pixel whose mask bit is clear takes the whole key word, its top byte included.
  ArrayPtr keyed(ReadBitmapToARGBMasked(bm.get(), 0, 0, 4, 1, mask.get(), nullptr, 0x80ABCDEF, false, 0));
  EXPECT_EQ(keyed.get()[0], 0x80ABCDEFu);
  EXPECT_EQ(keyed.get()[1], 0x00112233u);  // mask alone leaves the alpha as read

  // Where the alpha is 0 the key gives only its colour and the top byte stays 0; elsewhere the
  // channel's value becomes the top byte, 77 being 0x4D.
  ArrayPtr alphaRead(ReadBitmapToARGBMasked(bm.get(), 0, 0, 4, 1, nullptr, alpha.get(), 0x80ABCDEF, false, 0));
  EXPECT_EQ(alphaRead.get()[0], 0x00ABCDEFu);
  EXPECT_EQ(alphaRead.get()[1], 0x4D112233u);
}

TEST(ARGBArrays, ToBitmapPixels) {
  const uint32_t words[6] = {0x80FF0000, 0x8000FF00, 0x800000FF, 0x10203040, 0x50607080, 0x90A0B0C0};
  BitmapPtr bm10 = MakeBitmap(3, 2, 10, 0);
  // The 12 is the length of a source row in bytes, three words, so row 1 starts at words[3] and
  // pixel (2, 1) comes from words[5].
  ARGBToBitmapPixels(words, 0, 0, 12, bm10.get(), 0, 0, 3, 2);
  EXPECT_EQ(RawPixel(bm10.get(), 0, 0), 0x80FF0000u);  // alpha kept
  EXPECT_EQ(RawPixel(bm10.get(), 2, 1), 0x90A0B0C0u);
  BitmapPtr bm13 = MakeBitmap(3, 2, 13, 0);
  // Reading starts at source column 1, so the green word lands on pixel 0 and the blue one on
  // pixel 1. Format 13 keeps blue in bits 16 to 23, and the 0x80 alpha is dropped.
  ARGBToBitmapPixels(words, 1, 0, 12, bm13.get(), 0, 0, 2, 1);
  EXPECT_EQ(RawPixel(bm13.get(), 0, 0), 0x0000FF00u);
  EXPECT_EQ(RawPixel(bm13.get(), 1, 0), 0x00FF0000u);
  BitmapPtr bm16 = MakeBitmap(3, 2, 4, 0);
  // Target column -1 discards words[0]; the remaining words keep their places, so words[1] lands
  // on column 0.
  ARGBToBitmapPixels(words, 0, 0, 12, bm16.get(), -1, 0, 3, 1);  // cut at the left
  EXPECT_EQ(RawPixel(bm16.get(), 0, 0), 0x07E0u);
  EXPECT_EQ(RawPixel(bm16.get(), 1, 0), 0x001Fu);
}

TEST(ARGBArrays, BitmapFromARGBKeyColour) {
  const uint32_t words[4] = {0xFF000000, 0x00000001, 0x00000000, 0x12FFFFFF};
  BitmapHandle* bm = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  // The key is compared on the low 24 bits. Matching pixels get a clear mask bit, others a set
  // one, and no alpha channel is made although one could be returned.
  ASSERT_EQ(BitmapFromARGB(words, 0x00000000, 4, 1, 4, false, 0, 0, &bm, &mask, &alpha), 0);
  BitmapPtr b(bm), m(mask), a(alpha);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(alpha, nullptr);
  EXPECT_FALSE(MaskBitOf(mask, 0, 0));  // 0xFF000000: the alpha byte is not compared
  EXPECT_TRUE(MaskBitOf(mask, 1, 0));
  EXPECT_FALSE(MaskBitOf(mask, 2, 0));
  EXPECT_TRUE(MaskBitOf(mask, 3, 0));
  EXPECT_EQ(RawPixel(bm, 3, 0), 0x12FFFFFFu);

  BitmapHandle* plain = nullptr;
  // A key of -1 means no key. The variable still points to the first mask, which m owns, so the
  // null below shows that the call itself resets the output.
  ASSERT_EQ(BitmapFromARGB(words, -1, 4, 1, 4, false, 0, 0, &plain, &mask, nullptr), 0);
  BitmapPtr p(plain);
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(BitmapFromARGB(words, -1, 0, 1, 4, false, 0, 0, &plain, nullptr, nullptr), ERR_BITMAP);
}

// Reports success but leaves the bitmap output untouched, which the caller must take as "not
// handled".
int32_t UploadNothing(const uint32_t*, int64_t, int32_t, int32_t, int32_t, int32_t, const void*, BitmapHandle**) {
  return 0;
}
// Reports an error, which must reach the caller instead of starting the ordinary path.
int32_t UploadFails(const uint32_t*, int64_t, int32_t, int32_t, int32_t, int32_t, const void*, BitmapHandle**) {
  return ERR_BITMAP;
}

TEST(ARGBArrays, BitmapFromARGBThroughTheAdapter) {
  FakeAdapter fake;
  fake.Install(ADAPTERFLAG_VIDEO_BITMAPS, 10);
  const uint32_t words[2] = {0x80000000, 0x40FFFFFF};
  fake.adapter.PixelsToBitmap = &UploadFails;
  BitmapHandle* bm = nullptr;
  EXPECT_EQ(BitmapFromARGB(words, -1, 2, 1, 2, true, 2, nullptr, &bm, nullptr, nullptr), ERR_BITMAP);
  // The adapter made nothing: an ordinary bitmap with an alpha channel.
  fake.adapter.PixelsToBitmap = &UploadNothing;
  BitmapHandle* alpha = nullptr;
  ASSERT_EQ(BitmapFromARGB(words, -1, 2, 1, 2, true, 2, nullptr, &bm, nullptr, &alpha), 0);
  BitmapPtr b(bm), a(alpha);
  ASSERT_NE(alpha, nullptr);
  // The top bytes of the words, 0x80 and 0x40, move into the separate alpha channel.
  EXPECT_EQ(AlphaOf(alpha, 0, 0), 0x80);
  EXPECT_EQ(AlphaOf(alpha, 1, 0), 0x40);
}

}  // namespace
}  // namespace ov
