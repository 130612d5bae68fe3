// What the display records and primitives ask of subsystems above them
// (pictures, layers, video, the output target, the display lifecycle): each
// installs its entries when it opens. An entry not installed answers as if
// the subsystem had nothing to say: no recording, no videos, no
// transparency, nothing to refresh.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BGPic;
struct BitmapHandle;
struct DisplayFill;
struct Display;
struct OutputTarget;
struct VMState;

// A rectangle of the display that a playing video draws itself.
struct VideoRect {
  int32_t x, y, width, height;
};

struct DisplayServices {
  // The video group records a display.
  bool (*recording_active)();
  // A video plays or is paused on the display (with `include_layers` also a
  // video shown as a layer of its picture).
  bool (*video_on_display)(const Display* display, bool skip_layer_videos, bool include_layers);
  // The rectangles, in display coordinates, of the videos that play on the
  // display and draw into it themselves; the number written (at most
  // `capacity`).
  int32_t (*video_rectangles)(const Display* display, VideoRect* out, int32_t capacity);
  // A mask of the areas of `source` that playing videos cover, or null.
  BitmapHandle* (*make_video_area_mask)(const BitmapHandle* source, const Display* display);
  // Draws a queued video frame into the layer that shows its video.
  int32_t (*apply_video_frame_to_layer)(VMState* state, Display* display, int32_t* layer_word,
                                        BitmapHandle* frame);
  // The main thread is done with a queued frame of the video: the video
  // keeps the bitmap for its next frames (not installed: it is deleted).
  void (*release_video_frame)(void* video, BitmapHandle* frame);
  // The display whose shown picture has a layer showing the video.
  Display* (*video_layer_display)(ObjectID video);
  // The display was repainted: paused and ended videos on it draw their
  // last picture again (playing ones draw their next).
  void (*redraw_display_videos)(Display* display);

  // Of a background picture: whether it has a transparent colour, a mask
  // or an alpha channel; its drawing size (which 0) or its size at display
  // scale (which 1).
  bool (*bgpic_is_transparent)(const BGPic* picture);
  void (*bgpic_size)(const BGPic* picture, int32_t which, int32_t* width, int32_t* height);
  // Forgets the pressed states of the picture's buttons.
  void (*reset_button_states)(BGPic* picture);
  // Frees the display's own background picture (not at shutdown, when the
  // picture group frees every picture itself).
  void (*free_own_bgpic)(VMState* state, Display* display);
  // Frees a selection or double-buffer record of the display.
  void (*free_output_target)(OutputTarget* target);

  // Copies the display's picture to its window (the blit flags of
  // RefreshDisplay).
  int32_t (*refresh_display)(VMState* state, Display* display, uint32_t flags);
  // Resizes the display keeping its position.
  int32_t (*resize_display)(VMState* state, Display* display, int32_t width, int32_t height);
  // The same for a size a plugin's hook asked for: the hooks are not told.
  int32_t (*resize_display_for_hook)(VMState* state, Display* display, int32_t width, int32_t height);

  // --- The picture side of the display lifecycle ---
  // Makes the display's own background picture at the display's size,
  // filled by its fill settings (RenderDisplayFill), under the identifier
  // (automatic when null); during the preload phase as an image realized
  // later. Sets the display's picture and marks it the display's own.
  int32_t (*make_display_bgpic)(VMState* state, Display* display, const ObjectID* id, bool preload);
  // A background picture by identifier: 0 or the lookup's error.
  int32_t (*get_bgpic)(VMState* state, const ObjectID& id, BGPic** out);
  // Whether a display made the picture, and its fill settings.
  bool (*bgpic_made_by_display)(const BGPic* picture);
  void (*get_bgpic_fill)(const BGPic* picture, DisplayFill* out);
  // Stores new fill settings in a picture a display made and fills it
  // again, with the display's background buffer.
  int32_t (*set_bgpic_fill)(VMState* state, Display* display, BGPic* picture, const DisplayFill& fill);
  // The mask and alpha channel of the picture at its drawing size (null
  // when none).
  void (*bgpic_planes)(const BGPic* picture, const BitmapHandle** mask, const BitmapHandle** alpha);
  // The picture's bitmap at its drawing size.
  BitmapHandle* (*bgpic_bitmap)(const BGPic* picture);
  // A brush's bitmap and size: 0 or the lookup's error.
  int32_t (*brush_bitmap)(VMState* state, const ObjectID& id, const BitmapHandle** bitmap, int32_t* width,
                          int32_t* height);
  // Makes the display's buffers from its shown picture.
  int32_t (*set_display_background)(VMState* state, Display* display);
  // Makes the display's buffers for a size it is about to take, kept aside
  // for the next set_display_background at that size; and drops them when
  // none took them.
  int32_t (*reserve_display_buffers)(Display* display, int32_t width, int32_t height);
  void (*drop_display_buffers)();
  // Gives the shown picture a new drawing size.
  int32_t (*scale_display_bgpic)(VMState* state, Display* display, int32_t width, int32_t height, int32_t smooth);
  // Layer scaling: the picture takes its as-loaded pieces at the new
  // logical size (the display's scaled size stays), or back to 1:1.
  int32_t (*rescale_layers)(VMState* state, Display* display, int32_t width, int32_t height);
  // Turns the objects loaded before any display existed into bitmaps of the
  // display's pixel format (brushes, pictures, anim and sprite frames,
  // fonts); the final pass only brushes again.
  int32_t (*realize_objects)(VMState* state, bool no_hardware_brushes, bool final_pass);
  // The colour fonts loaded before any display existed get their glyph
  // bitmaps (the text subsystem's part of the same step).
  int32_t (*realize_font_bitmaps)();
  // The output target: ends the display's selection; makes the display's
  // picture (or its double-buffer record) the target drawing goes to.
  int32_t (*end_output_selection)(VMState* state, Display* display);
  void (*select_display_output)(Display* display);
  int32_t (*end_double_buffer)(VMState* state, Display* display);
  // The display's hardware brushes: 0 free, 1 keep aside, 2 make again.
  int32_t (*hardware_brushes)(VMState* state, Display* display, int32_t operation);
  // Another picture is shown: the old picture's sprites go, deferred frees
  // of pictures run.
  void (*picture_switched)(VMState* state, Display* display, BGPic* old_picture);
  int32_t (*enable_layers)(VMState* state, Display* display);
  // Asynchronous drawing objects: whether one refers to the display; free
  // them all.
  bool (*has_async_draw_objects)(const Display* display);
  void (*free_async_draw_objects)(VMState* state);
  // Videos of the display: stop those that draw into it; place them anew
  // after a scale change.
  void (*stop_display_videos)(VMState* state, Display* display);
  void (*reposition_display_videos)(VMState* state, Display* display, uint32_t flags);

  // Scales the rectangle of a bitmap (with its mask or alpha channel) into
  // `dest`, or into new planes; the picture subsystem's ScaleBitmap.
  int32_t (*scale_bitmap)(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha,
                          int32_t x, int32_t y, BitmapHandle* dest, int32_t source_width, int32_t source_height,
                          int32_t new_width, int32_t new_height, int32_t smooth, const void* display,
                          BitmapHandle** out_bitmap, BitmapHandle** out_mask, BitmapHandle** out_alpha);
};

const DisplayServices& GetDisplayServices();
// Installs every non-null entry of `services`; the others stay as they are.
void InstallDisplayServices(const DisplayServices& services);
// All entries back to their defaults.
void ResetDisplayServices();

}  // namespace ov
