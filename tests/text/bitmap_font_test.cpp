// The disk-font files as the loader checks them, the measures of the
// built-in face and of a proportional font, and UTF-8 decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/plane_access.h"
#include "text/fonts/bitmap_font.h"
#include "text/fonts/font_layer.h"

namespace ov {
namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

std::vector<uint8_t> Contents(std::initializer_list<std::pair<const char*, int>> entries) {
  std::vector<uint8_t> b(4 + entries.size() * 260, 0);
  Put16(b, 0, 0x0F00);
  Put16(b, 2, static_cast<uint32_t>(entries.size()));
  size_t at = 4;
  for (auto [name, size] : entries) {
    std::memcpy(&b[at], name, std::strlen(name));
    Put16(b, at + 256, size);
    at += 260;
  }
  return b;
}

// A proportional font of the characters 'a' and 'b' (and the fallback):
// 'a' a 3-pixel bar, 'b' a 2-pixel bar kerned one pixel left; 4 rows,
// baseline 3, modulo 2.
struct SizeFile {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(200, 0);
  SizeFile() {
    Put16(bytes, 50, 0x0F80);
    Put16(bytes, 110, 4);      // ysize
    bytes[113] = 0x20;         // proportional
    Put16(bytes, 114, 4);      // xsize
    Put16(bytes, 116, 3);      // baseline
    bytes[122] = 'a';
    bytes[123] = 'b';
    Put16(bytes, 128, 2);      // modulo
    Put32(bytes, 124, 150 - 32);  // strip: 4 rows of 2 bytes
    for (int row = 0; row < 4; ++row) bytes[150 + row * 2] = 0xE0 | 0x0C;  // a: bits 0-2, b: bits 4-5
    Put32(bytes, 130, 160 - 32);  // locations
    const uint16_t locs[3][2] = {{0, 3}, {4, 2}, {0, 1}};
    for (int g = 0; g < 3; ++g) {
      Put16(bytes, 160 + g * 4, locs[g][0]);
      Put16(bytes, 162 + g * 4, locs[g][1]);
    }
    Put32(bytes, 134, 172 - 32);  // spaces 4, 3, 2
    Put16(bytes, 172, 4);
    Put16(bytes, 174, 3);
    Put16(bytes, 176, 2);
    Put32(bytes, 138, 178 - 32);  // kerns 0, -1, 0
    Put16(bytes, 178, 0);
    Put16(bytes, 180, 0xFFFF);
    Put16(bytes, 182, 0);
  }
};

TEST(BitmapFontFiles, ContentsEntryOfTheSizeSkippingIncomplete) {
  std::string name;
  auto c = Contents({{"x/6", 6}, {"::incomplete", 8}, {"x/8", 8}});
  ASSERT_TRUE(ParseFontContents(c.data(), c.size(), 8, &name));
  EXPECT_EQ(name, "x/8");
  EXPECT_FALSE(ParseFontContents(c.data(), c.size(), 9, &name));
}

TEST(BitmapFontFiles, ContentsRefusals) {
  std::string name;
  auto c = Contents({{"x/8", 8}});
  auto badId = c;
  Put16(badId, 0, 0x0F03);  // an outline font is listed, never loaded here
  EXPECT_FALSE(ParseFontContents(badId.data(), badId.size(), 8, &name));
  auto shortFile = c;
  shortFile.resize(200);
  EXPECT_FALSE(ParseFontContents(shortFile.data(), shortFile.size(), 8, &name));
  auto unterminated = c;
  std::memset(&unterminated[4], 'a', 256);
  EXPECT_FALSE(ParseFontContents(unterminated.data(), unterminated.size(), 8, &name));
}

TEST(BitmapFontFiles, SizeFileReadAndMeasured) {
  SizeFile f;
  ParsedBitmapFont p;
  ASSERT_TRUE(ParseFontSizeFile(f.bytes.data(), f.bytes.size(), &p));
  EXPECT_EQ(p.header.count, 3);
  EXPECT_EQ(p.header.ysize, 4);
  BitmapFontData d = p.header;
  d.charData = p.strip.data();
  d.charLoc = p.locations.data();
  d.charSpace = p.spaces.data();
  d.charKern = p.kerns.data();
  FontRecord font{};
  font.kind = FONTKIND_BITMAP;
  font.engineData = &d;
  TextExtentInfo e{};
  // "ba": b kerned to -1 covers -1..1, advance -1+3 = 2; a covers 2..5, advance 6.
  BitmapTextExtent(&font, "ba", 2, &e);
  EXPECT_EQ(e.width, 6);
  EXPECT_EQ(e.minX, -1);
  EXPECT_EQ(e.maxX, 5);
  EXPECT_EQ(e.minY, -3);
  EXPECT_EQ(e.maxY, 0);
  // A character outside a..b takes the fallback glyph (space 2).
  BitmapTextExtent(&font, "z", 1, &e);
  EXPECT_EQ(e.width, 2);

  // Drawn into a mask at x 1: b at 0..1, a at 3..5; a glyph left of the
  // mask is cut, never written before it.
  BitmapHandle* mask = CreateMask(nullptr, 16, 4, true, nullptr, 0);
  ASSERT_NE(mask, nullptr);
  BitmapRenderText(&font, nullptr, mask, 1, 0, "ba", 2, ClipRect{0, 0, 16, 4}, -1);
  const PlaneData m = MaskData(mask);
  EXPECT_EQ(m.data[0], 0xDC);
  EXPECT_EQ(m.data[3 * m.bytesPerRow], 0xDC);
  BitmapRenderText(&font, nullptr, mask, -30, 2, "ab", 2, ClipRect{0, 0, 16, 4}, -1);
  DeleteMaskBitmap(mask);
}

TEST(BitmapFontFiles, SizeFileRefusals) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"wrong id", [](std::vector<uint8_t>& b) { Put16(b, 50, 0x0F81); }},
      {"hiChar below loChar", [](std::vector<uint8_t>& b) { b[123] = 'Z'; }},
      {"glyph beyond the strip", [](std::vector<uint8_t>& b) { Put16(b, 164, 15); }},
      {"location table beyond the file", [](std::vector<uint8_t>& b) { Put32(b, 130, 190 - 32); }},
      {"strip beyond the file", [](std::vector<uint8_t>& b) { Put16(b, 128, 40); }},
      {"space table beyond the file", [](std::vector<uint8_t>& b) { Put32(b, 134, 0x7FFFFFF0); }},
      {"no rows", [](std::vector<uint8_t>& b) { Put16(b, 110, 0); }},
      {"glyph wider than the fixed width", [](std::vector<uint8_t>& b) {
         b[113] = 0;
         Put16(b, 162, 5);
       }},
      {"colour strip larger than the file", [](std::vector<uint8_t>& b) {
         b[112] = kBitmapStyleColour;
         Put16(b, 110, 40000);  // rows
         Put16(b, 128, 40000);  // modulo
         b[144] = 0;            // no planes, so no plane data bounds the strip
         Put32(b, 150, 0);      // colour header at the start of the data
       }},
  };
  for (const Case& c : cases) {
    SizeFile f;
    c.spoil(f.bytes);
    ParsedBitmapFont p;
    EXPECT_FALSE(ParseFontSizeFile(f.bytes.data(), f.bytes.size(), &p)) << c.what;
  }
  SizeFile f;
  ParsedBitmapFont p;
  EXPECT_FALSE(ParseFontSizeFile(f.bytes.data(), 100, &p)) << "short header";
}

