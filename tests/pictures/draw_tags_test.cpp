// Draw tags as a table of keys, the brush transforms, the layers that show
// brushes, and the plugin interface's brush entries.
#include <cmath>
#include <cstring>
#include <string>

#include "brush_group_support.h"
#include "graphics/clip_region.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "pictures/draw_tags.h"
#include "pictures/layer_objects.h"
#include "pictures/object_drawing.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

using DrawTagsTest = BrushGroupTest;

// One key of a draw-tag table: a number, a text or a list of numbers.
struct Key {
  const char* name;
  // The builder pushes the list if it has entries, else the text if it is not null, else this
  // number, so an entry with a text or a list gives 0 here as a filler.
  double number = 0;
  const char* text = nullptr;
  std::vector<double> list = {};
};

// Each case builds a fresh table from its keys, parses it with 10 for every size argument and
// compares the error code, then the matrix, the transparency and whether any effect is on. The
// last part passes a number in place of the table.
TEST_F(DrawTagsTest, TableOfKeys) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int32_t result;
    // Compared only when the expected result is 0, so the error cases leave it empty.
    double matrix[4];
    int32_t transparency;
    bool effects;
  };
  // The case below keeps the pointer from c_str(), so this string has to outlive the array.
  const std::string longName(300, 'n');
  // Derived values: a width of 20 on a size of 10 gives the scale 2, and 50% of 255 is 127.5, cut
  // to 127. A shadow radius of 0.5 is an error just when the shadow is on.
  const Case cases[] = {
      {"nothing", {}, 0, {1, 0, 0, 1}, 0, false},
      {"quarter turn matrix", {{"transform", 0, nullptr, {0, 1, -1, 0}}}, 0, {0, 1, -1, 0}, 0, false},
      {"singular matrix", {{"transform", 0, nullptr, {1, 1, 1, 1}}}, ERR_WRONGUSAGE, {}, 0, false},
      {"flat matrix", {{"transform", 0, nullptr, {2, 0, 0, 0}}}, ERR_WRONGUSAGE, {}, 0, false},
      {"scale", {{"scalex", 2}}, 0, {2, 0, 0, 1}, 0, false},
      {"zero scale", {{"scaley", 0}}, ERR_WRONGUSAGE, {}, 0, false},
      {"target width", {{"width", 20}}, 0, {2, 0, 0, 1}, 0, false},
      {"rotate 90", {{"rotate", 90}}, 0, {0, -1, 1, 0}, 0, false},
      {"rotate 360", {{"rotate", 360}}, 0, {1, 0, 0, 1}, 0, false},
      {"anchor outside", {{"anchorx", 1.5}}, ERR_WRONGUSAGE, {}, 0, false},
      {"transparency clamped high", {{"transparency", 300}}, 0, {1, 0, 0, 1}, 255, true},
      {"transparency clamped low", {{"transparency", -5}}, 0, {1, 0, 0, 1}, 0, false},
      {"transparency percent", {{"transparency", 0, "50%"}}, 0, {1, 0, 0, 1}, 127, true},
      {"tint", {{"tint", 128}}, 0, {1, 0, 0, 1}, 0, true},
      {"hidden", {{"hidden", 1}}, 0, {1, 0, 0, 1}, 0, true},
      {"shadow radius below 1", {{"shadow", 1}, {"shadowradius", 0.5}}, ERR_WRONGUSAGE, {}, 0, false},
      {"shadow keys without shadow", {{"shadowradius", 0.5}}, 0, {1, 0, 0, 1}, 0, false},
      {"border size 0", {{"border", 1}, {"bordersize", 0}}, ERR_WRONGUSAGE, {}, 0, false},
      {"border", {{"border", 1}}, 0, {1, 0, 0, 1}, 0, true},
      {"negative insert position", {{"insertpos", -1}}, ERR_INVINSERT, {}, 0, false},
      {"name too long", {{"name", 0, longName.c_str()}}, ERR_NAMETOOLONG, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stack is emptied first so that the new table lands at index 1, the index handed to
    // ParseDrawTags.
    VMSetTop(L, 0);
    VMNewTable(L);
    for (const Key& k : c.keys) {
      VMPushString(L, k.name);
      if (!k.list.empty()) {
        VMNewTable(L);
        for (size_t i = 0; i < k.list.size(); ++i) {
          VMPushNumber(L, k.list[i]);
          // List entries are stored from index 0, so the matrix {0, 1, -1, 0} occupies the indices
          // 0 to 3.
          VMRawSetI(L, -2, static_cast<int>(i));
        }
      } else if (k.text) {
        VMPushString(L, k.text);
      } else {
        VMPushNumber(L, k.number);
      }
      // With key and value on top, the table is at -3. The call takes both off again, which lets
      // the next key use the same index.
      VMSetTable(L, -3);
    }
    DrawTagsTransform t{};
    DrawTagsStyle s{};
    const int32_t e = ParseDrawTags(L, 1, 10, 10, 10, 10, 0, &t, &s, DRAWTAGS_INIT | DRAWTAGS_TABLE_REQUIRED);
    EXPECT_EQ(e, c.result);
    // After an error the transform and the style are not looked at; the code is all that counts.
    if (e != 0) continue;
    // The comparison allows a few units in the last place, so a cosine of 6e-17 for 90 degrees
    // would not pass as the expected 0.
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(t.matrix[i], c.matrix[i]) << i;
    EXPECT_EQ(s.transparency, c.transparency);
    EXPECT_EQ(s.effects != 0, c.effects);
  }
  VMSetTop(L, 0);
  VMPushNumber(L, 3);
  DrawTagsTransform t{};
  // The style pointer may be null here, as the call ends with an error about the argument's type.
  EXPECT_EQ(ParseDrawTags(L, 1, 10, 10, 10, 10, 0, &t, nullptr, DRAWTAGS_INIT | DRAWTAGS_TABLE_REQUIRED),
            ERR_TABEXPECTED);
}

