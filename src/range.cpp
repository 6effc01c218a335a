#include "range.hpp"

#include <cassert>
#include <cstdint>
#include <cstdio>

#include "bound.hpp"
#include "version.hpp"

namespace cairnmark {

namespace {

// "1.minor", then ".patch" when `with_patch`.
String release_text(ReleaseNumber release, bool with_patch) {
  char text[sizeof "1.65535.65535"];
  const unsigned minor = release.minor;
  const unsigned patch = release.patch;
  if (with_patch) {
    std::snprintf(text, sizeof text, "1.%u.%u", minor, patch);
  } else {
    std::snprintf(text, sizeof text, "1.%u", minor);
  }
  return text;
}

}  // namespace

String to_string(ReleaseNumber release) { return release_text(release, release.patch != 0); }

String to_full_string(ReleaseNumber release) { return release_text(release, true); }

namespace range {

namespace {

// ---- Calendar days -----------------------------------------------------------

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
constexpr int64_t day_number(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int64_t day_number(Date date) { return day_number(date.year, date.month, date.day); }

// The calendar date of a day number; the year must fit in 16 bits.
Date calendar_date(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  assert(year >= 0 && year <= UINT16_MAX);
  return Date{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

bool is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int64_t year, int month) {
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

bool is_calendar_date(Date date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

// The first calendar date on or after `date` in the order of dates, which a
// selector may write with a zero month or day or a day past the month's end.
// Year 2999 at most comes in, so the next year fits.
Date first_calendar_date_from(Date date) {
  if (date.month == 0) return Date{date.year, 1, 1};
  if (date.day == 0) return Date{date.year, date.month, 1};
  if (date.day <= days_in_month(date.year, date.month)) return date;
  if (date.month == 12) return Date{static_cast<uint16_t>(date.year + 1), 1, 1};
  return Date{date.year, static_cast<uint8_t>(date.month + 1), 1};
}

// ---- The six-week model --------------------------------------------------------

constexpr int64_t CYCLE_DAYS = 42;
constexpr uint32_t MAX_MINOR = UINT16_MAX;
constexpr int64_t MAX_RELEASE_KEY = UINT32_MAX;

// 1.0.0's release day.
constexpr int64_t EPOCH = day_number(2015, 5, 14);
// The earliest and latest day a Date can stand for.
constexpr int64_t FIRST_DAY = day_number(0, 1, 1);
constexpr int64_t LAST_DAY = day_number(65535, 12, 31);

// The release day of 1.k.0, for any k (negative ones continue the cycle backwards).
int64_t release_day(int64_t k) { return EPOCH + CYCLE_DAYS * k; }

// The version on the development branch is bumped to 1.minor on the Friday
// before 1.(minor-2) is released (six days before it), so the first nightly
// of 1.minor, built after that, is dated five days before that release.
constexpr int64_t BUMP_LEAD_DAYS = 5;

// The first day of 1.minor's nightlies; FIRST_DAY for 1.0.
int64_t first_nightly_day(uint32_t minor) {
  return minor == 0 ? FIRST_DAY : release_day(static_cast<int64_t>(minor) - 2) - BUMP_LEAD_DAYS;
}

uint16_t nightly_release_of_day(int64_t day) {
  const int64_t offset = day - EPOCH + BUMP_LEAD_DAYS;
  const int64_t cycles = offset >= 0 ? offset / CYCLE_DAYS : -((-offset + CYCLE_DAYS - 1) / CYCLE_DAYS);
  const int64_t minor = cycles + 2;
  if (minor < 0) return 0;
  return minor > MAX_MINOR ? static_cast<uint16_t>(MAX_MINOR) : static_cast<uint16_t>(minor);
}

// ---- The stretches a selector's bounds make ------------------------------------

// Where the answers of a selector's parts can change: release keys for
// stable, beta and dev, day numbers for nightlies. Each is the first point
// of a new stretch. Both are points on one signed line (release keys fit in
// 32 bits, day numbers go below zero), so they share a type.
struct Cuts {
  Vec<int64_t> releases;
  Vec<int64_t> days;
};

int64_t key_of(uint32_t minor, uint32_t patch) { return static_cast<int64_t>(minor) << 16 | patch; }

// The nightly cut of a release bound: nightly 1.X.0 is at least 1.minor.patch
// from X = minor (patch 0) or minor + 1 on.
void add_nightly_release_cut(const Release& release, Cuts& cuts) {
  const uint32_t minor = release.minor + (release.patch.value_or(0) > 0 ? 1u : 0u);
  if (minor <= MAX_MINOR) cuts.days.push_back(first_nightly_day(minor));
}

void add_bound_cuts(const Bound& bound, Cuts& cuts) {
  if (bound.kind() == Bound::Kind::Nightly) {
    cuts.days.push_back(day_number(first_calendar_date_from(bound.date())));
    return;
  }
  const Release& release = bound.release();
  cuts.releases.push_back(key_of(release.minor, release.patch.value_or(0)));
  add_nightly_release_cut(release, cuts);
}

void add_stable_release_cuts(const Release& release, Cuts& cuts) {
  if (release.patch) {
    const int64_t key = key_of(release.minor, *release.patch);
    cuts.releases.push_back(key);
    cuts.releases.push_back(key + 1);  // a patch of 65535 carries into the next minor
  } else {
    cuts.releases.push_back(key_of(release.minor, 0));
    cuts.releases.push_back(key_of(release.minor + 1u, 0));
  }
}

// Recurses once per level of `not`, `any` and `all`, which the parser bounds.
void collect_cuts(const Expr& e, Cuts& cuts) {
  switch (e.kind()) {
    case Expr::Kind::Stable:
    case Expr::Kind::Beta:
    case Expr::Kind::Nightly:
      return;
    case Expr::Kind::NightlyDate:
      if (is_calendar_date(e.date())) {
        cuts.days.push_back(day_number(e.date()));
        cuts.days.push_back(day_number(e.date()) + 1);
      }
      return;
    case Expr::Kind::Since:
    case Expr::Kind::Before:
      add_bound_cuts(e.bound(), cuts);
      return;
    case Expr::Kind::StableRelease:
      add_stable_release_cuts(e.release(), cuts);
      return;
    case Expr::Kind::Not:
      collect_cuts(e.child(), cuts);
      return;
    case Expr::Kind::Any:
    case Expr::Kind::All:
      for (const Expr& child : e.children()) collect_cuts(child, cuts);
      return;
  }
}

// `floor` and the cuts after it up to `last`, sorted, each once: the first
// points of the stretches. A selector names few bounds, so each cut is
// inserted in its place.
Vec<int64_t> stretch_starts(const Vec<int64_t>& cuts, int64_t floor, int64_t last) {
  Vec<int64_t> starts;
  starts.push_back(floor);
  for (int64_t cut : cuts) {
    if (cut <= floor || cut > last) continue;
    size_t at = starts.size();
    while (starts[at - 1] > cut) --at;
    if (starts[at - 1] != cut) starts.insert(at, cut);
  }
  return starts;
}

ReleaseNumber release_of_key(int64_t key) {
  return ReleaseNumber{static_cast<uint16_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)};
}

// The stretches of releases from `starts` on which `selector` holds on
// `channel`, adjacent ones merged: a span runs from a stretch where the
// selector holds to the first after it where it does not, or has no end.
Vec<ReleaseSpan> release_spans(const Expr& selector, Channel channel,
                               const Vec<int64_t>& starts) {
  Vec<ReleaseSpan> spans;
  bool previous = false;
  for (int64_t start : starts) {
    const ReleaseNumber from = release_of_key(start);
    const bool holds = selector.eval(Version{from.minor, from.patch, channel});
    if (holds && !previous) spans.push_back(ReleaseSpan{from, none});
    if (!holds && previous) spans.back().until = from;
    previous = holds;
  }
  return spans;
}

// The stretches of nightly days from `starts` on which `selector` holds,
// adjacent ones merged as release_spans does.
Vec<DateSpan> nightly_spans(const Expr& selector, const Vec<int64_t>& starts) {
  Vec<DateSpan> spans;
  bool previous = false;
  for (int64_t day : starts) {
    const Date from = calendar_date(day);
    const bool holds = selector.eval(Version{nightly_release_of_day(day), 0, Channel::Nightly(from)});
    if (holds && !previous) spans.push_back(DateSpan{from, none});
    if (!holds && previous) spans.back().until = from;
    previous = holds;
  }
  return spans;
}

// Whether `spans` cover everything from the stretches' first point on.
template <class Span, class T>
bool covers_all(const Vec<Span>& spans, T floor) {
  return spans.size() == 1 && spans[0].from == floor && !spans[0].until;
}

}  // namespace

Date release_date(uint16_t minor) { return calendar_date(release_day(minor)); }

uint16_t nightly_release(Date date) { return nightly_release_of_day(day_number(date)); }

Date day_before(Date date) { return calendar_date(day_number(date) - 1); }

Date add_days(Date date, int64_t days) { return calendar_date(day_number(date) + days); }

int64_t days_between(Date from, Date to) { return day_number(to) - day_number(from); }

Option<Date> first_nightly(uint16_t minor) {
  if (minor == 0) return none;
  return calendar_date(first_nightly_day(minor));
}

Analysis analyze(const Expr& selector, ReleaseNumber floor, Channels channels) {
  Cuts cuts;
  collect_cuts(selector, cuts);
  const int64_t floor_key = release_key(floor);
  const uint32_t nightly_minor = floor.minor + (floor.patch > 0 ? 1u : 0u);
  // A floor of 1.65535.x with a patch leaves no nightly; its start is then past every day.
  const int64_t nightly_start = nightly_minor <= MAX_MINOR ? first_nightly_day(nightly_minor) : LAST_DAY;

  Analysis a{Verdict::Never, floor, calendar_date(nightly_start), channels, {}, {}, {}, {}};
  const Vec<int64_t> releases = stretch_starts(cuts.releases, floor_key, MAX_RELEASE_KEY);
  if (channels.stable) a.stable = release_spans(selector, Channel::Stable(), releases);
  if (channels.beta) a.beta = release_spans(selector, Channel::Beta(), releases);
  if (channels.dev) a.dev = release_spans(selector, Channel::Dev(), releases);
  if (channels.nightly && nightly_minor <= MAX_MINOR) {
    a.nightly = nightly_spans(selector, stretch_starts(cuts.days, nightly_start, LAST_DAY));
  }

  const bool nightly_exists = channels.nightly && nightly_minor <= MAX_MINOR;
  const bool all = (!channels.stable || covers_all(a.stable, floor)) &&
                   (!channels.beta || covers_all(a.beta, floor)) &&
                   (!channels.dev || covers_all(a.dev, floor)) &&
                   (!nightly_exists || covers_all(a.nightly, a.nightly_floor));
  const bool none = a.stable.empty() && a.beta.empty() && a.dev.empty() && a.nightly.empty();
  a.verdict = none ? Verdict::Never : all ? Verdict::Always : Verdict::Depends;
  return a;
}

Option<ReleaseNumber> lowest_release(const Expr& selector, Channels channels,
                                            ReleaseNumber floor) {
  const Analysis a = analyze(selector, floor, channels);
  Option<ReleaseNumber> lowest;
  auto consider = [&lowest](ReleaseNumber r) {
    if (!lowest || r < *lowest) lowest = r;
  };
  for (const auto* spans : {&a.stable, &a.beta, &a.dev}) {
    if (!spans->empty()) consider(spans->front().from);
  }
  if (!a.nightly.empty()) consider(ReleaseNumber{nightly_release(a.nightly.front().from), 0});
  return lowest;
}

}  // namespace range
}  // namespace cairnmark
