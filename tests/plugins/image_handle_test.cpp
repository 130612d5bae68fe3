/*
 * Checks how pictures are opened, probed, scaled, transformed and released through image handles,
 * by test plugins and by the inbuilt codecs. The fixture scans an empty folder, then Load adds
 * plugins one at a time so that their order is known, Save writes a picture, and Open stores the
 * outcome in an Opened, whose destructor releases it. The image plugins count in plugin_word: 1
 * for each picture they are asked for and 1000 for each one freed, so 1001 reads as one request
 * and one release. Tests compare that word to see who was asked, and when the release got through.
 */
#include "plugins/image_handle.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "../graphics/codecs/gif_fixtures.h"
#include "core/arg_helpers.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/bmp_codec.h"
#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/ilbm_codec.h"
#include "graphics/codecs/jpeg_codec.h"
#include "graphics/codecs/png_codec.h"
#include "graphics/plane_access.h"
#include "plugin_test_support.h"
#include "runtime/error_arguments.h"
#include "runtime/file_layer_adapters.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Writes the low byte first whatever the machine's own order: 10 becomes 0A 00 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Builds the test plugins' own picture format, which the inbuilt loader refuses: a 16-byte header
// of four letters, width, height and alpha word, then one 32-bit word for each pixel. A 6x4
// picture takes 16 + 96 = 112 bytes.
std::vector<uint8_t> OVTI(int32_t w, int32_t h, uint32_t alpha, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> b{'O', 'V', 'T', 'I'};
  Put32(b, uint32_t(w));
  Put32(b, uint32_t(h));
  Put32(b, alpha);
  for (uint32_t p : pixels) Put32(b, p);
  return b;
}

// Each channel follows x and y in its own way, so a swapped channel, shifted row or wrong column
// shows up in a comparison. Pixel (1, 0) is 0x250503: red 37, green 5, blue 3. The top byte stays
// 0.
std::vector<uint32_t> Pattern(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = (uint32_t((x * 37 + y * 11) & 255) << 16) | (uint32_t((x * 5 + y * 71) & 255) << 8) |
                              uint32_t((x * y + 3) & 255);
  return px;
}

// Opens with the defaults of a plain load; the handle goes with the object.
struct Opened {
  // Starts at -1 so that a result nobody filled in does not pass for success.
  int32_t code = -1;
  OpenImageResult r;
  // Runs at the end of the enclosing block, which is why tests that check plugin_word after the
  // release put the object in a block of its own.
  ~Opened() {
    DeleteAlphaBitmap(r.alpha_channel);
    ReleaseImageHandle(r.handle);
  }
  // Copies row by row because row_length may be larger than width; the result is packed and can be
  // compared with a pattern directly.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> out;
    const uint32_t* p = GetImageHandlePixels(r.handle);
    for (int32_t y = 0; y < r.height; ++y)
      out.insert(out.end(), p + size_t(y) * r.row_length, p + size_t(y) * r.row_length + r.width);
    return out;
  }
};

class OpenImageTest : public PluginFolder {
 protected:
  void SetUp() override {
    PluginFolder::SetUp();
    // Scanning before any plugin is installed leaves the loading to Load, and with it the order.
    ASSERT_EQ(Scan(), 0);  // the folder, still empty
    InstallFileLayerPluginServices();
  }
  void TearDown() override {
    PluginFolder::TearDown();
    // The services are shared by the whole process, so the default ones go back for the tests that
    // follow.
    SetFileLayerPluginServices(DefaultFileLayerPluginServices());
  }
  // Loads plugins in this order: their default-list order.
  PluginInfo* Load(const std::string& built, const std::string& as = "") {
    // The file name decides what the plugin is loaded as, so one build can appear under another
    // name, as ovt_svgimage does for svgimage.
    const std::string file = as.empty() ? built : as;
    Install(built, file + ".ovp");
    PluginNode* node = nullptr;
    // An ASSERT cannot be used in a function that returns a value; after a failed load the caller
    // gets null.
    EXPECT_EQ(LoadPluginFile(file.c_str(), 1, &node), 0);
    return node ? GetPluginInfo(node->handle) : nullptr;
  }
  std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  void Open(Opened& o, const std::string& file, const char* loaders = nullptr, int32_t alpha_mode = 0,
            bool pen = false, int32_t w = 0, int32_t h = 0) {
    o.code = OpenImage(file.c_str(), loaders, nullptr, nullptr, -1, 0, alpha_mode, pen, w, h, 0, &o.r);
  }
  std::vector<uint32_t> pattern = Pattern(6, 4);
};

