// The picture side of displays: each display's own background picture made
// from its fill, the shown picture's buffers, scaling and realisation, and
// the display's picture as the target drawing goes to.
#pragma once

namespace ov {

// Installs the picture entries of the display services.
void InstallDisplayPictureServices();

}  // namespace ov
