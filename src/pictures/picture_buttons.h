// The buttons of background pictures as the event group reaches them: the
// picture a display shows, the picture drawing goes to, each picture's
// button list and the layers a layer button names. The event group sits
// below the pictures and finds them only through these services.
#pragma once

namespace ov {

struct BGPic;
struct VMState;

// Hands the event group the button services of the pictures.
void InstallPictureButtonServices();

// A picture that goes takes its buttons with it (their handler references
// are released).
void FreeBGPicButtons(VMState* L, BGPic* picture);

}  // namespace ov
