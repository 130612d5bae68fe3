// Background pictures beside displays: parts of pictures drawn into the
// display, pictures freed while a display shows them, the brush hooks the
// clipboard commands go through, and desktop grabs on a second monitor.
#include "brush_group_support.h"
#include <unistd.h>

#include <array>

#include "display/clipboard_brushes.h"
#include "graphics/codecs/bmp_codec.h"
#include "graphics/display_adapter.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "pictures/display_background.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Drives the picture and brush commands through the virtual machine by name and checks the
// records, bitmaps and pixels they leave. The fixture can link further displays into the display
// list, because freeing and scaling a picture depend on whether a display there shows it. Helpers
// look a picture up by number and read a pixel without its top byte, so colours compare as plain
// RGB. The desktop test puts a fake adapter in place of the screen, with global state that lasts
// until the test resets it. Teardown undoes what a test linked or installed before the base
// fixture closes the virtual machine.
uint32_t Pixel(const BitmapHandle* b, int32_t x, int32_t y) { return ReadBitmapPixel(b, x, y, false) & 0xFFFFFF; }

class BGPicGroupTest : public BrushGroupTest {
 protected:
  // The extra displays leave the list before their memory is freed, so the list holds no dangling
  // entry. Freeing the pictures needs L, so it has to come before the base teardown, which closes
  // it.
  void TearDown() override {
    for (Display* d : others) {
      UnlinkDisplay(d);
      OSFree(d);
    }
    FreeAllBGPics(L);
    SetClipboardBrushHooks({});
    BrushGroupTest::TearDown();
  }
  // The lookup's error code is dropped: a number that is not found shows up as a null result,
  // which the tests use to prove a picture is gone.
  BGPic* Picture(int32_t number, uint32_t flags = 0) {
    BGPic* p = nullptr;
    GetBGPic(L, ObjectID{number, nullptr}, &p, flags);
    return p;
  }
  // A further display that shows the picture; not the current one.
  void ShowOnOtherDisplay(BGPic* picture) {
    // Allocated with OSAlloc because TearDown releases the record with OSFree.
    Display* d = static_cast<Display*>(OSAlloc(sizeof(Display), 1));
    d->bgpic = picture;
    AppendDisplay(d);
    others.push_back(d);
  }
  std::vector<Display*> others;
};

TEST_F(BGPicGroupTest, DisplayBGPicPartDrawsTheRectangleOfThePicture) {
  ASSERT_EQ(CallN("CreateBGPic", {5, 6, 4, 0x00FF00}), 0);
  // Takes 2x2 pixels from (1, 1) of the picture to (10, 12), so columns 10 and 11 and rows 12 and
  // 13 turn green. Column 12 is the first one that must keep the background.
  ASSERT_EQ(CallN("DisplayBGPicPart", {5, 1, 1, 2, 2, 10, 12}), 0);
  EXPECT_EQ(Pixel(display->background_buffer, 10, 12), 0x00FF00u);
  EXPECT_EQ(Pixel(display->background_buffer, 11, 13), 0x00FF00u);
  EXPECT_EQ(Pixel(display->background_buffer, 12, 12), kBackgroundColour);
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0].dx, 10);
  EXPECT_EQ(window[0].w, 2);
  // Without a position the part is drawn where it lies in the picture.
  window.clear();
  ASSERT_EQ(CallN("DisplayBGPicPart", {5, 3, 2, 2, 2}), 0);
  EXPECT_EQ(Pixel(display->background_buffer, 3, 2), 0x00FF00u);
  // The picture is 6 wide, so its last column is 5 and a part starting at x = 6 lies wholly
  // outside.
  EXPECT_EQ(CallN("DisplayBGPicPart", {5, 6, 0, 2, 2}), ERR_COORDSRANGE);
  EXPECT_EQ(CallN("DisplayBGPicPart", {9, 0, 0, 2, 2}), ERR_FINDBGPIC);
}

