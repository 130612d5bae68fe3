// Timers (stopwatches that can be paused, resumed, reset and waited on),
// waits, date texts and the script's own message catalog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "os/os_dates.h"
#include "os/os_memory.h"
#include "os/os_time.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "stdlib/catalog.h"
#include "stdlib/system_commands.h"
#include "stdlib/system_constants.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {
namespace {

// The header must stay the first member, because the list code casts between ObjectHeader and
// TimerObject. A running timer's value is the current time plus offset minus start; a paused one's
// is offset alone.
struct TimerObject {
  ObjectHeader header;
  TimeVal start;   // {0, 0} while paused
  TimeVal offset;  // counted before a pause, or the value ResetTimer set
  int32_t paused;
};

// Head of the linked list that owns the timers. New timers join at the tail, and RegisterTimerList
// hands out the address of this pointer.
ObjectHeader* timer_list = nullptr;
// The one catalog open at a time, or null, in which case SysGetCatalogString answers with the
// caller's fallback.
Catalog* applet_catalog = nullptr;

// Shared by FormatDateAt and ParseDateText, so dates are written and read with the same names.
// Index 0 is January, hence the month - 1 and m + 1 there.
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

TimeVal Now() {
  TimeVal now;
  OSGetTime(&now);
  return now;
}

int32_t TimerValue(const TimerObject* t) {
  TimeVal value = t->offset;
  if (!t->paused) {
    TimeVal now = Now();
    // With start at 100 s, an offset of 2.5 s and a clock of 103 s, the value is 103 + 2.5 - 100 =
    // 5.5 s, or 5500 ms.
    AddTimeval(&now, &t->offset);
    SubTimeval(&now, &t->start);
    value = now;
  }
  // Widened before multiplying, since seconds times 1000 can pass 32 bits. The cut to 32 bits
  // afterwards makes a timer wrap to negative past 2147483647 ms, nearly 25 days.
  const int64_t ms = int64_t(value.seconds) * 1000 + value.microseconds / 1000;
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

// A negative start value is kept as whole seconds rounded down plus a
// positive microsecond part, so the carries of the time arithmetic hold and
// the value, taken modulo 2^32 as every timer value is, reads negative and
// counts up from there.
void Restart(TimerObject* t, int32_t offset_ms) {
  // Clearing the flag means that resetting a paused timer also sets it running.
  t->paused = 0;
  int32_t seconds = offset_ms / 1000;
  int32_t milliseconds = offset_ms % 1000;
  // Division truncates towards zero, so -1500 ms first gives -1 s and -500 ms; this step turns
  // that into -2 s and 500 ms.
  if (milliseconds < 0) {
    seconds -= 1;
    milliseconds += 1000;
  }
  t->offset.seconds = static_cast<uint32_t>(seconds);
  t->offset.microseconds = static_cast<uint32_t>(milliseconds * 1000);
  t->start = Now();
}

// On failure the look-up's error code is returned for the caller to pass on, and *out is not
// written.
int32_t TimerArg(VMState* L, int n, TimerObject** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  ObjectHeader* header = nullptr;
  if (int32_t code = GetTimerByID(id, &header)) return code;
  *out = reinterpret_cast<TimerObject*>(header);
  return 0;
}

// The timer must already be out of timer_list, or the list would point at freed memory. The object
// data goes first because it is reached through the header inside the block.
void FreeTimer(VMState* L, TimerObject* t) {
  FreeObjectData(L, &t->header);
  OSFree(t);
}

// The full date of the moment `when` as "DD-Mon-YYYY HH:MM:SS", built from
// the number-form date ("MM-DD-YY") and time texts.
size_t FormatDateAt(int64_t when, char* buffer, size_t size) {
  char date[kDateTextSize] = {};
  char time[kDateTextSize] = {};
  OSGetDateStringAt(DATESTRING_NUMBERS, when, date, time);
  // The fields sit at columns 0, 3 and 6 of both texts, and strtol stops at the separator.
  // "03-07-24" with "09:05:02" becomes "07-Mar-2024 09:05:02".
  const long month = std::strtol(date, nullptr, 10);
  const long day = std::strtol(date + 3, nullptr, 10);
  const long year = std::strtol(date + 6, nullptr, 10);
  const long hours = std::strtol(time, nullptr, 10);
  const long minutes = std::strtol(time + 3, nullptr, 10);
  const long seconds = std::strtol(time + 6, nullptr, 10);
  const char* month_name = (month >= 1 && month <= 12) ? kMonthNames[month - 1] : "???";
  const int n = std::snprintf(buffer, size, "%.2ld-%s-20%.2ld %.2ld:%.2ld:%.2ld", day, month_name,
                              year, hours, minutes, seconds);
  // snprintf returns the length it wanted to write, so a text that was cut short is reported as
  // size - 1 characters.
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), size ? size - 1 : 0);
}

