/*
 * Checks how bitmaps, masks and alpha channels are created, described, locked and deleted, and how
 * colours convert to and from each pixel format. The first tests use software planes, whose layout
 * follows fixed rounding rules, and the conversion tests need no bitmap at all. The last group
 * installs a fake display adapter and reads its call log to see which requests reach it. The
 * configured pixel format and the active adapter outlive a single call, so tests that change them
 * put them back. Handles are raw here: each must go to the delete function of its own kind.
 */
#include "graphics/bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_adapter.h"
#include "graphics/display_adapter.h"
#include "graphics/soft_pixel_bitmap.h"

namespace ov {
namespace {

// Five pixels round up to a row of eight, and eight pixels of 4 bytes make 32 bytes. Width stays
// 5: code that steps from row to row must use the row length, not the width.
TEST(Bitmap, SoftwareBitmapRowsAreMultiplesOfFourPixels) {
  BitmapHandle* bm = CreateBitmap(5, 2, 0, nullptr);
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(bm->kind, BITMAPKIND_PIXELS);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_WIDTH), 5u);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_HEIGHT), 2u);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_ROW_LENGTH), 8u);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_BYTES_PER_ROW), 32u);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_FORMAT), 10u);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_VIDEO), 0u);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_VIDEO_IN_SOFTWARE), 0u);
  EXPECT_NE(GetBitmapAttr(bm, BMATTR_PIXELS), 0u);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_IMPLEMENTATION), reinterpret_cast<uintptr_t>(GetBitmapImpl(bm)));
  EXPECT_EQ(GetRawBitmapSize(GetBitmapImpl(bm), 0), 5);
  EXPECT_EQ(GetRawBitmapSize(GetBitmapImpl(bm), 1), 2);
  // Selector 0 is the width and 1 the height; 2 gives 0.
  EXPECT_EQ(GetRawBitmapSize(GetBitmapImpl(bm), 2), 0);
  // A software bitmap has nothing to make writable, so the call returns 0 and leaves adapterWord
  // alone.
  EXPECT_EQ(MakeVideoBitmapWritable(bm), 0u);
  EXPECT_EQ(bm->adapterWord, 0u);

  BitmapLock lock{};
  // Software pixels need no real lock: the result is the plain value 1, where an adapter returns a
  // word of its own.
  ASSERT_EQ(LockBitmapPixels(bm, 0, &lock), 1u);
  EXPECT_EQ(lock.format, 10);
  EXPECT_EQ(lock.bytesPerPixel, 4);
  EXPECT_EQ(lock.rowLength, 8);
  EXPECT_EQ(lock.width, 5);
  EXPECT_EQ(lock.height, 2);
  UnlockBitmapPixels(&lock);
  DeleteBitmap(bm);
}

// Planes of every kind and size start on a cache line, so two planes never
// sit at the same small offset of their pages by accident.
TEST(Bitmap, PlanesStartOn64ByteBoundaries) {
  // The sizes mix tiny planes with large ones, since a large block may come from the heap with a
  // different alignment than a small one. Only the start of a plane is covered, not the start of
  // each row.
  for (const int32_t w : {1, 3, 17, 640, 1920}) {
    for (const int32_t h : {1, 5, 480}) {
      BitmapHandle* pixels = CreateBitmap(w, h, 0, nullptr);
      BitmapHandle* alpha = CreateAlphaChannel(w, h, true, nullptr, 0);
      BitmapHandle* mask = CreateMask(nullptr, w, h, true, nullptr, 0);
      ASSERT_NE(pixels, nullptr);
      ASSERT_NE(alpha, nullptr);
      ASSERT_NE(mask, nullptr);
      EXPECT_NE(GetBitmapAttr(pixels, BMATTR_PIXELS), 0u);
      EXPECT_EQ(GetBitmapAttr(pixels, BMATTR_PIXELS) % 64, 0u) << w << "x" << h;
      EXPECT_EQ(GetBitmapAttr(alpha, BMATTR_ALPHA_PIXELS) % 64, 0u) << w << "x" << h;
      EXPECT_EQ(GetBitmapAttr(mask, BMATTR_MASK_PIXELS) % 64, 0u) << w << "x" << h;
      // Cleared planes are cleared.
      EXPECT_EQ(*reinterpret_cast<const uint8_t*>(GetBitmapAttr(alpha, BMATTR_ALPHA_PIXELS)), 0);
      DeleteBitmap(pixels);
      DeleteAlphaBitmap(alpha);
      DeleteMaskBitmap(mask);
    }
  }
}

