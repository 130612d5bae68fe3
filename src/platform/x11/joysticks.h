// Joysticks: read once per pass of the event pump and closed when the
// platform shuts down.
#pragma once

namespace ov {

// Posts the joystick events that arrived since the last call.
void ReadJoysticks();
// Closes every joystick device.
void CloseJoysticks();

}  // namespace ov
