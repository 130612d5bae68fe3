// Colour gradients into pixels: linear, radial and conical, with two colours
// or up to 64 colour stops. Plain two-colour linear gradients take an
// integer renderer; all others give each pixel a 16.16 position that the
// gradient colour lookup of the graphics core turns into a colour.
#pragma once

#include <cstdint>

#include "core/player_records.h"
#include "graphics/bitmap.h"

namespace ov {

// The gradient kinds of a gradient definition (GradientSettings::style).
enum GradientKind : int32_t {
  GRADIENT_LINEAR = 2,
  GRADIENT_RADIAL = 3,
  GRADIENT_CONICAL = 4,
};

struct GradientRequest {
  void* pixels;           // the buffer's first pixel
  int32_t bytesPerPixel;  // 2 or 4; others draw nothing
  int32_t format;
  int32_t x;  // the rectangle in the buffer
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t rowLength;  // pixels
  const GradientSettings* gradient;
};

// Overwrites the rectangle; the caller keeps it inside the buffer.
void RenderGradient(const GradientRequest& request);

// Fills a rectangle of a bitmap (clipped to it). A null bitmap is reported
// on the console; a bitmap that cannot be locked draws nothing.
void DrawGradient(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                  const GradientSettings& gradient);

}  // namespace ov
