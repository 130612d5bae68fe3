/*
 * Sizes a display and keeps its record, window, picture, scale factors and regions in step. Script
 * commands, sizes reported by the window system and sizes asked for by hooks all end in
 * ResizeDisplay, which chooses between changing the window, the picture or only the scaling
 * between them. Two sizes must be kept apart throughout: that of the window (width and height in
 * the record) and that of the picture drawing goes to, which differ once scaling is on. Pictures
 * and buffers are reached through the service table. The fill helpers paint a plain, gradient or
 * textured background into a bitmap or a pixel array.
 */
#include "display/display_size.h"

#include <cmath>
#include <cstring>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/display_group.h"
#include "display/display_hooks.h"
#include "display/display_lifecycle.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_services.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/geometry.h"
#include "graphics/size_args.h"
#include "graphics/pixel_ops.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

const DisplayServices& Services() { return GetDisplayServices(); }

// The picture's mask and alpha channel as loaded.
void PicturePlanes(const Display* d, const BitmapHandle** mask, const BitmapHandle** alpha) {
  *mask = *alpha = nullptr;
  // Both outputs are already null here, so a display without a picture counts as one without a
  // shape.
  if (d->bgpic != nullptr && Services().bgpic_planes != nullptr) Services().bgpic_planes(d->bgpic, mask, alpha);
}

// Where the text goes after a resize: the display's own cursor when it is
// the output target, else the copy kept aside until the redirection ends.
void ResetTextCursor(Display* d) {
  int32_t picture_width = 0, picture_height = 0;
  DisplayPictureSize(d, &picture_width, &picture_height);
  if (d->output_kind == OUTPUT_DISPLAY) {
    d->cursor_x = d->cursor_y = 0;
    d->left_margin = 0;
    // Margins are inclusive and count in picture pixels, not window pixels: a picture 640 wide
    // gets a right margin of 639.
    d->right_margin = picture_width - 1;
  } else {
    d->saved_cursor_x = d->saved_cursor_y = 0;
    d->saved_left_margin = 0;
    d->saved_right_margin = picture_width - 1;
  }
}

// The auto-scaled picture's shape planes at the scaled size: the picture's
// mask and alpha channel, scaled.
void ScaleShapePlanes(VMState* state, Display* d) {
  // The old planes go first, so every early return below leaves the display without shape planes
  // rather than with planes of the wrong size.
  DeleteMaskBitmap(d->shape_mask);
  DeleteAlphaBitmap(d->shape_alpha);
  d->shape_mask = d->shape_alpha = nullptr;
  int32_t pw = 0, ph = 0;
  DisplayPictureSize(d, &pw, &ph);
  if (pw < 1 || ph < 1) return;
  // Window pixels per picture pixel: a scaled width of 1280 over a picture width of 640 gives 2.0.
  // The factors are set even when no plane has to be scaled.
  d->scale_x = static_cast<double>(d->scaled_width) / pw;
  d->scale_y = static_cast<double>(d->scaled_height) / ph;
  const BitmapHandle *mask = nullptr, *alpha = nullptr;
  PicturePlanes(d, &mask, &alpha);
  auto scale = Services().scale_bitmap;
  const BitmapHandle* picture = d->bgpic != nullptr && Services().bgpic_bitmap != nullptr
                                    ? Services().bgpic_bitmap(d->bgpic)
                                    : nullptr;
  if ((d->scale_x == 1.0 && d->scale_y == 1.0) || (mask == nullptr && alpha == nullptr) || scale == nullptr ||
      picture == nullptr) {
    return;
  }
  BitmapHandle *scaled = nullptr, *scaled_mask = nullptr, *scaled_alpha = nullptr;
  if (scale(picture, mask, alpha, 0, 0, nullptr, pw, ph, d->scaled_width, d->scaled_height,
            static_cast<int32_t>(d->smooth_scale), d, &scaled, &scaled_mask, &scaled_alpha) == 0) {
    d->shape_mask = scaled_mask;
    d->shape_alpha = scaled_alpha;
    // Only the planes are kept; the scaled colour picture that comes with them is not needed here.
    DeleteBitmap(scaled);
  }
  (void)state;
}

}  // namespace

bool Scaling(const Display* d) { return d->auto_scale || d->layer_scale; }
// A zero in either direction means that no scaled size has been chosen yet, even if a scale mode
// is on.
bool ScaledSizeSet(const Display* d) { return d->scaled_width != 0 && d->scaled_height != 0; }

