// The direction of a stick's axis values: the dead zone of 16000 either way
// belongs to the centre.
#include <gtest/gtest.h>

#include "platform/x11/joysticks.h"

namespace ov {
namespace {

TEST(Joysticks, DirectionsAroundTheDeadZone) {
  struct Case {
    int32_t x, y, direction;
  };
  const Case cases[] = {
      {0, 0, JOYDIR_NODIR},           {16000, 0, JOYDIR_NODIR},         {-16000, 16000, JOYDIR_NODIR},
      {16001, 0, JOYDIR_RIGHT},       {-16001, 0, JOYDIR_LEFT},         {0, -16001, JOYDIR_UP},
      {0, 16001, JOYDIR_DOWN},        {20000, -20000, JOYDIR_UPRIGHT},  {20000, 20000, JOYDIR_DOWNRIGHT},
      {-20000, 20000, JOYDIR_DOWNLEFT}, {-32767, -32767, JOYDIR_UPLEFT}, {32767, 16000, JOYDIR_RIGHT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoystickDirectionOf(c.x, c.y), c.direction) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace ov