TEST_F(BGPicGroupTest, APictureAnyDisplayShowsIsFreedOnlyOnceNoneShowsIt) {
  ASSERT_EQ(CallN("CreateBGPic", {7, 4, 4, 0xFF0000}), 0);
  BGPic* shown = Picture(7);
  ASSERT_NE(shown, nullptr);
  ShowOnOtherDisplay(shown);
  ASSERT_EQ(CallN("FreeBGPic", {7}), 0);
  // The identifier is free at once; the picture waits.
  EXPECT_EQ(Picture(7), nullptr);
  // From here two records coexist, the old one waiting to be freed and a new one under the same
  // number, and the sweep has to tell them apart.
  ASSERT_EQ(CallN("CreateBGPic", {7, 2, 2, 0}), 0);
  FreePendingBGPics(L);
  int pending = 0;
  // Walks the list by its headers. The cast back to BGPic relies on the header being the first
  // member of the record.
  for (ObjectHeader* h = BGPicListHead(); h; h = h->next) pending += reinterpret_cast<BGPic*>(h)->pending_free;
  EXPECT_EQ(pending, 1);  // the other display still shows it
  // Detaching the display by hand lets the next sweep release the old picture, so the shown
  // pointer must not be used after that.
  others[0]->bgpic = nullptr;
  FreePendingBGPics(L);
  pending = 0;
  for (ObjectHeader* h = BGPicListHead(); h; h = h->next) pending += reinterpret_cast<BGPic*>(h)->pending_free;
  EXPECT_EQ(pending, 0);
  // The new picture 7 has to survive the sweep that removed its predecessor.
  EXPECT_NE(Picture(7), nullptr);
}

TEST_F(BGPicGroupTest, AShownPictureCannotBeScaled) {
  ASSERT_EQ(CallN("CreateBGPic", {3, 4, 4, 0}), 0);
  // The picture is on a display other than the current one, so the refusal has to come from a look
  // through the display list.
  ShowOnOtherDisplay(Picture(3));
  EXPECT_EQ(CallN("ScaleBGPic", {3, 8, 8}), ERR_SCALEBGPIC);
  others[0]->bgpic = nullptr;
  EXPECT_EQ(CallN("ScaleBGPic", {3, 8, 8}), 0);
  EXPECT_EQ(Picture(3)->drawing_width, 8);
  // Scaling changes the drawing size and leaves the loaded size at 4, so the original dimensions
  // stay known.
  EXPECT_EQ(Picture(3)->loaded_width, 4);
}

TEST_F(BGPicGroupTest, ScaledPicturesCopyAllThreeSizes) {
  ASSERT_EQ(CallN("CreateBGPic", {3, 4, 2, 0xFF}), 0);
  ASSERT_EQ(CallN("ScaleBGPic", {3, 8, 6}), 0);
  BGPic* p = Picture(3);
  ASSERT_EQ(CallN("CopyBGPic", {3, 4}), 0);
  BGPic* c = Picture(4);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->loaded_width, 4);
  EXPECT_EQ(c->drawing_width, 8);
  EXPECT_EQ(c->drawing_height, 6);
  EXPECT_EQ(c->display_width, 8);
  // After scaling from 4x2 to 8x6 the loaded and drawing bitmaps differ, while the display bitmap
  // is the drawing one because no display scales it further. The copy has to repeat this sharing
  // with bitmaps of its own.
  EXPECT_NE(c->drawing.bitmap, c->loaded.bitmap);
  EXPECT_EQ(c->display.bitmap, c->drawing.bitmap);
  EXPECT_NE(c->drawing.bitmap, p->drawing.bitmap);
  // The last pixel of the 8x6 drawing bitmap, which shows that the scaled content was copied to
  // its far corner.
  EXPECT_EQ(Pixel(c->drawing.bitmap, 7, 5), 0x0000FFu);
}

TEST_F(BGPicGroupTest, TheClipboardReachesBrushesThroughTheGroupsHooks) {
  // The test installs no hooks itself, so the ones found here come from the fixture's setup.
  const ClipboardBrushHooks& hooks = GetClipboardBrushHooks();
  ASSERT_NE(hooks.get_brush, nullptr);
  ASSERT_NE(hooks.add_brush, nullptr);
  BrushRecord* b = NewBrush(2, 5, 3, 0xFF123456, false, true);
  ClipboardOffer offer{};
  ASSERT_EQ(hooks.get_brush(L, ObjectID{2, nullptr}, &offer), 0);
  // The offer lends the brush's own bitmap and alpha channel, not copies, so they stay the brush's
  // property.
  EXPECT_EQ(offer.bitmap, b->bitmap);
  EXPECT_EQ(offer.alpha, b->alpha);
  EXPECT_EQ(offer.width, 5);
  EXPECT_EQ(hooks.get_brush(L, ObjectID{3, nullptr}, &offer), ERR_FINDBRUSH);
  ClipboardReadRecord read{};
  read.width = 2;
  read.height = 2;
  // The bitmap is released from its owner because the new brush takes over this very handle, as
  // checked below. Deleting it here as well would free it twice.
  read.bitmap = MakeBitmap(2, 2, 10, 0xFF00FF00).release();
  // An empty stack makes the count afterwards show exactly what the hook pushed.
  VMSetTop(L, 0);
  ASSERT_EQ(hooks.add_brush(L, &read), 0);
  ASSERT_EQ(VMGetTop(L), 1);
  // The new brush has no number. It is found through the pointer identity of the value the hook
  // left on the stack.
  const ObjectID id{0, const_cast<void*>(VMToPointer(L, 1))};
  BrushRecord* made = nullptr;
  ASSERT_EQ(GetBrush(L, id, &made, 0), 0);
  EXPECT_EQ(made->bitmap, read.bitmap);
  EXPECT_EQ(Pixel(made->bitmap, 1, 1), 0x00FF00u);
}