// The record holds no texture bitmap, so texture_copy starts out null and RenderDisplayFill makes
// one when it needs it.
DisplayFill DisplayFillOf(const Display* display) {
  DisplayFill fill{};
  fill.style = display->fill_style;
  fill.colour = display->fill_colour;
  fill.gradient = display->gradient;
  fill.texture_brush = display->texture_brush;
  fill.texture_x = display->texture_x;
  fill.texture_y = display->texture_y;
  return fill;
}

// Stores the settings only. A texture copy made in the fill is not taken over and stays with
// whoever holds the fill.
void StoreDisplayFill(Display* display, const DisplayFill& fill) {
  display->fill_style = fill.style;
  display->fill_colour = fill.colour;
  display->gradient = fill.gradient;
  display->texture_brush = fill.texture_brush;
  display->texture_x = fill.texture_x;
  display->texture_y = fill.texture_y;
}

// The gradient is compared byte for byte, so a difference in bytes that drawing does not use also
// makes two fills unequal.
bool SameDisplayFill(const DisplayFill& a, const DisplayFill& b) {
  return a.style == b.style && a.colour == b.colour &&
         std::memcmp(&a.gradient, &b.gradient, sizeof a.gradient) == 0 &&
         a.texture_brush.number == b.texture_brush.number && a.texture_brush.pointer == b.texture_brush.pointer &&
         a.texture_x == b.texture_x && a.texture_y == b.texture_y;
}

// Paints into the array when `image` is given and into `bitmap` otherwise; the array must have
// room for width times height pixels, stored row after row without gaps. A texture fill leaves its
// copy of the brush and the brush size in `fill`, where the next call can use the copy again if
// keep_texture is set.
int32_t RenderDisplayFill(VMState* state, DisplayFill* fill, BitmapHandle* bitmap, int32_t width, int32_t height,
                          uint32_t* image, bool keep_texture) {
  // An empty area counts as done, before any brush is looked up.
  if (width < 1 || height < 1) return 0;
  // Multiplied as size_t because the product can exceed 32 bits: 50000 by 50000 is 2500000000,
  // above the int32_t limit.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  switch (fill->style) {
    case FILLSTYLE_GRADIENT: {
      if (image == nullptr) {
        DrawGradient(bitmap, 0, 0, width, height, &fill->gradient);
        return 0;
      }
      // DrawGradient is used on bitmaps only, so for an array the gradient is drawn into a scratch
      // bitmap and read back.
      BitmapHandle* scratch = CreateBitmap(width, height, 0, nullptr);
      if (scratch == nullptr) return ERR_BITMAP;
      DrawGradient(scratch, 0, 0, width, height, &fill->gradient);
      uint32_t* pixels = ReadBitmapToARGB(scratch, 0, 0, width, height, LOCKBITMAP_READ);
      DeleteBitmap(scratch);
      if (pixels == nullptr) return ERR_MEM;
      // The top byte is forced to full opacity: 0x00123456 becomes 0xFF123456.
      for (size_t i = 0; i < count; ++i) image[i] = pixels[i] | 0xFF000000u;
      FreeARGBArray(pixels);
      return 0;
    }
    case FILLSTYLE_TEXTURE: {
      const BitmapHandle* brush = nullptr;
      int32_t brush_width = 0, brush_height = 0;
      auto lookup = Services().brush_bitmap;
      if (lookup == nullptr) return ERR_FINDBRUSH;
      // The lookup also runs when a kept copy will be used, since the brush size is needed below
      // and a brush that is gone must give its error.
      if (int32_t error = lookup(state, fill->texture_brush, &brush, &brush_width, &brush_height)) return error;
      if (!keep_texture || fill->texture_copy == nullptr) {
        // The new copy is made before the old one is deleted, so a failure leaves the fill with
        // the copy it had.
        BitmapHandle* copy = CreateBitmap(brush_width, brush_height, 0, nullptr);
        if (copy == nullptr) return ERR_BITMAP;
        BltBitmap(brush, 0, 0, copy, 0, 0, brush_width, brush_height);
        DeleteBitmap(fill->texture_copy);
        fill->texture_copy = copy;
      }
      fill->texture_width = brush_width;
      fill->texture_height = brush_height;
      if (image != nullptr) {
        uint32_t* tile = ReadBitmapToARGBMasked(fill->texture_copy, 0, 0, brush_width, brush_height, nullptr,
                                                nullptr, -1, true, LOCKBITMAP_READ);
        if (tile == nullptr) return ERR_MEM;
        BltBitmapTiled(image, 0, 0, width, height, tile, fill->texture_x, fill->texture_y, brush_width, brush_height,
                       true, brush_width);
        FreeARGBArray(tile);
      } else {
        BltBitmapTiled(bitmap, 0, 0, width, height, fill->texture_copy, fill->texture_x, fill->texture_y, brush_width,
                       brush_height, false, 0);
      }
      return 0;
    }
    // Any style other than gradient and texture is painted as a plain colour.
    default:
      if (image != nullptr) {
        for (size_t i = 0; i < count; ++i) image[i] = fill->colour;
      } else {
        FillBitmapRect(bitmap, 0, 0, width, height, fill->colour);
      }
      return 0;
  }
}

