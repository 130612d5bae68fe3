// The graphics group's own state and lists: frame pacing, colours, clip
// regions (shift, lookups, transformed copies, deferred freeing), pointer
// images and asynchronous draw objects driven through their commands.
#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"
#include "graphics/async_draw.h"
#include "graphics/attribute_query.h"
#include "graphics/bitmap.h"
#include "graphics/clip_regions.h"
#include "graphics/graphics_group.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/pointer_images.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {
namespace {

TEST(FramePacing, WaitsOnlyTheRestOfTheFrameInterval) {
  struct Case {
    int64_t elapsed_us;
    int32_t limit;
    int64_t wait_us;
  };
  // The interval is 1000000 / limit in whole microseconds, 16666 for 60 frames, and the time
  // already spent is taken off: 16666 - 10000 = 6666. A late frame does not wait, and neither does
  // one with a negative elapsed time, as from a clock that went back.
  const Case cases[] = {
      {0, 60, 16666},        {10000, 60, 6666},  {16666, 60, 0},     {20000, 60, 0},
      {0, 1, 999999 + 1},    {999999, 1, 1},     {1000000, 1, 0},    {-5, 60, 0},
      {5000, 0, 16666 - 5000},  // no limit counts as the default
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameWaitMicroseconds(c.elapsed_us, c.limit), c.wait_us) << c.elapsed_us << " " << c.limit;
  }
}

TEST(FramePacing, LimitIsAWholeNumberOfFramesOrTheDefault) {
  // Fractions are cut off, so 25.7 gives 25. Numbers below 1 and numbers too large for the limit's
  // type fall back to 60.
  const std::pair<double, int32_t> cases[] = {{25.7, 25}, {1, 1}, {0.5, 60}, {0.999, 60}, {0, 60},
                                              {-3, 60},   {1e12, 60}, {120, 120}};
  for (auto [given, limit] : cases) {
    SetFPSLimitFromNumber(given);
    EXPECT_EQ(GetFPSLimit(), limit) << given;
    // Whatever was set, the frame interval is finite.
    EXPECT_LE(FrameWaitMicroseconds(0, GetFPSLimit()), 1000000);
  }
  // The limit is shared by the whole process and would otherwise stay at the last case's value.
  SetFPSLimitFromNumber(60);
}

TEST(Colours, RandomColoursAndDisplayDepths) {
  EXPECT_EQ(RandomColorAt(0), 0xCCCCCCu);
  EXPECT_EQ(RandomColorAt(1), 0x000000u);
  EXPECT_EQ(RandomColorAt(4), 0xAA2200u);
  EXPECT_EQ(RandomColorAt(245), 0xCC00FFu);
  // The table has 246 entries and the index wraps, so 246 gives the first colour again.
  EXPECT_EQ(RandomColorAt(246), RandomColorAt(0));
  // Sixteen bits keep five, six and five bits of the channels, which turns 0xFF into 0xF8, 0xFC
  // and 0xF8. Fifteen bits keep five of each.
  EXPECT_EQ(RealColorAtDepth(0xFFFFFF, 16), 0xF8FCF8u);
  EXPECT_EQ(RealColorAtDepth(0xFFFFFF, 15), 0xF8F8F8u);
  EXPECT_EQ(RealColorAtDepth(0x123456, 24), 0x123456u);
}

// The regions live in a list shared by the whole process. Emptying it after each test lets the
// tests reuse the same small region numbers.
class ClipRegionTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeAllClipRegions(nullptr, nullptr); }
};

