#include "media/media_groups.h"

#include "core/group_registration.h"
#include "vm/vm.h"

namespace ov {

namespace {

const CommandEntry kVideoCommands[] = {{nullptr, nullptr}};

}  // namespace

int32_t OpenVideoLib(VMState* L) { return RegisterGroup(L, "video", kVideoCommands); }

void StopAllVideos(VMState*) {}
void FreeAllVideos(VMState*) {}

}  // namespace ov
