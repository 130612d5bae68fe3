/*
 * Holds the single table of function pointers through which display code calls subsystems above
 * it, so that it needs no link-time dependency on them. Installing merges the given entries into
 * the table, and callers fetch the table and test an entry for null before calling it. Resetting
 * is the only way here to make an installed entry null again.
 */
#include "display/display_services.h"

namespace ov {

namespace {

DisplayServices g_services{};

}  // namespace

// This is a reference to the live table, not a copy: code that holds it sees entries installed or
// reset later, so a null test holds only for the current contents.
const DisplayServices& GetDisplayServices() { return g_services; }

void InstallDisplayServices(const DisplayServices& services) {
  // Null entries are skipped, so each subsystem can pass a table with just its own entries filled
  // in without wiping those of the others. For an entry given twice the later one wins. A field
  // added to DisplayServices needs its own line below, or it stays null however it is passed in.
  auto take = [](auto& slot, auto entry) {
    if (entry != nullptr) slot = entry;
  };
  take(g_services.recording_active, services.recording_active);
  take(g_services.video_on_display, services.video_on_display);
  take(g_services.video_rectangles, services.video_rectangles);
  take(g_services.make_video_area_mask, services.make_video_area_mask);
  take(g_services.apply_video_frame_to_layer, services.apply_video_frame_to_layer);
  take(g_services.video_layer_display, services.video_layer_display);
  take(g_services.redraw_display_videos, services.redraw_display_videos);
  take(g_services.release_video_frame, services.release_video_frame);
  take(g_services.bgpic_is_transparent, services.bgpic_is_transparent);
  take(g_services.bgpic_size, services.bgpic_size);
  take(g_services.reset_button_states, services.reset_button_states);
  take(g_services.free_own_bgpic, services.free_own_bgpic);
  take(g_services.free_output_target, services.free_output_target);
  take(g_services.refresh_display, services.refresh_display);
  take(g_services.resize_display, services.resize_display);
  take(g_services.resize_display_for_hook, services.resize_display_for_hook);
  take(g_services.scale_bitmap, services.scale_bitmap);
  take(g_services.make_display_bgpic, services.make_display_bgpic);
  take(g_services.get_bgpic, services.get_bgpic);
  take(g_services.bgpic_made_by_display, services.bgpic_made_by_display);
  take(g_services.get_bgpic_fill, services.get_bgpic_fill);
  take(g_services.set_bgpic_fill, services.set_bgpic_fill);
  take(g_services.bgpic_planes, services.bgpic_planes);
  take(g_services.bgpic_bitmap, services.bgpic_bitmap);
  take(g_services.brush_bitmap, services.brush_bitmap);
  take(g_services.set_display_background, services.set_display_background);
  take(g_services.reserve_display_buffers, services.reserve_display_buffers);
  take(g_services.drop_display_buffers, services.drop_display_buffers);
  take(g_services.scale_display_bgpic, services.scale_display_bgpic);
  take(g_services.rescale_layers, services.rescale_layers);
  take(g_services.realize_objects, services.realize_objects);
  take(g_services.realize_font_bitmaps, services.realize_font_bitmaps);
  take(g_services.end_output_selection, services.end_output_selection);
  take(g_services.select_display_output, services.select_display_output);
  take(g_services.end_double_buffer, services.end_double_buffer);
  take(g_services.hardware_brushes, services.hardware_brushes);
  take(g_services.picture_switched, services.picture_switched);
  take(g_services.enable_layers, services.enable_layers);
  take(g_services.has_async_draw_objects, services.has_async_draw_objects);
  take(g_services.free_async_draw_objects, services.free_async_draw_objects);
  take(g_services.stop_display_videos, services.stop_display_videos);
  take(g_services.reposition_display_videos, services.reposition_display_videos);
}

void ResetDisplayServices() { g_services = DisplayServices{}; }

}  // namespace ov
