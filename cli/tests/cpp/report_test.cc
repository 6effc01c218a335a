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

TEST(Report, GithubCommandsAreEscaped) {
  EXPECT_EQ(report::github_command("warning", "src/a,b.rs", report::Position{3, 4}, "t: x", "50% a\nb"),
            "::warning file=src/a%2Cb.rs,line=3,col=4,title=t%3A x::50%25 a%0Ab\n");
}

}  // namespace
}  // namespace cairnmark
