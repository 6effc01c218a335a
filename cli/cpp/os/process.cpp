/*
 * Passes program runs straight on to platform::run, and splits a command line into words in one
 * pass over its characters, tracking the open quote and whether a word has begun.
 */
#include "os/process.hpp"

namespace cairnmark::process {

Result<Finished, std::string> run(const std::vector<std::string>& argv, bool capture, bool quiet) {
  return platform::run(argv, capture, quiet);
}

Result<std::vector<std::string>, std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set by the quote itself, so '' yields an empty word; a"b c"d is the single word `ab cd`.
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote != 0) return std::string("unterminated ") + (quote == '\'' ? "'" : "\"") + " in the command";
  if (in_word) words.push_back(word);
  if (words.empty()) return std::string("the command is empty");
  return words;
}

}  // namespace cairnmark::process
