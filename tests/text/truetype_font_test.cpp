// TrueType faces from memory and from files: sizing, names, kerning and
// the glyph cache.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

// A line laid out word by word measures each piece from the line's start
// through the prefix: every piece must measure what measuring it whole
// gives, kerned pairs, blanks, bold, a scale, a glyph the face lacks and
// UTF-8 (decoded pieces are measured whole) included.
TEST_F(TrueTypeFaces, PiecesMeasuredThroughThePrefixMeasureAsWhole) {
  struct Case {
    const char* text;
    int32_t style, encoding;
    double scale;
  };
  const Case cases[] = {
      {"AVAVA To Wave, yet jumps.", TEXTSTYLE_ANTIALIAS, ENCODING_ISO8859_1, 1.0},
      {" AV  T.y  ", 0, ENCODING_ISO8859_1, 1.0},
      {"WAV fjord AT", TEXTSTYLE_ANTIALIAS | TEXTSTYLE_BOLD | TEXTSTYLE_ITALIC, ENCODING_ISO8859_1, 1.0},
      {"AV To \xC5gjy\x01 LT", TEXTSTYLE_ANTIALIAS, ENCODING_ISO8859_1, 1.7},
      {"To AV \xC3\x85ngstr\xC3\xB6m AV", TEXTSTYLE_ANTIALIAS, ENCODING_UTF8, 1.0},
      {"AV \xFF\xFE To", 0, ENCODING_UTF8, 1.0},
  };
  FontRecord* font = NewFontRecord();
  ASSERT_EQ(OpenTrueTypeFace("Bitstream Vera Sans", 20, 1, font), 1);
  for (const Case& c : cases) {
    font->scaleX = font->scaleY = c.scale;
    TrueTypeSetScale(font, c.scale, c.scale);
    const size_t n = std::strlen(c.text);
    for (size_t from = 0; from < n; from += 3) {
      TextPrefixExtent prefix;
      for (size_t to = from; to <= n; ++to) {
        TextExtentInfo piece{}, whole{};
        FontPrefixExtent(&prefix, font, c.text, from, to, c.style, c.encoding, &piece);
        FontTextExtent(font, c.text + from, static_cast<int32_t>(to - from), c.style, c.encoding, &whole);
        const auto fields = [](const TextExtentInfo& e) {
          return std::vector<int32_t>{e.width, e.height, e.minX, e.maxX, e.minY, e.maxY};
        };
        EXPECT_EQ(fields(piece), fields(whole)) << c.text << " [" << from << ", " << to << ")";
      }
    }
  }
  CloseFontRecord(font);
}

}  // namespace
}  // namespace ov
