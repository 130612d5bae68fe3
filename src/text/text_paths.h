// What vector paths need of the text subsystem: the current TrueType font
// as a vector font, and the font that owns a vector-font handle.
#pragma once

namespace ov {

void InstallPathTextHooks();

}  // namespace ov
