#include "pictures/picture_groups.h"

#include "core/errors.h"
#include "core/group_registration.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "pictures/output_target.h"
#include "pictures/picture_buttons.h"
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
  if (!d || d->output_kind == OUTPUT_DISPLAY || (d->double_buffer && !d->double_buffer_saved)) return ERR_WRONGUSAGE;
  return EndSelectOutput(L, d, false);
}

const CommandEntry kBgpicCommands[] = {
    {"EndSelect", EndSelectCommand},
    {nullptr, nullptr},
};

}  // namespace

int32_t OpenBGPicLib(VMState* L) {
  InstallPictureButtonServices();
  return RegisterGroup(L, "bgpic", kBgpicCommands);
}
void FreeAllBGPics(VMState*) {}

}  // namespace ov
