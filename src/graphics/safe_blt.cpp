/*
 * Copies rectangles of a picture into a bitmap or onto the display, clipped, and keeps the
 * display's output mask, alpha channel, composition buffer and window in step. SafeBlt clips a
 * call, settles sprites and clip mask, picks the target, draws through DrawStep and then shows the
 * result. SafeBltBatch makes the same decisions once for many rectangles and copies between locked
 * pixels, or hands each one to SafeBlt when a plain copy would not do. BltToDisplayWindow decides
 * whether a window copy is made, dropped, scaled or held back. The service table, the clip scratch
 * and the open window batch are globals that all these calls share.
 */
#include "graphics/safe_blt.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "graphics/adapter_drawing.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/clip_region.h"
#include "graphics/display_adapter.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/kernels/scaler.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/output_settings.h"
#include "graphics/plane_access.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_memory.h"
#include "runtime/console.h"

namespace ov {

namespace {

// The output mode in which a call without a destination bitmap draws on the display itself. In
// another mode such a call changes no pixels, only the output mask and alpha channel.
constexpr int32_t kOutputDisplay = 21;

// The display's operations as function pointers. An entry may be null and is tested before use;
// the step it serves is then left out.
BlitDisplayServices g_services{};
void* g_fallback_display = nullptr;

// The clip scratch: one growable buffer shared by every call, described by a
// static software plane while a call uses it as its temporary mask or alpha.
uint8_t* g_scratch = nullptr;
int64_t g_scratch_size = 0;
SoftPlane g_scratch_plane{};
BitmapHandle g_scratch_handle{};

void* DefaultScratchAlloc(uint64_t size) { return OSAlloc(static_cast<size_t>(size), 0); }
ScratchAllocFn g_scratch_alloc = DefaultScratchAlloc;

// Grows the scratch to hold `size` bytes. On failure the old buffer is gone
// and the size is 0, so no later call reads a freed buffer as big enough.
uint8_t* ReserveScratch(int64_t size) {
  // A smaller request gets the larger buffer as it is, with the contents of the last use still in
  // it. When the buffer has to grow it is freed first, so its old contents are not carried over.
  if (size <= g_scratch_size && g_scratch) return g_scratch;
  OSFree(g_scratch);
  g_scratch = static_cast<uint8_t*>(g_scratch_alloc(static_cast<uint64_t>(size)));
  g_scratch_size = g_scratch ? size : 0;
  return g_scratch;
}

// Plane and handle are static, so a second call describes the same pair anew and just one scratch
// plane can be in use at a time. The scratch must already hold bytesPerRow times height bytes.
BitmapHandle* DescribeScratch(int32_t kind, int32_t width, int32_t height, int32_t bytesPerRow) {
  g_scratch_plane = SoftPlane{kind, width, height, g_scratch, bytesPerRow, 0, 0, 1};
  g_scratch_handle = BitmapHandle{kind, &g_scratch_plane, width, height, 0, 0};
  return &g_scratch_handle;
}

BlitDisplayView ViewOf(void* display) {
  return g_services.view && display ? g_services.view(display) : BlitDisplayView{};
}

// The copies a window-copy batch holds back. Only a copy whose rectangle
// joins the last one's exactly (same picture, same flags) is merged into it,
// so nothing outside the asked rectangles is ever copied.
struct HeldCopy {
  const BitmapHandle* bitmap;
  int32_t sx, sy, dx, dy, w, h;
  uint32_t flags;
};
// The depth counts nested batches, and the display is the one named by the outermost. Copies wait
// in the order they were asked for, 16 at most.
struct CopyBatch {
  void* display = nullptr;
  int32_t depth = 0;
  int32_t count = 0;
  HeldCopy held[16];
};
CopyBatch g_batch;

void MakeHeldCopies() {
  const int32_t n = g_batch.count;
  // Cleared before the copies are made, so the list is empty even without a blit service, and a
  // call coming back in here finds nothing to repeat.
  g_batch.count = 0;
  if (!g_services.dispBltBitMap) return;
  for (int32_t i = 0; i < n; ++i) {
    const HeldCopy& c = g_batch.held[i];
    g_services.dispBltBitMap(c.bitmap, c.sx, c.sy, g_batch.display, c.dx, c.dy, c.w, c.h, 0, 0, c.flags, nullptr,
                             nullptr);
  }
}

// The bounding box of two rectangles covers nothing but them when one holds
// the other or they share a full edge.
bool JoinsExactly(const HeldCopy& a, const HeldCopy& b) {
  // One merged copy has a single offset between picture and window, so both rectangles must have
  // the same. Picture x 10 to window x 30 and picture x 30 to window x 50 both give -20 and can
  // merge.
  if (a.bitmap != b.bitmap || a.flags != b.flags || a.sx - a.dx != b.sx - b.dx || a.sy - a.dy != b.sy - b.dy)
    return false;
  const bool aHoldsB = b.dx >= a.dx && b.dy >= a.dy && b.dx + b.w <= a.dx + a.w && b.dy + b.h <= a.dy + a.h;
  const bool bHoldsA = a.dx >= b.dx && a.dy >= b.dy && a.dx + a.w <= b.dx + b.w && a.dy + a.h <= b.dy + b.h;
  if (aHoldsB || bHoldsA) return true;
  // Same columns: the two may touch or overlap but leave no gap. With a at row 0 and 10 rows high,
  // b may start at row 10; at row 11 the bounding box would take in a row nobody asked for.
  if (a.dx == b.dx && a.w == b.w) return b.dy <= a.dy + a.h && a.dy <= b.dy + b.h;
  if (a.dy == b.dy && a.h == b.h) return b.dx <= a.dx + a.w && a.dx <= b.dx + b.w;
  return false;
}

// Holds the copy back when a batch is open for the display and the picture
// is one of its buffers; false: copy now.
bool HoldCopy(const BitmapHandle* bitmap, int32_t sx, int32_t sy, void* display, int32_t dx, int32_t dy, int32_t w,
              int32_t h, uint32_t flags, const BlitDisplayView& view) {
  if (g_batch.depth == 0 || display != g_batch.display) return false;
  // A copy of some other picture is made at once, so the held ones go out before it. Otherwise
  // older content would land on top of it when the batch ends.
  if (bitmap != view.backgroundBuffer && bitmap != view.compositionBuffer) {
    MakeHeldCopies();
    return false;
  }
  const HeldCopy copy{bitmap, sx, sy, dx, dy, w, h, flags};
  if (g_batch.count > 0) {
    // Only the last held copy is tried. Merging into an earlier one would move this copy ahead of
    // those between them.
    HeldCopy& last = g_batch.held[g_batch.count - 1];
    if (JoinsExactly(last, copy)) {
      const int32_t x0 = std::min(last.dx, dx), y0 = std::min(last.dy, dy);
      const int32_t x1 = std::max(last.dx + last.w, dx + w), y1 = std::max(last.dy + last.h, dy + h);
      // The source origin moves with the window origin. A held copy from x 5 to x 20, 10 wide,
      // joined by one from x 0 to x 15, 5 wide, becomes a copy from x 0 to x 15, 15 wide.
      last.sx += x0 - last.dx;
      last.sy += y0 - last.dy;
      last.dx = x0;
      last.dy = y0;
      last.w = x1 - x0;
      last.h = y1 - y0;
      return true;
    }
  }
  // A full list is sent out first, which frees all entries and keeps the order.
  if (g_batch.count == static_cast<int32_t>(std::size(g_batch.held))) MakeHeldCopies();
  g_batch.held[g_batch.count++] = copy;
  return true;
}

void RedrawLayers(VMState* L, void* display, BitmapHandle* dest, int32_t x, int32_t y, int32_t w, int32_t h,
                  int32_t mode) {
  if (g_services.redrawLayers) g_services.redrawLayers(L, display, dest, x, y, w, h, mode);
}

void TargetDisplaySize(int32_t* w, int32_t* h) {
  *w = 0;
  *h = 0;
  if (g_services.targetDisplaySize) g_services.targetDisplaySize(w, h);
}

// The temporary mask or alpha channel that is clear wherever the clip
// region's mask is clear (step 6). Null when the allocation failed; *owned
// tells whether the caller deletes it.
const BitmapHandle* ClipTemporaryPlane(const BitmapHandle* source, const ClipRegion& region, int32_t sx, int32_t sy,
                                       int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sourceWidth,
                                       const BitmapHandle* mask, const BitmapHandle* alpha, bool* owned) {
  // A mask wins over an alpha channel when both are given. With neither, a mask is built, so a
  // plain copy turns into a masked one.
  const bool alphaMode = !mask && alpha;
  // The plane is laid out in the source's coordinates, so the drawing step can address it with the
  // same sx and sy. For sy 40 and h 10 it gets 50 rows, of which the first 40 go unused.
  const int32_t rows = h + sy;
  BitmapHandle* temp;
  *owned = AdapterOwnsAllBitmaps();
  if (*owned) {
    temp = alphaMode ? CreateAlphaChannel(sourceWidth, rows, false, nullptr, 0)
                     : CreateMask(source, sourceWidth, rows, false, nullptr, 0);
  } else {
    const int32_t rowPixels = static_cast<int32_t>(GetBitmapAttr(source, BMATTR_ROW_LENGTH));
    const int32_t bytesPerRow = alphaMode ? AlphaBytesPerRow(sourceWidth)
                                          : MaskBytesPerRow(rowPixels > 0 ? rowPixels : sourceWidth);
    // The product is formed in 64 bits, since row bytes times rows can exceed 32. The scratch is
    // not cleared, so only the rectangle at (sx, sy) of the plane may be relied on afterwards.
    if (!ReserveScratch(static_cast<int64_t>(bytesPerRow) * rows)) return nullptr;
    temp = DescribeScratch(alphaMode ? BITMAPKIND_ALPHA : BITMAPKIND_MASK, sourceWidth, rows, bytesPerRow);
  }
  if (!temp) return nullptr;
  const PlaneData regionMask = MaskData(region.mask);
  const PlaneData out = alphaMode ? AlphaData(temp) : MaskData(temp);
  const PlaneData sourceMask = MaskData(mask);
  const PlaneData sourceAlpha = AlphaData(alpha);
  CombineMaskParams p{};
  p.sourceMask = regionMask.data;
  p.output = out.data;
  p.secondMask = alphaMode ? nullptr : sourceMask.data;
  // The clip mask goes in with the region's origin and the destination position, the output with
  // the source position: clipping depends on where a pixel lands, while the temporary plane is
  // read along with the source.
  p.sourceOriginX = region.x;
  p.sourceOriginY = region.y;
  p.outputX = sx;
  p.outputY = sy;
  p.sourceX = dx;
  p.sourceY = dy;
  p.width = w;
  p.height = h;
  p.byteSource = alphaMode ? sourceAlpha.data : nullptr;
  p.outputRowBytes = out.bytesPerRow;
  p.maskRowBytes = alphaMode ? 0 : out.bytesPerRow;
  p.sourceMaskRowBytes = regionMask.bytesPerRow;
  p.byteSourceRowBytes = sourceAlpha.bytesPerRow;
  if (p.sourceMask && p.output) CombineMaskRect(p);
  return temp;
}

// One clipped rectangle with its target already chosen. The view is held by reference, so a step
// must not outlive the view it was made from. A mask, an alpha channel or neither selects the
// method to call.
struct DrawStep {
  VMState* L;
  void* display;
  const BlitDisplayView& view;
  const BitmapHandle* source;
  int32_t sx, sy;
  BitmapHandle* dest;  // null: the display's output
  int32_t dx, dy, w, h;
  int32_t sourceWidth, sourceHeight;
  uint32_t flags;

