#include "date.hpp"

#include <cstdio>

#include "time.hpp"
#include "token.hpp"

namespace cairnmark {

String to_string(Date date) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", static_cast<unsigned>(date.year),
                static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
  return buf;
}

namespace date {

namespace {
// Takes one token; false unless it is a literal. Then `number` is the value of
// the literal's text, or UINT64_MAX when that is not a decimal number: a value
// no part of a date passes.
bool take_number_literal(IterImpl& iter, uint64_t& number) {
  Option<TokenTree> token = iter.next();
  if (!token || token->literal() == nullptr) return false;
  number = parse_decimal(token->literal()->text()).value_or(UINT64_MAX);
  return true;
}
}  // namespace

Option<Date> try_parse(IterImpl& iter) {
  // All five tokens are taken before any number is checked.
  uint64_t year = 0;
  uint64_t month = 0;
  uint64_t day = 0;
  if (!take_number_literal(iter, year) || !parse_punct(iter, '-').ok() ||
      !take_number_literal(iter, month) || !parse_punct(iter, '-').ok() ||
      !take_number_literal(iter, day)) {
    return none;
  }
  if (year >= 3000 || month > 12 || day > 31) return none;
  return Date{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

Result<Date> parse(Group paren, IterImpl& iter) {
  if (Option<Date> date = try_parse(iter)) return *date;
  return Error::group(std::move(paren), "expected nightly date, like " + to_string(time::today()));
}

}  // namespace date
}  // namespace cairnmark
