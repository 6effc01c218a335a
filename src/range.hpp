// Where a selector holds among many compilers, not just COMPILER_VERSION: the
// compilers of a release and later, on each channel, without an upper bound.
//
// The bounds a selector names cut each channel into finitely many stretches
// on which every part of the selector has one answer; Expr::eval on one
// representative of each stretch therefore answers the whole stretch, and the
// result is exact. A nightly's release and date go together by the six-week
// model below, so a nightly date names a release too. Nothing here fails.
#pragma once

#include <cstdint>

#include "date.hpp"
#include "expr.hpp"
#include "option.hpp"
#include "text.hpp"
#include "vec.hpp"

namespace cairnmark {

// A release number with its patch: 1.minor.patch, ordered by minor then patch.
struct ReleaseNumber {
  uint16_t minor;
  uint16_t patch;
};

constexpr uint32_t release_key(ReleaseNumber r) {
  return static_cast<uint32_t>(r.minor) << 16 | r.patch;
}
constexpr bool operator==(ReleaseNumber a, ReleaseNumber b) {
  return release_key(a) == release_key(b);
}
constexpr bool operator!=(ReleaseNumber a, ReleaseNumber b) { return !(a == b); }
constexpr bool operator<(ReleaseNumber a, ReleaseNumber b) {
  return release_key(a) < release_key(b);
}

// "1.70" for 1.70.0, "1.70.2" otherwise.
String to_string(ReleaseNumber release);
// "1.70.0": always with the patch number.
String to_full_string(ReleaseNumber release);

namespace range {

// ---- The six-week model ------------------------------------------------------
// 1.X.0 is released on 2015-05-14 plus 42·X days. The development branch
// moves to 1.X on the Friday six days before 1.(X-2) is released, so a
// nightly of release 1.X is dated from five days before the release of
// 1.(X-2) up to six days before the release of 1.(X-1) (nightly-2023-03-04
// is the first 1.70, 1.68.0 being released on 2023-03-09). Every date before
// 1.2's nightlies is a 1.0 or 1.1 nightly as the same rule gives, and all
// dates before 2015-03-28 belong to 1.0. The real bump can land a day or two
// off, so a date within a few days of a change is uncertain.

// The release day of 1.minor.0.
Date release_date(uint16_t minor);
// The minor release of the nightly dated `date` (a calendar date), at most 65535.
uint16_t nightly_release(Date date);
// The first date of 1.minor's nightlies; none for 1.0, whose nightlies have
// no first date.
Option<Date> first_nightly(uint16_t minor);
// The calendar day before `date`, a calendar date after 0000-01-01.
Date day_before(Date date);
// The calendar date `days` days after `date` (before it when negative); the
// year must stay within 0 to 65535.
Date add_days(Date date, int64_t days);
// The days from `from` to `to`, negative when `to` comes first.
int64_t days_between(Date from, Date to);

// ---- Where a selector holds --------------------------------------------------

// The channels a question is about. Dev builds of 1.X.Y and stable and beta
// releases have every patch number; nightlies of 1.X are 1.X.0.
struct Channels {
  bool stable = true;
  bool beta = true;
  bool nightly = true;
  bool dev = true;
};

// The releases from `from` up to, not including, `until` (none: no end).
struct ReleaseSpan {
  ReleaseNumber from;
  Option<ReleaseNumber> until;
};

// The calendar dates from `from` up to, not including, `until` (none: no end).
struct DateSpan {
  Date from;
  Option<Date> until;
};

enum class Verdict { Always, Never, Depends };

// The answer for the compilers of release `floor` and later on the asked
// channels: the stretches where the selector holds, in order and merged, and
// whether that is all of them, none or some.
struct Analysis {
  Verdict verdict;
  ReleaseNumber floor;
  // The first nightly date of the floor: 1.floor's first nightly, or of the
  // next release when floor has a patch (nightlies are X.0).
  Date nightly_floor;
  Channels channels;
  Vec<ReleaseSpan> stable;
  Vec<ReleaseSpan> beta;
  Vec<DateSpan> nightly;
  Vec<ReleaseSpan> dev;
};

// Where `selector` holds among the compilers of release `floor` and later.
Analysis analyze(const Expr& selector, ReleaseNumber floor, Channels channels = {});

// The lowest release of any compiler of release `floor` and later on
// `channels` for which `selector` holds (a nightly counts with its release,
// X.0), or none when it holds for none of them.
Option<ReleaseNumber> lowest_release(const Expr& selector, Channels channels = {},
                                            ReleaseNumber floor = ReleaseNumber{0, 0});

}  // namespace range
}  // namespace cairnmark