TEST_F(ClipRegionTest, RegionLeftOfTheTargetLosesTheOutsidePart) {
  BitmapHandle* mask = CreateMask(nullptr, 50, 4, true, nullptr, 0);
  ASSERT_NE(mask, nullptr);
  // Column 10 of the original is the first one that stays.
  WriteBitmapPixel(mask, 10, 1, MASKVISIBLE, true);
  // Makes a shift that is one column short visible: the pixel of column 10 would then land in
  // column 1, which has to read 0 below.
  WriteBitmapPixel(mask, 9, 1, MASKVISIBLE, true);
  int32_t x = -10, y = 0, w = 50, h = 4;
  BitmapHandle* region_mask = mask;
  // Position, size and mask are all passed in and out. The ten columns left of the target are cut:
  // x goes from -10 to 0 and the width from 50 to 40.
  ASSERT_EQ(ShiftClipRegionMask(&x, &y, &w, &h, &region_mask, true, false), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 40);
  ASSERT_NE(region_mask, mask);  // a copy the region owns
  EXPECT_EQ(region_mask->width, 40);
  EXPECT_EQ(ReadBitmapPixel(region_mask, 0, 1, true), 1u);
  EXPECT_EQ(ReadBitmapPixel(region_mask, 1, 1, true), 0u);
  // The copy never went into a region here, so the test deletes it along with the original.
  DeleteMaskBitmap(region_mask);
  DeleteMaskBitmap(mask);
}

TEST_F(ClipRegionTest, UnmovedRegionCopiesTheMaskOnlyWhenAsked) {
  BitmapHandle* mask = CreateMask(nullptr, 8, 8, false, nullptr, 0);
  int32_t x = 2, y = 3, w = 8, h = 8;
  BitmapHandle* kept = mask;
  // Nothing has to be cut and no copy is asked for, so the same handle comes back.
  ASSERT_EQ(ShiftClipRegionMask(&x, &y, &w, &h, &kept, false, false), 0);
  EXPECT_EQ(kept, mask);
  // With the copy flag set kept is overwritten by a new mask. The original stays reachable through
  // mask, and both have to be deleted.
  ASSERT_EQ(ShiftClipRegionMask(&x, &y, &w, &h, &kept, true, false), 0);
  EXPECT_NE(kept, mask);
  DeleteMaskBitmap(kept);
  DeleteMaskBitmap(mask);
}

TEST_F(ClipRegionTest, LookupsByNumberAndAutomaticIdentifier) {
  ClipRegion* numbered = nullptr;
  ClipRegion* automatic = nullptr;
  ASSERT_EQ(AddClipRegion(4, false, 1, 2, 3, 4, nullptr, &numbered), 0);
  // An automatic region has number 0 and is identified by its own address instead, as the lookup
  // below shows.
  ASSERT_EQ(AddClipRegion(0, true, 5, 6, 7, 8, nullptr, &automatic), 0);
  ClipRegion* found = nullptr;
  EXPECT_EQ(FindClipRegion(ObjectID{4, nullptr}, &found, 0), 0);
  EXPECT_EQ(found, numbered);
  EXPECT_EQ(FindClipRegion(ObjectID{0, automatic}, &found, 0), 0);
  EXPECT_EQ(found, automatic);
  // An address that belongs to no region fails with another code than an unknown number does.
  EXPECT_EQ(FindClipRegion(ObjectID{0, &found}, &found, 0), ERR_FINDARRAY);
  EXPECT_EQ(FindClipRegion(ObjectID{9, nullptr}, &found, 0), ERR_FINDCLIPREGION);
  numbered->locked = 1;
  // The lock refuses only lookups made to modify the region; plain lookups still find it.
  EXPECT_EQ(FindClipRegion(ObjectID{4, nullptr}, &found, CLIPFIND_MODIFY), ERR_LOCKEDOBJ);
  EXPECT_EQ(FindClipRegion(ObjectID{4, nullptr}, &found, 0), 0);
}

// The region that the pretended layer is using, null for none. The callback is a plain function
// pointer and cannot carry the test's local variables.
const ClipRegion* g_used = nullptr;
bool UsedByTestLayer(const ClipRegion* region) { return region == g_used; }

TEST_F(ClipRegionTest, PendingRegionWaitsForItsLayer) {
  ClipRegion* region = nullptr;
  ASSERT_EQ(AddClipRegion(3, false, 0, 0, 10, 10, nullptr, &region), 0);
  // Marking hides the region from lookups at once, but it stays in the list until a purge finds it
  // unused.
  MarkClipRegionPendingFree(region);
  ClipRegion* found = nullptr;
  EXPECT_EQ(FindClipRegion(ObjectID{3, nullptr}, &found, 0), ERR_FINDCLIPREGION);
  g_used = region;
  SetClipRegionInUse(UsedByTestLayer);
  // The callback reports the region as in use, so this purge must leave it in the list.
  PurgeFreedClipRegions(nullptr);
  EXPECT_EQ(*ClipRegionListHead(), &region->header);
  g_used = nullptr;
  // Nothing uses the region any more, and the same call now frees it.
  PurgeFreedClipRegions(nullptr);
  EXPECT_EQ(*ClipRegionListHead(), nullptr);
  // The callback is process-wide, so it is taken out before other tests purge regions.
  SetClipRegionInUse(nullptr);
}

