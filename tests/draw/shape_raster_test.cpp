// The shape rasteriser up to the composed bitmap: placement, pieces and
// their pixels.
#include "draw/shape_raster.h"

#include <set>
#include <utility>

#include "draw/fill_sources.h"
#include "draw/shape_geometry.h"
#include "draw/shape_outline.h"
#include "draw_test_support.h"
#include "graphics/soft_pixel_bitmap.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Each test builds a context with Shape(), sends it through Render() and reads the result from
// pieces. The context holds only pointers to the fixture's style and transform, so a change to
// either after Shape() still reaches the next render.
class ShapeRaster : public DrawBuffersTest {
 protected:
  void SetUp() override {
    DrawBuffersTest::SetUp();
    // The format is set outside the fixture's own members and would outlast it, so TearDown puts
    // it back to -1.
    SetConfiguredPixelFormat(10);
    SetDefaultFormStyle(&style);
    style.fillStyle = FILLCOLOR;
  }
  void TearDown() override {
    // The pieces are freed first, while the format and the base fixture's set-up still stand: the
    // reverse of the order in SetUp.
    FreeShapePieces(&pieces);
    SetConfiguredPixelFormat(-1);
    DrawBuffersTest::TearDown();
  }
  // The radii use whole-number division, so odd sizes come out exact: 41 gives 20 and 21 gives 10,
  // while 10 gives 4. With startAngle left at zero, an endAngle of 360 makes a full turn. The
  // colour's top byte is its transparency, zero here, so shapes are opaque unless a test sets it.
  ShapeContext Shape(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h, bool polygon = false) {
    ShapeContext c{};
    c.kind = kind;
    c.polygonRasteriser = polygon ? 1 : 0;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.radiusX = (w - 1) / 2;
    c.radiusY = (h - 1) / 2;
    c.endAngle = 360;
    c.colour = 0xFF0000;
    c.clockwise = 1;
    c.style = &style;
    c.transform = &transform;
    return c;
  }
  // The context goes in by reference because the render writes its findings there, such as edgeOn,
  // bodyOffsetX and bitmapWidth. Freeing the last pieces first lets one test render several times,
  // but handles taken from pieces before the call must not be used after it.
  int32_t Render(ShapeContext& c) {
    FreeShapePieces(&pieces);
    return RenderShapePieces(nullptr, &c, &copy, ShapeRenderOptions{}, &pieces);
  }
  // The visible pixels of the pieces: set mask bits, or alpha bytes above 0.
  std::set<std::pair<int, int>> Visible() const {
    // Coordinates count from the top left of the pieces' bitmap, not from the shape's x and y. The
    // mask decides when there is one; otherwise the alpha channel is read, so a successful render
    // must have left one of the two.
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < pieces.height; ++y)
      for (int x = 0; x < pieces.width; ++x)
        if (pieces.mask ? MaskBitOf(pieces.mask, x, y) : AlphaOf(pieces.alpha, x, y) > 0) s.insert({x, y});
    return s;
  }
  // Only for renders that made an alpha channel. The sum is compared with areas in pixels, so a
  // fully opaque pixel counts as one, not as 255.
  double AlphaSum() const {
    const PlaneData a = AlphaData(pieces.alpha);
    return CoverageSum(a.data, a.bytesPerRow, a.width, a.height);
  }
  FormStyle style{}, copy{};
  ShapeTransform transform;
  ShapePieces pieces{};
};

// The far sides are left out: Rect(1, 1, 8, 4) holds columns 1 to 8 and rows 1 to 4.
std::set<std::pair<int, int>> Rect(int x, int y, int w, int h) {
  std::set<std::pair<int, int>> s;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) s.insert({i, j});
  return s;
}

