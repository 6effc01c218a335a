// Release numbers 1.x and 1.x.y read from tokens, channel equality and the
// built-in compiler version.
#include "release.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_util.hpp"
#include "version.hpp"

namespace cairnmark {
namespace {

using test_util::ParenInput;
using test_util::Rendered;

// Rust lexes `1.31` as one float literal, so `1.31.0` arrives as the literal `1.31`, a point and
// the literal `0`, and spaces around that point do not matter. A patch that was not written stays
// none, which differs from patch 0.
TEST(ReleaseParse, AcceptsOneAndThreeTokenForms) {
  struct Case {
    const char* text;
    Release release;
  };
  const Case cases[] = {
      {"(1.31)", {31, none}},
      {"(1.31.0)", {31, 0}},
      {"(1.31 . 0)", {31, 0}},
      {"(1.31 .0)", {31, 0}},
      {"(1.0)", {0, none}},
      {"(1.031)", {31, none}},
      {"(1.65535)", {65535, none}},
      {"(1.31.65535)", {31, 65535}},
      {"(1.31.007)", {31, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParenInput in(c.text);
    Result<Release> release = release::parse(in.group, in.cursor);
    // The streamed message is evaluated only when the assertion fails, so `take_error` is not
    // called on a successful result.
    ASSERT_TRUE(release.ok()) << in.render(release.take_error());
    EXPECT_EQ(release.value(), c.release);
    // A successful parse has used up the whole group.
    EXPECT_EQ(in.cursor.peek(), nullptr);
  }
}

// `try_parse` goes on after the minor only if a point follows. Any other token stays under the
// cursor for the caller, so `1.31, 2` yields 1.31 and leaves the comma.
TEST(ReleaseParse, LeavesATokenOtherThanAPointAfterTheMinor) {
  struct Case {
    const char* text;
    const char* next;
  };
  const Case cases[] = {{"(1.31 x)", "x"}, {"(1.31, 2)", ","}, {"(1.31 - 0)", "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParenInput in(c.text);
    Option<Release> release = release::try_parse(in.cursor);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(*release, (Release{31, none}));
    const TokenTree* next = in.cursor.peek();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(in.source.text_of(next->span()), c.next);
  }
}

// The error runs from the first token of the release to the last one read: `1.31.65536` is marked
// from `1.31` to `65536`. An empty group has no token to mark, so the group itself is.
TEST(ReleaseParse, RejectsWithOneMessageOverTheGroup) {
  struct Case {
    const char* text;
    const char* begin;  // text under the error's begin span
    const char* end;    // text under its end span
  };
  // 65567 is 2^16 + 31 and 18446744073709551647 is 2^64 + 31, so arithmetic that wrapped at 16 or
  // 64 bits would quietly read both as 1.31.
  const Case cases[] = {
      // Too big: a wrapped value would be 0 or 31.
      {"(1.65536)", "1.65536", "1.65536"},
      {"(1.65567)", "1.65567", "1.65567"},
      {"(1.18446744073709551647)", "1.18446744073709551647", "1.18446744073709551647"},
      {"(1.31.65536)", "1.31", "65536"},
      {"(2.0)", "2.0", "2.0"},
      {"(01.31)", "01.31", "01.31"},
      {"(1)", "1", "1"},
      {"(1.)", "1.", "1."},
      {"(1.31f32)", "1.31f32", "1.31f32"},
      {"(1.3_1)", "1.3_1", "1.3_1"},
      {"(1.5e3)", "1.5e3", "1.5e3"},
      {"(\"1.31\")", "\"1.31\"", "\"1.31\""},
      {"(x)", "x", "x"},
      {"()", "()", "()"},
      // A point after the minor needs a plain number after it.
      {"(1.31.)", "1.31", "."},
      {"(1.31 . x)", "1.31", "x"},
      {"(1.31.0u8)", "1.31", "0u8"},
      {"(1.31.0.0)", "1.31", "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParenInput in(c.text);
    Result<Release> release = release::parse(in.group, in.cursor);
    ASSERT_FALSE(release.ok()) << release.value();
    Rendered r = in.render(release.take_error());
    EXPECT_EQ(r.message, "expected rustc release number, like 1.31");
    EXPECT_EQ(r.begin_text, c.begin);
    EXPECT_EQ(r.end_text, c.end);
  }
}

TEST(Channel, EqualWhenSameVariantAndSameNightlyDate) {
  // The entries must stay pairwise distinct, as the loops expect equality only where the indices
  // match. The later nightly dates differ from the first in day, month or year alone.
  const Channel channels[] = {
      Channel::Stable(),
      Channel::Beta(),
      Channel::Nightly(Date{2019, 1, 1}),
      Channel::Nightly(Date{2019, 1, 2}),
      Channel::Nightly(Date{2019, 2, 1}),
      Channel::Nightly(Date{2020, 1, 1}),
      Channel::Dev(),
  };
  for (size_t i = 0; i < std::size(channels); ++i) {
    for (size_t j = 0; j < std::size(channels); ++j) {
      SCOPED_TRACE(std::to_string(i) + " vs " + std::to_string(j));
      EXPECT_EQ(channels[i] == channels[j], i == j);
      EXPECT_EQ(channels[i] != channels[j], i != j);
    }
  }
  // The loops compare an entry only with itself; this compares two values built separately.
  EXPECT_EQ(Channel::Nightly(Date{2019, 1, 1}), Channel::Nightly(Date{2019, 1, 1}));
  EXPECT_EQ(Channel::Nightly(Date{2019, 1, 1}).date(), (Date{2019, 1, 1}));
}

#if (!defined(CAIRNMARK_COMPILER_MINOR) || CAIRNMARK_COMPILER_MINOR == 70) && \
    (!defined(CAIRNMARK_COMPILER_PATCH) || CAIRNMARK_COMPILER_PATCH == 0) &&  \
    (!defined(CAIRNMARK_COMPILER_CHANNEL) || CAIRNMARK_COMPILER_CHANNEL == 0)
// Compiled only if each version macro is undefined or equal to its default, where channel 0 goes
// with Stable; a build set up for another compiler leaves the test out.
TEST(CompilerVersion, DefaultBuildAnswersForStable1_70_0) {
  EXPECT_EQ(COMPILER_VERSION.minor, 70);
  EXPECT_EQ(COMPILER_VERSION.patch, 0);
  EXPECT_EQ(COMPILER_VERSION.channel, Channel::Stable());
}
#endif

}  // namespace
}  // namespace cairnmark