TEST(Bitmap, RefusesImpossibleSizes) {
  // Besides zero and negative sides, two sizes break the arithmetic: 0x7FFFFFFF can't be rounded
  // up to a multiple of 4 in 32 signed bits, and 200000 x 200000 is 40,000,000,000 pixels, more
  // than 32 bits hold. Each kind of plane must answer with null.
  const int32_t sizes[][2] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {0x7FFFFFFF, 2}, {200000, 200000}};
  for (const auto& s : sizes) {
    EXPECT_EQ(CreateBitmap(s[0], s[1], 0, nullptr), nullptr) << s[0] << "x" << s[1];
    EXPECT_EQ(CreateAlphaChannel(s[0], s[1], true, nullptr, 0), nullptr) << s[0] << "x" << s[1];
    EXPECT_EQ(CreateMask(nullptr, s[0], s[1], true, nullptr, 0), nullptr) << s[0] << "x" << s[1];
  }
}

TEST(Bitmap, PlaneRowSizes) {
  struct Case {
    int32_t width;
    int32_t alphaBytes;
    int32_t maskBytes;
  };
  // Alpha rows take one byte a pixel, rounded up to 4 bytes. Mask rows take one bit a pixel,
  // rounded up to 2 bytes: 17 pixels need 3 bytes and get 4, 33 need 5 and get 6.
  for (const Case& c : {Case{1, 4, 2}, Case{4, 4, 2}, Case{5, 8, 2}, Case{16, 16, 2}, Case{17, 20, 4},
                        Case{33, 36, 6}}) {
    BitmapHandle* alpha = CreateAlphaChannel(c.width, 3, true, nullptr, 0);
    BitmapHandle* mask = CreateMask(nullptr, c.width, 3, true, nullptr, 0);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(GetBitmapAttr(alpha, BMATTR_ALPHA_BYTES_PER_ROW), static_cast<uint32_t>(c.alphaBytes)) << c.width;
    EXPECT_EQ(GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW), static_cast<uint32_t>(c.maskBytes)) << c.width;
    // Cleared planes are zero.
    const auto* a = reinterpret_cast<const uint8_t*>(GetBitmapAttr(alpha, BMATTR_ALPHA_PIXELS));
    // The rows lie one after another, so three row lengths cover the whole plane, padding
    // included.
    for (int32_t i = 0; i < c.alphaBytes * 3; ++i) ASSERT_EQ(a[i], 0);
    DeleteAlphaBitmap(alpha);
    DeleteMaskBitmap(mask);
  }
  // A mask made for a 5-pixel bitmap uses its 8-pixel rows: 2 bytes.
  BitmapHandle* source = CreateBitmap(5, 1, 0, nullptr);
  BitmapHandle* mask = CreateMask(source, 5, 1, false, nullptr, 0);
  EXPECT_EQ(GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW), 2u);
  DeleteMaskBitmap(mask);
  BitmapHandle* wide = CreateBitmap(17, 1, 0, nullptr);
  // Seventeen pixels make a source row of 20; 20 bits need 3 bytes, rounded up to 4.
  mask = CreateMask(wide, 17, 1, false, nullptr, 0);
  EXPECT_EQ(GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW), 4u);  // 20-pixel rows
  DeleteMaskBitmap(mask);
  DeleteBitmap(wide);
  DeleteBitmap(source);
}

TEST(Bitmap, WrappedCallerMemoryIsLeftAlone) {
  // Four rows of 16 bytes fill the 64 bytes exactly. Both planes wrap the same block, and the
  // given row size replaces the computed one, which would be 2 bytes for this mask.
  std::vector<uint8_t> memory(64, 0xAB);
  // The clear flag is set on purpose: it must have no effect on memory the caller brings.
  BitmapHandle* alpha = CreateAlphaChannel(10, 4, true, memory.data(), 16);
  BitmapHandle* mask = CreateMask(nullptr, 10, 4, true, memory.data(), 16);
  ASSERT_NE(alpha, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(GetBitmapAttr(alpha, BMATTR_ALPHA_PIXELS), reinterpret_cast<uintptr_t>(memory.data()));
  EXPECT_EQ(GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW), 16u);
  DeleteAlphaBitmap(alpha);
  DeleteMaskBitmap(mask);
  for (uint8_t b : memory) ASSERT_EQ(b, 0xAB);  // not cleared, not freed
}

