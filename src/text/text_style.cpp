/*
 * Holds the one current text style and default encoding that the text commands share.
 */
#include "text/text_style.h"

#include <algorithm>

namespace ov {

namespace {
// Starts zeroed; the real defaults apply only after ResetTextStyle.
TextStyle g_style;
int32_t g_encoding = 0;
}  // namespace

TextStyle* GetTextStyle() { return &g_style; }
FontRecord* GetCurrentFont() { return g_style.font; }

void ResetTextStyle() {
  g_style = TextStyle{TEXTSTYLE_NORMAL, 0xFFFFFF, 0, 0x0093DD, 4, 3, 2, nullptr};
  g_encoding = 0;
}

// Sizes are forced into 1 to 64, so 0 becomes 1 and 100 becomes 64; a direction outside 0 to 7
// becomes 3.
void ClampTextStyle(TextStyle* s) {
  s->shadowSize = std::clamp(s->shadowSize, 1, 64);
  s->edgeSize = std::clamp(s->edgeSize, 1, 64);
  // Negative directions too: the direction indexes tables.
  if (static_cast<uint32_t>(s->shadowDir) >= 8) s->shadowDir = 3;
}

int32_t GetDefaultEncoding() { return g_encoding; }
void SetDefaultEncodingValue(int32_t encoding) { g_encoding = encoding; }

}  // namespace ov
