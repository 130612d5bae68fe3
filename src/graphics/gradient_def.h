// The gradient definition shared by gradient brushes and pictures, display
// backgrounds and the fill styles of the draw group, and the one entry that
// renders it into a bitmap.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

enum GradientType : uint32_t {
  GRADIENT_LINEAR = 2,
  GRADIENT_RADIAL = 3,
  GRADIENT_CONICAL = 4,
};

inline constexpr int32_t kMaxGradientStops = 64;

struct GradientColorStop {
  uint32_t colour;  // ARGB
  double position;  // 0..1
};

struct GradientDef {
  uint32_t type;             // GradientType
  uint32_t startColour;      // ARGB
  uint32_t endColour;        // ARGB
  uint32_t stopCount;        // 0 (start and end colour) or 2..64
  int32_t angle;             // degrees, linear and conical
  GradientColorStop stops[kMaxGradientStops];
  double centreX, centreY;   // 0..1
  double balance;            // 0..1
  double border;             // 0..1
};

// Type linear, centre 0.5/0.5, balance 0.5, border 0; the rest is kept.
void InitGradientSettings(GradientDef* def);

// Fills the rectangle of the bitmap with the gradient through the gradient
// renderer that the picture subsystem installs; without one nothing is drawn.
using GradientRenderer = void (*)(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                                  const GradientDef* def);
void SetGradientRenderer(GradientRenderer renderer);
void DrawGradient(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, const GradientDef* def);

}  // namespace ov
