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
  if (display == CurrentDisplay) return CurrentOutputTarget();
  return display->output_kind == OUTPUT_DISPLAY ? display->bgpic : nullptr;
}

ovBGPicButton** PictureButtons(BGPic* picture) { return &picture->buttons; }

// Layer buttons reach their layers through the layer engine; without it no
// picture has a layer.
void* LayerArg(VMState* L, int index, BGPic* picture) {
  const LayerEngine& engine = GetLayerEngine();
  if (engine.buttonLayerArg != nullptr) return engine.buttonLayerArg(L, index, picture);
  CheckArgInteger(L, index);
  return nullptr;
}
int LayerVisible(const void* layer) {
  const LayerEngine& engine = GetLayerEngine();
  return engine.buttonLayerVisible != nullptr ? engine.buttonLayerVisible(layer) : 0;
}
int LayerView(const void* layer, LayerHitView* out) {
  const LayerEngine& engine = GetLayerEngine();
  return engine.buttonLayerView != nullptr ? engine.buttonLayerView(layer, out) : 0;
}
int LayerPixelHit(VMState* L, const void* layer, int32_t x, int32_t y) {
  const LayerEngine& engine = GetLayerEngine();
  return engine.buttonLayerPixelHit != nullptr ? engine.buttonLayerPixelHit(L, layer, x, y) : 0;
}
int32_t LayerIndex(VMState* L, const ovBGPicButton* button, const char** name) {
  const LayerEngine& engine = GetLayerEngine();
  if (engine.buttonLayerIndex != nullptr) return engine.buttonLayerIndex(L, button, name);
  *name = "";
  return -1;
}

}  // namespace

void InstallPictureButtonServices() {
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
  DisplayServices display_services{};
  display_services.reset_button_states = [](BGPic* picture) { ResetButtonStates(picture->buttons); };
  InstallDisplayServices(display_services);
}

void FreeBGPicButtons(VMState* L, BGPic* picture) {
  if (picture != nullptr) FreeButtonList(L, &picture->buttons);
}

}  // namespace ov
