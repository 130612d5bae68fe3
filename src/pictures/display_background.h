// A background picture on a display: the display's buffers made from the
// picture, and the picture kept at the display's scaled size while the
// display scales its layers (or the scale factors while it scales its whole
// output). The display group calls these when it shows a picture.
#pragma once

#include <cstdint>

#include "graphics/row_bands.h"

namespace ov {

struct BGPic;
struct BitmapHandle;
struct Display;
struct VMState;

// The background buffer and the back buffer anew at the picture's display
// size, holding the picture (the back buffer only when the display scales
// its whole output): those reserved for the display at that size, else
// made now. 0, ERR_BITMAP, or ERR_USERABORT when the user stopped the copy.
int32_t SetDisplayBackground(Display* display, BGPic* picture);

// Makes the display's buffers for a size it is about to take, before
// anything else changes for it: a size whose buffers cannot be had is then
// refused with the display and its picture as they were. The next
// SetDisplayBackground of the display at that size takes them; until then
// they are kept aside (one display's at a time). 0 or ERR_BITMAP.
int32_t ReserveDisplayBuffers(Display* display, int32_t width, int32_t height);
// Frees the buffers kept aside that no SetDisplayBackground took.
void DropReservedDisplayBuffers();

// Paints the fills the start-up left pending (the display's own pictures
// are made before their windows, but shown only after them) into their
// pictures and the buffers of the displays that show them. Before anything
// reads those pixels: the first refresh of a window, the end of the start-up,
// a scaled display's background.
void PaintPendingFills();

// Makes the picture's display triple at the display's scaled size from its
// loaded planes and sets the display's scale factors; with setBackground
// also the display's buffers. A failure leaves the picture as it was.
int32_t RescaleBGPicForDisplay(VMState* L, Display* display, BGPic* picture, bool setBackground);

// The picture's display triple becomes its unscaled one again; display
// planes that are neither unscaled nor as loaded are freed.
void RestoreUnscaledDisplayImages(BGPic* picture);

// The scale factors of the display for the picture. While the display
// scales its whole output, a picture with a mask or alpha channel gets
// them at the scaled size through the outputs (the caller deletes them;
// they shape a transparent window).
int32_t UpdateDisplayScaleFactors(VMState* L, Display* display, BGPic* picture, BitmapHandle** outMask,
                                  BitmapHandle** outAlpha);

// The picture with its layers at its display size: the background buffer
// when it has neither layers nor sprites, else the back buffer the layers
// were composed into.
BitmapHandle* GetBGPicComposite(VMState* L, Display* display, BGPic* picture);

// The picture with its layers for a rectangle: the current display's own
// picture, unless the display scales its layers, into the display's back
// buffer (*owned false); any other picture, or one whose layers the
// display scales, into a new bitmap of the picture's drawing size (*owned
// true; ERR_BITMAP).
int32_t RenderBGPicView(VMState* L, BGPic* picture, int32_t x, int32_t y, int32_t width, int32_t height,
                        BitmapHandle** out, bool* owned);
// A rectangle of the picture as it looks with its layers, as a new bitmap
// of the rectangle's size (the composition is opaque: no mask or alpha
// channel).
int32_t CopyBGPicViewPart(VMState* L, BGPic* picture, int32_t x, int32_t y, int32_t width, int32_t height,
                          BitmapHandle** out);

}  // namespace ov
