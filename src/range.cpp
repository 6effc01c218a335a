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

// A point where the answer of one leaf of the selector can change: a release
// key for stable, beta and dev, a day number for nightlies, with the leaf's
// index in the Tree below. Each point is the first of a new stretch. Both
// kinds are points on one signed line (release keys fit in 32 bits, day
// numbers go below zero), so they share a type.
struct Cut {
  int64_t point;
  uint32_t leaf;
};

// Every leaf's cuts, on the two lines.
struct Cuts {
  Vec<Cut> releases;
  Vec<Cut> days;
};

int64_t key_of(uint32_t minor, uint32_t patch) { return static_cast<int64_t>(minor) << 16 | patch; }

// The nightly cut of a release bound: nightly 1.X.0 is at least 1.minor.patch
// from X = minor (patch 0) or minor + 1 on.
void add_nightly_release_cut(const Release& release, uint32_t leaf, Cuts& cuts) {
  const uint32_t minor = release.minor + (release.patch.value_or(0) > 0 ? 1u : 0u);
  if (minor <= MAX_MINOR) cuts.days.push_back(Cut{first_nightly_day(minor), leaf});
}

void add_bound_cuts(const Bound& bound, uint32_t leaf, Cuts& cuts) {
  if (bound.kind() == Bound::Kind::Nightly) {
    cuts.days.push_back(Cut{day_number(first_calendar_date_from(bound.date())), leaf});
    return;
  }
  const Release& release = bound.release();
  cuts.releases.push_back(Cut{key_of(release.minor, release.patch.value_or(0)), leaf});
  add_nightly_release_cut(release, leaf, cuts);
}

void add_stable_release_cuts(const Release& release, uint32_t leaf, Cuts& cuts) {
  if (release.patch) {
    const int64_t key = key_of(release.minor, *release.patch);
    cuts.releases.push_back(Cut{key, leaf});
    cuts.releases.push_back(Cut{key + 1, leaf});  // a patch of 65535 carries into the next minor
  } else {
    cuts.releases.push_back(Cut{key_of(release.minor, 0), leaf});
    cuts.releases.push_back(Cut{key_of(release.minor + 1u, 0), leaf});
  }
}

// The cuts of the leaf `e`, whose answer is the same everywhere between them.
void add_leaf_cuts(const Expr& e, uint32_t leaf, Cuts& cuts) {
  switch (e.kind()) {
    case Expr::Kind::NightlyDate:
      if (is_calendar_date(e.date())) {
        cuts.days.push_back(Cut{day_number(e.date()), leaf});
        cuts.days.push_back(Cut{day_number(e.date()) + 1, leaf});
      }
      return;
    case Expr::Kind::Since:
    case Expr::Kind::Before:
      add_bound_cuts(e.bound(), leaf, cuts);
      return;
    case Expr::Kind::StableRelease:
      add_stable_release_cuts(e.release(), leaf, cuts);
      return;
    default:  // a channel keyword: one answer per channel
      return;
  }
}

// Moves cuts[at] down the heap of the first `size` cuts until no child is later.
void sift_down(Cut* cuts, size_t at, size_t size) {
  const Cut moving = cuts[at];
  while (2 * at + 1 < size) {
    size_t child = 2 * at + 1;
    if (child + 1 < size && cuts[child].point < cuts[child + 1].point) ++child;
    if (!(moving.point < cuts[child].point)) break;
    cuts[at] = cuts[child];
    at = child;
  }
  cuts[at] = moving;
}

// Sorts `cuts` by point, in place: a heap sort, N log N for any input.
void sort_by_point(Vec<Cut>& cuts) {
  Cut* c = cuts.data();
  const size_t n = cuts.size();
  for (size_t i = n / 2; i-- > 0;) sift_down(c, i, n);
  for (size_t end = n; end-- > 1;) {
    const Cut last = c[0];
    c[0] = c[end];
    c[end] = last;
    sift_down(c, 0, end);
  }
}

// ---- The selector's answer, kept up to date from stretch to stretch ------------

// The selector flattened in preorder, a node before its children, with each
// node's answer at the current point and, for `not`, `any` and `all`, how
// many of its children hold. A leaf's answer changes only at its own cuts, so
// moving to the next stretch re-evaluates only the leaves cut there and walks
// up from each while answers change: O(depth) per cut, the whole analysis
// N log N for the sort and N times the depth for the stretches.
class Tree {
 public:
  // Flattens `selector` and collects its leaves' cuts into `cuts`.
  Tree(const Expr& selector, Cuts& cuts) { add(selector, NO_PARENT, cuts); }

  // Every node answered at `version`.
  void reset(Version version) {
    for (Node& node : nodes_) node.holding = 0;
    // Children come after their parent, so going backwards meets them first.
    for (size_t i = nodes_.size(); i-- > 0;) {
      Node& node = nodes_[i];
      node.holds = is_leaf(node) ? node.expr->eval(version) : inner_answer(node);
      if (node.holds && node.parent != NO_PARENT) ++nodes_[node.parent].holding;
    }
  }

  // The leaf `leaf` answered again at `version`, and its ancestors with it.
  void update(uint32_t leaf, Version version) {
    bool holds = nodes_[leaf].expr->eval(version);
    uint32_t at = leaf;
    while (nodes_[at].holds != holds) {
      nodes_[at].holds = holds;
      const uint32_t parent = nodes_[at].parent;
      if (parent == NO_PARENT) return;
      Node& up = nodes_[parent];
      up.holding = holds ? up.holding + 1 : up.holding - 1;
      holds = inner_answer(up);
      at = parent;
    }
  }

  bool holds() const { return nodes_[0].holds; }

