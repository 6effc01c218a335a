/*
 * Splits the compilers from the lowest floor up into classes that build the same packages and give
 * the same selector answers, then names a toolchain for each class and looks for the fewest that
 * cover them. classes() turns selectors and floors into spans, cuts each channel where a span
 * begins or ends, and evaluates one compiler per piece, gathering equal pieces in one class. pick
 * names the toolchain as of `today`, and the classes are sorted for output. cover and
 * has_uncovered work on that list afterwards and refer to classes by index, so its order must not
 * change between the calls.
 */
#include "toolchains/matrix.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "bound.hpp"
#include "output/describe.hpp"
#include "toolchains/releases.hpp"
#include "calendar.hpp"
#include "schedule.hpp"
#include "release.hpp"
#include "std_text.hpp"

namespace cairnmark::matrix {

namespace {

uint32_t key(ReleaseNumber r) { return release_key(r); }
// The minor sits above the low 16 bits and the patch in them, so 4587521 (70 * 65536 + 1) is
// 1.70.1.
ReleaseNumber release_of(uint64_t k) {
  return ReleaseNumber{static_cast<uint16_t>(k >> 16), static_cast<uint16_t>(k & 0xFFFF)};
}

// The points where some selector's answer changes on one channel, `first`
// included, sorted and each once.
template <class T, class Spans, class Key>
std::vector<T> starts(T first, const std::vector<const Spans*>& all, Key&& key_of) {
  std::vector<T> out{first};
  for (const Spans* spans : all) {
    for (const auto& span : *spans) {
      out.push_back(key_of(span.from));
      if (span.until) out.push_back(key_of(*span.until));
    }
  }
  std::sort(out.begin(), out.end());
  // unique drops only equal neighbours, hence the sort before it. With `first` 48 and spans 40 to
  // 50 and 50 to 60, the list ends as 48, 50, 60 once 40 is removed below.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  out.erase(std::remove_if(out.begin(), out.end(), [&](T t) { return t < first; }), out.end());
  return out;
}

// A class being gathered: where it is, channel by channel.
struct Members {
  std::vector<bool> answers;
  std::vector<bool> builds;
  Vec<range::ReleaseSpan> stable, beta, dev;
  Vec<range::DateSpan> nightly;
};

template <class Span, class T>
void add_span(Vec<Span>& spans, T from, Option<T> until) {
  // Spans of a channel arrive in ascending order, so a piece that starts where the last one ended
  // extends it: 1.50 to 1.60 and then 1.60 to 1.70 become 1.50 to 1.70.
  if (!spans.empty() && spans.back().until && *spans.back().until == from) {
    spans.back().until = until;
  } else {
    spans.push_back(Span{from, until});
  }
}

// Whether compiler `v` meets the floor `floor`: a nightly is of X.0.
bool meets(const Version& v, ReleaseNumber floor) { return !(ReleaseNumber{v.minor, v.patch} < floor); }

// Holds references to the selectors and floors, so both must outlive it. A floor's position is its
// package's number, the one that a selector's `package` refers to.
class Gatherer {
 public:
  Gatherer(const std::vector<Selector>& selectors, const std::vector<ReleaseNumber>& floors)
      : selectors_(selectors), floors_(floors) {}

  // The class of the compilers that answer as `at` does and build the same packages.
  Members& class_of(const Version& at) {
    std::vector<bool> builds;
    for (ReleaseNumber floor : floors_) builds.push_back(meets(at, floor));
    std::vector<bool> answers;
    answers.reserve(selectors_.size());
    // A package the compiler cannot build counts as answering false, without evaluating its
    // selector, so its selectors do not split classes below its floor.
    for (const Selector& s : selectors_) answers.push_back(builds[s.package] && s.expr->eval(at));
    auto found = index_.find({builds, answers});
    if (found != index_.end()) return members_[found->second];
    // The key copies both vectors, which must happen before the moves below, and the new class's
    // index is the size before the push. The returned reference lasts only until a later call adds
    // a class.
    index_.emplace(std::make_pair(builds, answers), members_.size());
    members_.push_back(Members{std::move(answers), std::move(builds), {}, {}, {}, {}});
    return members_.back();
  }

  std::vector<Members> take() && { return std::move(members_); }