TEST_F(OpenImageTest, PluginsInListOrderThenTheInbuiltLoader) {
  PluginInfo* decline = Load("ovt_imgdecline");
  PluginInfo* first = Load("ovt_imgfirst");
  const std::string ovti = Save("a.ovti", OVTI(6, 4, 0, pattern));
  const std::string bmp = folder_ + "/a.bmp";
  ASSERT_EQ(SaveBMP(bmp.c_str(), pattern.data(), 6, 4), 0);

  {
    Opened o;
    Open(o, ovti);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.r.loader, first);
    EXPECT_STREQ(GetImageLoaderName(o.r.loader), "ovt_imgfirst");
    EXPECT_EQ(o.Pixels(), pattern);
    EXPECT_EQ(decline->plugin_word, 1u);  // asked first, declined
    EXPECT_EQ(first->plugin_word, 1u);
  }
  EXPECT_EQ(first->plugin_word, 1001u);  // the release reached FreeImage

  // Neither plugin takes a BMP: the inbuilt loader does.
  {
    Opened o;
    Open(o, bmp);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.r.loader, nullptr);
    EXPECT_STREQ(GetImageLoaderName(o.r.loader), "inbuilt");
    EXPECT_EQ(o.Pixels(), pattern);
    EXPECT_EQ(decline->plugin_word, 2u);
    // Being asked for the BMP added 1 to the 1001; nothing was loaded, so no release follows.
    EXPECT_EQ(first->plugin_word, 1002u);
  }
}

TEST_F(OpenImageTest, LoaderStringsChooseTheLoaders) {
  PluginInfo* decline = Load("ovt_imgdecline");
  PluginInfo* first = Load("ovt_imgfirst");
  const std::string ovti = Save("a.ovti", OVTI(6, 4, 0, pattern));
  const std::string bmp = folder_ + "/a.bmp";
  ASSERT_EQ(SaveBMP(bmp.c_str(), pattern.data(), 6, 4), 0);

  // The two counts are how often each plugin is asked. They show the order too:
  // "inbuilt|ovt_imgfirst" with a BMP still asks the plugin once before the inbuilt loader takes
  // the file, although the string names the plugin last.
  struct Case {
    const char* loaders;
    const std::string* file;
    int32_t code;
    PluginInfo* loader;
    uint32_t decline_calls, first_calls;
  } cases[] = {
      {"inbuilt", &ovti, ERR_LOADPICTURE2, nullptr, 0, 0},
      {"inbuilt", &bmp, 0, nullptr, 0, 0},
      {"ovt_imgfirst", &ovti, 0, first, 0, 1},
      {"ovt_imgfirst", &bmp, ERR_LOADPICTURE2, nullptr, 0, 1},
      {"OVT_IMG", &ovti, 0, first, 1, 1},  // a prefix admits both
      {"plugin", &bmp, ERR_LOADPICTURE2, nullptr, 1, 1},
      {"inbuilt|ovt_imgfirst", &bmp, 0, nullptr, 0, 1},
      {"native", &bmp, ERR_LOADPICTURE2, nullptr, 0, 0},
      {"default", &ovti, 0, first, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaders + (" / " + *c.file));
    // The Opened of the round before is already gone, so its release cannot add 1000 after this
    // reset.
    decline->plugin_word = first->plugin_word = 0;
    Opened o;
    Open(o, *c.file, c.loaders);
    EXPECT_EQ(o.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(o.r.loader, c.loader);
    } else {
      // A failed open leaves the file's name as the error argument.
      EXPECT_EQ(std::string(GetErrorArgumentText()), *c.file);
    }
    EXPECT_EQ(decline->plugin_word % 1000, c.decline_calls);
    EXPECT_EQ(first->plugin_word % 1000, c.first_calls);
  }
}

