// The network command group as far as the start-up and shutdown use it.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code.
int32_t OpenNetworkLib(VMState* L);
// Closes every connection, server and UDP object.
void NetShutdown();

}  // namespace ov
