// Bookkeeping that plugins reach through the plugin interface on their own
// plugin information record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

inline constexpr uint32_t PLUGINCAPS_FILEADAPTER_BIT = 16384;
// Byte offset of the file-adapter flags word in the plugin information
// record; bit 0 lets the file layer offer the adapter files linked inside
// applets.
inline constexpr size_t PLUGININFO_FILEADAPTER_FLAGS_OFFSET = 0x70;

// For the file-adapter capability stores the flags in the record's
// file-adapter flags word; other capabilities are ignored. Always 0.
int SetAdapterFlags(void* plugin_info, uint32_t capability, uint32_t flags);

}  // namespace ov