TEST_F(ClipRegionTest, TransformedCopies) {
  ClipRegion* region = nullptr;
  ASSERT_EQ(AddClipRegion(1, false, 10, 20, 30, 40, nullptr, &region), 0);
  // Scaled about the origin (as the display scales everything): position
  // and size scale.
  const double scale[4] = {2.0, 0, 0, 0.5};
  ClipRegion* scaled = nullptr;
  ASSERT_EQ(TransformClipRegion(region, scale, 0, 0, 0, 0, nullptr, &scaled), 0);
  // The result is marked as a copy, and a plain scaling needs no mask: the box alone describes it.
  EXPECT_EQ(scaled->copy, 1u);
  EXPECT_EQ(scaled->mask, nullptr);
  EXPECT_EQ(scaled->x, 20);
  EXPECT_EQ(scaled->y, 10);
  EXPECT_EQ(scaled->width, 60);
  EXPECT_EQ(scaled->height, 20);
  // The test frees each transformed copy itself.
  FreeClipRegionData(nullptr, scaled);

  // Scaled about other points, which land where they are told: the point
  // stays in its place relative to the region.
  struct PivotCase {
    double pivotX, pivotY, toX, toY;
    int32_t x, y;
  };
  // Each corner is toX + (10 - pivotX) * 2 and toY + (20 - pivotY) * 0.5. For the third case that
  // is 75 - 15 * 2 = 45 and 80 - 20 * 0.5 = 70. The size does not depend on the pivot.
  const PivotCase pivots[] = {
      {10, 20, 10, 20, 10, 20},    // its top-left corner stays
      {15, 40, 15, 40, 5, 30},     // a point inside it stays
      {25, 40, 75, 80, 45, 70},    // its middle moves to (75, 80)
      {0, 0, 7, -3, 27, 7},        // the origin moves by (7, -3)
  };
  for (const PivotCase& c : pivots) {
    ClipRegion* moved = nullptr;
    ASSERT_EQ(TransformClipRegion(region, scale, c.pivotX, c.pivotY, c.toX, c.toY, nullptr, &moved), 0);
    EXPECT_EQ(moved->mask, nullptr);
    EXPECT_EQ(moved->x, c.x) << c.pivotX << "," << c.pivotY << " to " << c.toX << "," << c.toY;
    EXPECT_EQ(moved->y, c.y) << c.pivotX << "," << c.pivotY << " to " << c.toX << "," << c.toY;
    EXPECT_EQ(moved->width, 60);
    EXPECT_EQ(moved->height, 20);
    FreeClipRegionData(nullptr, moved);
  }

  // A quarter turn about the centre: a mask of the turned rectangle around
  // the same centre.
  const double turn[4] = {0, 1, -1, 0};
  ClipRegion* turned = nullptr;
  ASSERT_EQ(TransformClipRegion(region, turn, 25, 40, 25, 40, nullptr, &turned), 0);
  ASSERT_NE(turned->mask, nullptr);
  EXPECT_EQ(turned->width, 40);
  EXPECT_EQ(turned->height, 30);
  // Rows 20 to 59 lie -20 to 19 from the centre row. The turn negates that to -19 to 20, and from
  // column 25 this gives columns 6 to 45.
  EXPECT_EQ(turned->x, 6);
  EXPECT_EQ(turned->y, 25);
  EXPECT_EQ(ReadBitmapPixel(turned->mask, 20, 15, true), 1u);
  FreeClipRegionData(nullptr, turned);

  // A mirrored rectangle is no plain scaling: a mask, in the same place
  // when mirrored about its middle column.
  const double mirror[4] = {-1, 0, 0, 1};
  ClipRegion* mirrored = nullptr;
  // The columns run from 10 to 39, so their middle is 24.5. Mirroring about 25 would move the box
  // one column to the right.
  ASSERT_EQ(TransformClipRegion(region, mirror, 24.5, 40, 24.5, 40, nullptr, &mirrored), 0);
  ASSERT_NE(mirrored->mask, nullptr);
  EXPECT_EQ(mirrored->x, 10);
  EXPECT_EQ(mirrored->width, 30);
  // Two opposite corners are enough to show that the mask covers the full 30 x 40 box.
  EXPECT_EQ(ReadBitmapPixel(mirrored->mask, 0, 0, true), 1u);
  EXPECT_EQ(ReadBitmapPixel(mirrored->mask, 29, 39, true), 1u);
  FreeClipRegionData(nullptr, mirrored);

  // The display's scale factors as the matrix.
  const double display[4] = {3.0, 0, 0, 1.0};
  ClipRegion* shown = nullptr;
  ASSERT_EQ(TransformClipRegion(region, display, 0, 0, 0, 0, nullptr, &shown), 0);
  EXPECT_EQ(shown->x, 30);
  EXPECT_EQ(shown->width, 90);
  EXPECT_EQ(shown->mask, nullptr);
  FreeClipRegionData(nullptr, shown);
}