  bool blitOnly() const { return (flags & SAFEBLT_NO_DISPLAY_OK) != 0; }

  // On a scaled display, what went into the background buffer goes into the
  // composition buffer too.
  template <typename Op>
  void Mirror(Op op) const {
    if (blitOnly() || !view.scaled || !dest || dest != view.backgroundBuffer || !view.compositionBuffer) return;
    op(view.compositionBuffer);
  }

  // The script's mask mode and alpha intensity apply only without a destination bitmap. Once
  // SafeBlt has put the background buffer into dest, they no longer count and the draw is a plain
  // one.
  int32_t MaskModeHere() const { return dest ? MASKVANILLACOPY : GetMaskMode(); }
  uint8_t FullOrIntensity() const {
    const int32_t v = GetAlphaIntensity();
    return static_cast<uint8_t>(dest || v == kVanillaCopy ? 255 : v);
  }

  // The target bitmap comes first, then its mirror, then the output mask and alpha channel.
  // Without a destination bitmap no pixels are drawn here and just the last two change.
  void ThroughMask(const BitmapHandle* mask) const {
    if (dest) {
      BltBitmapMasked(source, sx, sy, dest, dx, dy, w, h, mask);
      Mirror([&](BitmapHandle* b) { BltBitmapMasked(source, sx, sy, b, dx, dy, w, h, mask); });
    }
    if (blitOnly()) return;
    if (view.outputMask) BltMaskToMask(mask, sx, sy, view.outputMask, dx, dy, w, h, MaskModeHere(), nullptr, 0);
    if (view.outputAlpha) StampMaskIntoAlpha(mask, sx, sy, view.outputAlpha, dx, dy, w, h, FullOrIntensity());
  }

