// Selector simplification: the decided parts of `all`, `any` and `not`
// folded away, the rest kept as written; and, over random selectors and
// floors, the simplified selector holding on exactly the same stretches of
// compilers as the original.
#include "fix/simplify.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "expr.hpp"
#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

// The user's text between two tokens of `source`.
simplify::TextOf text_in(const text_host::Source& source) {
  return [&source](Span first, Span last) {
    const auto a = source.range(first);
    const auto b = source.range(last);
    if (!a || !b) return std::string();
    return source.text().substr(a->begin, b->end - a->begin);
  };
}

// The simplified text of `selector` from 1.`floor` on: "=" when it is left
// as written, "always"/"never" when decided.
std::string simplified(const std::string& selector, uint16_t floor) {
  text_host::Source source(selector);
  const TokenStream tokens = test_util::lex(source);
  const simplify::Simplified s = simplify::simplify(tokens, ReleaseNumber{floor, 0}, text_in(source));
  if (s.verdict == range::Verdict::Always) return "always";
  if (s.verdict == range::Verdict::Never) return "never";
  return s.changed ? s.text : "=";
}

TEST(Simplify, FoldsDecidedParts) {
  struct Case {
    const char* selector;
    uint16_t floor;
    const char* simplified;
  };
  const Case cases[] = {
      {"all(since(1.50), nightly)", 63, "nightly"},
      {"any(before(1.60), since(1.70))", 63, "since(1.70)"},
      {"any(before(1.60), since(1.70))", 50, "="},
      {"all(since(1.50), not(before(1.40)), any(stable, beta))", 63, "any(stable, beta)"},
      // The user's spacing and literal forms are kept in what stays.
      {"all( since(1.0),since( 1.70 ) ,beta )", 63, "all( since( 1.70 ) ,beta )"},
      {"any(since(2024-05-05), before(1.60), stable(1.80.1))", 63, "any(since(2024-05-05), stable(1.80.1))"},
      // ... and their layout: line breaks, indentation, a trailing comma.
      {"any(\n    before(1.60),\n    since(2024-05-05),\n    stable(1.80),\n)", 63,
       "any(\n    since(2024-05-05),\n    stable(1.80),\n)"},
      {"any(\n    since(2024-05-05),\n    stable(1.80),\n    before(1.60),\n    before(1.50)\n)", 63,
       "any(\n    since(2024-05-05),\n    stable(1.80)\n)"},
      {"all(\n    nightly,\n    since(1.50), // always\n    any(before(1.40), since(1.70)),\n)", 63,
       "all(\n    nightly,\n    since(1.70),\n)"},
      {"not(all(since(1.20), nightly(2024 - 01 - 01)))", 63, "not(nightly(2024 - 01 - 01))"},
      {"all(any(before(1.10), since(1.80)), stable)", 63, "all(since(1.80), stable)"},
      // Nothing decided: left alone, even when redundant in other ways.
      {"all(since(1.70), since(1.65))", 63, "="},
      {"nightly", 63, "="},
      {"since(1.70)", 63, "="},
      // Decided as a whole.
      {"since(1.50)", 63, "always"},
      {"any(stable, not(stable))", 63, "always"},
      {"all(before(1.60), nightly)", 63, "never"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(simplified(c.selector, c.floor), c.simplified);
  }
}

TEST(Simplify, AttributeForm) {
  text_host::Source source("since(1.50), nightly");
  const TokenStream args = test_util::lex(source);
  const simplify::Simplified s =
      simplify::simplify_attribute("all", args, ReleaseNumber{63, 0}, text_in(source));
  EXPECT_EQ(s.verdict, range::Verdict::Depends);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.text, "nightly");
  EXPECT_FALSE(s.same_keyword);

  // The same macro stays: the text is its new arguments, in their layout.
  text_host::Source several("\n    since(1.50),\n    nightly,\n    since(2024-05-05),\n");
  const simplify::Simplified kept =
      simplify::simplify_attribute("all", test_util::lex(several), ReleaseNumber{63, 0}, text_in(several));
  EXPECT_TRUE(kept.same_keyword);
  EXPECT_EQ(kept.text, "nightly,\n    since(2024-05-05),");
}

// ---- The property ------------------------------------------------------------

std::string random_leaf(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string release = "1." + std::to_string(40 + pick(50)) + (pick(4) == 0 ? ".2" : "");
  const std::string date = std::to_string(2019 + pick(8)) + "-0" + std::to_string(1 + pick(9)) + "-1" +
                           std::to_string(pick(9));
  switch (pick(9)) {
    case 0: return "stable";
    case 1: return "beta";
    case 2: return "nightly";
    case 3: return "since(" + release + ")";
    case 4: return "before(" + release + ")";
    case 5: return "since(" + date + ")";
    case 6: return "before(" + date + ")";
    case 7: return "nightly(" + date + ")";
    default: return "stable(" + release + ")";
  }
}

std::string random_selector(std::mt19937& rng, int depth) {
  if (depth == 0 || rng() % 3 == 0) return random_leaf(rng);
  switch (rng() % 3) {
    case 0: return "not(" + random_selector(rng, depth - 1) + ")";
    default: {
      std::string out = rng() % 2 == 0 ? "any(" : "all(";
      const auto n = static_cast<unsigned>(1 + rng() % 3);
      for (unsigned k = 0; k < n; ++k) out += (k > 0 ? ", " : "") + random_selector(rng, depth - 1);
      return out + ")";
    }
  }
}

template <class Span>
bool same_spans(const Vec<Span>& a, const Vec<Span>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].from != b[k].from || a[k].until.has_value() != b[k].until.has_value()) return false;
    if (a[k].until && *a[k].until != *b[k].until) return false;
  }
  return true;
}

TEST(Simplify, SameAnswerOnEveryStretch) {
  std::mt19937 rng(20261221);
  int changed = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string selector = random_selector(rng, 3);
    const ReleaseNumber floor{static_cast<uint16_t>(40 + rng() % 50), 0};
    SCOPED_TRACE(selector + " from 1." + std::to_string(floor.minor));
    text_host::Source source(selector);
    const TokenStream tokens = test_util::lex(source);
    const simplify::Simplified s = simplify::simplify(tokens, floor, text_in(source));
    const range::Analysis before = range::analyze(test_util::parse_selector(selector), floor);
    ASSERT_EQ(s.verdict, before.verdict);
    if (!s.changed) continue;
    ++changed;
    const range::Analysis after = range::analyze(test_util::parse_selector(s.text), floor);
    SCOPED_TRACE("simplified: " + s.text);
    EXPECT_EQ(after.verdict, range::Verdict::Depends);
    EXPECT_TRUE(same_spans(before.stable, after.stable));
    EXPECT_TRUE(same_spans(before.beta, after.beta));
    EXPECT_TRUE(same_spans(before.nightly, after.nightly));
    EXPECT_TRUE(same_spans(before.dev, after.dev));
    // Simplifying again finds nothing more to remove.
    EXPECT_EQ(simplified(s.text, floor.minor), "=");
  }
  // The generator reaches the interesting case often.
  EXPECT_GT(changed, 200);
}

}  // namespace
}  // namespace cairnmark
