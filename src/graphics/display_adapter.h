// The display-adapter entry points the bitmap layer calls: the words an active
// display-adapter plugin declared and its bitmap functions. The plugin system
// fills one of these records when it makes a plugin the display adapter.
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct VideoBitmapSource;
struct VMState;

// Adapter flags word.
inline constexpr uint32_t ADAPTERFLAG_NEEDS_OPEN_DISPLAY = 2;  // video bitmaps need an open display
inline constexpr uint32_t ADAPTERFLAG_SOFT_FALLBACK = 4;     // a failed video bitmap falls back to an ordinary one
inline constexpr uint32_t ADAPTERFLAG_VIDEO_BITMAPS = 16;   // offers video bitmaps
inline constexpr uint32_t ADAPTERFLAG_OWNS_BITMAPS = 32;    // owns all bitmaps
inline constexpr uint32_t ADAPTERFLAG_ALPHA_IS_TRANSPARENCY = 0x80;
// Bits the display primitives read.
inline constexpr uint32_t ADAPTERFLAG_BLIT_SCALES = 8;         // BltBitMap scales by itself
inline constexpr uint32_t ADAPTERFLAG_SLEEP = 0x100;           // supplies Sleep
inline constexpr uint32_t ADAPTERFLAG_VWAIT = 0x200;           // supplies VWait
inline constexpr uint32_t ADAPTERFLAG_MONITOR_INFO = 0x400;    // supplies GetMonitorInfo
inline constexpr uint32_t ADAPTERFLAG_GRAB_SCREEN = 0x800;     // supplies GrabScreenPixels

// Blit capability word: which drawing operations the adapter takes over.
inline constexpr uint32_t BLTCAP_COPY = 1;
inline constexpr uint32_t BLTCAP_MASKED = 2;
inline constexpr uint32_t BLTCAP_ALPHA = 4;
inline constexpr uint32_t BLTCAP_RECTFILL = 8;
inline constexpr uint32_t BLTCAP_WRITEPIXEL = 16;
inline constexpr uint32_t BLTCAP_LINE = 32;

inline constexpr uint32_t ADAPTER_CALLMODE_FOREIGN = 2;

// A tag list entry; lists end with tag 0. Values may carry addresses.
struct AdapterTag {
  uint32_t tag;
  uint64_t value;
};
inline constexpr uint32_t ADAPTERTAG_FRIEND_BITMAP = 1;
inline constexpr uint32_t ADAPTERTAG_DATA = 2;
inline constexpr uint32_t ADAPTERTAG_BYTES_PER_ROW = 3;

// What LockBitMap reports of a locked adapter bitmap.
struct AdapterLockInfo {
  void* pixels;
  int32_t rowLength;  // in pixels
  int32_t reserved1;
  int32_t reserved2;
  int32_t width;
  int32_t height;
};

// The parameter block of the adapter's BltBitMap.
struct BltBitMapParams {
  int32_t sourceX, sourceY;
  int32_t destX, destY;
  int32_t width, height;
  int32_t reserved[3];
  void* mask;          // mask implementation for masked copies
  void* alphaChannel;  // alpha-channel implementation for alpha copies
};

struct DisplayAdapter {
  uint32_t callMode;          // ADAPTER_CALLMODE_FOREIGN: no call is made, every result reads 0
  uint32_t capabilities;      // feature word of the capability mapping
  int32_t pixelFormat;        // format of adapter bitmaps
  uint32_t bltCapabilities;   // BLTCAP_*
  uint32_t flags;             // ADAPTERFLAG_*

  void* (*AllocBitMap)(int32_t kind, int32_t width, int32_t height, int32_t clear, const AdapterTag* tags);
  void (*FreeBitMap)(void* bitmap);
  uintptr_t (*LockBitMap)(void* bitmap, int32_t mode, AdapterLockInfo* info, uintptr_t reserved);
  void (*UnLockBitMap)(uintptr_t lockHandle);
  int32_t (*GetBitMapAttr)(void* bitmap, int32_t attribute, uintptr_t reserved);
  void (*FreeVideoBitMap)(void* bitmap);
  uintptr_t (*DoVideoBitMapMethod)(void* bitmap, int32_t method, int32_t argument);
  int32_t (*BltBitMap)(void* source, void* dest, BltBitMapParams* params, uint32_t flags, uintptr_t reserved);
  int32_t (*RectFill)(void* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                      uint32_t flags, uintptr_t reserved);
  int32_t (*WritePixel)(void* bitmap, int32_t x, int32_t y, uint32_t colour, uint32_t flags, uintptr_t reserved);
  int32_t (*Line)(void* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint32_t flags,
                  uintptr_t reserved);
  // The plugin's video-bitmap exports.
  void* (*AllocVideoBitMap)(int32_t width, int32_t height, uint32_t flags, const AdapterTag* tags);
  void* (*ReadVideoPixels)(void* bitmap, const AdapterTag* tags);
  void (*FreeVideoPixels)(void* pixels);
  // Creates the adapter's video bitmap from a source description and writes
  // the adapter word; provided with the plugin system's video-bitmap code.
  void* (*CreateVideoBitmap)(int32_t width, int32_t height, uint32_t flags, uintptr_t* adapterWord,
                             const VideoBitmapSource* source);
  // Turns an ARGB array straight into a video bitmap: 0 with the bitmap, 0
  // with none (the caller builds an ordinary one), or an error code. The
  // display (or null) is the one whose adapter handle goes with the request.
  int32_t (*PixelsToBitmap)(const uint32_t* array, int64_t keyColour, int32_t width, int32_t height,
                            int32_t rowLength, int32_t transparencyMode, const void* display, BitmapHandle** bitmap);