TEST_F(BGPicGroupTest, ADisplayScalingItsLayersShowsThePictureAtItsScaledSize) {
  // Rows of a vertical gradient: drawn anew at the display's size.
  ASSERT_EQ(Call("CreateGradientBGPic",
                 [&] {
                   // Picture 4 becomes 2x4 and runs from black in the top row towards red.
                   for (double v : {4.0, 0.0, 0.0, double(0xFF0000), 2.0, 4.0}) VMPushNumber(L, v);
                   return 6;
                 }),
            0);
  BGPic* p = Picture(4);
  ASSERT_NE(p, nullptr);
  display->layer_scale = 1;
  // The target of 4x8 over a picture of 2x4 gives a factor of 2 on both axes.
  display->scaled_width = 4;
  display->scaled_height = 8;
  ASSERT_EQ(UpdateDisplayScaleFactors(L, display, p, nullptr, nullptr), 0);
  EXPECT_EQ(display->scale_x, 2.0);
  EXPECT_EQ(display->scale_y, 2.0);
  EXPECT_EQ(p->display_width, 4);
  EXPECT_EQ(p->display_height, 8);
  EXPECT_EQ(p->drawing_width, 2);
  EXPECT_EQ(p->loaded_height, 4);
  EXPECT_EQ(Pixel(p->display.bitmap, 0, 1), 0x1F0000u);  // 255 * 1 / 8, not a stretched row 0
  // The drawing bitmap still has 4 rows, so its row 1 is 255 * 1 / 4 = 63, or 0x3F.
  EXPECT_EQ(Pixel(p->drawing.bitmap, 0, 1), 0x3F0000u);
  ASSERT_EQ(SetDisplayBackground(display, p), 0);
  EXPECT_EQ(GetBitmapAttr(display->background_buffer, BMATTR_WIDTH), 4u);
  // The background buffer has taken the scaled size, and its last row is 255 * 7 / 8 = 223, or
  // 0xDF.
  EXPECT_EQ(Pixel(display->background_buffer, 3, 7), 0xDF0000u);
  EXPECT_EQ(GetBGPicComposite(L, display, p), display->background_buffer);
  // Already at the scaled size: only the factors.
  BitmapHandle* shown = p->display.bitmap;
  ASSERT_EQ(UpdateDisplayScaleFactors(L, display, p, nullptr, nullptr), 0);
  // An unchanged handle proves that the second call did not draw the gradient again.
  EXPECT_EQ(p->display.bitmap, shown);
  display->layer_scale = 0;
  ASSERT_EQ(UpdateDisplayScaleFactors(L, display, p, nullptr, nullptr), 0);
  // With layer scaling off the factor returns to 1 even though the scaled size is still set.
  EXPECT_EQ(display->scale_x, 1.0);
  display->scaled_width = display->scaled_height = 0;
}

