/*
 * Reads the wall clock, does carry and borrow arithmetic on pairs of seconds and microseconds, and
 * sleeps for a full delay despite signals.
 */
#include "os/os_time.h"

#include <cerrno>
#include <ctime>

namespace ov {

void OSGetTime(TimeVal* time) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  time->seconds = static_cast<uint32_t>(now.tv_sec);
  time->microseconds = static_cast<uint32_t>(now.tv_nsec / 1000);
}

double OSGetTimeSeconds() {
  TimeVal now;
  OSGetTime(&now);
  return now.seconds + now.microseconds / 1000000.0;
}

void AddTimeval(TimeVal* a, const TimeVal* b) {
  a->seconds += b->seconds;
  a->microseconds += b->microseconds;
  // One carry is enough, as two valid values add up to at most 1999998.
  if (a->microseconds > 999999) {
    a->seconds += 1;
    a->microseconds -= 1000000;
  }
}

void SubTimeval(TimeVal* a, const TimeVal* b) {
  if (a->microseconds < b->microseconds) {
    // 5 s 200000 minus 1 s 700000 gives 5 - 1 - 1 = 3 s and 200000 + 1000000 - 700000 = 500000.
    // The fields are unsigned, so a must not be earlier than b or the seconds wrap.
    a->seconds = a->seconds - 1 - b->seconds;
    a->microseconds = a->microseconds + 1000000 - b->microseconds;
  } else {
    a->seconds -= b->seconds;
    a->microseconds -= b->microseconds;
  }
}

int CmpTimeval(const TimeVal* a, const TimeVal* b) {
  if (a->seconds != b->seconds) return a->seconds < b->seconds ? -1 : 1;
  if (a->microseconds != b->microseconds) return a->microseconds < b->microseconds ? -1 : 1;
  return 0;
}

namespace {

// nanosleep reports what is left when a signal interrupts it; sleeping on
// with that remainder keeps timer signals from shortening the delay.
void SleepFully(timespec wanted) {
  timespec left{};
  while (nanosleep(&wanted, &left) == -1 && errno == EINTR) wanted = left;
}

}  // namespace

void OSDelay(uint32_t milliseconds) {
  if (milliseconds >= 1000) SleepFully({static_cast<time_t>(milliseconds / 1000), 0});
  // nanosleep rejects a nanosecond part of a full second or more, hence the split: 2500 sleeps 2
  // s, then 500000000 ns.
  if (milliseconds % 1000 != 0) SleepFully({0, static_cast<long>(milliseconds % 1000) * 1000000L});
}

}  // namespace ov