TEST_F(OpenImageTest, EveryCodecThroughTheFrontEnd) {
  // A plugin that declines stands in front, so each file has to get past it to the inbuilt loader.
  Load("ovt_imgdecline");
  const std::string bmp = folder_ + "/a.bmp", ilbm = folder_ + "/a.iff", png = folder_ + "/a.png";
  ASSERT_EQ(SaveBMP(bmp.c_str(), pattern.data(), 6, 4), 0);
  ASSERT_EQ(SaveILBM(ilbm.c_str(), pattern.data(), 6, 4), 0);
  PNGSaveParams pp;
  // 24 bytes a row are 6 pixels of 4 bytes.
  pp.file_name = png.c_str(), pp.pixels = pattern.data(), pp.row_bytes = 24, pp.width = 6, pp.height = 4;
  SavePNG(pp);
  ASSERT_EQ(pp.error, 0);
  std::vector<uint8_t> idx(24);
  for (int i = 0; i < 24; i++) idx[size_t(i)] = uint8_t(i % 3);
  GIFFrameSpec frame;
  frame.w = 6, frame.h = 4, frame.indices = idx;
  const std::string gif = Save("a.gif", MakeGIF(6, 4, {0x112233, 0x445566, 0x778899}, 0, {frame}));
  JPEGSaveParams jp;
  jp.pixels = pattern.data(), jp.row_bytes = 24, jp.width = 6, jp.height = 4, jp.quality = 95;
  SaveJPEGToMemory(jp);
  const std::string jpg = Save("a.jpg", std::vector<uint8_t>(jp.data, jp.data + jp.size));
  // Comes after Save, which still reads the encoded bytes through jp.data.
  FreeEncodedImage(jp.image);

  for (const std::string* file : {&bmp, &ilbm, &png, &gif, &jpg}) {
    SCOPED_TRACE(*file);
    Opened o;
    Open(o, *file);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.r.loader, nullptr);
    EXPECT_EQ(o.r.width, 6);
    EXPECT_EQ(o.r.height, 4);
    EXPECT_EQ(o.r.row_length, 6);
    EXPECT_EQ(o.r.scalable, 0);
    const std::vector<uint32_t> px = o.Pixels();
    if (file == &gif) {
      // Pixel 4 has index 4 % 3 = 1, the second colour of the palette.
      EXPECT_EQ(px[4] & 0xFFFFFF, 0x445566u);
    } else if (file == &jpg) {
      // Lossy: close on average.
      double error = 0;
      for (size_t i = 0; i < px.size(); ++i)
        for (int s : {0, 8, 16}) error += std::abs(int(px[i] >> s & 255) - int(pattern[i] >> s & 255));
      // The mean runs over 72 differences, 24 pixels with three channels each.
      EXPECT_LT(error / double(px.size() * 3), 16.0);
    } else {
      // The top byte is masked off, so the check holds whatever a codec puts there.
      for (size_t i = 0; i < px.size(); ++i) EXPECT_EQ(px[i] & 0xFFFFFF, pattern[i]);
    }
    ProbeImageResult probe;
    EXPECT_EQ(ProbeImage(file->c_str(), nullptr, nullptr, &probe), 1);
    EXPECT_EQ(probe.width, 6);
    EXPECT_EQ(probe.height, 4);
  }
}

