// The installed fonts offered to scripts (GetAvailableFonts) and to
// plugins (the font look-up of the plugin interface).
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

int32_t GetAvailableFontsCommand(VMState* L);
void InstallPluginFontLookup();

}  // namespace ov
