#include "net/network_group.h"

#include "core/group_registration.h"
#include "vm/vm.h"

namespace ov {

namespace {
const CommandEntry kNetworkCommands[] = {{nullptr, nullptr}};
}  // namespace

int32_t OpenNetworkLib(VMState* L) { return RegisterGroup(L, "network", kNetworkCommands); }
void NetShutdown() {}

}  // namespace ov
