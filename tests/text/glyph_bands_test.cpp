// Large anti-aliased glyphs rendered a band of rows at a time: the very
// bitmap of FreeType's one call for the three built-in faces, at every band
// height (a band of one row cuts the glyph at each row), plain, bold,
// slanted and stretched as text objects stretch them, and a stop between
// two bands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include "text/fonts/glyph_bands.h"

namespace ov {
namespace {

enum Style { kPlain, kBold, kSlanted };

class GlyphBands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library_), 0); }
  void TearDown() override {
    for (FT_Face f : faces_) FT_Done_Face(f);
    FT_Done_FreeType(library_);
  }

  FT_Face Open(const char* file) {
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(library_, (std::string(OVT_VERA_DIR) + "/" + file).c_str(), 0, &face), 0) << file;
    if (face) faces_.push_back(face);
    return face;
  }

  // The glyph's outline as the player loads it.
  static bool Load(FT_Face face, uint32_t code, Style style) {
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_AUTOHINT)) return false;
    if (style == kBold) FT_GlyphSlot_Embolden(face->glyph);
    if (style == kSlanted) {
      FT_Matrix shear{0x10000, 0x6000, 0, 0x10000};
      FT_Outline_Transform(&face->glyph->outline, &shear);
    }
    return true;
  }

  static std::vector<FT_Vector> Points(FT_GlyphSlot slot) {
    return {slot->outline.points, slot->outline.points + slot->outline.n_points};
  }

  // Renders the glyph in one call and in bands of `bandRows`, and expects
  // the two the same (or both to fail).
  static void ExpectSameAsOneCall(FT_Face face, uint32_t code, Style style, int32_t bandRows) {
    SCOPED_TRACE(testing::Message() << face->family_name << " " << code << " style " << style << " ppem "
                                    << face->size->metrics.y_ppem << " bands of " << bandRows);
    ASSERT_TRUE(Load(face, code, style));
    const bool whole = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    const FT_Bitmap& w = face->glyph->bitmap;
    const std::vector<int64_t> shape{w.width, w.rows, w.pitch, w.pixel_mode, w.num_grays, face->glyph->bitmap_left,
                                     face->glyph->bitmap_top};
    const std::vector<uint8_t> pixels =
        whole && w.buffer ? std::vector<uint8_t>(w.buffer, w.buffer + size_t{w.rows} * w.width) : std::vector<uint8_t>{};
    ASSERT_TRUE(Load(face, code, style));
    const std::vector<FT_Vector> before = Points(face->glyph);
    FT_Glyph glyph = nullptr;
    const BandedRender r = RenderGlyphInBands(face->glyph, bandRows, [] { return false; }, &glyph);
    const std::vector<FT_Vector> after = Points(face->glyph);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin(), after.end(),
                           [](FT_Vector a, FT_Vector b) { return a.x == b.x && a.y == b.y; }));
    if (!whole) {
      EXPECT_EQ(r, BandedRender::kFailed);
      EXPECT_EQ(glyph, nullptr);
      return;
    }
    ASSERT_EQ(r, BandedRender::kRendered);
    const FT_BitmapGlyph g = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap& b = g->bitmap;
    EXPECT_EQ((std::vector<int64_t>{b.width, b.rows, b.pitch, b.pixel_mode, b.num_grays, g->left, g->top}), shape);
    EXPECT_TRUE(b.rows * b.width == pixels.size() &&
                (pixels.empty() || std::memcmp(b.buffer, pixels.data(), pixels.size()) == 0));
    FT_Done_Glyph(glyph);
  }

  FT_Library library_ = nullptr;
  std::vector<FT_Face> faces_;
};

constexpr const char* kFaces[] = {"Vera.ttf", "VeraSe.ttf", "VeraMono.ttf"};

