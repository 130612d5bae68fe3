// Picture saving: every format the player writes reads back as what was
// saved, a save that fails leaves the earlier file as it was, and the
// picture cache's names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/codecs/image_loader.h"
#include "os/file_replacement.h"
#include "pictures/image_saving.h"
#include "pictures/picture_cache.h"
#include "plugins/image_handle.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Every test gets a new folder of its own, so listing the folder shows exactly what the saves in
// that test left behind.
class ImageSavingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/image_saving_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static constexpr int kW = 37, kH = 21;

  // Six colours in squares of 8 x 8 (JPEG's blocks) on a picture 37 wide
  // (odd, so rows need padding in BMP and ILBM) and 21 high.
  static std::vector<uint32_t> Pattern() {
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808040};
    std::vector<uint32_t> p(kW * kH);
    // The colour index grows by 1 for each square to the right and by 2 for each square down: (8,
    // 8) gives 1 + 2 = 3, white. Six colours also fit a GIF palette, so that format can be exact.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) p[size_t(y * kW + x)] = 0xFF000000u | colours[(x / 8 + y / 8 * 2) % 6];
    return p;
  }
  // Returns the pixels without their alpha byte, or an empty vector when loading fails, so
  // checking the size also checks the load.
  std::vector<uint32_t> Load(const std::string& path, int32_t* w, int32_t* h) {
    LoadedImage* image = nullptr;
    int32_t transparent = 0, has_alpha = 0, kind = 0;
    const int32_t rc = LoadImageFile(path.c_str(), nullptr, nullptr, nullptr, -1, 0, &image, nullptr,
                                     &transparent, w, h, &has_alpha, &kind);
    if (rc != 0 || image == nullptr) return {};
    const uint32_t* px = GetLoadedImagePixels(image);
    // The pixels are copied out first because they belong to the image freed on the next line.
    std::vector<uint32_t> out(px, px + size_t(*w) * size_t(*h));
    FreeImageObject(image);
    for (uint32_t& v : out) v &= 0xFFFFFF;
    return out;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The order of a directory listing is unspecified, so callers compare the number of names or a
  // single name.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  std::string dir_;
};

