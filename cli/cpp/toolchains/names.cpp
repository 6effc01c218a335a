/*
 * Turns a compiler's name into a Version, writes a Version back as a name, and tells whether that
 * compiler is out on a given day. parse_compiler tries the forms in a fixed order, from the bare
 * channel names through dated and tagged ones to a plain release number, and most forms have a
 * helper that builds the Version or its note. A release the name does not give comes from the
 * six-week model in schedule, and a point release from the list in releases. The day is an
 * argument throughout, handed on to the model.
 */
#include "toolchains/names.hpp"

#include "calendar.hpp"
#include "schedule.hpp"
#include "std_text.hpp"
#include "toolchains/releases.hpp"
#include "workspace/package.hpp"

namespace cairnmark::names {

namespace {

// Ends the message for a name in no known form; a date that is well formed but too early gets a
// message of its own.
constexpr const char* EXPECTED =
    "expected a compiler like stable, beta, nightly, 1.70, 1.70.0, 1.70.0-beta.3, beta-2023-10-04, "
    "nightly-2024-01-01, dev-1.80.0 or current";

// Compilers before these days were not 1.x: 0.12 was followed by
// 1.0.0-alpha in January 2015, and the first beta was 1.0.0-beta of
// 2015-04-03.
constexpr Date FIRST_NIGHTLY_DAY{2015, 1, 1};
constexpr Date FIRST_BETA_DAY{2015, 4, 3};

// compare stops at the end of `s`, so a string shorter than the prefix is simply unequal.
bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The size test must come first: for a string shorter than the suffix the subtraction would wrap
// around and compare would throw.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Version version_of(ReleaseNumber r, Channel channel) { return Version{r.minor, r.patch, channel}; }

std::string release_text(const Version& v) {
  return "1." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// "1.X[.Y]" followed by "-beta" or "-beta.N".
std::optional<Version> parse_beta(const std::string& name) {
  const size_t dash = name.find("-beta");
  if (dash == std::string::npos) return std::nullopt;
  // Skips the five characters of `-beta`: `1.70.0-beta.3` leaves `.3`, and `1.70.0-beta` leaves
  // nothing, which is accepted too.
  const std::string tag = name.substr(dash + 5);
  if (!tag.empty() && (tag[0] != '.' || !parse_decimal(tag.substr(1)))) return std::nullopt;
  std::optional<ReleaseNumber> r = package::parse_release(name.substr(0, dash));
  if (!r) return std::nullopt;
  // The number after `-beta.` is checked but not kept, so `1.70.0-beta.1` and `1.70.0-beta.3` give
  // the same Version.
  return version_of(*r, Channel::Beta());
}

// "1.X.Y-nightly-YYYY-MM-DD".
std::optional<Version> parse_nightly_with_release(const std::string& name) {
  const size_t dash = name.find("-nightly-");
  if (dash == std::string::npos) return std::nullopt;
  const std::string release = name.substr(0, dash);
  std::optional<ReleaseNumber> r = package::parse_release(release);
  std::optional<Date> date = parse_date(name.substr(dash + 9));
  // The first and last dot are the same when there are fewer than two, so
  // `1.77-nightly-2024-01-01` is refused: this form needs all three numbers.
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
  const Version v{schedule::nightly_release(day), 0, Channel::Nightly(day)};
  std::string note = name + " is " + release_text(v) + " by the six-week model";
  // Looks at the days around `day` on both sides, stopping one short of the limit: with a limit of
  // 3, `d` would run from -2 to 2.
  for (int d = -schedule::NIGHTLY_UNCERTAIN_DAYS + 1; d < schedule::NIGHTLY_UNCERTAIN_DAYS; ++d) {
    const Date near = calendar::add_days(day, d);
    if (schedule::is_nightly_change(near)) {
      note += ", but it is within " + std::to_string(schedule::NIGHTLY_UNCERTAIN_DAYS) +
              " days of the change to 1." + std::to_string(schedule::nightly_release(near)) + " and may be of another release";
      // The earliest change in the window is the one the note names.
      break;
    }
  }
  return Named{v, note};
}

// The beta of the dist archive of `day`.
Named dated_beta(const std::string& name, Date day) {
  const Version v{schedule::beta_minor(day), 0, Channel::Beta()};
  // The list of known archives changes only the note; the Version keeps the model's release either
  // way. For 2023-10-04 the note says that 1.74.0-beta.1 is installed.
  if (std::optional<std::string> known = releases::known_beta_archive(day)) {
    return Named{v, name + " installs " + *known};
  }
  return Named{v, name + " is the beta of " + release_text(v) + " by the six-week model"};
}

// `1.70`: the latest 1.70.x.
Named latest_stable(const std::string& name, ReleaseNumber r) {
  // `1.77` becomes 1.77.2, the highest patch listed, while `1.70` has no listed patch and stays
  // 1.70.0.
  const ReleaseNumber latest = releases::latest_patch(r.minor);
  std::string note = name + " is the latest 1." + std::to_string(r.minor) + ".x, " + std_string(to_full_string(latest));
  if (r.minor > releases::LAST_LISTED_MINOR) note += " (a later point release is not yet known)";
  return Named{version_of(latest, Channel::Stable()), note};
}

// A note for a stable release that never was.
std::string stable_note(ReleaseNumber r) {
  switch (releases::stable_release(r)) {
    case releases::Known::NoSuchRelease: return std_string(to_full_string(r)) + " was never released";
    case releases::Known::NotYetKnown: return "whether " + std_string(to_full_string(r)) + " was released is not yet known";
    case releases::Known::Released: break;
  }
  // Reached for a release that exists, which needs no note.
  return "";
}

}  // namespace

Result<Named, std::string> parse_compiler(const std::string& name, Date today) {
  const std::string bad = "unknown compiler `" + name + "`: " + EXPECTED;
  if (name == "stable") {
    const Version v = version_of(releases::latest_patch(schedule::stable_minor(today)), Channel::Stable());
    return Named{v, model_note(name, release_text(v), today)};
  }
  if (name == "beta") {
    const Version v{schedule::beta_minor(today), 0, Channel::Beta()};
    return Named{v, model_note(name, release_text(v) + "-beta", today)};
  }
  if (name == "nightly") {
    const Version v{schedule::nightly_release(today), 0, Channel::Nightly(today)};
    return Named{v, model_note(name, release_text(v) + "-nightly-" + std_string(to_string(today)), today)};
  }
  // Once this prefix matches, the name is settled here: a bad date is an error and no later form
  // is tried.
  if (starts_with(name, "nightly-")) {
    std::optional<Date> date = parse_date(name.substr(8));
    if (!date) return bad;
    // Only the early end is checked. A date after today is still read, and not_released_note is
    // what reports it.
    if (*date < FIRST_NIGHTLY_DAY) return "no nightly of a 1.x release is dated before " + std_string(to_string(FIRST_NIGHTLY_DAY)) + ", so `" + name + "` names none";
    return dated_nightly(name, *date);
  }
  if (starts_with(name, "beta-")) {
    std::optional<Date> date = parse_date(name.substr(5));
    if (!date) return bad;
    if (*date < FIRST_BETA_DAY) return "no beta is dated before " + std_string(to_string(FIRST_BETA_DAY)) + ", so `" + name + "` names none";
    return dated_beta(name, *date);
  }
  // The name carries its own release, so the model is not asked and there is nothing to note.
  if (std::optional<Version> v = parse_nightly_with_release(name)) return Named{*v, ""};
  if (std::optional<Version> v = parse_beta(name)) return Named{*v, ""};
  // `dev-1.80.0` and `1.80.0-dev` both leave `1.80.0`, as either mark is four characters long.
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
  // In `1.70` the only dot is both first and last, so the patch is looked up. A name with a patch
  // is taken as written, and `1.63.1` is accepted with a note that it was never released.
  if (name.find('.') == name.rfind('.')) return latest_stable(name, *r);
  return Named{version_of(*r, Channel::Stable()), stable_note(*r)};
}

// A nightly is written with its release, not as `nightly-2024-01-01`, so reading the name back
// does not depend on the model.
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

std::optional<Date> parse_date(const std::string& text) {
  // The length is tested before the two dashes are indexed, and it fixes the fields at four, two
  // and two characters for the substr calls below.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  Option<uint64_t> year = parse_decimal(text.substr(0, 4));
  Option<uint64_t> month = parse_decimal(text.substr(5, 2));
  Option<uint64_t> day = parse_decimal(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  // Four and two digits each, so the numbers fit.
  const Date date{static_cast<uint16_t>(*year), static_cast<uint8_t>(*month), static_cast<uint8_t>(*day)};
  // Digits alone are not enough: `2023-02-30` has the right shape but is no day.
  if (!calendar::is_calendar_date(date)) return std::nullopt;
  return date;
}

namespace {

std::string today_stable(Date today) {
  return "stable is " + std_string(to_full_string(releases::latest_patch(schedule::stable_minor(today)))) + " on " +
         std_string(to_string(today));
}

}  // namespace

std::optional<std::string> not_released_note(const Version& v, Date today) {
  const std::string name = compiler_name(v);
  switch (v.channel.kind()) {
    case Channel::Kind::Stable:
      // Only the minor number is compared, so a point release counts as out as soon as its 1.X.0
      // is.
      if (v.minor <= schedule::stable_minor(today)) return std::nullopt;
      return name + " is not released yet by the six-week model (it is due on " +
             std_string(to_string(schedule::release_date(v.minor))) + "; " + today_stable(today) + ")";
    case Channel::Kind::Beta:
      if (v.minor <= schedule::beta_minor(today)) return std::nullopt;
      return name + " is not out yet by the six-week model (today's beta is 1." +
             std::to_string(schedule::beta_minor(today)) + ".0-beta; " + today_stable(today) + ")";
    case Channel::Kind::Nightly:
      // A nightly dated today counts as built; only a later date gets the note.
      if (!(today < v.channel.date())) return std::nullopt;
      return name + " is not built yet: it is dated after today (" + today_stable(today) + ")";
    case Channel::Kind::Dev:
      break;
  }
  return std::nullopt;
}

}  // namespace cairnmark::names