  void AlphaUpdates(const BitmapHandle* alpha) const {
    if (view.outputMask) AlphaToMask(alpha, sx, sy, view.outputMask, dx, dy, w, h, MaskModeHere());
    if (view.outputAlpha) {
      static constexpr int32_t kByCombo[3] = {COMBINEALPHA_COPY, COMBINEALPHA_COPY_NONZERO, COMBINEALPHA_COMPOSE};
      const int32_t v = GetAlphaIntensity();
      const int32_t combo = GetComboMode();
      // An intensity set for a draw without a destination bitmap overrides the combo mode and is
      // passed on as the value. Otherwise the combo mode picks the entry: 2 gives
      // COMBINEALPHA_COMPOSE, while -1 or 7 falls back to COMBINEALPHA_COPY.
      const int32_t mode = !dest && v != kVanillaCopy ? COMBINEALPHA_VALUE_NONZERO
                                                       : kByCombo[combo >= 0 && combo <= 2 ? combo : 0];
      CombineAlphaChannelsClipped(alpha, sx, sy, view.outputAlpha, dx, dy, w, h, sourceWidth, sourceHeight,
                                  view.outputAlpha->width, view.outputAlpha->height, mode, static_cast<uint32_t>(v));
    }
  }

  void ThroughAlpha(const BitmapHandle* alpha) const {
    if (!dest) {
      if (!blitOnly()) AlphaUpdates(alpha);
      return;
    }
    // Without an output alpha channel the picture is blended into the target right away. With one,
    // the combo mode decides below, and by default the pixels are copied unblended because their
    // alpha values go into that channel.
    if (!view.outputAlpha) {
      BltBitmapAlpha(source, sx, sy, dest, dx, dy, w, h, alpha);
      if (blitOnly()) return;
      Mirror([&](BitmapHandle* b) { BltBitmapAlpha(source, sx, sy, b, dx, dy, w, h, alpha); });
      AlphaUpdates(alpha);
      return;
    }
    if (blitOnly()) {
      BltBitmapAlpha(source, sx, sy, dest, dx, dy, w, h, alpha);
      return;
    }
    switch (GetComboMode()) {
      case 1:
        SoftBltAlphaLocked(source, sx, sy, dest, dx, dy, w, h, alpha, view.outputAlpha, SOFTALPHA_COPY);
        break;
      case 2:
        SoftBltAlphaLocked(source, sx, sy, dest, dx, dy, w, h, alpha, view.outputAlpha, SOFTALPHA_COMPOSE);
        break;
      default:
        BltBitmap(source, sx, sy, dest, dx, dy, w, h);
        break;
    }
    // This comes after the pixels are drawn, because the locked blits above are given the same
    // output alpha channel and need the values it had before this draw.
    AlphaUpdates(alpha);
  }

  void Plain() const {
    if (!dest && view.outputMode != kOutputDisplay) {
      if (!blitOnly()) PlainUpdates();
      return;
    }
    if (dest) {
      BltBitmap(source, sx, sy, dest, dx, dy, w, h);
    } else {
      // Scaling to the window sends the whole picture, whatever the rectangle. That fits only the
      // display's own buffers, so any other source is copied unscaled.
      const bool ownBuffer = source == view.backgroundBuffer || source == view.compositionBuffer;
      BltToDisplayWindow(source, sx, sy, display, dx, dy, w, h,
                         !blitOnly() && ownBuffer && view.scaled ? uint32_t{WINDOWBLT_SCALE} : 0u);
    }
    if (blitOnly()) return;
    Mirror([&](BitmapHandle* b) { BltBitmap(source, sx, sy, b, dx, dy, w, h); });
    PlainUpdates();
  }

