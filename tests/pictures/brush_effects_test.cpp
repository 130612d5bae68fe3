// The brush effect commands as a script calls them, where a script test
// cannot reach yet: the brush selected as output target is refused, locked,
// vector and hardware brushes are refused, and layers showing a brush keep the
// picture it had before the effect.
#include <string_view>
#include <vector>

#include "brush_group_support.h"
#include "graphics/pixel_ops.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

using BrushEffectsTest = BrushGroupTest;

struct EffectCall {
  const char* name;
  std::vector<double> args;  // after the brush number 1
};

// Every command of the family with arguments it accepts on a 6x6 brush with
// an alpha channel (InvertMask gets a mask instead), and brush 2 to mix.
const EffectCall kEffects[] = {
    {"ReduceAlphaChannel", {128}},
    {"QuantizeBrush", {16}},
    {"OilPaintBrush", {1}},
    {"WaterRippleBrush", {4, 2}},
    {"BrushToMonochrome", {}},
    {"PixelateBrush", {2}},
    {"SwirlBrush", {90}},
    {"CharcoalBrush", {1}},
    {"SepiaToneBrush", {200}},
    {"ModulateBrush", {1.2, 0.5, 1}},
    {"ContrastBrush", {1}},
    {"GammaBrush", {2, 1, 1}},
    {"SolarizeBrush", {100}},
    {"SharpenBrush", {1}},
    {"EdgeBrush", {}},
    {"EmbossBrush", {1}},
    {"BlurBrush", {2}},
    {"InvertAlphaChannel", {}},
    {"InvertMask", {}},
    {"BrushToGray", {}},
    {"MixBrush", {2, 128}},
    {"FlipBrush", {1}},
    {"InvertBrush", {}},
    {"TintBrush", {0x00FF00, 128}},
    {"BarrelDistortBrush", {0.1, 0, 0, 0.9}},
    {"PolarDistortBrush", {}},
    {"ArcDistortBrush", {90}},
    {"PerspectiveDistortBrush", {1, 0, 6, 0, 6, 6, 0, 5}},
};

std::vector<double> WithBrush(const EffectCall& e) {
  std::vector<double> all{1};
  all.insert(all.end(), e.args.begin(), e.args.end());
  return all;
}

TEST_F(BrushEffectsTest, TheSelectedBrushIsRefusedAndTheSameCallRunsOnceItIsNot) {
  for (const EffectCall& e : kEffects) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(FreeBrushByID(L, ObjectID{1, nullptr}, false), 0);
    ASSERT_EQ(FreeBrushByID(L, ObjectID{2, nullptr}, false), 0);
    NewBrush(1, 6, 6, 0xFF336699, e.name == std::string_view("InvertMask"),
             e.name != std::string_view("InvertMask"));
    NewBrush(2, 3, 3, 0xFFFFFFFF);
    ASSERT_EQ(CallN("SelectBrush", {1}), 0);
    EXPECT_EQ(Call(e.name,
                   [&] {
                     for (double a : WithBrush(e)) VMPushNumber(L, a);
                     return static_cast<int>(e.args.size() + 1);
                   }),
              ERR_MODIFYABR);
    ASSERT_EQ(Call("EndSelect"), 0);
    EXPECT_EQ(Call(e.name,
                   [&] {
                     for (double a : WithBrush(e)) VMPushNumber(L, a);
                     return static_cast<int>(e.args.size() + 1);
                   }),
              0);
  }
}

TEST_F(BrushEffectsTest, LockedVectorAndHardwareBrushesAreRefused) {
  BrushRecord* b = NewBrush(1, 4, 4, 0xFF336699);
  b->locked = 1;
  EXPECT_EQ(CallN("InvertBrush", {1}), ERR_LOCKEDOBJ);
  EXPECT_EQ(CallN("PolarDistortBrush", {1}), ERR_LOCKEDOBJ);
  b->locked = 0;
  b->kind = IMAGETYPE_VECTOR;
  EXPECT_EQ(CallN("BlurBrush", {1}), ERR_BRUSHTYPE);
  EXPECT_EQ(CallN("ArcDistortBrush", {1, 90}), ERR_BRUSHTYPE);
  b->kind = IMAGETYPE_RASTER;
  b->hardware = 1;
  EXPECT_EQ(CallN("SwirlBrush", {1, 90}), ERR_HWBRUSH);
  EXPECT_EQ(CallN("MixBrush", {1, 1, 128}), ERR_HWBRUSH);
  b->hardware = 0;
  EXPECT_EQ(CallN("InvertBrush", {1}), 0);
}

TEST_F(BrushEffectsTest, LayersShowingTheBrushKeepItsOldPicture) {
  BGPic shown{};
  BGPicListHead() = &shown.header;
  FakeLayer layer{nullptr, OBJ_BRUSH, ObjectID{1, nullptr}, {}};
  g_layers = &layer;
  SetLayerEngine(FakeLayerEngine());
  BrushRecord* b = NewBrush(1, 4, 4, 0xFF102030);

  ASSERT_EQ(CallN("InvertBrush", {1}), 0);
  auto* copy = static_cast<BrushRecord*>(layer.id.pointer);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ReadBitmapPixel(copy->bitmap, 1, 1, false) & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(ReadBitmapPixel(b->bitmap, 1, 1, false) & 0xFFFFFF, 0xEFDFCFu);

  // A distortion replaces the brush's planes, never the layer's.
  layer.id = ObjectID{1, nullptr};
  ASSERT_EQ(CallN("ArcDistortBrush", {1, 90}), 0);
  auto* second = static_cast<BrushRecord*>(layer.id.pointer);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->width, 4);
  EXPECT_EQ(ReadBitmapPixel(second->bitmap, 1, 1, false) & 0xFFFFFF, 0xEFDFCFu);
  EXPECT_NE(b->width, 4);
  g_layers = nullptr;
  BGPicListHead() = nullptr;
}

}  // namespace
}  // namespace ov::test
