// Where a selector holds among the compilers of a release and later: the
// verdict and its description for every
// channel, nightly dates on both sides of a release's nightlies, patch
// releases and combinations, the lowest release a selector can hold at, and
// the analysis against the selector evaluated at every compiler of a grid.
#include "range.hpp"

#include "output/describe.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "calendar.hpp"
#include "expr.hpp"
#include "schedule.hpp"
#include "test_util.hpp"

namespace cairnmark {
namespace {

using range::Verdict;
using test_util::Input;
using test_util::parse_selector;

const char* name(Verdict v) {
  return v == Verdict::Always ? "always" : v == Verdict::Never ? "never" : "depends";
}

struct Case {
  const char* selector;
  ReleaseNumber msrv;
  Verdict verdict;
  const char* where;
};

void check(const Case& c) {
  SCOPED_TRACE(std::string(c.selector) + " from " + to_string(c.msrv));
  range::Analysis a = range::analyze(parse_selector(c.selector), c.msrv);
  EXPECT_STREQ(name(a.verdict), name(c.verdict));
  EXPECT_EQ(range::describe(a), c.where);
}

constexpr ReleaseNumber V1_63{63, 0};

TEST(Range, Channels) {
  const Case cases[] = {
      {"stable", V1_63, Verdict::Depends, "stable"},
      {"beta", V1_63, Verdict::Depends, "beta"},
      {"nightly", V1_63, Verdict::Depends, "nightly and dev"},
      {"not(nightly)", V1_63, Verdict::Depends, "stable and beta"},
      {"any(stable, beta, nightly)", V1_63, Verdict::Always, "every compiler"},
      {"all(stable, beta)", V1_63, Verdict::Never, "no compiler"},
      {"any()", V1_63, Verdict::Never, "no compiler"},
      {"all()", V1_63, Verdict::Always, "every compiler"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Range, Releases) {
  const Case cases[] = {
      {"since(1.63)", V1_63, Verdict::Always, "every compiler"},
      {"since(1.62)", V1_63, Verdict::Always, "every compiler"},
      {"since(1.63.0)", V1_63, Verdict::Always, "every compiler"},
      {"before(1.63)", V1_63, Verdict::Never, "no compiler"},
      {"not(before(1.10))", V1_63, Verdict::Always, "every compiler"},
      {"since(1.70)", V1_63, Verdict::Depends,
       "stable, beta and dev from 1.70, nightly from 2023-03-04"},
      {"before(1.70)", V1_63, Verdict::Depends,
       "stable, beta and dev before 1.70, nightly before 2023-03-04"},
      {"since(1.70)", {70, 0}, Verdict::Always, "every compiler"},
      {"all(since(1.70), before(1.72))", V1_63, Verdict::Depends,
       "stable, beta and dev 1.70 to 1.71, nightly 2023-03-04 to 2023-05-26"},
      {"all(since(1.70), before(1.71))", V1_63, Verdict::Depends,
       "stable, beta and dev 1.70, nightly 2023-03-04 to 2023-04-14"},
      {"any(before(1.64), since(1.70))", V1_63, Verdict::Depends,
       "stable, beta and dev 1.63 or from 1.70, nightly before 2022-06-25 or from "
       "2023-03-04"},
      {"all(stable, since(1.90))", V1_63, Verdict::Depends, "stable from 1.90"},
      {"any(beta, all(stable, before(1.65)))", V1_63, Verdict::Depends,
       "stable before 1.65, beta"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Range, PatchReleases) {
  const Case cases[] = {
      // Nightlies are X.0, so a patch bound moves them to the next release.
      {"since(1.63.1)", V1_63, Verdict::Depends,
       "stable, beta and dev from 1.63.1, nightly from 2022-06-25"},
      {"before(1.63.2)", V1_63, Verdict::Depends,
       "stable, beta and dev before 1.63.2, nightly before 2022-06-25"},
      {"stable(1.63)", V1_63, Verdict::Depends, "stable 1.63"},
      {"stable(1.62)", V1_63, Verdict::Never, "no compiler"},
      {"stable(1.70.2)", V1_63, Verdict::Depends, "stable 1.70.2"},
      {"stable(1.70.0)", V1_63, Verdict::Depends, "stable 1.70.0"},
      {"stable(1.70.65535)", V1_63, Verdict::Depends, "stable 1.70.65535"},
      {"all(stable, since(1.70.1), before(1.70.4))", V1_63, Verdict::Depends,
       "stable from 1.70.1 before 1.70.4"},
      {"all(stable, not(stable(1.70.1)), since(1.70))", V1_63, Verdict::Depends,
       "stable 1.70.0 or from 1.70.2"},
      // A floor with a patch: 1.63.0 and 1.63.1 are not supported, nor 1.63's nightlies.
      {"stable(1.63)", {63, 2}, Verdict::Depends, "stable before 1.64"},
      {"since(1.63.2)", {63, 2}, Verdict::Always, "every compiler"},
      {"before(1.64)", {63, 2}, Verdict::Depends, "stable, beta and dev before 1.64"},
      {"nightly(2022-06-24)", {63, 2}, Verdict::Never, "no compiler"},
      {"nightly(2022-06-25)", {63, 2}, Verdict::Depends, "nightly 2022-06-25"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Range, NightlyDates) {
  const Case cases[] = {
      // Long before 1.63's nightlies, and at their first day and the day before.
      {"nightly(2019-01-01)", V1_63, Verdict::Never, "no compiler"},
      {"nightly(2022-05-13)", V1_63, Verdict::Never, "no compiler"},
      {"nightly(2022-05-14)", V1_63, Verdict::Depends, "nightly 2022-05-14"},
      {"nightly(2030-01-01)", V1_63, Verdict::Depends, "nightly 2030-01-01"},
      // A date that is no day of the calendar names no nightly.
      {"nightly(2019-02-30)", {0, 0}, Verdict::Never, "no compiler"},
      {"nightly(2019-00-00)", {0, 0}, Verdict::Never, "no compiler"},
      // Dates on the other channels: stable and beta come before every date,
      // dev builds after.
      {"since(2019-01-01)", V1_63, Verdict::Depends, "nightly and dev"},
      {"before(2019-01-01)", V1_63, Verdict::Depends, "stable and beta"},
      {"since(2023-01-01)", V1_63, Verdict::Depends, "nightly from 2023-01-01, dev"},
      {"before(2023-01-01)", V1_63, Verdict::Depends, "stable and beta, nightly before 2023-01-01"},
      {"since(2023-02-29)", V1_63, Verdict::Depends, "nightly from 2023-03-01, dev"},
      {"since(2023-03-04)", {70, 0}, Verdict::Depends, "nightly and dev"},
      {"since(2023-03-05)", {70, 0}, Verdict::Depends, "nightly from 2023-03-05, dev"},
      {"any(not(nightly), since(2022-01-01))", V1_63, Verdict::Always, "every compiler"},
      {"all(nightly, not(since(2000-01-01)))", V1_63, Verdict::Never, "no compiler"},
      // Date and release together: 1.70's nightlies end on 2023-04-14, so
      // only dev builds (after every date) are left.
      {"all(nightly, since(2023-04-15), before(1.71))", V1_63, Verdict::Depends, "dev before 1.71"},
      {"all(nightly, since(1.70), before(2023-04-01))", V1_63, Verdict::Depends,
       "nightly 2023-03-04 to 2023-03-31"},
      // 1.0's nightlies reach back without a first day.
      {"nightly(2015-02-18)", {0, 0}, Verdict::Depends, "nightly 2015-02-18"},
      {"all(nightly, before(1.1))", {0, 0}, Verdict::Depends,
       "nightly before 2015-03-28, dev 1.0"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Range, LowestRelease) {
  struct LowestCase {
    const char* selector;
    range::Channels channels;
    Option<ReleaseNumber> lowest;
    ReleaseNumber floor = ReleaseNumber{0, 0};
  };
  const range::Channels all;
  const range::Channels no_dev{true, true, true, false};
  const LowestCase cases[] = {
      {"since(1.73)", all, ReleaseNumber{73, 0}},
      {"since(1.73.2)", all, ReleaseNumber{73, 2}},
      {"before(1.50)", all, ReleaseNumber{0, 0}},
      {"stable(1.70.2)", all, ReleaseNumber{70, 2}},
      {"all(beta, since(1.80.1))", all, ReleaseNumber{80, 1}},
      {"nightly(2024-01-01)", all, ReleaseNumber{77, 0}},
      {"nightly(2022-08-10)", all, ReleaseNumber{65, 0}},
      // A dev build of any release is after every date.
      {"since(2024-01-01)", all, ReleaseNumber{0, 0}},
      {"since(2024-01-01)", no_dev, ReleaseNumber{77, 0}},
      {"all(nightly, since(1.70.1))", all, ReleaseNumber{70, 1}},
      {"all(nightly, since(1.70.1))", no_dev, ReleaseNumber{71, 0}},
      {"any()", all, none},
      {"nightly(2019-02-30)", all, none},
      // From a floor on: what holds only below it does not count.
      {"any(before(1.50), since(1.73))", all, ReleaseNumber{73, 0}, ReleaseNumber{63, 0}},
      {"before(1.50)", all, none, ReleaseNumber{63, 0}},
      {"since(1.40)", all, ReleaseNumber{63, 1}, ReleaseNumber{63, 1}},
      // Nightlies are X.0, so after a floor with a patch the first is the next release's.
      {"nightly", no_dev, ReleaseNumber{64, 0}, ReleaseNumber{63, 1}},
  };
  for (const LowestCase& c : cases) {
    SCOPED_TRACE(c.selector);
    Option<ReleaseNumber> lowest =
        range::lowest_release(parse_selector(c.selector), c.channels, c.floor);
    ASSERT_EQ(lowest.has_value(), c.lowest.has_value());
    if (lowest) {
      EXPECT_EQ(to_string(*lowest), to_string(*c.lowest));
    }
  }
}

// ---- The analysis against the selector evaluated compiler by compiler --------

// Releases 1.0 to 1.100 and the last three minors, each with patches 0 to 5
// and the last two: every stretch the selectors below make holds one of them.
std::vector<ReleaseNumber> grid_releases() {
  std::vector<ReleaseNumber> out;
  const uint16_t patches[] = {0, 1, 2, 3, 4, 5, 65534, 65535};
  auto add_minor = [&](uint16_t minor) {
    for (uint16_t patch : patches) out.push_back(ReleaseNumber{minor, patch});
  };
  for (uint16_t minor = 0; minor <= 100; ++minor) add_minor(minor);
  for (int minor : {65533, 65534, 65535}) add_minor(static_cast<uint16_t>(minor));
  return out;
}

// Every day from 2014-12-01 to 2027-12-31, and a few at the ends of the calendar.
std::vector<Date> grid_days() {
  std::vector<Date> out = {Date{0, 1, 1}, Date{0, 1, 2}};
  for (Date d{2014, 12, 1}; d < Date{2028, 1, 1}; d = calendar::add_days(d, 1)) out.push_back(d);
  for (Date d : {Date{2999, 12, 30}, Date{2999, 12, 31}, Date{3000, 1, 1}, Date{65535, 12, 30}, Date{65535, 12, 31}}) {
    out.push_back(d);
  }
  return out;
}

template <class Span, class T>
bool in_spans(const Vec<Span>& spans, T point) {
  for (const Span& s : spans) {
    if (!(point < s.from) && (!s.until || point < *s.until)) return true;
  }
  return false;
}

// Spans in order, each non-empty, only the last without an end, and two
// never touching (touching ones are merged).
template <class Span, class T>
void expect_well_formed(const Vec<Span>& spans, T floor, const char* channel) {
  SCOPED_TRACE(channel);
  for (size_t i = 0; i < spans.size(); ++i) {
    EXPECT_FALSE(spans[i].from < floor);
    if (i + 1 == spans.size()) break;
    ASSERT_TRUE(spans[i].until.has_value());
    EXPECT_TRUE(spans[i].from < *spans[i].until);
    EXPECT_TRUE(*spans[i].until < spans[i + 1].from);
  }
}

// range::analyze of `text` from `floor` on `channels`, against Expr::eval at
// every release and day of the grid from the floor on: each compiler is in a
// span exactly when the selector holds for it, and the verdict says whether
// that is all of them, none or some.
void expect_same_as_eval(const std::string& text, ReleaseNumber floor, range::Channels channels) {
  static const std::vector<ReleaseNumber> releases = grid_releases();
  static const std::vector<Date> days = grid_days();
  SCOPED_TRACE(text + " from " + to_full_string(floor));
  const Expr selector = parse_selector(text);
  const range::Analysis a = range::analyze(selector, floor, channels);
  bool some = false;
  bool every = true;
  auto count = [&](bool holds) {
    some = some || holds;
    every = every && holds;
  };
  struct ReleaseChannel {
    bool asked;
    Channel channel;
    const Vec<range::ReleaseSpan>* spans;
    const char* name;
  };
  const ReleaseChannel release_channels[] = {
      {channels.stable, Channel::Stable(), &a.stable, "stable"},
      {channels.beta, Channel::Beta(), &a.beta, "beta"},
      {channels.dev, Channel::Dev(), &a.dev, "dev"},
  };
  for (const ReleaseChannel& c : release_channels) {
    expect_well_formed(*c.spans, floor, c.name);
    if (!c.asked) {
      EXPECT_TRUE(c.spans->empty()) << c.name;
      continue;
    }
    for (ReleaseNumber r : releases) {
      if (r < floor) continue;
      const bool holds = selector.eval(Version{r.minor, r.patch, c.channel});
      ASSERT_EQ(in_spans(*c.spans, r), holds) << c.name << " " << to_full_string(r);
      count(holds);
    }
  }
  expect_well_formed(a.nightly, a.nightly_floor, "nightly");
  const bool nightlies = channels.nightly && (floor.patch == 0 || floor.minor < 65535);
  if (!nightlies) {
    EXPECT_TRUE(a.nightly.empty());
  }
  for (Date d : days) {
    if (!nightlies || d < a.nightly_floor) continue;
    const bool holds = selector.eval(Version{schedule::nightly_release(d), 0, Channel::Nightly(d)});
    ASSERT_EQ(in_spans(a.nightly, d), holds) << "nightly " << to_string(d);
    count(holds);
  }
  // No compiler asked about at all is "never", as for a selector that holds nowhere.
  EXPECT_STREQ(name(a.verdict),
               name(!some ? Verdict::Never : every ? Verdict::Always : Verdict::Depends));
}

const ReleaseNumber grid_floors[] = {{0, 0}, {1, 0}, {63, 0}, {63, 2}, {70, 0}, {65535, 0}, {65535, 1}};

TEST(RangeAgainstEval, Table) {
  const char* selectors[] = {
      "stable", "nightly", "any()", "all()", "not(any())",
      "since(1.63)", "before(1.70.3)", "stable(1.70)", "stable(1.70.0)", "stable(1.70.65535)",
      "stable(1.65535)", "stable(1.65535.65535)", "since(1.65535.65535)", "before(1.65535.1)",
      "since(1.0)", "before(1.1)", "since(1.0.1)", "nightly(2015-02-18)", "nightly(2023-02-30)",
      "nightly(2023-00-00)", "since(2023-02-29)", "before(2023-02-31)", "since(2023-00-15)",
      "nightly(2999-12-31)", "since(2999-12-31)", "before(2999-12-31)",
      "all(since(1.70), before(1.72))", "any(before(1.64), since(1.70), stable(1.66.1))",
      "all(nightly, since(2023-04-15), before(1.71))",
      "all(nightly, since(1.70), before(2023-04-01))",
      // The same bound many times, and bounds whose cuts fall on one point.
      "any(since(1.70), since(1.70), not(before(1.70)), stable(1.69.65535))",
      "all(since(2023-03-04), since(1.70), nightly(2023-03-04))",
      "not(not(not(any(stable(1.66), all(beta, since(1.66.1), before(1.67))))))",
      "any(all(not(since(1.65)), since(2022-05-20)), all(since(1.68.2), not(stable(1.69))))",
  };
  const range::Channels all_channels;
  for (const char* text : selectors) {
    for (ReleaseNumber floor : grid_floors) expect_same_as_eval(text, floor, all_channels);
  }
}

// Random selectors of every kind of leaf, bounds close together so that
// their stretches meet and overlap, nested up to four levels; seeded, so a
// failure reproduces.
class SelectorGenerator {
 public:
  explicit SelectorGenerator(uint32_t seed) : random_(seed) {}

  std::string selector(int depth) {
    if (depth == 0 || pick(3) == 0) return leaf();
    switch (pick(3)) {
      case 0:
        return "not(" + selector(depth - 1) + ")";
      default: {
        std::string out = pick(2) == 0 ? "any(" : "all(";
        const int n = pick(5);
        for (int i = 0; i < n; ++i) out += (i ? ", " : "") + selector(depth - 1);
        return out + ")";
      }
    }
  }

  ReleaseNumber floor() {
    return ReleaseNumber{static_cast<uint16_t>(pick(3) == 0 ? pick(2) : 55 + pick(25)),
                         static_cast<uint16_t>(pick(4) == 0 ? pick(3) : 0)};
  }

  range::Channels channels() {
    if (pick(2) == 0) return range::Channels{};
    return range::Channels{pick(2) == 0, pick(2) == 0, pick(2) == 0, pick(2) == 0};
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  std::string release() {
    std::string out = "1." + std::to_string(pick(8) == 0 ? pick(3) : 55 + pick(25));
    if (pick(2) == 0) out += "." + std::to_string(pick(4));
    return out;
  }

  // Mostly calendar dates, sometimes a zero month or day or a day past the month's end.
  std::string date() {
    char text[40];
    const bool odd = pick(8) == 0;
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 2021 + pick(4), odd ? pick(13) : 1 + pick(12),
                  odd ? pick(32) : 1 + pick(28));
    return text;
  }

  std::string leaf() {
    switch (pick(9)) {
      case 0: return "stable";
      case 1: return "beta";
      case 2: return "nightly";
      case 3: return "nightly(" + date() + ")";
      case 4: return "since(" + release() + ")";
      case 5: return "before(" + release() + ")";
      case 6: return "since(" + date() + ")";
      case 7: return "before(" + date() + ")";
      default: return "stable(" + release() + ")";
    }
  }

  std::mt19937 random_;
};

TEST(RangeAgainstEval, RandomSelectors) {
  const uint32_t seed = 31;
  SelectorGenerator generate(seed);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", selector " + std::to_string(i));
    const std::string text = generate.selector(4);
    const ReleaseNumber floor = generate.floor();
    expect_same_as_eval(text, floor, generate.channels());
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace cairnmark
