// The inbuilt path engine: outlines and coverage of fills and strokes.
#include "draw/inbuilt_path_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include <cmath>
#include <string>

#include "draw/freetype_library.h"
#include "draw/path_object.h"
#include "draw/utf8_decoder.h"
#include "draw_test_support.h"

namespace ov::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A path built command by command, measured and rendered by the engine.
class EnginePath {
 public:
  EnginePath() { EXPECT_EQ(CreatePath(false, 900, &path_), 0); }
  ~EnginePath() { FreePath(nullptr, path_); }
  EnginePath& Move(double x, double y, bool rel = false) { return Add(PATHCMD_MOVE, rel, {x, y}); }
  EnginePath& Line(double x, double y, bool rel = false) { return Add(PATHCMD_LINE, rel, {x, y}); }
  EnginePath& Curve(double a, double b, double c, double d, double e, double f) {
    return Add(PATHCMD_CURVE, false, {a, b, c, d, e, f});
  }
  EnginePath& Close() {
    AppendPathCommand(path_, PATHCMD_CLOSE, {});
    return *this;
  }
  EnginePath& Arc(double cx, double cy, double rx, double ry, double start, double end, uint32_t dir = 1) {
    AppendPathCommand(path_, PATHCMD_ARC,
                      {PathOperand::Number(cx), PathOperand::Number(cy), PathOperand::Number(rx),
                       PathOperand::Number(ry), PathOperand::Number(start), PathOperand::Number(end),
                       PathOperand::Word(dir)});
    return *this;
  }
  EnginePath& Box(double x, double y, double w, double h, uint32_t level = 0) {
    AppendPathCommand(path_, PATHCMD_BOX,
                      {PathOperand::Number(x), PathOperand::Number(y), PathOperand::Number(w), PathOperand::Number(h),
                       PathOperand::Word(level), PathOperand::Word(level), PathOperand::Word(level),
                       PathOperand::Word(level)});
    return *this;
  }
  EnginePath& Text(uint32_t handle, uint32_t size, const char* text) {
    AppendPathCommand(path_, PATHCMD_TEXT, {PathOperand::Word(handle), PathOperand::Word(size), PathOperand::Text(text)});
    return *this;
  }
  const uint8_t* buffer() const { return path_->buffer; }

  struct Extents {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int32_t ok = 0;
  };
  Extents Measure(bool filled, int32_t width = 1, const VectorMatrix* m = nullptr) const {
    PathExtentsRequest r{};
    r.buffer = buffer();
    r.style = &style;
    r.filled = filled;
    r.lineWidth = width;
    r.matrix = m;
    Extents e;
    e.ok = InbuiltGetPathExtents(&r);
    e.x1 = r.x1;
    e.y1 = r.y1;
    e.x2 = r.x2;
    e.y2 = r.y2;
    return e;
  }
  // The coverage over the path's extents.
  Coverage Render(bool filled, int32_t width = 1, bool antiAlias = true) const {
    const Extents e = Measure(filled, width);
    const int32_t w = static_cast<int32_t>(std::ceil(e.x2) - std::floor(e.x1));
    const int32_t h = static_cast<int32_t>(std::ceil(e.y2) - std::floor(e.y1));
    Coverage c(std::max(w, 1), std::max(h, 1));
    VectorStyle s = style;
    s.antiAlias = antiAlias;
    PathDrawRequest r{};
    r.buffer = buffer();
    r.style = &s;
    r.filled = filled;
    r.lineWidth = width;
    r.target = c.bytes.data();
    r.bytesPerRow = c.rowBytes;
    r.width = c.width;
    r.height = c.height;
    r.translateX = std::floor(e.x1);
    r.translateY = std::floor(e.y1);
    EXPECT_EQ(InbuiltDrawPath(&r), 1);
    return c;
  }

  VectorStyle style{};

