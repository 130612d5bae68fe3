// The one blit through which pictures reach a destination: SafeBlt clips,
// keeps on-screen sprites above what is drawn under them, draws through a
// mask or alpha channel (combined with the clip region's own mask), keeps
// the selected output mask or alpha channel in step, mirrors into the
// display's second buffer when the display is scaled, and copies the changed
// rectangle to the display window. The window copy itself, the rectangle
// refresh and the alpha-to-mask conversion live here too.
//
// Displays belong to a higher subsystem: what SafeBlt reads of them and the
// operations it needs of displays, layers and the video recorder come
// through BlitDisplayServices, which the output-target code installs. A
// display is an opaque pointer here.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/clip_rect.h"

namespace ov {

struct BitmapHandle;
struct ClipRegion;
struct VMState;

// SafeBlt flags.
enum SafeBltFlag : uint32_t {
  SAFEBLT_NO_CLIP = 1,
  SAFEBLT_NO_SPRITES = 2,
  SAFEBLT_BACKGROUND = 4,      // no destination, layers off: into the background buffer
  SAFEBLT_RECOMPOSE = 8,       // no destination, layers on: recompose instead of drawing
  SAFEBLT_NO_DISPLAY_OK = 16,  // allowed without a display; blit only
  SAFEBLT_NO_WINDOW = 32,
  SAFEBLT_ALWAYS_BACKGROUND = 64,
  SAFEBLT_ADAPTER = 128,  // adapter double buffering takes the whole blit, even in a refresh block
};
// What drawing commands pass for an object drawn into the output target.
inline constexpr uint32_t kObjectBltFlags = SAFEBLT_BACKGROUND | SAFEBLT_RECOMPOSE | SAFEBLT_ADAPTER;  // 140

// BltToDisplayWindow flags (handed on to the display primitive).
enum WindowBltFlag : uint32_t {
  WINDOWBLT_SCALE = 1,  // on a scaled display, the whole bitmap scaled to the window
  WINDOWBLT_RECORDING_A = 2,
  WINDOWBLT_RECORDING_B = 4,
  WINDOWBLT_IN_REFRESH_BLOCK = 128,
  // Another put of the same frame follows at once: the window's server need
  // not be waited for until the frame's last put.
  WINDOWBLT_PUT_FOLLOWS = 0x400,
};

// RedrawLayers modes SafeBlt asks for.
enum RedrawMode : int32_t {
  REDRAW_ALL = 0,         // background, layers and sprites
  REDRAW_NO_SPRITES = 1,  // background and layers
  REDRAW_SPRITES = 2,     // sprites only
};

// What SafeBlt reads of a display.
struct BlitDisplayView {
  int32_t outputMode;  // 21 the display, 1 a bgpic, 3 a bitmap, 28 a mask, 30 an alpha channel
  BitmapHandle* outputBitmap;
  BitmapHandle* outputMask;
  BitmapHandle* outputAlpha;
  int32_t layersOn;
  BitmapHandle* backgroundBuffer;
  BitmapHandle* compositionBuffer;
  int32_t adapterDoubleBuffer;
  int32_t scaled;  // auto-scaling with a scaled size
  int32_t scaledWidth, scaledHeight;
  int32_t refreshBlock;
  // A window copy may come from the picture being copied rather than from
  // the one the window shows: no display adapter or hooks see it.
  int32_t windowMayShowSource;
};

struct BlitDisplayServices {
  void* (*currentDisplay)();
  void (*setCurrentDisplay)(void* display);
  BlitDisplayView (*view)(void* display);
  // Of the current output target: whether an on-screen sprite overlaps the
  // rectangle, and the size of the display's buffers.
  int32_t (*spritesInRect)(int32_t x, int32_t y, int32_t width, int32_t height);
  void (*targetDisplaySize)(int32_t* width, int32_t* height);
  // Composes the display's picture into the destination (RedrawMode).
  void (*redrawLayers)(VMState* L, void* display, BitmapHandle* dest, int32_t x, int32_t y, int32_t width,
                       int32_t height, int32_t mode);
  // The display primitive that copies to the window.
  void (*dispBltBitMap)(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, void* display, int32_t destX,
                        int32_t destY, int32_t width, int32_t height, int32_t scaledWidth, int32_t scaledHeight,
                        uint32_t flags, const BitmapHandle* mask, const BitmapHandle* alpha);
  // Returns once the window's server has read every copy made with
  // WINDOWBLT_PUT_FOLLOWS.
  void (*finishWindowPuts)(void* display);
  // The option word of a running display recording, or -1 without one; and
  // the recording's frame-changed mark.
  int32_t (*recordingOptions)();
  void (*markRecordingFrameChanged)();
};
// Null entries answer "none" (no display, no sprites, nothing copied).
void SetBlitDisplayServices(const BlitDisplayServices& services);
const BlitDisplayServices& GetBlitDisplayServices();

// The zero-filled display record (output mode 3) SafeBlt lends the role of
// the current display while none exists; null: none.
void SetFallbackDisplay(void* display);
void* GetFallbackDisplay();

void SafeBlt(VMState* L, const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* dest,
             int32_t destX, int32_t destY, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
             int32_t destWidth, int32_t destHeight, uint32_t flags, const BitmapHandle* mask,
             const BitmapHandle* alpha, const ClipRegion* clip);

// Copies the rectangle from the source into the picture the window shows
// (the display's background or front buffer) and shows that rectangle on the
// window. Where the window's server can read the source in place, the window
// takes the rectangle straight from the source while it is copied; else a
// large one goes in bands of rows, each sent as soon as it is written. The call
// returns once the server is done with the source, unless windowFlags has
// WINDOWBLT_PUT_FOLLOWS: then more such calls follow, and FinishWindowCopies
// ends them before anything draws into their sources again.
void CopyAndShow(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* shown, int32_t x,
                 int32_t y, int32_t width, int32_t height, void* display, uint32_t windowFlags);
void FinishWindowCopies(void* display);

// Many plain SafeBlt calls (no mask, no alpha channel) from one source into
// one destination with the same sizes, flags and clip region, all inside
// `bounds` of the destination. When SafeBlt would do no more than copy the
// pixels (into the destination or the display's background buffer, a
// scaled display's second buffer, then to the window), the pictures are
// locked once and each call is a clipped row copy; otherwise each call is a
// SafeBlt. Nothing else may draw into these pictures while the batch lives.
class SafeBltBatch {
 public:
  SafeBltBatch(VMState* L, const BitmapHandle* source, BitmapHandle* dest, int32_t sourceWidth, int32_t sourceHeight,
               int32_t destWidth, int32_t destHeight, uint32_t flags, const ClipRegion* clip, const ClipRect& bounds);
  ~SafeBltBatch();
  SafeBltBatch(const SafeBltBatch&) = delete;
  SafeBltBatch& operator=(const SafeBltBatch&) = delete;