// A positive size counts pixels, a negative one is a percentage of the loaded size, and 0 makes no
// request for that side.
TEST_F(OpenImageTest, RequestedSizesAndPercentages) {
  const std::string bmp = folder_ + "/wide.bmp";
  const std::vector<uint32_t> wide = Pattern(101, 3);
  ASSERT_EQ(SaveBMP(bmp.c_str(), wide.data(), 101, 3), 0);
  {
    Opened o;
    // Half of 101 is 50.5, cut to 50; 100% of 3 leaves the height alone.
    Open(o, bmp, nullptr, 0, false, -50, -100);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.r.width, 50);  // truncated
    EXPECT_EQ(o.r.height, 3);
    EXPECT_EQ(o.r.row_length, 50);
    EXPECT_NE(o.r.handle->scaled_pixels, nullptr);
    // Nearest neighbour: column i reads source column (i x 2.02) truncated.
    EXPECT_EQ(o.Pixels()[1] & 0xFFFFFF, wide[2]);
  }
  {
    Opened o;
    Open(o, bmp, nullptr, 0, false, 101, 3);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.r.handle->scaled_pixels, nullptr);  // the loaded size: no copy
    // With nothing to scale, the handle gives out the loaded pixels themselves.
    EXPECT_EQ(GetImageHandlePixels(o.r.handle), o.r.handle->pixels);
  }
  {
    Opened o;
    Open(o, bmp, nullptr, 0, false, -1, 0);  // 1% of 101 truncates to 1
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.r.width, 1);
  }
  const std::string narrow = folder_ + "/narrow.bmp";
  ASSERT_EQ(SaveBMP(narrow.c_str(), pattern.data(), 6, 4), 0);
  {
    Opened o;
    Open(o, narrow, nullptr, 0, false, -1, -1);  // 0.06 pixels: the loaded size
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.r.width, 6);
    EXPECT_EQ(o.r.height, 4);
  }
  // Percentages whose area no bitmap can hold are refused, not wrapped.
  for (auto [w, h] : {std::pair{-2000000000, -2000000000}, std::pair{-100000000, -100000}, std::pair{2000000000, 0}}) {
    // The middle pair needs the area check: 100000000% of 6 is 6000000 and 100000% of 4 is 4000.
    // Each side fits 32 bits, but the area of 24000000000 pixels does not.
    Opened o;
    Open(o, narrow, nullptr, 0, false, w, h);
    EXPECT_EQ(o.code, ERR_WRONGUSAGE) << w << " " << h;
  }
}

TEST_F(OpenImageTest, AlphaAndTransparentPens) {
  // A GIF with a transparent colour: asked for a transparent pen it comes
  // back with an alpha channel.
  std::vector<uint8_t> idx(24, 1);
  // The first pixel alone uses index 0, which the frame declares transparent, so the alpha channel
  // must read 0 there and 255 next to it.
  idx[0] = 0;
  GIFFrameSpec frame;
  frame.w = 6, frame.h = 4, frame.indices = idx, frame.transparent = 0;
  const std::string gif = Save("t.gif", MakeGIF(6, 4, {0x112233, 0x445566}, 0, {frame}));
  {
    Opened o;
    Open(o, gif, nullptr, IMAGEALPHA_NONE, true);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.r.has_alpha, 1);
    // The transparency has moved into the alpha channel, so no colour is reported as well.
    EXPECT_EQ(o.r.transparent_colour, -1);
    ASSERT_NE(o.r.alpha_channel, nullptr);
    const PlaneData a = AlphaData(o.r.alpha_channel);
    EXPECT_EQ(a.data[0], 0);
    EXPECT_EQ(a.data[1], 255);
  }
  const std::string bmp = folder_ + "/opaque.bmp";
  ASSERT_EQ(SaveBMP(bmp.c_str(), pattern.data(), 6, 4), 0);
  {
    Opened o;
    Open(o, bmp, nullptr, IMAGEALPHA_REQUIRED);
    EXPECT_EQ(o.code, ERR_NOALPHA);
    EXPECT_EQ(std::string(GetErrorArgumentText()), bmp);
    // The file itself loads, but the missing alpha makes the call fail, and a failed call leaves
    // no handle to release.
    EXPECT_EQ(o.r.handle, nullptr);
  }
  {
    Opened o;
    Open(o, bmp, nullptr, IMAGEALPHA_IF_PRESENT);
    // The same opaque file is fine when alpha is merely welcome; just the channel is missing.
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.r.alpha_channel, nullptr);
  }
  {
    Opened o;
    Open(o, bmp, nullptr, IMAGEALPHA_NONE, true);
    EXPECT_EQ(o.code, ERR_NOTRANSPARENCY);
  }
  // A plugin picture with alpha.
  Load("ovt_imgfirst");
  std::vector<uint32_t> translucent = pattern;
  // The pattern's top byte is 0, so this gives pixel 0 an alpha of exactly 0x80. The header's
  // alpha word has to be 1 to match.
  translucent[0] |= 0x80000000u;
  const std::string ovti = Save("a.ovti", OVTI(6, 4, 1, translucent));
  Opened o;
  Open(o, ovti, nullptr, IMAGEALPHA_REQUIRED);
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(AlphaData(o.r.alpha_channel).data[0], 0x80);
}

