// Nightly dates: reading 2019-01-01 from tokens, the range limits, the order
// and the printed form.
#include "date.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "test_util.hpp"
#include "time.hpp"

namespace cairnmark {
namespace {

using test_util::ParenInput;
using test_util::Rendered;
using test_util::ScopedEnv;

// The widths are minimums: year 5 gains zeros to become 0005, while 65535 and 255 keep all their
// digits. Printing checks no range, so the all-zero date and month 255 still come out as text.
TEST(Date, PrintedFormPadsEveryField) {
  struct Case {
    Date date;
    const char* printed;
  };
  const Case cases[] = {
      {{5, 1, 2}, "0005-01-02"},
      {{2019, 12, 31}, "2019-12-31"},
      {{0, 0, 0}, "0000-00-00"},
      {{65535, 255, 255}, "65535-255-255"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_string(c.date), c.printed);
}

// Position in the list is the expected answer, so a new entry must be distinct and go in at its
// sorted place. 2019-01-31 stands before 2019-02-01 to show that the month outweighs a larger day.
TEST(Date, OrderIsYearThenMonthThenDay) {
  // Ascending; neighbours differ in the field that must decide.
  const std::vector<Date> ascending = {
      {0, 0, 0},     {2019, 1, 31}, {2019, 2, 1},   {2019, 2, 2},
      {2019, 12, 1}, {2020, 1, 1},  {2020, 1, 255}, {2020, 255, 0},
  };
  for (size_t i = 0; i < ascending.size(); ++i) {
    // Starting again from 0 covers both directions of each pair and every date against itself, 64
    // comparisons for the eight entries.
    for (size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(to_string(ascending[i]) + " vs " + to_string(ascending[j]));
      Date a = ascending[i];
      Date b = ascending[j];
      EXPECT_EQ(a == b, i == j);
      EXPECT_EQ(a != b, i != j);
      EXPECT_EQ(a < b, i < j);
      EXPECT_EQ(a <= b, i <= j);
      EXPECT_EQ(a > b, i > j);
      EXPECT_EQ(a >= b, i >= j);
    }
  }
}

// Dates are read with the test package's name set, so that the example date
// in the message is the fixed one.
class DateParse : public ::testing::Test {
 protected:
  // As a fixture member this is constructed before the test body runs, so the name is already set
  // when a date is parsed.
  ScopedEnv package_{"CARGO_PKG_NAME", std::string("cairnmark-tests")};
};

// Fields are judged by value and not by width, so 0002019-0012-00031 reads as 2019-12-31. Each
// field has its own range with no calendar check, which is why February 31 passes.
TEST_F(DateParse, AcceptsDatesInRange) {
  struct Case {
    const char* text;
    Date date;
  };
  const Case cases[] = {
      {"(2019-01-01)", {2019, 1, 1}},       {"(2019-1-1)", {2019, 1, 1}},
      {"( 2019 - 01 - 01 )", {2019, 1, 1}}, {"(0002019-0012-00031)", {2019, 12, 31}},
      {"(2999-12-31)", {2999, 12, 31}},     {"(0-0-0)", {0, 0, 0}},
      {"(2019-02-31)", {2019, 2, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParenInput in(c.text);
    Result<Date> date = date::parse(in.group, in.cursor);
    ASSERT_TRUE(date.ok()) << in.render(date.take_error());
    EXPECT_EQ(date.value(), c.date);
    // A null peek means that parsing consumed the day and left no token in the group.
    EXPECT_EQ(in.cursor.peek(), nullptr);
  }
}

// Unlike parse, try_parse gets no group and returns an Option. It stops after the day, leaving the
// comma for its caller.
TEST_F(DateParse, LeavesWhatFollowsTheDay) {
  ParenInput in("(2019-01-01, x)");
  Option<Date> date = date::try_parse(in.cursor);
  ASSERT_TRUE(date.has_value());
  EXPECT_EQ(*date, (Date{2019, 1, 1}));
  const TokenTree* next = in.cursor.peek();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(in.source.text_of(next->span()), ",");
}

// The error runs from the first token in the parentheses to the last, wherever the fault lies: a
// bad month in 2019-13-01 is still reported from 2019 to 01. With no tokens inside, both ends fall
// on the group itself.
TEST_F(DateParse, RejectsWithOneMessageOverTheGroup) {
  struct Case {
    const char* text;
    const char* begin;  // text under the error's begin span
    const char* end;    // text under its end span
  };
  const Case cases[] = {
      {"(3000-01-01)", "3000", "01"},
      {"(2019-13-01)", "2019", "01"},
      {"(2019-01-32)", "2019", "32"},
      {"(2019-01)", "2019", "01"},
      {"(2019/01/01)", "2019", "01"},
      {"(2019--01-01)", "2019", "01"},
      {"(\"2019-01-01\")", "\"2019-01-01\"", "\"2019-01-01\""},
      {"(2019u16-01-01)", "2019u16", "01"},
      {"(2_019-01-01)", "2_019", "01"},
      {"(2019-01-1e1)", "2019", "1e1"},
      {"(2019-01-01.5)", "2019", "01.5"},
      {"(x-01-01)", "x", "01"},
      {"()", "()", "()"},
      // Past 64 bits: a wrapped value would be the valid 0 or 2019, or month 1.
      {"(18446744073709551616-01-01)", "18446744073709551616", "01"},
      {"(18446744073709553635-01-01)", "18446744073709553635", "01"},
      {"(2019-18446744073709551617-01)", "2019", "01"},
      {"(2019-01-18446744073709551617)", "2019", "18446744073709551617"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParenInput in(c.text);
    Result<Date> date = date::parse(in.group, in.cursor);
    // Stops here if a date was accepted, since take_error below needs a failed result.
    ASSERT_FALSE(date.ok()) << to_string(date.value());
    Rendered r = in.render(date.take_error());
    EXPECT_EQ(r.message, "expected nightly date, like 2020-02-25");
    EXPECT_EQ(r.begin_text, c.begin);
    EXPECT_EQ(r.end_text, c.end);
  }
}

// Plain TEST keeps the DateParse fixture from setting the package name, so the example in the
// message is the current date.
TEST(DateParseMessage, NamesTodayOutsideTheTestPackage) {
  ScopedEnv package("CARGO_PKG_NAME", std::nullopt);
  ParenInput in("(2019-13-01)");
  // Read before the parse, and again after it, so that the two dates enclose the one used in the
  // message.
  Date before = time::today();
  Result<Date> date = date::parse(in.group, in.cursor);
  Date after = time::today();
  ASSERT_FALSE(date.ok());
  std::string message = in.render(date.take_error()).message;
  // The day may turn between the reads.
  EXPECT_TRUE(message == "expected nightly date, like " + to_string(before) ||
              message == "expected nightly date, like " + to_string(after))
      << message;
}

}  // namespace
}  // namespace cairnmark
