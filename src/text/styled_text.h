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

// One run drawn into a block: pixels 0x00RRGGBB and an opacity per pixel;
// (left, top) is the block's place relative to the run's top-left corner.
struct TextBlock {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint32_t> colour;
  std::vector<uint8_t> opacity;
  bool anyTranslucent = false;
};

int32_t RenderStyledRun(const char* text, int32_t length, int32_t encoding, const TextStyle* style, TextBlock* out);

}  // namespace ov
