// TrueType faces from memory and from files: sizing, names, kerning and
// the glyph cache.
#include <gtest/gtest.h>

#include "text/fonts/font_layer.h"
#include "text/fonts/truetype_font.h"
#include "text/text_style.h"

namespace ov {
namespace {

class TrueTypeFaces : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TrueTypeInit(), 0); }
  void TearDown() override { TrueTypeShutdown(); }
};

TEST_F(TrueTypeFaces, OpensBuiltInAndFileFaces) {
  struct Case {
    const char* name;
    const char* face;
  };
  const Case cases[] = {
      {"Bitstream Vera Sans", "Bitstream Vera Sans"},
      {"bitstream vera serif", "Bitstream Vera Serif"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "DejaVu Sans Bold"},
  };
  for (const Case& c : cases) {
    FontRecord* font = NewFontRecord();
    ASSERT_EQ(OpenTrueTypeFace(c.name, 20, 1, font), 1) << c.name;
    EXPECT_STREQ(font->faceName, c.face);
    EXPECT_EQ(font->height, 20);
    EXPECT_EQ(font->kind, FONTKIND_TRUETYPE);
    // The tallest glyphs fill about the asked size.
    TextExtentInfo e{};
    TrueTypeTextExtent(font, "\xC5gjy|", 5, 0, ENCODING_ISO8859_1, &e);
    EXPECT_NEAR(e.maxY - e.minY, 20, 2) << c.name;
    CloseFontRecord(font);
  }
  FontRecord* font = NewFontRecord();
  EXPECT_EQ(OpenTrueTypeFace("/nonexistent/x.ttf", 20, 1, font), 0);
  EXPECT_EQ(OpenTrueTypeFace("Not A Face", 20, 1, font), 0);
  CloseFontRecord(font);
}

TEST_F(TrueTypeFaces, KerningNarrowsAKnownPair) {
  FontRecord* font = NewFontRecord();
  ASSERT_EQ(OpenTrueTypeFace("Bitstream Vera Sans", 40, 1, font), 1);
  TextExtentInfo pair{}, a{}, v{};
  TrueTypeTextExtent(font, "AV", 2, 0, 0, &pair);
  TrueTypeTextExtent(font, "A", 1, 0, 0, &a);
  TrueTypeTextExtent(font, "V", 1, 0, 0, &v);
  const int32_t kern = TrueTypeKerning(font, "AV", 0, 0);
  EXPECT_LT(kern, 0);
  EXPECT_LT(pair.width, a.width + v.width);
  EXPECT_EQ(TrueTypeKerning(font, "AVA", 0, 0), 0);
  // A blank adds its advance but no ink.
  TextExtentInfo blank{};
  TrueTypeTextExtent(font, " ", 1, 0, 0, &blank);
  EXPECT_GT(blank.width, 0);
  EXPECT_EQ(blank.minX, 0);
  EXPECT_EQ(blank.maxX, 0);
  // The cached glyphs measure as the first rendering did.
  TextExtentInfo again{};
  TrueTypeTextExtent(font, "AV", 2, 0, 0, &again);
  EXPECT_EQ(again.width, pair.width);
  TrueTypeFreeGlyphCache(font);
  TrueTypeTextExtent(font, "AV", 2, TEXTSTYLE_BOLD, 0, &again);
  EXPECT_GE(again.width, pair.width);
  CloseFontRecord(font);
}

}  // namespace
}  // namespace ov
