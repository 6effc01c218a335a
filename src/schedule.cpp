#include "schedule.hpp"

#include "calendar.hpp"

namespace cairnmark::schedule {

namespace {

constexpr int64_t CYCLE_DAYS = 42;
constexpr int64_t MAX_MINOR = UINT16_MAX;

// 1.0.0's release day.
constexpr int64_t EPOCH = calendar::day_number(2015, 5, 14);

// The version on the development branch is bumped to 1.minor on the Friday
// before 1.(minor-2) is released (six days before it), so the first nightly
// of 1.minor, built after that, is dated five days before that release.
constexpr int64_t BUMP_LEAD_DAYS = 5;

// The release day of 1.k.0, for any k (negative ones continue the cycle backwards).
int64_t release_day(int64_t k) { return EPOCH + CYCLE_DAYS * k; }

// `minor` kept within 0 to 65535.
uint16_t clamped(int64_t minor) {
  if (minor < 0) return 0;
  return minor > MAX_MINOR ? static_cast<uint16_t>(MAX_MINOR) : static_cast<uint16_t>(minor);
}

}  // namespace

int64_t first_nightly_day(uint32_t minor) {
  return minor == 0 ? calendar::FIRST_DAY : release_day(static_cast<int64_t>(minor) - 2) - BUMP_LEAD_DAYS;
}

uint16_t nightly_release_of_day(int64_t day) {
  const int64_t offset = day - EPOCH + BUMP_LEAD_DAYS;
  const int64_t cycles = offset >= 0 ? offset / CYCLE_DAYS : -((-offset + CYCLE_DAYS - 1) / CYCLE_DAYS);
  return clamped(cycles + 2);
}

Date release_date(uint16_t minor) { return calendar::date_of_day(release_day(minor)); }

uint16_t nightly_release(Date date) { return nightly_release_of_day(calendar::day_number(date)); }

Option<Date> first_nightly(uint16_t minor) {
  if (minor == 0) return none;
  return calendar::date_of_day(first_nightly_day(minor));
}

uint16_t stable_minor(Date day) {
  const int64_t days = calendar::day_number(day) - EPOCH;
  return days < 0 ? 0 : clamped(days / CYCLE_DAYS);
}

uint16_t beta_minor(Date day) {
  const uint16_t stable = stable_minor(calendar::add_days(day, 1));
  return stable < MAX_MINOR ? static_cast<uint16_t>(stable + 1) : stable;
}

bool is_nightly_change(Date day) { return nightly_release(day) != nightly_release(calendar::day_before(day)); }

}  // namespace cairnmark::schedule
