/*
 * Turns a compiler's name into a Version and back, and decides what one such Version makes of a
 * single use. parse_compiler tries the nightly, beta, dev and stable forms in that order, and its
 * helpers answer none so that the next form gets its turn. judge then evaluates an already read
 * selector against the Version and puts the result in words. No state is kept between calls.
 */
#include "explain.hpp"

#include "date.hpp"
#include "package.hpp"
#include "range.hpp"
#include "std_text.hpp"

namespace cairnmark::explain {

namespace {

constexpr const char* EXPECTED =
    "expected a compiler like 1.70.0, 1.70.0-beta, nightly-2024-01-01, dev-1.80.0 or current";

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  // The size test comes first because the subtraction would wrap for a shorter `s`, and compare
  // throws on a position past the end.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A calendar date written YYYY-MM-DD.
std::optional<Date> parse_date(const std::string& text) {
  // The fixed length keeps the substr calls below in bounds and the year at four digits, so it
  // fits uint16_t.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  Option<uint64_t> year = parse_decimal(text.substr(0, 4));
  Option<uint64_t> month = parse_decimal(text.substr(5, 2));
  Option<uint64_t> day = parse_decimal(text.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = *year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0);
  // The table gives February 29 days, so the leap test decides that day alone: 2023-02-29 passes
  // the table and is refused here, as is 1900-02-29, while 2000-02-29 is accepted. The month was
  // checked above, before it serves as an index.
  if (*day > static_cast<uint64_t>(days[*month - 1]) || (*month == 2 && *day == 29 && !leap)) {
    return std::nullopt;
  }
  return Date{static_cast<uint16_t>(*year), static_cast<uint8_t>(*month), static_cast<uint8_t>(*day)};
}

Version version_of(ReleaseNumber r, Channel channel) { return Version{r.minor, r.patch, channel}; }

std::string release_text(const Version& v) {
  return "1." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// "1.X[.Y]" followed by "-beta" or "-beta.N".
std::optional<Version> parse_beta(const std::string& name) {
  const size_t dash = name.find("-beta");
  if (dash == std::string::npos) return std::nullopt;
  const std::string tag = name.substr(dash + 5);
  // The beta number is checked and then dropped: `1.70.0-beta.3` leaves the tag `.3` and gives the
  // same Version as `1.70.0-beta`.
  if (!tag.empty() && (tag[0] != '.' || !parse_decimal(tag.substr(1)))) return std::nullopt;
  std::optional<ReleaseNumber> r = package::parse_release(name.substr(0, dash));
  if (!r) return std::nullopt;
  return version_of(*r, Channel::Beta());
}

// "1.X.Y-nightly-YYYY-MM-DD".
std::optional<Version> parse_nightly_with_release(const std::string& name) {
  const size_t dash = name.find("-nightly-");
  if (dash == std::string::npos) return std::nullopt;
  const std::string release = name.substr(0, dash);
  std::optional<ReleaseNumber> r = package::parse_release(release);
  std::optional<Date> date = parse_date(name.substr(dash + 9));
  // Equal first and last dots mean the patch number is missing, so `1.77-nightly-2024-01-01` is
  // refused.
  if (!r || !date || release.find('.') == release.rfind('.')) return std::nullopt;
  return version_of(*r, Channel::Nightly(*date));
}

}  // namespace

Result<Version, std::string> parse_compiler(const std::string& name) {
  const std::string bad = "unknown compiler `" + name + "`: " + EXPECTED;
  if (starts_with(name, "nightly-")) {
    std::optional<Date> date = parse_date(name.substr(8));
    // The prefix settles the form, so a bad date fails here instead of falling through to the
    // other forms.
    if (!date) return bad;
    return Version{range::nightly_release(*date), 0, Channel::Nightly(*date)};
  }
  if (std::optional<Version> v = parse_nightly_with_release(name)) return *v;
  if (std::optional<Version> v = parse_beta(name)) return *v;
  std::optional<std::string> dev_release;
  if (starts_with(name, "dev-")) dev_release = name.substr(4);
  if (ends_with(name, "-dev")) dev_release = name.substr(0, name.size() - 4);
  // Unlike a stable name, a dev name may omit its patch number, so there is no dot count here.
  if (dev_release) {
    std::optional<ReleaseNumber> r = package::parse_release(*dev_release);
    if (!r) return bad;
    return version_of(*r, Channel::Dev());
  }
  std::optional<ReleaseNumber> r = package::parse_release(name);
  if (!r) return bad;
  // `1.70` has one dot, so both searches find index 1, and the message suggests `1.70.0`.
  if (name.find('.') == name.rfind('.')) {
    return "a stable compiler is named with its patch number, like " + name + ".0";
  }
  return version_of(*r, Channel::Stable());
}

// A nightly is written with its release, so reading the name back keeps that release instead of
// deriving it from the date again.
std::string compiler_name(const Version& v) {
  switch (v.channel.kind()) {
    case Channel::Kind::Stable:
      return release_text(v);
    case Channel::Kind::Beta:
      return release_text(v) + "-beta";
    case Channel::Kind::Nightly:
      return release_text(v) + "-nightly-" + std_string(to_string(v.channel.date()));
    case Channel::Kind::Dev:
      return "dev-" + release_text(v);
  }
  return release_text(v);
}

Outcome judge(const uses::Use& use, const uses::Reading& reading, const Version& compiler) {
  auto error = [](const uses::Diagnostic& d) { return Outcome{std::nullopt, d.message, d.begin, d.end}; };
  // This and the error test must precede the evaluation, which dereferences the selector
  // unchecked.
  if (reading.not_evaluated) {
    return Outcome{std::nullopt, NOT_EVALUATED, Span::call_site(), Span::call_site(), true};
  }
  if (reading.error) return error(*reading.error);
  const bool holds = reading.selector->eval(compiler);
  // The const check matters only when the selector holds; otherwise the use is reported as not
  // applied, without that error.
  if (holds && reading.const_span) {
    if (std::optional<uses::Diagnostic> d = uses::const_error(use, *reading.const_span)) return error(*d);
  }
  const char* message = use.form == uses::Form::Cfg ? (holds ? "true" : "false")
                        : use.macro == "attr"       ? (holds ? "applied" : "not applied")
                                                    : (holds ? "kept" : "removed");
  return Outcome{holds, message, Span::call_site(), Span::call_site()};
}

}  // namespace cairnmark::explain
