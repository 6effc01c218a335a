// The core's strings: text kept whole across the move from inline to heap
// storage, appends of a String's own text, independent copies, moves that
// leave a usable empty String, and the searches the modules rely on,
// checked against std::string's answers.
#include "text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "std_text.hpp"
#include "test_util.hpp"

namespace cairnmark {
namespace {

// The String is the text expected and ends in a NUL, as c_str() promises.
void expect_text(const String& s, const std::string& expected) {
  EXPECT_EQ(std_string(s), expected);
  EXPECT_EQ(s.size(), expected.size());
  EXPECT_EQ(s.c_str()[s.size()], '\0');
}

TEST(String, AppendingAcrossTheInlineLimitKeepsTheText) {
  // Lengths around the 15 characters stored inline, reached one character
  // at a time and in one append.
  for (size_t length : {0u, 1u, 14u, 15u, 16u, 17u, 31u, 32u, 100u, 1000u}) {
    SCOPED_TRACE(length);
    std::string expected;
    for (size_t i = 0; i < length; ++i) expected += static_cast<char>('a' + i % 26);
    String by_char;
    for (char c : expected) by_char.push_back(c);
    expect_text(by_char, expected);
    expect_text(String(expected), expected);
    String by_halves(expected.substr(0, length / 2));
    by_halves += expected.substr(length / 2);
    expect_text(by_halves, expected);
  }
}

TEST(String, AppendingItsOwnTextSurvivesGrowth) {
  // At 5 characters the result still fits inline; at 12 and 40 the append
  // itself moves the storage that the appended text lies in.
  for (const char* start : {"abcde", "abcdefghijkl", "a long text that lives on the heap, 40 c"}) {
    SCOPED_TRACE(start);
    String s(start);
    s += s;
    expect_text(s, std::string(start) + start);
    s += s.substr(1, 3);
    expect_text(s, std::string(start) + start + std::string(start).substr(1, 3));
  }
}

TEST(String, ReserveKeepsTheTextAndAppendsInPlace) {
  String s("short");
  s.reserve(200);
  expect_text(s, "short");
  const char* storage = s.data();
  std::string expected = "short";
  for (int i = 0; i < 19; ++i) {
    s += "0123456789";
    expected += "0123456789";
  }
  EXPECT_EQ(s.data(), storage);
  expect_text(s, expected);
}

TEST(String, CopiesAreIndependent) {
  for (const char* text : {"inline", "a text long enough for the heap"}) {
    SCOPED_TRACE(text);
    String original(text);
    String copy(original);
    String assigned("something else, also long enough for the heap");
    assigned = original;
    copy += "!";
    assigned += "?";
    expect_text(original, text);
    expect_text(copy, std::string(text) + "!");
    expect_text(assigned, std::string(text) + "?");
    const String& same = assigned;
    assigned = same;  // assignment to itself keeps the text
    expect_text(assigned, std::string(text) + "?");
  }
}

TEST(String, MovesLeaveAnEmptyUsableString) {
  for (const char* text : {"inline", "a text long enough for the heap"}) {
    for (const char* target : {"", "previous heap text, freed by the move"}) {
      SCOPED_TRACE(std::string(text) + " over \"" + target + "\"");
      String from(text);
      String to(target);
      to = std::move(from);
      expect_text(to, text);
      expect_text(from, "");  // NOLINT: a moved-from String is empty and usable
      from += "again";
      expect_text(from, "again");

      String constructed(std::move(to));
      expect_text(constructed, text);
      expect_text(to, "");  // NOLINT
    }
  }
}

TEST(String, NullTextOfLengthZeroIsEmpty) {
  // The bridge hands over an empty text as a null pointer and length 0.
  String s(nullptr, 0);
  expect_text(s, "");
  s.append(nullptr, 0);
  s += "x";
  s.append(nullptr, 0);
  expect_text(s, "x");
  // An empty std::string_view holds a null pointer.
  const Str empty_view = std::string_view();
  EXPECT_EQ(empty_view, "");
  EXPECT_TRUE(Str("abc").starts_with(empty_view));
  EXPECT_TRUE(Str("abc").ends_with(empty_view));
  EXPECT_EQ(Str("abc").find(empty_view), 0u);
  EXPECT_EQ(std_string(String(empty_view)), "");
}

TEST(String, TextWithNulCharactersIsKeptWhole) {
  const std::string with_nul("a\0b", 3);
  String s(with_nul);
  expect_text(s, with_nul);
  EXPECT_NE(s, "a");
  EXPECT_EQ(s, Str(with_nul));
  EXPECT_EQ(std_string(String(Str(with_nul))), with_nul);
}

TEST(Str, SearchesAnswerAsStdStringView) {
  struct Case {
    const char* text;
    const char* needle;
    size_t from;
  };
  const Case cases[] = {
      {"cairnmark::since", "::", 0},
      {"cairnmark::since", "::", 10},
      {"cairnmark::since", "since", 0},
      {"abc", "abcd", 0},
      {"abc", "", 0},
      {"abc", "", 3},
      {"abc", "", 4},
      {"abc", "c", 2},
      {"abc", "c", 3},
      {"", "", 0},
      {"", "a", 0},
      {"aaab", "aab", 0},
      {"abcabd", "abd", 0},
      {"aaa", "aa", 1},
      {"aaa", "aa", 2},
      {"cairnmar", "cairnmark", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.needle + " from " + std::to_string(c.from));
    const std::string_view text(c.text);
    const size_t expected = text.find(c.needle, c.from);
    EXPECT_EQ(Str(c.text).find(Str(c.needle), c.from),
              expected == std::string_view::npos ? Str::npos : expected);
    if (std::string_view(c.needle).size() == 1) {
      const size_t by_char = text.find(c.needle[0], c.from);
      EXPECT_EQ(Str(c.text).find(c.needle[0], c.from),
                by_char == std::string_view::npos ? Str::npos : by_char);
    }
    EXPECT_EQ(Str(c.text).starts_with(c.needle), text.substr(0, std::strlen(c.needle)) == c.needle);
    EXPECT_EQ(Str(c.text).ends_with(c.needle),
              text.size() >= std::strlen(c.needle) &&
                  text.substr(text.size() - std::strlen(c.needle)) == c.needle);
  }
}

TEST(Str, SubstrClampsToTheText) {
  struct Case {
    size_t pos;
    size_t count;
    const char* expected;
  };
  const Case cases[] = {
      {0, Str::npos, "1.34.2"},
      {2, Str::npos, "34.2"},
      {2, 2, "34"},
      {4, 100, ".2"},
      {6, Str::npos, ""},
      {7, 1, ""},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pos) + "," + std::to_string(c.count));
    EXPECT_EQ(Str("1.34.2").substr(c.pos, c.count), c.expected);
    EXPECT_EQ(String("1.34.2").substr(c.pos, c.count), c.expected);
  }
}

TEST(Str, EqualityComparesLengthAndEveryCharacter) {
  EXPECT_EQ(Str("since"), String("since"));
  EXPECT_NE(Str("since"), "sinc");
  EXPECT_NE(Str("since"), "sincf");
  EXPECT_NE(Str(""), "a");
  EXPECT_EQ(Str(), "");
  EXPECT_EQ(Str("cairn") + "mark", "cairnmark");
}

TEST(ParseDecimal, DigitsUpTo64Bits) {
  struct Case {
    const char* text;
    Option<uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", none},
      {"99999999999999999999", none},
      {"", none},
      {"1_0", none},
      {"+1", none},
      {"1u8", none},
      {" 1", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal(c.text), c.value);
  }
}

}  // namespace
}  // namespace cairnmark