// Day, month, year and (unless date-only) hours, minutes and seconds of a
// date text, in the order they are compared; false for a text of the wrong
// length or an unknown month.
bool ParseDateText(const char* text, size_t length, bool date_only, long parts[6]) {
  // 11 characters are "DD-Mon-YYYY" and 20 add " HH:MM:SS". Testing this first keeps the reads at
  // text + 3 and text + 6 inside the text.
  if (length != (date_only ? 11u : 20u)) return false;
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (StrNCaseCmp(text + 3, kMonthNames[m], 3) == 0) {
      month = m + 1;
      break;
    }
  }
  if (month == 0) return false;
  char rewritten[32] = {};  // a text with a zero byte writes less than the fields read
  // Putting two digits in place of the month's three letters gives fixed columns: "07-Mar-2024
  // 09:05:02" becomes "07-03-2024 09:05:02", with the year at 6, the hour at 11, the minute at 14
  // and the second at 17.
  std::snprintf(rewritten, sizeof rewritten, "%.3s%.2d%s", text, month, text + 6);
  parts[2] = std::strtol(rewritten, nullptr, 10);      // day
  parts[1] = std::strtol(rewritten + 3, nullptr, 10);  // month
  parts[0] = std::strtol(rewritten + 6, nullptr, 10);  // year
  // Zero time fields make two date-only texts of the same day compare as equal.
  parts[3] = parts[4] = parts[5] = 0;
  if (!date_only) {
    parts[3] = std::strtol(rewritten + 11, nullptr, 10);
    parts[4] = std::strtol(rewritten + 14, nullptr, 10);
    parts[5] = std::strtol(rewritten + 17, nullptr, 10);
  }
  return true;
}

// A wait of zero or less returns at once, and a longer one is capped at what the 32-bit sleep
// service can take. The service's own code is passed back to the caller.
int32_t Sleep(VMState* L, int64_t milliseconds) {
  if (milliseconds <= 0) return 0;
  if (milliseconds > INT32_MAX) milliseconds = INT32_MAX;
  return GetSystemServices().sleep(L, static_cast<int32_t>(milliseconds));
}

}  // namespace

size_t FormatCurrentDate(char* buffer, size_t size) {
  return FormatDateAt(static_cast<int64_t>(std::time(nullptr)), buffer, size);
}

int32_t GetTimerByID(ObjectID id, ObjectHeader** out) {
  *out = nullptr;
  for (ObjectHeader* h = timer_list; h; h = h->next) {
    if (h->HasIdentifier(id)) {
      *out = h;
      return 0;
    }
  }
  // An automatic ID has no number to report, so it gets a general error; for a numbered one the
  // number is recorded first.
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDTIMER;
}

int32_t RegisterTimerList() { return RegisterObjectList(&timer_list); }

void FreeTimersAndCatalog(VMState* L) {
  while (timer_list) {
    auto* t = reinterpret_cast<TimerObject*>(timer_list);
    // The head moves on before the timer is freed, since the next pointer lies in the block about
    // to go.
    timer_list = t->header.next;
    FreeTimer(L, t);
  }
  if (applet_catalog) OSCloseCatalog(applet_catalog);
  applet_catalog = nullptr;
}