void DisplayPictureSize(const Display* display, int32_t* width, int32_t* height) {
  *width = display->width;
  *height = display->height;
  // The display's own size is only the fallback; the picture's drawing size replaces it, and under
  // auto scaling that is not the size of the window.
  if (display->bgpic != nullptr && Services().bgpic_size != nullptr) Services().bgpic_size(display->bgpic, 0, width, height);
}

bool DisplayPictureIsShaped(const Display* display) {
  const BitmapHandle *mask = nullptr, *alpha = nullptr;
  PicturePlanes(display, &mask, &alpha);
  return mask != nullptr || alpha != nullptr;
}

// Fits the picture into an area of width by height and stores the fitted size and the bars around
// it. With proportions kept, the full width is tried first: a 400 by 200 picture in 1000 by 601
// becomes 1000 by 500. If that is too tall, the height decides: a 200 by 200 picture would need
// 1000 rows, so it becomes 601 by 601.
void ComputeLetterbox(Display* d, int32_t picture_width, int32_t picture_height, bool shaped, int32_t width,
                      int32_t height) {
  int32_t scaled_width = width, scaled_height = height;
  // A shaped picture fills the whole area even with the flag set, and so gets no bars.
  if ((d->flags & DISPF_KEEPPROPORTIONS) && !shaped && picture_width > 0 && picture_height > 0) {
    scaled_height = static_cast<int32_t>(std::trunc(static_cast<double>(picture_height) / picture_width * width));
    if (scaled_height > height) {
      scaled_height = height;
      scaled_width = static_cast<int32_t>(std::trunc(static_cast<double>(picture_width) / picture_height * height));
    }
  }
  d->scaled_width = scaled_width;
  d->scaled_height = scaled_height;
  // An odd pixel goes to the right or bottom bar, so that the bars and the picture add up to the
  // area: 101 spare rows give 50 above and 51 below.
  const int32_t spare_x = width - scaled_width, spare_y = height - scaled_height;
  d->letterbox_left = spare_x / 2;
  d->letterbox_right = spare_x - d->letterbox_left;
  d->letterbox_top = spare_y / 2;
  d->letterbox_bottom = spare_y - d->letterbox_top;
}

void ClampDisplayRegions(const Display* display, DisplayRegionRecord* regions, uint32_t count) {
  const int32_t width = display->width, height = display->height;
  for (uint32_t i = 0; i < count; ++i) {
    DisplayRegionRecord& r = regions[i];
    // The sum is taken in 64 bits because a script's values could overflow 32. The order matters:
    // for a display 100 wide, a region at 120 with width 30 first gets width -20, then moves to
    // 99, and only the last step brings its width back to 1.
    if (int64_t{r.x} + r.width > width) r.width = width - r.x;
    if (int64_t{r.y} + r.height > height) r.height = height - r.y;
    if (r.x >= width) r.x = width - 1;
    if (r.y >= height) r.y = height - 1;
    if (r.width < 1) r.width = 1;
    if (r.height < 1) r.height = 1;
  }
}

// Regions the script has not set are made again from the current size, a strip 15 pixels high
// along the top and a 10 by 10 corner at the bottom right, so they follow each resize.
void SetDefaultDisplayRegions(Display* d) {
  if (!d->drag_regions_set) {
    d->drag_regions[0] = {OBJ_BOX, 0, 0, d->width, 15};
    d->drag_region_count = 1;
  }
  if (!d->size_regions_set) {
    d->size_regions[0] = {OBJ_BOX, d->width - 10, d->height - 10, 10, 10};
    d->size_region_count = 1;
  }
}