TEST_F(ClipRegionTest, CopiesCarriedOffThePictureAreEmpty) {
  ClipRegion* box = nullptr;
  ASSERT_EQ(AddClipRegion(1, false, 10, 20, 30, 40, nullptr, &box), 0);
  // The mask has the same size as the region it is given to below, and from then on the test
  // leaves it to the region.
  BitmapHandle* mask = CreateMask(nullptr, 30, 40, false, nullptr, 0);
  ASSERT_NE(mask, nullptr);
  ClipRegion* masked = nullptr;
  ASSERT_EQ(AddClipRegion(2, false, 10, 20, 30, 40, mask, &masked), 0);
  // Each case: the region, the matrix, where its top-left corner lands,
  // and the copy's box (width 0: empty, without mask).
  struct OffCase {
    const ClipRegion* region;
    double m[4];
    double toX, toY;
    int32_t x, y, width, height;
  };
  // Doubled, the box is 60 x 80: put at -60 it ends just before column 0 and is empty, put at -50
  // it keeps 10 columns. Turned, it extends to the left of its landing corner: from 9 it covers
  // -30 to 9, so again 10 columns stay. A hundredth of 30 x 40 rounds down to nothing.
  const OffCase cases[] = {
      {box, {2, 0, 0, 2}, -60, 20, 0, 20, 0, 0},     // scaled, wholly left
      {box, {2, 0, 0, 2}, 20, -80, 20, 0, 0, 0},      // scaled, wholly above
      {box, {2, 0, 0, 2}, -50, 20, 0, 20, 10, 80},   // scaled, partly left
      {box, {0, 1, -1, 0}, -1, 20, 0, 20, 0, 0},     // turned, wholly left
      {box, {0, 1, -1, 0}, 39, -30, 0, 0, 0, 0},     // turned, wholly above
      {box, {0, 1, -1, 0}, 9, 20, 0, 20, 10, 30},    // turned, partly left
      {masked, {1, 0, 0, 1}, -30, 20, 0, 20, 0, 0},  // masked, wholly left
      {masked, {1, 0, 0, 1}, 10, -40, 10, 0, 0, 0},   // masked, wholly above
      {box, {0.01, 0, 0, 0.01}, 10, 20, 10, 20, 0, 0},  // shrunk to nothing
  };
  for (const OffCase& c : cases) {
    ClipRegion* copy = nullptr;
    // The pivot is the region's own top-left corner, so toX and toY say directly where that corner
    // lands.
    ASSERT_EQ(TransformClipRegion(c.region, c.m, c.region->x, c.region->y, c.toX, c.toY, nullptr, &copy), 0)
        << c.toX << "," << c.toY;
    EXPECT_EQ(copy->x, c.x) << c.toX << "," << c.toY;
    EXPECT_EQ(copy->y, c.y) << c.toX << "," << c.toY;
    EXPECT_EQ(copy->width, c.width) << c.toX << "," << c.toY;
    EXPECT_EQ(copy->height, c.height) << c.toX << "," << c.toY;
    if (c.width == 0) {
      EXPECT_EQ(copy->mask, nullptr);
    }
    FreeClipRegionData(nullptr, copy);
  }
  // A turned region larger than any picture can be is refused by the rule
  // for pictures, not as a failed allocation.
  const double huge[4] = {0, 3000, -3000, 0};
  ClipRegion* copy = nullptr;
  // The turned box would need a mask of 120000 x 90000 pixels. The call fails with an error code
  // and leaves the output pointer null.
  EXPECT_EQ(TransformClipRegion(box, huge, 10, 20, 10, 20, nullptr, &copy), ERR_BITMAP);
  EXPECT_EQ(copy, nullptr);
}