// Starting a number already in use restarts that timer in place: it keeps its block and its
// position in the list but loses its object data. An automatic ID makes a new timer and returns
// its handle.
int32_t SysStartTimer(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  TimerObject* t = nullptr;
  if (!id.automatic) {
    ObjectHeader* existing = nullptr;
    if (GetTimerByID(ObjectID{id.number, nullptr}, &existing) == 0) {
      t = reinterpret_cast<TimerObject*>(existing);
      FreeObjectData(L, &t->header);
    }
  }
  if (!t) {
    t = static_cast<TimerObject*>(OSAlloc(sizeof(TimerObject), 1));
    if (!t) return ERR_MEM;
    ObjectHeader** link = &timer_list;
    while (*link) link = &(*link)->next;
    *link = &t->header;
  }
  t->header.type = OBJ_TIMER;
  t->header.id_number = id.automatic ? 0 : id.number;
  // The address of the block serves as the automatic ID, and it is the value pushed to the script
  // below.
  t->header.id_pointer = id.automatic ? t : nullptr;
  Restart(t, 0);
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, t);
  return 1;
}

int32_t SysStopTimer(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  TimerObject* t = nullptr;
  if (int32_t code = TimerArg(L, 1, &t)) return code;
  // Walking the links rather than the timers lets the head be replaced like any other link. This
  // has to happen before FreeTimer.
  for (ObjectHeader** link = &timer_list; *link; link = &(*link)->next) {
    if (*link == &t->header) {
      *link = t->header.next;
      break;
    }
  }
  FreeTimer(L, t);
  return 0;
}

int32_t SysPauseTimer(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  TimerObject* t = nullptr;
  if (int32_t code = TimerArg(L, 1, &t)) return code;
  // A second pause must stop here: start is zero by now, so going on would add the whole clock
  // time to offset.
  if (t->paused) return 0;
  TimeVal elapsed = Now();
  SubTimeval(&elapsed, &t->start);
  // The stretch just run joins the earlier ones: 3 s on top of an offset of 2 s leaves 5 s.
  AddTimeval(&t->offset, &elapsed);
  t->start = TimeVal{0, 0};
  t->paused = 1;
  return 0;
}

int32_t SysResumeTimer(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  TimerObject* t = nullptr;
  if (int32_t code = TimerArg(L, 1, &t)) return code;
  // Resuming a running timer must change nothing, as moving start would lose the time counted
  // since it was last set.
  if (!t->paused) return 0;
  t->paused = 0;
  t->start = Now();
  return 0;
}

int32_t SysResetTimer(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  TimerObject* t = nullptr;
  if (int32_t code = TimerArg(L, 1, &t)) return code;
  const int32_t value = OptArgInteger(L, 2, 0);
  Restart(t, value);
  return 0;
}

int32_t SysGetTimer(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  TimerObject* t = nullptr;
  if (int32_t code = TimerArg(L, 1, &t)) return code;
  VMPushNumber(L, TimerValue(t));
  return 1;
}

int32_t SysWaitTimer(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  TimerObject* t = nullptr;
  if (int32_t code = TimerArg(L, 1, &t)) return code;
  const int32_t wanted = CheckArgInteger(L, 2);
  const int32_t reset = OptArgInteger(L, 3, 1);
  // A paused timer's value stands still, so there is no moment at which it would reach the wanted
  // one.
  if (t->paused) return ERR_WRONGUSAGE;
  // Copied before the sleep, because t may be freed during it and must not be used afterwards.
  const ObjectID id = t->header.Identifier();
  // A timer at 300 with 1000 wanted sleeps 700 ms; one already past the mark does not sleep but is
  // still reset below. The 64-bit subtraction keeps a negative timer value from overflowing.
  if (int32_t code = Sleep(L, int64_t(wanted) - TimerValue(t))) return code;
  // A callback run during the wait may have stopped the timer.
  ObjectHeader* still = nullptr;
  if (int32_t code = GetTimerByID(id, &still)) return code;
  if (reset) Restart(reinterpret_cast<TimerObject*>(still), 0);
  return 0;
}