TEST_F(ShapeRaster, PlainBoxesAreExact) {
  ShapeContext c = Shape(SHAPE_BOX, 5, 7, 10, 6);
  ASSERT_EQ(Render(c), 0);
  ASSERT_NE(pieces.mask, nullptr);
  EXPECT_EQ(pieces.alpha, nullptr);
  EXPECT_EQ(pieces.x, 5);
  EXPECT_EQ(pieces.y, 7);
  EXPECT_EQ(Visible(), Rect(0, 0, 10, 6));
  // (9, 5) is the last pixel of the 10 by 6 box. The top byte is masked off so that only the
  // colour is compared.
  EXPECT_EQ(RawPixel(pieces.bitmap, 9, 5) & 0xFFFFFF, 0xFF0000u);
  // Unfilled: the four one-pixel sides.
  style.fillStyle = FILLNONE;
  // The context is built afresh because the render before has written into it.
  c = Shape(SHAPE_BOX, 5, 7, 10, 6);
  ASSERT_EQ(Render(c), 0);
  std::set<std::pair<int, int>> sides = Rect(0, 0, 10, 6);
  // Taking the inner 8 by 4 out of 10 by 6 leaves 60 - 32 = 28 pixels.
  for (const auto& p : Rect(1, 1, 8, 4)) sides.erase(p);
  EXPECT_EQ(Visible(), sides);
}

TEST_F(ShapeRaster, PolygonsFillTheirOutlineInclusively) {
  // The first point is repeated to close the outline, so three corners make a count of 4. Points
  // run from 0 to 10 with both ends drawn, which is why the shape is 11 wide and 11 high.
  const DoublePoint triangle[] = {{0, 0}, {10, 0}, {0, 10}, {0, 0}};
  ShapeContext c = Shape(SHAPE_POLYGON, 3, 4, 11, 11, true);
  c.polygonPoints = triangle;
  c.polygonCount = 4;
  ASSERT_EQ(Render(c), 0);
  std::set<std::pair<int, int>> expected;
  // The slanted side itself, where x + y is 10, belongs to the fill: rows of 11, 10 and so on down
  // to 1 pixel.
  for (int y = 0; y <= 10; ++y)
    for (int x = 0; x + y <= 10; ++x) expected.insert({x, y});
  EXPECT_EQ(Visible(), expected);
  EXPECT_EQ(pieces.x, 3);
  EXPECT_EQ(pieces.y, 4);
}

// An edge of 3 grows 20 by 10 to 26 by 16 and moves the start by -3. A shadow of 4 grows the
// bitmap only on the side it falls, and moves the start only when that side is left or top.
// Visible counts are body plus shadow less their overlap: diagonally 200 + 200 - 16 * 6 = 304,
// straight down 20 * 14 = 280. In the last case both add up: 41 + 2 * 3 + 4 = 51 wide, starting at
// -(3 + 4) = -7.
TEST_F(ShapeRaster, EdgesAndShadowsPlaceTheirPieces) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t w, h;
    bool polygon;
    uint32_t flags;
    int32_t edge, shadow;
    uint32_t direction;
    int32_t drawDx, drawDy, bitmapW, bitmapH, bodyX, bodyY;
    size_t visible;  // 0: not checked
  } cases[] = {
      {"box edge", SHAPE_BOX, 20, 10, false, FORMSTYLE_EDGE, 3, 0, 3, -3, -3, 26, 16, 3, 3, 26 * 16},
      {"box shadow SE", SHAPE_BOX, 20, 10, false, FORMSTYLE_SHADOW, 0, 4, 3, 0, 0, 24, 14, 0, 0, 304},
      {"box shadow NW", SHAPE_BOX, 20, 10, false, FORMSTYLE_SHADOW, 0, 4, 7, -4, -4, 24, 14, 4, 4, 304},
      {"box shadow S", SHAPE_BOX, 20, 10, false, FORMSTYLE_SHADOW, 0, 4, 4, 0, 0, 20, 14, 0, 0, 280},
      {"ellipse edge", SHAPE_ELLIPSE, 41, 21, true, FORMSTYLE_EDGE, 3, 0, 3, -3, -3, 47, 27, 3, 3, 0},
      {"ellipse edge shadow NW", SHAPE_ELLIPSE, 41, 21, true, FORMSTYLE_EDGE | FORMSTYLE_SHADOW, 3, 4, 7, -7, -7, 51,
       31, 7, 7, 0},
  };
  for (const Case& k : cases) {
    style.flags = k.flags;
    // A piece that is switched off still gets a size above zero, so the expected placement holds
    // only if the flags, not the sizes, decide what is drawn.
    style.edgeSize = k.edge ? k.edge : 2;
    style.shadowSize = k.shadow ? k.shadow : 4;
    style.shadowDirection = k.direction;
    ShapeContext c = Shape(k.kind, 100, 200, k.w, k.h, k.polygon);
    ASSERT_EQ(Render(c), 0) << k.name;
    EXPECT_EQ(pieces.x - 100, k.drawDx) << k.name;
    EXPECT_EQ(pieces.y - 200, k.drawDy) << k.name;
    EXPECT_EQ(pieces.width, k.bitmapW) << k.name;
    EXPECT_EQ(pieces.height, k.bitmapH) << k.name;
    EXPECT_EQ(c.bodyOffsetX, k.bodyX) << k.name;
    EXPECT_EQ(c.bodyOffsetY, k.bodyY) << k.name;
    if (k.visible) {
      EXPECT_EQ(Visible().size(), k.visible) << k.name;
    }
  }
}

