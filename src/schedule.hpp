// The release schedule of Rust: the six-week model, which ties a release
// number to its day and a nightly's date to its release. Nothing here fails;
// days come from the calendar (calendar.hpp).
//
// 1.X.0 is released on 2015-05-14 plus 42·X days. The development branch
// moves to 1.X on the Friday six days before 1.(X-2) is released, so a
// nightly of release 1.X is dated from five days before the release of
// 1.(X-2) up to six days before the release of 1.(X-1) (nightly-2023-03-04
// is the first 1.70, 1.68.0 being released on 2023-03-09). Every date before
// 1.2's nightlies is a 1.0 or 1.1 nightly as the same rule gives, and all
// dates before 2015-03-28 belong to 1.0. The beta of 1.(X+1) is out from the
// day before 1.X's release (the beta branch is made on the Monday before).
// The real bump can land a day or two off, so a date within a few days of a
// change of release is uncertain.
#pragma once

#include <cstdint>

#include "date.hpp"
#include "option.hpp"

namespace cairnmark::schedule {

// How many days on either side of the model's first nightly of a release the
// real one may fall (the version bump lands when it is merged): a nightly at
// least this many days from each such change is of the release the model
// gives.
inline constexpr int NIGHTLY_UNCERTAIN_DAYS = 3;

// The release day of 1.minor.0.
Date release_date(uint16_t minor);

// The minor release of the nightly dated `date` (a calendar date), at most 65535.
uint16_t nightly_release(Date date);

// The first date of 1.minor's nightlies; none for 1.0, whose nightlies have
// no first date.
Option<Date> first_nightly(uint16_t minor);

// Today's stable: the newest 1.X.0 released on or before `day`; 0 before 1.0.
uint16_t stable_minor(Date day);

// The release the beta of `day` is of: 1.(X+1) from the day before 1.X's
// release on.
uint16_t beta_minor(Date day);

// Whether the model's nightlies change release on `day`: the nightly of
// `day` is of another release than that of the day before. The real change
// is within NIGHTLY_UNCERTAIN_DAYS of it.
bool is_nightly_change(Date day);

// The same on the calendar's day numbers (calendar.hpp), for the range
// analysis: the first day of 1.minor's nightlies (the calendar's first day
// for 1.0), and the minor release of the nightly of a day.
int64_t first_nightly_day(uint32_t minor);
uint16_t nightly_release_of_day(int64_t day);

}  // namespace cairnmark::schedule