// Every glyph of Latin-1 at small sizes, cut into bands of one row and up.
TEST_F(GlyphBands, EveryGlyphAtSmallSizesMatchesOneCall) {
  struct Case {
    int ppem;
    std::vector<int32_t> bands;
  };
  const Case cases[] = {{7, {1, 2}}, {23, {1, 5}}, {120, {1, 7, 64}}};
  for (const char* file : kFaces) {
    FT_Face face = Open(file);
    ASSERT_NE(face, nullptr);
    for (const Case& c : cases) {
      ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, c.ppem), 0);
      for (uint32_t code = 33; code <= 255; ++code)
        for (Style style : {kPlain, kBold, kSlanted})
          for (int32_t band : c.bands) ExpectSameAsOneCall(face, code, style, band);
    }
  }
}

// Glyphs of thousands of pixels, reaching below the baseline and left of
// the pen, stretched as text objects stretch them, in the bands the player
// chooses and in bands that cut them at other rows.
TEST_F(GlyphBands, LargeGlyphsMatchOneCall) {
  struct Case {
    int ppem;
    double sx, sy;
    const char* text;
    bool banded;  // the player renders them in bands
  };
  const Case cases[] = {
      {2500, 1, 1, "Wg@j%\xC5", true},
      {1500, 4.5, 0.35, "Wg", false},
      {120, 1.5, 23, "Wf", true},
      {6000, 1, 1, "Q", true},
      {60000, 1, 1, "W", false},  // beyond FreeType's 16-bit coordinates: fails either way
  };
  for (const char* file : kFaces) {
    FT_Face face = Open(file);
    ASSERT_NE(face, nullptr);
    for (const Case& c : cases) {
      ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, c.ppem), 0);
      FT_Matrix m{static_cast<FT_Fixed>(c.sx * 65536), 0, 0, static_cast<FT_Fixed>(c.sy * 65536)};
      FT_Set_Transform(face, &m, nullptr);
      for (const char* p = c.text; *p; ++p) {
        const auto code = static_cast<uint8_t>(*p);
        const Style style = p == c.text ? kPlain : p[1] ? kBold : kSlanted;
        ASSERT_TRUE(Load(face, code, style));
        const int32_t chosen = GlyphBandRows(face->glyph);
        if (c.banded) {
          EXPECT_GT(chosen, 0) << code;
        }
        for (int32_t band : {chosen, 997, 61})
          if (band > 0) ExpectSameAsOneCall(face, code, style, band);

      }
    }
    FT_Set_Transform(face, nullptr, nullptr);
  }
}

// Ordinary text keeps FreeType's one call: a band holds the whole glyph.
TEST_F(GlyphBands, OrdinaryGlyphsRenderInOneCall) {
  for (const char* file : kFaces) {
    FT_Face face = Open(file);
    ASSERT_NE(face, nullptr);
    for (int ppem : {8, 12, 24, 72, 200}) {
      ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, ppem), 0);
      for (uint32_t code = 33; code <= 255; ++code)
        for (Style style : {kPlain, kBold, kSlanted}) {
          ASSERT_TRUE(Load(face, code, style));
          EXPECT_EQ(GlyphBandRows(face->glyph), 0) << file << " " << ppem << " " << code;
        }
    }
  }
}

int g_bandsLeft = 0;

// Asked before each band, the stop ends the rendering: nothing is made and
// the outline is as it was.
TEST_F(GlyphBands, StopBetweenBandsLeavesNothing) {
  FT_Face face = Open("Vera.ttf");
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 3000), 0);
  for (int bands : {0, 1, 5}) {
    ASSERT_TRUE(Load(face, 'W', kPlain));
    const std::vector<FT_Vector> before = Points(face->glyph);
    g_bandsLeft = bands;
    FT_Glyph glyph = reinterpret_cast<FT_Glyph>(&g_bandsLeft);
    EXPECT_EQ(RenderGlyphInBands(face->glyph, 100, [] { return g_bandsLeft-- == 0; }, &glyph),
              BandedRender::kStopped);
    EXPECT_EQ(glyph, nullptr);
    EXPECT_EQ(g_bandsLeft, -1) << bands;
    const std::vector<FT_Vector> after = Points(face->glyph);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin(), after.end(),
                           [](FT_Vector a, FT_Vector b) { return a.x == b.x && a.y == b.y; }));
  }
}

}  // namespace
}  // namespace ov
