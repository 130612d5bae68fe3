// The exports the host looks up for each capability bit, in lookup order,
// with the offset of the slot each one fills.
#pragma once

#include <cstdint>
#include <span>

namespace ov {

struct PluginExportName {
  const char* name;
  uint32_t offset;
};

struct PluginCapabilityExports {
  uint32_t bit;
  std::span<const PluginExportName> names;
};

// In the order the loader resolves capabilities.
std::span<const PluginCapabilityExports> PluginCapabilityTable();

// Offsets of the fixed exports.
inline constexpr uint32_t kGetLibraryCountOffset = 0x19c;
inline constexpr uint32_t kSetCurrentLibraryOffset = 0x1a0;

}  // namespace ov
