/*
 * Converts between date records and seconds in local time, and writes dates as text. Records keep
 * the full year, while std::tm counts years from 1900, so the offset is taken off on the way in
 * and added on the way out. The text for the current moment takes the same path as that for a
 * given one.
 */
#include "os/os_dates.h"

#include <locale.h>

#include <cstdio>
#include <ctime>

namespace ov {

int OSDateToTime(const DateRecord* date, int64_t* times, int slot) {
  std::tm parts{};
  parts.tm_sec = date->seconds;
  parts.tm_min = date->minutes;
  parts.tm_hour = date->hours;
  parts.tm_mday = date->day;
  parts.tm_mon = date->month;
  parts.tm_year = date->year - 1900;
  parts.tm_isdst = -1;
  std::time_t seconds = std::mktime(&parts);
  // mktime answers -1 both for a failure and for the second before the epoch, so a -1 for 31
  // December 1969 (year 69, month 11) is accepted as a time.
  if (seconds == static_cast<std::time_t>(-1) && !(parts.tm_year == 69 && parts.tm_mon == 11 && parts.tm_mday == 31)) {
    return 0;
  }
  times[slot] = static_cast<int64_t>(seconds);
  return 1;
}

void OSTimeToDate(const int64_t* times, DateRecord* date, int slot) {
  auto seconds = static_cast<std::time_t>(times[slot]);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  *date = DateRecord{parts.tm_sec, parts.tm_min, parts.tm_hour, parts.tm_mday, parts.tm_mon, parts.tm_year + 1900};
}

namespace {

// Formats with the locale the environment names, without touching the
// process locale that other threads may be using.
void FormatInUserLocale(const char* format, const std::tm& parts, char* buffer) {
  locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  // The environment may name a locale that is not installed; "C" then stands in for it.
  if (user == static_cast<locale_t>(0)) user = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // strftime_l returns 0 when the text does not fit and leaves the buffer undefined, so it is
  // emptied.
  if (strftime_l(buffer, kDateTextSize, format, &parts, user) == 0) buffer[0] = '\0';
  freelocale(user);
}

}  // namespace

void OSGetDateString(int kind, char* buffer, char* second_buffer) {
  OSGetDateStringAt(kind, static_cast<int64_t>(std::time(nullptr)), buffer, second_buffer);
}

void OSGetDateStringAt(int kind, int64_t when, char* buffer, char* second_buffer) {
  auto moment = static_cast<std::time_t>(when);
  std::tm parts{};
  localtime_r(&moment, &parts);
  switch (kind) {
    case DATESTRING_LOCALE_DATE:
      FormatInUserLocale("%x", parts, buffer);
      break;
    case DATESTRING_NUMBERS:
      // For 2024 tm_year is 124, and 124 + 1900 - 2000 prints as 24.
      std::snprintf(buffer, kDateTextSize, "%.2d-%.2d-%.2d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900 - 2000);
      std::snprintf(second_buffer, kDateTextSize, "%.2d:%.2d:%.2d", parts.tm_hour, parts.tm_min, parts.tm_sec);
      break;
    case DATESTRING_TIME:
      std::snprintf(buffer, kDateTextSize, "%.2d:%.2d:%.2d", parts.tm_hour, parts.tm_min, parts.tm_sec);
      break;
    case DATESTRING_WEEKDAY:
      FormatInUserLocale("%A", parts, buffer);
      break;
    default:
      break;
  }
}

}  // namespace ov