 private:
  const std::vector<Selector>& selectors_;
  const std::vector<ReleaseNumber>& floors_;
  std::map<std::pair<std::vector<bool>, std::vector<bool>>, size_t> index_;
  std::vector<Members> members_;
};

void gather_releases(Gatherer& g, Channel channel, const std::vector<uint64_t>& points,
                     Vec<range::ReleaseSpan> Members::*spans) {
  for (size_t i = 0; i < points.size(); ++i) {
    const ReleaseNumber from = release_of(points[i]);
    Option<ReleaseNumber> until;
    // The answer at a point holds up to the next one, and the last point's span stays open: points
    // 1.48 and 1.56 give 1.48 to 1.56 and 1.56 onwards.
    if (i + 1 < points.size()) until = release_of(points[i + 1]);
    Members& m = g.class_of(Version{from.minor, from.patch, channel});
    add_span(m.*spans, from, until);
  }
}

bool contains(const Vec<range::ReleaseSpan>& spans, ReleaseNumber r) {
  return std::any_of(spans.begin(), spans.end(), [&](const range::ReleaseSpan& s) {
    return !(r < s.from) && (!s.until || r < *s.until);
  });
}

// Orders the classes' toolchains as the output lists them.
int rank(const Class& c) {
  // Classes without a toolchain come last, grouped by reason. Among the others a pinned version
  // precedes its channel's moving name, as `1.70.0` (0) before `stable` (1).
  if (c.pick != Pick::Toolchain) return 6 + static_cast<int>(c.pick);
  if (c.name == "stable") return 1;
  if (c.name == "beta") return 3;
  if (c.name == "nightly") return 5;
  switch (c.version.channel.kind()) {
    case Channel::Kind::Stable: return 0;
    case Channel::Kind::Beta: return 2;
    default: return 4;
  }
}

// Dates and releases are on different scales; this works because keys are compared only within one
// rank, and no rank holds both.
uint64_t order_key(const Version& v) {
  const uint64_t release = uint64_t{v.minor} << 16 | v.patch;
  if (v.channel.kind() == Channel::Kind::Nightly) return date_key(v.channel.date());
  return release;
}

// ---- Naming the toolchain ------------------------------------------------------

// The first stable release from `r` on that exists or may (a point release
// newer than the list): `r` itself, a later point release of its minor, or
// the next 1.X.0.
ReleaseNumber existing_from(ReleaseNumber r) {
  if (releases::stable_release(r) != releases::Known::NoSuchRelease) return r;
  const ReleaseNumber latest = releases::latest_patch(r.minor);
  // With 1.56.1 the latest of its minor, 1.56.2 has no later patch to find and moves on to 1.57.0.
  if (r.patch < latest.patch) {
    for (uint16_t patch = static_cast<uint16_t>(r.patch + 1); patch <= latest.patch; ++patch) {
      if (releases::stable_release({r.minor, patch}) == releases::Known::Released) return {r.minor, patch};
    }
  }
  return ReleaseNumber{static_cast<uint16_t>(r.minor + 1), 0};
}

// The nightlies of `span` that surely answer as the class does, as a first
// and a last day: at least NIGHTLY_UNCERTAIN_DAYS from an end where the
// model's release changes (a date bound is exact), and not after `last`.
// Nothing when no day is left.
std::optional<std::pair<Date, Date>> sure_days(const range::DateSpan& span, Date last) {
  // With a margin of 2 days, a span from 10 May until 20 May whose ends are both release changes
  // leaves 12 to 18 May; with date bounds at both ends it leaves 10 to 19 May, as `until` itself
  // is outside.
  const int margin = schedule::NIGHTLY_UNCERTAIN_DAYS;
  const Date first = schedule::is_nightly_change(span.from) ? calendar::add_days(span.from, margin) : span.from;
  Date end = last;
  if (span.until) {
    const Date before = schedule::is_nightly_change(*span.until) ? calendar::add_days(*span.until, -margin)
                                                                 : calendar::day_before(*span.until);
    end = std::min(end, before);
  }
  if (end < first) return std::nullopt;
  return std::make_pair(first, end);
}

// Why a class got no toolchain, the likeliest cause first.
struct Missing {
  bool no_such_release = false;
  bool too_short = false;
  bool no_beta_name = false;
};

// Tries the moving names, in the order stable, beta, nightly when a class holds several of today's
// compilers. `c` is changed only on success, so the next picker starts clean.
bool pick_today(const Members& m, Date today, Class& c) {
  const uint16_t stable = schedule::stable_minor(today);
  const ReleaseNumber today_stable = releases::latest_patch(stable);
  const uint16_t beta = schedule::beta_minor(today);
  if (contains(m.stable, today_stable)) {
    c.name = "stable";
    c.version = Version{today_stable.minor, today_stable.patch, Channel::Stable()};
    return true;
  }
  if (contains(m.beta, ReleaseNumber{beta, 0})) {
    c.name = "beta";
    c.version = Version{beta, 0, Channel::Beta()};
    return true;
  }
  for (const range::DateSpan& s : m.nightly) {
    const auto days = sure_days(s, today);
    // The sure days are capped at today, so their last day equals today only when today's nightly
    // itself is certain.
    if (days && days->second == today) {
      c.name = "nightly";
      c.version = Version{schedule::nightly_release(today), 0, Channel::Nightly(today)};
      return true;
    }
  }
  return false;
}

bool pick_stable(const Members& m, Date today, Class& c, Missing& why) {
  const uint16_t stable = schedule::stable_minor(today);
  for (const range::ReleaseSpan& s : m.stable) {
    const ReleaseNumber r = existing_from(s.from);
    // The nearest existing release may lie past the span: 1.56.2 until 1.57.0 holds nothing when
    // 1.56.1 is the last patch. That is noted as a missing release only if the span's minor is
    // already out by the schedule; a later one is merely unreleased.
    if (s.until && !(r < *s.until)) {
      why.no_such_release = why.no_such_release || s.from.minor <= stable;
      continue;
    }
    if (r.minor > stable) continue;
    c.name = std_string(to_full_string(r));
    c.not_yet_known = releases::stable_release(r) == releases::Known::NotYetKnown;
    c.version = Version{r.minor, r.patch, Channel::Stable()};
    return true;
  }
  return false;
}

bool pick_nightly(const Members& m, Date today, Class& c, Missing& why) {
  std::optional<Date> newest;
  for (const range::DateSpan& s : m.nightly) {
    // Today's nightly was already tried in pick_today, so the search stops at yesterday, and a
    // span that starts today or later is not blamed for being too short.
    if (!(s.from < today)) continue;
    const auto days = sure_days(s, calendar::day_before(today));
    if (!days) {
      why.too_short = true;
    } else if (!newest || *newest < days->second) {
      newest = days->second;
    }
  }
  if (!newest) return false;
  c.name = "nightly-" + std_string(to_string(*newest));
  c.version = Version{schedule::nightly_release(*newest), 0, Channel::Nightly(*newest)};
  return true;
}

bool pick_beta(const Members& m, Date today, Class& c, Missing& why) {
  const uint16_t newest = schedule::beta_minor(today);
  for (const range::ReleaseSpan& s : m.beta) {
    // Betas are of X.0 releases.
    const uint32_t first = s.from.minor + (s.from.patch == 0 ? 0u : 1u);
    const uint32_t end = s.until ? s.until->minor + (s.until->patch == 0 ? 0u : 1u) : 65536u;
    for (uint32_t minor = first; minor < end && minor <= newest; ++minor) {
      if (std::optional<std::string> name = releases::beta_name(static_cast<uint16_t>(minor))) {
        c.name = *name;
        c.version = Version{static_cast<uint16_t>(minor), 0, Channel::Beta()};
        return true;
      }
      why.no_beta_name = true;
    }
  }
  return false;
}

// The toolchain of a class, or why it has none.
void pick(const Members& m, Date today, Class& c) {
  c.pick = Pick::Toolchain;
  Missing why;
  if (pick_today(m, today, c) || pick_stable(m, today, c, why) || pick_nightly(m, today, c, why) ||
      pick_beta(m, today, c, why)) {
    return;
  }
  const bool dev_only = m.stable.empty() && m.beta.empty() && m.nightly.empty();
  c.pick = why.no_such_release ? Pick::NoSuchRelease
           : why.too_short     ? Pick::TooShort
           : why.no_beta_name  ? Pick::NoBetaName
           : dev_only          ? Pick::DevOnly
                               : Pick::Unreleased;
  c.name.clear();
  // Without a toolchain the version still sorts the class: its first stable release if it has one,
  // else its first dev release, else the floor that classes() put there.
  if (!m.dev.empty()) c.version = Version{m.dev.front().from.minor, m.dev.front().from.patch, Channel::Dev()};
  if (!m.stable.empty()) c.version = Version{m.stable.front().from.minor, m.stable.front().from.patch, Channel::Stable()};
}

// `since(floor)`, whose cuts split the compilers that build a package from those that do not.
Expr since(ReleaseNumber floor) { return Expr::Since(Bound::Stable(Release{floor.minor, Option<uint16_t>(floor.patch)})); }

// ---- The fewest toolchains ------------------------------------------------------

// Each class's configurations as numbers: configuration k is one package's
// answers to its own selectors, in a class that builds it.
struct Configurations {
  std::vector<std::vector<size_t>> of_class;
  size_t count = 0;
};

Configurations configurations(const std::vector<Class>& classes, const std::vector<Selector>& selectors,
                              size_t packages) {
  Configurations out;
  // Numbers each distinct pair of package and answers once. If two packages have one selector
  // each, a class answering true, false holds configurations 0 and 1, and one answering true, true
  // holds 0 and 2, so the second adds only 2. A package without selectors has a single
  // configuration, shared by the classes that build it.
  std::map<std::pair<size_t, std::vector<bool>>, size_t> ids;
  for (const Class& c : classes) {
    std::vector<size_t> mine;
    for (size_t p = 0; p < packages; ++p) {
      if (!c.builds[p]) continue;
      std::vector<bool> answers;
      for (size_t s = 0; s < selectors.size(); ++s) {
        if (selectors[s].package == p) answers.push_back(c.answers[s]);
      }
      mine.push_back(ids.emplace(std::make_pair(p, std::move(answers)), ids.size()).first->second);
    }
    out.of_class.push_back(std::move(mine));
  }
  out.count = ids.size();
  return out;
}

// The search for a smallest cover of `needed` configurations by `candidates`.
class Cover {
 public:
  Cover(const Configurations& k, const std::vector<size_t>& candidates, const std::vector<bool>& needed)
      : k_(k), candidates_(candidates), needed_(needed), holders_(k.count), covered_(k.count, 0) {
    for (size_t c : candidates_) {
      for (size_t conf : k_.of_class[c]) holders_[conf].push_back(c);
    }
  }

