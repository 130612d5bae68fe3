// Text in a style: measured with what bold, italic, shadow and edge add,
// and drawn into one block image (colour plus mask or alpha).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/kernels/pixel_layouts.h"
#include "text/fonts/font_record.h"

namespace ov {

struct TextStyle;

struct StyledExtent {
  TextExtentInfo font;  // the engine's measures, widened by bold and italic
  int32_t boxWidth;     // max(advance, maxX + 1)
  int32_t topExt, bottomExt, leftExt, rightExt;
};

int32_t MeasureStyledText(const char* text, int32_t length, int32_t encoding, StyledExtent* out,
                          const TextStyle* style);
// The same for the piece text[from, to) of a text laid out piece by piece
// from `from` on: the prefix keeps what its glyphs measured.
int32_t MeasureStyledPiece(TextPrefixExtent* prefix, const char* text, size_t from, size_t to, int32_t encoding,
                           StyledExtent* out, const TextStyle* style);

// The block the runs of a text are drawn into, one after the other: the
// colour of each pixel (RGB in a 24- or 32-bit pixel format, which holds
// it exactly: the finished bitmap itself where it can) and its opacity,
// a byte (an alpha channel) or, for blocks whose every pixel is either
// transparent or opaque, a bit (a mask). Fresh, both are zero.
struct TextCanvas {
  int32_t width = 0, height = 0;
  uint8_t* pixels = nullptr;
  intptr_t pixelRowBytes = 0;
  int32_t format = PIXFMT_ARGB32;
  uint8_t* opacity = nullptr;
  intptr_t opacityRowBytes = 0;
  bool opacityBits = false;
  bool anyTranslucent = false;  // a pixel drawn was left less than opaque
  bool anyCleared = false;      // one was left transparent, its colour not black

  uint32_t Colour(int32_t x, int32_t y) const {
    const uint8_t* p = pixels + y * pixelRowBytes;
    if (IsPixelFormat32(format)) return PixelFromNative32(format, reinterpret_cast<const uint32_t*>(p)[x]) & 0xFFFFFF;
    p += x * 3;
    return format == PIXFMT_RGB24 ? (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]
                                  : (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
  void SetColour(int32_t x, int32_t y, uint32_t rgb) {
    uint8_t* p = pixels + y * pixelRowBytes;
    if (IsPixelFormat32(format)) {
      reinterpret_cast<uint32_t*>(p)[x] = PixelToNative32(format, rgb);
      return;
    }
    p += x * 3;
    const bool rgbOrder = format == PIXFMT_RGB24;
    p[0] = static_cast<uint8_t>(rgbOrder ? rgb >> 16 : rgb);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgbOrder ? rgb : rgb >> 16);
  }
  uint8_t Opacity(int32_t x, int32_t y) const {
    const uint8_t* row = opacity + y * opacityRowBytes;
    if (!opacityBits) return row[x];
    return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  }
  void SetOpacity(int32_t x, int32_t y, uint8_t value) {
    uint8_t* row = opacity + y * opacityRowBytes;
    if (!opacityBits) row[x] = value;
    else if (value) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    else row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
};

// The opacity a pixel is left with when something of `opacity` is laid
// over `under` with `coverage` (both 0 to 255): it takes the place of what
// lies beneath in proportion to its coverage.
constexpr uint8_t LaidOpacity(uint32_t under, uint32_t coverage, uint32_t opacity) {
  return static_cast<uint8_t>((under * (255 - coverage) + coverage * opacity) / 255);
}

// Draws a run into the canvas, its block (StyledRunBox) with its top-left
// corner at (x, y); what falls outside the canvas is cut. Shadow, edge and
// glyphs each take the place of what lies beneath them, that of the runs
// drawn before too. `measured`, when given, is what MeasureStyledText
// answers for the run. ERR_MEM, or ERR_USERABORT when the user stopped the
// run midway (a run of a large picture takes seconds).
int32_t RenderStyledRun(const char* text, int32_t length, int32_t encoding, const TextStyle* style,
                        const StyledExtent* measured, TextCanvas* canvas, int64_t x, int64_t y);
// Whether a run leaves every pixel it draws opaque (it draws nothing
// translucent, nor any partial coverage): a canvas of such runs only needs
// a bit of opacity a pixel.
bool RunDrawsWhole(const TextStyle* style, FontRecord* font);

// Where a measured run's block lies from the run's origin, and the x at
// which its glyphs are drawn into it.
struct RunBox {
  int32_t left, top, width, height;
  int32_t glyphX;
};
RunBox StyledRunBox(const StyledExtent& measured, FontRecord* font);
// Where the run's block ends right of its origin, however far: the box
// above is cut at the widest picture, which nothing larger could show.
int64_t StyledRunRight(const StyledExtent& measured);
// A run whose block is its glyphs alone in one opaque colour: no shadow,
// edge or drawn underline, and no smeared or sheared one-bit glyphs.
bool IsPlainRun(const TextStyle* style, FontRecord* font);
// The glyphs of a run as coverage (0 to 255; one-bit glyphs 0 or 255), its
// block's width by font height + 1, drawn at glyphX: each row y of it is
// handed to lay(y, row) in turn. ERR_MEM, or ERR_USERABORT when the user's
// stop ended it between rows.
int32_t LayRunGlyphCoverage(const char* text, int32_t length, int32_t encoding, const TextStyle* style,
                            FontRecord* font, int32_t width, int32_t glyphX,
                            const std::function<void(int32_t, const uint8_t*)>& lay);

}  // namespace ov