 private:
  EnginePath& Add(uint32_t code, bool rel, std::initializer_list<double> v) {
    std::vector<double> n(v);
    if (n.size() == 2)
      AppendPathCommand(path_, code, {PathOperand::Word(rel), PathOperand::Number(n[0]), PathOperand::Number(n[1])});
    else
      AppendPathCommand(path_, code,
                        {PathOperand::Word(rel), PathOperand::Number(n[0]), PathOperand::Number(n[1]),
                         PathOperand::Number(n[2]), PathOperand::Number(n[3]), PathOperand::Number(n[4]),
                         PathOperand::Number(n[5])});
    return *this;
  }
  PathObject* path_ = nullptr;
};

// FreeType takes the open-or-closed choice of a stroker sub-path when the
// sub-path begins; at radius 0 a sub-path begun open leaves a contour that
// runs out and back and encloses nothing. The engine therefore begins every
// sub-path of the fill outline closed and ends each as its path ended it
// only when stroking.
TEST(InstalledFreeType, RadiusZeroStrokerAndOpenSubPaths) {
  FT_Library lib = DrawFreeTypeLibrary();
  ASSERT_NE(lib, nullptr);
  for (const bool open : {false, true}) {
    FT_Stroker st;
    ASSERT_EQ(FT_Stroker_New(lib, &st), 0);
    FT_Stroker_Set(st, 0, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED, 0x10000);
    FT_Vector a{640, 640}, b{3200, 640}, c{3200, 2560};
    FT_Stroker_BeginSubPath(st, &a, open);
    FT_Stroker_LineTo(st, &b);
    FT_Stroker_LineTo(st, &c);
    FT_Stroker_EndSubPath(st);
    FT_UInt points = 0, contours = 0;
    FT_Stroker_GetBorderCounts(st, FT_STROKER_BORDER_LEFT, &points, &contours);
    FT_Outline o;
    ASSERT_EQ(FT_Outline_New(lib, points, static_cast<FT_Int>(contours), &o), 0);
    o.n_points = 0;
    o.n_contours = 0;
    FT_Stroker_ExportBorder(st, FT_STROKER_BORDER_LEFT, &o);
    Coverage cov(64, 64);
    FT_Bitmap bm{};
    bm.rows = 64;
    bm.width = 64;
    bm.pitch = cov.rowBytes;
    bm.buffer = cov.bytes.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(lib, &o, &bm);
    if (open) EXPECT_EQ(cov.Sum(), 0) << "a sub-path begun open encloses nothing";
    else EXPECT_NEAR(cov.Sum(), 600, 1) << "a sub-path begun closed is the polygon";
    FT_Outline_Done(lib, &o);
    FT_Stroker_Done(st);
  }
}

TEST(InbuiltEngine, FilledBoxIsExact) {
  EnginePath p;
  p.Box(10, 20, 30, 40);
  const auto e = p.Measure(true);
  EXPECT_EQ(e.x1, 10);
  EXPECT_EQ(e.y1, 20);
  EXPECT_EQ(e.x2, 40);
  EXPECT_EQ(e.y2, 60);
  for (bool aa : {true, false}) {
    const Coverage c = p.Render(true, 1, aa);
    EXPECT_EQ(c.width, 30);
    EXPECT_EQ(c.Sum(), 1200) << aa;
    EXPECT_EQ(c.at(0, 0), 255);
    EXPECT_EQ(c.at(29, 39), 255);
  }
}

// Coverage mirrored left-right and top-bottom within its bounds agrees
// pixel by pixel (the engine puts the outline's box at the target's corner).
void ExpectSymmetric(const Coverage& c, int tolerance) {
  const Box b = c.Bounds();
  ASSERT_EQ(b.minX, 0);
  ASSERT_EQ(b.minY, 0);
  for (int y = 0; y <= b.maxY; ++y)
    for (int x = 0; x <= b.maxX; ++x) {
      ASSERT_NEAR(c.at(x, y), c.at(b.maxX - x, y), tolerance) << x << "," << y;
      ASSERT_NEAR(c.at(x, y), c.at(x, b.maxY - y), tolerance) << x << "," << y;
    }
}