  std::vector<size_t> smallest() {
    // The greedy cover is the bound to beat. search replaces it only with a smaller full cover, so
    // the result still covers everything needed when the budget runs out, though it may then not
    // be the smallest.
    best_ = greedy();
    search();
    std::sort(best_.begin(), best_.end());
    return best_;
  }

 private:
  static constexpr size_t BUDGET = 200000;

  // The candidate that covers most of what is left, the first such, until all is.
  std::vector<size_t> greedy() const {
    std::vector<bool> left = needed_;
    std::vector<size_t> out;
    for (;;) {
      size_t best = 0, best_count = 0;
      for (size_t c : candidates_) {
        size_t count = 0;
        for (size_t conf : k_.of_class[c]) count += left[conf] ? 1 : 0;
        if (count > best_count) best = c, best_count = count;
      }
      if (best_count == 0) return out;
      out.push_back(best);
      for (size_t conf : k_.of_class[best]) left[conf] = false;
    }
  }

  // Keeps counts rather than flags, so undoing one choice leaves covered what another chosen class
  // also holds.
  void take(size_t c, int by) {
    for (size_t conf : k_.of_class[c]) covered_[conf] += by;
  }

  void search() {
    // One more class could at best equal the best size, so the branch ends here unless the chosen
    // ones already cover everything: with a best of 3 and 2 chosen, only those 2 as they stand can
    // win.
    if (++steps_ > BUDGET || chosen_.size() + 1 >= best_.size()) {
      if (chosen_.size() < best_.size() && all_covered()) best_ = chosen_;
      return;
    }
    // The uncovered configuration with the fewest candidates: every cover takes one of them.
    size_t pick = k_.count, fewest = SIZE_MAX;
    for (size_t conf = 0; conf < k_.count; ++conf) {
      if (needed_[conf] && covered_[conf] == 0 && holders_[conf].size() < fewest) pick = conf, fewest = holders_[conf].size();
    }
    if (pick == k_.count) {
      best_ = chosen_;
      return;
    }
    for (size_t c : holders_[pick]) {
      chosen_.push_back(c);
      take(c, 1);
      search();
      take(c, -1);
      chosen_.pop_back();
    }
  }

