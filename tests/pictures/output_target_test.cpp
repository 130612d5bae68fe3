// Drawing brushes into the display, into a selected brush, its mask or alpha
// channel, and through software double buffering, with the commands called
// as a script calls them.
#include <cmath>

#include "brush_group_support.h"
#include "graphics/display_adapter.h"
#include "graphics/pixel_ops.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Written without an alpha byte, to match what Pixel returns.
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

uint32_t Pixel(const BitmapHandle* b, int32_t x, int32_t y) { return ReadBitmapPixel(b, x, y, false) & 0xFFFFFF; }

using OutputTargetTest = BrushGroupTest;

// An 8 x 6 brush at (10, 12) covers the columns 10 to 17 and the rows 12 to 17, so (17, 17) is its
// last pixel and (18, 12) lies just outside.
TEST_F(OutputTargetTest, DisplayBrushDrawsIntoTheBackgroundAndCopiesItsRectangle) {
  NewBrush(1, 8, 6, 0xFFFF0000);
  ASSERT_EQ(CallN("DisplayBrush", {1, 10, 12}), 0);
  EXPECT_EQ(Pixel(display->background_buffer, 10, 12), kRed);
  EXPECT_EQ(Pixel(display->background_buffer, 17, 17), kRed);
  EXPECT_EQ(Pixel(display->background_buffer, 18, 12), kBackground & 0xFFFFFF);
  ASSERT_EQ(window.size(), 1u);
  // One copy from the background buffer to the window, at the same position in both and no larger
  // than the brush.
  EXPECT_EQ(window[0], (WindowBlit{display->background_buffer, 10, 12, 10, 12, 8, 6}));
}

TEST_F(OutputTargetTest, SpecialCoordinatesAndAnchorsPlaceTheBrush) {
  NewBrush(1, 8, 6, 0xFFFF0000);
  ASSERT_EQ(CallN("DisplayBrush", {1, -100000, -100000}), 0);  // CENTER
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0].dx, (kWidth - 8) / 2);
  EXPECT_EQ(window[0].dy, (kHeight - 6) / 2);
  // Emptied so that the entry checked below comes from the second drawing.
  window.clear();
  ASSERT_EQ(Call("DisplayBrush",
                 [&] {
                   VMPushNumber(L, 1);
                   VMPushNumber(L, 20);
                   VMPushNumber(L, 20);
                   VMNewTable(L);
                   VMPushString(L, "anchorx");
                   VMPushNumber(L, 0.5);
                   VMSetTable(L, -3);
                   VMPushString(L, "anchory");
                   VMPushNumber(L, 0.5);
                   VMSetTable(L, -3);
                   return 4;
                 }),
            0);
  ASSERT_EQ(window.size(), 1u);
  // The anchor is the point placed at (20, 20): half of 8 gives 20 - 4 = 16, and half of 6 gives
  // 20 - 3 = 17 below.
  EXPECT_EQ(window[0].dx, 16);
  EXPECT_EQ(window[0].dy, 17);
}

TEST_F(OutputTargetTest, DisplayBrushPartDrawsOnlyWhatLiesInsideTheBrush) {
  NewBrush(1, 8, 6, 0xFFFF0000);
  // From (6, 4) the brush has 8 - 6 = 2 columns and 6 - 4 = 2 rows left, so the 10 x 10 asked for
  // shrinks to 2 x 2.
  ASSERT_EQ(CallN("DisplayBrushPart", {1, 6, 4, 0, 0, 10, 10}), 0);
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0], (WindowBlit{display->background_buffer, 0, 0, 0, 0, 2, 2}));
  // Column 8 is the first one past the brush. A start outside is an error and not an empty
  // drawing, and negative starts have a code of their own.
  EXPECT_EQ(CallN("DisplayBrushPart", {1, 8, 0, 0, 0, 2, 2}), ERR_COORDSRANGE);
  EXPECT_EQ(CallN("DisplayBrushPart", {1, -1, 0, 0, 0, 2, 2}), ERR_NEGCOORDS);
}

