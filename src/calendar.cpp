/*
 * Turns dates into day numbers and back, so that shifting a date is plain integer addition.
 * date_of_day inverts day_number, and add_days runs through both. first_date_from works on the
 * fields alone, because its input may not name a real day.
 */
#include "calendar.hpp"

namespace cairnmark::calendar {

Date date_of_day(int64_t days) {
  if (days < FIRST_DAY) days = FIRST_DAY;
  if (days > LAST_DAY) days = LAST_DAY;
  // Day 0 becomes 0000-03-01: years run from March, which puts the leap day last.
  days += 719468;
  // Rounds down, since January and February of year 0 are negative here (-60 gives era -1).
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Day 306 gives mp 10, so January 1.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return Date{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

Date add_days(Date date, int64_t days) { return date_of_day(day_number(date) + days); }

Date day_before(Date date) { return add_days(date, -1); }

int64_t days_between(Date from, Date to) { return day_number(to) - day_number(from); }

Date first_date_from(Date date) {
  if (date.month == 0) return Date{date.year, 1, 1};
  // The year 65535 is caught first, as adding 1 would wrap to 0.
  if (date.month > 12) return date.year == UINT16_MAX ? Date{UINT16_MAX, 12, 31} : Date{static_cast<uint16_t>(date.year + 1), 1, 1};
  if (date.day == 0) return Date{date.year, date.month, 1};
  if (date.day <= days_in_month(date.year, date.month)) return date;
  if (date.month < 12) return Date{date.year, static_cast<uint8_t>(date.month + 1), 1};
  return date.year == UINT16_MAX ? Date{UINT16_MAX, 12, 31} : Date{static_cast<uint16_t>(date.year + 1), 1, 1};
}

}  // namespace cairnmark::calendar
