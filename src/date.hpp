// Nightly dates: the Date value with its order and printed form, and the
// reader of a date written in a selector as the five tokens 2019 - 01 - 01.
// The calendar (days in a month, day arithmetic) is calendar.hpp.
//
// A Date the reader returns has a year below 3000, a month of at most 12 and a
// day of at most 31; zeros are allowed and the day is not checked against the
// length of the month. The reader's only message names today's date.
#pragma once

#include <cstdint>

#include "error.hpp"
#include "iter.hpp"
#include "option.hpp"
#include "proc_macro.hpp"
#include "result.hpp"
#include "text.hpp"

namespace cairnmark {

struct Date {
  uint16_t year;
  uint8_t month;
  uint8_t day;
};

// Equality needs all three fields equal; the order is by year, then month,
// then day.
constexpr uint32_t date_key(Date d) {
  return static_cast<uint32_t>(d.year) << 16 | static_cast<uint32_t>(d.month) << 8 | d.day;
}
constexpr bool operator==(Date a, Date b) { return date_key(a) == date_key(b); }
constexpr bool operator!=(Date a, Date b) { return date_key(a) != date_key(b); }
constexpr bool operator<(Date a, Date b) { return date_key(a) < date_key(b); }
constexpr bool operator<=(Date a, Date b) { return date_key(a) <= date_key(b); }
constexpr bool operator>(Date a, Date b) { return date_key(a) > date_key(b); }
constexpr bool operator>=(Date a, Date b) { return date_key(a) >= date_key(b); }

// The printed form "YYYY-MM-DD", each field zero padded to at least that width.
String to_string(Date date);

namespace date {

// Reads year `-` month `-` day from `iter`; nothing when the tokens are not of
// that shape or a number is out of range. Tokens taken are not given back.
Option<Date> try_parse(IterImpl& iter);

// try_parse over the contents of `paren`; on failure an error over the group,
// "expected nightly date, like " followed by today's date.
Result<Date> parse(Group paren, IterImpl& iter);

}  // namespace date
}  // namespace cairnmark
