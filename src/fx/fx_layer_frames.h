// Drawing a transition into a layer instead of onto the screen: the work
// picture, mask and alpha channel a layer's displayed view gets for the
// real-time layer mode, the blits and fills into them that keep the screen
// in step, and the clipped copy, screen grab and picture refresh the driver
// uses outside that mode.
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct LayerData;
struct TransitionFxState;
struct ovLayer;

// FxBlitRect flags, combined freely.
enum FxBlitFlag : int32_t {
  FXBLIT_COMBINE_ALT = 1,     // mask copy mode set instead of vanilla copy; alpha combined keeping zeros
  FXBLIT_BLEND = 2,           // pixels through the source mask or alpha channel
  FXBLIT_ERASE = 4,           // no pixels: the rectangle becomes invisible in the work mask or alpha
  FXBLIT_NO_UPDATE = 8,       // the screen is left alone
  FXBLIT_KEEP_COPIES = 16,    // maskCopy and alphaCopy are left alone
  FXBLIT_FORCE_WINDOW = 32,   // copy to the window even when the display scales its output
  FXBLIT_ERASE_VISIBLE = 64,  // with FXBLIT_ERASE: visible instead of invisible
};

void FxBlitRect(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, BitmapHandle* destMask,
                BitmapHandle* destAlpha, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sourceWidth,
                int32_t sourceHeight, int32_t destWidth, int32_t destHeight, const BitmapHandle* sourceMask,
                const BitmapHandle* sourceAlpha, TransitionFxState* state, int32_t flags);

// Drops the layer's shadow and the copies of its pixel-moving filters, which
// composition makes from the work pictures, so that they follow them.
void FxWorkPicturesChanged(ovLayer* layer);

// Fades the shadow and border of the transition's layer, when it has them,
// as the frame of that index (0: the first) shows them: a blending effect
// by its own level, any other by the share of its frames.
void FxFadeDecorations(TransitionFxState* state, int32_t frameIndex);

// Shows a changed rectangle of the transition's layer on the screen.
void FxUpdateLayerRect(TransitionFxState* state, const BitmapHandle* picture, int32_t sx, int32_t sy, int32_t screenX,
                       int32_t screenY, int32_t w, int32_t h, int32_t pictureWidth, int32_t pictureHeight,
                       const BitmapHandle* mask, const BitmapHandle* alpha, int32_t flags);

// Fills a rectangle of the transition's target with a colour (0xAARRGGBB).
void FxFillRect(TransitionFxState* state, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t flags);

// A BltBitmap clipped to both bitmaps, negative positions included.
void FxCopyRect(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx, int32_t dy,
                int32_t w, int32_t h, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                int32_t destHeight);

// Copies a screen rectangle, recomposed from the display's background
// picture and layers, into the bitmap; parts outside the output target are
// left as they were. 0, or ERR_BITMAP when the scratch picture cannot be
// made (nothing is grabbed then).
int32_t FxGrabScreen(TransitionFxState* state, BitmapHandle* dest, int32_t x, int32_t y, int32_t w, int32_t h);

// Recomposes the old picture (bit 1) when the output target's layers
// changed, and the new picture (bit 2) when those of the emulated background
// changed; answers the bits it refreshed.
int32_t FxRefreshImages(TransitionFxState* state, int32_t which);

// Copies of the pictures the layer's displayed view shows (filtered, unless
// a filter moves pixels), cut to the part a part view shows; the copies are
// the caller's, as the flags say. Every out pointer but the first may be
// null.
int32_t GetLayerImages(TransitionFxState* state, ovLayer* layer, BitmapHandle** picture, BitmapHandle** mask,
                       BitmapHandle** alpha, int32_t* width, int32_t* height, int32_t* ownsPicture,
                       int32_t* ownsMask, int32_t* ownsAlpha);

// Deletes the new picture, mask and alpha channel where the state owns them
// and forgets them.
void FxReleaseNewImages(TransitionFxState* state);

// Gives the layer's displayed view its work picture and work mask or alpha.
int32_t PrepareLayerWorkImages(TransitionFxState* state);

// The whole new picture in the work picture, its own mask or alpha channel
// in the work mask or alpha: where a hide starts.
void FillWorkWithNewImage(TransitionFxState* state);

// Takes the work pictures back and puts the layer back as the state says.
void RestoreFxLayer(TransitionFxState* state);
void FreeLayerWorkImages(ovLayer* layer);
void FreeViewWorkImages(LayerData* view);

// The work alpha from the new picture's mask or alpha channel, or opaque.
void FillWorkAlpha(BitmapHandle* workAlpha, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t width,
                   int32_t height);

}  // namespace ov
