// Dates in local time: conversion between date records and seconds, and the
// current date and time as text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

struct DateRecord {
  int32_t seconds;
  int32_t minutes;
  int32_t hours;
  int32_t day;    // of the month, 1 to 31
  int32_t month;  // 0 to 11
  int32_t year;   // full year
};

// The date as six words in the order file records carry it: seconds,
// minutes, hours, day, month, year.
inline void DateToWords(const DateRecord& date, int32_t words[6]) {
  words[0] = date.seconds;
  words[1] = date.minutes;
  words[2] = date.hours;
  words[3] = date.day;
  words[4] = date.month;
  words[5] = date.year;
}

// Seconds since 1970 of the local date into times[slot]; 1, or 0 when the
// date cannot be represented. Daylight saving is decided by the system.
int OSDateToTime(const DateRecord* date, int64_t* times, int slot);
// Local date of times[slot].
void OSTimeToDate(const int64_t* times, DateRecord* date, int slot);

enum DateStringKind : int {
  DATESTRING_LOCALE_DATE = 0,  // the locale's own date format
  DATESTRING_NUMBERS = 1,      // "MM-DD-YY" and "HH:MM:SS"
  DATESTRING_TIME = 2,         // "HH:MM:SS"
  DATESTRING_WEEKDAY = 3,      // the weekday's full name in the locale's language
};
// Buffers hold at least kDateTextSize bytes; any other kind writes nothing.
inline constexpr size_t kDateTextSize = 256;
void OSGetDateString(int kind, char* buffer, char* second_buffer);
// The same for the moment `when` (seconds since 1970) instead of now.
void OSGetDateStringAt(int kind, int64_t when, char* buffer, char* second_buffer);

}  // namespace ov