int32_t ApplyWindowGeometry(Display* display, bool keep_window) {
  if (!keep_window) {
    if (int32_t error = DispSizeMoveWindow(display)) return error;
  }
  // Defaults come before clamping because they can be too large as well: on a display 10 pixels
  // high the 15 pixel strip is cut to 10.
  SetDefaultDisplayRegions(display);
  // The X11 back end reads the regions from the record when the user drags.
  ClampDisplayRegions(display, display->drag_regions, display->drag_region_count);
  ClampDisplayRegions(display, display->size_regions, display->size_region_count);
  return 0;
}

// With by_script the size is meant for the picture, and the window follows unless a scale mode
// holds it at its scaled size. Without it the window already has the size, x and y are not used,
// and the picture is scaled or remade to fit. no_window leaves the platform window alone, and
// from_hook keeps the hooks from being told. An error can come back after the record has changed,
// so a caller that must undo has to compare the sizes, as FollowReportedSize does.
int32_t ResizeDisplay(VMState* state, Display* d, int32_t x, int32_t y, int32_t width, int32_t height, bool by_script,
                      int32_t smooth, bool no_window, bool from_hook) {
  // A size the window system, a hook or a scale mode gives is taken as it
  // is: one no picture can have is refused before anything changes. A
  // script's size is judged by the picture below.
  if (!by_script && !BitmapSizeFits(width, height)) return ERR_BITMAP;
  // The window takes the size unless a scale mode keeps the window's: one
  // the window system cannot have is refused before anything changes too
  // (a size no picture can have keeps the picture's error).
  const bool window_keeps_size = by_script && Scaling(d) && ScaledSizeSet(d);
  if (!window_keeps_size && BitmapSizeFits(width, height) && !DispWindowSizeFits(d, width, height))
    return ERR_DISPLAYSIZE;
  // Buffers reserved below and not taken go at every way out.
  struct DropReserved {
    ~DropReserved() {
      if (auto drop = Services().drop_display_buffers) drop();
    }
  } drop_reserved;
  const int32_t old_width = d->width, old_height = d->height;
  int32_t picture_width = 0, picture_height = 0;
  // Read before anything is scaled, because the letterbox and the 1:1 test below need the size the
  // picture had on entry.
  DisplayPictureSize(d, &picture_width, &picture_height);

  if (d->layer_scale && by_script && ScaledSizeSet(d)) {
    // The window keeps its scaled size; the picture gets a new logical size.
    if (width != picture_width || height != picture_height) {
      if (auto rescale = Services().rescale_layers) {
        if (int32_t error = rescale(state, d, width, height)) return error;
      }
      // The scaled size is fixed here, so a smaller logical size means a larger factor: 1280 over
      // a new width of 320 gives 4.0.
      d->scale_x = static_cast<double>(d->scaled_width) / width;
      d->scale_y = static_cast<double>(d->scaled_height) / height;
      if (!no_window) {
        if (auto refresh = Services().refresh_display) refresh(state, d, 128);
      }
    }
  } else {
    const bool shaped = DisplayPictureIsShaped(d);
    bool keep_window = false;
    if (by_script) {
      // The display's buffers of the new size are made first, then the
      // picture takes its new size, before the record or the window
      // changes: a size either cannot have is refused with nothing changed,
      // record, picture and window, and the window takes the size the
      // picture took. A size still to be resolved (KEEPASPRAT), or one no
      // picture can have, is the picture's to judge first.
      auto reserve = Services().reserve_display_buffers;
      if (reserve != nullptr && d->bgpic != nullptr && BitmapSizeFits(width, height)) {
        if (int32_t error = reserve(d, width, height)) return error;
      }
      if (auto scale = Services().scale_display_bgpic) {
        if (int32_t error = scale(state, d, width, height, smooth)) return error;
      }
      if (d->bgpic != nullptr) DisplayPictureSize(d, &width, &height);
    }
    if (!by_script) {
      // The record catches up with a window that already has this size, so the window itself is
      // not moved or sized again.
      d->width = width;
      d->height = height;
      if (Scaling(d)) ComputeLetterbox(d, picture_width, picture_height, shaped, width, height);
      keep_window = true;
    } else if (d->auto_scale && ScaledSizeSet(d)) {
      // The window stays at its scaled size; only the picture behind it has taken the new one.
      keep_window = true;
    } else {
      int32_t mx = 0, my = 0, mw = 0, mh = 0;
      if (int32_t error = GetMonitorGeometry(d, &mx, &my, &mw, &mh)) return error;
      // A kept position already includes the monitor's origin. Any other is resolved within the
      // monitor for the outer size, frame included, and then shifted by the origin, for instance
      // by 1920 on a monitor that starts there.
      if (x == KEEPPOSITION) x = d->x;
      else x = ResolveXPosition(x, d->frame_width + width, mw, 0.0) + mx;
      if (y == KEEPPOSITION) y = d->y;
      else y = ResolveYPosition(y, d->frame_height + height, mh, 0.0) + my;
      d->x = x;
      d->y = y;
      d->width = width;
      d->height = height;
      // The origin is now part of x and y; a flag left set would have it added a second time.
      d->x_pending = d->y_pending = 0;
    }
    // A shaped display is skipped because its window is closed and opened anew further down.
    if (!shaped && !no_window) {
      if (int32_t error = ApplyWindowGeometry(d, keep_window)) return error;
    }

    if (d->layer_scale && !by_script) {
      if (auto rescale = Services().rescale_layers) {
        if (int32_t error = rescale(state, d, 0, 0)) return error;
      }
      if (d->scaled_width == picture_width && d->scaled_height == picture_height) d->scale_x = d->scale_y = 1.0;
    } else if (d->auto_scale && !by_script) {
      // The auto-scaled picture keeps its own size, so only the factors and the shape planes
      // depend on the new window size.
      ScaleShapePlanes(state, d);
    } else {
      // For a script the picture was already scaled above, before the record changed. Without a
      // script this point is reached only with both scale modes off, so the picture simply takes
      // the window's size.
      if (!by_script) {
        if (auto scale = Services().scale_display_bgpic) {
          if (int32_t error = scale(state, d, width, height, smooth)) return error;
        }
      }
      if (d->auto_scale && ScaledSizeSet(d)) {
        // Here width and height are the picture's new size, while the scaled size is still that of
        // the window.
        d->scale_x = static_cast<double>(d->scaled_width) / width;
        d->scale_y = static_cast<double>(d->scaled_height) / height;
      }
      if (auto background = Services().set_display_background) {
        if (int32_t error = background(state, d)) return error;
      }
    }

    if (!no_window && d->state != DISPSTATE_CLOSED) {
      if (!shaped) {
        ClearDisplayBorders(d);
        if (auto refresh = Services().refresh_display) refresh(state, d, 0xC9);
      } else {
        // The shaped window is replaced rather than resized. The new one is opened with the focus
        // state the record holds for the old one.
        if (int32_t error = CloseDisplayCore(state, d, nullptr, CLOSEDISP_KEEP_HARDWARE)) return error;
        if (int32_t error = OpenPlatformWindow(state, d, static_cast<int32_t>(d->activate_on_open), true)) return error;
      }
    }
  }

  // Done last, when the picture has its final size, since the right margin comes from it.
  ResetTextCursor(d);
  if (Scaling(d)) {
    if (auto reposition = Services().reposition_display_videos) reposition(state, d, 0x40);
  }
  // Hooks hear only of real changes, and not of a size a hook asked for itself, so a hook that
  // answers a size message with a resize does not set off another message.
  if (!from_hook && (d->width != old_width || d->height != old_height)) NotifyHooksOfSize(d);
  return 0;
}