TEST_F(OpenImageTest, ReferencesKeepThePluginPicture) {
  PluginInfo* first = Load("ovt_imgfirst");
  const std::string ovti = Save("a.ovti", OVTI(6, 4, 0, pattern));
  OpenImageResult r;
  // Calls OpenImage directly, because the destructor of an Opened would add a release to the ones
  // counted here. The open gives one reference and the two retains make three, so the third
  // release frees the picture.
  ASSERT_EQ(OpenImage(ovti.c_str(), nullptr, nullptr, nullptr, -1, 0, 0, false, 0, 0, 0, &r), 0);
  RetainImageHandle(r.handle);
  RetainImageHandle(r.handle);
  ReleaseImageHandle(r.handle);
  ReleaseImageHandle(r.handle);
  EXPECT_EQ(first->plugin_word, 1u);
  ReleaseImageHandle(r.handle);
  EXPECT_EQ(first->plugin_word, 1001u);
}

TEST_F(OpenImageTest, DisabledAndMarkedPluginsAreNotAsked) {
  PluginInfo* first = Load("ovt_imgfirst");
  const std::string ovti = Save("a.ovti", OVTI(6, 4, 0, pattern));
  first->disabled = 1;
  Opened o;
  Open(o, ovti);
  EXPECT_EQ(o.code, ERR_LOADPICTURE2);
  ProbeImageResult probe;
  EXPECT_EQ(ProbeImage(ovti.c_str(), nullptr, nullptr, &probe), 0);
  // Still 0: neither the open nor the probe reached the disabled plugin.
  EXPECT_EQ(first->plugin_word, 0u);
  first->disabled = 0;
  EXPECT_EQ(ProbeImage(ovti.c_str(), nullptr, nullptr, &probe), 1);
  EXPECT_EQ(probe.width, 6);
  EXPECT_EQ(probe.height, 4);

  // Put into the list by a loader string, a plugin serves only where one
  // names it.
  first->default_list_mark = 1;
  Opened unnamed, named;
  Open(unnamed, ovti);
  EXPECT_EQ(unnamed.code, ERR_LOADPICTURE2);
  Open(named, ovti, "ovt_imgfirst");
  EXPECT_EQ(named.code, 0);
}