TEST_F(BGPicGroupTest, ADisplayScalingItsOutputScalesOnlyTheWindowShape) {
  ASSERT_EQ(CallN("CreateBrush", {1, 4, 2, 0xFF}), 0);
  ASSERT_EQ(CallN("ChangeBrushTransparency", {1, OBJ_MASK}), 0);
  BrushRecord* b = nullptr;
  ASSERT_EQ(GetBrush(L, ObjectID{1, nullptr}, &b, 0), 0);
  // Hides the left half of the 4x2 brush, which gives the mask an edge at x = 2 to follow through
  // scaling.
  FillMaskRect(b->mask, 0, 0, 2, 2, MASKINVISIBLE);
  ASSERT_EQ(CallN("BrushToBGPic", {1, 2}), 0);
  BGPic* p = Picture(2);
  display->auto_scale = 1;
  // 8 over 4 gives a factor of 2 across, and 6 over 2 gives 3 down, so swapped axes would be
  // noticed.
  display->scaled_width = 8;
  display->scaled_height = 6;
  BitmapHandle *mask = nullptr, *alpha = nullptr;
  ASSERT_EQ(UpdateDisplayScaleFactors(L, display, p, &mask, &alpha), 0);
  EXPECT_EQ(display->scale_x, 2.0);
  EXPECT_EQ(display->scale_y, 3.0);
  EXPECT_EQ(p->display_width, 4);  // the picture itself keeps its size
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(alpha, nullptr);
  EXPECT_EQ(GetBitmapAttr(mask, BMATTR_WIDTH), 8u);
  // Column 3 maps back to source column 1, which is hidden, and column 4 maps to column 2, the
  // first visible one.
  EXPECT_EQ(ReadBitmapPixel(mask, 3, 5, true), 0u);
  EXPECT_EQ(ReadBitmapPixel(mask, 4, 0, true), 1u);
  // The scaled mask belongs to the caller, unlike the picture's own bitmaps.
  DeleteMaskBitmap(mask);
  display->auto_scale = 0;
  display->scaled_width = display->scaled_height = 0;
}

TEST_F(BGPicGroupTest, APictureDrawnIntoCanBeNeitherFreedNorScaled) {
  ASSERT_EQ(CallN("CreateBGPic", {3, 4, 4, 0}), 0);
  // The layers mode (the default) needs layers on.
  EXPECT_EQ(CallN("SelectBGPic", {3, 2.0}), ERR_NOLAYERS);
  EXPECT_EQ(CallN("SelectBGPic", {3}), ERR_NOLAYERS);
  // Mode 0 runs with layers off and mode 2 with layers on, as mode 2 is refused without them.
  for (double mode : {0.0, 2.0}) {
    SCOPED_TRACE(mode);
    display->layers_on = mode == 2.0 ? 1 : 0;
    ASSERT_EQ(CallN("SelectBGPic", {3, mode}), 0);
    EXPECT_EQ(CallN("FreeBGPic", {3}), ERR_MODIFYABGPIC);
    EXPECT_EQ(CallN("ScaleBGPic", {3, 8, 8}), ERR_MODIFYABGPIC);
    // Ends the selection so that the next round, and the calls after the loop, start with the
    // picture free again.
    ASSERT_EQ(CallN("EndSelect", {}), 0);
  }
  display->layers_on = 0;
  EXPECT_EQ(CallN("ScaleBGPic", {3, 8, 8}), 0);
  EXPECT_EQ(CallN("FreeBGPic", {3}), 0);
  EXPECT_EQ(Picture(3), nullptr);
}

// Pictures loaded while the player prepares its preload items become
// bitmaps once the first display exists.
TEST_F(BGPicGroupTest, PicturesLoadedBeforeAnyDisplayAreRealizedLater) {
  // The process number keeps test runs side by side from sharing the file.
  const std::string file = "/tmp/bgpic_realize_" + std::to_string(getpid()) + ".bmp";
  const uint32_t pixels[2] = {0xFFFF0000, 0xFF00FF00};
  ASSERT_EQ(SaveBMP(file.c_str(), pixels, 2, 1), 0);
  SetRuntimeAttrs(L, RTATTR_PRELOAD, 1, RTATTR_END);
  const int32_t loaded = Call("LoadBGPic", [&] {
    VMPushNumber(L, 5);
    VMPushString(L, file.c_str());
    return 2;
  });
  SetRuntimeAttrs(L, RTATTR_PRELOAD, 0, RTATTR_END);
  // Removed before the first check that can stop the test, so no file stays behind. It also means
  // the later realization must work from the image in memory.
  unlink(file.c_str());
  ASSERT_EQ(loaded, 0);
  BGPic* p = Picture(5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->loaded.bitmap, nullptr);
  EXPECT_NE(p->source_image, nullptr);
  // The size is known already, though no bitmap exists yet.
  EXPECT_EQ(p->drawing_width, 2);
  ASSERT_EQ(RealizeBGPicImages(L), 0);
  ASSERT_NE(p->loaded.bitmap, nullptr);
  EXPECT_EQ(p->source_image, nullptr);
  EXPECT_EQ(p->drawing.bitmap, p->loaded.bitmap);
  EXPECT_EQ(Pixel(p->drawing.bitmap, 1, 0), 0x00FF00u);
}

