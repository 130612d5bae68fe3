/*
 * Turns the clock's seconds into a date record, and keeps one such record from start-up to be
 * handed out by reference.
 */
#include "runtime/current_date.h"

#include "os/os_time.h"

namespace ov {
namespace {

DateRecord startup_date{};

}  // namespace

int GetCurrentDate(DateRecord* date) {
  TimeVal now;
  OSGetTime(&now);
  int64_t times[1] = {static_cast<int64_t>(now.seconds)};
  OSTimeToDate(times, date, 0);
  return 1;
}

void RecordStartupDate() { GetCurrentDate(&startup_date); }
const DateRecord& GetStartupDate() { return startup_date; }

}  // namespace ov
