// How drawing primitives hand work to the display adapter: which bitmaps go
// there, and the flags and colours the adapter expects.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/display_adapter.h"

namespace ov {

// A video bitmap whose pixels live in video memory.
bool IsVideoInVideoMemory(const BitmapHandle* bitmap);

// The drawing path for a pixel bitmap: the adapter takes it when it is a video
// bitmap in video memory, or when the adapter owns all bitmaps and declares
// the capability (BLTCAP_*); otherwise the software kernels do.
bool AdapterDraws(const BitmapHandle* dest, uint32_t capability);

// Flags and colour for the adapter's RectFill, Line and WritePixel.
uint32_t AdapterDrawFlags(const BitmapHandle* dest);
uint32_t AdapterDrawColour(uint32_t colour, uint32_t flags);

// Flags for the adapter's BltBitMap: plain copies, and masked or alpha copies.
uint32_t AdapterBltFlags(const BitmapHandle* source, const BitmapHandle* dest);
uint32_t AdapterMaskedBltFlags(const BitmapHandle* dest);

}  // namespace ov
