#include "pictures/picture_groups.h"

#include "core/group_registration.h"
#include "display/display_services.h"
#include "pictures/bitmap_scaling.h"
#include "pictures/gradient_renderer.h"
#include "vm/vm.h"

namespace ov {

namespace {
const CommandEntry kBrushCommands[] = {{nullptr, nullptr}};
const CommandEntry kBgpicCommands[] = {{nullptr, nullptr}};
}  // namespace

int32_t OpenBrushLib(VMState* L) {
  // Gradient fills of every group (shapes, display backgrounds) draw
  // through the renderer of this subsystem.
  RegisterGradientRenderer();
  // Scaled refreshes of displays go through the picture scaler.
  DisplayServices services{};
  services.scale_bitmap = ScaleBitmap;
  InstallDisplayServices(services);
  return RegisterGroup(L, "brush", kBrushCommands);
}
int32_t OpenBGPicLib(VMState* L) { return RegisterGroup(L, "bgpic", kBgpicCommands); }
void FreeAllBrushes(VMState*) {}
void FreeAllBGPics(VMState*) {}

}  // namespace ov
