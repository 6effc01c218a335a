// The six-week model at its edges (release days, the release of a nightly's
// date, today's stable and beta), and the calendar it counts days on: leap
// years, the ends of months, and day arithmetic that stays within the years
// a Date holds whatever it is given.
#include "schedule.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "calendar.hpp"
#include "std_text.hpp"
#include "test_util.hpp"

namespace cairnmark {
namespace {

TEST(SixWeekModel, ReleaseDays) {
  struct Case {
    uint16_t minor;
    Date date;
  };
  const Case cases[] = {
      {0, {2015, 5, 14}},  {1, {2015, 6, 25}},  {31, {2018, 12, 6}}, {63, {2022, 8, 11}},
      {68, {2023, 3, 9}},  {75, {2023, 12, 28}}, {95, {2026, 4, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minor);
    EXPECT_EQ(schedule::release_date(c.minor), c.date);
  }
}

TEST(SixWeekModel, NightlyDatesToReleases) {
  struct Case {
    Date date;
    uint16_t minor;
  };
  const Case cases[] = {
      // 1.70's nightlies: from five days before 1.68's release (2023-03-09),
      // the day after the version bump, to six days before 1.69's.
      {{2023, 3, 3}, 69},
      {{2023, 3, 4}, 70},
      {{2023, 4, 14}, 70},
      {{2023, 4, 15}, 71},
      {{2024, 1, 1}, 77},
      {{2022, 5, 13}, 62},
      {{2022, 5, 14}, 63},
      // Nightlies whose rustc -vV was seen: 1.70.0-nightly (2023-03-06),
      // 1.65.0-nightly (2022-08-09), 1.97.0-nightly (2026-05-19).
      {{2023, 3, 7}, 70},
      {{2022, 8, 10}, 65},
      {{2026, 5, 20}, 97},
      // Before 1.0: the cycle continues backwards, then everything is 1.0.
      {{2015, 5, 9}, 2},
      {{2015, 5, 8}, 1},
      {{2015, 3, 28}, 1},
      {{2015, 3, 27}, 0},
      {{2010, 1, 1}, 0},
      {{0, 1, 1}, 0},
      // Far in the future the release stops at the largest minor number.
      {{65535, 12, 31}, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.date));
    EXPECT_EQ(schedule::nightly_release(c.date), c.minor);
  }
  EXPECT_EQ(schedule::first_nightly(70), (Date{2023, 3, 4}));
  EXPECT_EQ(schedule::first_nightly(77), (Date{2023, 12, 23}));
  EXPECT_EQ(schedule::first_nightly(1), (Date{2015, 3, 28}));
  EXPECT_EQ(schedule::first_nightly(0), none);
}

TEST(SixWeekModel, TodaysStableAndBeta) {
  struct Case {
    Date day;
    uint16_t stable;
    uint16_t beta;
  };
  const Case cases[] = {
      // 1.68.0 on 2023-03-09; its beta branch is 1.69's from the day before.
      {{2023, 3, 7}, 67, 68},
      {{2023, 3, 8}, 67, 69},
      {{2023, 3, 9}, 68, 69},
      // Before 1.0: nothing is stable yet.
      {{2015, 5, 13}, 0, 1},
      {{0, 1, 1}, 0, 1},
      {{65535, 12, 31}, 65535, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std_string(to_string(c.day)));
    EXPECT_EQ(schedule::stable_minor(c.day), c.stable);
    EXPECT_EQ(schedule::beta_minor(c.day), c.beta);
  }
  EXPECT_TRUE(schedule::is_nightly_change(Date{2023, 3, 4}));
  EXPECT_FALSE(schedule::is_nightly_change(Date{2023, 3, 5}));
  // The first day a Date holds has no day before it to change from.
  EXPECT_FALSE(schedule::is_nightly_change(Date{0, 1, 1}));
}

TEST(Calendar, MonthsAndLeapYears) {
  struct Case {
    int64_t year;
    int month;
    int days;
  };
  const Case cases[] = {
      {2023, 2, 28}, {2024, 2, 29}, {2100, 2, 28}, {2000, 2, 29}, {0, 2, 29},
      {2023, 1, 31}, {2023, 4, 30}, {2023, 12, 31}, {2023, 11, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
    EXPECT_EQ(calendar::days_in_month(c.year, c.month), c.days);
  }
  EXPECT_TRUE(calendar::is_calendar_date(Date{2024, 2, 29}));
  for (Date bad : {Date{2023, 2, 29}, Date{2023, 0, 1}, Date{2023, 13, 1}, Date{2023, 4, 31}, Date{2023, 1, 0}}) {
    SCOPED_TRACE(std_string(to_string(bad)));
    EXPECT_FALSE(calendar::is_calendar_date(bad));
  }
}

TEST(Calendar, DaysStayWithinTheCalendar) {
  struct Case {
    Date from;
    int64_t days;
    Date to;
  };
  const Case cases[] = {
      {{1970, 1, 1}, 0, {1970, 1, 1}},
      {{2023, 12, 31}, 1, {2024, 1, 1}},
      {{2024, 2, 28}, 1, {2024, 2, 29}},
      {{2024, 3, 1}, -1, {2024, 2, 29}},
      {{2023, 3, 1}, -1, {2023, 2, 28}},
      {{2015, 5, 14}, 42 * 68, {2023, 3, 9}},
      // Past either end: the end.
      {{0, 1, 1}, -1, {0, 1, 1}},
      {{0, 1, 3}, -1000, {0, 1, 1}},
      {{65535, 12, 31}, 1, {65535, 12, 31}},
      {{2024, 1, 1}, INT32_MAX, {65535, 12, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std_string(to_string(c.from)) + " + " + std::to_string(c.days));
    EXPECT_EQ(calendar::add_days(c.from, c.days), c.to);
  }
  EXPECT_EQ(calendar::day_before(Date{2024, 1, 1}), (Date{2023, 12, 31}));
  EXPECT_EQ(calendar::days_between(Date{2024, 3, 1}, Date{2024, 2, 1}), -29);
  EXPECT_EQ(calendar::day_number(Date{1970, 1, 1}), 0);
  // Every day from 1999 to 2101 comes back from its number.
  for (int64_t d = calendar::day_number(1999, 1, 1); d < calendar::day_number(2101, 1, 1); ++d) {
    ASSERT_EQ(calendar::day_number(calendar::date_of_day(d)), d);
  }
}

TEST(Calendar, FirstDateFrom) {
  struct Case {
    Date written;
    Date first;
  };
  const Case cases[] = {
      {{2019, 2, 31}, {2019, 3, 1}},   {{2019, 0, 0}, {2019, 1, 1}},     {{2019, 5, 0}, {2019, 5, 1}},
      {{2019, 12, 32}, {2020, 1, 1}},  {{2019, 7, 4}, {2019, 7, 4}},     {{65535, 12, 32}, {65535, 12, 31}},
      {{2019, 13, 1}, {2020, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std_string(to_string(c.written)));
    EXPECT_EQ(calendar::first_date_from(c.written), c.first);
  }
}

}  // namespace
}  // namespace cairnmark
