// Anims loaded while the applet's objects are preloaded keep their frames
// as ARGB until the first display realizes them; frame edits keep what they
// do not touch.
#include <string>

#include "graphics/bitmap.h"
#include "media/anim/anim_record.h"
#include "media/media_groups.h"
#include "pictures/anim_access.h"
#include "pictures/brush_group_support.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

class AnimGroupTest : public BrushGroupTest {
 protected:
  void SetUp() override {
    BrushGroupTest::SetUp();
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(OpenAnimLib(L), 0);
    VMSetTop(L, 0);
    SetRuntimeAttrs(L, RTATTR_QUIET, 1, RTATTR_END);
  }
  void TearDown() override {
    FreeAllAnims(L);
    SetAnimAccess({});
    BrushGroupTest::TearDown();
  }
  // LoadAnim(number, fixture, {key = value...}) as the preloader calls it.
  int32_t LoadAnim(int32_t number, const char* file, std::initializer_list<std::pair<const char*, double>> keys) {
    const std::string path = std::string(OVT_ANIM_FIXTURES) + "/" + file;
    return Call("LoadAnim", [&] {
      VMPushNumber(L, number);
      VMPushString(L, path.c_str());
      VMNewTable(L);
      for (const auto& [key, value] : keys) {
        VMPushString(L, key);
        VMPushNumber(L, value);
        VMSetTable(L, -3);
      }
      return 3;
    });
  }
  AnimObject* Anim(int32_t number) {
    AnimObject* a = nullptr;
    EXPECT_EQ(GetAnimByID(L, ObjectID{number, nullptr}, &a, 0), 0);
    return a;
  }
};

TEST_F(AnimGroupTest, PreloadedFramesWaitForTheFirstDisplay) {
  ASSERT_EQ(SetRuntimeAttrs(L, RTATTR_PRELOAD, 1, RTATTR_END), 1);
  // The preloader writes every key; 0 frames is no frame count.
  ASSERT_EQ(LoadAnim(1, "colours.gif", {{"frames", 0}, {"fromdisk", 0}, {"width", 0}, {"height", 0}}), 0);
  ASSERT_EQ(LoadAnim(2, "strip.png", {{"frames", 3}, {"width", 4}, {"height", 4}}), 0);
  SetRuntimeAttrs(L, RTATTR_PRELOAD, 0, RTATTR_END);
  for (int32_t n : {1, 2}) {
    AnimObject* a = Anim(n);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->frameCount, 3);
    EXPECT_EQ(a->fromDisk, 0);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_NE(a->rawFrames[i], nullptr);
      EXPECT_EQ(a->bitmaps[i], nullptr);
    }
  }
  // Not drawable yet: the frames are no bitmaps.
  EXPECT_EQ(CallN("DisplayAnimFrame", {1, 0, 0, 1}), ERR_BITMAP);
  EXPECT_EQ(GetAnimFrameDelay(Anim(1), 2), 150);

  ASSERT_EQ(RealizeAnimFrames(), 0);
  const uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (int32_t n : {1, 2}) {
    AnimObject* a = Anim(n);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(a->rawFrames[i], nullptr);
      ASSERT_NE(a->bitmaps[i], nullptr);
      EXPECT_EQ(RawPixel(a->bitmaps[i], 3, 3) & 0xFFFFFF, colours[i]) << n << " " << i;
    }
  }
  EXPECT_EQ(GetAnimFrameDelay(Anim(1), 2), 150);
  EXPECT_EQ(CallN("DisplayAnimFrame", {1, 0, 0, 2}), 0);
}

TEST_F(AnimGroupTest, FrameEditsMoveTheOtherFramesIntact) {
  ASSERT_EQ(LoadAnim(1, "strip.png", {{"frames", 3}, {"width", 4}, {"height", 4}}), 0);
  AnimObject* a = Anim(1);
  BitmapHandle* kept[3] = {a->bitmaps[0], a->bitmaps[1], a->bitmaps[2]};
  ASSERT_EQ(CallN("SetAnimFrameDelay", {1, 3, 40}), 0);
  // Two blank frames before the second: 0, new, new, 1, 2.
  ASSERT_EQ(CallN("ModifyAnimFrames", {1, 2, 2}), 0);
  ASSERT_EQ(a->frameCount, 5);
  EXPECT_EQ(a->bitmaps[0], kept[0]);
  EXPECT_EQ(a->bitmaps[3], kept[1]);
  EXPECT_EQ(a->bitmaps[4], kept[2]);
  EXPECT_EQ(RawPixel(a->bitmaps[1], 0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(a->delays[1], -1);
  EXPECT_EQ(a->delays[4], 40);
  // The first three go: 1, 2 remain.
  ASSERT_EQ(CallN("ModifyAnimFrames", {1, -3, 1}), 0);
  ASSERT_EQ(a->frameCount, 2);
  EXPECT_EQ(a->bitmaps[0], kept[1]);
  EXPECT_EQ(a->bitmaps[1], kept[2]);
  EXPECT_EQ(a->delays[1], 40);
  // Refusals leave the anim as it was.
  EXPECT_EQ(CallN("ModifyAnimFrames", {1, 1, 4}), ERR_WRONGUSAGE);
  EXPECT_EQ(CallN("ModifyAnimFrames", {1, -1, 3}), ERR_WRONGUSAGE);
  EXPECT_EQ(CallN("ModifyAnimFrames", {1, 1, -1}), ERR_WRONGUSAGE);
  EXPECT_EQ(a->frameCount, 2);
  EXPECT_EQ(a->bitmaps[0], kept[1]);
}

}  // namespace
}  // namespace ov::test