namespace {

// A size the window system or an adapter reports. The display follows it
// when it can; a size no picture can have, or one whose pictures cannot be
// made, leaves the display at its old size and gives the window that size
// back: the script goes on as if nothing had been asked.
int32_t FollowReportedSize(VMState* state, Display* display, int32_t width, int32_t height, bool from_hook) {
  const int32_t old_width = display->width, old_height = display->height;
  const int32_t smooth = static_cast<int32_t>(display->smooth_scale);
  if (ResizeDisplay(state, display, KEEPPOSITION, KEEPPOSITION, width, height, false, smooth, false, from_hook) == 0)
    return 0;
  // ResizeDisplay may fail after it has written the new size into the record. Only then is a
  // second resize needed to bring the pictures back to the old size.
  if (display->width != old_width || display->height != old_height) {
    if (int32_t back = ResizeDisplay(state, display, KEEPPOSITION, KEEPPOSITION, old_width, old_height, false,
                                     smooth, false, from_hook)) {
      return back;
    }
  }
  if (display->state == DISPSTATE_CLOSED) return 0;
  // The window still has the refused size, so it is moved and sized to match the record. If that
  // works the result is 0 and the first error is dropped.
  return ApplyWindowGeometry(display, false);
}

}  // namespace

int32_t ResizeKeepingPlace(VMState* state, Display* display, int32_t width, int32_t height) {
  return FollowReportedSize(state, display, width, height, false);
}

