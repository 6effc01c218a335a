// matrix --run: commands echoed as a shell reads them.
#include "verbs/matrix_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace cairnmark {
namespace {

TEST(MatrixRun, CommandsEchoedAsAShellReadsThem) {
  struct Case {
    std::vector<std::string> words;
    const char* shown;
  };
  const Case cases[] = {
      {{"cargo", "+1.63.0", "check", "--features=a,b", "-p", "x_y/z:1@2%"}, "cargo +1.63.0 check --features=a,b -p x_y/z:1@2%"},
      {{"echo", "", "two words", "it's"}, "echo '' 'two words' 'it'\\''s'"},
      {{"echo", ";", "|", "&", "$HOME", "`x`", "a\\b", "*", "?", "[a]", "~", "#", "!", "{a,b}", "(", "<", "\"", "a\nb"},
       "echo ';' '|' '&' '$HOME' '`x`' 'a\\b' '*' '?' '[a]' '~' '#' '!' '{a,b}' '(' '<' '\"' 'a\nb'"},
      // `NAME=value` first is an assignment to a shell; later, an argument.
      {{"A=1", "env", "B=2"}, "'A=1' env B=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(matrix_run::shell_words(c.words), c.shown);
  }
}

}  // namespace
}  // namespace cairnmark
