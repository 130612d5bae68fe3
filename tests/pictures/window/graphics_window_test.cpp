// The graphics group's commands on a real window of the test X server:
// clip regions limiting what DisplayBrush draws, snapshots of the window and
// of the display saved as picture files and read back pixel for pixel,
// pointer images shown, moved and freed while shown, refresh blocks, and
// GetAttribute of the open display.
#include "../brush_group_support.h"
#include "brush_window_support.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "graphics/clip_region.h"
#include "graphics/codecs/image_loader.h"
#include "graphics/graphics_group.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pointer_images.h"
#include "pictures/graphics_commands.h"
#include "pictures/image_saving.h"
#include "plugins/image_handle.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBg = BrushGroupTest::kBackgroundColour;
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

class GraphicsWindowTest : public WindowedBrushTest<BrushGroupTest> {
 protected:
  void SetUp() override {
    WindowedBrushTest::SetUp();
    if (HasFatalFailure()) return;
    VMPushValue(L, PSEUDO_GLOBALS);
    InstallGraphicsPictureLinks();
    ASSERT_EQ(OpenGraphicsLib(L), 0);
    VMSetTop(L, 0);
    char name[] = "/tmp/graphics_window_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    CloseGraphicsLib(L);
    display->pointer_image = nullptr;
    WindowedBrushTest::TearDown();
    if (!dir.empty()) fs::remove_all(dir);
  }

  int32_t CallS(const char* name, const std::string& text, std::initializer_list<double> rest) {
    return Call(name, [&] {
      VMPushString(L, text.c_str());
      for (double a : rest) VMPushNumber(L, a);
      return static_cast<int>(1 + rest.size());
    });
  }
  // The one numeric result of the last call.
  double Result() { return VMToNumber(L, -1); }