TEST(Bitmap, NullHandleAttributesAreZero) {
  for (int32_t id : {0, 1, 2, 3, 4, 13, 14, 18, 19, 20, 21, 22, 23, 99}) EXPECT_EQ(GetBitmapAttr(nullptr, id), 0u) << id;
  BitmapLock lock{};
  // A stale word is put in first to show that a failed lock resets it to 0. The unlock that
  // follows a failed lock then has to be harmless, as do the deletes of null.
  lock.lockWord = 7;
  EXPECT_EQ(LockBitmapPixels(nullptr, 0, &lock), 0u);
  EXPECT_EQ(lock.lockWord, 0u);
  UnlockBitmapPixels(&lock);
  DeleteBitmap(nullptr);
  DeleteAlphaBitmap(nullptr);
  DeleteMaskBitmap(nullptr);
}

// Locking a mask or alpha channel fills format and bytes per pixel, whether
// it is locked through its handle or its implementation.
TEST(Bitmap, LockingPlanesFillsEveryField) {
  // Without the flag, LockBitmapPixels takes a handle; with LOCKBITMAP_IMPLEMENTATION it takes the
  // pointer from GetBitmapImpl. The flag and the pointer must match, because the parameter is an
  // untyped pointer.
  for (uint32_t flags : {0u, LOCKBITMAP_IMPLEMENTATION}) {
    BitmapHandle* mask = CreateMask(nullptr, 17, 3, true, nullptr, 0);
    BitmapHandle* alpha = CreateAlphaChannel(5, 3, true, nullptr, 0);
    BitmapLock lock{};
    // Values that no lock would write, so a field left unfilled shows up.
    lock.format = -7;
    lock.bytesPerPixel = -7;
    const void* target = flags ? GetBitmapImpl(mask) : static_cast<const void*>(mask);
    ASSERT_EQ(LockBitmapPixels(target, flags, &lock), 1u);
    EXPECT_EQ(lock.format, PIXFMT_MASK1);
    EXPECT_EQ(lock.bytesPerPixel, 1);
    // For a mask the row length counts bytes, not pixels: 17 bits fit in 4 bytes, while width
    // still reports 17 pixels.
    EXPECT_EQ(lock.rowLength, 4);
    EXPECT_EQ(lock.width, 17);
    EXPECT_EQ(lock.height, 3);
    // Marks a record that needs no unlocking. The alpha plane below is therefore deleted without
    // an unlock.
    EXPECT_EQ(lock.noUnlock, 1);
    UnlockBitmapPixels(&lock);
    target = flags ? GetBitmapImpl(alpha) : static_cast<const void*>(alpha);
    ASSERT_EQ(LockBitmapPixels(target, flags, &lock), 1u);
    EXPECT_EQ(lock.format, PIXFMT_ALPHA8);
    EXPECT_EQ(lock.bytesPerPixel, 1);
    EXPECT_EQ(lock.rowLength, 8);
    DeleteMaskBitmap(mask);
    DeleteAlphaBitmap(alpha);
  }
}

TEST(Bitmap, ConfiguredFormatAppliesToNewBitmaps) {
  SetConfiguredPixelFormat(5);
  BitmapHandle* bm = CreateBitmap(3, 3, 0, nullptr);
  // The setting is global, so it is reset before the first ASSERT; a failure there would otherwise
  // leave format 5 to later tests.
  SetConfiguredPixelFormat(-1);
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_FORMAT), 5u);
  // Three pixels round up to four, at 2 bytes each.
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_BYTES_PER_ROW), 8u);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_ROW_LENGTH), 4u);
  DeleteBitmap(bm);
}