TEST_F(OutputTargetTest, SelectedBrushReceivesTheDrawingAndNotTheWindow) {
  BrushRecord* canvas = NewBrush(1, 8, 8, 0xFFFF0000);
  NewBrush(2, 2, 2, 0xFF0000FF);
  ASSERT_EQ(CallN("SelectBrush", {1}), 0);
  EXPECT_EQ(display->output_kind, OUTPUT_SELECTION);
  ASSERT_EQ(CallN("DisplayBrush", {2, 3, 4}), 0);
  EXPECT_EQ(Pixel(canvas->bitmap, 3, 4), kBlue);
  EXPECT_EQ(Pixel(canvas->bitmap, 4, 5), kBlue);
  EXPECT_EQ(Pixel(canvas->bitmap, 2, 4), kRed);
  // Drawing into a brush must cause no copy to the window.
  EXPECT_TRUE(window.empty());
  // Freeing or modifying the selected brush is refused.
  EXPECT_EQ(FreeBrushByID(L, ObjectID{1, nullptr}, true), ERR_MODIFYABR);
  EXPECT_EQ(CallN("ScaleBrush", {1, 4, 4}), ERR_MODIFYABR);
  ASSERT_EQ(Call("EndSelect"), 0);
  EXPECT_EQ(display->output_kind, OUTPUT_DISPLAY);
  // With no selection open there is nothing to end.
  EXPECT_EQ(Call("EndSelect"), ERR_WRONGUSAGE);
  ASSERT_EQ(CallN("DisplayBrush", {1, 0, 0}), 0);
  // The canvas itself is now shown at (0, 0), and the blue square drawn into it appears at the
  // same coordinates.
  EXPECT_EQ(Pixel(display->background_buffer, 3, 4), kBlue);
}

// The prepared flag is set by the first drawing and tells whether the target was kept: selecting
// brush 1 again leaves it set, and switching to brush 2 starts with it clear.
TEST_F(OutputTargetTest, SelectingTheSameBrushTwiceKeepsTheSelection) {
  NewBrush(1, 8, 8, 0xFFFF0000);
  NewBrush(2, 8, 8, 0xFF00FF00);
  ASSERT_EQ(CallN("SelectBrush", {1}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {2, 0, 0}), 0);
  ASSERT_TRUE(CurrentOutputTarget()->prepared);
  ASSERT_EQ(CallN("SelectBrush", {1}), 0);
  EXPECT_TRUE(CurrentOutputTarget()->prepared);
  ASSERT_EQ(CallN("SelectBrush", {2}), 0);
  EXPECT_FALSE(CurrentOutputTarget()->prepared);
  EXPECT_TRUE(IsSelectedObject(OBJ_BRUSH, ObjectID{2, nullptr}));
  // Drawing the selected brush ends its selection first.
  ASSERT_EQ(CallN("DisplayBrush", {2, 0, 0}), 0);
  EXPECT_EQ(display->output_kind, OUTPUT_DISPLAY);
}

TEST_F(OutputTargetTest, SelectMaskReplacesAnAlphaChannelByAVisibleMask) {
  BrushRecord* canvas = NewBrush(1, 8, 8, 0xFFFF0000, false, true);
  NewBrush(2, 2, 2, 0xFF0000FF);
  ASSERT_EQ(CallN("SelectMask", {1}), 0);
  // Selecting the mask does not touch the brush yet; the alpha channel gives way to a mask once
  // something is drawn.
  ASSERT_NE(canvas->alpha, nullptr);
  ASSERT_EQ(CallN("SetMaskMode", {1}), 0);  // MASKINVISIBLE
  ASSERT_EQ(CallN("DisplayBrush", {2, 1, 1}), 0);
  EXPECT_EQ(canvas->alpha, nullptr);
  ASSERT_NE(canvas->mask, nullptr);
  // The new mask starts out visible, so the 2 x 2 drawing at (1, 1) hides the pixels 1 and 2 on
  // each axis and leaves (0, 0) and (3, 3) alone.
  EXPECT_TRUE(MaskBitOf(canvas->mask, 0, 0));
  EXPECT_FALSE(MaskBitOf(canvas->mask, 1, 1));
  EXPECT_FALSE(MaskBitOf(canvas->mask, 2, 2));
  EXPECT_TRUE(MaskBitOf(canvas->mask, 3, 3));
  EXPECT_EQ(Pixel(canvas->bitmap, 1, 1), kRed);  // only the mask changes
  EXPECT_EQ(CallN("SetMaskMode", {6}), ERR_WRONGUSAGE);
}