  // As SafeBlt(L, source, sourceX, sourceY, dest, destX, destY, width,
  // height, ...) with the batch's other arguments.
  void Blt(int32_t sourceX, int32_t sourceY, int32_t destX, int32_t destY, int32_t width, int32_t height);
  // As Blt of `rows` rows of `width` pixels, each `rowStep` rows below the
  // one before, in the source and in the destination alike. When the calls
  // are row copies, one window copy covers them and the rows between, which
  // the caller leaves as the window already shows them.
  void BltRows(int32_t sourceX, int32_t sourceY, int32_t destX, int32_t destY, int32_t width, int32_t rows,
               int32_t rowStep);
  // As a Blt of the source's column sourceX to each column of the
  // rectangle: every row is filled with its one pixel, which writes the
  // destination without reading a picture as wide. False, with nothing
  // drawn, unless the calls are row copies of 16- or 32-bit pixels.
  bool SpreadColumn(int32_t sourceX, int32_t sourceY, int32_t destX, int32_t destY, int32_t width, int32_t height);
  // On the direct path only: the source rectangle (sx, sy, sw, sh), which
  // must lie inside the source, scaled by nearest neighbour to dw x dh and
  // drawn at (dx, dy), clipped to the bounds as well; the pixels a SafeBlt
  // of the same scale made as a picture of its own would give, without that
  // picture. False, with nothing drawn, where the path is not direct or the
  // source is the destination itself.
  bool ScaledBlt(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh);
  // Whether the calls are row copies (tests and benchmarks).
  bool Direct() const { return direct_; }

