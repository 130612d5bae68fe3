/*
 * Connects the event group's buttons to background pictures by installing a table of small
 * functions. The event group calls them to find a picture, its button list or a layer, and the
 * layer calls go on to the layer engine, fetched anew at each call. Installation must come before
 * buttons are used.
 */
#include "pictures/picture_buttons.h"

#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "display/event_buttons.h"
#include "pictures/bgpic_record.h"
#include "pictures/layer_engine.h"
#include "pictures/output_target.h"
#include "vm/vm.h"

namespace ov {

namespace {

BGPic* ShownPicture(Display* display) { return display->bgpic; }

// Buttons are made in the picture drawing goes to: the shown one while the
// display draws into itself, the selected one in layers mode.
BGPic* OutputPicture(Display* display) {
  // The target pointer belongs to the current display alone, so another display can answer only
  // while it draws into itself, and gives null otherwise.
  if (display == CurrentDisplay) return CurrentOutputTarget();
  return display->output_kind == OUTPUT_DISPLAY ? display->bgpic : nullptr;
}

ovBGPicButton** PictureButtons(BGPic* picture) { return &picture->buttons; }

// Layer buttons reach their layers through the layer engine.
void* LayerArg(VMState* L, int index, BGPic* picture) { return GetLayerEngine().buttonLayerArg(L, index, picture); }
int LayerVisible(const void* layer) { return GetLayerEngine().buttonLayerVisible(layer); }
int LayerView(const void* layer, LayerHitView* out) { return GetLayerEngine().buttonLayerView(layer, out); }
int LayerPixelHit(VMState* L, const void* layer, int32_t x, int32_t y) {
  return GetLayerEngine().buttonLayerPixelHit(L, layer, x, y);
}
int32_t LayerIndex(VMState* L, const ovBGPicButton* button, const char** name) {
  return GetLayerEngine().buttonLayerIndex(L, button, name);
}

}  // namespace

void InstallPictureButtonServices() {
  // Static because its address is handed over and must stay valid after this function returns.
  static constexpr ButtonServices kServices{
      .shown_picture = ShownPicture,
      .output_picture = OutputPicture,
      .picture_buttons = PictureButtons,
      .layer_arg = LayerArg,
      .layer_visible = LayerVisible,
      .layer_view = LayerView,
      .layer_pixel_hit = LayerPixelHit,
      .layer_index = LayerIndex,
  };
  SetButtonServices(&kServices);
  // Only the reset service is filled in; the other members stay zero.
  DisplayServices display_services{};
  display_services.reset_button_states = [](BGPic* picture) { ResetButtonStates(picture->buttons); };
  InstallDisplayServices(display_services);
}

void FreeBGPicButtons(VMState* L, BGPic* picture) {
  // A null picture has no buttons and is ignored.
  if (picture != nullptr) FreeButtonList(L, &picture->buttons);
}

}  // namespace ov
