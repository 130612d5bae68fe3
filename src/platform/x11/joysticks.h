// Joysticks: the Linux joystick devices, looked for once on the first
// question a script asks, read without blocking on every pass of the event
// pump, and closed when the platform shuts down. Main thread only.
#pragma once

#include <cstdint>

namespace ov {

// Directions of GetJoystickState (the script constants JOYUP to JOYNODIR).
enum JoystickDirection : int32_t {
  JOYDIR_UP = 0,
  JOYDIR_UPRIGHT = 1,
  JOYDIR_RIGHT = 2,
  JOYDIR_DOWNRIGHT = 3,
  JOYDIR_DOWN = 4,
  JOYDIR_DOWNLEFT = 5,
  JOYDIR_LEFT = 6,
  JOYDIR_UPLEFT = 7,
  JOYDIR_NODIR = 8,
};

// Looks for the devices unless that was done; the number of joysticks goes
// to *count when given. 0 or ERR_MEM (the scan is then not marked done).
int32_t OpenJoysticks(int32_t* count);
// The direction and the button bits of the joystick at a 0-based index:
// 0, or ERR_NOJOYATPORT when there is none.
int32_t GetJoystickState(int32_t index, int32_t* direction, uint32_t* buttons);
// The direction of axis values with the dead zone of 16000 either way.
int32_t JoystickDirectionOf(int32_t x, int32_t y);
// Reads all pending events of all joysticks.
void ReadJoysticks();
// Closes every device and forgets the scan.
void CloseJoysticks();

// The folder the devices are looked for in: "/dev" (its "input/js%d", then
// "js%d"), or the folder the environment variable ORVELLA_JOYSTICK_DIR
// names, so that tests can hand the player devices of their own.
inline constexpr const char* kJoystickDirVariable = "ORVELLA_JOYSTICK_DIR";

}  // namespace ov