  bool all_covered() const {
    for (size_t conf = 0; conf < k_.count; ++conf) {
      if (needed_[conf] && covered_[conf] == 0) return false;
    }
    return true;
  }

  const Configurations& k_;
  const std::vector<size_t>& candidates_;
  const std::vector<bool>& needed_;
  std::vector<std::vector<size_t>> holders_;  // for each configuration, the candidates that build it
  std::vector<int> covered_;                  // by how many of chosen_
  std::vector<size_t> chosen_;
  std::vector<size_t> best_;
  size_t steps_ = 0;
};

}  // namespace

std::vector<size_t> cover(const std::vector<Class>& classes, const std::vector<Selector>& selectors, size_t packages) {
  const Configurations k = configurations(classes, selectors, packages);
  std::vector<size_t> candidates;
  std::vector<bool> needed(k.count, false);
  for (size_t c = 0; c < classes.size(); ++c) {
    // A configuration found only in classes without a toolchain stays out of `needed`, as no
    // candidate could cover it.
    if (classes[c].pick != Pick::Toolchain) continue;
    candidates.push_back(c);
    for (size_t conf : k.of_class[c]) needed[conf] = true;
  }
  return Cover(k, candidates, needed).smallest();
}

// Tells whether class `c` holds some package's answers that no class in `chosen` shares. `c` may
// be a class without a toolchain, whose configurations cover can leave out; a class that builds no
// package gives false.
bool has_uncovered(const std::vector<Class>& classes, const std::vector<Selector>& selectors, size_t packages,
                   const std::vector<size_t>& chosen, size_t c) {
  const Configurations k = configurations(classes, selectors, packages);
  std::vector<bool> covered(k.count, false);
  for (size_t t : chosen) {
    for (size_t conf : k.of_class[t]) covered[conf] = true;
  }
  return std::any_of(k.of_class[c].begin(), k.of_class[c].end(), [&](size_t conf) { return !covered[conf]; });
}

std::vector<Class> classes(const std::vector<Selector>& selectors, const std::vector<ReleaseNumber>& floors,
                           Date today) {
  ReleaseNumber floor = floors.empty() ? ReleaseNumber{0, 0} : floors.front();
  for (ReleaseNumber f : floors) floor = f < floor ? f : floor;
  std::vector<range::Analysis> analyses;
  analyses.reserve(selectors.size() + floors.size());
  for (const Selector& s : selectors) analyses.push_back(range::analyze(*s.expr, floor));
  // Floors are analysed like selectors only for their cuts: no piece then straddles a floor, and
  // testing its first compiler settles `builds` for the whole piece.
  for (ReleaseNumber f : floors) analyses.push_back(range::analyze(since(f), floor));
  const range::Analysis whole = range::analyze(Expr::All({}), floor);

  std::vector<const Vec<range::ReleaseSpan>*> stable, beta, dev;
  std::vector<const Vec<range::DateSpan>*> nightly;
  // These pointers lead into `analyses`, which must not grow or move from here on.
  for (const range::Analysis& a : analyses) {
    stable.push_back(&a.stable);
    beta.push_back(&a.beta);
    dev.push_back(&a.dev);
    nightly.push_back(&a.nightly);
  }
  auto release_key_of = [](ReleaseNumber r) { return uint64_t{key(r)}; };
  auto day_key = [](Date d) { return d; };
  Gatherer g(selectors, floors);
  gather_releases(g, Channel::Stable(), starts<uint64_t>(key(floor), stable, release_key_of), &Members::stable);
  gather_releases(g, Channel::Beta(), starts<uint64_t>(key(floor), beta, release_key_of), &Members::beta);
  if (!whole.nightly.empty()) {
    const std::vector<Date> days = starts<Date>(whole.nightly_floor, nightly, day_key);
    for (size_t i = 0; i < days.size(); ++i) {
      Option<Date> until;
      if (i + 1 < days.size()) until = days[i + 1];
      Members& m = g.class_of(Version{schedule::nightly_release(days[i]), 0, Channel::Nightly(days[i])});
      add_span(m.nightly, days[i], until);
    }
  }
  gather_releases(g, Channel::Dev(), starts<uint64_t>(key(floor), dev, release_key_of), &Members::dev);

  const std::vector<Members> members = std::move(g).take();
  std::vector<Class> out;
  for (const Members& m : members) {
    Class c{m.answers, m.builds, Pick::Toolchain, "", false, Version{floor.minor, floor.patch, Channel::Stable()}, ""};
    pick(m, today, c);
    range::Analysis words = whole;
    // A single class holds all the compilers from the floor up, hence `Always`. The other fields
    // of the analysis stay those of `whole`, and the class supplies the spans.
    words.verdict = members.size() == 1 ? range::Verdict::Always : range::Verdict::Depends;
    words.stable = m.stable;
    words.beta = m.beta;
    words.nightly = m.nightly;
    words.dev = m.dev;
    c.compilers = range::describe(words);
    out.push_back(std::move(c));
  }
  // Ties keep the order of gathering (stable, beta, nightly, dev), so equal input gives equal
  // output.
  std::stable_sort(out.begin(), out.end(), [](const Class& a, const Class& b) {
    const int ra = rank(a), rb = rank(b);
    return ra != rb ? ra < rb : order_key(a.version) < order_key(b.version);
  });
  return out;
}

std::vector<Class> classes(const std::vector<const Expr*>& selectors, ReleaseNumber floor, Date today) {
  std::vector<Selector> each;
  // All the selectors belong to package 0, whose floor is the single one passed below.
  for (const Expr* e : selectors) each.push_back(Selector{e, 0});
  return classes(each, {floor}, today);
}

}  // namespace cairnmark::matrix
