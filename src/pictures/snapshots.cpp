// SaveSnapshot: the display's picture, its window or the desktop saved as a
// picture file.
#include <algorithm>

#include "core/errors.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "graphics/bitmap.h"
#include "graphics/safe_blt.h"
#include "pictures/display_background.h"
#include "pictures/bgpic_record.h"
#include "pictures/graphics_commands.h"
#include "pictures/image_saving.h"
#include "pictures/output_target.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Scripts pass these numbers as the second argument, so the values must stay fixed. They must also
// stay contiguous, because SaveSnapshotCmd checks only the two ends of the range.
enum SnapshotType : int32_t {
  SNAPWINDOW = 0,
  SNAPDISPLAY = 1,
  SNAPDESKTOP = 2,
};

using Rect = MonitorRect;

// The rectangle cut to the screen, whose edges a grab cannot pass.
Rect CutToScreen(Rect r, const Rect& screen) {
  // Works on edges rather than sizes: x -10 with width 100 on a screen starting at 0 gives edges 0
  // and 90, so width 90.
  const int32_t x1 = std::max(r.x, screen.x);
  const int32_t y1 = std::max(r.y, screen.y);
  const int32_t x2 = std::min(r.x + r.width, screen.x + screen.width);
  const int32_t y2 = std::min(r.y + r.height, screen.y + screen.height);
  // A rectangle wholly off the screen would give a negative size; it becomes 0, which Grab then
  // refuses.
  return {x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
}

// On success the bitmap is never null: an empty rectangle and a grab that reports success without
// a bitmap both end in ERR_GRABSCREEN.
int32_t Grab(Display* d, const Rect& r, BitmapHandle** out) {
  if (r.width < 1 || r.height < 1) return ERR_GRABSCREEN;
  if (int32_t e = DispGrabScreenPixels(d, r.x, r.y, r.width, r.height, 0, 0, out)) return e;
  return *out != nullptr ? 0 : ERR_GRABSCREEN;
}

}  // namespace

int32_t SaveSnapshotCmd(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  const char* file = CheckArgString(L, 1, nullptr);
  // An explicit nil counts as omitted, so a script can choose the format and still get the default
  // type.
  const int32_t type = VMGetTop(L) >= 2 && VMGetType(L, 2) != VT_NIL ? CheckArgInteger(L, 2) : SNAPWINDOW;
  const int32_t format = VMGetTop(L) >= 3 && VMGetType(L, 3) != VT_NIL ? CheckArgInteger(L, 3) : IMGFMT_BMP;
  SaveImageOptions options;
  GetSaveImageOptions(L, 4, &options);
  if (type < SNAPWINDOW || type > SNAPDESKTOP) return ERR_WRONGUSAGE;
  Display* d = CurrentDisplay;
  if (d == nullptr) {
    SetErrorNumber(1);
    return ERR_FINDDISPLAY;
  }
  BitmapHandle* bitmap = nullptr;
  // Tells whether the bitmap is deleted at the end. It stays true for screen grabs and is cleared
  // for the display's own buffers, which must outlive this call.
  bool owned = true;
  int32_t width = 0, height = 0;
  if (type == SNAPDISPLAY) {
    if (d->adapter_double_buffer || d->saved_adapter_double_buffer) return ERR_WRONGUSAGE;
    const BGPic* target = CurrentOutputTarget();
    width = target != nullptr ? target->drawing_width : d->width;
    height = target != nullptr ? target->drawing_height : d->height;
    if (d->double_buffer || d->double_buffer_saved) {
      // The drawing buffer is preferred; the front buffer serves only when there is none.
      bitmap = d->drawing_buffer != nullptr ? d->drawing_buffer : d->front_buffer;
      owned = false;
      if (bitmap == nullptr) return ERR_WRONGUSAGE;
    } else {
      BGPic* shown = CurrentOutputTarget();
      if (shown == nullptr) return ERR_WRONGUSAGE;
      // The call itself reports through `owned` whether the bitmap it hands back is to be deleted
      // here.
      if (int32_t e = RenderBGPicView(L, shown, 0, 0, width, height, &bitmap, &owned)) return e;
    }
  } else {
    Rect monitor{0, 0, 0, 0};
    Rect screen{0, 0, 0, 0};
    if (!DisplayMonitor(d, &monitor, &screen, nullptr)) return ERR_GRABSCREEN;
    // The desktop type grabs this monitor rectangle as it is; `screen` only serves to cut a
    // window.
    Rect r = monitor;
    if (type == SNAPWINDOW) {
      if (d->state != DISPSTATE_OPEN) return ERR_CLOSEDDISPLAY;
      // The frame is added to the display's size: 640 wide with a frame_width of 8 asks for 648,
      // before the cut.
      r = CutToScreen({d->x, d->y, d->width + d->frame_width, d->height + d->frame_height}, screen);
    }
    if (int32_t e = Grab(d, r, &bitmap)) return e;
    width = r.width;
    height = r.height;
  }
  const int32_t rc =
      SaveBitmapToImageFile(format, bitmap, width, height, file, nullptr, -1, nullptr, options, bitmap->videoFlag != 0);
  // The result is held in rc so that an owned bitmap is deleted even when saving failed.
  if (owned) DeleteBitmap(bitmap);
  return rc;
}

}  // namespace ov
