// The contrast step of the contrast filter: each pixel's value (brightness
// in HSV) is pushed along a sine curve away from (sharpen) or towards the
// middle grey, keeping hue and saturation.
#pragma once

#include <cstdint>

namespace ov {

// sign +1 raises the contrast, -1 lowers it; the channels are replaced.
void ContrastPixel(int32_t sign, uint8_t& red, uint8_t& green, uint8_t& blue);

// ContrastPixel over a locked rectangle of 2- or 4-byte pixels of the format.
// True when any pixel changed: repeated passes reach a picture they no
// longer change, and every further pass would give it again.
bool ContrastPixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                      int32_t sign);
bool ContrastPixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                      int32_t sign);

}  // namespace ov
