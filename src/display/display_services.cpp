#include "display/display_services.h"

namespace ov {

namespace {

DisplayServices g_services{};

}  // namespace

const DisplayServices& GetDisplayServices() { return g_services; }

void InstallDisplayServices(const DisplayServices& services) {
  auto take = [](auto& slot, auto entry) {
    if (entry != nullptr) slot = entry;
  };
  take(g_services.recording_active, services.recording_active);
  take(g_services.video_on_display, services.video_on_display);
  take(g_services.video_rectangles, services.video_rectangles);
  take(g_services.make_video_area_mask, services.make_video_area_mask);
  take(g_services.apply_video_frame_to_layer, services.apply_video_frame_to_layer);
  take(g_services.video_layer_display, services.video_layer_display);
  take(g_services.bgpic_is_transparent, services.bgpic_is_transparent);
  take(g_services.bgpic_size, services.bgpic_size);
  take(g_services.reset_button_states, services.reset_button_states);
  take(g_services.free_own_bgpic, services.free_own_bgpic);
  take(g_services.free_output_target, services.free_output_target);
  take(g_services.refresh_display, services.refresh_display);
  take(g_services.resize_display, services.resize_display);
  take(g_services.scale_bitmap, services.scale_bitmap);
}

void ResetDisplayServices() { g_services = DisplayServices{}; }

}  // namespace ov