  // Display operations; `display` is the adapter's handle of a display. The
  // drawing operations above take it in place of a bitmap to draw into the
  // display itself.
  int32_t (*ForceEventLoopIteration)(uintptr_t reserved);
  int32_t (*Sleep)(VMState* state, int32_t milliseconds);
  int32_t (*VWait)(void* display, const AdapterTag* tags, uint32_t word);
  int32_t (*DetermineBorderSizes)(uint32_t flags, int32_t* left, int32_t* right, int32_t* top, int32_t* bottom);
  int32_t (*ShowHideDisplay)(void* display, int32_t show, uintptr_t reserved);
  int32_t (*SizeMoveDisplay)(void* display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                             uintptr_t reserved);
  int32_t (*SetDisplayTitle)(void* display, const char* title);
  int32_t (*ActivateDisplay)(void* display, int32_t activate);
  void* (*CreatePointer)(const uint32_t* pixels, int32_t* width, int32_t* height, int32_t hotX, int32_t hotY,
                         uintptr_t reserved);
  void (*FreePointer)(void* pointer, uintptr_t word);
  int32_t (*SetPointer)(void* display, int32_t kind, void* pointer);
  int32_t (*ShowHidePointer)(void* display, int32_t show);
  int32_t (*MovePointer)(void* display, int32_t x, int32_t y);
  int32_t (*GetMousePos)(void* display, int32_t* x, int32_t* y);
  uint32_t (*GetQualifiers)(void* display);
  // kind 0: {x, y, width, height} entries, 1: {width, height, depth}
  // entries, each list ended by a zero width or height.
  int32_t (*GetMonitorInfo)(int32_t kind, int32_t monitor, void** information, uintptr_t reserved);
  int32_t (*FreeMonitorInfo)(int32_t kind, void* information);
  // width x height 0xAARRGGBB words, or null.
  uint32_t* (*GrabScreenPixels)(void* display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                                uintptr_t reserved);
  void (*FreeGrabScreenPixels)(uint32_t* pixels);
  int32_t (*Cls)(void* display, uint32_t colour);
  // The adapter's own double buffer of a display.
  int32_t (*BeginDoubleBuffer)(void* display, const AdapterTag* tags);
  int32_t (*EndDoubleBuffer)(void* display, const AdapterTag* tags);
  int32_t (*Flip)(void* display, const AdapterTag* tags);
  // The adapter's displays: OpenDisplay answers the new display's handle
  // (null on failure); its tags are those of the display layer.
  void* (*OpenDisplay)(const char* title, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                       const AdapterTag* tags);
  int32_t (*CloseDisplay)(void* display);
  int32_t (*ChangeBufferSize)(void* display, int32_t width, int32_t height, const AdapterTag* tags);
  int32_t (*SetDisplayAttributes)(void* display, const AdapterTag* tags);
};

// The active display adapter, or null when none is active.
const DisplayAdapter* ActiveDisplayAdapter();
void SetActiveDisplayAdapter(const DisplayAdapter* adapter);

// The adapter whose calls are made directly; null when none is active or its
// call mode is foreign (such calls yield 0 on this platform).
const DisplayAdapter* CallableDisplayAdapter();

bool AdapterOwnsAllBitmaps();
bool AdapterOffersVideoBitmaps();

// Feature bits callers ask for before they use video bitmaps for a purpose.
inline constexpr uint32_t BITMAPFEATURE_SCALE = 4;            // ScaleBitmap of video bitmaps
inline constexpr uint32_t BITMAPFEATURE_VIDEO = 8;            // hardware brushes
inline constexpr uint32_t BITMAPFEATURE_TRANSFORM = 16;       // TransformBitmap of video bitmaps
inline constexpr uint32_t BITMAPFEATURE_OPEN_DISPLAY = 32;    // video bitmaps need an open display
inline constexpr uint32_t BITMAPFEATURE_TARGET = 64;          // a hardware brush as output target
inline constexpr uint32_t BITMAPFEATURE_PLANE_TARGET = 128;   // its mask or alpha channel as output target
// The asked bits the active adapter's words grant; 0 without an adapter.
uint32_t FilterAdapterBitmapFlags(uint32_t asked);
// The same, but 0 unless the adapter offers video bitmaps.
uint32_t FilterBitmapFlags(uint32_t asked);

// The display subsystem answers which adapter handle a display record has
// (tag 6 of video-bitmap requests); without its reader every display has none.
using DisplayAdapterHandleReader = uintptr_t (*)(const void* display);
void SetDisplayAdapterHandleReader(DisplayAdapterHandleReader reader);
uintptr_t DisplayAdapterHandle(const void* display);

// The current display's drawing state as the adapter drawing flags need it;
// kept by the display subsystem.
struct DisplayDrawState {
  const BitmapHandle* outputBitmap;  // null: no current display
  int32_t doubleBuffered;
  int32_t outputMode;                // 21 display, 1 bgpic, 3 bitmap, 28 mask, 30 alpha
  int32_t selectionMode;             // SELMODE_*
};
inline constexpr int32_t OUTPUTMODE_MASK = 28;
inline constexpr int32_t OUTPUTMODE_ALPHA = 30;
inline constexpr int32_t SELMODE_COMBO = 1;

using DisplayDrawStateReader = DisplayDrawState (*)();
void SetDisplayDrawStateReader(DisplayDrawStateReader reader);
DisplayDrawState CurrentDisplayDrawState();

}  // namespace ov
