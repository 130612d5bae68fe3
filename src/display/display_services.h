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
  // The display whose shown picture has a layer showing the video.
  Display* (*video_layer_display)(ObjectID video);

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