TEST_F(ImageSavingTest, EveryFormatReadsBackAsSaved) {
  const std::vector<uint32_t> pattern = Pattern();
  std::vector<uint32_t> expected = pattern;
  // Load strips the alpha byte, so the expected pixels must lose theirs too.
  for (uint32_t& v : expected) v &= 0xFFFFFF;
  struct Case {
    int32_t format;
    const char* name;
    int tolerance;
  };
  const Case cases[] = {{IMGFMT_BMP, "p.bmp", 0}, {IMGFMT_PNG, "p.png", 0}, {IMGFMT_JPEG, "p.jpg", 12},
                        {IMGFMT_GIF, "p.gif", 0}, {IMGFMT_ILBM, "p.iff", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.name;
    SaveImageOptions options;
    options.quality = 100;
    ASSERT_EQ(SaveImageByFormat(c.format, pattern.data(), kW, kH, path.c_str(), -1, false, options), 0);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> back = Load(path, &w, &h);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    // Stops the test before the loop below could index past the shorter vector.
    ASSERT_EQ(back.size(), expected.size());
    // Lossless formats give every pixel back; JPEG each channel within a
    // small mean difference (its colours blur across the sharp edges).
    double difference = 0;
    for (size_t i = 0; i < back.size(); ++i) {
      for (int shift = 0; shift < 24; shift += 8) {
        // The shift binds tighter than the mask, so this takes one channel from each pixel; the
        // casts to int keep a negative difference from wrapping round.
        difference += std::abs(int(back[i] >> shift & 255) - int(expected[i] >> shift & 255));
      }
    }
    // The sum is averaged over 37 * 21 * 3 = 2331 channel values. With a tolerance of 0 a single
    // wrong channel fails; 12 allows JPEG a sum of 27972.
    EXPECT_LE(difference / (3.0 * double(back.size())), c.tolerance);
  }
  // Only the pictures: no temporary file stays behind.
  EXPECT_EQ(Files().size(), std::size(cases));
}

TEST_F(ImageSavingTest, PNGKeepsAlphaWhenAsked) {
  std::vector<uint32_t> pixels = {0x80FF0000, 0x00000000, 0xFF00FF00, 0x4000FF00};
  const std::string path = dir_ + "/a.png";
  ASSERT_EQ(SavePNGFile(path.c_str(), pixels.data(), 2, 2, true), 0);
  LoadedImage* image = nullptr;
  int32_t w, h, transparent, has_alpha = 0, kind;
  ASSERT_EQ(LoadImageFile(path.c_str(), nullptr, nullptr, nullptr, -1, 2, &image, nullptr, &transparent, &w, &h,
                          &has_alpha, &kind),
            0);
  EXPECT_EQ(has_alpha, 1);
  // The colour must come back unscaled by alpha: the last pixel keeps its green at 255 despite an
  // alpha of 0x40.
  EXPECT_EQ(GetLoadedImagePixels(image)[0], 0x80FF0000u);
  EXPECT_EQ(GetLoadedImagePixels(image)[3], 0x4000FF00u);
  FreeImageObject(image);
}

TEST_F(ImageSavingTest, UnknownFormatAndUnwritableTargets) {
  const std::vector<uint32_t> pattern = Pattern();
  const std::string path = dir_ + "/x.bin";
  // The format is refused before a file is created, as the next check shows.
  EXPECT_EQ(SaveImageByFormat(57, pattern.data(), kW, kH, path.c_str(), -1, false, {}), ERR_UNKNOWNIMGOUT);
  EXPECT_FALSE(fs::exists(path));
  const std::string missing = dir_ + "/no/such/folder/x.png";
  EXPECT_EQ(SaveImageByFormat(IMGFMT_PNG, pattern.data(), kW, kH, missing.c_str(), -1, false, {}), ERR_WRITEFILE);
  // A full device: the failure is reported, and the device is still one.
  for (int32_t format : {IMGFMT_BMP, IMGFMT_PNG, IMGFMT_JPEG, IMGFMT_GIF, IMGFMT_ILBM}) {
    // On Linux this device accepts being opened but fails writes as if the disk were full, so the
    // error turns up during or after writing.
    EXPECT_NE(SaveImageByFormat(format, pattern.data(), kW, kH, "/dev/full", -1, false, {}), 0) << format;
  }
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0);
  // A save that renamed a finished temporary file over its target would have left a regular file
  // here.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ImageSavingTest, FailedSaveLeavesTheEarlierFileIntact) {
  const std::string path = dir_ + "/kept.bmp";
  const std::vector<uint32_t> small = Pattern();
  ASSERT_EQ(SaveImageByFormat(IMGFMT_BMP, small.data(), kW, kH, path.c_str(), -1, false, {}), 0);
  const std::string before = Read(path);
  ASSERT_FALSE(before.empty());

  // A larger picture on a disk that takes no more than 1000 bytes a file.
  std::vector<uint32_t> large(200 * 200);
  // A fixed seed gives the same noise in every run. Noise hardly compresses, so 40000 such pixels
  // exceed 1000 bytes in the compressed formats too.
  uint32_t seed = 12345;
  for (uint32_t& v : large) v = 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8);
  struct sigaction ignore {}, old {};
  // By default this signal ends the process when a file passes the size limit; ignored, it lets
  // the write fail with an error that the save can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  limited.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &limited);
  // Results are collected now and checked once the limit is lifted, because the limit holds for
  // any file the process writes, including a test log.
  std::vector<int32_t> results;
  for (int32_t format : {IMGFMT_BMP, IMGFMT_PNG, IMGFMT_JPEG, IMGFMT_GIF, IMGFMT_ILBM}) {
    SaveImageOptions options;
    options.quality = 100;
    results.push_back(SaveImageByFormat(format, large.data(), 200, 200, path.c_str(), -1, false, options));
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  for (int32_t rc : results) EXPECT_NE(rc, 0);
  // The earlier picture must be the same byte for byte after five failed saves to its path.
  EXPECT_EQ(Read(path), before);
  EXPECT_EQ(Files(), std::vector<std::string>{"kept.bmp"});
}

