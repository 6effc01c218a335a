// Selector expressions: every form and what it leaves unread, every parse
// failure with its message and place, evaluation on the four channels, and
// the nesting bound on inputs far deeper than it.
#include "expr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace cairnmark {
namespace {

using test_util::Input;
using test_util::Rendered;
using test_util::ScopedEnv;

// The tree written back as selector text, for comparing structure.
std::string describe(const Expr& e) {
  auto list = [](const char* name, const Vec<Expr>& children) {
    std::string out = std::string(name) + "(";
    for (size_t i = 0; i < children.size(); ++i) {
      if (i > 0) out += ", ";
      out += describe(children[i]);
    }
    return out + ")";
  };
  // A patch is written out if the release carries one, so `1.34` and `1.34.0` stay distinct in the
  // description even where they would evaluate alike. Dates use the library's own printing, which
  // pads them: `2019-1-1` reads back as `2019-01-01`.
  auto bound = [](const Bound& b) {
    if (b.kind() == Bound::Kind::Nightly) return std_string(to_string(b.date()));
    std::string out = "1." + std::to_string(b.release().minor);
    if (b.release().patch) out += "." + std::to_string(*b.release().patch);
    return out;
  };
  switch (e.kind()) {
    case Expr::Kind::Stable:
      return "stable";
    case Expr::Kind::Beta:
      return "beta";
    case Expr::Kind::Nightly:
      return "nightly";
    case Expr::Kind::NightlyDate:
      return "nightly(" + std_string(to_string(e.date())) + ")";
    case Expr::Kind::Since:
      return "since(" + bound(e.bound()) + ")";
    case Expr::Kind::Before:
      return "before(" + bound(e.bound()) + ")";
    case Expr::Kind::StableRelease:
      // The release is wrapped in a Bound so that the lambda above can format it, patch rule
      // included.
      return "stable(" + bound(Bound::Stable(e.release())) + ")";
    case Expr::Kind::Not:
      return "not(" + describe(e.child()) + ")";
    case Expr::Kind::Any:
      return list("any", e.children());
    case Expr::Kind::All:
      return list("all", e.children());
  }
  return "?";
}

class ExprParse : public ::testing::Test {
 protected:
  // As a fixture member the variable stays set for the whole test body. The evaluation tests have
  // no fixture, so `parse_ok` sets the same value for itself.
  ScopedEnv package_{"CARGO_PKG_NAME", std::string("cairnmark-tests")};
};

TEST_F(ExprParse, EveryFormAndWhatItLeaves) {
  struct Case {
    const char* text;
    const char* tree;
    const char* next;  // the first token left unread, "" for none
  };
  // The trees are in normal form: a trailing comma disappears, while an omitted patch stays
  // omitted. A bare keyword that takes no group leaves one behind unread, so `beta(1.34)` parses
  // as `beta` with `(1.34)` still to come.
  const Case cases[] = {
      {"stable", "stable", ""},
      {"beta", "beta", ""},
      {"nightly", "nightly", ""},
      {"stable(1.34)", "stable(1.34)", ""},
      {"stable(1.34.0)", "stable(1.34.0)", ""},
      {"stable(1.34,)", "stable(1.34)", ""},
      {"nightly(2019-01-01)", "nightly(2019-01-01)", ""},
      {"nightly(2019-1-1,)", "nightly(2019-01-01)", ""},
      {"since(1.34)", "since(1.34)", ""},
      {"since(1.34,)", "since(1.34)", ""},
      {"since(1.34.2)", "since(1.34.2)", ""},
      {"since(2019-01-01)", "since(2019-01-01)", ""},
      {"before(1.34)", "before(1.34)", ""},
      {"before(2019-01-01,)", "before(2019-01-01)", ""},
      {"not(nightly)", "not(nightly)", ""},
      {"not(nightly,)", "not(nightly)", ""},
      {"any()", "any()", ""},
      {"all()", "all()", ""},
      {"any(stable,)", "any(stable)", ""},
      {"all(stable, beta,)", "all(stable, beta)", ""},
      {"any(not(beta), all(since(1.31), before(1.34)), nightly(2019-01-01))",
       "any(not(beta), all(since(1.31), before(1.34)), nightly(2019-01-01))", ""},
      // One selector is read; what follows is the caller's.
      {"stable, beta", "stable", ","},
      {"beta(1.34)", "beta", "(1.34)"},
      {"stable[1.34]", "stable", "[1.34]"},
      {"nightly{}", "nightly", "{}"},
      {"since(1.34) x", "since(1.34)", "x"},
      {"any(stable) beta", "any(stable)", "beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input in(c.text);
    Result<Expr> e = expr::parse(in.cursor);
    ASSERT_TRUE(e.ok()) << in.render(e.take_error());
    EXPECT_EQ(describe(e.value()), c.tree);
    // `parse` advances the cursor it is given, so a peek afterwards shows the first token it did
    // not consume, or null at the end of the input.
    const TokenTree* next = in.cursor.peek();
    EXPECT_EQ(next ? in.source.text_of(next->span()) : "", c.next);
  }
}

// The byte offset of the `nth` occurrence (from 0) of `needle` in `text`.
size_t find_nth(const std::string& text, const std::string& needle, int nth) {
  // Each further search starts one character past the previous match. In `any(stable,,beta)` the
  // commas are at 10 and 11, so nth 0 gives 10 and nth 1 gives 11. With too few occurrences the
  // result is npos.
  size_t at = text.find(needle);
  while (nth-- > 0 && at != std::string::npos) at = text.find(needle, at + 1);
  return at;
}

TEST_F(ExprParse, EveryFailureWithItsMessageAndPlace) {
  const std::string keyword = test_util::EXPECTED_SELECTOR;
  const std::string release = "expected rustc release number, like 1.31";
  const std::string date = "expected nightly date, like 2020-02-25";
  const std::string bound =
      "expected rustc release number like 1.31, or nightly date like 2020-02-25";
  const std::string call_site = "<call site>";
  struct Case {
    std::string text;
    std::string message;
    std::string begin;  // text under the begin span
    std::string end;    // text under the end span
    int nth = 0;        // which occurrence of `begin` the error starts at
  };
  // Where a bound is expected, the token's shape decides the message: a whole number such as `134`
  // is taken for a date, a dotted one such as `1.3_1` for a release, and anything else gets the
  // message that names both. An error may cover several tokens, so `since(2019-13-01)` begins at
  // `2019` and ends at `01`. An empty bound is reported on its parentheses, whereas an empty
  // `not()` is reported at the call site.
  const Case cases[] = {
      // No keyword where a selector is required.
      {"", keyword, call_site, call_site},
      {"Stable", keyword, "Stable", "Stable"},
      {"r#stable", keyword, "r#stable", "r#stable"},
      {"1.34", keyword, "1.34", "1.34"},
      {",", keyword, ",", ","},
      {"(stable)", keyword, "(stable)", "(stable)"},
      {"not()", keyword, call_site, call_site},
      {"any(,stable)", keyword, ",", ","},
      {"any(stable,,beta)", keyword, ",", ",", 1},
      {"all(stable, ,)", keyword, ",", ",", 1},
      {"any(stable, 1.34)", keyword, "1.34", "1.34"},
      // A required group missing.
      {"since", "expected `(` after `since`", "since", "since"},
      {"before", "expected `(` after `before`", "before", "before"},
      {"not", "expected `(` after `not`", "not", "not"},
      {"any", "expected `(` after `any`", "any", "any"},
      {"all", "expected `(` after `all`", "all", "all"},
      {"any(stable, since)", "expected `(` after `since`", "since", "since"},
      {"since[1.34]", "expected `(`", "[1.34]", "[1.34]"},
      {"before{1.34}", "expected `(`", "{1.34}", "{1.34}"},
      {"not stable", "expected `(`", "stable", "stable"},
      {"any[stable]", "expected `(`", "[stable]", "[stable]"},
      {"all , beta", "expected `(`", ",", ","},
      // Bounds, releases and dates.
      {"since()", bound, "()", "()"},
      {"since(\"1.34\")", bound, "\"1.34\"", "\"1.34\""},
      {"before(x)", bound, "x", "x"},
      {"since(-1)", bound, "-", "1"},
      {"since(134)", date, "134", "134"},
      {"before(1.3_1)", release, "1.3_1", "1.3_1"},
      {"since(2019-13-01)", date, "2019", "01"},
      {"stable()", release, "()", "()"},
      {"stable(1.65536)", release, "1.65536", "1.65536"},
      {"stable(2019-01-01)", release, "2019", "01"},
      {"nightly()", date, "()", "()"},
      {"nightly(1.34)", date, "1.34", "1.34"},
      // Tokens left inside the group.
      {"not(stable, beta)", "unexpected token", "beta", "beta"},
      {"not(stable beta)", "unexpected token", "beta", "beta"},
      {"not(stable,,)", "unexpected token", ",", ",", 1},
      {"since(1.34 2)", "unexpected token", "2", "2"},
      {"since(1.34,,)", "unexpected token", ",", ",", 1},
      {"before(2019-01-01 x)", "unexpected token", "x", "x"},
      {"stable(1.34 x)", "unexpected token", "x", "x"},
      {"stable(1.34.0.0)", release, "1.34", "0.0"},
      {"nightly(2019-01-01, x)", "unexpected token", "x", "x"},
      {"not(any(all(since(1.34 x))))", "unexpected token", "x", "x"},
      // Two selectors of a list without a comma.
      {"any(stable beta)", "expected `,`", "beta", "beta"},
      {"all(stable, beta nightly)", "expected `,`", "nightly", "nightly"},
      {"all(beta(1.34))", "expected `,`", "(1.34)", "(1.34)"},
      {"any(stable[1.34])", "expected `,`", "[1.34]", "[1.34]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input in(c.text);
    Result<Expr> e = expr::parse(in.cursor);
    ASSERT_FALSE(e.ok()) << describe(e.value());
    Rendered r = in.render(e.take_error());
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.begin_text, c.begin);
    EXPECT_EQ(r.end_text, c.end);
    // The call site has no position in the text, so an offset can be compared for the other cases
    // alone. The offset matters where the same text occurs twice, as with the second comma of
    // `not(stable,,)`.
    if (c.begin != call_site) {
      EXPECT_EQ(r.begin_offset, find_nth(c.text, c.begin, c.nth));
    }
  }
}

// These parsers expect the keyword to have been consumed already. `parse_stable` and
// `parse_nightly` accept an absent group, so empty input gives the bare channel. `parse_since`
// needs its group and takes the keyword's identifier so that a missing one can be reported there.
TEST_F(ExprParse, KeywordParsersReadFromAfterTheKeyword) {
  {
    Input in("(1.34)");
    Result<Expr> e = expr::parse_stable(in.cursor);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(describe(e.value()), "stable(1.34)");
  }
  {
    Input in("");
    Result<Expr> e = expr::parse_nightly(in.cursor);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(describe(e.value()), "nightly");
  }
  {
    Input in("since");
    Option<TokenTree> keyword = in.cursor.next();
    ASSERT_TRUE(keyword && keyword->ident());
    Result<Expr> e = expr::parse_since(*keyword->ident(), in.cursor);
    ASSERT_FALSE(e.ok());
    Rendered r = in.render(e.take_error());
    EXPECT_EQ(r.message, "expected `(` after `since`");
    EXPECT_EQ(r.begin_text, "since");
  }
  {
    // The trailing comma closes the list without adding an element, hence two entries.
    Input in("stable, not(beta),");
    Result<Vec<Expr>> list = expr::parse_comma_separated(in.cursor);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list.value().size(), 2u);
    EXPECT_EQ(describe(list.value()[1]), "not(beta)");
  }
}

// ---- Evaluation ------------------------------------------------------------

Expr parse_ok(const std::string& text) {
  ScopedEnv package("CARGO_PKG_NAME", std::string("cairnmark-tests"));
  Input in(text);
  Result<Expr> e = expr::parse(in.cursor);
  if (!e.ok()) {
    ADD_FAILURE() << text << ": " << in.render(e.take_error());
    // The function returns a value, so it cannot use a fatal assertion. It records the failure and
    // hands back an empty `any`, which evaluates to false, and the calling test can carry on.
    return Expr::Any({});
  }
  // `parse` stops after one selector, so without this check a table entry with stray text behind
  // it would be evaluated as though the rest were not there.
  EXPECT_EQ(in.cursor.peek(), nullptr) << text;
  return e.take();
}

// The four versions share release 1.34.2 and differ in channel alone, so any difference along a
// row is due to the channel.
TEST(ExprEval, OnTheFourChannels) {
  const Version stable{34, 2, Channel::Stable()};
  const Version beta{34, 2, Channel::Beta()};
  const Version nightly{34, 2, Channel::Nightly({2019, 1, 1})};
  const Version dev{34, 2, Channel::Dev()};
  struct Case {
    const char* text;
    bool on_stable, on_beta, on_nightly, on_dev;
  };
  // `since` includes its bound and `before` excludes it: at 1.34.2, `since(1.34.2)` holds and
  // `before(1.34.2)` does not. A dev compiler counts as nightly and as newer than any date, yet
  // matches no exact date. Stable and beta count as older than any date, so `before(2019-01-01)`
  // holds on them. The nightly of 2019-01-01 satisfies `since` for that same day and fails it for
  // the next.
  const Case cases[] = {
      {"stable", true, false, false, false},
      {"beta", false, true, false, false},
      {"nightly", false, false, true, true},
      {"nightly(2019-01-01)", false, false, true, false},
      {"nightly(2019-01-02)", false, false, false, false},
      {"nightly(2018-01-01)", false, false, false, false},
      {"stable(1.34)", true, false, false, false},
      {"stable(1.34.2)", true, false, false, false},
      {"stable(1.34.0)", false, false, false, false},
      {"stable(1.33)", false, false, false, false},
      {"stable(1.35)", false, false, false, false},
      {"since(1.34)", true, true, true, true},
      {"since(1.34.2)", true, true, true, true},
      {"since(1.34.3)", false, false, false, false},
      {"since(1.35)", false, false, false, false},
      {"before(1.35)", true, true, true, true},
      {"before(1.34.2)", false, false, false, false},
      {"before(1.34.3)", true, true, true, true},
      {"since(2019-01-01)", false, false, true, true},
      {"since(2018-12-31)", false, false, true, true},
      {"since(2019-01-02)", false, false, false, true},
      {"since(0-0-0)", false, false, true, true},
      {"before(2019-01-01)", true, true, false, false},
      {"before(2019-01-02)", true, true, true, false},
      {"before(2999-12-31)", true, true, true, false},
      {"not(stable)", false, true, true, true},
      {"not(not(stable))", true, false, false, false},
      {"any()", false, false, false, false},
      {"all()", true, true, true, true},
      {"any(stable, beta)", true, true, false, false},
      {"all(stable, beta)", false, false, false, false},
      {"all(nightly, since(2019-01-01))", false, false, true, true},
      {"any(beta, nightly(2019-01-01))", false, true, true, false},
      {"all(not(stable), not(beta))", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Expr e = parse_ok(c.text);
    EXPECT_EQ(e.eval(stable), c.on_stable) << "stable";
    EXPECT_EQ(e.eval(beta), c.on_beta) << "beta";
    EXPECT_EQ(e.eval(nightly), c.on_nightly) << "nightly";
    EXPECT_EQ(e.eval(dev), c.on_dev) << "dev";
  }
}

const Channel ALL_CHANNELS[] = {Channel::Stable(), Channel::Beta(),
                                Channel::Nightly(Date{2019, 1, 1}), Channel::Dev()};

// Release bounds ignore the channel, so a single expected value per row serves all four.
TEST(ExprEval, SinceAndBeforeAReleaseOnEveryChannel) {
  struct Case {
    uint16_t minor, patch;
    const char* release;
    bool since;  // before is its negation
  };
  // A missing patch counts as 0, so 1.34.0 already satisfies `1.34` but not `1.34.1`. The minor is
  // compared before the patch: 1.34.65535 is still below 1.35, and 1.33.9 is below 1.34.
  const Case cases[] = {
      {34, 0, "1.34", true},      {34, 2, "1.34", true}, {34, 0, "1.34.1", false},
      {33, 9, "1.34", false},     {35, 0, "1.35", true}, {35, 0, "1.35.0", true},
      {34, 65535, "1.35", false}, {0, 0, "1.0", true},   {70, 0, "1.70.1", false},
  };
  for (const Case& c : cases) {
    Expr since = parse_ok(std::string("since(") + c.release + ")");
    Expr before = parse_ok(std::string("before(") + c.release + ")");
    for (const Channel& channel : ALL_CHANNELS) {
      SCOPED_TRACE("1." + std::to_string(c.minor) + "." + std::to_string(c.patch) + " vs " +
                   c.release + ", channel " + std::to_string(static_cast<int>(channel.kind())));
      Version version{c.minor, c.patch, channel};
      EXPECT_EQ(since.eval(version), c.since);
      EXPECT_EQ(before.eval(version), !c.since);
    }
  }
}

TEST(ExprEval, SinceAndBeforeADate) {
  struct Case {
    Channel channel;
    const char* date;
    bool since;  // before is its negation
  };
  // Stable and beta fail even the lowest date, `0-0-0`, and dev passes even 2999-12-31, because no
  // date is compared on those channels. The last row shows the month outranking the day: March 1
  // is later than February 28 although 1 is less than 28.
  const Case cases[] = {
      {Channel::Stable(), "2019-01-01", false},
      {Channel::Stable(), "0-0-0", false},
      {Channel::Beta(), "2019-01-01", false},
      {Channel::Dev(), "2999-12-31", true},
      {Channel::Nightly({2019, 1, 1}), "2019-01-01", true},
      {Channel::Nightly({2019, 1, 1}), "2018-12-31", true},
      {Channel::Nightly({2019, 1, 1}), "2019-01-02", false},
      {Channel::Nightly({2019, 3, 1}), "2019-02-28", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + ", channel " +
                 std::to_string(static_cast<int>(c.channel.kind())));
    Expr since = parse_ok(std::string("since(") + c.date + ")");
    Expr before = parse_ok(std::string("before(") + c.date + ")");
    // Whatever the release numbers.
    for (uint16_t minor : {uint16_t{0}, uint16_t{34}, uint16_t{65535}}) {
      // The minor runs through both ends of its 16-bit range and a value between them. The answer
      // has to stay the same, since a date bound looks at the channel alone.
      Version version{minor, 0, c.channel};
      EXPECT_EQ(since.eval(version), c.since);
      EXPECT_EQ(before.eval(version), !c.since);
    }
  }
}

// The two bounds form a half-open range: 1.31.0 is inside, 1.34.0 is outside, and 1.33 belongs to
// it up to the largest patch number.
TEST(ExprEval, ARangeOfReleasesOnEveryChannel) {
  Expr range = parse_ok("all(since(1.31), before(1.34))");
  struct Case {
    uint16_t minor, patch;
    bool holds;
  };
  const Case cases[] = {
      {30, 65535, false}, {31, 0, true}, {32, 5, true}, {33, 65535, true}, {34, 0, false},
  };
  for (const Channel& channel : ALL_CHANNELS) {
    for (const Case& c : cases) {
      SCOPED_TRACE("1." + std::to_string(c.minor) + "." + std::to_string(c.patch));
      EXPECT_EQ(range.eval(Version{c.minor, c.patch, channel}), c.holds);
    }
  }
}

// ---- Nesting depth ---------------------------------------------------------

// `levels` nested groups around `stable`, the keywords taken in turn from
// `keywords`, with the offsets of every opening parenthesis.
struct Nested {
  std::string text;
  std::vector<size_t> opens;
  // The text of the group opened at `level` (from 1).
  std::string group(size_t level) const {
    // The closing parentheses are the last characters of the text, outermost last, so the one for
    // `level` is `level` characters from the end. `not(not(stable))` has 16 characters and opens
    // at 3 and 7: level 2 closes at 14 and gives `(stable)`. `level` must be between 1 and the
    // number of groups.
    size_t close = text.size() - level;
    return text.substr(opens[level - 1], close - opens[level - 1] + 1);
  }
};

// The offset is stored before the parenthesis is appended, so it is the index of the parenthesis
// itself. With more than one keyword they repeat in order, so three levels of `any`, `not` give
// `any(not(any(stable)))`.
Nested nest(const std::vector<std::string>& keywords, size_t levels) {
  Nested n;
  for (size_t i = 0; i < levels; ++i) {
    n.text += keywords[i % keywords.size()];
    n.opens.push_back(n.text.size());
    n.text += "(";
  }
  n.text += "stable";
  n.text.append(levels, ')');
  return n;
}

// Single keywords show that each form counts towards the bound, and the mixed shapes show that the
// count carries over from one form to another.
const std::vector<std::vector<std::string>> SHAPES = {
    {"not"}, {"any"}, {"all"}, {"not", "any", "all"}, {"any", "not"}};

std::string shape_name(const std::vector<std::string>& shape) {
  std::string out;
  for (const std::string& k : shape) out += k + " ";
  return out;
}

TEST(ExprDepth, TheBoundItselfIsAccepted) {
  for (const auto& shape : SHAPES) {
    SCOPED_TRACE(shape_name(shape));
    Nested n = nest(shape, expr::MAX_DEPTH);
    Input in(n.text);
    Result<Expr> e = expr::parse(in.cursor);
    ASSERT_TRUE(e.ok()) << in.render(e.take_error());
    // A bare `stable` has depth 0 and each group around it adds one, so the depth equals the
    // number of levels built.
    EXPECT_EQ(e.value().depth(), expr::MAX_DEPTH);
    // Each `not` flips the value, so the result depends on whether their number is even.
    // `not(any(all(stable)))` has one and is false on stable. On beta the innermost `stable` is
    // false to begin with, which reverses the expectation.
    size_t nots = 0;
    for (size_t i = 0; i < expr::MAX_DEPTH; ++i) nots += shape[i % shape.size()] == "not";
    // Every `any` and `all` of one child passes it through.
    EXPECT_EQ(e.value().eval(Version{34, 0, Channel::Stable()}), nots % 2 == 0);
    EXPECT_EQ(e.value().eval(Version{34, 0, Channel::Beta()}), nots % 2 == 1);
  }
}

TEST(ExprDepth, OneLevelPastTheBoundAndFarBeyondFailAtTheFirstGroupPastIt) {
  for (const auto& shape : SHAPES) {
    // The first two counts catch a bound that is off by one. With 10000 levels the error must
    // still be found at the first group past the bound, so the parser has to stop there and not
    // descend to the bottom first.
    for (size_t levels : {expr::MAX_DEPTH + 1, expr::MAX_DEPTH + 2, size_t{10000}}) {
      SCOPED_TRACE(shape_name(shape) + std::to_string(levels));
      Nested n = nest(shape, levels);
      Input in(n.text);
      Result<Expr> e = expr::parse(in.cursor);
      ASSERT_FALSE(e.ok());
      Rendered r = in.render(e.take_error());
      EXPECT_EQ(r.message, "selector nested too deeply");
      // Levels count from 1 and `opens` from 0, so level MAX_DEPTH + 1 and `opens[MAX_DEPTH]`
      // refer to the same group. The offset is checked as well as the text to pin down the
      // position.
      const std::string group = n.group(expr::MAX_DEPTH + 1);
      EXPECT_EQ(r.begin_text, group);
      EXPECT_EQ(r.end_text, group);
      EXPECT_EQ(r.begin_offset, n.opens[expr::MAX_DEPTH]);
    }
  }
}

TEST(ExprDepth, ListsCountTheirDeepestChild) {
  // Many children at one level are not nesting.
  std::string wide = "any(";
  for (int i = 0; i < 2000; ++i) wide += "not(stable), ";
  wide += "beta)";
  Expr e = parse_ok(wide);
  // The outer `any` and the `not` inside it make 2, however many siblings there are. The 2000
  // `not` entries and the closing `beta` make up the 2001 children.
  EXPECT_EQ(e.depth(), 2u);
  EXPECT_EQ(e.children().size(), 2001u);

  // A deep child after shallow ones still counts.
  Nested deep = nest({"not"}, expr::MAX_DEPTH);
  Input in("any(stable, " + deep.text + ")");
  Result<Expr> failed = expr::parse(in.cursor);
  ASSERT_FALSE(failed.ok());
  Rendered r = in.render(failed.take_error());
  EXPECT_EQ(r.message, "selector nested too deeply");
  EXPECT_EQ(r.begin_text, deep.group(expr::MAX_DEPTH));
}

}  // namespace
}  // namespace cairnmark
