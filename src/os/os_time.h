// Wall-clock time values and delays.
#pragma once

#include <cstdint>

namespace ov {

struct TimeVal {
  uint32_t seconds;
  uint32_t microseconds;  // 0 to 999999
};

// Current wall-clock time since 1970.
void OSGetTime(TimeVal* time);
// The same as seconds with a fraction; network time-outs are measured with it.
double OSGetTimeSeconds();

// a = a + b, carrying one second when the microseconds reach 1000000.
void AddTimeval(TimeVal* a, const TimeVal* b);
// a = a - b, borrowing one second when a's microseconds are below b's.
void SubTimeval(TimeVal* a, const TimeVal* b);
// -1, 0 or 1: seconds first, then microseconds.
int CmpTimeval(const TimeVal* a, const TimeVal* b);

// Sleeps whole seconds, then the remaining milliseconds. Signals that arrive
// meanwhile (timer expiries) do not cut the sleep short.
void OSDelay(uint32_t milliseconds);

}  // namespace ov
