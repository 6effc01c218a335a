#include "date.hpp"

#include <cstdio>
#include <limits>

#include "time.hpp"
#include "token.hpp"

namespace cairnmark {

std::string to_string(Date date) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", static_cast<unsigned>(date.year),
                static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
  return buf;
}

Option<uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return none;
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return none;
    auto digit = static_cast<uint64_t>(ch - '0');
    if (value > (max - digit) / 10) return none;
    value = value * 10 + digit;
  }
  return value;
}

namespace date {

namespace {
// The literal's text, or nothing when the next token is not a literal.
Option<std::string> take_literal_text(IterImpl& iter) {
  Result<Literal> literal = parse_literal(iter);
  if (!literal.ok()) return none;
  return literal.value().text();
}
}  // namespace

Option<Date> try_parse(IterImpl& iter) {
  // All five tokens are taken before any number is converted.
  Option<std::string> year_text = take_literal_text(iter);
  if (!year_text || !parse_punct(iter, '-').ok()) return none;
  Option<std::string> month_text = take_literal_text(iter);
  if (!month_text || !parse_punct(iter, '-').ok()) return none;
  Option<std::string> day_text = take_literal_text(iter);
  if (!day_text) return none;

  Option<uint64_t> year = parse_decimal(*year_text);
  if (!year) return none;
  Option<uint64_t> month = parse_decimal(*month_text);
  if (!month) return none;
  Option<uint64_t> day = parse_decimal(*day_text);
  if (!day) return none;

  if (*year >= 3000 || *month > 12 || *day > 31) return none;
  return Date{static_cast<uint16_t>(*year), static_cast<uint8_t>(*month),
              static_cast<uint8_t>(*day)};
}

Result<Date> parse(Group paren, IterImpl& iter) {
  if (Option<Date> date = try_parse(iter)) return *date;
  return Error::group(std::move(paren), "expected nightly date, like " + to_string(time::today()));
}

}  // namespace date
}  // namespace cairnmark