// A 3 x 2 brush whose pixels tell their position.
BrushRecord* PositionBrush(BrushGroupTest* t, VMState* L, int32_t number) {
  ObjectID id{number, nullptr};
  EXPECT_EQ(CreateBrushObject(&id, 3, 2, 0, false, false, false, false, false, nullptr), 0);
  BrushRecord* b = nullptr;
  EXPECT_EQ(GetBrush(L, id, &b, 0), 0);
  // The pixel at (2, 1) becomes 0xFF020107. The constant 7 in blue tells even (0, 0) from a
  // cleared black pixel.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) WriteBitmapPixel(b->bitmap, x, y, 0xFF000000u | (x << 16) | (y << 8) | 7, false);
  return b;
}

// Drops the top byte, so comparisons concern red, green and blue alone.
uint32_t Pixel(const BitmapHandle* b, int32_t x, int32_t y) { return ReadBitmapPixel(b, x, y, false) & 0xFFFFFF; }

// The scales come out of every matrix MakeTransformMatrix makes, at any
// angle of the whole circle and with flips, as the lengths the axes are
// stretched to; what is left turns and flips without scaling, and the two
// together give the matrix back.
TEST(TransformDecomposition, WholeCircle) {
  struct Scales {
    double x, y;
  };
  // The pairs cover equal and unequal scales, shrinking, and a flip of either axis.
  for (const Scales s : {Scales{1, 1}, Scales{2, 2}, Scales{2, 3}, Scales{0.5, 1.5}, Scales{-2, 1}, Scales{3, -0.25}})
    for (int32_t tenth = 0; tenth < 3600; tenth += 5) {
      // Counting in whole tenths keeps rounding errors from adding up: 905 gives 90.5, and the
      // steps of 5 make 720 angles for each pair of scales.
      const double angle = tenth / 10.0;
      DrawTagsTransform t{};
      MakeTransformMatrix(&t, 0, 0, 10, 10, s.x, s.y, angle);
      double sx = 0, sy = 0, rest[4];
      ASSERT_TRUE(DecomposeTransformMatrix(t.matrix, &sx, &sy, rest)) << angle;
      // The scales come back without sign: for -2 the result is 2, and the flip is left in rest.
      EXPECT_NEAR(sx, std::fabs(s.x), 1e-9) << angle << " " << s.x;
      EXPECT_NEAR(sy, std::fabs(s.y), 1e-9) << angle << " " << s.y;
      // The first two entries belong to sx and the last two to sy, so each pair is multiplied by
      // its own scale.
      const double back[4] = {rest[0] * sx, rest[1] * sx, rest[2] * sy, rest[3] * sy};
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], t.matrix[i], 1e-9) << angle << " [" << i << "]";
      // A pure turn has the determinant 1 and a turn with one flip -1, hence the absolute value.
      EXPECT_NEAR(std::fabs(rest[0] * rest[3] - rest[1] * rest[2]), 1.0, 1e-9) << angle;
    }
  // Plain scales leave exact unit entries behind.
  const double flip[4] = {-2, 0, 0, 3};
  double sx = 0, sy = 0, rest[4];
  ASSERT_TRUE(DecomposeTransformMatrix(flip, &sx, &sy, rest));
  // Compared exactly and not within a tolerance: {-2, 0, 0, 3} splits into the scales 2 and 3 and
  // the rest {-1, 0, 0, 1}.
  EXPECT_EQ(rest[0], -1.0);
  EXPECT_EQ(rest[3], 1.0);
  // A flattened axis has no scale to set.
  const double flat[4] = {2, 0, 0, 0};
  // The second axis is (0, 0) with length 0, and dividing by that length could give no direction.
  EXPECT_FALSE(DecomposeTransformMatrix(flat, &sx, &sy, rest));
}

