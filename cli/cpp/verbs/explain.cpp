#include "verbs/explain.hpp"

#include "date.hpp"
#include "workspace/package.hpp"
#include "range.hpp"
#include "toolchains/history.hpp"
#include "std_text.hpp"

namespace cairnmark::explain {

namespace {

constexpr const char* EXPECTED =
    "expected a compiler like stable, beta, nightly, 1.70, 1.70.0, 1.70.0-beta.3, beta-2023-10-04, "
    "nightly-2024-01-01, dev-1.80.0 or current";

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A calendar date written YYYY-MM-DD.
std::optional<Date> parse_date(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  Option<uint64_t> year = parse_decimal(text.substr(0, 4));
  Option<uint64_t> month = parse_decimal(text.substr(5, 2));
  Option<uint64_t> day = parse_decimal(text.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = *year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0);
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
  if (!r || !date || release.find('.') == release.rfind('.')) return std::nullopt;
  return version_of(*r, Channel::Nightly(*date));
}

}  // namespace

namespace {

std::string model_note(const std::string& name, const std::string& is, Date today) {
  return "`" + name + "` is " + is + " on " + std_string(to_string(today)) + " by the six-week model";
}

// What the six-week model makes of the nightly of `day`, and how sure that is.
Named dated_nightly(const std::string& name, Date day) {
  const Version v{range::nightly_release(day), 0, Channel::Nightly(day)};
  std::string note = name + " is " + release_text(v) + " by the six-week model";
  for (int d = -history::NIGHTLY_UNCERTAIN_DAYS + 1; d < history::NIGHTLY_UNCERTAIN_DAYS; ++d) {
    const Date near = range::add_days(day, d);
    if (history::is_nightly_change(near)) {
      note += ", but it is within " + std::to_string(history::NIGHTLY_UNCERTAIN_DAYS) +
              " days of the change to 1." + std::to_string(range::nightly_release(near)) + " and may be of another release";
      break;
    }
  }
  return Named{v, note};
}

// The beta of the dist archive of `day`.
Named dated_beta(const std::string& name, Date day) {
  const Version v{history::beta_minor(day), 0, Channel::Beta()};
  if (std::optional<std::string> known = history::known_beta_archive(day)) {
    return Named{v, name + " installs " + *known};
  }
  return Named{v, name + " is the beta of " + release_text(v) + " by the six-week model"};
}

// `1.70`: the latest 1.70.x.
Named latest_stable(const std::string& name, ReleaseNumber r) {
  const ReleaseNumber latest = history::latest_patch(r.minor);
  std::string note = name + " is the latest 1." + std::to_string(r.minor) + ".x, " + std_string(to_full_string(latest));
  if (r.minor > history::LAST_LISTED_MINOR) note += " (a later point release is not yet known)";
  return Named{version_of(latest, Channel::Stable()), note};
}

// A note for a stable release that never was.
std::string stable_note(ReleaseNumber r) {
  switch (history::stable_release(r)) {
    case history::Known::NoSuchRelease: return std_string(to_full_string(r)) + " was never released";
    case history::Known::NotYetKnown: return "whether " + std_string(to_full_string(r)) + " was released is not yet known";
    case history::Known::Released: break;
  }
  return "";
}

}  // namespace

Result<Named, std::string> parse_compiler(const std::string& name, Date today) {
  const std::string bad = "unknown compiler `" + name + "`: " + EXPECTED;
  if (name == "stable") {
    const Version v = version_of(history::latest_patch(history::stable_minor(today)), Channel::Stable());
    return Named{v, model_note(name, release_text(v), today)};
  }
  if (name == "beta") {
    const Version v{history::beta_minor(today), 0, Channel::Beta()};
    return Named{v, model_note(name, release_text(v) + "-beta", today)};
  }
  if (name == "nightly") {
    const Version v{range::nightly_release(today), 0, Channel::Nightly(today)};
    return Named{v, model_note(name, release_text(v) + "-nightly-" + std_string(to_string(today)), today)};
  }
  if (starts_with(name, "nightly-")) {
    std::optional<Date> date = parse_date(name.substr(8));
    if (!date) return bad;
    return dated_nightly(name, *date);
  }
  if (starts_with(name, "beta-")) {
    std::optional<Date> date = parse_date(name.substr(5));
    if (!date) return bad;
    return dated_beta(name, *date);
  }
  if (std::optional<Version> v = parse_nightly_with_release(name)) return Named{*v, ""};
  if (std::optional<Version> v = parse_beta(name)) return Named{*v, ""};
  std::optional<std::string> dev_release;
  if (starts_with(name, "dev-")) dev_release = name.substr(4);
  if (ends_with(name, "-dev")) dev_release = name.substr(0, name.size() - 4);
  if (dev_release) {
    std::optional<ReleaseNumber> r = package::parse_release(*dev_release);
    if (!r) return bad;
    return Named{version_of(*r, Channel::Dev()), ""};
  }
  std::optional<ReleaseNumber> r = package::parse_release(name);
  if (!r) return bad;
  if (name.find('.') == name.rfind('.')) return latest_stable(name, *r);
  return Named{version_of(*r, Channel::Stable()), stable_note(*r)};
}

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
  if (reading.not_evaluated) {
    return Outcome{std::nullopt, NOT_EVALUATED, Span::call_site(), Span::call_site(), true};
  }
  if (reading.error) return error(*reading.error);
  const bool holds = reading.selector->eval(compiler);
  if (holds && reading.const_span) {
    if (std::optional<uses::Diagnostic> d = uses::const_error(use, *reading.const_span)) return error(*d);
  }
  const char* message = use.form == uses::Form::Cfg ? (holds ? "true" : "false")
                        : use.macro == "attr"       ? (holds ? "applied" : "not applied")
                                                    : (holds ? "kept" : "removed");
  return Outcome{holds, message, Span::call_site(), Span::call_site()};
}

}  // namespace cairnmark::explain
