/*
 * Decides whether drawing goes to the display adapter and packs the bitmap's placement and the
 * display's state into flags. A destination in video memory is what brings the display state into
 * play. Drawing flags and copy flags number their bits differently, so the two kinds cannot be
 * exchanged.
 */
#include "graphics/adapter_drawing.h"

#include "graphics/geometry.h"

namespace ov {

namespace {

// The destination is the current display's output bitmap, drawn without
// double buffering.
bool IsUnbufferedOutput(const BitmapHandle* dest, const DisplayDrawState& state) {
  return state.outputBitmap == dest && !state.doubleBuffered;
}
bool DrawsToMaskOrAlpha(const DisplayDrawState& state) {
  return state.outputMode == OUTPUTMODE_MASK || state.outputMode == OUTPUTMODE_ALPHA;
}

}  // namespace

bool IsVideoInVideoMemory(const BitmapHandle* bitmap) {
  return bitmap && bitmap->videoFlag && GetBitmapAttr(bitmap, BMATTR_VIDEO_IN_SOFTWARE) == 0;
}

bool AdapterDraws(const BitmapHandle* dest, uint32_t capability) {
  // Video memory settles the answer without consulting the capability.
  if (IsVideoInVideoMemory(dest)) return true;
  const DisplayAdapter* a = ActiveDisplayAdapter();
  // One matching bit is enough when several capabilities are passed.
  return a && (a->flags & ADAPTERFLAG_OWNS_BITMAPS) && (a->bltCapabilities & capability);
}

uint32_t AdapterDrawFlags(const BitmapHandle* dest) {
  const bool video = IsVideoInVideoMemory(dest);
  uint32_t flags = video ? 2 : 1;
  if (video) {
    const DisplayDrawState state = CurrentDisplayDrawState();
    // Possible results are 1, 2 and 6.
    if (IsUnbufferedOutput(dest, state) && DrawsToMaskOrAlpha(state)) flags += 4;
  }
  return flags;
}

// Takes the result of AdapterDrawFlags: only 6, mask or alpha output, leaves the colour
// unconverted.
uint32_t AdapterDrawColour(uint32_t colour, uint32_t flags) { return flags < 4 ? AdapterColor(colour) : colour; }

uint32_t AdapterBltFlags(const BitmapHandle* source, const BitmapHandle* dest) {
  const bool video = IsVideoInVideoMemory(dest);
  uint32_t flags = video ? 4 : 2;
  if (source && source->videoFlag) {
    flags += 1;
    if (source->adapterWord == 0) flags += 8;
  }
  if (video) {
    const DisplayDrawState state = CurrentDisplayDrawState();
    if (state.outputBitmap == dest) {
      if (!state.doubleBuffered && state.selectionMode == SELMODE_COMBO) flags += 8;
      if (DrawsToMaskOrAlpha(state)) flags += 16;
    }
  }
  return flags;
}

// Gives 2, 4 or 20; no source is involved, so its bits do not appear.
uint32_t AdapterMaskedBltFlags(const BitmapHandle* dest) {
  const bool video = IsVideoInVideoMemory(dest);
  uint32_t flags = video ? 4 : 2;
  if (video) {
    const DisplayDrawState state = CurrentDisplayDrawState();
    if (IsUnbufferedOutput(dest, state) && DrawsToMaskOrAlpha(state)) flags += 16;
  }
  return flags;
}

}  // namespace ov