TEST(InbuiltEngine, CirclesAreRoundToATenthOfAPixel) {
  EnginePath p;
  p.Arc(100, 100, 50, 50, 0, 360);
  const auto e = p.Measure(true);
  EXPECT_NEAR(e.x1, 50, 0.05);
  EXPECT_NEAR(e.y2, 150, 0.05);
  const Coverage c = p.Render(true);
  // FreeType's anti-aliasing loses a little on every edge pixel; a circle of
  // two half-turn cubics would be 1.9% too large.
  EXPECT_NEAR(c.Sum(), kPi * 2500, kPi * 2500 * 0.003);
  ExpectSymmetric(c, 10);  // the outline is cut to 1/64 pixel and moved to a whole pixel
  // Every pixel on the diagonal at the radius is half covered.
  const double d = 50 / std::sqrt(2.0);
  EXPECT_NEAR(c.at(static_cast<int>(50 + d), static_cast<int>(50 + d)), 128, 90);
  // Half turns split further: a circle of radius 50 takes quarter cubics.
  EXPECT_EQ(ArcSegmentCount(kPi, 50, 1), 2);
  EXPECT_GE(ArcSegmentCount(kPi, 5000, 1), 4);
}

TEST(InbuiltEngine, EllipseIsCentredOnItsCentre) {
  EnginePath p;
  p.Arc(100, 100, 50, 25, 0, 360);
  const auto e = p.Measure(true);
  EXPECT_NEAR((e.x1 + e.x2) / 2, 100, 1.0 / 64);
  EXPECT_NEAR((e.y1 + e.y2) / 2, 100, 1.0 / 64);
  EXPECT_NEAR(p.Render(true).Sum(), kPi * 50 * 25, kPi * 1250 * 0.002);
}

TEST(InbuiltEngine, QuarterPieAndCubicCurve) {
  EnginePath pie;
  pie.Move(0, 0).Arc(0, 0, 40, 40, 0, 90).Close();
  EXPECT_NEAR(pie.Render(true).Sum(), kPi * 1600 / 4, 4);
  const auto e = pie.Measure(true);
  EXPECT_EQ(e.x1, 0);
  EXPECT_EQ(e.y1, 0);
  EXPECT_NEAR(e.x2, 40, 0.02);
  EXPECT_NEAR(e.y2, 40, 0.02);

  EnginePath hump;
  hump.Move(0, 0).Curve(0, -40, 100, -40, 100, 0).Close();
  const auto h = hump.Measure(true);
  EXPECT_NEAR(h.y1, -30, 0.02);
  EXPECT_EQ(h.x2, 100);
  const Coverage c = hump.Render(true);
  EXPECT_NEAR(c.Sum(), 2400, 12);
  const Box b = c.Bounds();
  for (int y = 0; y <= b.maxY; ++y)
    for (int x = 0; x <= b.maxX; ++x) ASSERT_NEAR(c.at(x, y), c.at(b.maxX - x, y), 4);
}

TEST(InbuiltEngine, EvenOddAndNonZeroFills) {
  EnginePath p;
  p.Box(0, 0, 100, 100).Box(25, 25, 50, 50);
  EXPECT_EQ(p.Render(true).Sum(), 10000);
  p.style.fillRule = 1;
  EXPECT_EQ(p.Render(true).Sum(), 7500);
  p.style.fillRule = 2;  // anything but 1 is non-zero
  EXPECT_EQ(p.Render(true).Sum(), 10000);
}

TEST(InbuiltEngine, CapsAndJoins) {
  struct Cap {
    uint32_t cap;
    double area;
  } caps[] = {{0, 400}, {1, 400 + kPi * 25}, {2, 500}, {3, 400}};
  for (const Cap& k : caps) {
    EnginePath p;
    p.Move(10, 10).Line(50, 10);
    p.style.cap = k.cap;
    EXPECT_NEAR(p.Render(false, 10).Sum(), k.area, 3) << k.cap;
  }
  struct Join {
    uint32_t join;
    double area;
  } joins[] = {{0, 800}, {1, 775 + kPi * 25 / 4}, {2, 787.5}, {5, 800}};
  for (const Join& k : joins) {
    EnginePath p;
    p.Move(10, 10).Line(50, 10).Line(50, 50);
    p.style.join = k.join;
    EXPECT_NEAR(p.Render(false, 10).Sum(), k.area, 3) << k.join;
  }
}