  // Brushes drawn into the display: four coloured quarters and a border.
  void DrawPattern() {
    NewBrush(11, kWidth / 2, kHeight / 2, 0xFFFF0000);
    NewBrush(12, kWidth / 2, kHeight / 2, 0xFF00FF00);
    NewBrush(13, kWidth / 2, kHeight / 2, 0xFF0000FF);
    NewBrush(14, 5, 7, 0xFFFFFF00);
    ASSERT_EQ(CallN("DisplayBrush", {11, 0, 0}), 0);
    ASSERT_EQ(CallN("DisplayBrush", {12, kWidth / 2, 0}), 0);
    ASSERT_EQ(CallN("DisplayBrush", {13, 0, kHeight / 2}), 0);
    ASSERT_EQ(CallN("DisplayBrush", {14, 29, 20}), 0);
  }
  // What the display holds, as 0xRRGGBB.
  std::vector<uint32_t> Drawn() {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        out.push_back(ReadBitmapPixel(display->background_buffer, x, y, false) & 0xFFFFFF);
    return out;
  }
  static std::vector<uint32_t> Load(const std::string& path, int32_t* w, int32_t* h) {
    LoadedImage* image = nullptr;
    int32_t transparent = 0, has_alpha = 0, kind = 0;
    if (LoadImageFile(path.c_str(), nullptr, nullptr, nullptr, -1, 0, &image, nullptr, &transparent, w, h,
                      &has_alpha, &kind) != 0 ||
        image == nullptr)
      return {};
    const uint32_t* px = GetLoadedImagePixels(image);
    std::vector<uint32_t> out(px, px + size_t(*w) * size_t(*h));
    FreeImageObject(image);
    for (uint32_t& v : out) v &= 0xFFFFFF;
    return out;
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static size_t CountPointers() {
    size_t n = 0;
    for (ObjectHeader* h = *PointerListHead(); h != nullptr; h = h->next) ++n;
    return n;
  }

  std::string dir;
};

TEST_F(GraphicsWindowTest, BoxRegionLimitsDisplayBrush) {
  NewBrush(1, kWidth, kHeight, 0xFFFF0000);
  NewBrush(2, kWidth, kHeight, 0xFF00FF00);
  ASSERT_EQ(CallN("CreateClipRegion", {1, OBJ_BOX, 10, 5, 8, 6}), 0);
  ASSERT_EQ(CallN("SetClipRegion", {1}), 0);
  // The text area follows the region.
  EXPECT_EQ(display->cursor_x, 10);
  EXPECT_EQ(display->left_margin, 10);
  EXPECT_EQ(display->right_margin, 17);
  ASSERT_EQ(CallN("DisplayBrush", {1, 0, 0}), 0);
  struct Probe {
    int32_t x, y;
    uint32_t colour;
  };
  for (const Probe& p : {Probe{10, 5, kRed}, Probe{17, 10, kRed}, Probe{9, 5, kBg}, Probe{18, 5, kBg},
                         Probe{10, 4, kBg}, Probe{10, 11, kBg}, Probe{40, 30, kBg}})
    EXPECT_EQ(Read(p.x, p.y), p.colour) << p.x << "," << p.y;

  // NONE lifts the region; the text area is the whole display again.
  ASSERT_EQ(CallN("SetClipRegion", {-1}), 0);
  EXPECT_EQ(display->right_margin, kWidth - 1);
  ASSERT_EQ(CallN("DisplayBrush", {2, 0, 0}), 0);
  EXPECT_EQ(Read(40, 30), kGreen);
  EXPECT_EQ(Read(0, 0), kGreen);

  // A region one pixel wider than the display does not fit it.
  ASSERT_EQ(CallN("CreateClipRegion", {2, OBJ_BOX, 0, 0, kWidth + 1, 10}), 0);
  EXPECT_EQ(CallN("SetClipRegion", {2}), ERR_WRONGCLIPREG);
  ASSERT_EQ(CallN("CreateClipRegion", {2, OBJ_BOX, 0, 0, kWidth, 10}), 0);
  EXPECT_EQ(CallN("SetClipRegion", {2}), 0);
  // Freeing the region in use lifts it too.
  ASSERT_EQ(CallN("FreeClipRegion", {2}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {1, 0, 0}), 0);
  EXPECT_EQ(Read(40, 30), kRed);
}

TEST_F(GraphicsWindowTest, MaskRegionLimitsDisplayBrushToTheMask) {
  // A mask brush whose left half is visible, placed partly left of the
  // display: only its visible half that lies inside is drawn into.
  BrushRecord* shape = NewBrush(3, 20, 10, 0xFF000000, true);
  FillMaskRect(shape->mask, 10, 0, 10, 10, MASKINVISIBLE);
  NewBrush(1, kWidth, kHeight, 0xFF0000FF);
  ASSERT_EQ(CallN("CreateClipRegion", {1, OBJ_MASK, 3, -4, 20}), 0);
  ASSERT_EQ(CallN("SetClipRegion", {1}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {1, 0, 0}), 0);
  EXPECT_EQ(Read(0, 20), kBlue);
  EXPECT_EQ(Read(5, 29), kBlue);
  EXPECT_EQ(Read(6, 20), kBg);  // mask x 10: invisible
  EXPECT_EQ(Read(0, 19), kBg);
  EXPECT_EQ(Read(0, 30), kBg);
}

TEST_F(GraphicsWindowTest, WindowSnapshotIsWhatWasDrawn) {
  DrawPattern();
  const std::vector<uint32_t> drawn = Drawn();
  // The window shows it (the X server has caught up) before it is grabbed.
  ASSERT_EQ(Read(31, 21), 0xFFFF00u);
  const std::string path = dir + "/window.png";
  ASSERT_EQ(CallS("SaveSnapshot", path, {0, IMGFMT_PNG}), 0);
  int32_t w = 0, h = 0;
  const std::vector<uint32_t> saved = Load(path, &w, &h);
  ASSERT_EQ(w, kWidth + display->frame_width);
  ASSERT_EQ(h, kHeight + display->frame_height);
  ASSERT_EQ(display->frame_width, 0);  // no window manager: no borders
  EXPECT_EQ(saved, drawn);
}

TEST_F(GraphicsWindowTest, DisplaySnapshotInEveryFormat) {
  DrawPattern();
  const std::vector<uint32_t> drawn = Drawn();
  struct Case {
    int32_t format;
    const char* name;
    int tolerance;
  };
  for (const Case& c : {Case{IMGFMT_BMP, "d.bmp", 0}, Case{IMGFMT_PNG, "d.png", 0}, Case{IMGFMT_JPEG, "d.jpg", 12},
                        Case{IMGFMT_GIF, "d.gif", 0}, Case{IMGFMT_ILBM, "d.iff", 0}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    ASSERT_EQ(CallS("SaveSnapshot", path, {1, static_cast<double>(c.format), 100}), 0);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> saved = Load(path, &w, &h);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    ASSERT_EQ(saved.size(), drawn.size());
    double difference = 0;
    for (size_t i = 0; i < saved.size(); ++i)
      for (int shift = 0; shift < 24; shift += 8)
        difference += std::abs(int(saved[i] >> shift & 255) - int(drawn[i] >> shift & 255));
    EXPECT_LE(difference / (3.0 * double(saved.size())), c.tolerance);
  }
  EXPECT_EQ(CallS("SaveSnapshot", dir + "/x.png", {3}), ERR_WRONGUSAGE);
  EXPECT_EQ(CallS("SaveSnapshot", dir + "/x.png", {1, 57}), ERR_UNKNOWNIMGOUT);
  EXPECT_FALSE(fs::exists(dir + "/x.png"));
}

TEST_F(GraphicsWindowTest, FailedSnapshotLeavesTheEarlierFile) {
  const std::string path = dir + "/kept.bmp";
  ASSERT_EQ(CallS("SaveSnapshot", path, {1, IMGFMT_BMP}), 0);
  const std::string before = Bytes(path);
  ASSERT_FALSE(before.empty());
  DrawPattern();
  // Files may not grow beyond 100 bytes: the new picture cannot be written.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &limited);
  const int32_t rc = CallS("SaveSnapshot", path, {1, IMGFMT_BMP});
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
  // A full device reports the failure.
  EXPECT_NE(CallS("SaveSnapshot", "/dev/full", {1, IMGFMT_PNG}), 0);
}

TEST_F(GraphicsWindowTest, PointersShownMovedAndFreedWhileShown) {
  NewBrush(1, 15, 15, 0xFFFF00FF);
  ASSERT_EQ(CallN("CreatePointer", {1, OBJ_BRUSH, 1, -1, -1}), 0);
  ASSERT_EQ(CallN("SetPointer", {1}), 0);
  ASSERT_NE(display->pointer_image, nullptr);
  EXPECT_NE(display->pointer_image->platform_pointer, nullptr);
  ASSERT_EQ(CallN("GetAttribute", {OBJ_DISPLAY, 0, 38 /* ATTRPOINTER */}), 0);
  EXPECT_EQ(Result(), 1);

  // The pointer goes where the script puts it, inside the window.
  ASSERT_EQ(CallN("MovePointer", {20, 15}), 0);
  auto* w = static_cast<X11Window*>(display->platform_window);
  XSync(w->x_display, False);
  ::Window root, child;
  int rx, ry, wx = -1, wy = -1;
  unsigned int mask;
  XQueryPointer(w->x_display, windowed->Window(), &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(wx, 20);
  EXPECT_EQ(wy, 15);

  ASSERT_EQ(CallN("HidePointer", {}), 0);
  EXPECT_EQ(display->pointer_hidden, 1u);
  ASSERT_EQ(CallN("ShowPointer", {}), 0);
  EXPECT_EQ(display->pointer_hidden, 0u);

  // Freed while shown: gone for the script, kept until another is set.
  ASSERT_EQ(CallN("FreePointer", {1}), 0);
  EXPECT_EQ(CallN("GetAttribute", {OBJ_POINTER, 1, 9 /* ATTRTYPE */}), ERR_FINDPOINTER);
  EXPECT_EQ(CountPointers(), 1u);
  ASSERT_EQ(CallN("CreatePointer", {2, OBJ_POINTER, STDPTR_BUSY}), 0);
  ASSERT_EQ(CallN("SetPointer", {2}), 0);
  EXPECT_EQ(CountPointers(), 1u);
  ASSERT_EQ(CallN("GetAttribute", {OBJ_DISPLAY, 0, 38}), 0);
  EXPECT_EQ(Result(), 2);
}

TEST_F(GraphicsWindowTest, RefreshBlockHoldsTheWindowBack) {
  NewBrush(1, 8, 8, 0xFF00FF00);
  ASSERT_EQ(CallN("BeginRefresh", {1}), 0);
  ASSERT_EQ(display->refresh_block, 1u);
  EXPECT_EQ(CallN("BeginRefresh", {1}), ERR_WRONGUSAGE);
  ASSERT_EQ(CallN("DisplayBrush", {1, 4, 4}), 0);
  EXPECT_EQ(Read(5, 5), kBg);
  ASSERT_EQ(CallN("EndRefresh", {}), 0);
  EXPECT_EQ(Read(5, 5), kGreen);
  // Without force an unscaled display starts no block.
  ASSERT_EQ(CallN("BeginRefresh", {}), 0);
  EXPECT_EQ(display->refresh_block, 0u);
}

TEST_F(GraphicsWindowTest, AttributesOfTheOpenDisplay) {
  struct Row {
    int32_t attribute;
    double expected;
  };
  const Row rows[] = {{0 /* ATTRWIDTH */, kWidth}, {1 /* ATTRHEIGHT */, kHeight}, {40 /* ATTRSTATE */, 1},
                      {56 /* ATTRHOSTDEPTH */, 32}, {28 /* ATTRHOSTWIDTH */, 1280},
                      {29 /* ATTRHOSTHEIGHT */, 720}, {42 /* ATTRMODE */, 1}, {38 /* ATTRPOINTER */, -1},
                      {55 /* ATTRDOUBLEBUFFER */, 0}, {86 /* ATTRMONITOR */, 1}};
  for (const Row& r : rows) {
    ASSERT_EQ(CallN("GetAttribute", {OBJ_DISPLAY, 0, static_cast<double>(r.attribute)}), 0) << r.attribute;
    EXPECT_EQ(Result(), r.expected) << r.attribute;
  }
  ASSERT_EQ(CallN("GetAttribute", {OBJ_DISPLAY, 0, 54 /* ATTROUTPUTDEVICE */}), 0);
  EXPECT_EQ(VMToNumber(L, -3), OBJ_DISPLAY);
  ASSERT_EQ(CallN("GetAttribute", {OBJ_DISPLAY, 0, 51 /* ATTRTITLE */}), 0);
  EXPECT_STREQ(VMToString(L, -1), "brushes");
  EXPECT_EQ(CallN("GetAttribute", {OBJ_DISPLAY, 7, 0}), ERR_FINDDISPLAY);
}

}  // namespace
}  // namespace ov::test