TEST_F(OutputTargetTest, SelectAlphaChannelWritesTheIntensity) {
  BrushRecord* canvas = NewBrush(1, 8, 8, 0xFFFF0000, true);
  NewBrush(2, 2, 2, 0xFF0000FF);
  ASSERT_EQ(CallN("SelectAlphaChannel", {1}), 0);
  ASSERT_EQ(CallN("SetAlphaIntensity", {40}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {2, 1, 1}), 0);
  EXPECT_EQ(canvas->mask, nullptr);
  ASSERT_NE(canvas->alpha, nullptr);
  EXPECT_EQ(AlphaOf(canvas->alpha, 1, 1), 40);
  // Untouched pixels are opaque: the alpha channel that replaced the mask starts at 255, and just
  // the drawn square takes the intensity 40.
  EXPECT_EQ(AlphaOf(canvas->alpha, 0, 0), 255);
  // Both ends of the accepted range, -1 and 255, are tried, then the first value beyond each.
  EXPECT_EQ(CallN("SetAlphaIntensity", {-1}), 0);
  EXPECT_EQ(CallN("SetAlphaIntensity", {255}), 0);
  EXPECT_EQ(CallN("SetAlphaIntensity", {-2}), ERR_WRONGUSAGE);
  EXPECT_EQ(CallN("SetAlphaIntensity", {256}), ERR_WRONGUSAGE);
}

TEST_F(OutputTargetTest, DoubleBufferFlipCopiesOnlyTheDirtyRectangles) {
  NewBrush(2, 2, 3, 0xFF0000FF);
  ASSERT_EQ(CallN("BeginDoubleBuffer", {}), 0);
  EXPECT_EQ(CallN("BeginDoubleBuffer", {}), ERR_ENDDOUBLEBUFFER);
  ASSERT_EQ(CallN("DisplayBrush", {2, 10, 12}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {2, 40, 30}), 0);
  // Until Flip, neither the window nor the display's background sees the drawings.
  EXPECT_TRUE(window.empty());
  EXPECT_EQ(Pixel(display->background_buffer, 10, 12), kBackground & 0xFFFFFF);
  ASSERT_EQ(CallN("Flip", {}), 0);
  // One copy for each drawn rectangle, in drawing order, since the two lie far apart.
  ASSERT_EQ(window.size(), 2u);
  EXPECT_EQ(window[0], (WindowBlit{display->front_buffer, 10, 12, 10, 12, 2, 3}));
  EXPECT_EQ(window[1], (WindowBlit{display->front_buffer, 40, 30, 40, 30, 2, 3}));
  // (11, 14) is the last pixel of the 2 x 3 brush at (10, 12); (12, 12) is just right of it and
  // still has the buffer's initial 0.
  EXPECT_EQ(Pixel(display->front_buffer, 11, 14), kBlue);
  EXPECT_EQ(Pixel(display->front_buffer, 12, 12), 0u);
  // Nothing drawn: nothing copied.
  window.clear();
  ASSERT_EQ(CallN("Flip", {}), 0);
  EXPECT_TRUE(window.empty());
  // The last frame stays as the display's background.
  ASSERT_EQ(CallN("EndDoubleBuffer", {}), 0);
  EXPECT_EQ(Pixel(display->background_buffer, 10, 12), kBlue);
  EXPECT_EQ(Pixel(display->background_buffer, 0, 0), 0u);
  EXPECT_EQ(CallN("Flip", {}), ERR_NODOUBLEBUFFER);
  EXPECT_EQ(CallN("EndDoubleBuffer", {}), ERR_NODOUBLEBUFFER);
}

// The two 2 x 2 squares share an edge at column 12 and span the same rows, so together they form
// one 4 x 2 rectangle.
TEST_F(OutputTargetTest, NeighbouringRectanglesAreMergedBeforeTheCopy) {
  NewBrush(2, 2, 2, 0xFF0000FF);
  ASSERT_EQ(CallN("BeginDoubleBuffer", {}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {2, 10, 10}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {2, 12, 10}), 0);
  ASSERT_EQ(CallN("Flip", {}), 0);
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0], (WindowBlit{display->front_buffer, 10, 10, 10, 10, 4, 2}));
}

TEST_F(OutputTargetTest, AnOverflowingDirtyListCopiesTheWholeBuffer) {
  NewBrush(2, 1, 1, 0xFF0000FF);
  ASSERT_EQ(CallN("BeginDoubleBuffer", {}), 0);
  // Draws one rectangle more than the list holds. The single pixels sit on even coordinates, for
  // example i = 33 at (2, 2), so a gap separates neighbours and merging can't shorten the list.
  for (int32_t i = 0; i < kDirtyRectCapacity + 1; ++i)
    ASSERT_EQ(CallN("DisplayBrush", {2, static_cast<double>((i % 32) * 2), static_cast<double>((i / 32) % 24 * 2)}),
              0);
  ASSERT_EQ(CallN("Flip", {}), 0);
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0], (WindowBlit{display->front_buffer, 0, 0, 0, 0, kWidth, kHeight}));
}

