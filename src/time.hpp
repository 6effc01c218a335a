// Today's date, used only as the example date in two diagnostics.
//
// The wall clock and CARGO_PKG_NAME are read afresh on every call; nothing is
// cached. The library's own test package, a clock before 2016-03-01 and an
// unreadable clock all give the fixed date 2020-02-25 instead.
#pragma once

#include <cstdint>
#include "option.hpp"

#include "date.hpp"

namespace cairnmark::time {

// The date of 2020-02-25, used when no date can be read.
inline constexpr Date FALLBACK_DATE{2020, 2, 25};

// Today in UTC; nothing for the test package "cairnmark-tests" or when the
// clock cannot give a date.
Option<Date> try_today();

// try_today, or FALLBACK_DATE when it gives nothing.
Date today();

// The date of the instant `seconds` after the Unix epoch, counted in blocks of
// four years from 2016-03-01 in which February always has 28 days (so 29
// February comes out as 1 March). Nothing before 2016-03-01, or past the
// last year that fits in 16 bits.
Option<Date> date_from_unix_seconds(int64_t seconds);

}  // namespace cairnmark::time
