// Text in a style: measured with what bold, italic, shadow and edge add,
// and drawn into one block image (colour plus mask or alpha).
#pragma once

#include <cstdint>
#include <vector>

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

// The block the runs of a text are drawn into, one after the other: pixels
// 0x00RRGGBB and an opacity per pixel.
struct TextCanvas {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> colour;
  std::vector<uint8_t> opacity;
  bool anyTranslucent = false;  // a pixel drawn was left less than opaque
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
// answers for the run.
int32_t RenderStyledRun(const char* text, int32_t length, int32_t encoding, const TextStyle* style,
                        const StyledExtent* measured, TextCanvas* canvas, int64_t x, int64_t y);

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
// block's width by font height + 1, drawn at glyphX; ERR_MEM.
int32_t RunGlyphCoverage(const char* text, int32_t length, int32_t encoding, const TextStyle* style, FontRecord* font,
                         int32_t width, int32_t glyphX, std::vector<uint8_t>* out);

}  // namespace ov
