#include "time.hpp"

#include <cstdlib>
#include <ctime>

#include "calendar.hpp"
#include "text.hpp"

namespace cairnmark::time {

namespace {
constexpr int64_t SECONDS_TO_2016_03_01 = 1456790400;
constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t DAYS_PER_FOUR_YEARS = 1461;
// The blocks' months are those of a year that is not a leap year:
// February always counts 28.
constexpr int64_t COMMON_YEAR = 2017;

// Whether the package being compiled is the library's own test package.
bool compiling_test_package() {
  const char* name = std::getenv("CARGO_PKG_NAME");
  return name != nullptr && Str(name) == "cairnmark-tests";
}
}  // namespace

Option<Date> date_from_unix_seconds(int64_t seconds) {
  if (seconds < SECONDS_TO_2016_03_01) return none;
  int64_t days = (seconds - SECONDS_TO_2016_03_01) / SECONDS_PER_DAY;
  int64_t year = 2016 + 4 * (days / DAYS_PER_FOUR_YEARS);
  int64_t remaining = days % DAYS_PER_FOUR_YEARS;
  int month = 3;
  while (remaining >= calendar::days_in_month(COMMON_YEAR, month)) {
    remaining -= calendar::days_in_month(COMMON_YEAR, month);
    if (month == 12) ++year;
    month = month == 12 ? 1 : month + 1;
  }
  if (year > UINT16_MAX) return none;
  return Date{static_cast<uint16_t>(year), static_cast<uint8_t>(month),
              static_cast<uint8_t>(remaining + 1)};
}

Option<Date> try_today() {
  if (compiling_test_package()) return none;
  // std::time counts whole seconds since 1970-01-01 UTC on every platform
  // the crate builds on (POSIX, and Windows' C runtime); it answers -1 when
  // it cannot read the clock, and a clock before the epoch gives no date.
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1) || now < 0) return none;
  return date_from_unix_seconds(static_cast<int64_t>(now));
}

Date today() { return try_today().value_or(FALLBACK_DATE); }

}  // namespace cairnmark::time
