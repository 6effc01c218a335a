/*
 * Cuts the compilers from a floor release upward into groups that answer a list of selectors
 * alike, then names one toolchain for each. Each selector is analysed into spans, and the span
 * ends become cut points, channel by channel. One compiler per stretch between cuts is evaluated,
 * and its answers decide which group the stretch joins, so a group can collect stretches from
 * several channels. Each group then gets a toolchain by today's date and a description in words,
 * and the list is sorted last.
 */
#include "matrix.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "describe.hpp"
#include "std_text.hpp"

namespace cairnmark::matrix {

namespace {

uint32_t key(ReleaseNumber r) { return release_key(r); }
// Undoes the packing of a release into one number, minor above patch: 63 << 16 | 1 comes back as
// 1.63.1.
ReleaseNumber release_of(uint64_t k) {
  return ReleaseNumber{static_cast<uint16_t>(k >> 16), static_cast<uint16_t>(k & 0xFFFF)};
}

// The day before `d`, a calendar date after year 0.
Date day_before(Date d) {
  if (d.day > 1) return Date{d.year, d.month, static_cast<uint8_t>(d.day - 1)};
  if (d.month == 1) return Date{static_cast<uint16_t>(d.year - 1), 12, 31};
  static const uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Counted from 1, this is the previous month. For 1 March 2024 it is 2, and the leap year adds a
  // day, giving 29 February.
  const auto month = static_cast<uint8_t>(d.month - 1);
  const bool leap = d.year % 4 == 0 && (d.year % 100 != 0 || d.year % 400 == 0);
  return Date{d.year, month, static_cast<uint8_t>(days[month - 1] + (month == 2 && leap ? 1 : 0))};
}

// The points where some selector's answer changes on one channel, `first`
// included, sorted and each once.
template <class T, class Spans, class Key>
std::vector<T> starts(T first, const std::vector<const Spans*>& all, Key&& key_of) {
  // Spans hold `from` and stop before `until`, so an answer can change at both. With `first` at
  // 1.60 and a span from 1.63 until 1.70, the result is 1.60, 1.63, 1.70. It is never empty,
  // because `first` survives the last filter.
  std::vector<T> out{first};
  for (const Spans* spans : all) {
    for (const auto& span : *spans) {
      out.push_back(key_of(span.from));
      if (span.until) out.push_back(key_of(*span.until));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  out.erase(std::remove_if(out.begin(), out.end(), [&](T t) { return t < first; }), out.end());
  return out;
}

// A class being gathered: where it is, channel by channel.
struct Members {
  // The answers are the identity of the class; two stretches with equal answers share one entry,
  // whatever their channel.
  std::vector<bool> answers;
  Vec<range::ReleaseSpan> stable, beta, dev;
  Vec<range::DateSpan> nightly;
};

template <class Span, class T>
void add_span(Vec<Span>& spans, T from, Option<T> until) {
  // Stretches must arrive in ascending order. One that starts where the last ended extends it:
  // 1.63 until 1.65, then 1.65 until 1.70, become a single span.
  if (!spans.empty() && spans.back().until && *spans.back().until == from) {
    spans.back().until = until;
  } else {
    spans.push_back(Span{from, until});
  }
}

class Gatherer {
 public:
  explicit Gatherer(const std::vector<const Expr*>& selectors) : selectors_(selectors) {}

  // The stretch from `from` up to `until` of `channel`, whose compilers all
  // answer as `at` does.
  Members& class_of(const Version& at) {
    std::vector<bool> answers;
    answers.reserve(selectors_.size());
    for (const Expr* e : selectors_) answers.push_back(e->eval(at));
    auto found = index_.find(answers);
    if (found != index_.end()) return members_[found->second];
    // The index is taken before the push, so it is the new entry's position, and the answers are
    // copied into the map before they are moved. Positions are stored because growing the vector
    // moves its entries; for the same reason a returned reference holds only until the next call.
    index_.emplace(answers, members_.size());
    members_.push_back(Members{std::move(answers), {}, {}, {}, {}});
    return members_.back();
  }

  std::vector<Members> take() && { return std::move(members_); }

 private:
  // Kept by reference, so the caller's vector must outlive the gatherer.
  const std::vector<const Expr*>& selectors_;
  std::map<std::vector<bool>, size_t> index_;
  std::vector<Members> members_;
};

void gather_releases(Gatherer& g, Channel channel, const std::vector<uint64_t>& points,
                     Vec<range::ReleaseSpan> Members::*spans) {
  for (size_t i = 0; i < points.size(); ++i) {
    const ReleaseNumber from = release_of(points[i]);
    Option<ReleaseNumber> until;
    if (i + 1 < points.size()) until = release_of(points[i + 1]);
    // No selector changes its answer between two neighbouring points, so the first release speaks
    // for the whole stretch. The last stretch has no end.
    Members& m = g.class_of(Version{from.minor, from.patch, channel});
    add_span(m.*spans, from, until);
  }
}

bool contains(const Vec<range::ReleaseSpan>& spans, ReleaseNumber r) {
  return std::any_of(spans.begin(), spans.end(), [&](const range::ReleaseSpan& s) {
    return !(r < s.from) && (!s.until || r < *s.until);
  });
}

bool contains(const Vec<range::DateSpan>& spans, Date d) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const range::DateSpan& s) { return s.from <= d && (!s.until || d < *s.until); });
}

// Orders the classes' toolchains as the output lists them.
int rank(const Class& c) {
  // Classes without a toolchain are told apart first, since their version is just a sample.
  // Numbered stables come before `stable`, past betas before `beta`, and dated nightlies before
  // `nightly`.
  if (c.pick == Pick::DevOnly) return 6;
  if (c.pick == Pick::Unreleased) return 7;
  if (c.name == "stable") return 1;
  if (c.name == "beta") return 3;
  if (c.name == "nightly") return 5;
  switch (c.version.channel.kind()) {
    case Channel::Kind::Stable: return 0;
    case Channel::Kind::Beta: return 2;
    default: return 4;
  }
}

// Dates and releases give keys on different scales, but these are compared only between classes of
// equal rank, where the kinds do not mix.
uint64_t order_key(const Version& v) {
  const uint64_t release = uint64_t{v.minor} << 16 | v.patch;
  if (v.channel.kind() == Channel::Kind::Nightly) return date_key(v.channel.date());
  return release;
}

// The toolchain of a class, or why it has none.
void pick(const Members& m, Date today, Class& c) {
  const uint16_t stable = stable_minor(today);
  const ReleaseNumber today_stable{stable, 0};
  const ReleaseNumber today_beta{static_cast<uint16_t>(stable + 1), 0};
  c.pick = Pick::Toolchain;
  // Today's toolchains are tried before older ones, as their names need no version. The beta is
  // taken to be one minor ahead of stable.
  if (contains(m.stable, today_stable)) {
    c.name = "stable";
    c.version = Version{stable, 0, Channel::Stable()};
    return;
  }
  if (contains(m.beta, today_beta)) {
    c.name = "beta";
    c.version = Version{today_beta.minor, 0, Channel::Beta()};
    return;
  }
  if (contains(m.nightly, today)) {
    c.name = "nightly";
    c.version = Version{range::nightly_release(today), 0, Channel::Nightly(today)};
    return;
  }
  // Spans are in ascending order, so the front one starts at the class's oldest stable release.
  if (!m.stable.empty() && m.stable.front().from.minor <= stable) {
    const ReleaseNumber r = m.stable.front().from;
    c.name = std_string(to_full_string(r));
    c.version = Version{r.minor, r.patch, Channel::Stable()};
    return;
  }
  std::optional<Date> newest;
  for (const range::DateSpan& s : m.nightly) {
    // Today is not in the class at this point, so a span without an end, or ending after today,
    // lies wholly in the future. A span that ends at 2024-01-01 offers 2023-12-31, its last day.
    if (s.until && *s.until <= today && (!newest || *newest < day_before(*s.until))) newest = day_before(*s.until);
  }
  if (newest) {
    c.name = "nightly-" + std_string(to_string(*newest));
    c.version = Version{range::nightly_release(*newest), 0, Channel::Nightly(*newest)};
    return;
  }
  for (const range::ReleaseSpan& s : m.beta) {
    // Betas are of X.0 releases: the first one in the span.
    const ReleaseNumber first = s.from.patch == 0 ? s.from : ReleaseNumber{static_cast<uint16_t>(s.from.minor + 1), 0};
    // The rounded-up release may fall outside the span: from 1.63.1 until 1.64.0 it is 1.64.0,
    // which the end excludes. One beyond today's beta is not out yet.
    if ((!s.until || first < *s.until) && !(today_beta < first)) {
      c.name = std_string(to_full_string(first)) + "-beta";
      c.version = Version{first.minor, 0, Channel::Beta()};
      return;
    }
  }
  const bool dev_only = m.stable.empty() && m.beta.empty() && m.nightly.empty();
  c.pick = dev_only ? Pick::DevOnly : Pick::Unreleased;
  c.name.clear();
  // A stable member overwrites a dev one. With neither, the version stays at the floor the caller
  // filled in.
  if (!m.dev.empty()) c.version = Version{m.dev.front().from.minor, m.dev.front().from.patch, Channel::Dev()};
  if (!m.stable.empty()) c.version = Version{m.stable.front().from.minor, m.stable.front().from.patch, Channel::Stable()};
}

}  // namespace

