/*
 * Opens the bgpic command group: binds script command names to their handlers and connects
 * background pictures to the runtime's object registry and counter. Control starts in
 * OpenBGPicLib, which installs services first, then registers the command table and the picture
 * list, and stops at the first error code.
 */
#include "pictures/picture_groups.h"

#include "core/errors.h"
#include "core/group_registration.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/attribute_query.h"
#include "pictures/bgpic_commands.h"
#include "pictures/bgpic_record.h"
#include "pictures/display_picture_services.h"
#include "pictures/gradient_objects.h"
#include "pictures/output_target.h"
#include "pictures/picture_buttons.h"
#include "runtime/object_registry.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Ends the selection; refused while double buffering or with nothing
// selected.
int32_t EndSelectCommand(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  Display* d = CurrentDisplay;
  // A set double_buffer refuses the call only while double_buffer_saved is zero; with both set,
  // the selection can still be ended.
  if (!d || d->output_kind == OUTPUT_DISPLAY || (d->double_buffer && !d->double_buffer_saved)) return ERR_WRONGUSAGE;
  return EndSelectOutput(L, d, false);
}

// Two names may share a handler, as the gradient and rainbow commands do. The null pair ends the
// table, as RegisterGroup is passed no count.
const CommandEntry kBgpicCommands[] = {
    {"DisplayBGPic", DisplayBGPicCommand},
    {"DisplayBGPicPart", DisplayBGPicPartCommand},
    {"ScaleBGPic", ScaleBGPicCommand},
    {"CreateGradientBGPic", CreateGradientBGPicCommand},
    {"CreateRainbowBGPic", CreateGradientBGPicCommand},
    {"CreateTexturedBGPic", CreateTexturedBGPicCommand},
    {"BrushToBGPic", BrushToBGPicCommand},
    {"BGPicToBrush", BGPicToBrushCommand},
    {"CreateBGPic", CreateBGPicCommand},
    {"FreeBGPic", FreeBGPicCommand},
    {"LoadBGPic", LoadBGPicCommand},
    {"SelectBGPic", SelectBGPicCommand},
    {"EndSelect", EndSelectCommand},
    {"CopyBGPic", CopyBGPicCommand},
    {nullptr, nullptr},
};

// Pictures freed while still shown, and the layers' own copies, are gone
// for the script.
int32_t CountScriptBGPics() {
  return CountScriptObjects<BGPic>(BGPicListHead(), [](const BGPic& p) { return p.pending_free != 0; });
}

}  // namespace

int32_t OpenBGPicLib(VMState* L) {
  InstallPictureButtonServices();
  InstallDisplayPictureServices();
  if (int32_t e = RegisterGroup(L, "bgpic", kBgpicCommands)) return e;
  // The address of the list head is registered, not its current value, so pictures added later are
  // reached too.
  if (int32_t e = RegisterObjectList(&BGPicListHead())) return e;
  SetObjectCounter(OBJ_BGPIC, CountScriptBGPics);
  InstallBGPicBitmapMaker();
  return 0;
}

}  // namespace ov