TEST_F(DrawTagsTest, TransformBrushTakesAQuarterTurnAndRefusesSingularMatrices) {
  BrushRecord* b = PositionBrush(this, L, 1);
  // The first argument is the brush and the other four are the matrix; 1 * 1 - 1 * 1 is 0, so it
  // can't be inverted.
  EXPECT_EQ(CallN("TransformBrush", {1, 1, 1, 1, 1}), ERR_WRONGUSAGE);
  EXPECT_EQ(CallN("TransformBrush", {1, 0, 0, 0, 1}), ERR_WRONGUSAGE);
  ASSERT_EQ(CallN("TransformBrush", {1, 0, 1, -1, 0}), 0);
  // The sizes are asserted because the loop below reads up to (1, 2), which lies outside a brush
  // still 3 x 2. The record pointer taken earlier remains usable, since the command changes the
  // record in place.
  ASSERT_EQ(b->width, 2);
  ASSERT_EQ(b->height, 3);
  // (x, y) goes to (1 - y, x).
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Pixel(b->bitmap, 1 - y, x), uint32_t(x << 16 | y << 8 | 7));
}

TEST_F(DrawTagsTest, RotateAndScaleBrush) {
  BrushRecord* b = PositionBrush(this, L, 1);
  // A third argument of 0 is refused before anything is turned: had the brush turned by 90
  // degrees, the half turn below would leave it 2 wide and not 3.
  EXPECT_EQ(CallN("RotateBrush", {1, 90, 0}), ERR_WRONGUSAGE);
  ASSERT_EQ(CallN("RotateBrush", {1, 180}), 0);
  EXPECT_EQ(b->width, 3);
  // Half a turn takes (0, 0), whose colour is 0x000007, to the opposite corner (2, 1).
  EXPECT_EQ(Pixel(b->bitmap, 2, 1), 7u);
  // The width goes from 3 to 6, a factor of 2, so the height follows from 2 to 4.
  ASSERT_EQ(CallN("ScaleBrush", {1, 6, 100000}), 0);  // KEEPASPRAT
  EXPECT_EQ(b->width, 6);
  EXPECT_EQ(b->height, 4);
  // With both sides asked to follow the other there is no size to derive the factor from.
  EXPECT_EQ(CallN("ScaleBrush", {1, 100000, 100000}), ERR_WRONGUSAGE);
  // A percentage refers to the current size: 50% of the width 6 is 3, while the height is given as
  // plain 2.
  ASSERT_EQ(Call("ScaleBrush",
                 [&] {
                   VMPushNumber(L, 1);
                   VMPushString(L, "50%");
                   VMPushNumber(L, 2);
                   return 3;
                 }),
            0);
  EXPECT_EQ(b->width, 3);
  EXPECT_EQ(b->height, 2);
}

TEST_F(DrawTagsTest, TransformedDrawingUsesAPrivateCopy) {
  BrushRecord* b = PositionBrush(this, L, 1);
  BitmapHandle* own = b->bitmap;
  ASSERT_EQ(Call("DisplayBrush",
                 [&] {
                   VMPushNumber(L, 1);
                   VMPushNumber(L, 0);
                   VMPushNumber(L, 0);
                   VMNewTable(L);
                   VMPushString(L, "scalex");
                   VMPushNumber(L, 2);
                   VMSetTable(L, -3);
                   return 4;
                 }),
            0);
  // The same bitmap pointer and the old width show that the scaled picture was made elsewhere and
  // the brush left alone.
  EXPECT_EQ(b->bitmap, own);
  EXPECT_EQ(b->width, 3);
  // At twice the width, brush column 2 fills the columns 4 and 5, so (5, 1) shows brush pixel (2,
  // 1).
  EXPECT_EQ(Pixel(display->background_buffer, 5, 1), uint32_t(2 << 16 | 1 << 8 | 7));
}