TEST_F(ClipRegionTest, ShiftLeavingNothingEmptiesTheRegion) {
  BitmapHandle* mask = CreateMask(nullptr, 8, 8, false, nullptr, 0);
  ASSERT_NE(mask, nullptr);
  int32_t x = -8, y = 3, w = 8, h = 8;
  BitmapHandle* kept = mask;
  // The region ends exactly at the target's left edge, -8 + 8 = 0, so no column is left. That is a
  // success with an empty region and no mask, not an error.
  ASSERT_EQ(ShiftClipRegionMask(&x, &y, &w, &h, &kept, true, false), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(kept, nullptr);  // the caller's mask is left to it
  DeleteMaskBitmap(mask);
}

// Counts the calls instead of freeing anything, so any address can serve as a platform pointer.
int g_platform_frees = 0;
void CountPlatformFree(void*) { ++g_platform_frees; }

// Follows one pointer image from its creation through the pending state to its release, while a
// second one without a platform pointer stays in the list until the end.
TEST(PointerImages, ListFreesPlatformPointersOnce) {
  SetFreePlatformPointer(CountPlatformFree);
  PointerImage* a = AddPointerImage(1, false);
  PointerImage* b = AddPointerImage(0, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Only the address matters; nothing reads or frees the word itself.
  static int platform_word;
  a->platform_pointer = &platform_word;
  PointerImage* found = nullptr;
  EXPECT_EQ(FindPointer(ObjectID{0, b}, &found, 0), 0);
  EXPECT_EQ(FindPointer(ObjectID{2, nullptr}, &found, 0), ERR_FINDPOINTER);
  // A pending image is hidden from ordinary lookups and found only with the flag that asks for it.
  a->pending_free = 1;
  EXPECT_EQ(FindPointer(ObjectID{1, nullptr}, &found, 0), ERR_FINDPOINTER);
  EXPECT_EQ(FindPointer(ObjectID{1, nullptr}, &found, POINTERFIND_PENDING_FREE), 0);
  // The predicate says which images are still in use. It answers true for every image, so nothing
  // may be freed yet.
  PurgePendingPointers(nullptr, [](const PointerImage*) { return true; });
  EXPECT_EQ(g_platform_frees, 0);
  // Without a predicate no image counts as in use, and the pending one goes.
  PurgePendingPointers(nullptr, nullptr);
  EXPECT_EQ(g_platform_frees, 1);
  FreeAllPointers(nullptr);
  EXPECT_EQ(*PointerListHead(), nullptr);
  // Still 1: the first image is no longer in the list, and the second never had a platform
  // pointer.
  EXPECT_EQ(g_platform_frees, 1);
  SetFreePlatformPointer(nullptr);
}

// An operation of a fixed number of frames, recording what was asked of it.
struct FakeOperation {
  int32_t frames = 3;
  int32_t current = 0;
  int32_t frame_calls = 0;
  int32_t finish_calls = 0;
  // The done flag passed to the finish callback, or -1 while that has not been called.
  int32_t finish_done = -1;
  // The finished flag passed to the free callback, or -1 while the object has not been freed.
  int32_t freed = -1;
  int32_t seeks = 0;
  int32_t redraws = 0;
  // When set, the frame callback returns this code without drawing or counting.
  int32_t error = 0;
};

// Draws one frame and reports done together with the last one: with three frames the third call
// sets the flag. The return value is an error code, with 0 for success.
int32_t FakeFrame(void* userdata, int32_t* done) {
  auto* op = static_cast<FakeOperation*>(userdata);
  if (op->error) return op->error;
  ++op->frame_calls;
  ++op->current;
  *done = op->current >= op->frames ? 1 : 0;
  return 0;
}
void FakeFinish(void* userdata, int32_t done) {
  auto* op = static_cast<FakeOperation*>(userdata);
  ++op->finish_calls;
  op->finish_done = done;
}
void FakeFree(void* userdata, int32_t finished) { static_cast<FakeOperation*>(userdata)->freed = finished; }
intptr_t FakeControl(int32_t operation, void* argument, void* userdata) {
  auto* op = static_cast<FakeOperation*>(userdata);
  switch (operation) {
    case ADCTRL_FRAME_COUNT: return op->frames;
    case ADCTRL_CURRENT_FRAME: return op->current;
    // A seek sets the current frame from the number behind the argument and draws nothing; the
    // redraw is a separate request and is counted separately.
    case ADCTRL_SEEK:
      ++op->seeks;
      op->current = *static_cast<int32_t*>(argument);
      return 0;
    case ADCTRL_REDRAW: ++op->redraws; return 0;
    default: return 0;
  }
}

// Its address stands for the current display. Displays are only compared here, so the value is
// never used.
int g_display_token;
// Read through the service at the time of each query, so a test can switch it after SetUp. It
// outlives the test and has to be set back to true.
bool g_layers_on = true;
void* TestDisplay() { return &g_display_token; }

// Gives each test a fresh VM and a set of services with a pretended display. The tests create
// objects with Make and then drive them with Call, which runs the command functions directly
// rather than by name.
class AsyncDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VMOpen();
    static const CommandEntry commands[] = {{"AsyncDrawFrame", AsyncDrawFrameCmd},
                                            {"FinishAsyncDraw", FinishAsyncDrawCmd},
                                            {"CancelAsyncDraw", CancelAsyncDrawCmd},
                                            {nullptr, nullptr}};
    VMPushValue(L, PSEUDO_GLOBALS);
    RegisterCommands(L, nullptr, commands, 0);
    VMSetTop(L, 0);
    AsyncDrawServices s{};
    s.current_display = TestDisplay;
    s.layers_on = [] { return g_layers_on; };
    SetAsyncDrawServices(s);
  }
  void TearDown() override {
    FreeAllAsyncDraws(nullptr);
    SetAsyncDrawServices(AsyncDrawServices{});
    VMClose(L);
  }
  // The operation is the userdata of all callbacks, so what they record can be read from the
  // test's own struct.
  AsyncDrawObject* Make(FakeOperation* op, bool with_control = true) {
    AsyncDrawObject* a = nullptr;
    EXPECT_EQ(CreateAsyncDrawObject(ADF_ANIM, FakeFrame, 0, FakeFinish, FakeFree,
                                    with_control ? FakeControl : nullptr, op, &a),
              0);
    return a;
  }
  // Calls a command as the script would; answers its first result (or -1)
  // and the code it returned.
  std::pair<double, int32_t> Call(VMCFunction fn, AsyncDrawObject* a, int frame = -1) {
    VMSetTop(L, 0);
    VMPushLightUserdata(L, a);
    if (frame >= 0) VMPushNumber(L, frame);
    // The command answers either the number of results it pushed or an error code. Only 1 means
    // there is a result to read, so first stays -1 for errors and for commands without results.
    const int32_t rc = fn(L);
    const double first = rc == 1 ? VMToNumber(L, -1) : -1;
    VMSetTop(L, 0);
    return {first, rc};
  }
  VMState* L = nullptr;
};

