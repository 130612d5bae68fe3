#include "platform/x11/joysticks.h"

namespace ov {

// No joystick device is opened yet, so there is nothing to read or close.
void ReadJoysticks() {}
void CloseJoysticks() {}

}  // namespace ov