TEST_F(DrawTagsTest, LayersKeepTheOldPictureOfAModifiedOrFreedBrush) {
  BGPic shown{};
  // The list head now points to a local object, so it has to be reset before the test returns.
  BGPicListHead() = &shown.header;
  FakeLayer part{nullptr, OBJ_BRUSHPART, ObjectID{1, nullptr}, {}};
  FakeLayer whole{&part, OBJ_BRUSH, ObjectID{1, nullptr}, {}};
  // The chain starts at the whole-brush layer, which links to the part layer; both name brush 1 by
  // number.
  g_layers = &whole;
  SetLayerEngine(FakeLayerEngine());
  BrushRecord* b = PositionBrush(this, L, 1);

  // Modifying access detaches the brush: both layers now show a copy.
  BrushRecord* modified = nullptr;
  ASSERT_EQ(GetBrush(L, ObjectID{1, nullptr}, &modified, BRUSH_MODIFY), 0);
  // The caller gets the original record, so pointers to the brush stay good and it is the layers
  // that are moved to another record.
  EXPECT_EQ(modified, b);
  ASSERT_NE(whole.id.pointer, nullptr);
  // Both layers share one copy; they are not given one each.
  EXPECT_EQ(whole.id, part.id);
  auto* copy = static_cast<BrushRecord*>(whole.id.pointer);
  EXPECT_TRUE(copy->layer_owned);
  EXPECT_NE(copy->bitmap, b->bitmap);
  EXPECT_EQ(Pixel(copy->bitmap, 2, 1), uint32_t(2 << 16 | 1 << 8 | 7));

  // Freeing a shown brush keeps the record for its layer, and the number is
  // free at once.
  whole.id = ObjectID{1, nullptr};
  ASSERT_EQ(FreeBrushByID(L, ObjectID{1, nullptr}, true), 0);
  // No copy is made this time: the record itself passes to the layer, which is why b may still be
  // read below.
  EXPECT_EQ(whole.id.pointer, b);
  EXPECT_TRUE(b->layer_owned);
  BrushRecord* none = nullptr;
  EXPECT_EQ(GetBrush(L, ObjectID{1, nullptr}, &none, 0), ERR_FINDBRUSH);
  // Creating brush 1 again while the old record is still alive must not clash with it.
  NewBrush(1, 2, 2, 0xFFFFFFFF);
  // Once no layer shows them, the layer-owned records go.
  g_layers = nullptr;
  PurgeLayerOwnedBrushes(L);
  int32_t count = 0;
  for (ObjectHeader* h = *BrushListHead(); h; h = h->next) ++count;
  // The copy and the freed record are gone, which leaves the new brush 1.
  EXPECT_EQ(count, 1);
  BGPicListHead() = nullptr;
}

// The layer's type and identifier come first, then the object's. A part layer counts as showing
// its brush, but a background picture's part does not count as showing the picture, whereas a
// layer of type OBJ_NOOBJECT does.
TEST_F(DrawTagsTest, LayerMatchingRules) {
  const ObjectID id{4, nullptr};
  EXPECT_TRUE(LayerShowsObject(OBJ_BRUSH, id, OBJ_BRUSH, id));
  EXPECT_TRUE(LayerShowsObject(OBJ_BRUSHPART, id, OBJ_BRUSH, id));
  EXPECT_FALSE(LayerShowsObject(OBJ_BGPICPART, id, OBJ_BGPIC, id));
  EXPECT_TRUE(LayerShowsObject(OBJ_NOOBJECT, id, OBJ_BGPIC, id));
  EXPECT_FALSE(LayerShowsObject(OBJ_BRUSH, ObjectID{5, nullptr}, OBJ_BRUSH, id));
}