TEST(PixelConversion, ARGBToPixelTable) {
  struct Case {
    uint32_t colour;
    int32_t format;
    bool keepAlpha;
    uint32_t pixel;
  };
  // Red 0xFF keeps its top five bits, 0x1F, which format 0 places at bit 10: 0x7C00. Format 2
  // holds the same value with its bytes swapped, 0x007C, and format 1 puts red at the bottom,
  // 0x001F. The alpha survives only in 32-bit formats and only when asked for; the 24-bit formats
  // drop it even then. Unknown formats give 0.
  const Case cases[] = {
      {0x00FF0000, 0, false, 0x7C00},      {0x00FF0000, 2, false, 0x007C},       {0x00FF0000, 4, false, 0xF800},
      {0x00FF0000, 12, false, 0xFF000000}, {0x80FF0000, 10, false, 0x00FF0000},  {0x80FF0000, 10, true, 0x80FF0000},
      {0x000000FF, 11, true, 0xFF000000},  {0x11223344, 11, true, 0x44332211},   {0x11223344, 12, true, 0x22334411},
      {0x11223344, 13, true, 0x11443322},  {0x11223344, 13, false, 0x00443322},  {0x11223344, 8, true, 0x00223344},
      {0x11223344, 9, true, 0x00443322},   {0x00FF0000, 1, false, 0x001F},       {0x00FF0000, 11, false, 0x0000FF00},       {0x0000FF00, 5, false, 0x07E0},
      {0x000000FF, 7, false, 0x00F8},      {0x00FFFFFF, 3, false, 0xFF7F},       {0x00FFFFFF, 14, true, 0},
      {0x00FFFFFF, -1, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ARGBToPixel(c.colour, c.format, c.keepAlpha), c.pixel) << std::hex << c.colour << " fmt " << std::dec
                                                                     << c.format;
}

TEST(PixelConversion, PixelToARGBTable) {
  struct Case {
    uint32_t pixel;
    int32_t format;
    bool keepAlpha;
    uint32_t colour;
  };
  // The inverse direction: a five-bit 0x1F becomes 0xF8, with zeros below. Format 5 has blue at
  // the top, so 0xF800 reads as 0x000000F8. In 32-bit formats the alpha is moved to the top byte,
  // or cleared when it is not wanted.
  const Case cases[] = {
      {0x7C00, 0, true, 0x00F80000},      {0x000000FF, 13, false, 0x00FF0000}, {0xF800, 5, false, 0x000000F8},
      {0xFFFF, 4, true, 0x00F8FCF8},      {0x44332211, 11, true, 0x11223344},  {0x44332211, 11, false, 0x00223344},
      {0x22334411, 12, true, 0x11223344}, {0x11443322, 13, true, 0x11223344},  {0x80123456, 10, false, 0x00123456},
      {0x00123456, 8, true, 0x00123456},  {0x00563412, 9, true, 0x00123456},   {0x1234, 16, true, 0},
      // 15- and 16-bit formats never carry alpha.
      {0xFFFF, 6, true, 0x00F8FCF8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PixelToARGB(c.pixel, c.format, c.keepAlpha), c.colour) << std::hex << c.pixel << " fmt " << std::dec
                                                                     << c.format;
}

// Every colour channel value through every format and back: the kept bits
// survive, the dropped low bits read as 0.
TEST(PixelConversion, RoundTripThroughEveryFormat) {
  for (int32_t format = 0; format <= 13; ++format) {
    const int32_t depth = PixelFormatDepth(format);
    const uint32_t keepR = depth == 15 || depth == 16 ? 0xF8 : 0xFF;
    // In 16-bit formats green has six bits and red and blue five; in 15-bit formats all three have
    // five. Blue shares the red mask below.
    const uint32_t keepG = depth == 15 ? 0xF8 : depth == 16 ? 0xFC : 0xFF;
    for (uint32_t c = 0; c < 256; ++c) {
      // Red, green and blue follow different patterns, so exchanged channels are noticed. For c =
      // 0x12 the colour is 0x5A12ED47; a 16-bit format gives back red 0x10, green 0xEC and blue
      // 0x40, and no alpha.
      const uint32_t colour = 0x5A000000u | (c << 16) | ((255 - c) << 8) | (c ^ 0x55);
      const uint32_t back = PixelToARGB(ARGBToPixel(colour, format, true), format, true);
      const uint32_t alpha = (format == 10 || format >= 11) ? 0x5A000000u : 0;
      const uint32_t expected = alpha | ((c & keepR) << 16) | (((255 - c) & keepG) << 8) | ((c ^ 0x55) & keepR);
      ASSERT_EQ(back, expected) << "format " << format << " c " << c;
    }
  }
}

TEST(PixelConversion, FormatSizes) {
  const int32_t depth[] = {15, 15, 15, 15, 16, 16, 16, 16, 24, 24, 32, 32, 32, 32};
  for (int32_t f = 0; f <= 13; ++f) {
    EXPECT_EQ(PixelFormatDepth(f), depth[f]);
    // Depth counts the bits in use, so 15-bit formats still take 2 bytes a pixel.
    EXPECT_EQ(PixelFormatBytes(f), depth[f] == 24 ? 3 : depth[f] == 32 ? 4 : 2);
  }
  // Numbers on either side of the range 0 to 13 give 0 for both, which callers can use to detect
  // an unknown format.
  for (int32_t f : {-1, 14, 15, 100}) {
    EXPECT_EQ(PixelFormatDepth(f), 0);
    EXPECT_EQ(PixelFormatBytes(f), 0);
  }
}

TEST(PixelConversion, ReadLockedPixelEveryDepth) {
  uint8_t rgb24[] = {0, 0, 0, 0x12, 0x34, 0x56};
  // The record is filled by hand around a local array, with no bitmap behind it, so it must not be
  // unlocked. Formats 8 and 9 read the same three bytes in opposite orders.
  BitmapLock lock{rgb24, 1, 8, 3, 2, 2, 1, 0};
  EXPECT_EQ(ReadLockedPixel(lock, 1, 0), 0x00123456u);
  lock.format = 9;
  EXPECT_EQ(ReadLockedPixel(lock, 1, 0), 0x00563412u);
  uint16_t px16[4] = {0, 0, 0, 0x7C00};
  lock = {px16, 1, 0, 2, 2, 2, 2, 0};
  // Row 1 starts after a row length of two pixels, so pixel (1, 1) is element 3.
  EXPECT_EQ(ReadLockedPixel(lock, 1, 1), 0x00F80000u);
  uint32_t px32[2] = {0, 0x80123456u};
  lock = {px32, 1, 10, 4, 2, 2, 1, 0};
  EXPECT_EQ(ReadLockedPixel(lock, 1, 0), 0x00123456u);  // alpha always 0
}

// ---- bitmaps held by a display adapter ----

class AdapterBitmap : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, and before the fixture is destroyed, so the active adapter
  // doesn't keep pointing to a dead fake.
  void TearDown() override { SetActiveDisplayAdapter(nullptr); }
  FakeAdapter fake;
};

TEST_F(AdapterBitmap, AdapterThatOwnsAllBitmapsMakesLocksAndFreesThem) {
  fake.Install(ADAPTERFLAG_OWNS_BITMAPS, 4);
  BitmapHandle* bm = CreateBitmap(6, 3, 0, nullptr);
  ASSERT_NE(bm, nullptr);
  ASSERT_EQ(fake.log.size(), 1u);
  // One allocation of kind 0, not cleared and without tags, and no other call to the adapter.
  EXPECT_EQ(fake.log[0], "alloc 0 6x3 clear 0 tags none");
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_FORMAT), 4u);
  // The layout now comes from the adapter: six pixels in a row of eight, at 2 bytes each in format
  // 4.
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_BYTES_PER_ROW), 16u);
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_ROW_LENGTH), 8u);
  EXPECT_EQ(GetRawBitmapSize(GetBitmapImpl(bm), 0), 6);
  EXPECT_EQ(GetRawBitmapSize(GetBitmapImpl(bm), 1), 3);

  BitmapLock lock{};
  // The word returned is also kept in the record, and noUnlock stays 0, so the unlock must be
  // passed on to the adapter. The read flag arrives there as mode 1.
  const uintptr_t word = LockBitmapPixels(bm, LOCKBITMAP_READ, &lock);
  EXPECT_NE(word, 0u);
  EXPECT_EQ(lock.lockWord, word);
  EXPECT_EQ(lock.format, 4);
  EXPECT_EQ(lock.bytesPerPixel, 2);
  EXPECT_EQ(lock.rowLength, 8);
  EXPECT_EQ(lock.width, 6);
  EXPECT_EQ(lock.noUnlock, 0);
  EXPECT_EQ(fake.log.back(), "lock mode 1");
  UnlockBitmapPixels(&lock);
  EXPECT_EQ(fake.log.back(), "unlock");
  // For a bitmap held by the adapter, this attribute gives the address of the adapter's own
  // pixels, even though the bitmap is not a mask.
  EXPECT_EQ(GetBitmapAttr(bm, BMATTR_MASK_PIXELS), reinterpret_cast<uintptr_t>(fake.PixelsOf(GetBitmapImpl(bm))));
  DeleteBitmap(bm);
  EXPECT_EQ(fake.log.back(), "free");
  EXPECT_EQ(fake.live, 0);
}

