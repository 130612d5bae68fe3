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

// Layers are named by their 1-based position in the picture's list.
void* LayerArg(VMState* L, int index, BGPic* picture) {
  const LayerEngine& engine = GetLayerEngine();
  const int32_t position = CheckArgInteger(L, index);
  return engine.layerByIndex != nullptr ? engine.layerByIndex(picture, position) : nullptr;
}

}  // namespace

void InstallPictureButtonServices() {
  static constexpr ButtonServices kServices{
      .shown_picture = ShownPicture,
      .output_picture = OutputPicture,
      .picture_buttons = PictureButtons,
      .layer_arg = LayerArg,
      .layer_visible = nullptr,
      .layer_view = nullptr,
      .layer_pixel_hit = nullptr,
      .layer_index = nullptr,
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
