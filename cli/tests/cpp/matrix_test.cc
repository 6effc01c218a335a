// The CI matrix: packages' supported compilers cut into classes on which
// every selector answers alike, worked out by hand for a few sets of
// selectors; the toolchains' names; and over random selectors, floors and
// dates, each class's toolchain lying in that class and nowhere else, by a
// name rustup installs.
#include "toolchains/matrix.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "calendar.hpp"
#include "schedule.hpp"
#include "toolchains/names.hpp"
#include "toolchains/releases.hpp"
#include "std_text.hpp"
#include "test_util.hpp"

namespace cairnmark {
namespace {

std::vector<matrix::Class> classes_of(const std::vector<std::string>& texts, uint16_t floor, Date today) {
  Vec<Expr> exprs;
  for (const std::string& t : texts) exprs.push_back(test_util::parse_selector(t));
  std::vector<const Expr*> selectors;
  for (const Expr& e : exprs) selectors.push_back(&e);
  return matrix::classes(selectors, ReleaseNumber{floor, 0}, today);
}

std::string shown(const matrix::Class& c) {
  std::string answers;
  for (bool a : c.answers) answers += a ? 'T' : 'F';
  std::string name = c.name;
  switch (c.pick) {
    case matrix::Pick::Toolchain: break;
    case matrix::Pick::DevOnly: name = "(dev only)"; break;
    case matrix::Pick::Unreleased: name = "(unreleased)"; break;
    case matrix::Pick::NoSuchRelease: name = "(no such release)"; break;
    case matrix::Pick::NoBetaName: name = "(no beta name)"; break;
    case matrix::Pick::TooShort: name = "(too short)"; break;
  }
  if (c.not_yet_known) name += "?";
  return name + " " + answers + " " + c.compilers;
}

TEST(Matrix, TodaysReleases) {
  // 2026-12-21: stable 1.100 (released 2026-11-12), beta 1.101, nightly 1.102.
  EXPECT_EQ(schedule::stable_minor(Date{2026, 12, 21}), 100);
  EXPECT_EQ(schedule::stable_minor(Date{2026, 11, 12}), 100);
  EXPECT_EQ(schedule::stable_minor(Date{2026, 11, 11}), 99);
  EXPECT_EQ(schedule::beta_minor(Date{2026, 12, 21}), 101);
  // The first beta of 1.74 was out the day before 1.73.0 (2023-10-05).
  EXPECT_EQ(schedule::beta_minor(Date{2023, 10, 3}), 73);
  EXPECT_EQ(schedule::beta_minor(Date{2023, 10, 4}), 74);
}

TEST(Matrix, WorkedByHand) {
  // From 1.63 on, as of 2026-12-21. 1.70's nightlies start on 2023-03-04;
  // the newest sure one before them is three days earlier.
  const std::vector<std::string> expected = {
      "1.63.0 FFF stable and beta before 1.70",
      "stable TFF stable and beta from 1.70",
      "nightly-2023-03-01 FTF nightly before 2023-03-04",
      // A date bound is exact: the day before it is sure.
      "nightly-2023-12-31 TTF nightly 2023-03-04 to 2023-12-31",
      // Dev builds answer `nightly` as nightlies do, and are after every date.
      "nightly TTT nightly from 2024-01-01, dev from 1.70",
      "(dev only) FTT dev before 1.70",
  };
  std::vector<std::string> got;
  for (const matrix::Class& c : classes_of({"since(1.70)", "nightly", "since(2024-01-01)"}, 63, {2026, 12, 21})) {
    got.push_back(shown(c));
  }
  EXPECT_EQ(got, expected);
}

TEST(Matrix, Names) {
  struct Case {
    std::string selector;
    uint16_t floor;
    Date today;
    std::vector<std::string> expected;
  };
  const Date today{2026, 12, 21};
  const Case cases[] = {
      // No selector: one class, every compiler, today's stable.
      {"", 63, today, {"stable  every compiler"}},
      // A release not out yet: its class has no toolchain; beta reaches it first.
      {"since(1.101)", 63, today,
       {"stable F stable, beta and dev before 1.101, nightly before 2026-09-26",
        "beta T stable, beta and dev from 1.101, nightly from 2026-09-26"}},
      {"all(stable, since(1.101))", 63, today,
       {"stable F stable before 1.101, beta, nightly and dev", "(unreleased) T stable from 1.101"}},
      // Stable point releases: only those that exist.
      {"all(stable, since(1.68.1), before(1.69))", 63, today,
       {"1.68.1 T stable from 1.68.1 before 1.69", "stable F stable before 1.68.1 or from 1.69, beta, nightly and dev"}},
      {"all(stable, since(1.63.1), before(1.64))", 63, today,
       {"stable F stable 1.63.0 or from 1.64, beta, nightly and dev",
        "(no such release) T stable from 1.63.1 before 1.64"}},
      // No 1.69.1: the class's oldest release is 1.70.0.
      {"all(stable, since(1.69.1), before(1.71))", 63, today,
       {"1.70.0 T stable from 1.69.1 before 1.71", "stable F stable before 1.69.1 or from 1.71, beta, nightly and dev"}},
      // Past the list, a point release is named as asked and marked.
      {"all(stable, since(1.97.1), before(1.98))", 63, today,
       {"1.97.1? T stable from 1.97.1 before 1.98", "stable F stable before 1.97.1 or from 1.98, beta, nightly and dev"}},
      // Past betas: versioned names from 1.75 on, else a day known to hold one.
      {"all(beta, since(1.75), before(1.80))", 63, today,
       {"stable F stable, nightly and dev, beta before 1.75 or from 1.80", "1.75.0-beta T beta 1.75 to 1.79"}},
      {"all(beta, since(1.72), before(1.76))", 63, today,
       {"stable F stable, nightly and dev, beta before 1.72 or from 1.76", "beta-2023-10-04 T beta 1.72 to 1.75"}},
      {"all(beta, since(1.49), before(1.50))", 40, today,
       {"stable F stable, nightly and dev, beta before 1.49 or from 1.50", "beta-2020-11-26 T beta 1.49"}},
      {"all(beta, before(1.70))", 63, today,
       {"stable F stable, nightly and dev, beta from 1.70", "(no beta name) T beta before 1.70"}},
      // Nightlies: three days from a change of release, none nearer.
      {"all(nightly, before(1.70))", 63, today,
       {"stable F stable and beta, nightly from 2023-03-04, dev from 1.70",
        "nightly-2023-03-01 T nightly before 2023-03-04, dev before 1.70"}},
      {"all(nightly, since(1.70), before(2023-03-09))", 63, today,
       {"stable F stable, beta and dev, nightly before 2023-03-04 or from 2023-03-09",
        "nightly-2023-03-08 T nightly 2023-03-04 to 2023-03-08"}},
      {"all(nightly, since(1.70), before(2023-03-06))", 63, today,
       {"stable F stable, beta and dev, nightly before 2023-03-04 or from 2023-03-06",
        "(too short) T nightly 2023-03-04 to 2023-03-05"}},
      // Today's nightly a day after the change to 1.103 (on 2026-12-19) is
      // not surely 1.103, nor is yesterday's.
      {"all(nightly, since(1.103))", 63, Date{2026, 12, 20},
       {"stable F stable and beta, nightly before 2026-12-19, dev before 1.103",
        "(too short) T nightly from 2026-12-19, dev from 1.103"}},
      {"all(nightly, since(1.103))", 63, Date{2026, 12, 22},
       {"stable F stable and beta, nightly before 2026-12-19, dev before 1.103",
        "nightly T nightly from 2026-12-19, dev from 1.103"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector + " on " + std_string(to_string(c.today)));
    std::vector<std::string> got;
    const std::vector<std::string> selectors = c.selector.empty() ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{c.selector};
    for (const matrix::Class& k : classes_of(selectors, c.floor, c.today)) got.push_back(shown(k));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Matrix, PackagesOfTwoFloors) {
  // Package a (rust-version 1.80) has since(1.85), package b (1.63) since(1.70).
  // Below 1.80 only b is built, so a's answer there does not split a class.
  Vec<Expr> exprs;
  exprs.push_back(test_util::parse_selector("since(1.85)"));
  exprs.push_back(test_util::parse_selector("since(1.70)"));
  const std::vector<matrix::Selector> selectors = {{&exprs[0], 0}, {&exprs[1], 1}};
  const std::vector<matrix::Class> classes =
      matrix::classes(selectors, {ReleaseNumber{80, 0}, ReleaseNumber{63, 0}}, Date{2026, 12, 21});
  std::vector<std::string> got;
  for (const matrix::Class& c : classes) {
    std::string builds;
    for (bool b : c.builds) builds += b ? '+' : '-';
    got.push_back(builds + " " + shown(c));
  }
  const std::vector<std::string> expected = {
      "-+ 1.63.0 FF stable, beta and dev before 1.70, nightly before 2023-03-04",
      "-+ 1.70.0 FT stable, beta and dev 1.70 to 1.79, nightly 2023-03-04 to 2024-04-26",
      "++ 1.80.0 FT stable, beta and dev 1.80 to 1.84, nightly 2024-04-27 to 2024-11-22",
      "++ stable TT stable, beta and dev from 1.85, nightly from 2024-11-23",
  };
  EXPECT_EQ(got, expected);
}

TEST(Matrix, TheFewestToolchainsAcrossPackages) {
  // a (1.85) has since(1.90), b (1.66) since(1.70): four classes, but 1.85.0
  // builds a before since(1.90) and b after since(1.70) at once, so 1.70.0
  // is not needed.
  struct Case {
    std::vector<std::string> selectors;  // of a, then of b
    std::vector<std::string> expected;   // the toolchains chosen
  };
  const Case cases[] = {
      {{"since(1.90)", "since(1.70)"}, {"1.66.0", "1.85.0", "stable"}},
      // Nothing to tell apart: one toolchain builds both.
      {{"since(1.60)", "since(1.60)"}, {"stable"}},
      // b's answers change where a's do: both only from 1.85 on, and below that b alone.
      {{"since(1.90)", "since(1.90)"}, {"1.85.0", "stable"}},
      // b answers false below 1.70 as from 1.85 on, where a is built too.
      {{"since(1.90)", "all(since(1.70), before(1.85))"}, {"1.70.0", "1.85.0", "stable"}},
      // b holds only below 1.70, which no class that builds a reaches.
      {{"since(1.90)", "before(1.70)"}, {"1.66.0", "1.85.0", "stable"}},
  };
  for (const Case& c : cases) {
    Vec<Expr> exprs;
    for (const std::string& t : c.selectors) exprs.push_back(test_util::parse_selector(t));
    const std::vector<matrix::Selector> selectors = {{&exprs[0], 0}, {&exprs[1], 1}};
    const std::vector<matrix::Class> classes =
        matrix::classes(selectors, {ReleaseNumber{85, 0}, ReleaseNumber{66, 0}}, Date{2026, 12, 21});
    std::vector<std::string> got;
    for (size_t k : matrix::cover(classes, selectors, 2)) got.push_back(classes[k].name);
    EXPECT_EQ(got, c.expected) << c.selectors[0] << " " << c.selectors[1];
  }
}

// ---- The property ------------------------------------------------------------

std::string random_selector(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string release = "1." + std::to_string(55 + pick(50));
  if (pick(4) == 0) release += "." + std::to_string(pick(3));
  const std::string date = std::to_string(2021 + pick(7)) + "-0" + std::to_string(1 + pick(9)) + "-1" +
                           std::to_string(pick(9));
  const std::string leaves[] = {"stable", "beta", "nightly", "since(" + release + ")", "before(" + release + ")",
                                "since(" + date + ")", "before(" + date + ")", "nightly(" + date + ")"};
  const std::string a = leaves[pick(8)], b = leaves[pick(8)];
  switch (pick(4)) {
    case 0: return a;
    case 1: return "not(" + a + ")";
    case 2: return "any(" + a + ", " + b + ")";
    default: return "all(" + a + ", " + b + ")";
  }
}

// A date written YYYY-MM-DD at `at` in `text`.
Date date_at(const std::string& text, size_t at) {
  unsigned year = 0, month = 0, day = 0;
  std::sscanf(text.c_str() + at, "%4u-%2u-%2u", &year, &month, &day);
  return Date{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

// Why rustup could not install the toolchain of class `c` as of `today`, or
// "" when it can: the names rustup takes, for toolchains that exist.
std::string naming_fault(const matrix::Class& c, Date today) {
  const std::string& name = c.name;
  if (name == "stable" || name == "beta" || name == "nightly") return "";
  if (name.compare(0, 8, "nightly-") == 0) return date_at(name, 8) < today ? "" : "not out yet";
  if (name.compare(0, 5, "beta-") == 0) {
    return releases::known_beta_archive(date_at(name, 5)) ? "" : "no beta archive known for the day";
  }
  unsigned minor = 0, patch = 0;
  char rest[8] = "";
  const int read = std::sscanf(name.c_str(), "1.%u.%u%7s", &minor, &patch, rest);
  if (read == 3 && std::string(rest) == "-beta") {
    if (patch != 0) return "a beta of a point release";
    if (minor < releases::FIRST_VERSIONED_BETA) return "no versioned beta name before 1.75";
    return minor <= schedule::beta_minor(today) ? "" : "not out yet";
  }
  if (read != 2) return "not a toolchain name";
  const ReleaseNumber r{static_cast<uint16_t>(minor), static_cast<uint16_t>(patch)};
  if (minor > schedule::stable_minor(today)) return "not released yet";
  switch (releases::stable_release(r)) {
    case releases::Known::Released: return c.not_yet_known ? "marked as not yet known" : "";
    case releases::Known::NotYetKnown: return c.not_yet_known ? "" : "not marked as not yet known";
    case releases::Known::NoSuchRelease: return "no such release";
  }
  return "";
}

// The compilers a toolchain name can stand for, as of `today`: for a
// nightly, each release its date may really have, the model's change of
// release being up to two days off.
std::vector<Version> compilers_of(const std::string& name, Date today) {
  Result<names::Named, std::string> named = names::parse_compiler(name, today);
  EXPECT_TRUE(named.ok()) << name;
  if (!named.ok()) return {};
  const Version v = named.value().version;
  if (v.channel.kind() != Channel::Kind::Nightly) return {v};
  std::vector<Version> out;
  for (int shift = -2; shift <= 2; ++shift) {
    const Date day = v.channel.date();
    out.push_back(Version{schedule::nightly_release(calendar::add_days(day, shift)), 0, Channel::Nightly(day)});
  }
  return out;
}

TEST(Matrix, EachToolchainInItsOwnClassByAnInstallableName) {
  std::mt19937 rng(1221);
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::string> texts(rng() % 5);
    for (std::string& t : texts) t = random_selector(rng);
    // One or two packages, each with a floor.
    const std::vector<ReleaseNumber> floors =
        rng() % 2 ? std::vector<ReleaseNumber>{{static_cast<uint16_t>(50 + rng() % 40), 0}}
                  : std::vector<ReleaseNumber>{{static_cast<uint16_t>(50 + rng() % 40), 0},
                                               {static_cast<uint16_t>(50 + rng() % 40), static_cast<uint16_t>(rng() % 2)}};
    const Date today{static_cast<uint16_t>(2022 + rng() % 6), static_cast<uint8_t>(1 + rng() % 12),
                     static_cast<uint8_t>(1 + rng() % 28)};
    SCOPED_TRACE("floor 1." + std::to_string(floors[0].minor) + ", today " + std_string(to_string(today)));
    Vec<Expr> exprs;
    for (const std::string& t : texts) exprs.push_back(test_util::parse_selector(t));
    std::vector<matrix::Selector> selectors;
    for (size_t k = 0; k < exprs.size(); ++k) selectors.push_back(matrix::Selector{&exprs[k], k % floors.size()});
    const std::vector<matrix::Class> classes = matrix::classes(selectors, floors, today);
    std::set<std::pair<std::vector<bool>, std::vector<bool>>> seen;
    std::set<std::string> names;
    for (const matrix::Class& c : classes) {
      EXPECT_TRUE(seen.insert({c.builds, c.answers}).second) << "two classes answer alike";
      if (c.pick != matrix::Pick::Toolchain) continue;
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(names.insert(c.name).second);
      EXPECT_EQ(naming_fault(c, today), "");
      for (const Version& v : compilers_of(c.name, today)) {
        std::vector<bool> builds;
        for (ReleaseNumber f : floors) builds.push_back(!(ReleaseNumber{v.minor, v.patch} < f));
        std::vector<bool> answers;
        for (const matrix::Selector& s : selectors) answers.push_back(builds[s.package] && s.expr->eval(v));
        EXPECT_EQ(builds, c.builds) << "the toolchain builds other packages than its class";
        EXPECT_EQ(answers, c.answers) << "the toolchain is not in its class as 1." << v.minor;
      }
    }
  }
}

}  // namespace
}  // namespace cairnmark