TEST_F(ShapeRaster, ColoursOfEdgeShadowAndBody) {
  style.flags = FORMSTYLE_EDGE | FORMSTYLE_SHADOW;
  style.edgeSize = 2;
  style.edgeColour = 0x00FF00;
  style.shadowSize = 3;
  style.shadowColour = 0x0000FF;
  // The bitmap is 21 + 2 * 2 + 3 = 28 wide. The body starts at 2, so its centre is at 2 + 10 = 12;
  // the shadow lies 3 further on, so its rightmost pixel is in column 27 of row 15.
  ShapeContext c = Shape(SHAPE_ELLIPSE, 0, 0, 21, 21, true);
  ASSERT_EQ(Render(c), 0);
  // Centre: body; left edge of the ring: edge; far lower right: shadow.
  EXPECT_EQ(RawPixel(pieces.bitmap, 12, 12) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(RawPixel(pieces.bitmap, 0, 12) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(RawPixel(pieces.bitmap, 27, 15) & 0xFFFFFF, 0x0000FFu);
  EXPECT_TRUE(MaskBitOf(pieces.mask, 27, 15));
  EXPECT_FALSE(MaskBitOf(pieces.mask, 0, 0));
}

TEST_F(ShapeRaster, UnfilledShapesHaveNoEdgeOrShadowAndGrowByTheLineWidth) {
  style.fillStyle = FILLNONE;
  style.flags = FORMSTYLE_EDGE | FORMSTYLE_SHADOW;
  style.lineWidth = 4;
  // Half of the 4-pixel line falls outside the box on each side, so x goes from 50 to 48 and the
  // width from 10 to 14.
  ShapeContext c = Shape(SHAPE_BOX, 50, 60, 10, 10, true);
  ASSERT_EQ(Render(c), 0);
  EXPECT_EQ(c.edgeOn, 0u);
  EXPECT_EQ(c.shadowOn, 0u);
  EXPECT_EQ(pieces.x, 48);
  EXPECT_EQ(pieces.y, 58);
  EXPECT_EQ(pieces.width, 14);
  EXPECT_EQ(pieces.height, 14);
  // A filled box lands exactly where it is put, whatever the line width.
  style.fillStyle = FILLCOLOR;
  style.flags = FORMSTYLE_NORMAL;
  style.lineWidth = 5;
  c = Shape(SHAPE_BOX, 50, 60, 10, 10);
  ASSERT_EQ(Render(c), 0);
  EXPECT_EQ(pieces.x, 50);
  EXPECT_EQ(pieces.width, 10);
}

TEST_F(ShapeRaster, AntiAliasedShapesByCoverage) {
  style.flags = FORMSTYLE_ANTIALIAS;
  ShapeContext c = Shape(SHAPE_CIRCLE, 0, 0, 41, 41);
  ASSERT_EQ(Render(c), 0);
  ASSERT_NE(pieces.alpha, nullptr);
  // The radius is (41 - 1) / 2 = 20, so the area is pi times 400, about 1257 pixels.
  EXPECT_NEAR(AlphaSum(), 3.14159265 * 400, 12);
  // The polygon rasteriser's soft edge lies outside the hard outline.
  c = Shape(SHAPE_CIRCLE, 0, 0, 41, 41, true);
  ASSERT_EQ(Render(c), 0);
  EXPECT_GT(AlphaSum(), 3.14159265 * 400);
  EXPECT_LT(AlphaSum(), 3.14159265 * 21.5 * 21.5);
  // The soft edge needs room around the 41 pixels: two columns on the left, as x shows, and three
  // on the right.
  EXPECT_EQ(pieces.width, 46);
  EXPECT_EQ(pieces.x, -2);
}

TEST_F(ShapeRaster, SoftShadowIsCompleteOnItsFarSides) {
  style.flags = FORMSTYLE_ANTIALIAS | FORMSTYLE_EDGE | FORMSTYLE_SHADOW;
  style.edgeSize = 3;
  style.shadowSize = 4;
  ShapeContext c = Shape(SHAPE_CIRCLE, 0, 0, 41, 41);
  ASSERT_EQ(Render(c), 0);
  const PlaneData a = AlphaData(pieces.alpha);
  // A threshold of 1 counts even the faintest alpha. The near sides must touch the bitmap's
  // border; the far sides may fall one pixel short, since the shadow's last soft pixel can round
  // to nothing.
  const Box b = CoverageBox(a.data, a.bytesPerRow, a.width, a.height, 1);
  EXPECT_EQ(b.minX, 0);
  EXPECT_EQ(b.minY, 0);
  EXPECT_GE(b.maxX, pieces.width - 2);
  EXPECT_GE(b.maxY, pieces.height - 2);
  EXPECT_LE(b.maxX, pieces.width - 1);
}

TEST_F(ShapeRaster, TransparentBodyWithAnEdgeLeavesAHole) {
  style.flags = FORMSTYLE_EDGE;
  style.edgeSize = 3;
  ShapeContext c = Shape(SHAPE_ELLIPSE, 0, 0, 31, 31, true);
  // A top byte of 0xFF is full transparency. The body starts at 3, so (18, 18) is its centre and
  // (1, 18) lies within the three-pixel ring.
  c.colour = 0xFF000000;
  ASSERT_EQ(Render(c), 0);
  ASSERT_NE(pieces.alpha, nullptr);
  EXPECT_EQ(AlphaOf(pieces.alpha, 18, 18), 0);
  EXPECT_EQ(AlphaOf(pieces.alpha, 1, 18), 255);
  // Half transparent: the body's alpha is the opacity.
  c = Shape(SHAPE_ELLIPSE, 0, 0, 31, 31, true);
  // 0x80 is 128, which leaves an opacity of 255 - 128 = 127.
  c.colour = 0x80FF0000;
  ASSERT_EQ(Render(c), 0);
  EXPECT_NEAR(AlphaOf(pieces.alpha, 18, 18), 127, 1);
}

TEST_F(ShapeRaster, RadiiBeyondTheShortRangeAreRefused) {
  ShapeContext c = Shape(SHAPE_CIRCLE, 0, 0, 80001, 80001);
  // 40000 is above 32767, the largest signed 16-bit value. The box below gets a radiusX of (70000
  // - 1) / 2 = 34999 from Shape(), which is above it too.
  c.radiusX = c.radiusY = 40000;
  EXPECT_EQ(Render(c), ERR_WRONGUSAGE);
  EXPECT_EQ(pieces.bitmap, nullptr);
  c = Shape(SHAPE_BOX, 0, 0, 70000, 10);
  c.cornerLevels[0] = 50;
  c.polygonRasteriser = 1;
  EXPECT_EQ(Render(c), ERR_WRONGUSAGE);
}

TEST_F(ShapeRaster, LineWidthKeepsUnderARotation) {
  style.fillStyle = FILLNONE;
  style.lineWidth = 6;
  ShapeContext c = Shape(SHAPE_BOX, 0, 0, 40, 20, true);
  ASSERT_EQ(Render(c), 0);
  const size_t straight = Visible().size();
  // Size and pixel count are copied now because the next Render() replaces the pieces.
  const int32_t w = pieces.width, h = pieces.height;
  // A quarter turn maps whole pixels onto whole pixels, so width and height swap and the pixel
  // count must stay the same.
  transform.matrix[0] = 0;
  transform.matrix[1] = 1;
  transform.matrix[2] = -1;
  transform.matrix[3] = 0;
  c = Shape(SHAPE_BOX, 0, 0, 40, 20, true);
  ASSERT_EQ(Render(c), 0);
  EXPECT_EQ(copy.lineWidth, 6);
  EXPECT_EQ(pieces.width, h);
  EXPECT_EQ(pieces.height, w);
  EXPECT_EQ(Visible().size(), straight);
  // A uniform scale by two doubles it.
  transform = ShapeTransform{{2, 0, 0, 2}, 0, 0};
  c = Shape(SHAPE_BOX, 0, 0, 40, 20, true);
  ASSERT_EQ(Render(c), 0);
  // The width as scaled, 6 * 2 = 12, is read from the style copy that the render fills.
  EXPECT_EQ(copy.lineWidth, 12);
}

TEST_F(ShapeRaster, MeasuringMakesNoPieces) {
  ShapeContext c = Shape(SHAPE_ELLIPSE, 10, 10, 21, 11, true);
  ShapeRenderOptions options;
  // The sizes are still worked out and left in the context, so a caller can read bitmapWidth
  // without owning any pieces.
  options.measureOnly = true;
  ASSERT_EQ(RenderShapePieces(nullptr, &c, &copy, options, &pieces), 0);
  EXPECT_EQ(pieces.bitmap, nullptr);
  EXPECT_EQ(c.bitmapWidth, 21);
}

// A result other than zero ends the render and is handed back to the caller; zero lets it go on to
// make a bitmap. The 10-pixel box takes the first way and the 11-pixel box the second.
int32_t DrawnDirectly(VMState*, const ShapeContext&, const PlainBoxGeometry& box) {
  return box.boxWithEdgeWidth == 10 ? ERR_USERABORT : 0;
}

TEST_F(ShapeRaster, PlainBoxesMayBeDrawnWithoutABitmap) {
  ShapeContext c = Shape(SHAPE_BOX, 0, 0, 10, 5);
  ShapeRenderOptions options;
  options.directBox = DrawnDirectly;
  EXPECT_EQ(RenderShapePieces(nullptr, &c, &copy, options, &pieces), ERR_USERABORT);
  EXPECT_EQ(pieces.bitmap, nullptr);
  c = Shape(SHAPE_BOX, 0, 0, 11, 5);
  EXPECT_EQ(RenderShapePieces(nullptr, &c, &copy, options, &pieces), 0);
  EXPECT_NE(pieces.bitmap, nullptr);
}

TEST_F(ShapeRaster, TextureFillsNeedTheirBrush) {
  style.fillStyle = FILLTEXTURE;
  style.texture = ObjectID{12, nullptr};
  ShapeContext c = Shape(SHAPE_BOX, 0, 0, 10, 5);
  EXPECT_EQ(Render(c), ERR_FINDBRUSH);
  EXPECT_EQ(pieces.bitmap, nullptr);
}

BitmapHandle* g_tile = nullptr;
// A plain function has no state of its own, so the tile reaches it through g_tile. Reporting owned
// as false leaves the bitmap with the test's BitmapPtr, which frees it.
int32_t Tile(VMState*, const ObjectID&, double, double, BitmapHandle** b, int32_t* w, int32_t* h, bool* owned) {
  *b = g_tile;
  *w = 2;
  *h = 2;
  *owned = false;
  return 0;
}

TEST_F(ShapeRaster, TexturesTileFromTheirOffset) {
  BitmapPtr tile = MakeBitmap(2, 2, 10, 0);
  SetRawPixel(tile.get(), 0, 0, 0x112233);
  SetRawPixel(tile.get(), 1, 0, 0x445566);
  SetRawPixel(tile.get(), 0, 1, 0x778899);
  SetRawPixel(tile.get(), 1, 1, 0xAABBCC);
  g_tile = tile.get();
  SetTextureBrushSource(Tile);
  style.fillStyle = FILLTEXTURE;
  // Column x shows tile column (x + 1) % 2: pixel 0 shows column 1, pixel 1 wraps round to column
  // 0, and pixel 2 shows column 1 again.
  style.textureOffsetX = 1;
  ShapeContext c = Shape(SHAPE_BOX, 0, 0, 4, 2);
  EXPECT_EQ(Render(c), 0);
  EXPECT_EQ(RawPixel(pieces.bitmap, 0, 0) & 0xFFFFFF, 0x445566u);
  EXPECT_EQ(RawPixel(pieces.bitmap, 1, 0) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(RawPixel(pieces.bitmap, 2, 1) & 0xFFFFFF, 0xAABBCCu);
  // The source must be unset before the tile goes out of scope, or a later texture fill would read
  // a freed bitmap through g_tile.
  SetTextureBrushSource(nullptr);
}

TEST(MitredEdge, TriangleVertexMovesAlongItsMiter) {
  const DoublePoint triangle[] = {{0, 0}, {10, 0}, {0, 10}, {0, 0}};
  IntPoint out[16];
  int32_t ox, oy, w, h;
  const int32_t n = MitredOffsetPolygon(triangle, 4, 2, out, 16, &ox, &oy, &w, &h);
  ASSERT_EQ(n, 4);
  // (10, 0) moves to about (14.83, -2.00): 15, -2 rounded, then by the offset.
  EXPECT_EQ(ox, 2);
  EXPECT_EQ(oy, 2);
  bool found = false;
  // The returned points are already shifted by the offset so that none is negative: the corner (0,
  // 0) moves to (-2, -2), which makes both offsets 2.
  for (int32_t i = 0; i < n; ++i) found |= out[i].x == 15 + ox && out[i].y == -2 + oy;
  EXPECT_TRUE(found);
}

TEST(MitredEdge, StraightVerticesGetTheFallbackRectangle) {
  // (5, 5) lies on the straight line between its neighbours. The rectangle is the points' box from
  // 0 to 10 grown by 3 on each side, -3 to 13, which is 17 pixels.
  const DoublePoint collinear[] = {{0, 0}, {5, 5}, {10, 10}, {0, 10}, {0, 0}};
  IntPoint out[16];
  int32_t ox, oy, w, h;
  ASSERT_EQ(MitredOffsetPolygon(collinear, 5, 3, out, 16, &ox, &oy, &w, &h), 5);
  EXPECT_EQ(w, 17);
  EXPECT_EQ(h, 17);
}

TEST(MitredEdge, SpikesAreBevelled) {
  const DoublePoint spike[] = {{0, 0}, {200, 3}, {0, 6}, {0, 0}};
  IntPoint out[16];
  int32_t ox, oy, w, h;
  // The width may take the spike's 200, 10 for the offset of its left side, and at the tip the
  // offset times the miter limit; the last 1 counts both end pixels.
  MitredOffsetPolygon(spike, 4, 10, out, 16, &ox, &oy, &w, &h);
  // The unlimited miter of the tip would reach about 1300 pixels past it.
  EXPECT_LE(w, 200 + 10 + 10 * kEdgeMiterLimit + 1);
}

}  // namespace
}  // namespace ov::test
