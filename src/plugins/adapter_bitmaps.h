// Video bitmaps of a display-adapter plugin: the record the bitmap layer
// calls the adapter through, made from the plugin's exports and words;
// creating video bitmaps from ARGB pixels, from bitmaps, or as scaled or
// transformed copies; and reading them back into ordinary bitmaps.
#pragma once

#include <cstdint>

#include "graphics/display_adapter.h"
#include "orvella/plugin.h"

namespace ov {

struct BitmapHandle;

// What CreateBitmap with CREATEBITMAP_VIDEO hands the adapter. Zero-filled by
// the caller, which fills only what its request needs.
struct VideoBitmapSource {
  const void* source;         // a BitmapHandle, or with argb an array of 0xAARRGGBB words
  const BitmapHandle* mask;   // or null
  const BitmapHandle* alpha;  // or null
  int32_t argb;
  int32_t width;              // of the source (scaling and transforms: the source size)
  int32_t height;
  int32_t mode;               // smoothing of scaling and transforms
  const double* matrix;       // four numbers, with transform
  int32_t transform;
  int32_t scale;
  const void* display;        // whose adapter handle goes with the request, or null
};

// Tags of AllocVideoBitMap and ReadVideoPixels.
inline constexpr uint32_t VIDEOTAG_PIXELS = 1;      // ARGB array or source adapter bitmap; ReadVideoPixels: &alpha word
inline constexpr uint32_t VIDEOTAG_WIDTH = 2;       // ReadVideoPixels: &pixel format word
inline constexpr uint32_t VIDEOTAG_HEIGHT = 3;
inline constexpr uint32_t VIDEOTAG_MODE = 4;
inline constexpr uint32_t VIDEOTAG_MATRIX = 5;
inline constexpr uint32_t VIDEOTAG_DISPLAY = 6;
// Flags AllocVideoBitMap receives beside the caller's.
inline constexpr uint32_t VIDEOFLAG_ALPHA = 1;       // the pixels carry alpha
inline constexpr uint32_t VIDEOFLAG_FROM_VIDEO = 2;  // tag 1 is one of the adapter's own bitmaps

// The record of a display-adapter plugin: its words, its exports (each call
// honours the plugin's call mode through the record's call mode) and the
// video-bitmap functions below. The display code installs it with
// SetActiveDisplayAdapter once the plugin is made the adapter.
void FillDisplayAdapterRecord(const PluginInfo* info, DisplayAdapter* record);

// The adapter's video bitmap for the source (AllocVideoBitMap), or null.
void* CreateAdapterVideoBitmap(int32_t width, int32_t height, uint32_t flags, uintptr_t* adapterWord,
                               const VideoBitmapSource* source);

// An ARGB array straight into a video bitmap. Transparency mode 0 uploads a
// copy whose alpha bytes come from the alpha channel (which is then deleted
// and cleared), else from the key colour (-1: opaque); mode 1 uploads the
// array opaque, any other mode with its alpha. 0 with the bitmap; 0 with
// fallback set and no bitmap when the adapter lets a failed video bitmap
// fall back to an ordinary one; else ERR_BITMAP (ERR_MEM for the copy).
int32_t PixelsToBitmap(const uint32_t* array, int64_t keyColour, int32_t width, int32_t height, int32_t rowLength,
                       int32_t transparencyMode, const void* display, BitmapHandle** outBitmap,
                       BitmapHandle** inOutAlpha, int32_t* outFallback);

// Reads the video bitmap back into the software bitmap's pixels (converted to
// its format) and, when the adapter reports alpha, into a new alpha channel.
int32_t ReadVideoBitmapPixels(const BitmapHandle* video, BitmapHandle* dest, int32_t width, int32_t height,
                              BitmapHandle** outAlpha);

// Pixels of the adapter's ReadVideoPixels back to it; and the call itself,
// with the adapter filling the alpha and pixel-format words (null when no
// adapter answers).
void AdapterFreeVideoPixels(void* pixels);
void* AdapterReadVideoPixels(const BitmapHandle* video, uint32_t* alphaWord, uint32_t* formatWord);

}  // namespace ov
