// The constants the system group registers: its own 135 (time units, value
// types, requester, clipboard, language, country and plugin values and the
// rest), then the error codes by name.
#pragma once

#include <span>

#include "vm/vm.h"

namespace ov {

// Without the end mark; the entry after the last is {none} for registration.
std::span<const ConstantEntry> SystemConstants();

// Values of the own constants that commands test.
enum SystemTimeUnit : int32_t { UNIT_SECONDS = 0, UNIT_MILLISECONDS = 1, UNIT_TICKS = 2 };
enum SystemDatePart : int32_t { DATE_YEAR = 0, DATE_MONTH = 1, DATE_DAY = 2, DATE_TIME = 3 };
enum SystemDataType : int32_t {
  DTYPE_NIL = 0,
  DTYPE_INTEGER = 1,
  DTYPE_NUMBER = 2,
  DTYPE_STRING = 3,
  DTYPE_TABLE = 4,
  DTYPE_FUNCTION = 5,
  DTYPE_SHORT = 6,
  DTYPE_BYTE = 7,
  DTYPE_USERDATA = 8,
  DTYPE_LIGHTUSERDATA = 9,
  DTYPE_THREAD = 10,
  DTYPE_FLOAT = 11,
  DTYPE_DOUBLE = 12,
};
enum SystemRequesterMode : int32_t {
  REQMODE_NORMAL = 0,
  REQMODE_MULTISELECT = 1,
  REQMODE_SAVE = 2,
  REQMODE_HIDEICONS = 65536,
};
enum SystemClipboardType : int32_t { CLIP_EMPTY = 0, CLIP_TEXT = 1, CLIP_IMAGE = 2 };
enum SystemProgramType : int32_t { PRG_SCRIPT = 0, PRG_APPLET = 1, PRG_PROGRAM = 2 };

}  // namespace ov
