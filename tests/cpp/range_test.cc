// Where a selector holds among the compilers of a release and later: the
// six-week model at its edges, the verdict and its description for every
// channel, nightly dates on both sides of a release's nightlies, patch
// releases and combinations, and the lowest release a selector can hold at.
#include "range.hpp"

#include "output/describe.hpp"

#include <gtest/gtest.h>

#include <string>

#include "expr.hpp"
#include "test_util.hpp"

namespace cairnmark {
namespace {

using range::Verdict;
using test_util::Input;
using test_util::parse_selector;

const char* name(Verdict v) {
  return v == Verdict::Always ? "always" : v == Verdict::Never ? "never" : "depends";
}

TEST(SixWeekModel, ReleaseDays) {
  struct Case {
    uint16_t minor;
    Date date;
  };
  const Case cases[] = {
      {0, {2015, 5, 14}},  {1, {2015, 6, 25}},  {31, {2018, 12, 6}}, {63, {2022, 8, 11}},
      {68, {2023, 3, 9}},  {75, {2023, 12, 28}}, {95, {2026, 4, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minor);
    EXPECT_EQ(range::release_date(c.minor), c.date);
  }
}

TEST(SixWeekModel, NightlyDatesToReleases) {
  struct Case {
    Date date;
    uint16_t minor;
  };
  const Case cases[] = {
      // 1.70's nightlies: from five days before 1.68's release (2023-03-09),
      // the day after the version bump, to six days before 1.69's.
      {{2023, 3, 3}, 69},
      {{2023, 3, 4}, 70},
      {{2023, 4, 14}, 70},
      {{2023, 4, 15}, 71},
      {{2024, 1, 1}, 77},
      {{2022, 5, 13}, 62},
      {{2022, 5, 14}, 63},
      // Nightlies whose rustc -vV was seen: 1.70.0-nightly (2023-03-06),
      // 1.65.0-nightly (2022-08-09), 1.97.0-nightly (2026-05-19).
      {{2023, 3, 7}, 70},
      {{2022, 8, 10}, 65},
      {{2026, 5, 20}, 97},
      // Before 1.0: the cycle continues backwards, then everything is 1.0.
      {{2015, 5, 9}, 2},
      {{2015, 5, 8}, 1},
      {{2015, 3, 28}, 1},
      {{2015, 3, 27}, 0},
      {{2010, 1, 1}, 0},
      {{0, 1, 1}, 0},
      // Far in the future the release stops at the largest minor number.
      {{65535, 12, 31}, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.date));
    EXPECT_EQ(range::nightly_release(c.date), c.minor);
  }
  EXPECT_EQ(range::first_nightly(70), (Date{2023, 3, 4}));
  EXPECT_EQ(range::first_nightly(77), (Date{2023, 12, 23}));
  EXPECT_EQ(range::first_nightly(1), (Date{2015, 3, 28}));
  EXPECT_EQ(range::first_nightly(0), none);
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

}  // namespace
}  // namespace cairnmark