// Two monitors side by side, the second at x = 1920; the screen's pixels
// hold their own x coordinate.
int32_t TwoMonitors(int32_t, int32_t, void** information, uintptr_t) {
  // Four values per monitor: x, y, width and height. The table is static because the caller keeps
  // reading it after the return.
  static const int32_t kMonitors[] = {0, 0, 1920, 1080, 1920, 0, 1280, 720, 0, 0, 0, 0};
  *information = const_cast<int32_t*>(kMonitors);
  return 1;
}
// The adapter takes plain functions that cannot capture, so the grabs are recorded through this
// pointer. It must be set before a grab.
std::vector<std::array<int32_t, 4>>* g_grabs = nullptr;
// Logs the rectangle asked for and returns a new buffer, which the adapter's own release function
// frees with OSFree.
uint32_t* GrabColumns(void*, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t, uintptr_t) {
  g_grabs->push_back({x, y, width, height});
  auto* pixels = static_cast<uint32_t*>(OSAlloc(size_t(width) * size_t(height) * 4, 0));
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i) pixels[size_t(j) * size_t(width) + size_t(i)] = 0xFF000000u | uint32_t(x + i);
  return pixels;
}

TEST_F(BGPicGroupTest, GrabDesktopKeepsToTheDisplaysMonitor) {
  std::vector<std::array<int32_t, 4>> grabs;
  g_grabs = &grabs;
  DisplayAdapter adapter{};
  adapter.flags = ADAPTERFLAG_MONITOR_INFO | ADAPTERFLAG_GRAB_SCREEN;
  adapter.GetMonitorInfo = TwoMonitors;
  adapter.GrabScreenPixels = GrabColumns;
  adapter.FreeGrabScreenPixels = [](uint32_t* pixels) { OSFree(pixels); };
  // The adapter lives on this test's stack, so it has to be deactivated before the test returns.
  SetActiveDisplayAdapter(&adapter);
  display->monitor = 1;
  const auto grab = [&](double number, std::initializer_list<std::pair<const char*, double>> fields) {
    return Call("GrabDesktop", [&] {
      VMPushNumber(L, number);
      VMNewTable(L);
      for (const auto& [key, value] : fields) {
        VMPushString(L, key);
        VMPushNumber(L, value);
        // Key and value lie on top of the table, which puts the table at -3.
        VMSetTable(L, -3);
      }
      return 2;
    });
  };
  ASSERT_EQ(CallN("GrabDesktop", {1}), 0);
  ASSERT_EQ(grabs.size(), 1u);
  EXPECT_EQ(grabs[0], (std::array<int32_t, 4>{1920, 0, 1280, 720}));
  // A rectangle reaching past the monitor's right edge is cut there, not at
  // its width counted from the desktop's left edge.
  ASSERT_EQ(grab(2, {{"x", 2900}, {"y", 700}, {"width", 500}, {"height", 50}}), 0);
  ASSERT_EQ(grabs.size(), 2u);
  // The monitor ends at 1920 + 1280 = 3200, leaving 3200 - 2900 = 300 columns, and at row 720,
  // leaving 720 - 700 = 20 rows.
  EXPECT_EQ(grabs[1], (std::array<int32_t, 4>{2900, 700, 300, 20}));
  BrushRecord* b = nullptr;
  ASSERT_EQ(GetBrush(L, ObjectID{2, nullptr}, &b, 0), 0);
  EXPECT_EQ(b->width, 300);
  // The last column comes from screen x = 2900 + 299 = 3199, the monitor's last one.
  EXPECT_EQ(Pixel(b->bitmap, 299, 19), uint32_t(3199));
  // x = 3200 is the first column past the monitor. The unchanged count below shows that the
  // refusal comes before any pixels are fetched.
  EXPECT_EQ(grab(3, {{"x", 3200}}), ERR_WRONGUSAGE);
  EXPECT_EQ(grab(3, {{"y", -1}}), ERR_WRONGUSAGE);
  EXPECT_EQ(grabs.size(), 2u);
  display->monitor = 0;
  SetActiveDisplayAdapter(nullptr);
  g_grabs = nullptr;
}

}  // namespace
}  // namespace ov::test
