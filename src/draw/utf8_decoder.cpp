/*
 * Decodes one character per call: the lead byte picks the sequence length and the smallest legal
 * value, continuation bytes add six bits each, and the range check comes last.
 */
#include "draw/utf8_decoder.h"

namespace ov {

uint32_t NextUtf8Character(const char** text) {
  const auto* p = reinterpret_cast<const uint8_t*>(*text);
  const uint32_t lead = p[0];
  if (lead == 0) return 0;
  if (lead < 0x80) {
    ++*text;
    return lead;
  }
  int32_t extra;
  uint32_t value, minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    ++*text;
    return kReplacementCharacter;
  }
  for (int32_t i = 1; i <= extra; ++i) {
    // The terminator is no continuation byte, so the loop stops on it.
    if ((p[i] & 0xC0) != 0x80) {
      ++*text;
      return kReplacementCharacter;
    }
    value = (value << 6) | (p[i] & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80, so only the C0 is skipped
  // and U+FFFD returned.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++*text;
    return kReplacementCharacter;
  }
  *text += extra + 1;
  return value;
}

}  // namespace ov
