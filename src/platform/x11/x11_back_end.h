// The X11 back end of the display primitives: a display's window with the
// hints the desktop needs, monitors and screen modes, drawing into the
// window, screen grabs and pointer images. The display layer calls these
// when no display adapter is active; they take the display record and keep
// their own state in its X11 window record.
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct Display;
struct DisplayModeEntry;
struct MonitorNode;
struct WindowIconRecord;
struct X11Display;
struct X11Window;
struct XPointerRecord;

// The display's X11 window record, made when the display is created and
// freed with it: 0 or ERR_MEM.
int32_t AllocX11Window(void* unused, Display* display);
void FreeX11Window(Display* display);

// Opens the display's window at its x and y with its size; a shape mask
// or alpha channel of the display's size makes a transparent window. 0 or
// ERR_XDISPLAY, ERR_PIXELFORMAT, ERR_NOARGBVISUAL, ERR_NEEDCOMPOSITE,
// ERR_XFIXES, ERR_ALLOCALPHA, ERR_BITMAP, ERR_MEM, ERR_GETMONITORINFO.
int32_t OpenXWindow(Display* display, int32_t activate, const BitmapHandle* shape_mask,
                    const BitmapHandle* shape_alpha);
void DestroyXWindow(Display* display);
// Border and frame fields of the display: 0 for a borderless window, else
// the frame the window manager gives a decorated window.
int32_t DetermineXBorderSizes(Display* display);
// Iconifies (hide) or maps and focuses the window; nothing for a full-screen
// display. 0.
int32_t ShowHideXWindow(Display* display, int32_t hide);
int32_t ActivateXWindow(Display* display);
void MoveXWindow(Display* display);
int32_t SetXWindowTitle(Display* display);
void MoveResizeXWindow(Display* display);
// Position and minimum and maximum size hints from the display's position
// and size, with the XSizeHints flags given.
void SetXSizeHints(Display* display, long flags);
// Lets the screen saver run (enable 1) or suspends it.
void SetXScreenSaver(X11Window* window, int32_t enable);
// Waits (a limited time) until the window is viewable; true when it is.
bool WaitXWindowMapped(X11Window* window);

// The monitors of the display's server (the default server for null), or
// null when the server cannot be reached or memory is short.
MonitorNode* GetXMonitors(Display* display);
// Tells the monitors kept for the connection that an event of this type
// came: a RandR change makes the next request read them again.
void NoteXScreenEvent(X11Display* connection, int event_type);
// The screen modes of the display's monitor into `out`, or with a null
// `out` how many entries at most there are. The number of entries.
int32_t GetXDisplayModes(Display* display, DisplayModeEntry* out);
// Switches the display's monitor to the smallest mode of at least the
// given size: 0, ERR_NODISPMODES, ERR_MEM, ERR_SCREEN or ERR_XF86VIDMODEEXT.
int32_t SetXScreenMode(Display* display, int32_t width, int32_t height);
// Back to the mode before the first switch. 0.
int32_t RestoreXScreenMode(Display* display);
// 1 when RandR 1.3 or later can be used on the connection.
int32_t HasRandR13(X11Display* connection);
// Sets the mode of the display's monitor's CRTC, remembering the old one
// with `save`: 1 when the mode was set.
int32_t SetRandRMode(Display* display, uint32_t mode, int32_t save);

// The built-in icons, each replaced by a loaded icon of the same size (whose
// pixels then also go to later windows); null when memory is short.
WindowIconRecord* BuildWindowIconList();

// Copies a rectangle of the bitmap into the window (nothing while the
// window is not open or the user drags it). The two words after the height
// are not read; flags are those of DispBltBitMap.
void BltXBitMap(const BitmapHandle* source, int32_t source_x, int32_t source_y, Display* display, int32_t x,
                int32_t y, int32_t width, int32_t height, int32_t unused_width, int32_t unused_height, uint32_t flags);
// Returns once the server has read every put made from shared pixels
// without waiting (WINDOWBLT_PUT_FOLLOWS): the caller may write them again.
void FinishXPuts(Display* display);
int32_t FillXRect(Display* display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
void DrawXLine(Display* display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
void WriteXPixel(Display* display, int32_t x, int32_t y, uint32_t colour);
// A new bitmap of the screen rectangle, or null.
BitmapHandle* GrabXScreenPixels(Display* display, int32_t x, int32_t y, int32_t width, int32_t height);

// Pointer images: ERR_XCURSOR without the Xcursor library, ERR_MEM.
int32_t CreateXPointer(const uint32_t* pixels, int32_t hot_x, int32_t hot_y, XPointerRecord** out,
                       const int32_t* width, const int32_t* height);
void FreeXPointer(XPointerRecord* pointer);
// Kind 0 the default pointer, 1 the busy pointer, else the image.
int32_t SetXPointer(Display* display, XPointerRecord* pointer, int32_t kind);
void HideXPointer(Display* display);
void ShowXPointer(Display* display);
void MoveXPointer(Display* display, int32_t x, int32_t y);

}  // namespace ov