TEST_F(AsyncDrawTest, FramesUntilDoneThenTheObjectIsGone) {
  FakeOperation op;
  AsyncDrawObject* a = Make(&op);
  EXPECT_EQ(a->display, &g_display_token);
  // The third call draws the last frame but still answers 0. The object remembers that it is done,
  // and the next call finishes it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call(AsyncDrawFrameCmd, a).first, 0);
  EXPECT_EQ(op.frame_calls, 3);
  EXPECT_EQ(op.freed, -1);
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a).first, 1);  // done: finished and freed
  EXPECT_EQ(op.finish_calls, 1);
  EXPECT_EQ(op.freed, 1);
  // The address now serves only as an identifier that is no longer in the list, so the lookup
  // fails.
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a).second, ERR_FINDARRAY);
}

TEST_F(AsyncDrawTest, FrameNumbers) {
  FakeOperation op;
  AsyncDrawObject* a = Make(&op);
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a, 0).first, 0);  // still at frame 0: nothing drawn
  EXPECT_EQ(op.frame_calls, 0);
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a).first, 0);
  // Comparing the pair also checks that one result was returned, which tells a true 0 from an
  // error.
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a, 1), (std::pair<double, int32_t>{0, 1}));  // the current frame
  EXPECT_EQ(op.frame_calls, 1);
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a, 0).first, 0);  // 0 asks for the next frame
  EXPECT_EQ(op.frame_calls, 2);
  // The operation has three frames, and a number beyond them is an error as long as the object is
  // not done.
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a, 4).second, ERR_ANIMFRAME);
  // Two frames are drawn by now, so frame 1 lies behind and is reached by one seek and one redraw
  // instead of the frame callback.
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a, 1).first, 0);  // a jump back seeks and redraws
  EXPECT_EQ(op.seeks, 1);
  EXPECT_EQ(op.redraws, 1);
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a, 3).first, 1);  // seeking to the last frame marks it done
  // The number is beyond the count like the 4 above, but the object is done now, so the call
  // finishes and frees it.
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a, 9).first, 1);  // done: beyond the count finishes
  EXPECT_EQ(op.freed, 1);
}

