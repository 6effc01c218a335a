// What reports show: positions as rustc counts them, source lines cut
// around the place, GitHub workflow commands escaped.
#include "output/report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace cairnmark {
namespace {

TEST(Report, PositionsAsRustcCountsThem) {
  const std::string text = "\xEF\xBB\xBF" "ab\n\xC3\xA9x\r\nlast";
  const report::Lines lines(text);
  struct Case {
    size_t offset;
    size_t line, column;
  };
  // Asked out of order too: the cursor along a line must not carry over.
  const Case cases[] = {{3, 1, 1}, {4, 1, 2}, {8, 2, 2}, {6, 2, 1}, {11, 3, 1}, {15, 3, 5}, {99, 3, 5}, {5, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const report::Position at = lines.position(c.offset);
    EXPECT_EQ(at.line, c.line);
    EXPECT_EQ(at.column, c.column);
  }
}

TEST(Report, LongLinesAreCutAroundThePlace) {
  const std::string use = "#[cairnmark::since(1.70)]";
  const std::string text = std::string(500, 'a') + use + std::string(500, 'b');
  const report::Lines lines(text);
  const std::string out =
      report::render(report::Diagnostic{"warning", "h", "f.rs", &lines, 500, 500 + use.size(), "", true, ""});
  const size_t source = out.find("1 | ...");
  ASSERT_NE(source, std::string::npos) << out;
  const std::string line = out.substr(source, out.find('\n', source) - source);
  EXPECT_LE(line.size(), report::MAX_SHOWN_WIDTH + 4);
  EXPECT_EQ(line.substr(line.size() - 3), "...");
  const size_t carets_at = out.find('^');
  const size_t carets_line = out.rfind('\n', carets_at) + 1;
  EXPECT_EQ(line.substr(carets_at - carets_line, use.size()), use);
  EXPECT_EQ(out.substr(carets_at, use.size() + 1), std::string(use.size(), '^') + "\n");
  // A short line is shown whole.
  const report::Lines short_lines(use);
  EXPECT_NE(report::render(report::Diagnostic{"note", "h", "f.rs", &short_lines, 0, 3, "", true, ""})
                .find("1 | " + use + "\n"),
            std::string::npos);
}

// The lines kept around a few places answer at those places as the whole
// text does: positions (BOM, CRLF, characters of several bytes), and source
// lines drawn whole or cut around the place on a line far longer than the
// window kept of it, at its start, middle and end.
TEST(Report, LinesKeptAroundPlacesAnswerAsTheWholeText) {
  const std::string use = "#[cairnmark::since(1.70)]";
  const std::string long_line = use + std::string(9000, 'a') + "\xC3\xA9" + use + std::string(9000, 'b') + use;
  const std::string text = "\xEF\xBB\xBF" + use + " fn f() {}\r\n\tlet x = cairnmark::cfg!(\n  nightly);\n" +
                           long_line + "\nlast " + use;
  const size_t second = text.find("cairnmark::cfg!");
  const size_t long_at = text.find(long_line);
  const size_t middle = long_at + use.size() + 9002;
  const size_t end = text.size() - use.size();
  const std::vector<std::pair<size_t, size_t>> places = {
      {3, 3 + use.size()},
      {second, text.find(");") + 1},  // over two lines
      {long_at, long_at + use.size()},
      {middle, middle + use.size()},
      {long_at + long_line.size() - use.size(), long_at + long_line.size()},
      {end, text.size()},
  };
  const report::Lines whole(text);
  const report::Lines kept = report::Lines::around(text, places);
  EXPECT_EQ(kept.size(), text.size());
  for (const auto& [begin, finish] : places) {
    SCOPED_TRACE(begin);
    for (size_t at : {begin, begin + 1, (begin + finish) / 2, finish}) {
      EXPECT_EQ(kept.position(at).line, whole.position(at).line);
      EXPECT_EQ(kept.position(at).column, whole.position(at).column);
    }
    const std::pair<size_t, size_t> line = whole.line_around(begin);
    EXPECT_EQ(kept.line_around(begin), line);
    for (size_t to : {begin + 2, finish}) {
      EXPECT_EQ(report::render(report::Diagnostic{"warning", "h", "f.rs", &kept, begin, to, "x", true, "n"}),
                report::render(report::Diagnostic{"warning", "h", "f.rs", &whole, begin, to, "x", true, "n"}));
    }
  }
  // Of the long line only windows are kept.
  EXPECT_LT(kept.known(middle, long_at, long_at + long_line.size()).second.size(), 3 * report::Lines::WINDOW);
}

// Bytes that are no part of a UTF-8 character (file names on POSIX) are
// shown escaped, the same in text and inside JSON; characters pass, and so
// does nothing that only looks like one (overlong forms, surrogates).
TEST(Report, BytesThatAreNotUtf8AreShownEscaped) {
  struct Case {
    const char* name;
    const char* shown;
    const char* json;
    const char* uri;
  };
  const Case cases[] = {
      {"src/caf\xC3\xA9.rs", "src/caf\xC3\xA9.rs", "\"src/caf\xC3\xA9.rs\"", "src/caf\xC3\xA9.rs"},
      {"src/caf\xE9.rs", "src/caf\\xE9.rs", "\"src/caf\\\\xE9.rs\"", "src/caf%E9.rs"},
      {"\xC3", "\\xC3", "\"\\\\xC3\"", "%C3"},                                       // cut short
      {"\xC0\xAF", "\\xC0\\xAF", "\"\\\\xC0\\\\xAF\"", "%C0%AF"},                    // overlong `/`
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\"\\\\xED\\\\xA0\\\\x80\"", "%ED%A0%80"},  // a surrogate
      {"\xF0\x9F\xA6\x80", "\xF0\x9F\xA6\x80", "\"\xF0\x9F\xA6\x80\"", "\xF0\x9F\xA6\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report::shown_name(c.name), c.shown);
    EXPECT_EQ(report::json_string(c.name), c.json);
    EXPECT_EQ(report::uri_name(c.name), c.uri);
  }
  const report::Lines none("");
  EXPECT_NE(report::render(report::Diagnostic{"warning", "h", "a\xFF.rs", &none, 0, 0, "", false, ""})
                .find(" --> a\\xFF.rs:1:1\n"),
            std::string::npos);
  EXPECT_EQ(report::github_command("warning", "a\xFF.rs", report::Position{1, 2}, "t", "in a\xFF.rs"),
            "::warning file=a\\xFF.rs,line=1,col=2,title=t::in a\\xFF.rs\n");
}

TEST(Report, GithubCommandsAreEscaped) {
  EXPECT_EQ(report::github_command("warning", "src/a,b.rs", report::Position{3, 4}, "t: x", "50% a\nb"),
            "::warning file=src/a%2Cb.rs,line=3,col=4,title=t%3A x::50%25 a%0Ab\n");
}

}  // namespace
}  // namespace cairnmark
