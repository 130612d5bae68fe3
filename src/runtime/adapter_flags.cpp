/*
 * Stores the flags at a fixed byte offset, using memcpy so that the record's type is not needed.
 */
#include "runtime/adapter_flags.h"

#include <cstring>

namespace ov {

int SetAdapterFlags(void* plugin_info, uint32_t capability, uint32_t flags) {
  if (plugin_info && capability == PLUGINCAPS_FILEADAPTER_BIT)
    std::memcpy(static_cast<char*>(plugin_info) + PLUGININFO_FILEADAPTER_FLAGS_OFFSET, &flags, sizeof flags);
  return 0;
}

}  // namespace ov