TEST(TopazFace, MetricsAndFallback) {
  FontRecord* topaz = nullptr;
  ASSERT_EQ(CreateTopazFont(&topaz), 0);
  EXPECT_EQ(topaz->height, 8);
  EXPECT_EQ(topaz->baseline, 6);
  EXPECT_STREQ(topaz->faceName, "topaz");
  TextExtentInfo e{};
  BitmapTextExtent(topaz, "abc", 3, &e);
  EXPECT_EQ(e.width, 24);
  EXPECT_EQ(e.maxX, 23);
  const auto* d = static_cast<const BitmapFontData*>(topaz->engineData);
  EXPECT_EQ(d->count, 225);
  EXPECT_EQ(d->modulo, 188);
  // Control characters below 32 draw as the fallback glyph.
  BitmapHandle* a = CreateMask(nullptr, 8, 8, true, nullptr, 0);
  BitmapHandle* b = CreateMask(nullptr, 8, 8, true, nullptr, 0);
  BitmapRenderText(topaz, nullptr, a, 0, 0, "\x01", 1, ClipRect{0, 0, 8, 8}, -1);
  const BitmapGlyphLoc& fallback = d->charLoc[d->count - 1];
  const BitmapGlyphLoc& space = d->charLoc[0];
  EXPECT_EQ(fallback.offset, space.offset);
  BitmapRenderText(topaz, nullptr, b, 0, 0, "A", 1, ClipRect{0, 0, 8, 8}, -1);
  EXPECT_EQ(MaskData(b).data[0], 0x38);
  EXPECT_EQ(MaskData(a).data[0], 0x00);
  DeleteMaskBitmap(a);
  DeleteMaskBitmap(b);
  FreeTopazFont(topaz);
}

TEST(Utf8Codepoints, DecodesAndFallsBackToBytes) {
  uint32_t buffer[256];
  uint32_t* cps = nullptr;
  int32_t n = 0;
  bool allocated = false;
  const char* text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  ASSERT_TRUE(Utf8ToCodepoints(text, 10, ENCODING_UTF8, buffer, sizeof buffer, &cps, &n, &allocated));
  ASSERT_EQ(n, 4);
  EXPECT_EQ(cps[0], 0x41u);
  EXPECT_EQ(cps[1], 0xE9u);
  EXPECT_EQ(cps[2], 0x20ACu);
  EXPECT_EQ(cps[3], 0x1F600u);
  EXPECT_FALSE(allocated);
  struct Bad {
    const char* text;
    int32_t length;
  };
  for (const Bad& b : {Bad{"\x80", 1}, Bad{"a\xC3", 2}, Bad{"\xFC\x80\x80\x80\x80\x80", 6}, Bad{"\xC3\x41", 2}})
    EXPECT_FALSE(Utf8ToCodepoints(b.text, b.length, ENCODING_UTF8, buffer, sizeof buffer, &cps, &n, &allocated))
        << b.text;
  EXPECT_FALSE(Utf8ToCodepoints("abc", 3, ENCODING_ISO8859_1, buffer, sizeof buffer, &cps, &n, &allocated));
  // A text longer than the buffer gets its own array.
  const std::string longText(300, 'x');
  ASSERT_TRUE(Utf8ToCodepoints(longText.data(), 300, ENCODING_UTF8, buffer, sizeof buffer, &cps, &n, &allocated));
  EXPECT_TRUE(allocated);
  EXPECT_EQ(n, 300);
  FreeCodepoints(cps);
}

}  // namespace
}  // namespace ov