int32_t SysWait(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const int64_t time = CheckArgInteger(L, 1);
  const int32_t unit = OptArgInteger(L, 2, UNIT_TICKS);
  if (time <= 0) return 0;
  int64_t ms = time;
  // A tick is 20 ms, so 50 ticks make one second. A unit other than ticks or seconds leaves the
  // number as milliseconds.
  if (unit == UNIT_TICKS) ms = time * 20;
  if (unit == UNIT_SECONDS) ms = time * 1000;
  return Sleep(L, ms);
}

int32_t SysGetDate(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  char text[kDateTextSize] = {};
  char second[kDateTextSize] = {};
  if (OptArgInteger(L, 1, 0) == 0) {
    OSGetDateString(DATESTRING_LOCALE_DATE, text, second);
  } else {
    // This form, unlike the locale's, is the one SysCompareDates can read.
    FormatCurrentDate(text, sizeof text);
  }
  VMPushString(L, text);
  return 1;
}

int32_t SysGetTime(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  char text[kDateTextSize] = {};
  char second[kDateTextSize] = {};
  OSGetDateString(DATESTRING_TIME, text, second);
  size_t length = std::strlen(text);
  // Without the option the last three characters, the seconds, are dropped: "14:05:09" becomes
  // "14:05".
  if (OptArgInteger(L, 1, 0) == 0) length = length >= 3 ? length - 3 : 0;
  VMPushLString(L, text, length);
  return 1;
}

int32_t SysGetWeekday(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  char text[kDateTextSize] = {};
  char second[kDateTextSize] = {};
  OSGetDateString(DATESTRING_WEEKDAY, text, second);
  VMPushString(L, text);
  return 1;
}

int32_t SysGetDateNum(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t part = CheckArgInteger(L, 1);
  char date[kDateTextSize] = {};
  char time[kDateTextSize] = {};
  OSGetDateString(DATESTRING_NUMBERS, date, time);
  long value = 0;
  switch (part) {
    case DATE_YEAR: value = 2000 + std::strtol(date + 6, nullptr, 10); break;
    case DATE_MONTH: value = std::strtol(date, nullptr, 10); break;
    case DATE_DAY: value = std::strtol(date + 3, nullptr, 10); break;
    case DATE_TIME:
      // The time is packed as decimal digits, so 14:05:09 gives 140509.
      value = std::strtol(time, nullptr, 10) * 10000 + std::strtol(time + 3, nullptr, 10) * 100 +
              std::strtol(time + 6, nullptr, 10);
      break;
    default: break;
  }
  VMPushNumber(L, static_cast<double>(value));
  return 1;
}

int32_t SysCompareDates(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  size_t length1 = 0, length2 = 0;
  const char* date1 = CheckArgString(L, 1, &length1);
  const char* date2 = CheckArgString(L, 2, &length2);
  const bool date_only = OptArgInteger(L, 3, 0) != 0;
  long a[6], b[6];
  if (!ParseDateText(date1, length1, date_only, a) || !ParseDateText(date2, length2, date_only, b)) {
    return ERR_INVALIDDATE;
  }
  int32_t result = 0;
  // Stops at the first field that differs, from year down to second: 1 means the first date is
  // later, 2 the second, and 0 that they are equal.
  for (int i = 0; i < 6 && result == 0; ++i) {
    if (a[i] > b[i]) result = 1;
    if (a[i] < b[i]) result = 2;
  }
  VMPushNumber(L, result);
  return 1;
}

int32_t SysOpenCatalog(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const char* name = CheckArgString(L, 1, nullptr);
  if (applet_catalog) OSCloseCatalog(applet_catalog);
  // The old catalog is closed before this assignment overwrites the handle to it.
  applet_catalog = OSOpenCatalog(name, 0);
  return 0;
}

int32_t SysCloseCatalog(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  if (applet_catalog) OSCloseCatalog(applet_catalog);
  applet_catalog = nullptr;
  return 0;
}

int32_t SysGetCatalogString(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t id = CheckArgInteger(L, 1);
  const char* fallback = CheckArgString(L, 2, nullptr);
  VMPushString(L, applet_catalog ? OSGetCatalogString(applet_catalog, id, fallback) : fallback);
  return 1;
}

}  // namespace ov
