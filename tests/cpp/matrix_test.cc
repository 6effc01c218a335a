// The CI matrix: a package's supported compilers cut into classes on which
// every selector answers alike, worked out by hand for one set of
// selectors; and over random selectors, floors and dates, each class's
// toolchain lying in that class and nowhere else.
#include "matrix.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "explain.hpp"
#include "test_util.hpp"

namespace cairnmark {
namespace {

// Answer i of each class belongs to texts[i]. The parsed selectors are gone once this returns, so
// nothing in the result may point to them.
std::vector<matrix::Class> classes_of(const std::vector<std::string>& texts, uint16_t floor, Date today) {
  Vec<Expr> exprs;
  for (const std::string& t : texts) exprs.push_back(test_util::parse_selector(t));
  std::vector<const Expr*> selectors;
  // The addresses are taken in a second loop, once exprs has stopped growing, because a push_back
  // could move the elements and leave earlier pointers dangling.
  for (const Expr& e : exprs) selectors.push_back(&e);
  return matrix::classes(selectors, ReleaseNumber{floor, 0}, today);
}

// Gives one line per class: the toolchain or a bracketed reason for having none, a letter per
// selector, then the members. With no selectors the letters are empty, which leaves two spaces in
// a row.
std::string shown(const matrix::Class& c) {
  std::string answers;
  for (bool a : c.answers) answers += a ? 'T' : 'F';
  const std::string name = c.pick == matrix::Pick::Toolchain ? c.name
                           : c.pick == matrix::Pick::DevOnly ? "(dev only)"
                                                             : "(unreleased)";
  return name + " " + answers + " " + c.members;
}

TEST(Matrix, WorkedByHand) {
  // 2026-12-21: stable 1.100 (released 2026-11-12), beta 1.101, nightly 1.102.
  EXPECT_EQ(matrix::stable_minor(Date{2026, 12, 21}), 100);
  // The day of release already counts the new stable, and the day before still has the old one.
  EXPECT_EQ(matrix::stable_minor(Date{2026, 11, 12}), 100);
  EXPECT_EQ(matrix::stable_minor(Date{2026, 11, 11}), 99);
  // The letters follow the order of the selectors passed below, so nightly-2023-12-31 reads TTF:
  // 1.70 or later, a nightly, and one day short of 2024-01-01. The order of the classes is
  // compared too.
  const std::vector<std::string> expected = {
      "1.63.0 FFF stable and beta before 1.70",
      "stable TFF stable and beta from 1.70",
      "nightly-2023-03-08 FTF nightly before 2023-03-09",
      "nightly-2023-12-31 TTF nightly 2023-03-09 to 2023-12-31",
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

TEST(Matrix, EdgesOfToday) {
  struct Case {
    std::vector<std::string> selectors;
    Date today;
    std::vector<std::string> expected;
  };
  // In the last row 1.65.0 sorts before 1.65.1, so the beta of 1.65 falls outside the range and
  // 1.66 is the oldest beta that fits.
  const Case cases[] = {
      // No selector: one class, every compiler, today's stable.
      {{}, {2026, 12, 21}, {"stable  every compiler"}},
      // A release not out yet: its class has no toolchain; beta reaches it first.
      {{"since(1.101)"}, {2026, 12, 21}, {"stable F stable, beta and dev before 1.101, nightly before 2026-10-01",
                                          "beta T stable, beta and dev from 1.101, nightly from 2026-10-01"}},
      {{"all(stable, since(1.101))"}, {2026, 12, 21}, {"stable F stable before 1.101, beta, nightly and dev", "(unreleased) T stable from 1.101"}},
      // Only past betas: the beta of the class's oldest release.
      {{"all(beta, before(1.70))"}, {2026, 12, 21}, {"stable F stable, nightly and dev, beta from 1.70", "1.63.0-beta T beta before 1.70"}},
      {{"all(beta, since(1.65.1), before(1.70))"}, {2026, 12, 21},
       {"stable F stable, nightly and dev, beta before 1.65.1 or from 1.70", "1.66.0-beta T beta from 1.65.1 before 1.70"}},
  };
  for (const Case& c : cases) {
    // A row may have no selectors, and indexing an empty vector is undefined.
    SCOPED_TRACE(c.selectors.empty() ? "none" : c.selectors[0]);
    std::vector<std::string> got;
    for (const matrix::Class& k : classes_of(c.selectors, 63, c.today)) got.push_back(shown(k));
    EXPECT_EQ(got, c.expected);
  }
}

// ---- The property ------------------------------------------------------------

std::string random_selector(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Releases run from 1.55 to 1.104. Dates fall on days 10 to 18 of months 1 to 9, so they are
  // valid and correctly padded. Both are drawn once per selector, so a pair such as
  // all(since(1.70), before(1.70)), which no compiler meets, can come up.
  const std::string release = "1." + std::to_string(55 + pick(50));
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

// The compiler a toolchain name stands for, as of `today`.
Version compiler_of(const std::string& name, Date today) {
  // The bare names move with the date: on 2026-12-21 stable is 1.100, beta is 1.101, and nightly
  // is the one dated that day.
  const uint16_t stable = matrix::stable_minor(today);
  if (name == "stable") return Version{stable, 0, Channel::Stable()};
  if (name == "beta") return Version{static_cast<uint16_t>(stable + 1), 0, Channel::Beta()};
  if (name == "nightly") return Version{range::nightly_release(today), 0, Channel::Nightly(today)};
  Result<Version, std::string> v = explain::parse_compiler(name);
  EXPECT_TRUE(v.ok()) << name;
  // EXPECT_TRUE records a failure but lets the function go on, so a name that did not parse still
  // needs some version to return.
  return v.ok() ? v.value() : Version{0, 0, Channel::Dev()};
}

// The classes must differ in their answers, and each toolchain must give exactly the answers of
// its own class. Together these mean that it fits no other class.
TEST(Matrix, EachToolchainInItsOwnClass) {
  std::mt19937 rng(1221);
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::string> texts(rng() % 5);
    for (std::string& t : texts) t = random_selector(rng);
    // Floors run from 1.50 to 1.89 and years from 2022 to 2027, so a floor can lie above that
    // day's stable. Days stop at 28 to be valid in every month.
    const auto floor = static_cast<uint16_t>(50 + rng() % 40);
    const Date today{static_cast<uint16_t>(2022 + rng() % 6), static_cast<uint8_t>(1 + rng() % 12),
                     static_cast<uint8_t>(1 + rng() % 28)};
    SCOPED_TRACE("floor 1." + std::to_string(floor) + ", today " + to_string(today));
    Vec<Expr> exprs;
    for (const std::string& t : texts) exprs.push_back(test_util::parse_selector(t));
    std::vector<const Expr*> selectors;
    for (const Expr& e : exprs) selectors.push_back(&e);
    const std::vector<matrix::Class> classes = matrix::classes(selectors, ReleaseNumber{floor, 0}, today);
    std::set<std::vector<bool>> seen;
    std::set<std::string> names;
    for (const matrix::Class& c : classes) {
      EXPECT_TRUE(seen.insert(c.answers).second) << "two classes answer alike";
      // The other picks name no toolchain to evaluate, but their answers have already been checked
      // for duplicates.
      if (c.pick != matrix::Pick::Toolchain) continue;
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(names.insert(c.name).second);
      const Version v = compiler_of(c.name, today);
      // Supported and released by today.
      EXPECT_FALSE(v.minor < floor);
      if (v.channel.kind() == Channel::Kind::Nightly) {
        EXPECT_FALSE(today < v.channel.date());
      } else {
        // Beta may be one release ahead of stable: on 2026-12-21 the limits are 1.101 and 1.100.
        // Nightlies are held to their date instead.
        EXPECT_LE(v.minor, matrix::stable_minor(today) + (v.channel.kind() == Channel::Kind::Beta ? 1 : 0));
      }
      std::vector<bool> answers;
      for (const Expr* e : selectors) answers.push_back(e->eval(v));
      EXPECT_EQ(answers, c.answers) << "the toolchain is not in its class";
    }
  }
}

}  // namespace
}  // namespace cairnmark
