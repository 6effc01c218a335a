// Today's date: the day arithmetic on a table of instants and over every day
// up to 2100-02-28, and the cases where the fixed date stands in.
#include "time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "test_util.hpp"

namespace cairnmark {
namespace {

using test_util::ScopedEnv;

// Gives an absent date the text "nothing", so present and absent results compare as plain strings
// and a mismatch prints readably.
std::string show(const Option<Date>& d) { return d ? std_string(to_string(*d)) : "nothing"; }

// The instants come mostly in pairs on either side of a boundary: 1456790400 is the first second
// that yields a date, and one second less yields none. Both ends of int64_t are included, so
// extreme input must give none too.
TEST(DateFromUnixSeconds, TableOfInstants) {
  struct Case {
    int64_t seconds;
    Option<Date> date;
  };
  const Case cases[] = {
      {1456790400, Date{2016, 3, 1}},  // 2016-03-01 00:00:00
      {1456790399, none},      // one second earlier
      {1456876799, Date{2016, 3, 1}},  // 2016-03-01 23:59:59
      {1456876800, Date{2016, 3, 2}},  // 2016-03-02 00:00:00
      {0, none},               // the epoch
      {-1, none},              // before the epoch
      {std::numeric_limits<int64_t>::min(), none},
      {1483142400, Date{2016, 12, 31}},  // 2016-12-31 00:00:00
      {1483228799, Date{2016, 12, 31}},  // 2016-12-31 23:59:59
      {1483228800, Date{2017, 1, 1}},    // 2017-01-01 00:00:00
      {1577750400, Date{2019, 12, 31}},  // 2019-12-31
      {1577836800, Date{2020, 1, 1}},    // 2020-01-01
      {1582848000, Date{2020, 2, 28}},   // 2020-02-28
      {1582934400, Date{2020, 3, 1}},    // 2020-02-29: counted as 1 March
      {1583020799, Date{2020, 3, 1}},    // 2020-02-29 23:59:59
      {1583020800, Date{2020, 3, 1}},    // 2020-03-01
      {1583107200, Date{2020, 3, 2}},    // 2020-03-02
      {1709164800, Date{2024, 3, 1}},    // 2024-02-29
      {1709251200, Date{2024, 3, 1}},    // 2024-03-01
      {4107456000, Date{2100, 2, 28}},   // 2100-02-28
      // A year past 65535 does not fit the date.
      {std::numeric_limits<int64_t>::max(), none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(show(time::date_from_unix_seconds(c.seconds)), show(c.date));
  }
}

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of its year.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted by 399 first: y = -1 gives era
  // -1, not 0, and yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March. For 29 February, m + 9 is 11, (153 * 11 + 2) / 5 is 337, and adding 28
  // gives 365, the last day of a leap year.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2016-03-01, era is 5 and doe is 5844, so 730485 + 5844 - 719468 = 16861 days; times 86400
  // that is 1456790400, the first entry with a date in the table above.
  return era * 146097 + doe - 719468;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects m from 1 to 12, since it indexes the table with m - 1.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Steps a calendar by hand and compares each day with the result for its seconds. 2100 is not a
// leap year, so the step after 28 February reaches 1 March and ends the loop.
TEST(DateFromUnixSeconds, EveryDayMatchesTheCivilCalendarUpTo2100) {
  int y = 2016, m = 3, d = 1;
  int checked = 0;
  while (!(y == 2100 && m == 3)) {
    const int64_t start = days_from_civil(y, m, d) * 86400;
    // 29 February is counted as the day after; every other day is itself.
    Date expected = m == 2 && d == 29 ? Date{static_cast<uint16_t>(y), 3, 1}
                                      : Date{static_cast<uint16_t>(y), static_cast<uint8_t>(m),
                                             static_cast<uint8_t>(d)};
    // First second, noon and last second of the day, so a rounding slip at either edge shows up.
    for (int64_t offset : {int64_t{0}, int64_t{43200}, int64_t{86399}}) {
      Option<Date> got = time::date_from_unix_seconds(start + offset);
      if (!got || *got != expected) {
        ADD_FAILURE() << "at " << start + offset << " got " << show(got) << ", expected "
                      << to_string(expected);
        // Stops at the first mismatch, as one wrong step could otherwise report thousands of days.
        return;
      }
    }
    ++checked;
    if (++d > days_in_month(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  // 2016-03-01 up to and including 2100-02-28.
  EXPECT_EQ(checked, days_from_civil(2100, 3, 1) - days_from_civil(2016, 3, 1));
}

// The date of the wall clock now, read the way the test can.
Option<Date> clock_date() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return time::date_from_unix_seconds(std::chrono::floor<std::chrono::seconds>(now).count());
}

TEST(Today, TheTestPackageGetsTheFixedDate) {
  ScopedEnv package("CARGO_PKG_NAME", std::string("cairnmark-tests"));
  EXPECT_EQ(show(time::try_today()), "nothing");
  EXPECT_EQ(to_string(time::today()), "2020-02-25");
}

// The near misses in case, trailing space and missing suffix show that only the exact name selects
// the fixed date.
TEST(Today, EveryOtherPackageReadsTheClock) {
  const std::optional<std::string> names[] = {
      std::nullopt,             // unset
      std::string(""),          // empty
      std::string("my-crate"),  // another package
      std::string("Cairnmark-tests"),
      std::string("cairnmark-tests "),
      std::string("cairnmark"),
      std::string("\xff\xfe"),  // not valid Unicode
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name ? "\"" + *name + "\"" : "unset");
    ScopedEnv package("CARGO_PKG_NAME", name);
    Option<Date> before = clock_date();
    Option<Date> today = time::try_today();
    Option<Date> after = clock_date();
    ASSERT_TRUE(before.has_value());  // the machine's clock is past 2016
    // Midnight may pass between the readings, so the date from either side is accepted.
    EXPECT_TRUE(show(today) == show(before) || show(today) == show(after)) << show(today);
    EXPECT_TRUE(to_string(time::today()) == show(before) ||
                to_string(time::today()) == show(after));
  }
}

// Switches the name back and forth within one process: a result remembered from an earlier call
// would fail one of the later checks.
TEST(Today, EnvironmentIsReadOnEveryCall) {
  {
    ScopedEnv package("CARGO_PKG_NAME", std::string("cairnmark-tests"));
    EXPECT_FALSE(time::try_today().has_value());
  }
  {
    ScopedEnv package("CARGO_PKG_NAME", std::string("other"));
    EXPECT_TRUE(time::try_today().has_value());
  }
  ScopedEnv package("CARGO_PKG_NAME", std::string("cairnmark-tests"));
  EXPECT_FALSE(time::try_today().has_value());
}

}  // namespace
}  // namespace cairnmark
