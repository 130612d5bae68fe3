// The network command group: its opener and the shutdown of its objects.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code.
int32_t OpenNetworkLib(VMState* L);
// Closes every connection, server and UDP object.
void NetShutdown(VMState* L);

}  // namespace ov