TEST_F(OutputTargetTest, SelectionDuringDoubleBufferingSuspendsIt) {
  BrushRecord* canvas = NewBrush(1, 4, 4, 0xFFFF0000);
  NewBrush(2, 2, 2, 0xFF0000FF);
  ASSERT_EQ(CallN("BeginDoubleBuffer", {}), 0);
  // Remembered to check that ending the selection returns to this same buffer and not to a new
  // one.
  BitmapHandle* drawing = display->drawing_buffer;
  ASSERT_EQ(CallN("SelectBrush", {1}), 0);
  EXPECT_EQ(CallN("BeginDoubleBuffer", {}), ERR_SELECTBRUSH);
  ASSERT_EQ(CallN("DisplayBrush", {2, 0, 0}), 0);
  EXPECT_EQ(Pixel(canvas->bitmap, 0, 0), kBlue);
  ASSERT_EQ(Call("EndSelect"), 0);
  EXPECT_EQ(display->double_buffer, 1u);
  // Drawing resumes in the buffer that was in use before the selection, without another
  // BeginDoubleBuffer.
  EXPECT_EQ(display->target_bitmap, drawing);
  ASSERT_EQ(CallN("DisplayBrush", {2, 5, 5}), 0);
  EXPECT_EQ(Pixel(drawing, 5, 5), kBlue);
  ASSERT_EQ(CallN("EndDoubleBuffer", {}), 0);
}

// An adapter that double-buffers by itself, counting begin and end.
int g_begins = 0, g_ends = 0;
// Makes the step after the adapter's begin fail, the case in which that begin has to be undone.
void* FailingAlloc(uint64_t) { return nullptr; }

TEST_F(OutputTargetTest, AdapterDoubleBufferIsEndedWhenALaterStepFails) {
  DisplayAdapter adapter{};
  adapter.flags = ADAPTERFLAG_DOUBLE_BUFFER;
  SetActiveDisplayAdapter(&adapter);
  g_begins = g_ends = 0;
  // The comma operator counts the call and then returns 0, which reports success.
  SetAdapterDoubleBufferSlots({[](void*, const AdapterTag*) { return ++g_begins, 0; },
                               [](void*, const AdapterTag*) { return ++g_ends, 0; }, nullptr});
  SetDoubleBufferAllocator(FailingAlloc);
  EXPECT_EQ(CallN("BeginDoubleBuffer", {1}), ERR_MEM);
  EXPECT_EQ(g_begins, 1);
  // Exactly one end for the one begin; without it the adapter would stay in double buffering while
  // the display believes it is not.
  EXPECT_EQ(g_ends, 1);
  EXPECT_EQ(display->double_buffer, 0u);
  EXPECT_EQ(display->adapter_double_buffer, 0u);
  EXPECT_EQ(display->output_kind, OUTPUT_DISPLAY);

  SetDoubleBufferAllocator(nullptr);
  ASSERT_EQ(CallN("BeginDoubleBuffer", {1}), 0);
  // The counters run on from the failed attempt, so the second begin makes 2 and the ends are
  // still at 1.
  EXPECT_EQ(g_begins, 2);
  EXPECT_EQ(g_ends, 1);
  EXPECT_EQ(display->adapter_double_buffer, 1u);
  // The adapter keeps the buffers itself, so there is no bitmap to draw into.
  EXPECT_EQ(display->target_bitmap, nullptr);
  ASSERT_EQ(CallN("EndDoubleBuffer", {}), 0);
  EXPECT_EQ(g_ends, 2);
  SetAdapterDoubleBufferSlots({});
  // The adapter is a local object, so it must be detached before the test returns.
  SetActiveDisplayAdapter(nullptr);
}

TEST_F(OutputTargetTest, WithoutADisplayTheCommandsSayWhichIsMissing) {
  CurrentDisplay = nullptr;
  NewBrush(1, 4, 4, 0xFFFF0000);
  EXPECT_EQ(CallN("SelectBrush", {1}), ERR_FINDDISPLAY);
  EXPECT_EQ(CallN("BeginDoubleBuffer", {}), ERR_FINDDISPLAY);
  // EndSelect reports the missing selection and not the missing display.
  EXPECT_EQ(Call("EndSelect"), ERR_WRONGUSAGE);
}

}  // namespace
}  // namespace ov::test