int32_t ResizeAskedByHook(VMState* state, Display* display, int32_t width, int32_t height) {
  return FollowReportedSize(state, display, width, height, true);
}

// Makes the buffers from the picture and then, with a scale mode on, applies the scaled size to
// the record without touching a window.
int32_t PrepareDisplayBackground(VMState* state, Display* d) {
  if (auto background = Services().set_display_background) {
    if (int32_t error = background(state, d)) return error;
  }
  if (!Scaling(d)) return 0;
  int32_t width = d->scaled_width, height = d->scaled_height;
  if (d->flags & DISPF_FITSCALE) {
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    if (int32_t error = GetMonitorGeometry(d, &mx, &my, &mw, &mh)) return error;
    d->x = mx;
    d->y = my;
    d->x_pending = d->y_pending = 0;
    // The frame has to fit on the monitor too: 1080 rows less a frame height of 30 leave 1050 for
    // the picture.
    const int32_t fit_width = mw - d->frame_width, fit_height = mh - d->frame_height;
    int32_t pw = 0, ph = 0;
    DisplayPictureSize(d, &pw, &ph);
    ComputeLetterbox(d, pw, ph, DisplayPictureIsShaped(d), fit_width, fit_height);
    // ResizeDisplay computes the letterbox again from the size it gets, so it must be given the
    // whole area here; the fitted size would lose the bars. Without kept proportions the scaled
    // size already equals the whole area.
    if (d->flags & DISPF_KEEPPROPORTIONS) {
      width = fit_width;
      height = fit_height;
    } else {
      width = d->scaled_width;
      height = d->scaled_height;
    }
  }
  if (!ScaledSizeSet(d)) return 0;
  // The zero position has no effect, because a resize that is not by script leaves x and y as they
  // are.
  return ResizeDisplay(state, d, 0, 0, width, height, false, static_cast<int32_t>(d->smooth_scale), true, false);
}

int32_t ChangeDisplaySizeCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  Display* d = nullptr;
  if (int32_t error = RequireCurrentDisplay(&d)) return error;
  // The frame size enters the position that ResizeDisplay resolves, so it has to be known first.
  if (!d->borders_known) {
    if (int32_t error = DispDetermineBorderSizes(d)) return error;
  }
  int32_t picture_width = 0, picture_height = 0;
  // Size arguments are worked out against the picture's size, which under scaling is not the
  // window's.
  DisplayPictureSize(d, &picture_width, &picture_height);
  int32_t width = 0, height = 0;
  if (int32_t error = ScaleSizeArgs(L, 1, picture_width, picture_height, &width, &height)) return error;
  // Without a position from the script the display is centred again; staying in place has to be
  // asked for with KEEPPOSITION.
  int32_t x = kCentred, y = kCentred;
  int32_t smooth = static_cast<int32_t>(d->smooth_scale);
  // The third argument is either a table with x, y and smooth or a plain number for smooth alone;
  // fields left out keep the defaults above.
  if (VMGetType(L, 3) == VT_TABLE) {
    GetTableIntField(L, 3, "x", &x, nullptr);
    GetTableIntField(L, 3, "y", &y, nullptr);
    GetTableIntField(L, 3, "smooth", &smooth, nullptr);
  } else if (VMGetType(L, 3) > VT_NIL) {
    smooth = CheckArgInteger(L, 3);
  }
  // A minimized window is resized too, so that it shows the new size when
  // it is shown again; a shaped one would be shown by being made anew.
  const bool no_window =
      d->state == DISPSTATE_CLOSED || (d->state == DISPSTATE_MINIMIZED && DisplayPictureIsShaped(d));
  const int32_t error = ResizeDisplay(L, d, x, y, width, height, true, smooth, no_window, false);
  // The saved window placement no longer counts after this command, even when the resize returned
  // an error.
  d->saved_window_valid = 0;
  return error;
}

}  // namespace ov