 private:
  static constexpr uint32_t NO_PARENT = UINT32_MAX;

  struct Node {
    const Expr* expr;
    uint32_t parent;
    uint32_t children;  // of `not`, `any` and `all`
    uint32_t holding;   // of those children, how many hold
    bool holds;
  };

  static bool is_leaf(const Node& node) {
    const Expr::Kind kind = node.expr->kind();
    return kind != Expr::Kind::Not && kind != Expr::Kind::Any && kind != Expr::Kind::All;
  }

  // The answer of a `not`, `any` or `all` node from its children's count.
  static bool inner_answer(const Node& node) {
    switch (node.expr->kind()) {
      case Expr::Kind::Not:
        return node.holding == 0;
      case Expr::Kind::Any:
        return node.holding > 0;
      default:  // All
        return node.holding == node.children;
    }
  }

  // Recurses once per level of `not`, `any` and `all`, which the parser bounds.
  void add(const Expr& e, uint32_t parent, Cuts& cuts) {
    const uint32_t index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(Node{&e, parent, 0, 0, false});
    switch (e.kind()) {
      case Expr::Kind::Not:
        nodes_[index].children = 1;
        add(e.child(), index, cuts);
        return;
      case Expr::Kind::Any:
      case Expr::Kind::All:
        nodes_[index].children = static_cast<uint32_t>(e.children().size());
        for (const Expr& child : e.children()) add(child, index, cuts);
        return;
      default:
        add_leaf_cuts(e, index, cuts);
        return;
    }
  }

  Vec<Node> nodes_;
};

// The index of the first of the sorted `cuts` after `floor`.
size_t first_after(const Vec<Cut>& cuts, int64_t floor) {
  size_t at = 0;
  while (at < cuts.size() && cuts[at].point <= floor) ++at;
  return at;
}

// Moves `tree` to the stretch that starts at the point of cuts[at]: each
// leaf cut there answered at `version`. The index past those cuts.
size_t advance(Tree& tree, const Vec<Cut>& cuts, size_t at, Version version) {
  const int64_t point = cuts[at].point;
  for (; at < cuts.size() && cuts[at].point == point; ++at) tree.update(cuts[at].leaf, version);
  return at;
}

ReleaseNumber release_of_key(int64_t key) {
  return ReleaseNumber{static_cast<uint16_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)};
}

Version release_version(int64_t key, Channel channel) {
  const ReleaseNumber release = release_of_key(key);
  return Version{release.minor, release.patch, channel};
}

Version nightly_version(int64_t day) {
  return Version{nightly_release_of_day(day), 0, Channel::Nightly(calendar_date(day))};
}

// The stretches of releases from `floor` on (the sorted `cuts` after it
// start the others) on which the selector of `tree` holds on `channel`,
// adjacent ones merged: a span runs from a stretch where the selector holds
// to the first after it where it does not, or has no end.
Vec<ReleaseSpan> release_spans(Tree& tree, Channel channel, const Vec<Cut>& cuts, int64_t floor) {
  Vec<ReleaseSpan> spans;
  tree.reset(release_version(floor, channel));
  bool previous = tree.holds();
  if (previous) spans.push_back(ReleaseSpan{release_of_key(floor), none});
  size_t at = first_after(cuts, floor);
  while (at < cuts.size() && cuts[at].point <= MAX_RELEASE_KEY) {
    const int64_t point = cuts[at].point;
    at = advance(tree, cuts, at, release_version(point, channel));
    const bool holds = tree.holds();
    if (holds && !previous) spans.push_back(ReleaseSpan{release_of_key(point), none});
    if (!holds && previous) spans.back().until = release_of_key(point);
    previous = holds;
  }
  return spans;
}

// The stretches of nightly days from `floor` on on which the selector of
// `tree` holds, adjacent ones merged as release_spans does.
Vec<DateSpan> nightly_spans(Tree& tree, const Vec<Cut>& cuts, int64_t floor) {
  Vec<DateSpan> spans;
  tree.reset(nightly_version(floor));
  bool previous = tree.holds();
  if (previous) spans.push_back(DateSpan{calendar_date(floor), none});
  size_t at = first_after(cuts, floor);
  while (at < cuts.size() && cuts[at].point <= LAST_DAY) {
    const int64_t day = cuts[at].point;
    const Version version = nightly_version(day);
    at = advance(tree, cuts, at, version);
    const bool holds = tree.holds();
    if (holds && !previous) spans.push_back(DateSpan{version.channel.date(), none});
    if (!holds && previous) spans.back().until = version.channel.date();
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
  Tree tree(selector, cuts);
  sort_by_point(cuts.releases);
  sort_by_point(cuts.days);
  const int64_t floor_key = release_key(floor);
  const uint32_t nightly_minor = floor.minor + (floor.patch > 0 ? 1u : 0u);
  // A floor of 1.65535.x with a patch leaves no nightly; its start is then past every day.
  const int64_t nightly_start = nightly_minor <= MAX_MINOR ? first_nightly_day(nightly_minor) : LAST_DAY;

  Analysis a{Verdict::Never, floor, calendar_date(nightly_start), channels, {}, {}, {}, {}};
  if (channels.stable) a.stable = release_spans(tree, Channel::Stable(), cuts.releases, floor_key);
  if (channels.beta) a.beta = release_spans(tree, Channel::Beta(), cuts.releases, floor_key);
  if (channels.dev) a.dev = release_spans(tree, Channel::Dev(), cuts.releases, floor_key);
  if (channels.nightly && nightly_minor <= MAX_MINOR) {
    a.nightly = nightly_spans(tree, cuts.days, nightly_start);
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