TEST_F(OpenImageTest, ScalablePicturesRenderAtTheRequestedSize) {
  PluginInfo* vector = Load("ovt_vector");
  // The file holds no pixels, only a natural size of 10x10; the plugin draws at the size it is
  // asked for.
  std::vector<uint8_t> file{'O', 'V', 'T', 'V'};
  Put32(file, 10);
  Put32(file, 10);
  const std::string path = Save("v.ovtv", file);
  Opened o;
  // 21 is a width in pixels and -50 is half the natural height, 5.
  Open(o, path, nullptr, 0, false, 21, -50);
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(o.r.loader, vector);
  EXPECT_EQ(o.r.scalable, 1);
  EXPECT_EQ(o.r.width, 21);
  EXPECT_EQ(o.r.height, 5);
  int32_t sw = 0, sh = 0;
  GetImageHandleSize(o.r.handle, &sw, &sh);
  // The handle keeps the natural size, while the result's width and height tell what was rendered.
  EXPECT_EQ(sw, 10);
  EXPECT_EQ(sh, 10);
  EXPECT_EQ(o.r.handle->scaled_pixels, nullptr);  // rendered, not scaled
  const std::vector<uint32_t> px = o.Pixels();
  // Index 20 is the last pixel of the first row, and 4 * 21 the first pixel of the last row.
  EXPECT_EQ(px[20], 0xFFFF0000u);
  EXPECT_EQ(px[4 * 21], 0xFF00FF00u);
  // Without a background-picture maker there is no bitmap to render into.
  const double matrix[4] = {1, 0, 0, 1};
  BitmapHandle* bitmap = nullptr;
  EXPECT_EQ(TransformImageHandle(nullptr, o.r.handle, matrix, 0, 0, 10, 10, nullptr, nullptr, &bitmap, nullptr,
                                 nullptr, nullptr),
            ERR_TFIMAGE);
  const double shear[4] = {1, 1, 0, 1};
  uint32_t* pixels = nullptr;
  int32_t row = 0;
  // Asks for pixels instead of a bitmap, so the missing picture maker is not in the way and the
  // refusal comes from the plugin.
  EXPECT_EQ(TransformImageHandle(nullptr, o.r.handle, shear, 0, 0, 10, 10, nullptr, &pixels, nullptr, nullptr,
                                 nullptr, &row),
            ERR_TFIMAGE);  // the plugin refuses
}

TEST_F(OpenImageTest, OldSvgImageReadsLinkedFilesThroughTheCallersName) {
  PluginInfo* svg = Load("ovt_svgimage", "svgimage");
  ASSERT_NE(svg, nullptr);
  // The picture sits 7 bytes into a holder file, as a linked file does.
  std::vector<uint8_t> holder(7, 'x');
  const std::vector<uint8_t> picture = OVTI(6, 4, 0, pattern);
  holder.insert(holder.end(), picture.begin(), picture.end());
  const std::string path = Save("holder.ova", holder);
  // Names the 112 bytes at offset 7 of the holder file.
  const std::string chunk = MakeChunkName("pics/a.ovti", 7, picture.size(), 0, path.c_str());
  Opened o;
  Open(o, chunk);
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(o.Pixels(), pattern);
  // The plugin keeps the name it was given in helpfile. The rewritten name has lost the inner
  // folder pics, and a slash now stands before the holder's path.
  EXPECT_EQ(std::string(svg->helpfile), ":::chunk7:" + std::to_string(picture.size()) + "*a.ovti/" + path);
  // Newer releases get the name as it is.
  svg->revision = 2;
  Opened again;
  Open(again, chunk);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(std::string(svg->helpfile), chunk);
}

TEST(ImageHandles, CreatedHandlesOwnTheirPixels) {
  ImageHandle* h = CreateImageHandle(3, 2);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ImageHandleOwnsPixels(h), 1);
  ASSERT_NE(GetImageHandlePixels(h), nullptr);
  // Index 5 is the last of the 3 * 2 pixels, so the block must hold them all.
  GetImageHandlePixels(h)[5] = 7;
  ReleaseImageHandle(h);
  EXPECT_EQ(CreateImageHandle(0, 5), nullptr);
  // Each side is valid alone, but their product, 10000000000 pixels, is too large.
  EXPECT_EQ(CreateImageHandle(100000, 100000), nullptr);

  static int frees = 0;
  // The counter travels as the user data, since the callbacks capture nothing. The free callback
  // has to run exactly once, at the last release.
  ImageHandle* custom = CreateCustomImageHandle(
      &frees, [](void*, ImageLoadInfo*) -> uint32_t* { return nullptr; }, [](void* p) { ++*static_cast<int*>(p); },
      nullptr, 0);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(ImageHandleOwnsPixels(custom), 0);
  ReleaseImageHandle(custom);
  EXPECT_EQ(frees, 1);
}

}  // namespace
}  // namespace ov::test