// A folder that takes no new files (read-only, full of names): the file
// there is written in place, keeping its inode, with the whole new picture.
TEST_F(ImageSavingTest, WithoutATemporaryFileTheFileIsWrittenInPlace) {
  const std::string path = dir_ + "/in_place.png";
  const std::vector<uint32_t> pattern = Pattern();
  // The first file is a 4 x 4 picture, so the later size check can tell the new content from the
  // old.
  ASSERT_EQ(SaveImageByFormat(IMGFMT_PNG, pattern.data(), 4, 4, path.c_str(), -1, false, {}), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // The replacement below captures nothing, so its counter must be static; it is set to 0
  // separately because a static keeps its value when the test is repeated in one process.
  static int refusals = 0;
  refusals = 0;
  // Stands in for a folder without write permission: it returns -1 and sets errno, as a failing
  // open would.
  SetTemporaryFileCreator([](const char*, int) {
    ++refusals;
    errno = EACCES;
    return -1;
  });
  const int32_t rc = SaveImageByFormat(IMGFMT_PNG, pattern.data(), kW, kH, path.c_str(), -1, false, {});
  // Reset before the assertion, which would otherwise return early and leave the refusing creator
  // in place for later tests.
  SetTemporaryFileCreator(nullptr);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(refusals, 1);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // An unchanged inode number proves that the file was rewritten and not replaced by another one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Load(path, &w, &h).size(), size_t(kW) * kH);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(Files(), std::vector<std::string>{"in_place.png"});
}

TEST(PictureCache, NamesThatDoNotFitAreRefusedNotCut) {
  ImageHandle* image = CreateImageHandle(2, 2);
  ASSERT_NE(image, nullptr);
  // The longest name that still fits; one more character must be refused.
  const std::string longest(kPictureCacheNameMax, 'a');
  const std::string too_long = longest + "b";
  EXPECT_EQ(AddPictureCacheEntry(too_long.c_str(), 2, 2, 0, image, nullptr, 0), ERR_CACHEERROR);
  EXPECT_EQ(PictureCacheSize(), 0);
  // The values 7 and 9 have no effect here beyond being handed back by the lookup below.
  ASSERT_EQ(AddPictureCacheEntry(longest.c_str(), 2, 2, 7, image, nullptr, 9), 0);
  int32_t w = 0, h = 0, a = 0, b = 0;
  ImageHandle* found = nullptr;
  // The longest name's first 1023 characters would have matched a cut name.
  EXPECT_EQ(FindPictureCacheEntry(too_long.c_str(), false, &w, &h, &a, &found, nullptr, &b), ERR_CACHEERROR);
  std::string upper(kPictureCacheNameMax, 'A');
  // Upper-case letters find the lower-case entry, so names match without regard to case.
  ASSERT_EQ(FindPictureCacheEntry(upper.c_str(), false, &w, &h, &a, &found, nullptr, &b), 0);
  EXPECT_EQ(found, image);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 9);
  // A successful lookup gives the caller a reference to release, although the handle is the same
  // one that was added.
  ReleaseImageHandle(found);
  BitmapHandle* alpha = nullptr;
  // The entry was added without an alpha channel, so a lookup that asks for one fails even though
  // the name matches.
  EXPECT_EQ(FindPictureCacheEntry(longest.c_str(), true, &w, &h, &a, &found, &alpha, &b), ERR_CACHEERROR);
  FreePictureCache();
  EXPECT_EQ(PictureCacheSize(), 0);
  // The test's own reference outlives the cache, so it is released separately.
  ReleaseImageHandle(image);
}

TEST(PictureCache, AlphaChannelsAreCopied) {
  ImageHandle* image = CreateImageHandle(3, 1);
  BitmapHandle* alpha = CreateAlphaChannel(3, 1, true, nullptr, 0);
  ASSERT_NE(alpha, nullptr);
  ASSERT_EQ(AddPictureCacheEntry("pic.png", 3, 1, 0, image, alpha, 0), 0);
  DeleteAlphaBitmap(alpha);  // the entry keeps its own copy
  int32_t w, h, a, b;
  ImageHandle* found = nullptr;
  BitmapHandle* copy = nullptr;
  ASSERT_EQ(FindPictureCacheEntry("PIC.PNG", true, &w, &h, &a, &found, &copy, &b), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->width, 3);
  // The lookup hands out an alpha channel that the caller must delete, besides releasing the
  // image.
  DeleteAlphaBitmap(copy);
  ReleaseImageHandle(found);
  FreePictureCache();
  ReleaseImageHandle(image);
}

}  // namespace
}  // namespace ov
