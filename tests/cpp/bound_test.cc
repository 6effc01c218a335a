// Version bounds: which reader the first token chooses, the errors, and the
// order of a version on every channel against a release and a date.
#include "bound.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_util.hpp"
#include "time.hpp"

namespace cairnmark {
namespace {

using test_util::ParenInput;
using test_util::Rendered;
using test_util::ScopedEnv;

class BoundParse : public ::testing::Test {
 protected:
  // The example date in the messages depends on this variable. With this name it is the fixed
  // 2020-02-25, which the expected strings below rely on.
  ScopedEnv package_{"CARGO_PKG_NAME", std::string("cairnmark-tests")};
};

// The choice rests on how the text splits into tokens: `1.34` is one literal with a decimal point
// and selects the release reader, while `2019` is a plain integer and selects the date reader. A
// patch number comes as further tokens, so "1.34.2" is read as `1.34`, `.`, `2`.
TEST_F(BoundParse, FirstLiteralChoosesReleaseOrDate) {
  struct Case {
    const char* text;
    Bound bound;
    const char* next;  // the token left after the bound, "" for none
  };
  const Case cases[] = {
      {"(1.34)", Bound::Stable({34, none}), ""},
      {"(1.34.2)", Bound::Stable({34, 2}), ""},
      {"(1.34,)", Bound::Stable({34, none}), ","},
      {"(2019-01-01)", Bound::Nightly({2019, 1, 1}), ""},
      {"(2019-01-01,)", Bound::Nightly({2019, 1, 1}), ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParenInput in(c.text);
    // The group is passed along with the cursor because an empty "()" holds no token for an error
    // to point at.
    Result<Bound> bound = bound::parse(in.group, in.cursor);
    ASSERT_TRUE(bound.ok()) << in.render(bound.take_error());
    EXPECT_EQ(bound.value(), c.bound);
    // The parse advances in.cursor, so peeking shows the first token it left. A trailing comma is
    // not consumed: "(1.34,)" yields the bound 1.34 and leaves `,` for the caller.
    const TokenTree* next = in.cursor.peek();
    EXPECT_EQ(next ? in.source.text_of(next->span()) : "", c.next);
  }
}

// Once a reader is chosen, its own message is reported, even if the other form was nearly matched.
// "(134)" starts with an integer, so it gets the date message, and "(0.5)" gets the release one.
// In "(1.65536)" the minor number is one above 65535, the largest a uint16_t holds.
TEST_F(BoundParse, ErrorsOfTheChosenReaderOrOfTheBound) {
  const std::string release = "expected rustc release number, like 1.31";
  const std::string date = "expected nightly date, like 2020-02-25";
  const std::string neither =
      "expected rustc release number like 1.31, or nightly date like 2020-02-25";
  struct Case {
    const char* text;
    std::string message;
    // An error runs from the first token in the parentheses to the last, not just over the bad
    // one: "(2019-13-01)" is reported from `2019` to `01`. For "()" both ends are the group
    // itself.
    const char* begin;
    const char* end;
  };
  const Case cases[] = {
      {"()", neither, "()", "()"},
      {"(\"1.34\")", neither, "\"1.34\"", "\"1.34\""},
      {"(x)", neither, "x", "x"},
      {"(-1)", neither, "-", "1"},
      {"(v1.34)", neither, "v1", "34"},
      {"(134)", date, "134", "134"},
      {"(9)", date, "9", "9"},
      {"(2019-13-01)", date, "2019", "01"},
      {"(1.65536)", release, "1.65536", "1.65536"},
      {"(0.5)", release, "0.5", "0.5"},
      {"(1.34.x)", release, "1.34", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParenInput in(c.text);
    Result<Bound> bound = bound::parse(in.group, in.cursor);
    ASSERT_FALSE(bound.ok()) << bound.value();
    Rendered r = in.render(bound.take_error());
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.begin_text, c.begin);
    EXPECT_EQ(r.end_text, c.end);
  }
}

// After this failure the cursor still stands on the rejected token, so a caller can go on to read
// it. The test covers only a first token that suits neither reader.
TEST_F(BoundParse, ConsumesNothingWhenTheFirstTokenIsNeither) {
  ParenInput in("(\"1.34\")");
  ASSERT_FALSE(bound::parse(in.group, in.cursor).ok());
  const TokenTree* next = in.cursor.peek();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(in.source.text_of(next->span()), "\"1.34\"");
}

// This is a plain TEST because the fixture would set the test package's name. Under another name
// the example in the message is the current date, which is read before and after the parse so that
// a run across midnight still passes.
TEST(BoundParseMessage, NamesTodayOutsideTheTestPackage) {
  ScopedEnv package("CARGO_PKG_NAME", std::string("some-crate"));
  ParenInput in("(x)");
  Date before = time::today();
  Result<Bound> bound = bound::parse(in.group, in.cursor);
  Date after = time::today();
  ASSERT_FALSE(bound.ok());
  std::string message = in.render(bound.take_error()).message;
  const std::string prefix = "expected rustc release number like 1.31, or nightly date like ";
  EXPECT_TRUE(message == prefix + to_string(before) || message == prefix + to_string(after))
      << message;
}

// The nightly entry carries a date only because that channel needs one; against a release bound it
// must have no effect.
const Channel ALL_CHANNELS[] = {Channel::Stable(), Channel::Beta(),
                                Channel::Nightly(Date{2019, 1, 1}), Channel::Dev()};

// The minor number decides first, so 1.33.65535 is Less than 1.34.0. A bound without a patch
// compares as patch 0: 1.34.0 is Equal to 1.34, but 1.34.2 is Greater.
TEST(PartialCmp, AgainstAReleaseOnlyTheNumbersCount) {
  struct Case {
    uint16_t minor, patch;
    Release bound;
    Ordering expected;
  };
  const Case cases[] = {
      {34, 0, {34, none}, Ordering::Equal},
      {34, 2, {34, none}, Ordering::Greater},
      {34, 0, {34, 1}, Ordering::Less},
      {34, 2, {34, 2}, Ordering::Equal},
      {33, 9, {34, none}, Ordering::Less},
      {33, 65535, {34, 0}, Ordering::Less},
      {35, 0, {34, 9}, Ordering::Greater},
      {0, 0, {0, none}, Ordering::Equal},
      {65535, 65535, {65535, 65535}, Ordering::Equal},
  };
  // The whole table runs again for each channel with the same expected results, so a channel that
  // affected the order would fail here.
  for (const Channel& channel : ALL_CHANNELS) {
    for (const Case& c : cases) {
      Version version{c.minor, c.patch, channel};
      Bound bound = Bound::Stable(c.bound);
      SCOPED_TRACE("1." + std::to_string(c.minor) + "." + std::to_string(c.patch) + " channel " +
                   std::to_string(static_cast<int>(channel.kind())));
      EXPECT_EQ(partial_cmp(version, bound), c.expected) << bound;
    }
  }
}

// Stable and beta come out Less even against 0000-00-00, and dev comes out Greater even against
// 2999-12-31. Only nightly compares its own date with the bound, month before day: 2019-02-01 is
// Greater than 2019-01-31 although its day is smaller.
TEST(PartialCmp, AgainstADateTheChannelDecides) {
  struct Case {
    Channel channel;
    Date bound;
    Ordering expected;
  };
  const Case cases[] = {
      {Channel::Stable(), {0, 0, 0}, Ordering::Less},
      {Channel::Stable(), {2999, 12, 31}, Ordering::Less},
      {Channel::Beta(), {0, 0, 0}, Ordering::Less},
      {Channel::Beta(), {2019, 1, 1}, Ordering::Less},
      {Channel::Dev(), {2999, 12, 31}, Ordering::Greater},
      {Channel::Dev(), {0, 0, 0}, Ordering::Greater},
      {Channel::Nightly({2019, 1, 1}), {2019, 1, 1}, Ordering::Equal},
      {Channel::Nightly({2019, 1, 1}), {2019, 1, 2}, Ordering::Less},
      {Channel::Nightly({2019, 1, 1}), {2018, 12, 31}, Ordering::Greater},
      {Channel::Nightly({2019, 2, 1}), {2019, 1, 31}, Ordering::Greater},
      {Channel::Nightly({2019, 12, 31}), {2020, 1, 1}, Ordering::Less},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("channel " + std::to_string(static_cast<int>(c.channel.kind())) + " vs " +
                 to_string(c.bound));
    // The release numbers take no part against a date.
    for (uint16_t minor : {uint16_t{0}, uint16_t{70}, uint16_t{65535}}) {
      EXPECT_EQ(partial_cmp(Version{minor, 0, c.channel}, Bound::Nightly(c.bound)), c.expected);
    }
  }
}

}  // namespace
}  // namespace cairnmark
