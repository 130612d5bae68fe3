// Colour gradients into pixels: linear, radial and conical, with two colours
// or up to 64 colour stops. Plain two-colour linear gradients take an
// integer renderer; all others give each pixel a 16.16 position that the
// gradient colour lookup of the graphics core turns into a colour.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/gradient_def.h"

namespace ov {

struct GradientRequest {
  void* pixels;           // the buffer's first pixel
  int32_t bytesPerPixel;  // 2 or 4; others draw nothing
  int32_t format;
  int32_t x;  // the rectangle in the buffer
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t rowLength;  // pixels
  const GradientDef* gradient;
};

// Overwrites the rectangle; the caller keeps it inside the buffer.
void RenderGradient(const GradientRequest& request);

// Fills a rectangle of a bitmap (clipped to it); a bitmap that cannot be
// locked draws nothing. DrawGradient of the graphics core reaches it once
// RegisterGradientRenderer has run (the brush group does so when it opens).
void RenderGradientIntoBitmap(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                              const GradientDef* gradient);
void RegisterGradientRenderer();

}  // namespace ov