TEST_F(AdapterBitmap, PlanesGetTheirTags) {
  fake.Install(ADAPTERFLAG_OWNS_BITMAPS, 10);
  uint8_t memory[32];
  // Caller memory and its row size travel as tags 2 and 3, and kind 1 is an alpha channel. The
  // mask below is kind 2 and names its source bitmap with tag 1.
  BitmapHandle* alpha = CreateAlphaChannel(4, 2, true, memory, 16);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(fake.log.back(), "alloc 1 4x2 clear 1 tags 2,3");
  BitmapHandle* source = CreateBitmap(4, 2, 0, nullptr);
  BitmapHandle* mask = CreateMask(source, 4, 2, false, nullptr, 0);
  EXPECT_EQ(fake.log.back(), "alloc 2 4x2 clear 0 tags 1");
  BitmapLock lock{};
  ASSERT_NE(LockBitmapPixels(mask, 0, &lock), 0u);
  UnlockBitmapPixels(&lock);
  EXPECT_EQ(fake.log.back(), "unlock");
  DeleteMaskBitmap(mask);
  DeleteAlphaBitmap(alpha);
  DeleteBitmap(source);
  EXPECT_EQ(fake.live, 0);
}

// In this call mode creation fails before the adapter is called, as the empty log shows, and no
// software bitmap is made in its place.
TEST_F(AdapterBitmap, ForeignCallModeReadsAsFailure) {
  fake.Install(ADAPTERFLAG_OWNS_BITMAPS, 10);
  fake.adapter.callMode = ADAPTER_CALLMODE_FOREIGN;
  EXPECT_EQ(CreateBitmap(4, 4, 0, nullptr), nullptr);
  EXPECT_EQ(CreateAlphaChannel(4, 4, true, nullptr, 0), nullptr);
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(AdapterBitmap, VideoBitmapsGoThroughTheVideoInterface) {
  fake.Install(ADAPTERFLAG_VIDEO_BITMAPS, 10);
  BitmapHandle* video = CreateBitmap(8, 8, CREATEBITMAP_VIDEO, nullptr);
  ASSERT_NE(video, nullptr);
  // This flag records that the bitmap came from the video interface, and deletion must return it
  // there, as "free video" at the end confirms.
  EXPECT_EQ(video->videoFlag, 1);
  EXPECT_EQ(video->adapterWord, 0u);
  EXPECT_EQ(GetBitmapAttr(video, BMATTR_VIDEO_IN_SOFTWARE), 0u);
  // Pixels in video memory are never locked as a software record.
  BitmapLock lock{};
  EXPECT_EQ(LockBitmapPixels(video, 0, &lock), 0u);
  // The first call returns 77 and sets adapterWord to 1; a repeated call returns just 1. Callers
  // may test for nonzero but must not expect the same value twice.
  EXPECT_EQ(MakeVideoBitmapWritable(video), 77u);
  EXPECT_EQ(video->adapterWord, 1u);
  EXPECT_EQ(MakeVideoBitmapWritable(video), 1u);
  // A plain request is an ordinary software bitmap.
  BitmapHandle* plain = CreateBitmap(8, 8, 0, nullptr);
  EXPECT_EQ(plain->videoFlag, 0);
  // Same lock record, other outcome: without the video flag the request yields software pixels,
  // which lock with 1 even while the adapter is active.
  EXPECT_EQ(LockBitmapPixels(plain, 0, &lock), 1u);
  DeleteBitmap(plain);
  DeleteBitmap(video);
  EXPECT_EQ(fake.log.back(), "free video");
  EXPECT_EQ(fake.live, 0);
}

TEST_F(AdapterBitmap, VideoRequestWithoutVideoAdapterIsSoftware) {
  // No adapter is installed yet, so the video flag is dropped and the bitmap is an ordinary one.
  BitmapHandle* bm = CreateBitmap(8, 8, CREATEBITMAP_VIDEO, nullptr);
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(bm->videoFlag, 0);
  DeleteBitmap(bm);
  // An adapter that owns all bitmaps but makes no video bitmaps serves video
  // requests itself, so deletion hands the bitmap back to its maker.
  fake.Install(ADAPTERFLAG_OWNS_BITMAPS, 10);
  bm = CreateBitmap(8, 8, CREATEBITMAP_VIDEO, nullptr);
  ASSERT_NE(bm, nullptr);
  // The allocation goes through the ordinary interface as kind 0, and the live count of 0 after
  // deletion shows that the same adapter got it back.
  EXPECT_EQ(fake.log.front(), "alloc 0 8x8 clear 0 tags none");
  DeleteBitmap(bm);
  EXPECT_EQ(fake.live, 0);
}

}  // namespace
}  // namespace ov