  // A plain copy covers its rectangle completely, so mask and alpha are filled over all of it
  // instead of being derived from the source.
  void PlainUpdates() const {
    if (view.outputMask) FillMaskRect(view.outputMask, dx, dy, w, h, MaskModeHere());
    if (view.outputAlpha) FillAlphaRect(view.outputAlpha, dx, dy, w, h, FullOrIntensity());
  }
};

}  // namespace

void SetBlitDisplayServices(const BlitDisplayServices& services) { g_services = services; }
const BlitDisplayServices& GetBlitDisplayServices() { return g_services; }
// Used when no display is current. SafeBlt makes it current for one call, and only for a call that
// names a destination bitmap and carries SAFEBLT_NO_DISPLAY_OK.
void SetFallbackDisplay(void* display) { g_fallback_display = display; }
void* GetFallbackDisplay() { return g_fallback_display; }

// The order of the steps matters. Clipping comes first, so the sprite test and all later steps see
// the final rectangle. The adapter and sprite routes finish the call by themselves, and the clip
// mask is turned into a temporary plane only after them, so the nested calls of the sprite route
// get the caller's own mask, alpha and clip.
void SafeBlt(VMState* L, const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx,
             int32_t dy, int32_t w, int32_t h, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
             int32_t destHeight, uint32_t flags, const BitmapHandle* mask, const BitmapHandle* alpha,
             const ClipRegion* clip) {
  void* display = g_services.currentDisplay ? g_services.currentDisplay() : nullptr;
  bool lent = false;
  if (!display) {
    if (!dest || !(flags & SAFEBLT_NO_DISPLAY_OK) || !g_fallback_display || !g_services.setCurrentDisplay) {
      PrintF("ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
      return;
    }
    display = g_fallback_display;
    // The services read the current display for themselves, so the borrowed one has to be
    // installed for the length of the call. Sprites are then left out of it.
    g_services.setCurrentDisplay(display);
    lent = true;
    flags |= SAFEBLT_NO_SPRITES;
  }
  // Runs at each return below. It takes a borrowed display away again and deletes a temporary
  // plane that was created for this call. A plane in the scratch buffer is kept for reuse, which
  // is why tempOwned is tested.
  struct EndOfCall {
    bool lent;
    const BitmapHandle* temp = nullptr;
    bool tempOwned = false;
    ~EndOfCall() {
      if (lent) g_services.setCurrentDisplay(nullptr);
      if (temp && tempOwned) {
        if (temp->kind == BITMAPKIND_ALPHA) DeleteAlphaBitmap(const_cast<BitmapHandle*>(temp));
        else DeleteMaskBitmap(const_cast<BitmapHandle*>(temp));
      }
    }
  } end{lent};

  if (sx < 0 || sy < 0) return;
  if (!source) return;
  const bool useClip = !(flags & SAFEBLT_NO_CLIP) && clip;
  const ClipRect regionRect = clip ? ClipRegionRect(*clip) : ClipRect{};
  ClipBlitRect(useClip ? &regionRect : nullptr, &sx, &sy, &dx, &dy, &w, &h, sourceWidth, sourceHeight, destWidth,
               destHeight, useClip);
  if (w <= 0 || h <= 0) return;

  const BlitDisplayView view = ViewOf(display);
  // An adapter that double-buffers takes the whole draw, with mask and alpha channel as the caller
  // gave them. No buffer, output mask or output alpha channel is touched here.
  if ((flags & SAFEBLT_ADAPTER) && view.adapterDoubleBuffer) {
    if (g_services.dispBltBitMap)
      g_services.dispBltBitMap(source, sx, sy, display, dx, dy, w, h, 0, 0, 0, mask, alpha);
    return;
  }

  if (!(flags & SAFEBLT_NO_SPRITES) && g_services.spritesInRect && g_services.spritesInRect(dx, dy, w, h)) {
    int32_t tw, th;
    TargetDisplaySize(&tw, &th);
    BitmapHandle* comp = view.compositionBuffer;
    // A foreground draw is slipped in between the layers and the sprites, so the sprites end up
    // above it. A background draw changes the background buffer instead, and the whole stack is
    // then composed again over the rectangle.
    if (!(flags & SAFEBLT_BACKGROUND)) {
      RedrawLayers(L, display, comp, dx, dy, w, h, REDRAW_NO_SPRITES);
      // The nested call gets SAFEBLT_NO_SPRITES in place of the caller's flags. Without it the
      // call would find the same sprites and enter this branch again without end.
      SafeBlt(L, source, sx, sy, comp, dx, dy, w, h, sourceWidth, sourceHeight, tw, th, SAFEBLT_NO_SPRITES, mask,
              alpha, clip);
      RedrawLayers(L, display, comp, dx, dy, w, h, REDRAW_SPRITES);
    } else {
      SafeBlt(L, source, sx, sy, view.backgroundBuffer, dx, dy, w, h, sourceWidth, sourceHeight, tw, th,
              SAFEBLT_NO_SPRITES, mask, alpha, clip);
      RedrawLayers(L, display, comp, dx, dy, w, h, REDRAW_ALL);
    }
    // The finished composition goes to the caller's target. The rectangle is clipped already and
    // the composition has the display's own coordinates, so (dx, dy) serves as source and
    // destination alike.
    if (!(flags & SAFEBLT_NO_WINDOW))
      SafeBlt(L, comp, dx, dy, dest, dx, dy, w, h, tw, th, destWidth, destHeight,
              SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES, nullptr, nullptr, nullptr);
    return;
  }

  if (useClip && clip->mask) {
    const BitmapHandle* temp =
        ClipTemporaryPlane(source, *clip, sx, sy, dx, dy, w, h, sourceWidth, mask, alpha, &end.tempOwned);
    // Out of memory for the plane: nothing is drawn, since drawing without it would paint over
    // areas the clip region excludes.
    if (!temp) return;
    end.temp = temp;
    // The plane takes the place of the mask or alpha channel it was combined from, so the drawing
    // step needs to know nothing of the clip region.
    if (temp->kind == BITMAPKIND_ALPHA) alpha = temp;
    else mask = temp;
  }

  const BitmapHandle* windowBitmap = nullptr;
  bool recomposed = false;
  if (!dest && view.outputMode == kOutputDisplay) {
    // Drawing to the display has three outcomes. Background drawing goes into the background
    // buffer, which the window then shows. With layers on and SAFEBLT_RECOMPOSE, the layers are
    // composed again and that replaces the draw. In all other cases dest stays null and the
    // drawing step goes to the window directly.
    if (((flags & SAFEBLT_BACKGROUND) && !view.layersOn) || (flags & SAFEBLT_ALWAYS_BACKGROUND)) {
      dest = view.backgroundBuffer;
      if (!(flags & SAFEBLT_NO_WINDOW)) windowBitmap = view.backgroundBuffer;
    } else if (view.layersOn && (flags & SAFEBLT_RECOMPOSE)) {
      RedrawLayers(L, display, view.compositionBuffer, dx, dy, w, h, REDRAW_ALL);
      if (!(flags & SAFEBLT_NO_WINDOW)) windowBitmap = view.compositionBuffer;
      recomposed = true;
    }
  }

  if (!recomposed) {
    const DrawStep step{L, display, view, source, sx, sy, dest, dx, dy, w, h, sourceWidth, sourceHeight, flags};
    // A mask or alpha channel rules this out because the buffer then ends up with pixels that
    // differ from the source's. So does a scaled display, whose composition buffer has to be
    // written as well before the window is updated.
    if (windowBitmap && windowBitmap == dest && !mask && !alpha && !view.scaled) {
      // A plain copy into the buffer the window shows: the window gets it
      // as it is written.
      CopyAndShow(source, sx, sy, dest, dx, dy, w, h, display, WINDOWBLT_SCALE);
      if (!step.blitOnly()) step.PlainUpdates();
      return;
    }
    if (mask) step.ThroughMask(mask);
    else if (alpha) step.ThroughAlpha(alpha);
    else step.Plain();
  }

  if (windowBitmap) {
    // A scaled display's window is fed from the composition buffer, the one Mirror draws into
    // along with the background buffer.
    if (view.scaled && windowBitmap == view.backgroundBuffer && view.compositionBuffer)
      windowBitmap = view.compositionBuffer;
    // Every object drawn carries SAFEBLT_ADAPTER; only the adapter's own
    // double buffering (handled above) passes a refresh block.
    BltToDisplayWindow(windowBitmap, dx, dy, display, dx, dy, w, h, WINDOWBLT_SCALE);
  }
}

namespace {

// A software lock of a bitmap the software kernels draw; lockWord 0 when the
// bitmap is the adapter's or cannot be locked.
BitmapLock SoftwareLock(const BitmapHandle* bitmap, uint32_t flags) {
  BitmapLock lock{};
  if (!bitmap || AdapterDraws(bitmap, BLTCAP_COPY) || !LockBitmapPixels(bitmap, flags, &lock)) return BitmapLock{};
  // A lock that gives no pixel address is released at once, so callers have only lockWord to test.
  if (!lock.pixels) {
    UnlockBitmapPixels(&lock);
    return BitmapLock{};
  }
  return lock;
}

// The copies between locks move raw pixels without converting them, so both sides must agree in
// format and pixel size.
bool SameLayout(const BitmapLock& a, const BitmapLock& b) {
  return a.format == b.format && a.bytesPerPixel == b.bytesPerPixel;
}

// Whether two locked pictures have pixels in common: a picture scaled into
// itself would read rows it has already overwritten.
bool SharePixels(const BitmapLock& a, const BitmapLock& b) {
  // The range runs from the first byte to one past the last: 100 rows of 64 pixels at 4 bytes span
  // 25600 bytes. Buffers that merely touch therefore don't count as shared. Integers are compared
  // because ordering pointers into separate buffers has no defined result.
  const auto span = [](const BitmapLock& lock) {
    const auto first = reinterpret_cast<uintptr_t>(lock.pixels);
    return std::pair{first, first + static_cast<uintptr_t>(lock.height) * static_cast<uintptr_t>(lock.rowLength) *
                                        static_cast<uintptr_t>(lock.bytesPerPixel)};
  };
  const auto [aFirst, aEnd] = span(a);
  const auto [bFirst, bEnd] = span(b);
  return aFirst < bEnd && bFirst < aEnd;
}

void CopyLocked(const BitmapLock& s, const BitmapLock& d, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                int32_t h) {
  BlitRect r{sx, sy, dx, dy, w, h};
  // The sizes a caller names may differ from what is really locked, so the rectangle is cut to the
  // locks' own sizes before raw memory is touched.
  if (!ClipToSizes(r, s.width, s.height, d.width, d.height)) return;
  SoftBltBitmap(s.pixels, r.sourceX, r.sourceY, d.pixels, r.destX, r.destY, r.width, r.height, s.rowLength,
                d.rowLength, s.bytesPerPixel);
}

// Each row of the rectangle at (dx, dy) takes the source's pixel (sx, sy + row).
void SpreadLocked(const BitmapLock& s, const BitmapLock& d, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                  int32_t h) {
  // The source is treated as w pixels wide starting at 0, so its real width can't shorten the run.
  // A single source column may fill a destination of any width; only rows and destination edges
  // are clipped.
  BlitRect r{0, sy, dx, dy, w, h};
  if (sx >= s.width || !ClipToSizes(r, w, s.height, d.width, d.height)) return;
  const auto* column = static_cast<const uint8_t*>(s.pixels) + static_cast<intptr_t>(sx) * s.bytesPerPixel;
  for (int32_t row = 0; row < r.height; ++row) {
    const uint8_t* pixel = column + static_cast<intptr_t>(r.sourceY + row) * s.rowLength * s.bytesPerPixel;
    // Anything but 4 bytes is handled as 2, so callers must let no other pixel size through, as
    // SpreadColumn does.
    if (s.bytesPerPixel == 4) {
      uint32_t value;
      std::memcpy(&value, pixel, sizeof value);
      FillRect32(d.pixels, d.rowLength, r.destX, r.destY + row, r.width, 1, value);
    } else {
      uint16_t value;
      std::memcpy(&value, pixel, sizeof value);
      FillRect16(d.pixels, d.rowLength, r.destX, r.destY + row, r.width, 1, value);
    }
  }
}

}  // namespace

// The plan follows SafeBlt's steps for a call without mask or alpha and
// takes the direct path only where every step reduces to copies: a display
// (or the fallback one, which a blit-only call may borrow), no adapter
// double buffering, no sprite over the bounds, no clip mask, and a bitmap
// to draw into with no output mask or alpha channel to keep in step.
SafeBltBatch::SafeBltBatch(VMState* L, const BitmapHandle* source, BitmapHandle* dest, int32_t sourceWidth,
                           int32_t sourceHeight, int32_t destWidth, int32_t destHeight, uint32_t flags,
                           const ClipRegion* clip, const ClipRect& bounds)
    : vm_(L), source_(source), dest_(dest), sourceWidth_(sourceWidth), sourceHeight_(sourceHeight),
      destWidth_(destWidth), destHeight_(destHeight), flags_(flags), clip_(clip), bounds_(bounds) {
  // Each return before direct_ is worked out leaves the rectangles to SafeBlt, which goes through
  // all its steps for each one.
  if (!source || AdapterOwnsAllBitmaps()) return;
  void* display = g_services.currentDisplay ? g_services.currentDisplay() : nullptr;
  if (!display) {
    if (!dest || !(flags & SAFEBLT_NO_DISPLAY_OK) || !g_fallback_display || !g_services.setCurrentDisplay) return;
    // The fallback display is only looked at, not made current. This case has a destination
    // bitmap, so window_ stays unset and no display service is needed while copying. The sprite
    // flag is added to the local flags alone.
    display = g_fallback_display;
    flags |= SAFEBLT_NO_SPRITES;
  }
  const BlitDisplayView view = ViewOf(display);
  const bool blitOnly = (flags & SAFEBLT_NO_DISPLAY_OK) != 0;
  if ((flags & SAFEBLT_ADAPTER) && view.adapterDoubleBuffer) return;
  // Sprites are looked for once, over the bounds. The rectangles drawn later have to lie within
  // them, or a sprite outside would be painted over.
  if (!(flags & SAFEBLT_NO_SPRITES) && g_services.spritesInRect &&
      g_services.spritesInRect(bounds.x, bounds.y, bounds.width, bounds.height))
    return;
  useClip_ = !(flags & SAFEBLT_NO_CLIP) && clip;
  if (useClip_ && clip->mask) return;
  if (clip) clipRect_ = ClipRegionRect(*clip);
  BitmapHandle* into = dest;
  if (!into) {
    if (view.outputMode != kOutputDisplay) return;
    if (!(((flags & SAFEBLT_BACKGROUND) && !view.layersOn) || (flags & SAFEBLT_ALWAYS_BACKGROUND))) return;
    into = view.backgroundBuffer;
    if (!(flags & SAFEBLT_NO_WINDOW)) window_ = view.backgroundBuffer;
  }
  if (!into || (!blitOnly && (view.outputMask || view.outputAlpha))) return;
  // The same condition as DrawStep's Mirror: copies into the background buffer of a scaled display
  // are repeated in the composition buffer, which is then also the picture the window shows.
  const bool mirrored = !blitOnly && view.scaled && into == view.backgroundBuffer && view.compositionBuffer;
  if (window_ && view.scaled && view.compositionBuffer) window_ = view.compositionBuffer;
  sourceLock_ = SoftwareLock(source, LOCKBITMAP_READ);
  destLock_ = SoftwareLock(into, 0);
  if (mirrored) mirrorLock_ = SoftwareLock(view.compositionBuffer, 0);
  // The direct path needs all its locks and one layout throughout. The locks stay in place until
  // the batch is destroyed, so the bitmaps must live at least as long.
  direct_ = sourceLock_.lockWord && destLock_.lockWord && SameLayout(sourceLock_, destLock_) &&
            (!mirrored || (mirrorLock_.lockWord && SameLayout(sourceLock_, mirrorLock_)));
  display_ = display;
}

SafeBltBatch::~SafeBltBatch() {
  UnlockBitmapPixels(&mirrorLock_);
  UnlockBitmapPixels(&destLock_);
  UnlockBitmapPixels(&sourceLock_);
}

void SafeBltBatch::Blt(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (!direct_) {
    SafeBlt(vm_, source_, sx, sy, dest_, dx, dy, w, h, sourceWidth_, sourceHeight_, destWidth_, destHeight_, flags_,
            nullptr, nullptr, clip_);
    return;
  }
  // The same refusal and the same clipping as in SafeBlt, so a rectangle comes out alike on either
  // path.
  if (sx < 0 || sy < 0) return;
  ClipBlitRect(useClip_ ? &clipRect_ : nullptr, &sx, &sy, &dx, &dy, &w, &h, sourceWidth_, sourceHeight_, destWidth_,
               destHeight_, useClip_);
  if (w <= 0 || h <= 0) return;
  CopyLocked(sourceLock_, destLock_, sx, sy, dx, dy, w, h);
  if (mirrorLock_.lockWord) CopyLocked(sourceLock_, mirrorLock_, sx, sy, dx, dy, w, h);
  if (window_) BltToDisplayWindow(window_, dx, dy, display_, dx, dy, w, h, WINDOWBLT_SCALE);
}

// Copies single rows that lie rowStep apart, in the source as in the destination, such as every
// second line of a picture.
void SafeBltBatch::BltRows(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t rows, int32_t rowStep) {
  if (!direct_) {
    for (int32_t k = 0; k < rows; ++k) Blt(sx, sy + k * rowStep, dx, dy + k * rowStep, w, 1);
    return;
  }
  // Rows copied one by one would reach the window one by one, and copies
  // with rows between them never join into one.
  int32_t top = 0, bottom = 0, left = 0, width = 0;
  for (int32_t k = 0; k < rows; ++k) {
    int32_t x = sx, y = sy + k * rowStep, tx = dx, ty = dy + k * rowStep, cw = w, ch = 1;
    if (x < 0 || y < 0) continue;
    ClipBlitRect(useClip_ ? &clipRect_ : nullptr, &x, &y, &tx, &ty, &cw, &ch, sourceWidth_, sourceHeight_,
                 destWidth_, destHeight_, useClip_);
    if (cw <= 0 || ch <= 0) continue;
    CopyLocked(sourceLock_, destLock_, x, y, tx, ty, cw, 1);
    if (mirrorLock_.lockWord) CopyLocked(sourceLock_, mirrorLock_, x, y, tx, ty, cw, 1);
    // The columns come from the first row that survives clipping. The window gets one rectangle
    // from there to the last drawn row, with those between: three rows from 10 in steps of 2 give
    // rows 10 to 14, a height of 5. This relies on the rows going downwards.
    if (width == 0) top = ty, left = tx, width = cw;
    bottom = ty + 1;
  }
  if (window_ && width > 0) BltToDisplayWindow(window_, left, top, display_, left, top, width, bottom - top, WINDOWBLT_SCALE);
}

void SafeBltBatch::DrawInPlace(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                               InPlaceDraw draw, void* context) {
  // There is no fallback here. Without the direct path nothing is drawn and draw is not called.
  if (!direct_ || sx < 0 || sy < 0) return;
  ClipBlitRect(useClip_ ? &clipRect_ : nullptr, &sx, &sy, &dx, &dy, &w, &h, sourceWidth_, sourceHeight_, destWidth_,
               destHeight_, useClip_);
  BlitRect r{sx, sy, dx, dy, w, h};
  if (w <= 0 || h <= 0 || !ClipToSizes(r, sourceLock_.width, sourceLock_.height, destLock_.width, destLock_.height))
    return;
  // The callback gets the address of the first clipped pixel. Row 2, column 5 in rows of 640
  // pixels at 4 bytes lies (2 * 640 + 5) * 4 = 5140 bytes in. The row length passed along counts
  // pixels, not bytes.
  auto* pixels = static_cast<uint8_t*>(destLock_.pixels) +
                 (static_cast<intptr_t>(r.destY) * destLock_.rowLength + r.destX) * destLock_.bytesPerPixel;
  draw(context, pixels, destLock_.rowLength, r.sourceX, r.sourceY, r.width, r.height);
  // What was drawn exists only in the destination, so the mirror is copied from there and not from
  // the source.
  if (mirrorLock_.lockWord) CopyLocked(destLock_, mirrorLock_, r.destX, r.destY, r.destX, r.destY, r.width, r.height);
  if (window_) BltToDisplayWindow(window_, r.destX, r.destY, display_, r.destX, r.destY, r.width, r.height, WINDOWBLT_SCALE);
}

// False means that nothing was done and the caller has to draw the column some other way. True
// also covers a column outside the source and a rectangle clipped away, where there is nothing to
// draw.
bool SafeBltBatch::SpreadColumn(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (!direct_ || (sourceLock_.bytesPerPixel != 2 && sourceLock_.bytesPerPixel != 4)) return false;
  if (sx < 0 || sy < 0 || sx >= sourceWidth_) return true;
  // Clipped as a rectangle of a source as wide as it, which moves no column.
  int32_t from = 0;
  ClipBlitRect(useClip_ ? &clipRect_ : nullptr, &from, &sy, &dx, &dy, &w, &h, w, sourceHeight_, destWidth_,
               destHeight_, useClip_);
  if (w <= 0 || h <= 0) return true;
  SpreadLocked(sourceLock_, destLock_, sx, sy, dx, dy, w, h);
  if (mirrorLock_.lockWord) SpreadLocked(sourceLock_, mirrorLock_, sx, sy, dx, dy, w, h);
  if (window_) BltToDisplayWindow(window_, dx, dy, display_, dx, dy, w, h, WINDOWBLT_SCALE);
  return true;
}

// Draws one window of the scaled picture. The source and scaled sizes stay those of the whole
// picture, so each pixel is taken from where a full scale would take it. The point (dx, dy) is
// where the window's first pixel goes, not the corner of the whole picture.
void ScaleLockedWindow(const BitmapLock& from, int32_t sx, int32_t sy, int32_t sw, int32_t sh, const BitmapLock& to,
                       int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t column, int32_t row, int32_t columns,
                       int32_t rows) {
  const auto at = [](const BitmapLock& lock, int32_t x, int32_t y) {
    return static_cast<uint8_t*>(lock.pixels) + (static_cast<intptr_t>(y) * lock.rowLength + x) * lock.bytesPerPixel;
  };
  ScaleParams p;
  p.src_pixels = at(from, sx, sy);
  p.dst_pixels = at(to, dx, dy);
  p.src_width = sw;
  p.src_height = sh;
  p.dst_width = dw;
  p.dst_height = dh;
  p.src_row_length = from.rowLength;
  p.dst_row_length = to.rowLength;
  p.bytes_per_pixel = from.bytesPerPixel;
  ScalePixelsNearestWindow(p, column, row, columns, rows);
}

bool SafeBltBatch::ScaledBlt(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw,
                             int32_t dh) {
  // All refusals come before any drawing, so after false the caller can start afresh. The source
  // rectangle must lie wholly inside the locked picture; sw is compared with width - sx because sx
  // + sw could overflow.
  if (!direct_ || SharePixels(sourceLock_, destLock_) ||
      (sourceLock_.bytesPerPixel != 2 && sourceLock_.bytesPerPixel != 4) || sw < 1 || sh < 1 || dw < 1 || dh < 1 ||
      sx < 0 || sy < 0 || sw > sourceLock_.width - sx || sh > sourceLock_.height - sy)
    return false;
  // The scaled picture is the blit's source: clipping it to the bounds, the
  // clip region and the destination gives the window of it to draw.
  ClipRect limits = bounds_;
  if (useClip_) {
    const int32_t left = std::max(limits.x, clipRect_.x), top = std::max(limits.y, clipRect_.y);
    // Right and bottom edges are formed in 64 bits, as position plus size may pass the 32-bit
    // range. Bounds from 0, 100 wide, and a clip region from 60, 80 wide, leave 60 to 100, a width
    // of 40. Areas that don't meet give 0.
    const int64_t right = std::min(int64_t{limits.x} + limits.width, int64_t{clipRect_.x} + clipRect_.width);
    const int64_t bottom = std::min(int64_t{limits.y} + limits.height, int64_t{clipRect_.y} + clipRect_.height);
    limits = {left, top, static_cast<int32_t>(std::max<int64_t>(right - left, 0)),
              static_cast<int32_t>(std::max<int64_t>(bottom - top, 0))};
  }
  // Clipping moves these along with the destination. A picture 100 wide placed at x -30, with
  // limits starting at 0, is drawn at x 0 from column 30 on, 70 wide.
  int32_t column = 0, row = 0, w = dw, h = dh;
  // The smaller of the named and the locked size counts, because the scaler writes to the locked
  // memory with no further clipping.
  ClipBlitRect(&limits, &column, &row, &dx, &dy, &w, &h, dw, dh, std::min(destWidth_, destLock_.width),
               std::min(destHeight_, destLock_.height), true);
  if (w <= 0 || h <= 0) return true;
  ScaleLockedWindow(sourceLock_, sx, sy, sw, sh, destLock_, dx, dy, dw, dh, column, row, w, h);
  if (mirrorLock_.lockWord) CopyLocked(destLock_, mirrorLock_, dx, dy, dx, dy, w, h);
  if (window_) BltToDisplayWindow(window_, dx, dy, display_, dx, dy, w, h, WINDOWBLT_SCALE);
  return true;
}

// Nothing reaches the window during a refresh block unless the flags say that the copy belongs to
// it. The tests run from those that drop the copy to those that change it, and only an unscaled
// copy can be held back for a batch.
void BltToDisplayWindow(const BitmapHandle* bitmap, int32_t sx, int32_t sy, void* display, int32_t dx, int32_t dy,
                        int32_t w, int32_t h, uint32_t flags) {
  if (!bitmap || !display) return;
  const BlitDisplayView view = ViewOf(display);
  if (view.refreshBlock && !(flags & WINDOWBLT_IN_REFRESH_BLOCK)) return;
  const int32_t recording = g_services.recordingOptions ? g_services.recordingOptions() : -1;
  // A recording with this option takes over the window: the frame is only marked as changed, and
  // just the copies that carry a recording flag go through.
  if (recording >= 0 && (recording & 4) && !(flags & (WINDOWBLT_RECORDING_A | WINDOWBLT_RECORDING_B))) {
    if (g_services.markRecordingFrameChanged) g_services.markRecordingFrameChanged();
    return;
  }
  if (!g_services.dispBltBitMap) return;
  // The whole picture is sent, stretched to the scaled size, and the rectangle is ignored. If the
  // picture already has that size, the rectangle alone is copied below.
  if ((flags & WINDOWBLT_SCALE) && view.scaled &&
      (view.scaledWidth != bitmap->width || view.scaledHeight != bitmap->height)) {
    if (recording >= 0) return;
    g_services.dispBltBitMap(bitmap, 0, 0, display, 0, 0, bitmap->width, bitmap->height, view.scaledWidth,
                             view.scaledHeight, flags, nullptr, nullptr);
    return;
  }
  if (HoldCopy(bitmap, sx, sy, display, dx, dy, w, h, flags, view)) return;
  g_services.dispBltBitMap(bitmap, sx, sy, display, dx, dy, w, h, 0, 0, flags, nullptr, nullptr);
}

namespace {

// The software record of a bitmap of plain pixels; null for anything else.
const SoftPixelBitmap* SoftPixelsOf(const BitmapHandle* b) {
  return b->kind == BITMAPKIND_PIXELS && !b->videoFlag ? static_cast<const SoftPixelBitmap*>(b->implementation)
                                                       : nullptr;
}

}  // namespace

// Writes a rectangle into the picture a window shows and updates the window with it. It either
// sends the source itself and copies meanwhile, or copies in bands and sends each from the shown
// picture.
void CopyAndShow(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* shown, int32_t x,
                 int32_t y, int32_t width, int32_t height, void* display, uint32_t windowFlags) {
  if (width <= 0 || height <= 0) return;
  const BlitDisplayView view = ViewOf(display);
  // Adapters and display hooks see each copy as it was always made.
  if (!view.windowMayShowSource) windowFlags &= ~uint32_t{WINDOWBLT_PUT_FOLLOWS};
  // Held copies are joined into one when the batch ends, and a scaled
  // window copy takes the whole picture: those go from the shown picture,
  // in one piece.
  const bool split = view.windowMayShowSource && !view.scaled && g_batch.depth == 0;
  const SoftPixelBitmap* from = SoftPixelsOf(source);
  const SoftPixelBitmap* to = SoftPixelsOf(shown);
  if (split && source != shown && from && from->shared && to && from->format == to->format) {
    // The server reads the rectangle straight from the source while the
    // same pixels are copied into the shown picture, so the window ends up
    // with just what that picture holds and the frame costs no copy before
    // the server can start. Both sides only read the source.
    BlitRect r{sourceX, sourceY, x, y, width, height};
    // Clipped here once, so that the window and the shown picture receive exactly the same
    // rectangle.
    if (!ClipToSizes(r, source->width, source->height, shown->width, shown->height)) return;
    BltToDisplayWindow(source, r.sourceX, r.sourceY, display, r.destX, r.destY, r.width, r.height,
                       windowFlags | WINDOWBLT_PUT_FOLLOWS);
    BltBitmap(source, r.sourceX, r.sourceY, shown, r.destX, r.destY, r.width, r.height);
    // The put above was announced as having more to follow. It is finished here, unless the caller
    // has further copies coming and finishes them itself.
    if (!(windowFlags & WINDOWBLT_PUT_FOLLOWS)) FinishWindowCopies(display);
    return;
  }
  // Otherwise a large rectangle goes from the shown picture in bands of
  // rows, each sent as soon as it is written, so that the server takes one
  // band while the next is copied. Not where the server cannot read that
  // picture in place: each band would then go through one segment, waited
  // for before the next is written.
  const bool bands = split && to && to->shared;
  // About four bands for a full-screen frame: the server's part of each
  // request weighed against the copy it waits for before it can start.
  constexpr int64_t kBandPixels = 512 * 1024;
  // At 1920 pixels wide a band has 524288 / 1920 = 273 rows, so 1080 rows go out as 273, 273, 273
  // and 261. A very wide picture still gets one row per band. The early return for empty sizes
  // keeps the division and the clamp valid.
  const int32_t bandRows = bands ? static_cast<int32_t>(std::clamp<int64_t>(kBandPixels / width, 1, height)) : height;
  for (int32_t top = 0; top < height; top += bandRows) {
    const int32_t rows = std::min(bandRows, height - top);
    BltBitmap(source, sourceX, sourceY + top, shown, x, y + top, width, rows);
    // Each band but the last announces another one. The last carries only what the caller passed
    // in.
    const uint32_t follows = top + rows < height ? uint32_t{WINDOWBLT_PUT_FOLLOWS} : 0u;
    BltToDisplayWindow(shown, x, y + top, display, x, y + top, width, rows, windowFlags | follows);
  }
}

void FinishWindowCopies(void* display) {
  if (display && g_services.finishWindowPuts) g_services.finishWindowPuts(display);
}

// Batches nest, and only the outermost sets the display. Copies to a different display are not
// held back.
void BeginWindowCopyBatch(void* display) {
  if (g_batch.depth++ == 0) {
    g_batch.display = display;
    g_batch.count = 0;
  }
}

void EndWindowCopyBatch() {
  // An end without a begin is ignored, and an inner end leaves the copies waiting. The display is
  // cleared only after they are made, because they are sent to it.
  if (g_batch.depth == 0 || --g_batch.depth != 0) return;
  MakeHeldCopies();
  g_batch.display = nullptr;
}

void UpdateDisplayRect(VMState* L, int32_t sx, int32_t sy, void* display, int32_t dx, int32_t dy, int32_t w,
                       int32_t h) {
  int32_t tw, th;
  TargetDisplaySize(&tw, &th);
  ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, tw, th, tw, th, false);
  if (w <= 0 || h <= 0) return;
  const BlitDisplayView view = ViewOf(display);
  const BitmapHandle* buffer = view.backgroundBuffer;
  // Where a sprite lies over the rectangle, the background buffer alone would wipe it from the
  // window, so the layers are composed first and the result is shown.
  if (g_services.spritesInRect && g_services.spritesInRect(dx, dy, w, h)) {
    RedrawLayers(L, display, view.compositionBuffer, dx, dy, w, h, REDRAW_ALL);
    buffer = view.compositionBuffer;
  }
  BltToDisplayWindow(buffer, sx, sy, display, dx, dy, w, h, WINDOWBLT_SCALE);
}

void AlphaToMask(const BitmapHandle* alpha, int32_t sx, int32_t sy, BitmapHandle* mask, int32_t dx, int32_t dy,
                 int32_t w, int32_t h, int32_t mode) {
  const PlaneData a = AlphaData(alpha);
  const PlaneData m = MaskData(mask);
  if (!a.data || !m.data) return;
  BlitRect r{sx, sy, dx, dy, w, h};
  // Clipped to the real sizes of the two planes, since callers pass rectangles of the picture and
  // not of these planes.
  if (!ClipToSizes(r, a.width, a.height, m.width, m.height)) return;
  AlphaToMaskBits(a.data, m.data, a.bytesPerRow, m.bytesPerRow, mode,
                  AlphaMaskRect{r.sourceX, r.sourceY, r.destX, r.destY, r.width, r.height});
}

void ScaleAlphaChannel(const BitmapHandle* source, BitmapHandle* dest, int32_t rows, int32_t factor) {
  const PlaneData s = AlphaData(source);
  const PlaneData d = AlphaData(dest);
  if (!s.data || !d.data || rows <= 0) return;
  if (rows > s.height) rows = s.height;
  if (rows > d.height) rows = d.height;
  // Rows of different lengths are scaled one at a time over the shorter length, so neither plane
  // is passed. With equal lengths the rows line up in memory and a single call does them all.
  const int32_t rowBytes = s.bytesPerRow < d.bytesPerRow ? s.bytesPerRow : d.bytesPerRow;
  if (s.bytesPerRow == d.bytesPerRow) {
    ScaleAlphaBytes(s.data, d.data, factor, rows, rowBytes);
    return;
  }
  for (int32_t j = 0; j < rows; ++j)
    ScaleAlphaBytes(s.data + static_cast<intptr_t>(j) * s.bytesPerRow,
                    d.data + static_cast<intptr_t>(j) * d.bytesPerRow, factor, 1, rowBytes);
}

// Pointer and size are reset together, so the next call that needs the scratch allocates it anew.
void FreeClipScratch() {
  OSFree(g_scratch);
  g_scratch = nullptr;
  g_scratch_size = 0;
}
int64_t ClipScratchSize() { return g_scratch_size; }
// Null brings the default back. Whatever the function returns is later released with OSFree, so it
// must hand out memory that OSFree accepts, or null for failure.
void SetClipScratchAllocator(ScratchAllocFn fn) { g_scratch_alloc = fn ? fn : DefaultScratchAlloc; }

}  // namespace ov