TEST(InbuiltEngine, MitersReachFarBeforeTheyFallBackToBevels) {
  // A corner of 2.3 degrees keeps its point: the miter reaches 250 pixels,
  // 50 half widths, past the corner.
  EnginePath p;
  p.Move(0, 0).Line(100, 2).Line(0, 4);
  auto e = p.Measure(false, 10);
  EXPECT_NEAR(e.x2, 100 + 5 / std::sin(std::atan(0.02)), 1);
  // Beyond 4096 half widths the corner is bevelled.
  EnginePath q;
  q.Move(0, 0).Line(10000, 1).Line(0, 2);
  e = q.Measure(false, 10);
  EXPECT_LT(e.x2, 10006);
  EXPECT_GE(e.x2, 10000);
}

TEST(InbuiltEngine, OpenAndClosedSubPaths) {
  // Open: caps at both ends, the far end as butt as the near one.
  EnginePath open;
  open.Move(10, 10).Line(50, 10).Line(50, 50);
  open.style.join = 1;
  auto e = open.Measure(false, 10);
  EXPECT_EQ(e.x1, 10);
  EXPECT_EQ(e.y1, 5);
  EXPECT_EQ(e.x2, 55);
  EXPECT_EQ(e.y2, 50);
  // Its fill closes it.
  EXPECT_NEAR(open.Render(true).Sum(), 800, 1);
  // Closed: joined all round.
  EnginePath closed;
  closed.Move(10, 10).Line(50, 10).Line(50, 50).Close();
  e = closed.Measure(false, 10);
  EXPECT_LT(e.x1, 10);
  EXPECT_GT(e.y2, 50);
  // A closed box followed by an open line keeps the box's first corner joined.
  EnginePath mixed;
  mixed.Box(10, 10, 40, 40).Move(100, 100).Line(120, 100);
  const Coverage c = mixed.Render(false, 4);
  EXPECT_EQ(c.at(0, 0), 255);  // the outer corner at (8, 8)
}

TEST(InbuiltEngine, CurrentPointAndDegenerateCommands) {
  double x = -1, y = -1;
  EnginePath a;
  a.Line(30, 40);
  ASSERT_EQ(InbuiltGetCurrentPoint(a.buffer(), &a.style, &x, &y), 1);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  // A line without a move draws nothing; nor does a lone move.
  EXPECT_EQ(a.Measure(false, 4).ok, 1);
  EXPECT_EQ(a.Render(false, 4).Sum(), 0);
  EnginePath b;
  b.Move(5, 5).Line(20, 5).Line(20, 20).Close().Close();
  ASSERT_EQ(InbuiltGetCurrentPoint(b.buffer(), &b.style, &x, &y), 1);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 5);
  EnginePath c;
  c.Move(1, 2).Line(3, 4, true).Move(1, 1, true);
  ASSERT_EQ(InbuiltGetCurrentPoint(c.buffer(), &c.style, &x, &y), 1);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 7);
}

// An arc whose span is a few hundredths of a pixel becomes one tiny curve,
// which FreeType's stroker must never be handed (it read outside its
// points): the stroke is a speck or nothing, at any width.
TEST(InbuiltEngine, ArcOfAlmostNoSpanIsStroked) {
  for (const int32_t width : {1, 3, 0}) {
    EnginePath p;
    p.Arc(-281.098, -338.886, 469.114, 441.835, 0.00435638, 0, 0);
    EXPECT_EQ(p.Measure(false, width).ok, 1) << width;
    EXPECT_LE(p.Render(false, width).Sum(), 255 * 16) << width;
  }
  EnginePath filled;
  filled.Arc(-281.098, -338.886, 469.114, 441.835, 0.00435638, 0, 0);
  EXPECT_EQ(filled.Render(true).Sum(), 0);
}

TEST(InbuiltEngine, RoundedBoxOfFullLevelIsARoundedSquare) {
  EnginePath p;
  p.Box(0, 0, 80, 80, 100);
  EXPECT_NEAR(p.Render(true).Sum(), kPi * 1600, kPi * 1600 * 0.002);
}

