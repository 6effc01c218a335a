// The calendar: leap years, the lengths of months, and days counted on one
// line (proleptic Gregorian, day 0 = 1970-01-01), for the years a Date can
// hold, 0 to 65535. Every function is total: a day number outside that range
// gives the nearest date within it, so no input can step off the calendar.
//
// Everything that counts days uses this: the release model (schedule.hpp),
// the range analysis, today's date (time.hpp) and the tool's dates. The build
// script's Rust keeps its own few lines for the one day it adds to a
// nightly's commit date (build/version.rs says why).
#pragma once

#include <cstdint>

#include "date.hpp"

namespace cairnmark::calendar {

constexpr bool is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The days of `month` (1 to 12) in `year`; 31 for a month outside 1 to 12.
constexpr int days_in_month(int64_t year, int month) {
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

// Whether `date` names a day: a month of 1 to 12 and a day within it.
constexpr bool is_calendar_date(Date date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= days_in_month(date.year, date.month);
}

// The day number of a calendar date given as numbers.
constexpr int64_t day_number(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The first and the last day a Date can hold.
inline constexpr int64_t FIRST_DAY = day_number(0, 1, 1);
inline constexpr int64_t LAST_DAY = day_number(65535, 12, 31);

// The day number of a calendar date (is_calendar_date).
constexpr int64_t day_number(Date date) { return day_number(date.year, date.month, date.day); }

// The calendar date of day `day`: 0000-01-01 for any day before it,
// 65535-12-31 for any after.
Date date_of_day(int64_t day);

// The date `days` days after `date` (before it when negative), kept within
// the calendar as date_of_day keeps it.
Date add_days(Date date, int64_t days);
Date day_before(Date date);
// The days from `from` to `to`, negative when `to` comes first.
int64_t days_between(Date from, Date to);

// The first calendar date on or after `date` in the order of dates, for a
// date written with a zero month or day or a day past the month's end (a
// selector may write 2019-02-31): 2019-03-01. A date past 65535-12-31 in that
// order gives 65535-12-31.
Date first_date_from(Date date);

}  // namespace cairnmark::calendar
