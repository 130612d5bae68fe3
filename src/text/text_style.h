// The current text style: style flags, colours, shadow and edge settings
// and the current font. Every text item copies it when it is made.
#pragma once

#include <cstdint>

namespace ov {

struct FontRecord;

enum TextStyleFlag : int32_t {
  TEXTSTYLE_NORMAL = 1,
  TEXTSTYLE_BOLD = 2,
  TEXTSTYLE_ITALIC = 4,
  TEXTSTYLE_UNDERLINED = 8,
  TEXTSTYLE_ANTIALIAS = 16,
  TEXTSTYLE_SHADOW = 32,
  TEXTSTYLE_EDGE = 64,
};

struct TextStyle {
  int32_t style;
  int32_t color;
  int32_t shadowColor;
  int32_t edgeColor;
  int32_t shadowSize;
  int32_t shadowDir;
  int32_t edgeSize;
  FontRecord* font;
};

TextStyle* GetTextStyle();
FontRecord* GetCurrentFont();
void ResetTextStyle();
void ClampTextStyle(TextStyle* style);
int32_t GetDefaultEncoding();
void SetDefaultEncodingValue(int32_t encoding);

}  // namespace ov
