// A background picture on a display: the display's buffers made from the
// picture, and the picture kept at the display's scaled size while the
// display scales its layers (or the scale factors while it scales its whole
// output). The display group calls these when it shows a picture.
#pragma once

#include <cstdint>

namespace ov {

struct BGPic;
struct BitmapHandle;
struct Display;
struct VMState;

// The background buffer and the back buffer anew at the picture's display
// size, holding the picture (the back buffer only when the display scales
// its whole output). 0 or ERR_BITMAP.
int32_t SetDisplayBackground(Display* display, BGPic* picture);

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