  // With Direct() only: lets `draw` write the destination's pixels of the
  // rectangle a Blt(sx, sy, dx, dy, w, h) would copy, clipped alike, then
  // keeps the second buffer and the window in step as Blt does. `draw`
  // gets the clipped rectangle's first pixel, the row length in pixels and
  // the clipped source rectangle.
  using InPlaceDraw = void (*)(void* context, void* pixels, int32_t rowLength, int32_t sx, int32_t sy, int32_t w,
                               int32_t h);
  void DrawInPlace(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, InPlaceDraw draw,
                   void* context);

 private:
  VMState* vm_;
  const BitmapHandle* source_;
  BitmapHandle* dest_;
  int32_t sourceWidth_, sourceHeight_, destWidth_, destHeight_;
  uint32_t flags_;
  const ClipRegion* clip_;
  bool direct_ = false;
  bool useClip_ = false;
  ClipRect clipRect_{};
  ClipRect bounds_{};
  void* display_ = nullptr;
  const BitmapHandle* window_ = nullptr;  // copied to the window after each call
  BitmapLock sourceLock_{}, destLock_{}, mirrorLock_{};  // mirror: lockWord 0 when none
};

// Nearest-neighbour scaling between two locked pictures of one pixel size
// (2 or 4 bytes): of the scale of (sx, sy, sw, sh) to dw x dh, the window
// (column, row, columns x rows) is written at (dx, dy) of `to`.
void ScaleLockedWindow(const BitmapLock& from, int32_t sx, int32_t sy, int32_t sw, int32_t sh, const BitmapLock& to,
                       int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t column, int32_t row, int32_t columns,
                       int32_t rows);

void BltToDisplayWindow(const BitmapHandle* bitmap, int32_t sourceX, int32_t sourceY, void* display, int32_t destX,
                        int32_t destY, int32_t width, int32_t height, uint32_t flags);

// A window-copy batch: while one is open for a display, plain copies from
// the display's own buffers to its window are collected and made when the
// batch closes, in the order they were asked for, so a frame drawn in many
// small pieces reaches the window in a few copies. A copy from any other
// picture first makes the collected ones, keeping the window's order.
// Batches nest; the outermost close copies.
void BeginWindowCopyBatch(void* display);
void EndWindowCopyBatch();

class WindowCopyBatch {
 public:
  explicit WindowCopyBatch(void* display) { BeginWindowCopyBatch(display); }
  ~WindowCopyBatch() { EndWindowCopyBatch(); }
  WindowCopyBatch(const WindowCopyBatch&) = delete;
  WindowCopyBatch& operator=(const WindowCopyBatch&) = delete;
};

// Refreshes a rectangle of the window from the display's buffers.
void UpdateDisplayRect(VMState* L, int32_t sourceX, int32_t sourceY, void* display, int32_t destX, int32_t destY,
                       int32_t width, int32_t height);

// Mask bits from alpha bytes by a mask mode: an alpha of 255 sets (VISIBLE,
// VANILLACOPY, OR), clears (INVISIBLE) or inverts (XOR) the bit; below 255
// VISIBLE and VANILLACOPY clear, INVISIBLE sets, the others leave it.
void AlphaToMask(const BitmapHandle* alpha, int32_t sourceX, int32_t sourceY, BitmapHandle* mask, int32_t destX,
                 int32_t destY, int32_t width, int32_t height, int32_t mode);

// destination = source x factor / 255 over `rows` rows of the source.
void ScaleAlphaChannel(const BitmapHandle* source, BitmapHandle* dest, int32_t rows, int32_t factor);

// Frees the clip scratch (shutdown); its size is then 0.
void FreeClipScratch();
// The clip scratch's size in bytes (tests).
int64_t ClipScratchSize();
// Replaces the scratch allocator (tests: a failing one); null restores it.
using ScratchAllocFn = void* (*)(uint64_t size);
void SetClipScratchAllocator(ScratchAllocFn fn);

}  // namespace ov