TEST_F(AsyncDrawTest, FrameNumbersNeedLayers) {
  FakeOperation op;
  AsyncDrawObject* a = Make(&op);
  // Asking for a particular frame needs layers, so the command fails even though frame 2 exists.
  g_layers_on = false;
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a, 2).second, ERR_NOLAYERS);
  g_layers_on = true;
}

TEST_F(AsyncDrawTest, CancelNeverFinishesAndFinishFinishesOnce) {
  FakeOperation cancelled;
  AsyncDrawObject* a = Make(&cancelled);
  // Cancelling frees the object with the finished flag 0 and skips the finish callback.
  EXPECT_EQ(Call(CancelAsyncDrawCmd, a).second, 0);
  EXPECT_EQ(cancelled.finish_calls, 0);
  EXPECT_EQ(cancelled.freed, 0);

  FakeOperation finished;
  AsyncDrawObject* b = Make(&finished);
  Call(AsyncDrawFrameCmd, b);
  // Finishing early, after one frame of three, runs the finish callback once with done 0. The
  // object is freed as not finished, too.
  EXPECT_EQ(Call(FinishAsyncDrawCmd, b).second, 0);
  EXPECT_EQ(finished.finish_calls, 1);
  EXPECT_EQ(finished.finish_done, 0);
  EXPECT_EQ(finished.freed, 0);
  EXPECT_EQ(*AsyncDrawListHead(), nullptr);
}

TEST_F(AsyncDrawTest, ErrorsLeaveTheObjectAndOtherDisplaysAreRefused) {
  FakeOperation op;
  op.error = ERR_MEM;
  AsyncDrawObject* a = Make(&op);
  // The callback's error code becomes the command's own, and the lookup below shows that the
  // object stays in the list.
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a).second, ERR_MEM);
  AsyncDrawObject* found = nullptr;
  EXPECT_EQ(FindAsyncDraw(ObjectID{0, a}, &found), 0);
  a->display = &op;
  // The operation would still fail with its own error here, so getting this code shows that the
  // display is compared before the frame callback runs.
  EXPECT_EQ(Call(AsyncDrawFrameCmd, a).second, ERR_ADFWRONGDISP);
  // The query goes by the display stored in the object, which has just been changed, and not by
  // the display that was current at its creation.
  EXPECT_TRUE(HasAsyncDrawForDisplay(&op));
  EXPECT_FALSE(HasAsyncDrawForDisplay(&g_display_token));
  EXPECT_EQ(FindAsyncDraw(ObjectID{5, nullptr}, &found), ERR_FINDASYNCDRAW);
}

}  // namespace
}  // namespace ov
