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

// One run drawn into a block: pixels 0x00RRGGBB and an opacity per pixel;
// (left, top) is the block's place relative to the run's top-left corner.
struct TextBlock {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint32_t> colour;
  std::vector<uint8_t> opacity;
  bool anyTranslucent = false;
};

// `measured`, when given, is what MeasureStyledText answers for the run.
int32_t RenderStyledRun(const char* text, int32_t length, int32_t encoding, const TextStyle* style,
                        const StyledExtent* measured, TextBlock* out);

// Where a measured run's block lies from the run's origin, and the x at
// which its glyphs are drawn into it.
struct RunBox {
  int32_t left, top, width, height;
  int32_t glyphX;
};
RunBox StyledRunBox(const StyledExtent& measured, FontRecord* font);
// A run whose block is its glyphs alone in one opaque colour: no shadow,
// edge or drawn underline, and no smeared or sheared one-bit glyphs.
bool IsPlainRun(const TextStyle* style, FontRecord* font);
// The glyphs of a run as coverage (0 to 255; one-bit glyphs 0 or 255), its
// block's width by font height + 1, drawn at glyphX; ERR_MEM.
int32_t RunGlyphCoverage(const char* text, int32_t length, int32_t encoding, const TextStyle* style, FontRecord* font,
                         int32_t width, int32_t glyphX, std::vector<uint8_t>* out);

}  // namespace ov