uint16_t stable_minor(Date today) {
  const uint16_t nightly = range::nightly_release(today);
  // Nightly runs two minors ahead of stable, so a nightly of 1.76 means stable 1.74. The test
  // keeps the unsigned subtraction from wrapping.
  return nightly >= 2 ? static_cast<uint16_t>(nightly - 2) : 0;
}

std::vector<Class> classes(const std::vector<const Expr*>& selectors, ReleaseNumber floor, Date today) {
  std::vector<range::Analysis> analyses;
  analyses.reserve(selectors.size());
  for (const Expr* e : selectors) analyses.push_back(range::analyze(*e, floor));
  const range::Analysis whole = range::analyze(Expr::All({}), floor);

  std::vector<const Vec<range::ReleaseSpan>*> stable, beta, dev;
  std::vector<const Vec<range::DateSpan>*> nightly;
  // These pointers reach into `analyses`, which must not grow or move from here on.
  for (const range::Analysis& a : analyses) {
    stable.push_back(&a.stable);
    beta.push_back(&a.beta);
    dev.push_back(&a.dev);
    nightly.push_back(&a.nightly);
  }
  auto release_key_of = [](ReleaseNumber r) { return uint64_t{key(r)}; };
  auto day_key = [](Date d) { return d; };
  Gatherer g(selectors);
  gather_releases(g, Channel::Stable(), starts<uint64_t>(key(floor), stable, release_key_of), &Members::stable);
  gather_releases(g, Channel::Beta(), starts<uint64_t>(key(floor), beta, release_key_of), &Members::beta);
  // Nightlies are cut by date, starting at the first day that counts as supported rather than at
  // the floor release.
  if (!whole.nightly.empty()) {
    const std::vector<Date> days = starts<Date>(whole.nightly_floor, nightly, day_key);
    for (size_t i = 0; i < days.size(); ++i) {
      Option<Date> until;
      if (i + 1 < days.size()) until = days[i + 1];
      Members& m = g.class_of(Version{range::nightly_release(days[i]), 0, Channel::Nightly(days[i])});
      add_span(m.nightly, days[i], until);
    }
  }
  gather_releases(g, Channel::Dev(), starts<uint64_t>(key(floor), dev, release_key_of), &Members::dev);

  const std::vector<Members> members = std::move(g).take();
  std::vector<Class> out;
  for (const Members& m : members) {
    Class c{m.answers, Pick::Toolchain, "", Version{floor.minor, floor.patch, Channel::Stable()}, ""};
    pick(m, today, c);
    // The copy keeps the fields describe needs besides the spans, which are replaced by those of
    // this class. A single class means the answers never vary, hence Always.
    range::Analysis words = whole;
    words.verdict = members.size() == 1 ? range::Verdict::Always : range::Verdict::Depends;
    words.stable = m.stable;
    words.beta = m.beta;
    words.nightly = m.nightly;
    words.dev = m.dev;
    c.members = range::describe(words);
    out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), [](const Class& a, const Class& b) {
    const int ra = rank(a), rb = rank(b);
    return ra != rb ? ra < rb : order_key(a.version) < order_key(b.version);
  });
  return out;
}

}  // namespace cairnmark::matrix
