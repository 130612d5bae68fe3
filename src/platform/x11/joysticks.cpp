/*
 * Keeps a list of open joystick devices and the last button and axis values each one reported. The
 * first question from OpenJoysticks or GetJoystickState scans for devices; ReadJoysticks then
 * drains their pending events into the list. GetJoystickState answers from those stored values
 * without reading a device, so they are as fresh as the last ReadJoysticks call. CloseJoysticks
 * empties the list and allows a new scan.
 */
#include "platform/x11/joysticks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/os_memory.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

struct Joystick {
  Joystick* next;
  int32_t fd;
  uint32_t buttons;  // bit n: button n pressed
  int32_t x;         // axis 0
  int32_t y;         // any other axis
};

Joystick* g_joysticks = nullptr;
bool g_scanned = false;

constexpr int32_t kDeadZone = 16000;
constexpr size_t kEventSize = 8;  // the kernel's js_event: u32 time, s16 value, u8 type, u8 number
constexpr uint8_t kButtonEvent = 0x01;
constexpr uint8_t kAxisEvent = 0x02;

int OpenDevice(const char* folder, const char* pattern, int number) {
  char path[1024];
  std::snprintf(path, sizeof path, "%s", folder);
  const size_t used = std::strlen(path);
  // The folder was cut to at most 1023 characters, so at least one byte remains here for the
  // terminator. "/dev" with number 0 gives "/dev/input/js0".
  std::snprintf(path + used, sizeof path - used, pattern, number);
  return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int32_t Scan() {
  const char* folder = std::getenv(kJoystickDirVariable);
  if (folder == nullptr || folder[0] == '\0') folder = "/dev";
  Joystick** tail = &g_joysticks;
  for (int number = 0;; ++number) {
    int fd = OpenDevice(folder, "/input/js%d", number);
    if (fd < 0) fd = OpenDevice(folder, "/js%d", number);
    // The first number found at neither place ends the scan: with js0 and js2 present, only js0 is
    // listed.
    if (fd < 0) break;
    auto* joystick = static_cast<Joystick*>(OSAlloc(sizeof(Joystick), 1));
    if (joystick == nullptr) {
      // This descriptor is not in the list yet, so CloseJoysticks would not close it.
      close(fd);
      CloseJoysticks();  // the next question scans again from the start
      return ERR_MEM;
    }
    joystick->fd = fd;
    *tail = joystick;
    tail = &joystick->next;
  }
  // Set even when no device was found, so later questions do not probe the folder again.
  g_scanned = true;
  return 0;
}

void TakeEvent(Joystick* joystick, const uint8_t* record) {
  int16_t value = 0;
  std::memcpy(&value, record + 4, sizeof value);
  const uint8_t type = record[6];
  const uint8_t number = record[7];
  // The types are tested as bits because the kernel marks the initial state it sends after opening
  // with an extra bit, 0x80.
  if (type & kButtonEvent) {
    // Shifting a 32-bit value by 32 or more is undefined, so higher buttons are ignored.
    if (number < 32) {
      if (value != 0) {
        joystick->buttons |= 1u << number;
      } else {
        joystick->buttons &= ~(1u << number);
      }
    }
  } else if (type & kAxisEvent) {
    if (number == 0) {
      joystick->x = value;
    } else {
      joystick->y = value;
    }
  }
}

}  // namespace

int32_t OpenJoysticks(int32_t* count) {
  if (!g_scanned) {
    if (int32_t error = Scan()) return error;
  }
  if (count != nullptr) {
    int32_t n = 0;
    for (const Joystick* joystick = g_joysticks; joystick != nullptr; joystick = joystick->next) ++n;
    *count = n;
  }
  return 0;
}

int32_t JoystickDirectionOf(int32_t x, int32_t y) {
  // Exactly 16000 still counts as centred. For x = -20000, y = 0 the column is 0 and the row 1,
  // which gives JOYDIR_LEFT.
  const int column = x < -kDeadZone ? 0 : x > kDeadZone ? 2 : 1;
  const int row = y < -kDeadZone ? 0 : y > kDeadZone ? 2 : 1;
  static constexpr int32_t kDirections[3][3] = {
      {JOYDIR_UPLEFT, JOYDIR_LEFT, JOYDIR_DOWNLEFT},
      {JOYDIR_UP, JOYDIR_NODIR, JOYDIR_DOWN},
      {JOYDIR_UPRIGHT, JOYDIR_RIGHT, JOYDIR_DOWNRIGHT},
  };
  return kDirections[column][row];
}

int32_t GetJoystickState(int32_t index, int32_t* direction, uint32_t* buttons) {
  if (int32_t error = OpenJoysticks(nullptr)) return error;
  const Joystick* joystick = g_joysticks;
  for (int32_t i = 0; joystick != nullptr && i < index; ++i) joystick = joystick->next;
  // A negative index leaves the loop above at the first joystick, hence its own test.
  if (index < 0 || joystick == nullptr) return ERR_NOJOYATPORT;
  if (direction != nullptr) *direction = JoystickDirectionOf(joystick->x, joystick->y);
  if (buttons != nullptr) *buttons = joystick->buttons;
  return 0;
}

void ReadJoysticks() {
  for (Joystick* joystick = g_joysticks; joystick != nullptr; joystick = joystick->next) {
    for (;;) {
      uint8_t buffer[32 * kEventSize];
      const ssize_t got = read(joystick->fd, buffer, sizeof buffer);
      // The descriptor is non-blocking: an empty queue gives -1 and ends this device's turn.
      if (got < 1) break;
      // A partial record is dropped; the next read starts afresh.
      const size_t records = static_cast<size_t>(got) / kEventSize;
      for (size_t i = 0; i < records; ++i) TakeEvent(joystick, buffer + i * kEventSize);
    }
  }
}

void CloseJoysticks() {
  while (g_joysticks != nullptr) {
    Joystick* joystick = g_joysticks;
    g_joysticks = joystick->next;
    close(joystick->fd);
    OSFree(joystick);
  }
  g_scanned = false;
}

}  // namespace ov