TEST_F(DrawTagsTest, FreeingAClipRegionClearsEveryViewThatUsesIt) {
  BGPic shown{};
  BGPicListHead() = &shown.header;
  ClipRegion region{};
  // One layer uses the region in all three clip slots, so clearing just the first one found would
  // fail the loop below.
  FakeLayer layer{nullptr, OBJ_BRUSH, ObjectID{1, nullptr}, {&region, &region, &region}};
  g_layers = &layer;
  SetLayerEngine(FakeLayerEngine());
  // The region has no number, so it is found by its pointer.
  EXPECT_EQ(IsObjectUsedByLayer(OBJ_CLIPREGION, ObjectID{0, &region}, nullptr, nullptr, nullptr), 1);
  DetachClipRegionFromLayers(&region);
  for (ClipRegion* c : layer.clips) EXPECT_EQ(c, nullptr);
  g_layers = nullptr;
  BGPicListHead() = nullptr;
}

// The slots carry no signature, so Fn must match the entry's real one exactly; the cast hides a
// mismatch, and calling through a wrong type is undefined.
template <typename Fn>
Fn GraphicsEntry(int slot) {
  return reinterpret_cast<Fn>(GetPluginAPI()->graphics[slot]);
}

TEST_F(DrawTagsTest, PluginBrushEntries) {
  BrushRecord* b = NewBrush(3, 4, 2, 0xFF112233, false, true);
  // Pixel (0, 0) gets the alpha 9 and (1, 0) keeps 255, so the first two words read back as
  // 0x09112233 and 0xFF112233.
  FillAlphaRect(b->alpha, 0, 0, 1, 1, 9);
  // The -1 lets the test tell a 0 written by the entry from a variable never touched.
  int32_t w = 0, h = 0, plain = -1;
  // Each item pairs a tag number with the address the answer is written to, and the item with tag
  // 0 ends the list.
  const PluginTagItem tags[] = {{1, reinterpret_cast<uintptr_t>(&w)},
                                {2, reinterpret_cast<uintptr_t>(&h)},
                                {3, reinterpret_cast<uintptr_t>(&plain)},
                                {0, 0}};
  auto getARGB = GraphicsEntry<uint32_t* (*)(ObjectID, const PluginTagItem*)>(GFX_GetBrushARGB);
  uint32_t* argb = getARGB(ObjectID{3, nullptr}, tags);
  ASSERT_NE(argb, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(argb[0], 0x09112233u);
  EXPECT_EQ(argb[1], 0xFF112233u);
  // The array belongs to the caller and is released with OSFree.
  OSFree(argb);
  EXPECT_EQ(getARGB(ObjectID{99, nullptr}, tags), nullptr);

  uintptr_t record[10] = {};
  auto lock = GraphicsEntry<uintptr_t (*)(ObjectID, const PluginTagItem*, uintptr_t*)>(GFX_LockBrush);
  auto unlock = GraphicsEntry<void (*)(uintptr_t)>(GFX_UnLockBrush);
  // The returned word is the handle that unlock takes back; the record is filled in separately.
  const uintptr_t word = lock(ObjectID{3, nullptr}, nullptr, record);
  ASSERT_NE(word, 0u);
  EXPECT_NE(record[0], 0u);
  EXPECT_NE(record[2], 0u);  // the alpha channel's bytes
  EXPECT_EQ(record[8], 4u);
  EXPECT_EQ(record[9], 2u);
  unlock(word);

  // A plugin adds a brush from ARGB words with an alpha channel.
  const uint32_t pixels[4] = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFFFFFFFF};
  const uintptr_t description[8] = {reinterpret_cast<uintptr_t>(pixels), 2, 0, 1, 0, 0, 0, 0};
  auto add = GraphicsEntry<int32_t (*)(VMState*, ObjectID*, int32_t, int32_t, const uintptr_t*)>(GFX_AddBrushFromARGB);
  ObjectID id{7, nullptr};
  ASSERT_EQ(add(L, &id, 2, 2, description), 0);
  BrushRecord* added = nullptr;
  ASSERT_EQ(GetBrush(L, id, &added, 0), 0);
  EXPECT_EQ(Pixel(added->bitmap, 1, 0), 0x00FF00u);
  ASSERT_NE(added->alpha, nullptr);
  EXPECT_EQ(AlphaOf(added->alpha, 0, 0), 0x80);
  // A number of 0 with a non-null pointer leaves the choice of identifier to the entry, which
  // writes it back; the lookup below relies on that.
  ObjectID automatic{0, reinterpret_cast<void*>(1)};
  ASSERT_EQ(add(L, &automatic, 2, 2, description), 0);
  EXPECT_EQ(GetBrush(L, automatic, &added, 0), 0);
}

}  // namespace
}  // namespace ov::test
