#include "text/text_group.h"

#include "core/group_registration.h"
#include "vm/vm.h"

namespace ov {

namespace {
const CommandEntry kTextCommands[] = {{nullptr, nullptr}};
}  // namespace

int32_t OpenTextLib(VMState* L) { return RegisterGroup(L, "text", kTextCommands); }
int32_t InitTextFont() { return 0; }
void FreeTextResources(VMState*) {}

}  // namespace ov