TEST(InbuiltEngine, TransformedExtents) {
  EnginePath p;
  p.Box(0, 0, 10, 20);
  const VectorMatrix rotate{0, 1, -1, 0};
  const auto e = p.Measure(true, 1, &rotate);
  EXPECT_EQ(e.x1, -20);
  EXPECT_EQ(e.y1, 0);
  EXPECT_EQ(e.x2, 0);
  EXPECT_EQ(e.y2, 10);
}

class GlyphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (FT_New_Face(DrawFreeTypeLibrary(), file, 0, &face_) != 0) GTEST_SKIP() << "no " << file;
    handle_ = InbuiltCreateVectorFont(face_);
  }
  void TearDown() override {
    if (!face_) return;
    InbuiltFreeVectorFont(handle_);
    FT_Done_Face(face_);
  }
  FT_Face face_ = nullptr;
  uint32_t handle_ = 0;
};

TEST_F(GlyphTest, TextStandsOnItsBaselineAndAdvances) {
  EnginePath p;
  p.Move(10, 50).Text(handle_, 32, "HH");
  const auto e = p.Measure(true);
  ASSERT_EQ(e.ok, 1);
  EXPECT_NEAR(e.y2, 50, 0.02);
  EXPECT_NEAR(50 - e.y1, 23.3, 1.0);  // the cap height of DejaVu Sans at 32 pixels
  double x = 0, y = 0;
  ASSERT_EQ(InbuiltGetCurrentPoint(p.buffer(), &p.style, &x, &y), 1);
  EXPECT_NEAR(x, 10 + 2 * 24.06, 0.2);
  EXPECT_GT(p.Render(true).Sum(), 100);
}

TEST_F(GlyphTest, TextKeepsTheSubPathsBeforeIt) {
  EnginePath text;
  text.Move(10, 50).Text(handle_, 32, "H");
  EnginePath both;
  both.Box(0, 0, 8, 8).Move(10, 50).Text(handle_, 32, "H");
  EXPECT_NEAR(both.Render(true).Sum(), text.Render(true).Sum() + 64, 1);
}

TEST_F(GlyphTest, MultiByteCharactersAndStaleHandles) {
  EnginePath euro;
  euro.Move(0, 40).Text(handle_, 32, "\xE2\x82\xAC");  // U+20AC in three bytes
  EnginePath unknown;
  unknown.Move(0, 40).Text(handle_, 32, "\xE2\x82");   // cut before the 0
  const double euroArea = euro.Render(true).Sum();
  EXPECT_GT(euroArea, 50);
  EXPECT_GT(unknown.Measure(true).ok, 0);
  // A freed handle finds no font, and a new font gets a new handle.
  InbuiltFreeVectorFont(handle_);
  EXPECT_EQ(euro.Measure(true).ok, 0);
  const uint32_t again = InbuiltCreateVectorFont(face_);
  EXPECT_NE(again, handle_);
  handle_ = again;
}

TEST(Utf8Decoder, ValidatesAndStopsAtTheTerminator) {
  struct Case {
    const char* text;
    std::vector<uint32_t> characters;
  } cases[] = {
      {"a\xC3\xA9", {'a', 0xE9}},
      {"\xE2\x82\xAC!", {0x20AC, '!'}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},           // overlong
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // surrogate
      {"\xFF" "a", {0xFFFD, 'a'}},
  };
  for (const Case& k : cases) {
    const char* p = k.text;
    std::vector<uint32_t> got;
    for (uint32_t c; (c = NextUtf8Character(&p)) != 0;) got.push_back(c);
    EXPECT_EQ(got, k.characters) << k.text;
  }
  // A lead byte just before the terminator: the bytes behind it stay unread.
  const char cut[] = {'\xE2', 0, '\x82', '\xAC', 0};
  const char* p = cut;
  EXPECT_EQ(NextUtf8Character(&p), 0xFFFDu);
  EXPECT_EQ(NextUtf8Character(&p), 0u);
  EXPECT_EQ(p, cut + 1);
}

}  // namespace
}  // namespace ov::test
